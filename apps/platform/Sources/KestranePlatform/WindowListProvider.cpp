#include <KestranePlatform/WindowListProvider.h>

#include <QByteArray>
#include <QFileInfo>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <cstring>

namespace KestranePlatform {

namespace {

bool windowListOnWayland()
{
    const QByteArray session = qgetenv("XDG_SESSION_TYPE");
    return session == "wayland" || (qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

bool windowListProcessIsRunning(qint64 pid)
{
    return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

} // namespace

struct X11WindowListProvider::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_ewmh_connection_t ewmh{};
    xcb_window_t root = 0;
    bool ewmhReady = false;

    ~Connection()
    {
        if (ewmhReady)
            xcb_ewmh_connection_wipe(&ewmh);
        if (connection)
            xcb_disconnect(connection);
    }

    bool open()
    {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection))
            return false;
        xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection, &ewmh);
        ewmhReady = xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr) != 0;
        if (!ewmhReady)
            return false;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem)
            return false;
        root = screens.data->root;
        return true;
    }

    std::vector<xcb_window_t> clients()
    {
        std::vector<xcb_window_t> windows;
        xcb_ewmh_get_windows_reply_t list;
        if (xcb_ewmh_get_client_list_reply(&ewmh, xcb_ewmh_get_client_list(&ewmh, 0), &list, nullptr)) {
            windows.assign(list.windows, list.windows + list.windows_len);
            xcb_ewmh_get_windows_reply_wipe(&list);
            return windows;
        }
        // Without a window manager: the root's children.
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            windows.assign(children, children + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        return windows;
    }

    std::optional<QString> title(xcb_window_t window)
    {
        xcb_ewmh_get_utf8_strings_reply_t name;
        if (xcb_ewmh_get_wm_name_reply(&ewmh, xcb_ewmh_get_wm_name(&ewmh, window), &name, nullptr)) {
            QString text = QString::fromUtf8(name.strings, int(name.strings_len));
            xcb_ewmh_get_utf8_strings_reply_wipe(&name);
            return text;
        }
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 1024), nullptr);
        if (!reply)
            return std::nullopt;
        std::optional<QString> text;
        if (reply->type != XCB_NONE && reply->format == 8)
            text = QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(reply)),
                                       xcb_get_property_value_length(reply));
        std::free(reply);
        return text;
    }

    // Instance and class of WM_CLASS.
    std::optional<std::pair<QString, QString>> windowClass(xcb_window_t window)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
        if (!reply)
            return std::nullopt;
        std::optional<std::pair<QString, QString>> result;
        if (reply->type == XCB_ATOM_STRING && reply->format == 8) {
            const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)),
                                   xcb_get_property_value_length(reply));
            const QList<QByteArray> parts = value.split('\0');
            result = std::pair{QString::fromLatin1(parts.value(0)), QString::fromLatin1(parts.value(1))};
        }
        std::free(reply);
        return result;
    }

    std::optional<qint64> pid(xcb_window_t window)
    {
        uint32_t value = 0;
        if (xcb_ewmh_get_wm_pid_reply(&ewmh, xcb_ewmh_get_wm_pid(&ewmh, window), &value, nullptr))
            return qint64(value);
        return std::nullopt;
    }
};

X11WindowListProvider::X11WindowListProvider() = default;
X11WindowListProvider::~X11WindowListProvider() = default;

std::optional<std::vector<WindowListEntry>> X11WindowListProvider::windows()
{
    if (windowListOnWayland() || qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::vector<WindowListEntry>{};
    if (m_connection && xcb_connection_has_error(m_connection->connection))
        m_connection.reset();
    if (!m_connection) {
        auto connection = std::make_unique<Connection>();
        if (!connection->open())
            return std::nullopt;
        m_connection = std::move(connection);
    }
    std::vector<WindowListEntry> entries;
    for (const xcb_window_t window : m_connection->clients()) {
        WindowListEntry entry;
        entry.title = m_connection->title(window);
        entry.ownerPID = m_connection->pid(window);
        const auto windowClass = m_connection->windowClass(window);
        if (windowClass)
            entry.ownerName = windowClass->first;
        if (entry.ownerPID && windowListProcessIsRunning(*entry.ownerPID))
            entry.runningApplicationIdentifier = windowClass ? windowClass->second.toLower() : QString();
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace KestranePlatform
