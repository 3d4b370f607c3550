// The application model as the shell's surfaces read it: the floating panels,
// the tray's status menu and label, the sidebar's update notice and the exit
// that cannot be refused.
#include <KestraneMac/Shell/MacAppModelShell.h>

#include <KestraneMac/Models/RecentCallPresentation.h>
#include <KestraneMac/Models/TelephonyRecords.h>
#include <KestraneMac/Phone/PhoneCoordinator.h>

#include <KestraneMac/App/CalendarCoordinator.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Capture/MeetingDetector.h>
#include <KestraneMac/Capture/MicrophoneRecorder.h>
#include <KestraneMac/Capture/SystemAudioRecorder.h>
#include <KestraneSupport/KestraneLog.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace KestraneMac {

namespace MacAppModelShellDetail {

// Starts a verb's task and keeps it running after the caller returned.
void shellStartDetached(const std::function<QCoro::Task<void>()>& verb)
{
    // Callers pass their verbs unchecked, so an unset one ends here instead of throwing when
    // called.
    if (!verb)
        return;
    // The verb is taken by value so that its copy lives in the coroutine's frame. A verb that is
    // itself a capturing lambda coroutine would otherwise lose its captures once the caller
    // returned.
    auto running = [](std::function<QCoro::Task<void>()> body) -> QCoro::Task<void> {
        auto task = body();
        co_await std::move(task);
    };
    // QCoro tasks start at once, so the verb has already run to its first suspension by now. The
    // empty continuation means that nobody waits for the end.
    QCoro::connect(running(verb), QCoreApplication::instance(), [] {});
}

bool shellIsRecordingOrPaused(const CapturePhase& phase)
{
    return phase.is<CapturePhase::Recording>() || phase.is<CapturePhase::Paused>();
}

// Runs a task to its end on a nested loop, for the few seconds an exit allows.
void shellRunBeforeExit(QCoro::Task<void> task, int milliseconds)
{
    // The caller blocks here while the nested loop keeps delivering events, so other objects can
    // change or go away before this returns.
    QEventLoop loop;
    bool done = false;
    auto body = [&]() -> QCoro::Task<void> {
        try {
            co_await task;
        } catch (const std::exception& error) {
            // A failure is logged and goes no further: done is still set below, the wait ends and
            // the caller moves on to its next step.
            qCWarning(KestraneLog::app(), "Capture recovery before exit failed; error=%s", error.what());
        } catch (...) {
            qCWarning(KestraneLog::app(), "Capture recovery before exit failed");
        }
        done = true;
        loop.quit();
    };
    auto runner = body();
    // A task that never suspends is finished already, and its quit() came before exec(), where it
    // has no effect. Without this return the loop would sit out the full time limit.
    if (done)
        return;
    // The loop is the timer's context object, so a task that ends early takes the pending timeout
    // away with the loop.
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    if (!done)
        qCWarning(KestraneLog::app(), "Capture recovery before exit did not end in time");
}

} // namespace MacAppModelShellDetail

// Both the panel model and the status model toggle through here, so the account check holds for
// either surface.
void toggleModelCapturePause(const MacAppModel& model, CaptureCoordinator& capture)
{
    if (!model.isAuthenticated() || model.activeCaptureAccountID() != model.artifactAccountID())
        return;
    if (capture.phase().is<CapturePhase::Paused>())
        capture.resume();
    else
        capture.pause();
}

// ---- Floating panels

MacAppModelPanelModel::MacAppModelPanelModel(MacAppModel& model, CaptureCoordinator& capture, MeetingDetector& detector,
                                             MacAppModelCaptureVerbs verbs, QObject* parent)
    : DesktopPanelModel(parent), m_model(model), m_capture(&capture), m_detector(&detector), m_verbs(std::move(verbs))
{
    // The getters below read live values and cache nothing, so these connections are what tells a
    // panel to read again. The microphone level has a signal of its own, and a new level therefore
    // does not emit changed().
    connect(&capture, &CaptureCoordinator::phaseChanged, this, &DesktopPanelModel::changed);
    connect(&capture, &CaptureCoordinator::modeChanged, this, &DesktopPanelModel::changed);
    connect(&capture, &CaptureCoordinator::microphoneLevelChanged, this, &DesktopPanelModel::microphoneLevelChanged);
    connect(&detector, &MeetingDetector::candidateChanged, this, &DesktopPanelModel::changed);
    connect(&model, &MacAppModel::meetingCandidateChanged, this, &DesktopPanelModel::changed);
    connect(&model, &MacAppModel::finishingCaptureChanged, this, &DesktopPanelModel::changed);
}

