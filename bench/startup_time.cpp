// Start-up of the built application on Xvfb against the local service,
// signed out and signed in, against a bare QApplication showing one QLabel
// in a window of the application's first window's size, 1280 x 820
// (startup_bare_window), started alternately: the wall time from starting the
// process to its first drawn window, and the CPU time the process used until
// then (both report it through KESTRANE_FIRST_FRAME_REPORT). Prints the
// medians; goal: within 1.2x of the bare window, in wall and in CPU time.
// Beside them, the phases each program reports, so that a ratio on another
// machine can be explained: starting the process to main (the loader, the
// relocations and the static initialisers; with the CPU time used by then),
// main to the application object, to the first window shown, and to its
// first frame drawn.
// The same label at its own small size is started too and printed beside,
// without a goal: the difference between the two bare windows is what a
// window of that size costs to draw its first frame (its buffer is made,
// cleared and sent), which no program showing such a window avoids.
// Needs Xvfb and a Secret Service on the session bus (the test
// command's session provides one).
// Usage: bench_startup_time [rounds]
#include "BenchDisplay.h"
#include "BenchSummary.h"
#include "LocalServiceBenchSupport.h"

#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneFoundation/BuildSettings.h>
#include <KestraneFoundation/FirstFrameReport.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

using namespace KestraneMac;

namespace {

struct StartupSample {
    double wall = 0;
    double cpu = 0;
    // Seconds from starting the process to each mark the program reported.
    double main = 0;
    double mainCpu = 0;
    double application = 0;
    double shown = 0;
    double frame = 0;
    // The CPU time until the frame, apart, and the page faults by then.
    double user = 0;
    double system = 0;
    double faults = 0;
};

double startupMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? NAN : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double startupMonotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The value of "<key>=" in the report line, 0 when it is not there.
double startupReportValue(const QByteArray& line, const char* key)
{
    for (const QByteArray& word : line.split(' ')) {
        const qsizetype equals = word.indexOf('=');
        if (equals > 0 && word.left(equals) == key)
            return word.mid(equals + 1).toDouble();
    }
    return 0;
}

// Starts the program, waits for its first-frame line and stops it.
std::optional<StartupSample> measureStart(const QString& program, const QProcessEnvironment& environment, const QString& log,
                                          const QStringList& arguments = {})
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(log, QIODevice::Append);
    QElapsedTimer wall;
    const double started = startupMonotonicNow();
    wall.start();
    process.start();
    std::optional<StartupSample> sample;
    QByteArray output;
    while (!sample && process.waitForReadyRead(30000)) {
        output += process.readAllStandardOutput();
        const qsizetype at = output.indexOf(QByteArray(KestraneFoundation::FirstFrameReport::marker) + " cpu=");
        const qsizetype end = at < 0 ? -1 : output.indexOf('\n', at);
        if (end > at) {
            const double elapsed = wall.nsecsElapsed() / 1e9;
            const QByteArray line = output.mid(at, end - at);
            const auto since = [&](const char* key) {
                const double mark = startupReportValue(line, key);
                return mark > 0 ? mark - started : NAN;
            };
            sample = StartupSample{elapsed,
                                   startupReportValue(line, "cpu"),
                                   since("main"),
                                   startupReportValue(line, "main_cpu"),
                                   since("application"),
                                   since("shown"),
                                   since("frame"),
                                   startupReportValue(line, "user"),
                                   startupReportValue(line, "system"),
                                   startupReportValue(line, "faults")};
        }
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
    return sample;
}

double startupMedianOf(const std::vector<StartupSample>& samples, double StartupSample::*member)
{
    std::vector<double> values;
    for (const auto& s : samples)
        values.push_back(s.*member);
    return startupMedian(values);
}

// The median phases of one program's starts, in milliseconds.
struct StartupPhases {
    double toMain = 0;
    double cpuAtMain = 0;
    double toApplication = 0;
    double toShown = 0;
    double toFrame = 0;

