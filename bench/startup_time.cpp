// Start-up of the built application on Xvfb against the local service,
// signed out and signed in, against a bare QApplication showing one QLabel
// in a window of the application's first window's size, 1280 x 820
// (startup_bare_window), started alternately: the wall time from starting the
// process to its first drawn window, and the CPU time the process used until
// then (both report it through KESTRANE_FIRST_FRAME_REPORT). Prints the
// medians; goal: within 1.2x of the bare window, in wall and in CPU time.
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
#include <optional>
#include <vector>

using namespace KestraneMac;

namespace {

struct StartupSample {
    double wall = 0;
    double cpu = 0;
};

double startupMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? NAN : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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
            const qsizetype value = at + qsizetype(std::strlen(KestraneFoundation::FirstFrameReport::marker)) + 5;
            sample = StartupSample{elapsed, output.mid(value, end - value).toDouble()};
        }
    }
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
    return sample;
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
        std::vector<double> values;
        for (const auto& s : samples)
            values.push_back(s.wall);
        return startupMedian(values);
    };
    const auto cpus = [](const std::vector<StartupSample>& samples) {
        std::vector<double> values;
        for (const auto& s : samples)
            values.push_back(s.cpu);
        return startupMedian(values);
    };
    std::printf("medians of %d rounds: signed out %.3f s wall %.3f s CPU, signed in %.3f s wall %.3f s CPU, "
                "bare %.3f s wall %.3f s CPU, bare at the label's own size %.3f s wall %.3f s CPU\n",
                rounds, walls(signedOut), cpus(signedOut), walls(signedIn), cpus(signedIn), walls(bareSamples),
                cpus(bareSamples), walls(smallSamples), cpus(smallSamples));
    BenchSummary::ratio("startup_signed_out.wall", walls(signedOut), walls(bareSamples), "s", 1.2);
    BenchSummary::ratio("startup_signed_out.cpu", cpus(signedOut), cpus(bareSamples), "s", 1.2);
    BenchSummary::ratio("startup_signed_in.wall", walls(signedIn), walls(bareSamples), "s", 1.2);
    BenchSummary::ratio("startup_signed_in.cpu", cpus(signedIn), cpus(bareSamples), "s", 1.2);
    BenchSummary::print("startup_signed_out.wall.small_label", walls(signedOut), walls(smallSamples), "s");
    BenchSummary::print("startup_signed_out.cpu.small_label", cpus(signedOut), cpus(smallSamples), "s");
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
