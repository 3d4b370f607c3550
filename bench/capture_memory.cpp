// Resident memory and threads of the application over ten captures: the
// application as main() builds it (its graph, window and panels, offscreen)
// in this process, signed in to the local service, records ten voice captures of 10 s from a microphone on a
// PulseAudio null sink (as the status menu starts them), finishes each and
// waits until it is processed. Prints the resident size and the thread count
// after the first capture and after the tenth (the summary's count leaves out
// workers of Qt's and GLib's thread pools, which come and go with any work).
// Needs the test command's session (keyring, sound server).
// Usage: bench_capture_memory [captures] [seconds]
#include "BenchSummary.h"
#include "LocalServiceBenchSupport.h"

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Capture/MicrophoneRecorder.h>
#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Shell/KestraneApplicationGraph.h>
#include <KestraneMac/Shell/KestraneApplicationShell.h>

#include <KestranePlatform/MediaBackend.h>
#include <KestranePlatform/ProcessActivity.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/HeapArenas.h>
#include <KestraneFoundation/UUIDText.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace KestraneMac;

namespace {

// One pactl call; its standard output, trimmed.
QString captureMemoryPactl(const QStringList& arguments)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), arguments);
    pactl.waitForFinished(10000);
    return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
}

// A null sink whose monitor, remapped, is a microphone the recorder lists;
// unloaded when it goes.
struct BenchMicrophone {
    QString sinkModule;
    QString sourceModule;
    QString name = QStringLiteral("kestrane_bench_mic_%1").arg(QCoreApplication::applicationPid());

    bool load()
    {
        sinkModule = captureMemoryPactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                         QStringLiteral("sink_name=") + name + QStringLiteral("_sink")});
        sourceModule = captureMemoryPactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                           QStringLiteral("master=") + name + QStringLiteral("_sink.monitor"),
                                           QStringLiteral("source_name=") + name, QStringLiteral("channels=1"),
                                           QStringLiteral("source_properties=\"device.description='Bench Mic'\"")});
        return !sinkModule.isEmpty() && !sourceModule.isEmpty();
    }
    ~BenchMicrophone()
    {
        for (const QString& module : {sourceModule, sinkModule}) {
            if (!module.isEmpty())
                captureMemoryPactl({QStringLiteral("unload-module"), module});
        }
    }
};

// Waits, with the event loop running, until `done` holds or `limitMs` passed.
QCoro::Task<bool> captureMemoryWait(std::function<bool()> done, int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limitMs)
            co_return false;
        co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(50));
    }
    co_return true;
}

struct ProcessFigures {
    double residentMB = 0;
    qint64 threads = 0;
    // Of them, workers of Qt's and GLib's thread pools, which the pools retire
    // after a while without work; the rest is what the captures left behind.
    qint64 pooledThreads = 0;
    QStringList names;
};

ProcessFigures processFigures()
{
    ProcessFigures figures{LocalServiceBench::statusKiB("VmRSS:") / 1024.0, 0, 0, {}};
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        ++figures.threads;
        if (name == QLatin1String("Thread (pooled)") || name == QLatin1String("pool")
            || name.startsWith(QLatin1String("pool-")))
            ++figures.pooledThreads;
        figures.names << name;
    }
    figures.names.sort();
    return figures;
}

