#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIcon;
class QSessionManager;
class QSettings;
class QWidget;

namespace KestraneMac {

// What must happen to a capture in progress when the program ends although
// quitting was unsafe (SIGTERM, a session end that ignores the cancel): the
// recovery checkpoint is written and the recorders' files are closed. The
// application model implements it.
class KestraneCaptureRecovery {
public:
    virtual ~KestraneCaptureRecovery() = default;
    // Blocks until the checkpoint is written and the recordings are closed.
    virtual void persistActiveCaptureRecoveryBeforeExit() = 0;
};

// A top-level window as the duplicate rule sees it.
struct KestraneRestoredWindow {
    QString identifier;
    bool isPanel = false;
    bool canBecomeMain = true;
    bool isKey = false;
};

// Gates every quit, sets the application up at launch and reports activity
// changes. It knows neither the model nor the updater: the application hands
// it four closures when the main window is shown.
class KestraneAppDelegate final : public QObject {
    Q_OBJECT

public:
    enum class TerminateReply { terminateNow, cancel };

    // `defaults` holds the first-run sizing key and the window's frame; the application's settings when null.
    explicit KestraneAppDelegate(QSettings* defaults = nullptr, QObject* parent = nullptr);
    ~KestraneAppDelegate() override;

    std::function<bool()> canTerminate;
    std::function<void()> onBlockedTermination;
    std::function<bool()> onSafeTermination;
    std::function<void(bool)> onApplicationActivityChanged;
    // Brings the application forward so the explanation is seen.
    std::function<void()> activate;
    // Ends the process's event loop; QCoreApplication::quit by default.
    std::function<void()> terminate;
    KestraneCaptureRecovery* captureRecovery = nullptr;

    void applicationWillFinishLaunching();
    // Activation, first-run sizing of `mainWindow` and duplicate removal, queued.
    void applicationDidFinishLaunching(QWidget* mainWindow);
    // The application's icon from the bundle's resources; the shell sets it
    // once the main window is drawn, since the first frame does not need it.
    void applyApplicationIcon();
    // The icon "KestraneIcon.png" in `resourcesFolder` as the application
    // icon, none when it is missing or does not load. It is kept for the
    // whole run at no more than `largestIconSide` pixels square, the largest
    // a desktop shows a window's icon at: the full artwork would hold
    // several times the memory for nothing drawn.
    static std::optional<QIcon> applicationIconIn(const std::optional<QString>& resourcesFolder);
    static constexpr int largestIconSide = 256;
    TerminateReply applicationShouldTerminate();
    void applicationDidBecomeActive();
    void applicationDidResignActive();
    // The process is ending: when that cuts a capture off, keep it recoverable.
    void applicationWillTerminate();

    // The one gate of the Quit command, the quit alert, the tray's Quit and the
    // sidebar's Quit & Update: terminates when the delegate says so.
    Q_INVOKABLE void requestQuit();
    // The session manager asks before logout: cancelled when unsafe.
    void commitDataRequest(QSessionManager& manager);
    // Wires the application's state changes, the session manager and SIGTERM.
    void install();

    // Which duplicates of the main window to close, and which one to keep.
    struct DuplicateRemoval {
        std::optional<std::size_t> keep;
        std::vector<std::size_t> close;
        bool operator==(const DuplicateRemoval&) const = default;
    };
    static DuplicateRemoval planDuplicateMainWindowRemoval(const std::vector<KestraneRestoredWindow>& windows);

    static const QString initialWindowSizeAppliedKey;
    // The main window's frame as the user last left it, for its next showing
    // and the next launch; a kept frame also stands in for first-run sizing.
    static const QString mainWindowGeometryKey;
    void keepMainWindowGeometry(const QWidget& window);
    // Puts the window where it was kept; false when nothing is kept.
    bool restoreMainWindowGeometry(QWidget& window) const;

private:
    void removeRestoredDuplicateMainWindows();
    void applyInitialWindowSize(QWidget* mainWindow);
    QSettings& defaults() const;

    QSettings* m_defaults;
    std::unique_ptr<QSettings> m_ownDefaults;
    bool m_exitPreserved = false;
    bool m_handlesSigterm = false;
};

} // namespace KestraneMac
