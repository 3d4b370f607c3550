// How long the document view takes to show a snapshot that differs from the
// shown one by a single edit, beside building the view of that document from
// scratch. The document has 1,000 fields: 20 sections of 30 fields and one
// repeatable group of 20 rows each.
#include "BenchSummary.h"
#include "DocumentBenchSupport.h"

#include <KestraneDocumentsViews/DocumentFields/ArtifactDocumentView.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <vector>

using namespace KestraneDocuments;
using namespace KestraneDocumentsViews;
using namespace DocumentBenchSupport;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const DocumentSnapshot document = benchDocument();
    DocumentSnapshot edited = document;
    edited.sections[7].items[4].value = DocumentValue{DocumentValueState::answered, DocumentJSON::fromBool(true)};
    edited.sections[7].items[4].valueRevision = 2;

    std::vector<double> builds;
    std::vector<double> refreshes;
    for (int round = 0; round < 5; ++round) {
        QWidget host;
        host.resize(480, 800);
        auto* layout = new QVBoxLayout(&host);
        host.show();
        QElapsedTimer timer;
        timer.start();
        auto* view = new ArtifactDocumentView(DocumentEnvironment(), benchInputs(document));
        layout->addWidget(view);
        layout->activate();
        settle();
        builds.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        view->setInputs(benchInputs(round % 2 == 0 ? edited : document));
        layout->activate();
        settle();
        refreshes.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("build of 1,000 fields: %.1f ms, refresh after one edit: %.1f ms\n", median(builds), median(refreshes));
    BenchSummary::ratio("document_view_refresh", median(refreshes), median(builds), "ms", 0.1);
    return 0;
}
