#pragma once

#include <KestraneMac/Models/CallStateRecords.h>
#include <KestraneMac/Models/CaptureRecords.h>
#include <KestraneMac/Models/DesktopNavigation.h>
#include <KestraneMac/Updates/SidebarUpdateStatus.h>
#include <KestraneMac/Views/DesktopShell/DesktopSettingsView.h>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPropertyAnimation;

namespace KestraneMac {

class AssistantModel;
class CalendarCoordinator;
class CaptureScreenModel;
class CaptureSheetPresenter;
class KestraneUpdateCoordinator;
class MacAppModel;
class PhoneCoordinator;
class PrimarySidebar;
class WebAuthenticationSession;

// Makes the notes feed's workspace (its column and the detail beside it),
// afresh each time the feed is shown.
using FeedWorkspaceFactory = std::function<QWidget*(QWidget* parent)>;
// Makes the in-window view of the capture in progress, which the feed's
// detail shows while the live capture is selected.
using LiveCaptureViewFactory = std::function<QWidget*(QWidget* parent)>;
// Makes the detail column of a note chosen in a project.
using ProjectDetailFactory = std::function<QWidget*(QWidget* parent)>;

// The running voice conversation as the shell ends it. Both calls start the
// ending and return at once.
class DesktopVoiceConversation {
public:
    virtual ~DesktopVoiceConversation() = default;
    // Ends a conversation that has not ended or failed with the reason.
    virtual void interrupt(const QString& reason) = 0;
    // Whether the assistant holds a conversation at all.
    virtual bool hasSession() const = 0;
    // Ends the held conversation because a capture or call began.
    virtual void handleCallOrCaptureStarted() = 0;
};

// The call values that end a voice conversation when they change.
struct DesktopCallState {
    std::optional<MacActiveCall> activeCall;
    // The parked inbound call on offer.
    std::optional<QString> pendingCallControlID;
    bool isDirectInboundRinging = false;
    bool isBridging = false;
    bool operator==(const DesktopCallState&) const = default;
};

// Where the shell reads the call values, told of every change.
class DesktopCallWatching : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual DesktopCallState callState() const = 0;

Q_SIGNALS:
    void callStateChanged();
};

// The workspace of each destination, made from the application's objects:
// the feed through its factory, calendar and projects, phone, tasks,
// documents, the assistant (which is asked to start each time it is shown)
// and settings. A destination whose object is missing gets an empty canvas.
struct DesktopWorkspaces {
    FeedWorkspaceFactory makeFeedWorkspace;
    ProjectDetailFactory makeProjectDetail;
    AssistantModel* assistant = nullptr;
    CalendarCoordinator* calendar = nullptr;
    PhoneCoordinator* phone = nullptr;
    WebAuthenticationSession* webAuthentication = nullptr;
    KestraneUpdateCoordinator* updates = nullptr;
    DesktopSettingsView::Seams settings;

    QWidget* make(MacAppModel& model, DesktopDestination destination, QWidget* parent) const;
};

// The content of the main window while a user is signed in: the sidebar,
// 232 wide, beside the workspace of the model's destination, which is made
// anew on every change of destination (so its own state starts over), the
// "Archived" notice with "Undo" over the bottom, and the new-capture sheet
// while the model presents it. It ends a running voice conversation when the
// user leaves the assistant ("navigation") and when a capture starts, pauses
// or resumes or a call begins or changes ("interrupted"); only changes count,
// not the values found when the shell is made.
//
// Object names: "desktopShell", "shell.workspace" (the host; the workspace
// in it carries its own name, an empty canvas "shell.workspace.empty"),
// "shell.archivedNotice" with "shell.archivedNotice.text" and
// "shell.archivedNotice.undo".
class DesktopShellView final : public QWidget {
    Q_OBJECT

public:
    // Makes a destination's workspace; null gives the empty canvas.
    using WorkspaceFactory = std::function<QWidget*(DesktopDestination destination, QWidget* parent)>;

    struct Environment {
        // Read by the sidebar's update notice.
        KestraneUpdateCoordinator* updates = nullptr;
        SidebarUpdateStatus::Inputs updateInputs;
        // The new-capture sheet's model; without one no sheet is presented.
        CaptureScreenModel* captureScreens = nullptr;
        // The living-capture choices inside the sheet.
        std::function<QWidget*()> livingCaptureConfiguration;
        DesktopWorkspaces workspaces;
        // In place of `workspaces`, when set.
        WorkspaceFactory makeWorkspace;
        // The main assistant's conversation when none is given.
        std::shared_ptr<DesktopVoiceConversation> voice;
        // The phone's call values when none is given (not owned).
        DesktopCallWatching* calls = nullptr;
    };

    DesktopShellView(MacAppModel& model, Environment environment, QWidget* parent = nullptr);
    ~DesktopShellView() override;

    PrimarySidebar* sidebar() const { return m_sidebar; }
    QWidget* workspace() const { return m_workspace; }
    QWidget* archivedNotice() const { return m_notice; }
    CaptureSheetPresenter* captureSheet() const { return m_sheet.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showDestination();
    void destinationChanged();
    void capturePhaseChanged();
    void callStateChanged();
    void callOrCaptureStarted();
    void refreshNotice();
    void placeNotice(bool shown);
    void guardSheet();

    MacAppModel& m_model;
    Environment m_environment;
    std::shared_ptr<DesktopVoiceConversation> m_voice;
    std::unique_ptr<DesktopCallWatching> m_ownCalls;
    QPointer<DesktopCallWatching> m_calls;
    PrimarySidebar* m_sidebar;
    QWidget* m_host;
    QPointer<QWidget> m_workspace;
    QWidget* m_notice;
    QLabel* m_noticeText;
    QPropertyAnimation* m_noticeMotion;
    std::optional<QString> m_noticeID;
    std::unique_ptr<CaptureSheetPresenter> m_sheet;
    QPointer<QWidget> m_guardedSheet;
    DesktopDestination m_lastDestination;
    CapturePhase m_lastPhase;
    DesktopCallState m_lastCalls;
};

} // namespace KestraneMac
