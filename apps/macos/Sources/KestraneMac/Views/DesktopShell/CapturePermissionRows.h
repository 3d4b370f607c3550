#pragma once

#include <KestraneMac/Capabilities/MacCapabilityState.h>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>

namespace KestraneMac {

class MacCapabilityStore;

// The settings screen's capture permission rows: one row per permission that
// capturing needs, each ending in the control its state calls for (a status
// pill, "Allow", "Open Settings", the quit button once a grant waits for a
// restart, or a progress indicator while the state is read or requested).
class CapturePermissionRows final : public QWidget {
    Q_OBJECT

public:
    enum class Control {
        requesting,
        quit,
        readyPill,
        allow,
        openSettings,
        restrictedPill,
        unavailablePill,
        checking,
    };

    // Asks the application to quit (which may refuse).
    CapturePermissionRows(MacCapabilityStore& store, std::function<void()> requestQuit, QWidget* parent = nullptr);

    // The trailing control of a kind's row, first rule first.
    static Control control(CapturePermissionKind kind, const std::optional<CapturePermissionKind>& requesting,
                           const std::set<CapturePermissionKind>& requiringRestart,
                           const std::optional<MacCapabilityState>& state);
    // "Quit Kestrane", "Quit Kestrane Local" or "Quit Kestrane Dev", by the
    // build's identifier (none counts as the development build's).
    static QString quitTitle(const std::optional<QString>& bundleIdentifier);
    // The kind's name in the progress labels: "Microphone", "System audio", "Camera".
    static QString progressName(CapturePermissionKind kind);

    // Starts a request unless any request is in flight.
    void requestPermission(CapturePermissionKind kind);

private:
    void render();
    QWidget* trailingControl(CapturePermissionKind kind, QWidget* parent);

    QPointer<MacCapabilityStore> m_store;
    std::function<void()> m_requestQuit;
    QWidget* m_slots[3] = {};
};

} // namespace KestraneMac
