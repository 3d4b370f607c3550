/*
 * Lists the top-level windows of an X11 display with their titles, classes and process numbers.
 * windows() first rules out Wayland and a missing display, then opens a connection or reuses the
 * kept one, takes the window ids from clients() and asks for the properties of each. The atoms and
 * the root window are looked up once per connection and live as long as it does. An empty list
 * means there is nothing to read here, while no value means that connecting failed, so the two
 * must stay distinct.
 */
#include <KestranePlatform/WindowListProvider.h>

#include <QByteArray>
#include <QFileInfo>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <cstring>

namespace KestranePlatform {

namespace {

// A session type of "wayland" decides even when DISPLAY is also set, as it is when an X server
// runs inside the Wayland session. Otherwise Wayland is assumed only if its display is named and
// no X display is.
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

// The few window-manager properties read here are asked for by name with
// plain requests; no helper library is needed (nor loaded at every start) for
// four atoms.
struct X11WindowListProvider::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t clientList = XCB_NONE;
    xcb_atom_t windowName = XCB_NONE;
    xcb_atom_t utf8String = XCB_NONE;
    xcb_atom_t windowPID = XCB_NONE;

    // xcb_connect() returns an object even when it fails, and that object must be released too, so
    // a connection whose open() returned false is cleaned up here.
    ~Connection()
    {
        if (connection)
            xcb_disconnect(connection);
    }

    bool open()
    {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection))
            return false;
        // All four asked for at once, then answered: one round trip.
        static constexpr const char* names[] = {"_NET_CLIENT_LIST", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_PID"};
        xcb_intern_atom_cookie_t cookies[std::size(names)];
        // The requests go out without waiting; the first reply fetched below flushes them. The 0
        // asks the server to create a missing atom, so a name nobody has used yet still gets an
        // id.
        for (std::size_t i = 0; i < std::size(names); ++i)
            cookies[i] = xcb_intern_atom(connection, 0, uint16_t(std::strlen(names[i])), names[i]);
        xcb_atom_t* atoms[] = {&clientList, &windowName, &utf8String, &windowPID};
        bool interned = true;
        // The loop runs on after a missing reply so that each cookie is answered and each reply
        // freed; free() accepts null. The order of atoms must match that of names.
        for (std::size_t i = 0; i < std::size(names); ++i) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
            if (reply)
                *atoms[i] = reply->atom;
            else
                interned = false;
            std::free(reply);
        }
        if (!interned)
            return false;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // The display string may name a screen other than the first: number 2 steps twice. Running
        // out of screens makes open() fail.
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem)
            return false;
        root = screens.data->root;
        return true;
    }

    // The property's reply when it has the type and format asked for; the
    // caller frees it.
    xcb_get_property_reply_t* property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, uint8_t format,
                                       uint32_t longLength)
    {
        // longLength counts units of four bytes, so 1 reads a single 32-bit number. A property the
        // window lacks comes back with type None, which fails the comparison below and ends as
        // null, like a failed request.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, name, type, 0, longLength), nullptr);
        if (reply && (reply->type != type || reply->format != format)) {
            std::free(reply);
            return nullptr;
        }
        return reply;
    }

    std::vector<xcb_window_t> clients()
    {
        std::vector<xcb_window_t> windows;
        // The window manager's list of managed windows.
        if (xcb_get_property_reply_t* list = property(root, clientList, XCB_ATOM_WINDOW, 32, UINT32_MAX)) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
            // The length is in bytes: 12 bytes hold 3 window ids. An existing but empty list gives
            // no windows and does not lead to the fallback.
            windows.assign(ids, ids + xcb_get_property_value_length(list) / int(sizeof(xcb_window_t)));
            std::free(list);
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
        if (xcb_get_property_reply_t* name = property(window, windowName, utf8String, 8, UINT32_MAX)) {
            QString text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name)),
                                             xcb_get_property_value_length(name));
            std::free(name);
            return text;
        }
        // The older title is accepted in any 8-bit type and read as Latin-1, up to 4096 bytes. An
        // empty title is still a value; no value means no usable property.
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
            // The property holds two strings, each ended by a zero byte: "term\0Term\0" splits
            // into "term", "Term" and an empty rest. value() gives an empty string where a part is
            // missing.
            const QList<QByteArray> parts = value.split('\0');
            result = std::pair{QString::fromLatin1(parts.value(0)), QString::fromLatin1(parts.value(1))};
        }
        std::free(reply);
        return result;
    }

    std::optional<qint64> pid(xcb_window_t window)
    {
        xcb_get_property_reply_t* reply = property(window, windowPID, XCB_ATOM_CARDINAL, 32, 1);
        if (!reply)
            return std::nullopt;
        std::optional<qint64> value;
        if (xcb_get_property_value_length(reply) >= int(sizeof(uint32_t)))
            value = qint64(*static_cast<const uint32_t*>(xcb_get_property_value(reply)));
        std::free(reply);
        return value;
    }
};

X11WindowListProvider::X11WindowListProvider() = default;
X11WindowListProvider::~X11WindowListProvider() = default;

std::optional<std::vector<WindowListEntry>> X11WindowListProvider::windows()
{
    if (windowListOnWayland() || qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::vector<WindowListEntry>{};
    // A connection that broke since the last call is dropped and replaced within this call.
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
        // A window may close while the list is read; its requests then yield no values, and the
        // entry is still added.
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
