// The notes feed column over 1,000 notes: the time from a change of the
// model's notes (one title edited) to the column's rows drawn again, beside a
// bare QListView whose string model is reset to the same rows' titles. Both
// are on screen at the same size and both let the event loop lay them out.
// Target: within 3x of the list view.
#include "AppModelBenchSupport.h"
#include "BenchSummary.h"

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>
#include <KestraneMac/Views/LivingCapture/LivingArtifactFeedColumn.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QNetworkAccessManager>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace LivingFeedBench {

using namespace KestraneMac;

constexpr int rounds = 40;

using AppModelBenchSupport::NoCapabilities;

std::vector<Artifact> notes()
{
    std::vector<Artifact> list;
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0), QTimeZone::utc());
    for (int i = 0; i < 1000; ++i) {
        Artifact artifact;
        artifact.artifactId = QStringLiteral("note-%1").arg(i);
        artifact.type = QStringLiteral("note");
        artifact.source = QStringLiteral("desktop_capture");
        artifact.title = QStringLiteral("Daily log %1").arg(i);
        artifact.status = QStringLiteral("ready");
        artifact.description = QStringLiteral("Walked the north yard with the crew.");
        artifact.reportingDate = start.addDays(i % 60).date().toString(Qt::ISODate);
        artifact.timestamp = start.addSecs(i * 3600).toString(Qt::ISODate);
        artifact.createdAt = artifact.timestamp;
        artifact.updatedAt = artifact.timestamp;
        list.push_back(std::move(artifact));
    }
    return list;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace LivingFeedBench

int main(int argc, char** argv)
{
    using namespace LivingFeedBench;
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir folder;
    QNetworkAccessManager network;
    auto store = std::make_shared<CredentialStore>(QStringLiteral("com.kestrane.bench.living-feed"));
    KestraneAPIClient api(QUrl(QStringLiteral("http://127.0.0.1:9")), store, &network, APIClientMetadata{});
    CaptureQueueStore queueStore(folder.path(), QStringLiteral("Kestrane"));
    MacCapabilityStore capabilities(std::make_shared<NoCapabilities>());
    MacAppModel model(api, queueStore, capabilities, AppModelBenchSupport::collaborators());

    const std::vector<Artifact> base = notes();
    std::vector<Artifact> edited = base;
    edited[3].title = QStringLiteral("Daily log 3, corrected");
    model.setArtifacts(base);

    // Without an account the column lists the model's notes itself.
    LivingArtifactFeedColumn column(model);
    column.resize(380, 900);
    column.show();
    QApplication::processEvents();
    column.renderNow();

    // The model's own part (copying and announcing the list) is timed
    // apart as well, to tell it from the column's.
    std::vector<double> columnMs, modelMs;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        model.setArtifacts(round % 2 == 0 ? edited : base);
        modelMs.push_back(timer.nsecsElapsed() / 1e6);
        QApplication::processEvents();
        columnMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    const std::size_t rows = column.visibleItems().size();

    QStringList baseTitles, editedTitles;
    for (const auto& item : column.visibleItems())
        baseTitles << item.artifact()->title;
    editedTitles = baseTitles;
    editedTitles.replaceInStrings(QStringLiteral("Daily log 3"), QStringLiteral("Daily log 3, corrected"));
    QStringListModel listModel(baseTitles);
    QListView view;
    view.setModel(&listModel);
    view.resize(380, 900);
    view.show();
    QApplication::processEvents();
    std::vector<double> listMs;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        listModel.setStringList(round % 2 == 0 ? editedTitles : baseTitles);
        QApplication::processEvents();
        listMs.push_back(timer.nsecsElapsed() / 1e6);
    }

    const double feed = median(columnMs);
    const double list = median(listMs);
    std::printf("1,000 notes (%zu rows): feed column %.2f ms (the model's own update %.2f ms of it), bare list view "
                "reset %.2f ms (medians of %d)\n",
                rows, feed, median(modelMs), list, rounds);
    BenchSummary::ratio("living_feed.model_change", feed, list, "ms", 3.0);
    return 0;
}
