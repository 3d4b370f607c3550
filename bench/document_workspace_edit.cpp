// How long the editing surface takes to show one edit of a 1,000-field
// document, from the document controller publishing the edited projection to
// the surface having drawn it, beside the document view's own refresh for the
// same edit (the part of the work the surface cannot avoid); then the same for
// a document whose every field cites a source outside it, so that each field
// shows its Sources button.
#include "BenchSummary.h"
#include "DocumentBenchSupport.h"

#include <KestraneDocumentsViews/DocumentFields/ArtifactDocumentView.h>
#include <KestraneDocumentsViews/DocumentWorkspace/ArtifactDocumentWorkspace.h>

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

using namespace KestraneDocuments;
using namespace KestraneDocumentsViews;
using namespace DocumentBenchSupport;

namespace {

ArtifactDocumentProjection benchProjection(const DocumentSnapshot& document)
{
    ArtifactDocumentProjection projection;
    projection.accepted = document;
    projection.document = document;
    projection.readinessStale = false;
    return projection;
}

// The document with one outside source, a tool's result, on every field.
DocumentSnapshot citingSources(DocumentSnapshot document)
{
    int next = 0;
    for (DocumentSection& section : document.sections)
        for (DocumentItem& item : section.items) {
            DocumentEvidence evidence;
            evidence.id = benchID(900000 + next++);
            evidence.locator.sourceKind = DocumentSourceKind::externalToolResult;
            evidence.locator.sourceId = benchID(900000 + next++);
            item.evidence.push_back(evidence);
        }
    return document;
}

struct EditFigures {
    double surface = 0;
    double view = 0;
};

// The median time of one edit of the document on the surface, and in the
// document view alone, over seven rounds that edit it back and forth.
EditFigures measure(const std::shared_ptr<ArtifactDocumentController>& controller, const DocumentSnapshot& document)
{
    DocumentSnapshot edited = document;
    edited.sections[7].items[4].value = DocumentValue{DocumentValueState::answered, DocumentJSON::fromBool(true)};
    edited.sections[7].items[4].valueRevision = 2;
    std::vector<double> surfaces;
    std::vector<double> views;
    for (int round = 0; round < 7; ++round) {
        const DocumentSnapshot& next = round % 2 == 0 ? edited : document;
        const DocumentSnapshot& shown = round % 2 == 0 ? document : edited;
        {
            QWidget host;
            host.resize(480, 800);
            auto* layout = new QVBoxLayout(&host);
            auto* view = new ArtifactDocumentView(DocumentEnvironment(), benchInputs(shown));
            layout->addWidget(view);
            host.show();
            layout->activate();
            settle();
            QElapsedTimer timer;
            timer.start();
            view->setInputs(benchInputs(next));
            layout->activate();
            settle();
            views.push_back(timer.nsecsElapsed() / 1e6);
        }
        {
            controller->setProjection(benchProjection(shown));
            QWidget host;
            host.resize(480, 800);
            auto* layout = new QVBoxLayout(&host);
            ArtifactDocumentWorkspaceOptions options;
            options.controller = controller;
            options.scrollable = true;
            auto* workspace = new ArtifactDocumentWorkspace(options);
            layout->addWidget(workspace);
            host.show();
            layout->activate();
            settle();
            bool drawn = false;
            QObject::connect(workspace, &ArtifactDocumentWorkspace::refreshed, [&drawn] { drawn = true; });
            QElapsedTimer timer;
            timer.start();
            controller->setProjection(benchProjection(next));
            while (!drawn)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            layout->activate();
            settle();
            surfaces.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    return EditFigures{median(surfaces), median(views)};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // A controller that is never started: the benchmark publishes its
    // projections itself, as the repository would after an edit.
    const auto classify = [](std::exception_ptr) { return DocumentFailure::storage; };
    auto repository = std::make_shared<ArtifactDocumentRepository>(QStringLiteral("bench"), nullptr, nullptr, classify);
    repository->invalidate();
    ArtifactDocumentController::Dependencies dependencies;
    dependencies.repository = repository;
    dependencies.classify = classify;
    auto controller = ArtifactDocumentController::create(DocumentAddress{QStringLiteral("bench"), DocumentRole::output},
                                                         true, dependencies);

    const EditFigures plain = measure(controller, benchDocument());
    const EditFigures sourced = measure(controller, citingSources(benchDocument()));
    std::printf("one edit of 1,000 fields: editing surface %.1f ms, document view alone %.1f ms\n", plain.surface,
                plain.view);
    std::printf("one edit of 1,000 fields citing a source each: editing surface %.1f ms, document view alone %.1f ms\n",
                sourced.surface, sourced.view);
    BenchSummary::ratio("document_workspace_edit", plain.surface, plain.view, "ms", 1.5);
    BenchSummary::ratio("document_workspace_edit.sources", sourced.surface, sourced.view, "ms", 1.5);
    return 0;
}
