#pragma once

#include <KestraneMac/Shell/DesktopPanelModel.h>
#include <KestraneMac/Shell/KestraneAppDelegate.h>
#include <KestraneMac/Shell/KestraneTrayItem.h>
#include <KestraneMac/Shell/MenuBarStatusView.h>
#include <KestraneMac/Updates/SidebarUpdateStatus.h>

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

namespace KestraneMac {

class PhoneCoordinator;

class CalendarCoordinator;
class CaptureCoordinator;
class MacAppModel;
class MeetingDetector;

// The capture verbs of the application model the shell's surfaces call. An
// unset verb is not offered by this build: its button does nothing.
struct MacAppModelCaptureVerbs {
    std::function<void(CaptureMode)> quickStartCapture;
    std::function<void(std::optional<CaptureMode>)> presentCapture;
    std::function<void(const CalendarEvent&, bool join)> captureCalendarEvent;
    std::function<void(const std::optional<MeetingCandidate>&, bool join)> captureMeeting;
    std::function<QCoro::Task<void>()> finishCapture;
    // Writes the recovery checkpoint of the capture in progress.
    std::function<QCoro::Task<void>()> persistActiveCaptureRecovery;
};

// What the floating panels read of the model: the capture coordinator's phase,
// mode and level, and the model's meeting candidate (the calendar's scheduled
// meeting, else the detector's offer matched to the calendar).
class MacAppModelPanelModel final : public DesktopPanelModel {
    Q_OBJECT

public:
    MacAppModelPanelModel(MacAppModel& model, CaptureCoordinator& capture, MeetingDetector& detector,
                          MacAppModelCaptureVerbs verbs, QObject* parent = nullptr);

    CapturePhase capturePhase() const override;
    CaptureMode captureMode() const override;
    float microphoneLevel() const override;
    std::optional<MeetingCandidate> meetingCandidate() const override;
    bool isFinishingCapture() const override;
    void setMeetingDetectorCaptureActive(bool active) override;
    void toggleCapturePause() override;
    void finishCapture() override;
    void captureMeeting(const MeetingCandidate& candidate, bool join) override;
    void dismissMeeting(const MeetingCandidate& candidate) override;

private:
    MacAppModel& m_model;
    QPointer<CaptureCoordinator> m_capture;
    QPointer<MeetingDetector> m_detector;
    MacAppModelCaptureVerbs m_verbs;
};

// What the tray's status menu reads of the model and asks of it.
class MacAppModelStatusModel final : public MenuBarStatusModel {
    Q_OBJECT

public:
    // The capture's title comes from the coordinator when there is one; the
    // calendar's events change the menu's upcoming meetings.
    // A call's contact name comes from the phone's contacts.
    MacAppModelStatusModel(MacAppModel& model, CaptureCoordinator* capture, MacAppModelCaptureVerbs verbs,
                           CalendarCoordinator* calendar = nullptr, PhoneCoordinator* phone = nullptr,
                           QObject* parent = nullptr);

    bool isAuthenticated() const override;
    bool hasVisibleActiveCapture() const override;
    CapturePhase capturePhase() const override;
    QString captureTitle() const override;
    std::vector<CalendarEvent> calendarEvents() const override;
    std::vector<Artifact> feedArtifacts() const override;
    std::optional<QString> callContactName(const Artifact& artifact) const override;
    bool canTerminateSafely() const override;
    QString blockedTerminationMessage() const override;
    DesktopDestination destination() const override;
    void setDestination(DesktopDestination destination) override;
    void setLiveCaptureSelected(bool selected) override;
    void setSelectedItemID(const QString& artifactID) override;
    void quickStartCapture(CaptureMode mode) override;
    void presentCapture(CaptureMode mode) override;
    void captureCalendarEvent(const CalendarEvent& event, bool join) override;
    void toggleCapturePause() override;
    void finishCapture() override;

private:
    MacAppModel& m_model;
    QPointer<CaptureCoordinator> m_capture;
    QPointer<PhoneCoordinator> m_phone;
    MacAppModelCaptureVerbs m_verbs;
};

// A capture cut off by an end that cannot be refused stays recoverable: its
// recovery checkpoint is written and its recorders' files are closed.
class MacAppModelCaptureRecovery final : public KestraneCaptureRecovery {
public:
    MacAppModelCaptureRecovery(CaptureCoordinator& capture, MacAppModelCaptureVerbs verbs);
    void persistActiveCaptureRecoveryBeforeExit() override;

private:
    QPointer<CaptureCoordinator> m_capture;
    MacAppModelCaptureVerbs m_verbs;
};

// The shell's pause rule: only the signed-in account's own capture, resumed
// when paused, else paused (which pauses only a recording one).
void toggleModelCapturePause(const MacAppModel& model, CaptureCoordinator& capture);
// The capture phase as the model sees it.
CapturePhase modelCapturePhase(const MacAppModel& model);

KestraneTrayItem::Inputs trayItemInputsOf(const MacAppModel& model);
SidebarUpdateStatus::Inputs sidebarUpdateInputsOf(MacAppModel& model, std::function<void()> requestQuit);

} // namespace KestraneMac