CapturePhase MacAppModelPanelModel::capturePhase() const
{
    // m_capture empties itself when the coordinator is destroyed. The getters then fall back to a
    // default phase, meeting mode and level 0. m_model is a plain reference and must outlive this
    // object.
    return m_capture ? m_capture->phase() : CapturePhase();
}

bool MacAppModelPanelModel::isFinishingCapture() const
{
    return m_model.finishingCapture().has_value();
}

CaptureMode MacAppModelPanelModel::captureMode() const
{
    return m_capture ? m_capture->mode() : CaptureMode::meeting;
}

float MacAppModelPanelModel::microphoneLevel() const
{
    return m_capture ? m_capture->microphoneLevel() : 0.0f;
}

std::optional<MeetingCandidate> MacAppModelPanelModel::meetingCandidate() const
{
    return m_model.meetingCandidate();
}

void MacAppModelPanelModel::setMeetingDetectorCaptureActive(bool active)
{
    if (m_detector)
        m_detector->setCaptureActive(active);
}

void MacAppModelPanelModel::toggleCapturePause()
{
    if (m_capture)
        toggleModelCapturePause(m_model, *m_capture);
}

void MacAppModelPanelModel::finishCapture()
{
    // Returns once the verb first suspends, not when the capture is finished.
    MacAppModelShellDetail::shellStartDetached(m_verbs.finishCapture);
}

void MacAppModelPanelModel::captureMeeting(const MeetingCandidate& candidate, bool join)
{
    if (m_verbs.captureMeeting)
        m_verbs.captureMeeting(candidate, join);
}

void MacAppModelPanelModel::dismissMeeting(const MeetingCandidate& candidate)
{
    // The calendar mutes its event; a detected meeting is muted in the detector.
    m_model.dismissMeeting(candidate);
}

// ---- Status menu

MacAppModelStatusModel::MacAppModelStatusModel(MacAppModel& model, CaptureCoordinator* capture,
                                               MacAppModelCaptureVerbs verbs, CalendarCoordinator* calendar,
                                               PhoneCoordinator* phone, QObject* parent)
    : MenuBarStatusModel(parent), m_model(model), m_capture(capture), m_phone(phone), m_verbs(std::move(verbs))
{
    if (phone)
        connect(phone, &PhoneCoordinator::contactsChanged, this, &MenuBarStatusModel::changed);
    // The braced list is deduced to a single type, so each signal in it needs the same signature.
    // One with other parameters has to be connected separately.
    for (auto signal : {&MacAppModel::isAuthenticatedChanged, &MacAppModel::hasVisibleActiveCaptureChanged,
                        &MacAppModel::feedArtifactsChanged, &MacAppModel::terminationSafetyChanged,
                        &MacAppModel::destinationChanged})
        connect(&model, signal, this, &MenuBarStatusModel::changed);
    // The capture and the calendar are optional, and without one its changes simply do not reach
    // the menu.
    if (capture)
        connect(capture, &CaptureCoordinator::titleChanged, this, &MenuBarStatusModel::changed);
    if (calendar)
        connect(calendar, &CalendarCoordinator::eventsChanged, this, &MenuBarStatusModel::changed);
}

bool MacAppModelStatusModel::isAuthenticated() const { return m_model.isAuthenticated(); }
bool MacAppModelStatusModel::hasVisibleActiveCapture() const { return m_model.hasVisibleActiveCapture(); }

CapturePhase MacAppModelStatusModel::capturePhase() const
{
    // The phase comes through the model's own collaborators, while the title and the pause toggle
    // use the coordinator given to the constructor. Both should be the same object, or the menu
    // would mix two captures.
    return modelCapturePhase(m_model);
}

QString MacAppModelStatusModel::captureTitle() const
{
    return m_capture ? m_capture->title() : QString();
}

std::vector<CalendarEvent> MacAppModelStatusModel::calendarEvents() const
{
    // The constructor's calendar is only listened to; the events are read from the model, whose
    // calendar must not be null here.
    return m_model.collaborators().calendar->events();
}

std::vector<Artifact> MacAppModelStatusModel::feedArtifacts() const { return m_model.feedArtifacts(); }

std::optional<QString> MacAppModelStatusModel::callContactName(const Artifact& artifact) const
{
    // No phone and no matching contact give the same empty result, so the caller cannot tell them
    // apart.
    if (!m_phone)
        return std::nullopt;
    const auto contact = CallContactPresentation::contact(artifact, m_phone->contacts());
    return contact ? std::optional<QString>(contact->name) : std::nullopt;
}

