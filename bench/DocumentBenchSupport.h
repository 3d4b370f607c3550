#pragma once

// The 1,000-field document of the document benchmarks (20 sections of 30
// fields and one repeatable group of 20 rows each), the view inputs that show
// it editable, the settling of the event loop after a step, and the median of
// a run's rounds.
#include <KestraneDocumentsViews/DocumentFields/ArtifactDocumentView.h>

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <vector>

namespace DocumentBenchSupport {

using namespace KestraneDocuments;
using namespace KestraneDocumentsViews;

inline QUuid benchID(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

inline DocumentSnapshot benchDocument()
{
    DocumentSnapshot snapshot;
    snapshot.id = benchID(1);
    snapshot.artifactId = QStringLiteral("bench");
    snapshot.role = DocumentRole::output;
    int next = 100;
    for (int s = 0; s < 20; ++s) {
        DocumentSection section;
        section.id = benchID(next++);
        section.title = QStringLiteral("Section %1").arg(s + 1);
        section.position = s;
        for (int f = 0; f < 30; ++f) {
            DocumentItem item;
            item.id = benchID(next++);
            item.title = QStringLiteral("Field %1.%2").arg(s + 1).arg(f + 1);
            item.position = f;
            item.active = true;
            item.valueRevision = 1;
            const int kind = f % 3;
            item.definition.type = kind == 0 ? DocumentComponentKind::note
                                 : kind == 1 ? DocumentComponentKind::checkbox
                                             : DocumentComponentKind::decimal;
            item.value = DocumentValue{DocumentValueState::answered,
                                       kind == 0   ? DocumentJSON::fromString(QStringLiteral("Observed on site"))
                                       : kind == 1 ? DocumentJSON::fromBool(f % 2 == 0)
                                                   : DocumentJSON::fromNumber(f * 1.5)};
            section.items.push_back(item);
        }
        DocumentItem group;
        group.id = benchID(next++);
        group.title = QStringLiteral("Visits %1").arg(s + 1);
        group.position = 30;
        group.active = true;
        group.definition.type = DocumentComponentKind::repeatableGroup;
        DocumentDefinition place;
        place.type = DocumentComponentKind::note;
        group.definition.columns = std::vector<DocumentColumn>{{QStringLiteral("place"), QStringLiteral("Place"), place}};
        group.value = DocumentValue{DocumentValueState::answered, DocumentJSON::fromArray({})};
        for (int r = 0; r < 20; ++r) {
            DocumentCell cell;
            cell.id = benchID(next++);
            cell.columnKey = QStringLiteral("place");
            cell.value = DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(QStringLiteral("Bay %1").arg(r))};
            group.rows.push_back(DocumentRow{benchID(next++), r, {cell}});
        }
        section.items.push_back(group);
        snapshot.sections.push_back(section);
    }
    return snapshot;
}

inline ArtifactDocumentView::Inputs benchInputs(const DocumentSnapshot& document)
{
    ArtifactDocumentView::Inputs inputs;
    inputs.document = document;
    inputs.editable = true;
    inputs.options = std::make_shared<DocumentOptionsMap>();
    inputs.actions.change = [](const DocumentChange&) {};
    return inputs;
}

// Counts the events the application delivers while it is installed.
class DeliveredEvents final : public QObject {
public:
    DeliveredEvents() { QCoreApplication::instance()->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        ++count;
        return false;
    }
};

// Runs what a change left for the event loop (layout, the repaint and the
// deletion of replaced widgets) until a pass delivers nothing more, so each
// figure covers everything its step costs and nothing the step before it
// left. A deep widget tree takes many passes to rest (a layout's request for
// another size reaches the widget around it as a new posted event); the bound
// only stops a loop that never rests, such as a running animation.
inline void settle()
{
    DeliveredEvents delivered;
    for (int pass = 0; pass < 64; ++pass) {
        delivered.count = 0;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        if (delivered.count == 0)
            return;
    }
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace DocumentBenchSupport