QCoro::Task<int> captureMemoryBenchmark(int captures, int seconds)
{
    QTemporaryDir folder;
    BenchMicrophone microphone;
    if (!microphone.load()) {
        std::printf("no PulseAudio null sink (run inside the test command's session)\n");
        co_return 1;
    }
    QProcess service;
    const QString serviceData = folder.filePath(QStringLiteral("service"));
    // As the run command starts it: living captures off.
    const auto started = LocalServiceBench::startServiceWithAccount(
        service, QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE), serviceData,
        {QStringLiteral("--living-captures"), QStringLiteral("off")});
    if (!started)
        co_return 1;
    const QUrl root = started->root;
    const QString password = started->password;

    QSettings defaults(folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    defaults.setValue(MicrophoneRecorder::selectedDeviceIDKey, microphone.name);
    // Keeping the machine awake goes to a login manager of the benchmark's own.
    KestranePlatform::ProcessActivity activity(KestranePlatform::ProcessActivity::Endpoint{
        QDBusConnection::sessionBus(),
        QStringLiteral("com.kestrane.bench.nologin.p%1").arg(QCoreApplication::applicationPid()),
        QStringLiteral("/org/freedesktop/login1")});
    const QString bundle = QStringLiteral("com.kestrane.mac.bench.memory.") + KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID());
    auto credentials = std::make_shared<CredentialStore>(bundle);
    KestraneApplicationShell::Options options;
    options.graph.baseURL = root;
    options.graph.bundleIdentifier = bundle;
    options.graph.applicationSupportRoot = folder.filePath(QStringLiteral("Support"));
    options.graph.choiceListRoot = folder.filePath(QStringLiteral("Choices"));
    options.graph.credentials = credentials;
    options.graph.captureEnvironment.defaults = &defaults;
    options.graph.captureEnvironment.processActivity = &activity;
    options.graph.updateChannel = KestraneUpdateChannel::disabled;
    options.graph.installNativeHost = [] {};
    options.defaults = &defaults;
    options.useTray = false;

    int result = 1;
    std::optional<ProcessFigures> first;
    std::optional<ProcessFigures> last;
    {
        KestraneApplicationShell shell(std::move(options));
        shell.launch();
        MacAppModel& model = shell.model();
        CaptureCoordinator& capture = shell.graph().capture();
        co_await captureMemoryWait([&] { return !model.isBootstrapping(); }, 30000);
        co_await model.login(QStringLiteral("local@kestrane.test"), password);
        const bool signedIn = co_await captureMemoryWait(
            [&] { return model.isAuthenticated() && model.artifactAccountID().has_value() && !model.isRefreshing(); }, 30000);
        const bool heard = signedIn && co_await captureMemoryWait(
            [&] {
                capture.microphone().refreshDevices();
                for (const auto& device : capture.microphone().devices()) {
                    if (device.id == microphone.name)
                        return true;
                }
                return false;
            },
            10000);
        if (!heard) {
            std::printf("not signed in, or the microphone was not listed\n");
        } else {
            result = 0;
            for (int index = 1; index <= captures && result == 0; ++index) {
                model.quickStartCapture(CaptureMode::microphone, QStringLiteral("Memory walk %1").arg(index), std::nullopt);
                if (!co_await captureMemoryWait([&] { return capture.phase().is<CapturePhase::Recording>(); }, 20000)) {
                    std::printf("capture %d did not start recording\n", index);
                    result = 1;
                    break;
                }
                co_await KestraneFoundation::sleepFor(std::chrono::seconds(seconds));
                co_await model.finishCapture();
                if (!co_await captureMemoryWait(
                        [&] {
                            return capture.phase().is<CapturePhase::Idle>() && model.pendingCaptures().empty()
                                   && model.processingIDs().isEmpty() && !model.isRefreshing();
                        },
                        120000)) {
                    std::printf("capture %d was not processed\n", index);
                    result = 1;
                    break;
                }
                // What the capture's end still had queued settles first.
                co_await KestraneFoundation::sleepFor(std::chrono::seconds(2));
                const ProcessFigures now = processFigures();
                std::printf("after capture %d: %.1f MB resident (%.1f MB anonymous, %.1f MB of files), %lld threads "
                            "(%lld pool workers): %s\n",
                            index, now.residentMB, LocalServiceBench::statusKiB("RssAnon:") / 1024.0,
                            LocalServiceBench::statusKiB("RssFile:") / 1024.0, static_cast<long long>(now.threads),
                            static_cast<long long>(now.pooledThreads), qPrintable(now.names.join(QStringLiteral(", "))));
                std::fflush(stdout);
                if (index == 1)
                    first = now;
                last = now;
            }
        }
    }
    service.terminate();
    service.waitForFinished(10000);
    if (result != 0 || !first || !last)
        co_return 1;
    BenchSummary::print("capture_memory.resident", last->residentMB, first->residentMB, "MB",
                        BenchSummary::Goal::Difference, 10);
    BenchSummary::print("capture_memory.threads", double(last->threads - last->pooledThreads),
                        double(first->threads - first->pooledThreads), "threads", BenchSummary::Goal::Difference, 0);
    co_return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // As main() does: the heap arenas and the one media backend, set before
    // the application exists.
    KestraneFoundation::HeapArenas::limit();
    KestranePlatform::MediaBackend::select();
    QApplication app(argc, argv);
    const int captures = argc > 1 ? QByteArray(argv[1]).toInt() : 10;
    const int seconds = argc > 2 ? QByteArray(argv[2]).toInt() : 10;
    int code = 1;
    QTimer::singleShot(0, &app, [&] {
        auto task = captureMemoryBenchmark(captures > 0 ? captures : 10, seconds > 0 ? seconds : 10);
        QCoro::connect(std::move(task), &app, [&](int result) {
            code = result;
            app.quit();
        });
    });
    app.exec();
    return code;
}
