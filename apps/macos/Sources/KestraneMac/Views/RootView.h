#pragma once

#include <QStackedWidget>
#include <QWidget>

#include <functional>

class QLabel;

namespace KestraneMac {

class MacAppModel;

// Shown while the application starts: the brand mark, a spinner and
// "Opening your notes…".
class LaunchingView final : public QWidget {
    Q_OBJECT

public:
    explicit LaunchingView(QWidget* parent = nullptr);
};

// Makes the in-window view of the capture in progress.
using LiveCaptureViewFactory = std::function<QWidget*(QWidget* parent)>;
// Makes the assistant page of the main window.
using AssistantViewFactory = std::function<QWidget*(QWidget* parent)>;
// Makes the meeting workspace, afresh each time it is presented.
using MeetingWorkspaceViewFactory = std::function<QWidget*(QWidget* parent)>;

// The signed-in main window's content until the desktop window is built: the
// brand mark, the notes' status and count, and "Sign Out". While the live
// capture is selected and records or is paused, the view of the capture in
// progress takes its place; it is made for that capture and dropped after.
//
// Object names: "signedIn.summary", "signedIn.status", "signedIn.count",
// "signedIn.signOut".
class SignedInView final : public QWidget {
    Q_OBJECT

public:
    explicit SignedInView(MacAppModel& model, LiveCaptureViewFactory makeLiveCaptureView = {},
                          AssistantViewFactory makeAssistantView = {}, QWidget* parent = nullptr);

    // The view of the capture in progress while it shows, else null.
    QWidget* liveCaptureView() const { return m_liveCapture; }
    // The assistant page once it was first shown, else null.
    QWidget* assistantView() const { return m_assistant; }

private:
    void refresh();
    void chooseContent();

    MacAppModel& m_model;
    LiveCaptureViewFactory m_makeLiveCaptureView;
    AssistantViewFactory m_makeAssistantView;
    QStackedWidget* m_pages;
    QWidget* m_summary;
    QLabel* m_status;
    QLabel* m_count;
    QWidget* m_liveCapture = nullptr;
    QWidget* m_assistant = nullptr;
};

// The main window's content, chosen live by the model: the launching view
// while bootstrapping (even when already signed in), the meeting workspace
// while signed in and the model presents it, the signed-in content while
// signed in, else the sign-in view.
class RootView final : public QStackedWidget {
    Q_OBJECT

public:
    using LoginViewFactory = std::function<QWidget*(QWidget* parent)>;

    RootView(MacAppModel& model, LoginViewFactory makeLoginView, LiveCaptureViewFactory makeLiveCaptureView = {},
             AssistantViewFactory makeAssistantView = {}, QWidget* parent = nullptr,
             MeetingWorkspaceViewFactory makeMeetingWorkspace = {});

    QWidget* launchingView() const { return m_launching; }
    QWidget* loginView() const { return m_login; }
    SignedInView* signedInView() const { return m_signedIn; }
    // The meeting workspace while it shows, else null.
    QWidget* meetingWorkspace() const { return m_meetingWorkspace; }

private:
    void choose();

    MacAppModel& m_model;
    MeetingWorkspaceViewFactory m_makeMeetingWorkspace;
    QWidget* m_meetingWorkspace = nullptr;
    QWidget* m_launching;
    QWidget* m_login;
    SignedInView* m_signedIn;
};

} // namespace KestraneMac
