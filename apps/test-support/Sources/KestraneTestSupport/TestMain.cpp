#include <KestranePlatform/MediaBackend.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include <cstdlib>

// Every test executable runs inside a widget application on the offscreen
// platform, so that event loops, timers, sockets and widgets are all real.
int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 0);
    QStandardPaths::setTestModeEnabled(true);
    // The application's media backend, so that players and cameras are tested as they run.
    KestranePlatform::MediaBackend::select();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
