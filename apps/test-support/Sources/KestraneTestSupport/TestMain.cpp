#include <KestranePlatform/MediaBackend.h>
#include <KestraneTestSupport/TestWatchdog.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <string>

// Every test executable runs inside a widget application on the offscreen
// platform, so that event loops, timers, sockets and widgets are all real.
int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 0);
    // Web pages that open the microphone get the browser's own fake device:
    // the test machine may have no capture device at all. Tests that watch
    // the sound server record a page's microphone run where the session's
    // server has one, and ask for the real device.
    const std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!std::getenv("KESTRANE_TEST_REAL_MICROPHONE") && flags.find("--use-fake-device-for-media-stream") == std::string::npos)
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --use-fake-device-for-media-stream").c_str(), 1);
    QStandardPaths::setTestModeEnabled(true);
    // The application's media backend, so that players and cameras are tested as they run.
    KestranePlatform::MediaBackend::select();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // A hang names itself long before CTest's limit would end the program silently.
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    KestraneTestSupport::TestWatchdog* watchdog = nullptr;
    const char* limitSetting = std::getenv("KESTRANE_TEST_TIME_LIMIT");
    if (const auto limit = KestraneTestSupport::TestWatchdog::limitFromEnvironment(limitSetting)) {
        watchdog = new KestraneTestSupport::TestWatchdog(*limit);
        listeners.Append(watchdog);
    }
    const int result = RUN_ALL_TESTS();
    if (watchdog)
        delete listeners.Release(watchdog);
#if !defined(__SANITIZE_ADDRESS__)
    // Every test has torn down what it made; what is left are the libraries'
    // own globals. The media layer's sound-server connection is one of them,
    // and its teardown at exit races with its own event thread: a server event
    // (another program's sink coming or going) arriving just then aborts the
    // process after every test has passed. The run ends here instead. A
    // sanitizer build still goes through the exit handlers for its leak check.
    std::fflush(nullptr);
    std::_Exit(result);
#else
    return result;
#endif
}
