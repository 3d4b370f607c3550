/*
 * Runs one audio capture from the permission request to a finished file. start leads the phase
 * through RequestingPermissions and Preparing to Recording, pause and resume switch to Paused and
 * back, and finish stops the recorders, mixes their files, checks the result and returns it as a
 * CapturedFile. Meanwhile one timer copies the microphone level and another watches recorder
 * health and file growth. After cancel or a failed start cleanUpFailedCapture discards the
 * recording, whereas a failed finish keeps the files for recovery. A waiting coroutine may outlive
 * the object, hence the QPointer checks after co_await.
 */
#include <KestraneMac/Capture/CaptureCoordinator.h>

#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Capture/CaptureError.h>
#include <KestraneMac/Capture/CaptureGrowthPolicy.h>
#include <KestraneMac/Networking/CaptureUploadSizePolicy.h>
#include <KestraneMac/Capture/MeetSpeakerBridge.h>
#include <KestraneMac/Capture/MicrophoneRecorder.h>
#include <KestraneMac/Capture/SpeechAudioEncodingPolicy.h>
#include <KestraneMac/Capture/SpeechAudioMixer.h>
#include <KestraneMac/Capture/SystemAudioRecorder.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>
#include <KestraneSupport/KestraneLog.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestraneFoundation/WorkerQueue.h>
#include <KestranePlatform/ProcessActivity.h>

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <cmath>
#include <typeinfo>

