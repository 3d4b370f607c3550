#pragma once

#include <KestraneMac/Shell/MacAppModelShell.h>
#include <KestraneMac/Views/RootView.h>

#include <QMainWindow>

#include <functional>
#include <map>

class QAction;
class QKeySequence;
class QMenu;
class QUndoStack;

namespace KestraneMac {

enum class CaptureGuideCommand;
class KestraneAlert;
class PhoneCoordinator;
class KestraneAppDelegate;
class KestraneUpdateCoordinator;
class MainWindowModeBridge;
class MacAppModel;

// The one main window ("main"): the root view, the menu commands with their
// shortcuts and the application's alerts keyed on the model's alertMessage.
// Closing it only hides it; the tray item and the panels keep running. Each
// time it is shown it hands the delegate its four closures and starts the
// updater (a second start does nothing); the model's bootstrap runs once its
// first showing has been drawn (firstFrameDrawn). While the model presents the meeting workspace (a meeting
// capture runs) the window takes the narrow meeting layout at the screen's
// edge, and its frame and minimum size come back afterwards
// (MainWindowModeBridge).
class KestraneMainWindow final : public QMainWindow {
    Q_OBJECT

public:
    struct Context {
        MacAppModel& model;
        KestraneUpdateCoordinator& updates;
        KestraneAppDelegate& delegate;
        QString displayName;
        RootView::LoginViewFactory makeLoginView;
        MacAppModelCaptureVerbs verbs;
        // Opens the status menu from the Window menu; none hides the item.
        std::function<void()> openStatusMenu;
        // The signed-in content; an empty page when none.
        DesktopShellFactory makeDesktopShell;
        // Its call errors show in the "Phone" alert; none shows none.
        PhoneCoordinator* phone = nullptr;
        // The meeting workspace; none keeps the signed-in content while it is presented.
        MeetingWorkspaceViewFactory makeMeetingWorkspace;
    };

    explicit KestraneMainWindow(Context context, QWidget* parent = nullptr);
    ~KestraneMainWindow() override;

    // The one text that asks the user to quit and reopen: it shows in the
    // quit alert, every other message in the general alert.
    static const QString screenAudioRestartMessage;

    RootView* rootView() const { return m_root; }
    QAction* newCaptureAction() const { return m_newCapture; }
    QAction* refreshAction() const { return m_refresh; }
    QAction* checkForUpdatesAction() const { return m_checkForUpdates; }
    QAction* quitAction() const { return m_quit; }
    QAction* statusMenuAction() const { return m_statusMenu; }
    // Sets what the Window menu's status item opens; none hides the item.
    void setOpenStatusMenu(std::function<void()> open);
    // The Edit menu's undo and redo act on the window's undo stack, which
    // keeps the newest undoLimit changes.
    static constexpr int undoLimit = 100;
    QUndoStack* undoStack() const { return m_undoStack; }
    QAction* undoAction() const { return m_undo; }
    QAction* redoAction() const { return m_redo; }
    // The live-notes commands of the Edit and "Live Notes" menus.
    QAction* liveNotesAction(CaptureGuideCommand command) const;
    // The alerts, made when first asked for (the phone's only with a phone).
    KestraneAlert* generalAlert();
    KestraneAlert* quitAlert();
    KestraneAlert* phoneAlert();
    bool hasBootstrapped() const { return m_bootstrapStarted; }

    // Shows, raises and activates the window.
    void bringForward();

Q_SIGNALS:
    // Once, after the first showing was painted, or a moment after that
    // showing when the window was not drawn (started minimised): what the
    // first frame does not need starts then.
    void firstFrameDrawn();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void updateCommands();
    void updateLiveNotesCommands();
    QAction* addLiveNotesCommand(QMenu* menu, CaptureGuideCommand command, const QString& title, const QString& name,
                                 const QKeySequence& shortcut);
    void updateAlerts();

    Context m_context;
    RootView* m_root;
    QAction* m_newCapture = nullptr;
    QAction* m_refresh = nullptr;
    QAction* m_checkForUpdates = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_statusMenu = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    std::map<CaptureGuideCommand, QAction*> m_liveNotes;
    KestraneAlert* m_generalAlert = nullptr;
    KestraneAlert* m_quitAlert = nullptr;
    KestraneAlert* m_phoneAlert = nullptr;
    QUndoStack* m_undoStack;
    MainWindowModeBridge* m_modeBridge;
    bool m_bootstrapStarted = false;
    bool m_awaitingFirstFrame = false;
};

} // namespace KestraneMac
