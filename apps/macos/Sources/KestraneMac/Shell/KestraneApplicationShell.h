#pragma once

#include <KestraneMac/Shell/KestraneApplicationGraph.h>
#include <KestraneMac/Shell/MacAppModelShell.h>
#include <KestraneMac/Views/DesktopShell/DesktopShellView.h>

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class QSettings;

namespace KestraneMac {

class CaptureElapsedTicker;
class DesktopPanelBridge;
class KestraneAppDelegate;
class KestraneApplicationInstance;
class KestraneMainWindow;
class KestraneTrayItem;
class MacAppModelCaptureScreens;
class MacAppModelMeetingWorkspace;
class MenuBarStatusView;
class SignInCallbackForwarder;
class WebAuthenticationSession;

// The running application: the object graph, the delegate that gates every
// quit, the main window, the tray item with its status menu, the floating
// panels and this build's one instance on the session bus. main() builds one;
// tests build it over their own graph options.
class KestraneApplicationShell final : public QObject {
    Q_OBJECT

public:
    struct Options {
        KestraneApplicationGraph::Options graph;
        // The delegate's first-run sizing key; the application's settings when null.
        QSettings* defaults = nullptr;
        // This build's claimed name on the session bus; none runs without one.
        KestraneApplicationInstance* instance = nullptr;
        // Whether to show the tray item when the desktop has a tray (asked
        // with the work that waits for the first frame).
        bool useTray = true;
        // Whether work the first frame does not need (StartupDeferral) waits
        // until the main window's first frame is drawn.
        bool deferUntilFirstFrame = false;
    };

    explicit KestraneApplicationShell(Options options, QObject* parent = nullptr);
    ~KestraneApplicationShell() override;

    // Launches: the delegate's set-up, the main window shown, URLs handed on.
    void launch(const QStringList& urls = {});

    KestraneApplicationGraph& graph() const { return *m_graph; }
    MacAppModel& model() const { return m_graph->model(); }
    KestraneAppDelegate& delegate() const { return *m_delegate; }
    KestraneMainWindow& mainWindow() const { return *m_mainWindow; }
    KestraneTrayItem* trayItem() const { return m_tray.get(); }
    DesktopPanelBridge& panels() const { return *m_panels; }
    WebAuthenticationSession& webAuthentication() const { return *m_webAuthentication; }
    MenuBarStatusView* statusView() const { return m_statusView; }
    const MacAppModelCaptureVerbs& captureVerbs() const { return m_verbs; }
    // The view of the capture in progress, for the notes feed's detail.
    const LiveCaptureViewFactory& liveCaptureViewFactory() const { return m_makeLiveCaptureView; }
    // What the signed-in window's shell is made over.
    const DesktopShellView::Environment& desktopShellEnvironment() const { return m_desktopShell; }

    // The status menu under the tray item, or centred on the screen without one.
    void openStatusMenu();
    // Hands opened URLs on: sign-in callbacks to the waiting sign-in, the rest
    // to the model's shared-link handler.
    bool openURL(const QUrl& url);

    // The name sign-in callbacks are forwarded to.
    static QString signInCallbackService(const QString& bundleIdentifier);

private:
    // The tray item, following the capture, the pending captures and the calendar.
    void makeTrayItem();

    std::unique_ptr<KestraneApplicationGraph> m_graph;
    MacAppModelCaptureVerbs m_verbs;
    std::unique_ptr<KestraneAppDelegate> m_delegate;
    std::unique_ptr<WebAuthenticationSession> m_webAuthentication;
    std::unique_ptr<SignInCallbackForwarder> m_signInForwarder;
    QPointer<KestraneApplicationInstance> m_instance;
    std::unique_ptr<MacAppModelPanelModel> m_panelModel;
    std::unique_ptr<MacAppModelStatusModel> m_statusModel;
    std::unique_ptr<MacAppModelCaptureRecovery> m_recovery;
    // What the capture screens work through; it outlives the window that shows them.
    std::unique_ptr<MacAppModelCaptureScreens> m_captureScreens;
    // What the meeting workspace works through; its kept tasks outlive each workspace.
    std::unique_ptr<MacAppModelMeetingWorkspace> m_meetingWorkspace;
    std::unique_ptr<CaptureElapsedTicker> m_elapsedTicker;
    LiveCaptureViewFactory m_makeLiveCaptureView;
    DesktopShellView::Environment m_desktopShell;
    std::unique_ptr<KestraneMainWindow> m_mainWindow;
    std::unique_ptr<DesktopPanelBridge> m_panels;
    std::unique_ptr<KestraneTrayItem> m_tray;
    QPointer<MenuBarStatusView> m_statusView;
};

} // namespace KestraneMac