namespace KestraneMac {

namespace {

// The stable name of an error's type for the two capture failure lines.
QString captureCoordinatorErrorTypeName(const std::exception_ptr& error)
{
    // An exception_ptr can be examined only by rethrowing it. CaptureError gets a fixed name,
    // while the typeid name of other types depends on the compiler.
    try {
        std::rethrow_exception(error);
    } catch (const CaptureError&) {
        return QStringLiteral("CaptureError");
    } catch (const std::exception& other) {
        return QString::fromUtf8(typeid(other).name());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// Text for the Failed phase: a CaptureError brings its own, a std::exception its what(), and
// anything else gets the text for a recording that could not be finalized.
QString captureCoordinatorErrorDescription(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CaptureError& captureError) {
        return captureError.errorDescription();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return CaptureError::cannotFinalizeRecording().errorDescription();
    }
}

// Used for the log line of start. finish writes other names into captureKind, such as
// online_meeting for the meeting mode.
QString captureCoordinatorModeString(CaptureMode mode)
{
    switch (mode) {
    case CaptureMode::meeting:
        return QStringLiteral("meeting");
    case CaptureMode::inPerson:
        return QStringLiteral("in_person");
    case CaptureMode::microphone:
        return QStringLiteral("microphone");
    }
    return {};
}

// The texts for sessionStopped, recordingStopped and audioStalled promise that the audio so far is
// saved; didNotStart makes no such promise.
QString captureCoordinatorHealthMessage(MicrophoneCaptureHealthIssue issue)
{
    switch (issue) {
    case MicrophoneCaptureHealthIssue::didNotStart:
        return QStringLiteral("The microphone did not start recording. Kestrane stopped the capture instead of "
                              "continuing without audio.");
    case MicrophoneCaptureHealthIssue::sessionStopped:
        return QStringLiteral("The microphone audio session stopped unexpectedly. Kestrane stopped the capture and "
                              "is saving the audio recorded so far.");
    case MicrophoneCaptureHealthIssue::recordingStopped:
        return QStringLiteral("The microphone recording stopped unexpectedly. Kestrane stopped the capture and is "
                              "saving the audio recorded so far.");
    case MicrophoneCaptureHealthIssue::audioStalled:
        return QStringLiteral("Kestrane stopped receiving microphone audio. The capture was stopped and the audio "
                              "recorded so far is being saved.");
    }
    return {};
}

bool captureCoordinatorIsBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// Seconds × 1000 rounded half away from zero; below 1 gives 0.
std::int64_t captureCoordinatorRoundedMilliseconds(double seconds)
{
    // For example 0.0625 s gives 62.5 and becomes 63. A recorder that started 0.25 s before the
    // reference gives -250 and becomes 0.
    const auto milliseconds = std::int64_t(std::round(seconds * 1000.0));
    return milliseconds < 1 ? 0 : milliseconds;
}

} // namespace

CaptureCoordinator::CaptureCoordinator(CaptureQueueStore& queueStore, MeetSpeakerBridge& meetSpeakerBridge,
                                       MacCapabilityStore& capabilities,
                                       std::unique_ptr<LiveMeetingAudioRouter> liveMeetingAudioRouter,
                                       Environment environment, QObject* parent)
    : QObject(parent)
    , m_queueStore(queueStore)
    , m_meetSpeakerBridge(meetSpeakerBridge)
    , m_capabilities(capabilities)
    , m_liveMeetingAudioRouter(std::move(liveMeetingAudioRouter))
    , m_clock(environment.clock ? environment.clock : KestraneFoundation::systemClock())
    , m_makeSystemAudioRecorder(environment.makeSystemAudioRecorder)
{
    // Each empty part of the environment gets a default here or in the list above. The router has
    // none and is used without a check, so the caller must pass one.
    if (!m_makeSystemAudioRecorder)
        m_makeSystemAudioRecorder = [] { return std::make_unique<SystemAudioRecorder>(); };
    QSettings* defaults = environment.defaults;
    if (!defaults) {
        m_ownDefaults = std::make_unique<QSettings>();
        defaults = m_ownDefaults.get();
    }
    // A passed activity is not owned and must stay alive as long as captures run; only a missing
    // one is created and kept in m_ownProcessActivity.
    m_processActivity = environment.processActivity;
    if (!m_processActivity) {
        m_ownProcessActivity = std::make_unique<KestranePlatform::ProcessActivity>();
        m_processActivity = m_ownProcessActivity.get();
    }
    m_validation = std::make_unique<KestraneFoundation::WorkerQueue>();
    m_microphone = std::make_unique<MicrophoneRecorder>(*defaults, m_clock);
    QPointer<CaptureCoordinator> self(this);
    // The QPointer turns a report that arrives after the coordinator is gone into nothing.
    m_microphone->onUnexpectedRecordingStop = [self](const QString& description) {
        if (self)
            self->handleRecorderInterruption(description);
    };
    emit m_microphone->callbacksChanged();
}

CaptureCoordinator::~CaptureCoordinator()
{
    // The sound output's stream hands live audio to the router from its own
    // thread until the recorder has stopped it: the recorder goes first, or a
    // delivery would reach a router already destroyed (the members would go in
    // the reverse order, the router before the recorders).
    m_systemAudioRecorder.reset();
    // This handler holds the router as a raw pointer, so it is taken off before the members are
    // destroyed.
    if (m_microphone)
        m_microphone->onLiveAudio = nullptr;
}

// MARK: observed values

void CaptureCoordinator::setMode(CaptureMode mode)
{
    // An equal value returns early here and in the setters below, so listeners hear of real
    // changes only.
    if (m_mode == mode)
        return;
    m_mode = mode;
    emit modeChanged();
}

void CaptureCoordinator::setTitle(const QString& title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit titleChanged();
}

void CaptureCoordinator::setNote(const QString& note)
{
    if (m_note == note)
        return;
    m_note = note;
    emit noteChanged();
}

void CaptureCoordinator::setCaptureContext(std::optional<ArtifactCaptureContext> context)
{
    if (m_captureContext == context)
        return;
    m_captureContext = std::move(context);
    emit captureContextChanged();
}

void CaptureCoordinator::editCaptureContext(const std::function<void(std::optional<ArtifactCaptureContext>&)>& edit)
{
    // The edit works on the stored value in place. No earlier copy exists to compare with, so the
    // signal is sent even if nothing changed.
    edit(m_captureContext);
    emit captureContextChanged();
}

void CaptureCoordinator::setProjectID(std::optional<QString> projectID)
{
    if (m_projectID == projectID)
        return;
    m_projectID = std::move(projectID);
    emit projectIDChanged();
}

void CaptureCoordinator::setPhase(CapturePhase phase)
{
    if (m_phase == phase)
        return;
    m_phase = std::move(phase);
    emit phaseChanged();
}

void CaptureCoordinator::setMicrophoneLevel(float level)
{
    // The meter timer delivers ten readings a second, so equal levels send no signal; NaN counts
    // as a change each time.
    if (m_microphoneLevel == level && !std::isnan(level))
        return;
    m_microphoneLevel = level;
    emit microphoneLevelChanged();
}

void CaptureCoordinator::setAttachments(std::vector<CaptureAttachment> attachments)
{
    if (m_attachments == attachments)
        return;
    m_attachments = std::move(attachments);
    emit attachmentsChanged();
}

bool CaptureCoordinator::isMetering() const
{
    return m_meterTimer && m_meterTimer->isActive();
}

bool CaptureCoordinator::isHealthMonitoring() const
{
    return m_healthTimer && m_healthTimer->isActive();
}

// MARK: short operations

void CaptureCoordinator::reset()
{
    // A running or paused capture keeps its title, note and attachments: it has to be finished or
    // cancelled first.
    if (m_phase.is<CapturePhase::Recording>() || m_phase.is<CapturePhase::Paused>())
        return;
    setTitle({});
    setNote({});
    setAttachments({});
    setCaptureContext(std::nullopt);
    setProjectID(std::nullopt);
    setPhase(CapturePhase::Idle{});
    emit captureReset();
}

void CaptureCoordinator::pause()
{
    const auto* recording = std::get_if<CapturePhase::Recording>(&m_phase.value);
    if (!recording)
        return;
    // Copied out, so that nothing points into m_phase when setPhase replaces it.
    const CapturePhase::Recording current = *recording;
    m_microphone->pause();
    if (m_systemAudioRecorder)
        m_systemAudioRecorder->pause();
    // One instant serves the bridge and the phase, so both place the pause at the same moment.
    const QDateTime at = now();
    m_meetSpeakerBridge.pauseCapture(at);
    // pausedDuration covers earlier pauses only; resume adds the one that begins here.
    setPhase(CapturePhase::Paused{current.startedAt, at, current.pausedDuration});
}

void CaptureCoordinator::resume()
{
    const auto* paused = std::get_if<CapturePhase::Paused>(&m_phase.value);
    if (!paused)
        return;
    const CapturePhase::Paused current = *paused;
    if (!m_microphone->isFileOutputRecording()) {
        // The recording ended while paused: report it as an interruption so the
        // capture is finished (or stopped) instead of failing with recorders running.
        handleRecorderInterruption(CaptureError::cannotCreateRecording().errorDescription());
        return;
    }
    m_microphone->resume();
    if (m_systemAudioRecorder)
        m_systemAudioRecorder->resume();
    m_meetSpeakerBridge.resumeCapture(now());
    const QDateTime at = now();
    // Adds the pause just ended: with 5 s from before and a pause of 12500 ms, pausedDuration
    // becomes 17.5. startedAt stays as it was.
    setPhase(CapturePhase::Recording{current.startedAt,
                                     current.pausedDuration + double(current.pausedAt.msecsTo(at)) / 1000.0});
}

QCoro::Task<void> CaptureCoordinator::cancel()
{
    if (!m_phase.is<CapturePhase::Recording>() && !m_phase.is<CapturePhase::Paused>())
        co_return;
    // Set before the first wait, so pause, resume and finish refuse to act while the capture is
    // being discarded.
    setPhase(CapturePhase::Cancelling{});
    QPointer<CaptureCoordinator> self(this);
    co_await cleanUpFailedCapture();
    if (!self)
        co_return;
    qCInfo(KestraneLog::capture()) << "Capture discarded locally";
    setPhase(CapturePhase::Idle{});
}

void CaptureCoordinator::beginMetering()
{
    // Ends an earlier timer first, so two never run side by side.
    endMetering();
    m_meterTimer = new QTimer(this);
    m_meterTimer->setInterval(100);
    connect(m_meterTimer, &QTimer::timeout, this, &CaptureCoordinator::copyMicrophoneLevel);
    m_meterTimer->start();
    emit bookkeepingChanged();
}

void CaptureCoordinator::copyMicrophoneLevel()
{
    setMicrophoneLevel(m_microphone->level());
}

void CaptureCoordinator::endMetering()
{
    if (m_meterTimer) {
        m_meterTimer->stop();
        m_meterTimer->deleteLater();
        m_meterTimer = nullptr;
        emit bookkeepingChanged();
    }
    // Outside the check above, so the level falls to 0 even when no timer was running.
    setMicrophoneLevel(0);
}

void CaptureCoordinator::beginCaptureActivity()
{
    // An activity still open is ended first; overwriting its token would leave nothing to end it
    // with by name.
    endCaptureActivity();
    m_activityToken = m_processActivity->begin(QStringLiteral("Kestrane is recording audio"));
    emit bookkeepingChanged();
}

void CaptureCoordinator::endCaptureActivity()
{
    if (!m_activityToken)
        return;
    m_activityToken->end();
    m_activityToken.reset();
    emit bookkeepingChanged();
}

void CaptureCoordinator::attachLiveAudioHandler()
{
    // The handlers hold the router and not the coordinator, so audio delivered on a recorder's
    // thread does not touch this object.
    LiveMeetingAudioRouter* router = m_liveMeetingAudioRouter.get();
    m_microphone->onLiveAudio = [router](const QByteArray& data) {
        router->route(LiveMeetingAudioSource::microphone, data);
    };
    emit m_microphone->callbacksChanged();
    // At the first call from start the system recorder does not exist yet, so start calls this
    // method again once it does.
    if (m_systemAudioRecorder) {
        m_systemAudioRecorder->setLiveAudioHandler([router](const QByteArray& data) {
            router->route(LiveMeetingAudioSource::system, data);
        });
    }
}

void CaptureCoordinator::setLiveAudioHandler(LiveMeetingAudioRouter::Handler handler)
{
    // The router gets the handler first, so recorders attached afterwards deliver straight to the
    // new one.
    m_liveMeetingAudioRouter->setHandler(std::move(handler));
    attachLiveAudioHandler();
}

QCoro::Task<void> CaptureCoordinator::handOverLiveAudio()
{
    // Both are asked before either is awaited: each hands over up to this moment.
    auto microphone = m_microphone->handOverLiveAudio();
    std::optional<QCoro::Task<void>> system;
    if (m_systemAudioRecorder)
        system.emplace(m_systemAudioRecorder->handOverLiveAudio());
    // A QCoro task begins to run when it is created, not when it is awaited, so both hand-overs
    // are already under way here and only their ends are waited for.
    co_await std::move(microphone);
    if (system)
        co_await std::move(*system);
}

std::int64_t CaptureCoordinator::liveAudioStartMilliseconds(LiveMeetingAudioSource source) const
{
    // The microphone is the zero point. System audio that started 350 ms after it gives 350; an
    // earlier start, or a missing start time, gives 0.
    if (source == LiveMeetingAudioSource::microphone || !m_microphoneStartedAt || !m_systemAudioStartedAt)
        return 0;
    const std::int64_t milliseconds = m_microphoneStartedAt->msecsTo(*m_systemAudioStartedAt);
    return milliseconds < 1 ? 0 : milliseconds;
}

// MARK: health, growth and interruptions

void CaptureCoordinator::beginHealthMonitoring()
{
    endHealthMonitoring();
    m_healthTimer = new QTimer(this);
    // Every two seconds, which is also the pace at which the files are measured against the upload
    // limit.
    m_healthTimer->setInterval(2000);
    connect(m_healthTimer, &QTimer::timeout, this, &CaptureCoordinator::checkRecorderHealth);
    m_healthTimer->start();
    emit bookkeepingChanged();
}

void CaptureCoordinator::endHealthMonitoring()
{
    if (!m_healthTimer)
        return;
    m_healthTimer->stop();
    // deleteLater and not delete, because checkRecorderHealth can lead here from within this
    // timer's own timeout signal.
    m_healthTimer->deleteLater();
    m_healthTimer = nullptr;
    emit bookkeepingChanged();
}

void CaptureCoordinator::checkRecorderHealth()
{
    // Growth is checked first because its callback may end the capture, so the phase is looked at
    // again afterwards.
    checkCaptureGrowth();
    if (!m_phase.is<CapturePhase::Recording>() && !m_phase.is<CapturePhase::Paused>())
        return;
    if (m_reportedRecorderInterruption)
        return;
    if (const auto issue = m_microphone->healthIssue(now()))
        handleRecorderInterruption(captureCoordinatorHealthMessage(*issue));
}

void CaptureCoordinator::checkCaptureGrowth()
{
    if (!m_phase.is<CapturePhase::Recording>() && !m_phase.is<CapturePhase::Paused>())
        return;
    // Once the limit was reported nothing is measured any more, so that callback runs once per
    // capture. start and clearCaptureBookkeeping take the flag back.
    if (m_growthAutoFinalizeRequested || !m_activeDirectory)
        return;
    std::vector<CaptureEncodedFileObservation> observations;
    for (const QString& name : {QStringLiteral("microphone.m4a"), QStringLiteral("system.m4a")}) {
        const std::int64_t size = fileSize(QDir(*m_activeDirectory).filePath(name));
        // A file that is missing or still empty is left out. Outside the meeting mode start makes
        // no system.m4a, so the microphone's file is the only one counted.
        if (size > 0)
            observations.push_back({size});
    }
    const CaptureGrowthDecision decision = CaptureGrowthPolicy::decision(
        m_phase.elapsed(now()), observations, CaptureUploadSizePolicy::maximumUploadBytes,
        CaptureGrowthPolicy::coordinatorFinalizationHeadroomBytes, CaptureGrowthPolicy::coordinatorWarningLeadTime);
    switch (decision.kind) {
    case CaptureGrowthDecision::Kind::warning:
        // Without this flag the warning would come again every two seconds for as long as the
        // decision stays at warning.
        if (m_growthWarningIssued)
            return;
        m_growthWarningIssued = true;
        if (onCaptureGrowthWarning)
            onCaptureGrowthWarning(QStringLiteral("This capture is approaching the ") +
                                   CaptureUploadSizePolicy::displaySize(decision.maximumBytes) +
                                   QStringLiteral(" upload limit. Kestrane will finish it automatically before the "
                                                  "limit is reached."));
        return;
    case CaptureGrowthDecision::Kind::limitReached:
        // Set before the callback, which may go on to end the capture and clear the bookkeeping; a
        // flag set afterwards could spill into the next capture.
        m_growthAutoFinalizeRequested = true;
        if (onCaptureGrowthLimitReached)
            onCaptureGrowthLimitReached(QStringLiteral("Kestrane finished this capture before it reached the ") +
                                        CaptureUploadSizePolicy::displaySize(decision.maximumBytes) +
                                        QStringLiteral(" upload limit."));
        return;
    case CaptureGrowthDecision::Kind::withinLimit:
        return;
    }
}

void CaptureCoordinator::handleRecorderInterruption(const QString& message)
{
    // start is still setting the recorders up, so the message is only parked. start looks at it
    // after its last wait and then fails, which runs the clean-up in one place.
    if (m_phase.is<CapturePhase::RequestingPermissions>() || m_phase.is<CapturePhase::Preparing>()) {
        m_pendingRecorderInterruption = message;
        return;
    }
    // A report that comes during Finalizing or Cancelling, for example, is ignored, as the
    // recorders are being stopped already.
    if (!m_phase.is<CapturePhase::Recording>() && !m_phase.is<CapturePhase::Paused>())
        return;
    // The recorders and the health timer may all report the same trouble; only the first report
    // counts.
    if (m_reportedRecorderInterruption)
        return;
    m_reportedRecorderInterruption = true;
    endHealthMonitoring();
    qCCritical(KestraneLog::capture()) << "Capture interrupted by recorder health failure";
    // With a callback set, the phase and the recorders are left as they are, and ending the
    // capture is up to whoever receives the message.
    if (onRecordingInterrupted) {
        onRecordingInterrupted(message);
        return;
    }
    // Nobody will finish this capture: stop everything first, so a failed
    // capture never leaves a recorder, timer or activity running.
    m_tasks.keep(stopAfterUnhandledInterruption(message));
}

// The message is taken by value: it is used after the waits, when a reference to the caller's
// string could be dangling.
QCoro::Task<void> CaptureCoordinator::stopAfterUnhandledInterruption(QString message)
{
    QPointer<CaptureCoordinator> self(this);
    endMetering();
    endHealthMonitoring();
    endCaptureActivity();
    try {
        co_await m_microphone->stop();
    } catch (...) {
        // The files stay for recovery whatever the recorder says.
    }
    if (!self)
        co_return;
    // Moved out before the wait, so the member is already empty and no other method reaches a
    // recorder that is stopping. The local variable keeps it alive until stop has ended.
    if (auto recorder = std::move(m_systemAudioRecorder)) {
        emit bookkeepingChanged();
        try {
            co_await recorder->stop();
        } catch (...) {
        }
    }
    if (!self)
        co_return;
    // Folder, files and the active id stay, as after a failed finish.
    setPhase(CapturePhase::Failed{message});
}

// Discards the capture for cancel and for a failed start. Errors while stopping are swallowed, so
// one failing recorder keeps neither the other running nor the files in place. The phase is left
// to the caller, which sets Idle or Failed afterwards.
QCoro::Task<void> CaptureCoordinator::cleanUpFailedCapture()
{
    QPointer<CaptureCoordinator> self(this);
    endMetering();
    endHealthMonitoring();
    endCaptureActivity();
    try {
        co_await m_microphone->stop();
    } catch (...) {
    }
    if (!self)
        co_return;
    if (auto recorder = std::move(m_systemAudioRecorder)) {
        try {
            co_await recorder->stop();
        } catch (...) {
        }
    }
    if (!self)
        co_return;
    // The bridge's finishCapture is not called for a discarded capture, so its start, pause time
    // and pause intervals are cleared by hand.
    m_meetSpeakerBridge.activeCaptureStartedAt.reset();
    m_meetSpeakerBridge.capturePausedAt.reset();
    m_meetSpeakerBridge.capturePauseIntervals.clear();
    m_microphoneStartedAt.reset();
    m_systemAudioStartedAt.reset();
    if (m_activeID) {
        try {
            // Comes after both recorders were stopped, as one still running could write into the
            // folder being removed.
            co_await m_queueStore.removeCaptureFiles(*m_activeID);
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    // Has to follow the removal, which needs m_activeID.
    clearCaptureBookkeeping();
    m_liveMeetingAudioRouter->reset();
}

// Forgets the active capture but leaves phase, mode, title and note alone; title and note are
// emptied by reset.
void CaptureCoordinator::clearCaptureBookkeeping()
{
    m_activeID.reset();
    m_activeDirectory.reset();
    setAttachments({});
    setCaptureContext(std::nullopt);
    setProjectID(std::nullopt);
    m_microphoneStartedAt.reset();
    m_systemAudioStartedAt.reset();
    m_pendingRecorderInterruption.reset();
    m_reportedRecorderInterruption = false;
    m_growthWarningIssued = false;
    m_growthAutoFinalizeRequested = false;
    emit bookkeepingChanged();
}

// MARK: start

void CaptureCoordinator::failStart(const std::exception_ptr& error)
{
    // Unlike failFinish this does not rethrow: start ends normally and the failure is seen in the
    // phase.
    qCCritical(KestraneLog::capture()).noquote()
        << QStringLiteral("Capture start failed; error=%1").arg(captureCoordinatorErrorTypeName(error));
    setPhase(CapturePhase::Failed{captureCoordinatorErrorDescription(error)});
}

QCoro::Task<void> CaptureCoordinator::start()
{
    // Only this misuse is thrown to the caller. Failures further down end in the Failed phase.
    if (m_phase.is<CapturePhase::Recording>() || m_phase.is<CapturePhase::Paused>())
        throw CaptureError::alreadyRecording();
    QPointer<CaptureCoordinator> self(this);
    setPhase(CapturePhase::RequestingPermissions{});
    // A failed finish leaves these marks behind, and a stale one would silence the interruption
    // and growth reports of the new capture.
    m_pendingRecorderInterruption.reset();
    m_reportedRecorderInterruption = false;
    m_growthWarningIssued = false;
    m_growthAutoFinalizeRequested = false;
    m_liveMeetingAudioRouter->reset();
    qCInfo(KestraneLog::capture()).noquote()
        << QStringLiteral("Capture start requested; mode=%1").arg(captureCoordinatorModeString(m_mode));

    // The error is kept and handled after the try block, because co_await is not allowed inside a
    // catch handler and the clean-up has to wait.
    std::exception_ptr failure;
    try {
        switch (co_await m_capabilities.requestAccess(CapturePermissionKind::microphone)) {
        case MacCapabilityRequestResult::available:
            break;
        case MacCapabilityRequestResult::restricted:
            throw CaptureError::microphonePermissionRestricted();
        case MacCapabilityRequestResult::unavailable:
            throw CaptureError::noMicrophone();
        // For the microphone a needed restart counts as a denial; only system audio has an error
        // of its own for it.
        case MacCapabilityRequestResult::restartRequired:
        case MacCapabilityRequestResult::denied:
            throw CaptureError::microphonePermissionDenied();
        }
        if (!self)
            co_return;
        // Only a meeting records the computer's sound, so the other modes do not ask for this
        // permission.
        if (m_mode == CaptureMode::meeting) {
            switch (co_await m_capabilities.requestAccess(CapturePermissionKind::systemAudio)) {
            case MacCapabilityRequestResult::available:
                break;
            case MacCapabilityRequestResult::restartRequired:
                throw CaptureError::systemAudioPermissionRequiresRestart();
            case MacCapabilityRequestResult::denied:
            case MacCapabilityRequestResult::restricted:
            case MacCapabilityRequestResult::unavailable:
                throw CaptureError::systemAudioPermissionDenied();
            }
            if (!self)
                co_return;
        }
        const QUuid id = KestraneFoundation::makeUUID();
        const QString directory = co_await m_queueStore.captureDirectory(id);
        if (!self)
            co_return;
        // From here on there are files to remove if the start fails; cleanUpFailedCapture finds
        // them by this id.
        m_activeID = id;
        m_activeDirectory = directory;
        emit bookkeepingChanged();
        setPhase(CapturePhase::Preparing{});

        co_await m_microphone->start(QDir(directory).filePath(QStringLiteral("microphone.m4a")));
        if (!self)
            co_return;
        attachLiveAudioHandler();
        // Taken once the recorder has started. The offset of the system audio is measured from
        // this time.
        m_microphoneStartedAt = now();
        m_meetSpeakerBridge.beginCapture(*m_microphoneStartedAt);

        if (m_mode == CaptureMode::meeting) {
            // Stays in a local variable until it has started, so other methods do not see a
            // recorder that is only half set up.
            std::unique_ptr<SystemAudioRecorder> recorder = m_makeSystemAudioRecorder();
            QPointer<CaptureCoordinator> weak(this);
            recorder->onUnexpectedStop = [weak](const QString&) {
                // Goes through the event loop, so the handling never runs inside the recorder's
                // own callback, and weak is tested on the main thread.
                QMetaObject::invokeMethod(
                    qApp,
                    [weak] {
                        if (weak)
                            weak->handleRecorderInterruption(systemAudioInterruptionMessage);
                    },
                    Qt::QueuedConnection);
            };
            std::exception_ptr systemError;
            try {
                co_await recorder->start(QDir(directory).filePath(QStringLiteral("system.m4a")));
            } catch (...) {
                // Only stored here, since the steps that follow include a wait, which a catch
                // handler does not allow.
                systemError = std::current_exception();
            }
            if (!self)
                co_return;
            if (systemError) {
                // The new recorder is dropped; the microphone stops before the clean-up.
                recorder.reset();
                try {
                    co_await m_microphone->stop();
                } catch (...) {
                }
                std::rethrow_exception(systemError);
            }
            m_systemAudioRecorder = std::move(recorder);
            attachLiveAudioHandler();
            m_systemAudioStartedAt = now();
            emit bookkeepingChanged();
        }
        // Turns an interruption parked during the waits above into a failed start. The check
        // stands last, or a report made while the system recorder was starting would be missed.
        if (m_pendingRecorderInterruption)
            throw CaptureError::microphoneRecordingInterrupted();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // Failed is set only after the clean-up, so whoever reacts to the phase finds the
        // recorders stopped.
        co_await cleanUpFailedCapture();
        if (self)
            failStart(failure);
        co_return;
    }
    beginCaptureActivity();
    // Attachment offsets count from this moment, whereas the audio offset counts from
    // m_microphoneStartedAt.
    setPhase(CapturePhase::Recording{now(), 0});
    qCInfo(KestraneLog::capture()) << "Capture recording started";
    beginMetering();
    beginHealthMonitoring();
}

// MARK: finish

void CaptureCoordinator::failFinish(const std::exception_ptr& error)
{
    qCCritical(KestraneLog::capture()).noquote()
        << QStringLiteral("Capture finalization failed; error=%1").arg(captureCoordinatorErrorTypeName(error));
    // The caller of finish gets the error twice, as the Failed phase and as the exception rethrown
    // below. Folder and active id are kept, so recoverableFileURL can still look for the audio.
    setPhase(CapturePhase::Failed{captureCoordinatorErrorDescription(error)});
    std::rethrow_exception(error);
}

QCoro::Task<CapturedFile> CaptureCoordinator::finish()
{
    if ((!m_phase.is<CapturePhase::Recording>() && !m_phase.is<CapturePhase::Paused>()) || !m_activeID ||
        !m_activeDirectory)
        throw CaptureError::noAudioCaptured();
    QPointer<CaptureCoordinator> self(this);
    // Copied before the first wait, so the rest does not depend on members that could change while
    // it lasts.
    const QUuid id = *m_activeID;
    const QString directory = *m_activeDirectory;
    // Set before the first wait: a second finish now throws, and cancel and late interruptions do
    // nothing.
    setPhase(CapturePhase::Finalizing{});
    // The computer's sound ends where the finish was asked, as the
    // microphone's does, not once the microphone's last audio is in.
    if (m_systemAudioRecorder)
        m_systemAudioRecorder->pause();
    endMetering();
    endHealthMonitoring();
    endCaptureActivity();

    // Every recorder stops before a failure is reported, so nothing keeps writing.
    std::optional<QString> microphoneFile;
    std::exception_ptr microphoneError;
    try {
        microphoneFile = co_await m_microphone->stop();
    } catch (...) {
        microphoneError = std::current_exception();
    }
    if (!self)
        throw CaptureError::cannotFinalizeRecording();
    std::optional<QString> systemFile;
    if (auto recorder = std::move(m_systemAudioRecorder)) {
        emit bookkeepingChanged();
        try {
            systemFile = co_await recorder->stop();
        } catch (...) {
            systemFile.reset(); // finishes with the microphone alone
        }
        if (!self)
            throw CaptureError::cannotFinalizeRecording();
    }
    if (microphoneError)
        failFinish(microphoneError);

    std::vector<AudioMixInput> inputs;
    std::vector<CaptureAudioSource> sources;
    if (systemFile && QFile::exists(*systemFile)) {
        // Positive when the computer's sound began later: 420 ms after the microphone gives 0.42
        // here and 420 in the source entry. The mixer gets the signed value, while the entry never
        // goes below 0.
        double offset = 0;
        if (m_systemAudioStartedAt)
            offset = double(m_microphoneStartedAt.value_or(now()).msecsTo(*m_systemAudioStartedAt)) / 1000.0;
        inputs.push_back({*systemFile, offset});
        sources.push_back({KestraneFoundation::makeUUID(), CaptureAudioSourceKind::system, *systemFile,
                           fileSize(*systemFile), captureCoordinatorRoundedMilliseconds(offset), std::nullopt});
    }
    if (microphoneFile && QFile::exists(*microphoneFile)) {
        // The microphone is the reference for the offsets, so its own is 0.
        inputs.push_back({*microphoneFile, 0});
        sources.push_back({KestraneFoundation::makeUUID(), CaptureAudioSourceKind::microphone, *microphoneFile,
                           fileSize(*microphoneFile), 0, std::nullopt});
    }

    const QString mixedPath = QDir(directory).filePath(QStringLiteral("capture.m4a"));
    std::int64_t mixedSize = 0;
    try {
        SpeechAudioMixer mixer;
        co_await mixer.mix(inputs, mixedPath);
        if (!self)
            throw CaptureError::cannotFinalizeRecording();
        // A mixer that returns without an error is not taken at its word: the file must exist,
        // hold more than 0 bytes and pass isUsable.
        const QFileInfo info(mixedPath);
        if (!info.exists())
            throw CaptureError::noAudioCaptured();
        mixedSize = info.size();
        // Runs on the worker queue, so checking the file does not hold up the main thread. The
        // lambda has its own copy of the path and touches no member.
        auto validation = m_validation->run([mixedPath] { return CapturedAudioValidation::isUsable(mixedPath); });
        const bool usable = co_await std::move(validation);
        if (!self)
            throw CaptureError::cannotFinalizeRecording();
        if (mixedSize <= 0 || !usable)
            throw CaptureError::noAudioCaptured();
    } catch (...) {
        // failFinish rethrows by itself, so the throw below it is reached only when the
        // coordinator is gone.
        if (self)
            failFinish(std::current_exception());
        throw;
    }

    co_await logAudioMetrics(QStringLiteral("primary"), mixedPath);
    for (const CaptureAudioSource& source : sources) {
        co_await logAudioMetrics(source.kind == CaptureAudioSourceKind::system ? QStringLiteral("audio_system")
                                                                               : QStringLiteral("audio_microphone"),
                                 source.localFilePath);
    }
    if (!self)
        throw CaptureError::cannotFinalizeRecording();

    const std::optional<QString> preferredMeetingURL =
        m_captureContext ? m_captureContext->meetingUrl : std::optional<QString>();
    ArtifactCaptureContext context;
    // A context already set is copied and completed; without one a new context starts from the
    // title alone.
    if (m_captureContext) {
        context = *m_captureContext;
    } else if (!m_title.isEmpty()) {
        context.meetingTitle = m_title;
    }
    switch (m_mode) {
    case CaptureMode::meeting:
        context.captureKind = QStringLiteral("online_meeting");
        break;
    case CaptureMode::inPerson:
        context.captureKind = QStringLiteral("in_person_meeting");
        break;
    case CaptureMode::microphone:
        context.captureKind = QStringLiteral("voice_note");
        break;
    }
    // A title of blanks only is treated as none: meetingTitle ends empty here, and captured.title
    // below becomes "Audio capture".
    if (!context.meetingTitle || captureCoordinatorIsBlank(*context.meetingTitle)) {
        const QString trimmed = m_title.trimmed();
        context.meetingTitle = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
    }
    context.expectedSpeakerCount.reset();
    std::vector<ArtifactSpeakerEvent> events = m_meetSpeakerBridge.finishCapture(now(), preferredMeetingURL);
    // Events already in the context survive when the bridge has none to give.
    if (!events.empty())
        context.speakerEvents = std::move(events);

    CapturedFile captured;
    captured.id = id;
    const QString trimmedTitle = m_title.trimmed();
    captured.title = trimmedTitle.isEmpty() ? QStringLiteral("Audio capture") : trimmedTitle;
    const QString trimmedNote = m_note.trimmed();
    captured.note = trimmedNote.isEmpty() ? std::nullopt : std::optional(trimmedNote);
    captured.mode = m_mode;
    captured.url = mixedPath;
    captured.fileSize = mixedSize;
    captured.attachments = m_attachments;
    captured.audioSources = std::move(sources);
    captured.captureContext = std::move(context);
    captured.projectID = m_projectID;

    setPhase(CapturePhase::Queued{id});
    qCInfo(KestraneLog::capture()).noquote() << QStringLiteral("Capture finalized; bytes=%1").arg(mixedSize);
    // Comes after captured took its copies, because this empties the attachments, the context and
    // the project.
    clearCaptureBookkeeping();
    co_return captured;
}

// MARK: attachments and recovery

std::int64_t CaptureCoordinator::fileSize(const QString& path)
{
    const QFileInfo info(path);
    // A missing file counts as 0 bytes, which checkCaptureGrowth reads as nothing recorded yet.
    return info.exists() ? info.size() : 0;
}

QString CaptureCoordinator::mimeType(const QString& extension)
{
    const QString lower = extension.toLower();
    if (lower == QStringLiteral("png"))
        return QStringLiteral("image/png");
    if (lower == QStringLiteral("heic") || lower == QStringLiteral("heif"))
        return QStringLiteral("image/heic");
    // The fallback for unknown extensions agrees with addAttachments, which names a file without
    // an extension jpg.
    return QStringLiteral("image/jpeg");
}

QCoro::Task<void> CaptureCoordinator::addAttachments(std::vector<QString> paths)
{
    // Attachments are kept in the capture's own folder, so without an active capture there is no
    // place for them.
    if (!m_activeDirectory)
        throw CaptureError::noAudioCaptured();
    const QString folder = QDir(*m_activeDirectory).filePath(QStringLiteral("Attachments"));
    if (!QDir().mkpath(folder))
        throw std::runtime_error("The attachments folder could not be created.");
    for (const QString& path : paths) {
        const QFileInfo source(path);
        QString extension = source.suffix().toLower();
        if (extension.isEmpty())
            extension = QStringLiteral("jpg");
        const QUuid id = KestraneFoundation::makeUUID();
        const QString target =
            QDir(folder).filePath(KestraneFoundation::upperUUIDString(id) + QStringLiteral(".") + extension);
        if (!QFile::copy(path, target))
            throw std::runtime_error(QStringLiteral("The file %1 could not be copied.").arg(source.fileName()).toStdString());
        // Position on the recorded timeline, without the pauses: 60 s after the start with 15 s
        // paused gives 60000 - 15000 = 45000 ms. During a pause the time stands still at pausedAt,
        // and in other phases the offset is 0.
        std::int64_t offset = 0;
        if (const auto* recording = std::get_if<CapturePhase::Recording>(&m_phase.value)) {
            offset = recording->startedAt.msecsTo(now()) - std::int64_t(recording->pausedDuration * 1000.0);
        } else if (const auto* paused = std::get_if<CapturePhase::Paused>(&m_phase.value)) {
            offset = paused->startedAt.msecsTo(paused->pausedAt) - std::int64_t(paused->pausedDuration * 1000.0);
        }
        if (offset < 1)
            offset = 0;
        auto attachments = m_attachments;
        attachments.push_back({id, target, source.fileName(), mimeType(extension), std::nullopt, offset});
        // Stored after each copy, so when a later file fails the earlier ones stay attached.
        setAttachments(std::move(attachments));
    }
    co_return;
}

void CaptureCoordinator::markAttachmentUploaded(const QUuid& id, const QString& mediaID)
{
    // A changed copy is handed to setAttachments, so listeners are told. An unknown id changes
    // nothing.
    auto attachments = m_attachments;
    for (CaptureAttachment& attachment : attachments) {
        if (attachment.id == id) {
            attachment.serverMediaID = mediaID;
            setAttachments(std::move(attachments));
            return;
        }
    }
}

QCoro::Task<std::optional<QString>> CaptureCoordinator::recoverableFileURL() const
{
    // The order is the preference: the finished mix first, then the microphone's own file. The
    // first usable one is returned, and none if neither passes.
    std::vector<QString> candidates;
    if (m_activeDirectory)
        candidates.push_back(QDir(*m_activeDirectory).filePath(QStringLiteral("capture.m4a")));
    if (const auto recoverable = m_microphone->recoverableOutputURL())
        candidates.push_back(*recoverable);
    // The lambda runs on the worker queue and works on its own copy of the list, so it reads no
    // member from there.
    auto validating = m_validation->run([candidates]() -> std::optional<QString> {
        for (const QString& candidate : candidates) {
            if (CapturedAudioValidation::isUsable(candidate))
                return candidate;
        }
        return std::nullopt;
    });
    co_return co_await std::move(validating);
}

std::vector<CaptureAudioSource>
CaptureCoordinator::activeRecoveryAudioSources(const std::map<CaptureAudioSourceKind, QUuid>& ids) const
{
    // Lists the separate recordings of the capture still held, under ids the caller chose. A kind
    // without an id or without a file on disk is left out, so the result may be empty.
    std::vector<CaptureAudioSource> sources;
    if (!m_activeDirectory)
        return sources;
    const std::pair<CaptureAudioSourceKind, std::pair<QString, std::int64_t>> candidates[] = {
        {CaptureAudioSourceKind::microphone, {QStringLiteral("microphone.m4a"), 0}},
        {CaptureAudioSourceKind::system,
         {QStringLiteral("system.m4a"), liveAudioStartMilliseconds(LiveMeetingAudioSource::system)}},
    };
    for (const auto& [kind, file] : candidates) {
        const auto id = ids.find(kind);
        const QString path = QDir(*m_activeDirectory).filePath(file.first);
        if (id == ids.end() || !QFile::exists(path))
            continue;
        sources.push_back({id->second, kind, path, fileSize(path), file.second, std::nullopt});
    }
    return sources;
}

std::optional<ArtifactCaptureContext> CaptureCoordinator::liveMeetingCaptureContext(const QDateTime& at)
{
    std::vector<ArtifactSpeakerEvent> events = m_meetSpeakerBridge.currentCaptureEvents(
        at, m_captureContext ? m_captureContext->meetingUrl : std::optional<QString>());
    // No events: the context goes back unchanged, possibly none, and no signal is sent.
    if (events.empty())
        return m_captureContext;
    ArtifactCaptureContext context;
    if (m_captureContext)
        context = *m_captureContext;
    else if (!m_title.isEmpty())
        context.meetingTitle = m_title;
    context.speakerEvents = std::move(events);
    // Stored as well as returned, so a later finish builds on a context that already carries these
    // events.
    setCaptureContext(context);
    return context;
}

QCoro::Task<void> CaptureCoordinator::logAudioMetrics(QString role, QString path)
{
    QPointer<CaptureCoordinator> self(this);
    AudioFileMetrics metrics;
    try {
        metrics = co_await SpeechAudioEncodingPolicy::metrics(path);
    } catch (...) {
        // Serves the log only, so a file whose metrics cannot be read is passed over and does not
        // make finish fail.
        co_return;
    }
    if (!self)
        co_return;
    qCInfo(KestraneLog::capture()).noquote()
        << QStringLiteral("Capture audio encoded; role=%1 duration_seconds=%2 channels=%3 sample_rate=%4 "
                          "encoded_bitrate=%5 bytes=%6")
               .arg(role)
               .arg(metrics.durationSeconds, 0, 'f', 6)
               .arg(metrics.channels)
               .arg(metrics.sampleRate, 0, 'f', 6)
               .arg(metrics.encodedBitrate)
               .arg(metrics.bytes);
}

} // namespace KestraneMac