    static StartupPhases of(const std::vector<StartupSample>& samples)
    {
        const auto between = [&](double StartupSample::*from, double StartupSample::*to) {
            std::vector<double> values;
            for (const auto& s : samples)
                values.push_back(1000 * (s.*to - (from ? s.*from : 0)));
            return startupMedian(values);
        };
        return {between(nullptr, &StartupSample::main), 1000 * startupMedianOf(samples, &StartupSample::mainCpu),
                between(&StartupSample::main, &StartupSample::application),
                between(&StartupSample::application, &StartupSample::shown),
                between(&StartupSample::shown, &StartupSample::frame)};
    }
};

void printStartupPhases(const char* name, const std::vector<StartupSample>& samples)
{
    const StartupPhases p = StartupPhases::of(samples);
    std::printf("  %-26s start to main %6.1f ms (CPU %5.1f ms), to the application object %6.1f ms, "
                "to the window shown %6.1f ms, to its first frame %6.1f ms; CPU %5.1f ms user %5.1f ms system, "
                "%.0f page faults\n",
                name, p.toMain, p.cpuAtMain, p.toApplication, p.toShown, p.toFrame,
                1000 * startupMedianOf(samples, &StartupSample::user), 1000 * startupMedianOf(samples, &StartupSample::system),
                startupMedianOf(samples, &StartupSample::faults));
}

QCoro::Task<bool> signIn(KestraneAPIClient& client, QString password)
{
    try {
        co_await client.login(QStringLiteral("local@kestrane.test"), password);
        co_return true;
    } catch (const std::exception& error) {
        std::printf("sign-in failed: %s\n", error.what());
        co_return false;
    }
}

QCoro::Task<int> startupBenchmark(int rounds)
{
    QTemporaryDir folder;
    QProcess xvfb;
    const QString display = BenchDisplay::startXvfb(xvfb);
    if (display.isEmpty()) {
        std::printf("Xvfb did not start\n");
        co_return 1;
    }
    QProcess service;
    const QString serviceData = folder.filePath(QStringLiteral("service"));
    const auto started = LocalServiceBench::startServiceWithAccount(service, QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE), serviceData);
    if (!started)
        co_return 1;
    const QUrl root = started->root;
    const QString password = started->password;

    // The session the application restores is the one in its own keychain item.
    QNetworkAccessManager network;
    auto credentials = std::make_shared<CredentialStore>(QString::fromLatin1(KestraneFoundation::BuildSettings::bundleIdentifier));
    KestraneAPIClient client(root, credentials, &network, {});

