// The desktop window's memory: the application model signed in with 1,000
// notes and 200 tasks, the notes feed workspace shown with a note open, and
// the process's resident size, beside a bare QApplication showing one window
// (this program run again as a child). What a loaded hidden bridge page (the
// web engine the call and voice bridges run in) adds is reported apart.
// Target: 120 MB or less without the bridge page.
#include "AppModelBenchSupport.h"
#include "BenchSummary.h"
#include "LocalServiceBenchSupport.h"

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>
#include <KestraneMac/Views/DesktopShell/FeedWorkspace.h>

#include <KestraneWebPage/HiddenWebPage.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>

#include <cstdio>
#include <vector>

namespace DesktopMemoryBench {

using namespace KestraneMac;

std::vector<Artifact> notes()
{
    static const char* const types[] = {"note", "audio_recording", "call_recording", "photo"};
    std::vector<Artifact> list;
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0), QTimeZone::utc());
    for (int i = 0; i < 1000; ++i) {
        Artifact artifact;
        artifact.artifactId = QStringLiteral("note-%1").arg(i);
        artifact.type = QString::fromLatin1(types[i % 4]);
        artifact.source = QStringLiteral("desktop_capture");
        artifact.title = QStringLiteral("Site walk %1").arg(i);
        artifact.status = QStringLiteral("ready");
        artifact.description = QStringLiteral("Walked the north yard with the crew.");
        artifact.timestamp = start.addSecs(i * 3600).toString(Qt::ISODate);
        artifact.createdAt = artifact.timestamp;
        artifact.updatedAt = artifact.timestamp;
        artifact.processing = ArtifactProcessing{};
        artifact.processing->summary = QStringLiteral("The formwork is ready except on the east side; the pour moves to "
                                                      "Thursday once the rebar inspection is signed off.");
        list.push_back(std::move(artifact));
    }
    return list;
}

std::vector<KestraneTask> tasks()
{
    std::vector<KestraneTask> list;
    for (int i = 0; i < 200; ++i) {
        KestraneTask task;
        task.taskId = QStringLiteral("task-%1").arg(i);
        task.title = QStringLiteral("Brace the east formwork, bay %1").arg(i);
        task.completed = i % 3 == 0;
        task.createdAt = task.updatedAt = QStringLiteral("2026-01-01T08:00:00Z");
        list.push_back(std::move(task));
    }
    return list;
}

double residentMB()
{
    return LocalServiceBench::statusKiB("VmRSS:") / 1024.0;
}

// The reference: a bare QApplication with one window on screen.
int bare(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Kestrane"));
    label.resize(1200, 800);
    label.show();
    QApplication::processEvents();
    std::printf("%.3f\n", residentMB());
    return 0;
}

} // namespace DesktopMemoryBench

int main(int argc, char** argv)
{
    using namespace DesktopMemoryBench;
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    if (argc > 1 && qstrcmp(argv[1], "--bare") == 0)
        return bare(argc, argv);

    QApplication app(argc, argv);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")});
    if (!child.waitForFinished(120000) || child.exitCode() != 0) {
        std::fprintf(stderr, "the bare window did not report its size\n");
        return 1;
    }
    const double bareMB = child.readAllStandardOutput().trimmed().toDouble();

    QTemporaryDir folder;
    QNetworkAccessManager network;
    auto store = std::make_shared<CredentialStore>(QStringLiteral("com.kestrane.bench.desktop-memory"));
    KestraneAPIClient api(QUrl(QStringLiteral("http://127.0.0.1:9")), store, &network, APIClientMetadata{});
    CaptureQueueStore queueStore(folder.path(), QStringLiteral("Kestrane"));
    MacCapabilityStore capabilities(std::make_shared<AppModelBenchSupport::NoCapabilities>());
    MacAppModel model(api, queueStore, capabilities, AppModelBenchSupport::collaborators());
    model.setIsAuthenticated(true);
    model.setArtifacts(notes());
    model.setTasks(tasks());

    FeedWorkspace workspace(model);
    workspace.resize(1200, 800);
    workspace.show();
    QApplication::processEvents();
    model.setSelectedItemID(model.listItems().front().id());
    QApplication::processEvents();
    const double feedMB = residentMB();
    std::printf("bare window:            %8.1f MB resident\n", bareMB);
    std::printf("feed, 1,000 notes:      %8.1f MB resident\n", feedMB);

    // The hidden bridge page, loaded once; its renderer runs in processes of
    // its own, which this figure leaves out.
    KestraneWebPage::HiddenWebPage page;
    bool loaded = false;
    QObject::connect(&page, &KestraneWebPage::HiddenWebPage::loadFinished, &app, [&](bool) { loaded = true; });
    page.load(QUrl(QStringLiteral("data:text/html,<html><body>bridge</body></html>")));
    QElapsedTimer waited;
    waited.start();
    while (!loaded && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const double bridgeMB = residentMB();
    std::printf("with the bridge page:   %8.1f MB resident (+%.1f MB; loaded: %s)\n", bridgeMB, bridgeMB - feedMB,
                loaded ? "yes" : "no");

    BenchSummary::print("desktop_memory.resident", feedMB, bareMB, "MB", BenchSummary::Goal::Figure, 120);
    BenchSummary::print("desktop_memory.bridge_page", bridgeMB - feedMB, 0, "MB");
    return 0;
}