bool MacAppModelStatusModel::canTerminateSafely() const { return m_model.terminationSafety().canTerminateSafely(); }
QString MacAppModelStatusModel::blockedTerminationMessage() const { return m_model.blockedTerminationMessage(); }
DesktopDestination MacAppModelStatusModel::destination() const { return m_model.destination(); }
void MacAppModelStatusModel::setDestination(DesktopDestination destination) { m_model.setDestination(destination); }
void MacAppModelStatusModel::setLiveCaptureSelected(bool selected) { m_model.setIsLiveCaptureSelected(selected); }
void MacAppModelStatusModel::setSelectedItemID(const QString& artifactID) { m_model.setSelectedItemID(artifactID); }

void MacAppModelStatusModel::quickStartCapture(CaptureMode mode)
{
    if (m_verbs.quickStartCapture)
        m_verbs.quickStartCapture(mode);
}

void MacAppModelStatusModel::presentCapture(CaptureMode mode)
{
    // The verb takes an optional mode, but from this menu it is always set.
    if (m_verbs.presentCapture)
        m_verbs.presentCapture(mode);
}

void MacAppModelStatusModel::captureCalendarEvent(const CalendarEvent& event, bool join)
{
    if (m_verbs.captureCalendarEvent)
        m_verbs.captureCalendarEvent(event, join);
}

void MacAppModelStatusModel::toggleCapturePause()
{
    if (m_capture)
        toggleModelCapturePause(m_model, *m_capture);
}

void MacAppModelStatusModel::finishCapture()
{
    MacAppModelShellDetail::shellStartDetached(m_verbs.finishCapture);
}

// ---- Exit

MacAppModelCaptureRecovery::MacAppModelCaptureRecovery(CaptureCoordinator& capture, MacAppModelCaptureVerbs verbs)
    : m_capture(&capture), m_verbs(std::move(verbs))
{
}

// Runs in two blocking steps of at most 5000 ms each, so an exit can be held up for about ten
// seconds. A step that fails or runs out of time does not stop the next one.
void MacAppModelCaptureRecovery::persistActiveCaptureRecoveryBeforeExit()
{
    namespace D = MacAppModelShellDetail;
    // With no capture recording or paused there is nothing to save, and the exit is not delayed.
    if (!m_capture || !D::shellIsRecordingOrPaused(m_capture->phase()))
        return;
    // The checkpoint first: it names the files that the recorders then close.
    if (m_verbs.persistActiveCaptureRecovery)
        D::shellRunBeforeExit(m_verbs.persistActiveCaptureRecovery(), 5000);
    // The coordinator may have been destroyed while the checkpoint's loop was running, so it is
    // held weakly and checked again inside the coroutine.
    QPointer<CaptureCoordinator> capture = m_capture;
    // The pointer is a parameter rather than a capture, which puts it in the coroutine's frame,
    // independent of the lambda object.
    auto closing = [](QPointer<CaptureCoordinator> coordinator) -> QCoro::Task<void> {
        if (!coordinator)
            co_return;
        auto microphone = coordinator->microphone().stop();
        co_await std::move(microphone);
        // Checked again because the coordinator can go away while the microphone is stopping. The
        // system audio recorder may also be absent.
        if (coordinator && coordinator->systemAudioRecorder()) {
            auto system = coordinator->systemAudioRecorder()->stop();
            co_await std::move(system);
        }
    };
    // Both recorders share this one limit: if the microphone takes 4 seconds to stop, about 1 is
    // left for system audio.
    D::shellRunBeforeExit(closing(capture), 5000);
}

// ---- Tray label and update notice

CapturePhase modelCapturePhase(const MacAppModel& model)
{
    // A model without a capture coordinator reads as the default phase.
    return model.collaborators().capture ? model.collaborators().capture->phase() : CapturePhase();
}

KestraneTrayItem::Inputs trayItemInputsOf(const MacAppModel& model)
{
    KestraneTrayItem::Inputs inputs{modelCapturePhase(model), {}, model.collaborators().calendar->events()};
    // Failed captures are passed on too, since KestraneTrayItem::pendingStatus() skips them. The
    // order matters, as it takes the first that is left: failed, then another status, yields the
    // second.
    for (const auto& pending : model.pendingCaptures())
        inputs.pendingStatuses.push_back(pending.status);
    return inputs;
}

SidebarUpdateStatus::Inputs sidebarUpdateInputsOf(MacAppModel& model, std::function<void()> requestQuit)
{
    // The closures can outlive the model, so they hold it weakly. Once it is gone they report that
    // quitting is possible and give an empty message.
    QPointer<MacAppModel> held(&model);
    return SidebarUpdateStatus::Inputs{
        [held] { return !held || held->terminationSafety().canTerminateSafely(); },
        [held] { return held ? held->blockedUpdateMessage() : QString(); },
        std::move(requestQuit),
    };
}

} // namespace KestraneMac