    // Settings, data and caches of a user of its own, kept across the runs as a user's are.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QString::fromLatin1(KestraneFoundation::FirstFrameReport::environmentVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("KESTRANE_API_BASE_URL"), root.toString());
    environment.insert(QStringLiteral("KESTRANE_UPDATE_BASE_URL"), root.toString());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        environment.insert(QString::fromLatin1(name), path);
    }
    const QString log = folder.filePath(QStringLiteral("applications.log"));
    const QString application = QStringLiteral(KESTRANE_APPLICATION_EXECUTABLE);
    const QString bare = QStringLiteral(KESTRANE_STARTUP_BARE_EXECUTABLE);

    // The application's first window: the size its shell gives it.
    const QStringList windowSize{QStringLiteral("1280"), QStringLiteral("820")};
    std::vector<StartupSample> bareSamples, smallSamples, signedOut, signedIn;
    bool failed = false;
    // One unmeasured start of each first, as a user's machine has them cached.
    for (int round = 0; round <= rounds && !failed; ++round) {
        for (const bool withSession : {false, true}) {
            const auto reference = measureStart(bare, environment, log, windowSize);
            const auto small = withSession ? std::nullopt : measureStart(bare, environment, log);
            if (withSession) {
                if (!co_await signIn(client, password)) {
                    failed = true;
                    break;
                }
            } else {
                co_await credentials->remove();
            }
            const auto measured = measureStart(application, environment, log);
            if (!reference || !measured || (!withSession && !small)) {
                std::printf("no first frame reported (%s); see %s\n", reference ? "application" : "bare program",
                            qPrintable(log));
                failed = true;
                break;
            }
            if (round == 0)
                continue;
            bareSamples.push_back(*reference);
            if (small)
                smallSamples.push_back(*small);
            (withSession ? signedIn : signedOut).push_back(*measured);
            std::printf("round %d %s: application %.3f s wall %.3f s CPU, bare %.3f s wall %.3f s CPU\n", round,
                        withSession ? "signed in" : "signed out", measured->wall, measured->cpu, reference->wall,
                        reference->cpu);
        }
    }
    co_await credentials->remove();
    service.terminate();
    service.waitForFinished(10000);
    xvfb.terminate();
    xvfb.waitForFinished(10000);
    if (failed) {
        folder.setAutoRemove(false);
        co_return 1;
    }

    const auto walls = [](const std::vector<StartupSample>& samples) {
        return startupMedianOf(samples, &StartupSample::wall);
    };
    const auto cpus = [](const std::vector<StartupSample>& samples) {
        return startupMedianOf(samples, &StartupSample::cpu);
    };
    std::printf("medians of %d rounds: signed out %.3f s wall %.3f s CPU, signed in %.3f s wall %.3f s CPU, "
                "bare %.3f s wall %.3f s CPU, bare at the label's own size %.3f s wall %.3f s CPU\n",
                rounds, walls(signedOut), cpus(signedOut), walls(signedIn), cpus(signedIn), walls(bareSamples),
                cpus(bareSamples), walls(smallSamples), cpus(smallSamples));
    std::printf("phases (medians):\n");
    printStartupPhases("signed out", signedOut);
    printStartupPhases("signed in", signedIn);
    printStartupPhases("bare window", bareSamples);
    printStartupPhases("bare at the label's size", smallSamples);
    BenchSummary::ratio("startup_signed_out.wall", walls(signedOut), walls(bareSamples), "s", 1.2);
    BenchSummary::ratio("startup_signed_out.cpu", cpus(signedOut), cpus(bareSamples), "s", 1.2);
    BenchSummary::ratio("startup_signed_in.wall", walls(signedIn), walls(bareSamples), "s", 1.2);
    BenchSummary::ratio("startup_signed_in.cpu", cpus(signedIn), cpus(bareSamples), "s", 1.2);
    BenchSummary::print("startup_signed_out.wall.small_label", walls(signedOut), walls(smallSamples), "s");
    BenchSummary::print("startup_signed_out.cpu.small_label", cpus(signedOut), cpus(smallSamples), "s");
    // Each phase beside the bare window's, in milliseconds.
    const StartupPhases barePhases = StartupPhases::of(bareSamples);
    for (const auto& [program, samples] : {std::pair{"startup_signed_out", &signedOut}, std::pair{"startup_signed_in", &signedIn}}) {
        const StartupPhases p = StartupPhases::of(*samples);
        const char* const prefix = program;
        const auto phase = [prefix](const char* suffix, double figure, double reference) {
            const QByteArray name = QByteArray(prefix) + suffix;
            BenchSummary::print(name.constData(), figure, reference, "ms");
        };
        phase(".phase.to_main", p.toMain, barePhases.toMain);
        phase(".phase.cpu_at_main", p.cpuAtMain, barePhases.cpuAtMain);
        phase(".phase.to_application", p.toApplication, barePhases.toApplication);
        phase(".phase.to_shown", p.toShown, barePhases.toShown);
        phase(".phase.to_frame", p.toFrame, barePhases.toFrame);
    }
    co_return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 7;
    int code = 1;
    QTimer::singleShot(0, &app, [&] {
        auto task = startupBenchmark(rounds > 0 ? rounds : 7);
        QCoro::connect(std::move(task), &app, [&](int result) {
            code = result;
            app.quit();
        });
    });
    app.exec();
    return code;
}
