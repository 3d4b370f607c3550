#include <KestraneMac/Networking/NetworkReachability.h>

#include <KestraneTestSupport/LoadedLibraries.h>

#include <QCoreApplication>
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
    EXPECT_EQ(calls, std::vector<bool>{false});
    EXPECT_FALSE(reachability.isOnline());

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
    reachability.deliverPathUpdate(!reachability.isOnline());
    reachabilityDrainEvents();
    EXPECT_EQ(calls, afterStart + 1);
}

// Watching loads none of Qt's network information plugins (the GLib one maps
// GLib's I/O libraries with it). In a fresh process: this program links GLib's
// libraries itself, and an earlier test may have loaded a plugin.
TEST(NetworkReachabilityTests, WatchingLoadsNoNetworkInformationPlugin)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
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

} // namespace
