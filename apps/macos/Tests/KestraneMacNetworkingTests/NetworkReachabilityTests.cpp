/*
 * These tests drive NetworkReachability in two ways: by handing it path updates directly, and by
 * starting its real watch. Updates are delivered through the main thread's event loop, so a test
 * has to drain events before it looks at the callback's effects. The last two tests need a process
 * of their own, one for a clean set of loaded libraries and one for a network with only the
 * loopback, and judge the child by its exit code and output.
 */
#include <KestraneMac/Networking/NetworkReachability.h>

#include <KestraneTestSupport/LoadedLibraries.h>
#include <KestraneTestSupport/NetworkNamespace.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using KestraneMac::NetworkReachability;

void reachabilityDrainEvents()
{
    // The second pass gives events posted while the first one ran their turn too.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

TEST(NetworkReachabilityTests, ReportsEachTransitionOnceInOrder)
{
    NetworkReachability reachability;
    std::vector<bool> calls;
    reachability.onChange = [&](bool online) { calls.push_back(online); };
    EXPECT_TRUE(reachability.isOnline());

    reachability.deliverPathUpdate(true); // a first satisfied path changes nothing
    reachabilityDrainEvents();
    EXPECT_TRUE(calls.empty());

    reachability.deliverPathUpdate(false);
    reachability.deliverPathUpdate(false);
    reachability.deliverPathUpdate(false);
    reachabilityDrainEvents();
    // Three equal updates make one call, since only the first changes the state.
    EXPECT_EQ(calls, std::vector<bool>{false});
    EXPECT_FALSE(reachability.isOnline());

    // Both updates are queued before the drain, yet each is reported. Comparing only the final
    // state with the earlier one, offline both times, would lose the true in the middle.
    reachability.deliverPathUpdate(true);
    reachability.deliverPathUpdate(false);
    reachabilityDrainEvents();
    EXPECT_EQ(calls, (std::vector<bool>{false, true, false}));
}

TEST(NetworkReachabilityTests, UpdatesFromAnotherThreadArriveOnTheMainThread)
{
    NetworkReachability reachability;
    QThread* seen = nullptr;
    reachability.onChange = [&](bool) { seen = QThread::currentThread(); };
    std::unique_ptr<QThread> worker(QThread::create([&] { reachability.deliverPathUpdate(false); }));
    worker->start();
    // Waiting here runs no main thread events, so the update is still queued when the worker ends
    // and the drain below delivers it. The worker object outlives the check, so its address can't
    // be mistaken for the main thread's.
    worker->wait();
    reachabilityDrainEvents();
    EXPECT_EQ(seen, QCoreApplication::instance()->thread());
}

TEST(NetworkReachabilityTests, UpdateAfterReleaseDoesNothingAndStartTwiceKeepsOneWatch)
{
    int calls = 0;
    {
        auto reachability = std::make_unique<NetworkReachability>();
        reachability->onChange = [&](bool) { ++calls; };
        // The update is still undelivered when the block destroys its receiver. The counter lives
        // outside the block, so a late call would show up in it.
        reachability->deliverPathUpdate(false);
    }
    reachabilityDrainEvents();
    EXPECT_EQ(calls, 0);

    NetworkReachability reachability;
    reachability.onChange = [&](bool) { ++calls; };
    reachability.start();
    reachability.start();
    reachabilityDrainEvents();
    const int afterStart = calls; // 0, or 1 when this machine has no network
    // Sending the opposite of the current state forces a transition whatever network this machine
    // has, so exactly one more call is due.
    reachability.deliverPathUpdate(!reachability.isOnline());
    reachabilityDrainEvents();
    EXPECT_EQ(calls, afterStart + 1);
}

// Watching loads none of Qt's network information plugins (the GLib one maps
// GLib's I/O libraries with it). In a fresh process: this program links GLib's
// libraries itself, and an earlier test may have loaded a plugin.
TEST(NetworkReachabilityTests, WatchingLoadsNoNetworkInformationPlugin)
{
    // In this style the child starts the program anew and runs only this test up to the statement
    // below, instead of continuing from a fork that would inherit the libraries already loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child leaves through _Exit, which skips destructors and exit handlers, so its status
    // comes from the library check alone. The line on stderr has to match as well.
    EXPECT_EXIT(
        {
            NetworkReachability reachability;
            reachability.start();
            reachabilityDrainEvents();
            const bool loaded = KestraneTestSupport::isLoadedLibrary("/networkinformation/")
                                || KestraneTestSupport::isLoadedLibrary("libqglib");
            std::fprintf(stderr, "plugins=%d\n", loaded);
            std::fflush(stderr);
            std::_Exit(loaded ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "plugins=0\n");
}

// The service's own route decides, not a default route: each case runs this
// test again in a network namespace that has only the loopback, with the
// service's base URL, and reads what it says there.
TEST(NetworkReachabilityTests, FollowsTheRouteToTheServiceItself)
{
    // The variable marks the run inside the namespace. Without this branch the child would go on
    // to start children of its own.
    if (qEnvironmentVariableIsSet("KESTRANE_REACHABILITY_IN_NAMESPACE")) {
        NetworkReachability reachability;
        reachability.start();
        const QDeadlineTimer deadline(30'000);
        while (!reachability.isSettled() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        // Stopping here keeps a watch that never settled within 30 seconds from being read as an
        // answer; the failed assertion gives the child a nonzero exit code.
        ASSERT_TRUE(reachability.isSettled());
        std::printf("online=%d\n", reachability.isOnline());
        return;
    }
    if (const QString reason = KestraneTestSupport::networkNamespaceRefusal(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    struct Case {
        const char* name;
        const char* baseURL;
        const char* expected;
    };
    // With only the loopback present, its addresses and localhost are reachable, while an outside
    // address has no route and an outside name can't be resolved.
    const Case cases[] = {
        {"the local service on the IPv4 loopback", "http://127.0.0.1:8080", "online=1"},
        {"the local service on the IPv6 loopback", "http://[::1]:8080", "online=1"},
        {"the local service by name", "http://localhost:8080", "online=1"},
        {"a service on the Internet by address", "https://203.0.113.9", "online=0"},
        {"the hosted service, whose name no name server can resolve here", "https://api.kestrane.com", "online=0"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Starting from the current environment keeps everything else the child needs, and the two
        // insertions add the marker and the base URL under test.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KESTRANE_REACHABILITY_IN_NAMESPACE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("KESTRANE_API_BASE_URL"), QString::fromLatin1(testCase.baseURL));
        const auto run = KestraneTestSupport::runInNetworkNamespace(
            {}, QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=NetworkReachabilityTests.FollowsTheRouteToTheServiceItself")}, environment);
        EXPECT_EQ(run.exitCode, 0) << run.lines.join('|').constData() << run.errors.constData();
        // The child's test output shares these lines, so the check looks for one whole line equal
        // to the expected text.
        EXPECT_TRUE(run.lines.contains(QByteArray(testCase.expected))) << run.lines.join('|').constData();
    }
}

} // namespace
