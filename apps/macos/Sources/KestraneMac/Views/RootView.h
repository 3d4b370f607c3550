#pragma once

#include <QStackedWidget>
#include <QWidget>

#include <chrono>
#include <functional>

class QTimer;

namespace KestraneMac {

class MacAppModel;

// Shown while the application starts: the brand mark, a spinner and
// "Opening your notes…".
class LaunchingView final : public QWidget {
    Q_OBJECT

public:
    explicit LaunchingView(QWidget* parent = nullptr);
};

// Makes the meeting workspace, afresh each time it is presented.
using MeetingWorkspaceViewFactory = std::function<QWidget*(QWidget* parent)>;
// Makes the signed-in window's content, afresh each time it is shown.
using DesktopShellFactory = std::function<QWidget*(QWidget* parent)>;

// The main window's content, chosen live by the model: the launching view
// while bootstrapping (even when already signed in), the meeting workspace
// while signed in and the model presents it, the desktop shell while signed
// in, else the sign-in view. A sign-in keeps its view until its start
// sequence, with the first load of the notes, has finished, or for a while at
// most (a stalled service): then the shell opens while that load goes on. The
// shell is made when it is to show and goes on sign-out and while the meeting
// workspace shows, so its workspaces start over each time.
class RootView final : public QStackedWidget {
    Q_OBJECT

public:
    using LoginViewFactory = std::function<QWidget*(QWidget* parent)>;

    RootView(MacAppModel& model, LoginViewFactory makeLoginView, DesktopShellFactory makeDesktopShell,
             QWidget* parent = nullptr, MeetingWorkspaceViewFactory makeMeetingWorkspace = {});

    QWidget* launchingView() const { return m_launching; }
    // The sign-in view once it has been shown, else null.
    QWidget* loginView() const { return m_login; }
    // The desktop shell while it shows, else null.
    QWidget* desktopShell() const { return m_desktopShell; }
    // The meeting workspace while it shows, else null.
    QWidget* meetingWorkspace() const { return m_meetingWorkspace; }
    // The window's own name, which it takes back when the shell leaves for
    // the sign-in view (the application's display name).
    void setWindowName(const QString& name) { m_windowName = name; }
    // How long a sign-in's view waits for its first load of the notes before
    // the shell opens anyway: long enough for a first load on a working
    // connection, short enough not to look stuck.
    static constexpr std::chrono::milliseconds defaultFirstLoadWait{3000};
    void setFirstLoadWait(std::chrono::milliseconds wait);

private:
    void choose();
    QWidget* loginViewMade();

    MacAppModel& m_model;
    LoginViewFactory m_makeLoginView;
    DesktopShellFactory m_makeDesktopShell;
    MeetingWorkspaceViewFactory m_makeMeetingWorkspace;
    QWidget* m_meetingWorkspace = nullptr;
    QWidget* m_desktopShell = nullptr;
    QWidget* m_launching;
    QWidget* m_login = nullptr;
    QString m_windowName;
    QTimer* m_firstLoadWait;
    bool m_firstLoadWaited = false;
};

} // namespace KestraneMac
