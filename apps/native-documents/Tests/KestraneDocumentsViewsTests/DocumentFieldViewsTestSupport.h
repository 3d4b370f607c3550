/*
 * Builds documents for the field views' tests from small integers, records what the views report,
 * and finds the sheets they open. The builders nest: values go into items and cells, cells into
 * rows, items into sections and sections into a snapshot, with fieldID turning the numbers into
 * UUIDs. A test can pass ChangeRecorder::actions() to a view, drive the view, call settle() and
 * then compare the recorded changes with JSON such as setValueJSON builds.
 */
#pragma once

#include "SheetKitTestSupport.h"

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentOperations/DocumentChange.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentViewActions.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

// Documents, items and rows for the field views' tests, and a recorder of
// what the views hand to the host.
namespace DocumentFieldViewsTestSupport {

using namespace KestraneDocuments;
using namespace KestraneDocumentsViews;

// A fixed UUID per number, so expected JSON can name it.
inline QUuid fieldID(int n)
{
    // Pads n to twelve decimal digits, so 81 ends in 000000000081. Items, rows, cells and sections
    // draw on this one number space, so two of them given the same number share an ID.
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}
inline std::string fieldIDText(int n)
{
    return KestraneFoundation::encodeJSON(fieldID(n)).get<std::string>();
}

inline DocumentValue answered(DocumentJSON data)
{
    return DocumentValue{DocumentValueState::answered, std::move(data)};
}
inline DocumentValue answeredText(const QString& text)
{
    return answered(DocumentJSON::fromString(text));
}

inline DocumentDefinition fieldDefinition(DocumentComponentKind kind)
{
    // Kinds other than the two below keep the struct's defaults. Options for a select and columns
    // for a group are left to the caller.
    DocumentDefinition definition;
    definition.type = kind;
    if (kind == DocumentComponentKind::note)
        definition.format = DocumentTextFormat::plainText;
    if (kind == DocumentComponentKind::attachments)
        definition.maxCount = 10;
    return definition;
}

inline DocumentItem fieldItem(int id, const QString& title, DocumentDefinition definition, DocumentValue value = {},
                              std::int64_t revision = 3)
{
    // The number also serves as the position. The definition revision is 7 and the value revision
    // 3 by default, so a change that carries the wrong one of the two won't match what a test
    // expects.
    DocumentItem item;
    item.id = fieldID(id);
    item.stableKey = QStringLiteral("item-%1").arg(id);
    item.title = title;
    item.position = id;
    item.definition = std::move(definition);
    item.definitionRevision = 7;
    item.value = std::move(value);
    item.valueRevision = revision;
    item.active = true;
    return item;
}

inline DocumentColumn fieldColumn(const QString& key, const QString& label, DocumentComponentKind kind)
{
    return DocumentColumn{key, label, fieldDefinition(kind)};
}

inline DocumentCell fieldCell(int id, const QString& key, DocumentValue value = {}, std::int64_t revision = 1)
{
    DocumentCell cell;
    cell.id = fieldID(id);
    cell.columnKey = key;
    cell.value = std::move(value);
    cell.revision = revision;
    return cell;
}

inline DocumentRow fieldRow(int id, std::int64_t position, std::vector<DocumentCell> cells)
{
    return DocumentRow{fieldID(id), position, std::move(cells)};
}

inline DocumentSection fieldSection(int id, const QString& title, std::vector<DocumentItem> items)
{
    DocumentSection section;
    section.id = fieldID(id);
    section.stableKey = QStringLiteral("section-%1").arg(id);
    section.title = title;
    section.position = id;
    section.revision = 4;
    section.items = std::move(items);
    return section;
}

inline DocumentSnapshot fieldDocument(std::vector<DocumentSection> sections, DocumentRole role = DocumentRole::output)
{
    DocumentSnapshot snapshot;
    snapshot.id = fieldID(9000);
    snapshot.artifactId = QStringLiteral("artifact-1");
    snapshot.role = role;
    snapshot.revision = 1;
    snapshot.sections = std::move(sections);
    return snapshot;
}

// Everything the views hand the host, in order.
struct ChangeRecorder {
    // Single changes and lists of changes land in separate vectors, and json() covers only the
    // single ones.
    std::vector<DocumentChange> changes;
    std::vector<std::vector<DocumentChange>> changeLists;
    std::vector<DocumentEvidence> evidence;
    int createdIDs = 0;

    DocumentViewActions actions()
    {
        // The callbacks hold this recorder's address, so it must outlive whatever keeps them and
        // must stay where it is meanwhile.
        DocumentViewActions actions;
        actions.change = [this](const DocumentChange& change) { changes.push_back(change); };
        actions.changeValues = [this](const std::vector<DocumentChange>& list) { changeLists.push_back(list); };
        actions.evidence = [this](const DocumentEvidence& e) { evidence.push_back(e); };
        // Counts up before use, so the first new ID is fieldID(8001) and the second fieldID(8002),
        // which expected values can name.
        actions.createID = [this] {
            ++createdIDs;
            return fieldID(8000 + createdIDs);
        };
        return actions;
    }
    // The changes as the wire writes them.
    std::vector<KestraneFoundation::Json> json() const
    {
        std::vector<KestraneFoundation::Json> out;
        for (const DocumentChange& change : changes)
            out.push_back(change.toJSON());
        return out;
    }
};

inline KestraneFoundation::Json setValueJSON(int item, std::int64_t revision, KestraneFoundation::Json value)
{
    return {{"kind", "set_value"}, {"itemId", fieldIDText(item)}, {"expectedValueRevision", revision}, {"value", value}};
}

// The sheet that is open now, if any, of a type of content.
template <typename Content>
Content* openSheetContent()
{
    // A closed sheet can linger until its deferred deletion runs, so hidden ones are passed over.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* sheet = qobject_cast<KestraneSheetFrame*>(widget);
        if (!sheet || !sheet->isVisible())
            continue;
        if (auto* content = sheet->findChild<Content*>())
            return content;
    }
    return nullptr;
}

inline int openSheetCount()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<KestraneSheetFrame*>(widget) && widget->isVisible())
            ++count;
    return count;
}

// Lets deferred deletions and queued calls run.
inline void settle()
{
    // processEvents() alone doesn't deliver deferred deletions posted at the current loop level,
    // so they are sent explicitly. The second pass takes those that the processed events have
    // queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace DocumentFieldViewsTestSupport
