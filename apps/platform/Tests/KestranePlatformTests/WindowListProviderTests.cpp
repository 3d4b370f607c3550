/*
 * Runs the X11 window list against real windows on a private Xvfb server. A helper starts the
 * server and points DISPLAY at it, and the test makes windows over its own xcb connection and
 * compares what the provider reports with the properties it set. The same provider is asked three
 * times: without a client list, with one on the root window, and with the session type set to
 * wayland. Requests must have reached the server before each X11 listing, so a round trip comes
 * first.
 */
#include <KestranePlatform/WindowListProvider.h>

#include <KestraneTestSupport/EventTimeout.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// A private X server for one test; DISPLAY points at it while the test runs.
class WindowListXServer {
public:
    WindowListXServer()
    {
        m_previous = qgetenv("DISPLAY");
        // An unset DISPLAY and an empty one both read as an empty array, so the flag tells the
        // destructor whether to restore or unset it.
        m_hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
        // The server picks a free display itself and writes its number to us:
        // choosing one here could race another test's server for it.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                 QStringLiteral("0"), QStringLiteral("320x240x24"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp")});
        if (m_server.waitForStarted(KestraneTestSupport::eventTimeoutMs)) {
            QByteArray number;
            // The number may come in pieces, so reading goes on to the newline: "99\n" is trimmed
            // to 99 and gives ":99". Each wait has its own ten seconds, and a wait that fails ends
            // the loop with whatever has come.
            while (!number.contains('\n') && m_server.waitForReadyRead(10000))
                number += m_server.readAllStandardOutput();
            bool ok = false;
            const int display = number.trimmed().toInt(&ok);
            if (ok) {
                m_display = QStringLiteral(":%1").arg(display);
                qputenv("DISPLAY", m_display.toLatin1());
                return;
            }
            m_server.kill();
            m_server.waitForFinished(2000);
        }
        // Reached only when no display number was obtained. The empty name makes isRunning()
        // false, and DISPLAY has not been touched.
        m_display.clear();
    }
    ~WindowListXServer()
    {
        if (m_hadDisplay)
            qputenv("DISPLAY", m_previous);
        else
            qunsetenv("DISPLAY");
        // Ask first, kill after three seconds, then wait again so that a killed server is
        // collected before its QProcess is destroyed.
        m_server.terminate();
        if (!m_server.waitForFinished(3000))
            m_server.kill();
        m_server.waitForFinished(2000);
    }
    bool isRunning() const { return !m_display.isEmpty(); }
    const QString& display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
    QByteArray m_previous;
    bool m_hadDisplay = false;
};

TEST(WindowListProviderTests, ReadsTitleProcessAndClassOfARealWindow)
{
    WindowListXServer server;
    ASSERT_TRUE(server.isRunning());

    xcb_connection_t* connection = xcb_connect(server.display().toLatin1().constData(), nullptr);
    // xcb_connect returns a connection object even when it fails, so the error has to be asked
    // for.
    ASSERT_FALSE(xcb_connection_has_error(connection));
    xcb_ewmh_connection_t ewmh;
    ASSERT_TRUE(xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // The class length is passed in because WM_CLASS holds two strings, each ended by a null, and
    // strlen would stop at the first: "google-chrome\0Google-chrome" is 28 bytes with both nulls.
    const auto makeWindow = [&](const char* title, const char* wmClass, std::size_t classLength,
                                std::optional<uint32_t> pid) {
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_ewmh_set_wm_name(&ewmh, window, uint32_t(std::strlen(title)), title);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(classLength), wmClass);
        if (pid)
            xcb_ewmh_set_wm_pid(&ewmh, window, *pid);
        xcb_map_window(connection, window);
        return window;
    };
    static const char meetClass[] = "google-chrome\0Google-chrome";
    makeWindow("Design review - Google Meet", meetClass, sizeof meetClass, uint32_t(getpid()));
    // A process id that cannot be running.
    static const char zoomClass[] = "zoom\0zoom";
    // 0x7ffffff0 is 2147483632, far above the highest process id Linux gives out, 4194304.
    const xcb_window_t zoomWindow = makeWindow("Zoom Meeting", zoomClass, sizeof zoomClass, uint32_t(0x7ffffff0));
    xcb_flush(connection);
    // A round trip, so the server has made the windows before they are listed.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    KestranePlatform::X11WindowListProvider provider;
    const auto windows = provider.windows();
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 2u);
    const KestranePlatform::WindowListEntry& meet = (*windows)[0];
    EXPECT_EQ(meet.title, QStringLiteral("Design review - Google Meet"));
    // The name expected is the window's class in lower case, not that of this test program, whose
    // process id the window carries.
    EXPECT_EQ(meet.ownerName, QStringLiteral("google-chrome"));
    EXPECT_EQ(meet.ownerPID, qint64(getpid()));
    EXPECT_EQ(meet.runningApplicationIdentifier, QStringLiteral("google-chrome"));
    const KestranePlatform::WindowListEntry& zoom = (*windows)[1];
    EXPECT_EQ(zoom.title, QStringLiteral("Zoom Meeting"));
    EXPECT_FALSE(zoom.runningApplicationIdentifier);

    // Under a window manager, the windows it lists and in its order; a title
    // set only the old way (WM_NAME) is read too.
    const xcb_window_t plainWindow = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, plainWindow, screen->root, 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    static const char plainTitle[] = "Notes";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, plainWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(std::strlen(plainTitle)), plainTitle);
    xcb_window_t managed[] = {zoomWindow, plainWindow};
    // Three windows now exist, but the list names two, Zoom first, so the Meet window must drop
    // out. The plain window is never mapped and is listed all the same.
    xcb_ewmh_set_client_list(&ewmh, 0, 2, managed);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    const auto listed = provider.windows();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].title, QStringLiteral("Zoom Meeting"));
    // The id is reported as the window states it, even though no such process runs.
    EXPECT_EQ((*listed)[0].ownerPID, qint64(0x7ffffff0));
    EXPECT_EQ((*listed)[1].title, QStringLiteral("Notes"));
    // This window was given neither a process id nor a class, so both fields stay unset.
    EXPECT_FALSE((*listed)[1].ownerPID);
    EXPECT_FALSE((*listed)[1].ownerName);

    xcb_ewmh_connection_wipe(&ewmh);
    xcb_disconnect(connection);

    // Under Wayland nothing is listed.
    qputenv("XDG_SESSION_TYPE", "wayland");
    const auto wayland = provider.windows();
    // Unset before the assertions, since a failing ASSERT leaves the test at once.
    qunsetenv("XDG_SESSION_TYPE");
    // The result must hold a value: an empty list, not a failed listing.
    ASSERT_TRUE(wayland);
    EXPECT_TRUE(wayland->empty());
}

} // namespace
