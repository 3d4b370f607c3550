#include <KestranePlatform/PulseAudioServer.h>

#include <KestraneTestSupport/LoadedLibraries.h>
#include <KestraneTestSupport/PulseAudioTestSound.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace KestranePlatform;

// The sound server's client library is not linked: a process loads it with
// its first connection, and the connection works through the loaded functions.
TEST(PulseAudioLibraryTests, LoadsWithTheFirstConnection)
{
    if (!KestraneTestSupport::PulseAudioTestSound::serverAvailable())
        GTEST_SKIP() << "no sound server";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool before = KestraneTestSupport::isLoadedLibrary("/libpulse.so");
            const PulseAudioServer::MonitorLookup lookup = PulseAudioServer::defaultOutputMonitor();
            const bool after = KestraneTestSupport::isLoadedLibrary("/libpulse.so");
            const bool connected = lookup.status == PulseAudioServer::MonitorStatus::available
                                   || lookup.status == PulseAudioServer::MonitorStatus::noMonitor;
            std::fprintf(stderr, "before=%d after=%d connected=%d\n", before, after, connected);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "before=0 after=1 connected=1\n");
}
