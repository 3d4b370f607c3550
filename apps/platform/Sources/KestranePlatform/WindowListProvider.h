#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace KestranePlatform {

// One top-level window on screen, as far as the window system tells.
struct WindowListEntry {
    std::optional<QString> title;
    // The window's owner as named by the window system (the class instance on X11).
    std::optional<QString> ownerName;
    std::optional<qint64> ownerPID;
    // Present only when the owner process is running: its application
    // identifier (the lower-cased WM_CLASS class on X11), empty when it has none.
    std::optional<QString> runningApplicationIdentifier;

    bool operator==(const WindowListEntry&) const = default;
};

// The on-screen window list that meeting detection reads once a second.
class WindowListProvider {
public:
    virtual ~WindowListProvider() = default;
    // Nothing when the list cannot be read.
    virtual std::optional<std::vector<WindowListEntry>> windows() = 0;
};

// Reads X11 through EWMH: _NET_CLIENT_LIST (else the root's children),
// _NET_WM_NAME (else WM_NAME), WM_CLASS and _NET_WM_PID. Under Wayland, or
// without a display, the list is empty.
class X11WindowListProvider final : public WindowListProvider {
public:
    X11WindowListProvider();
    ~X11WindowListProvider() override;
    std::optional<std::vector<WindowListEntry>> windows() override;

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace KestranePlatform
