/*
 * Answers the meeting workspace's reads and commands by passing them on to the capture
 * coordinator, the application model, the assistant and the optional Meet bridge. Getters ask the
 * source on each call and keep no copy; setters write there and emit nothing themselves. News
 * travels the other way: the constructor ties the sources' signals to the base class signals,
 * often several to one, and a listener then reads the getters again. The state kept here is mainly
 * the capture epoch with the last seen id, which together mark the end of a capture, and the set
 * of running tasks.
 */
#include <KestraneMac/Views/MeetingWorkspace/MacAppModelMeetingWorkspace.h>

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Capture/MeetSpeakerNotificationBridge.h>
#include <KestraneMac/Capture/MicrophoneRecorder.h>

namespace KestraneMac {

MacAppModelMeetingWorkspace::MacAppModelMeetingWorkspace(MacAppModel& model, AssistantModel& assistant,
                                                         MeetSpeakerNotificationBridge* meetBridge,
                                                         KestraneFoundation::Sleeper sleeper, QObject* parent)
    : MeetingWorkspaceModel(parent)
    , m_model(model)
    , m_assistant(assistant)
    , m_meetBridge(meetBridge)
    , m_sleeper(sleeper ? std::move(sleeper) : KestraneFoundation::realSleeper())
{
    CaptureCoordinator* capture = m_model.captureCoordinator();
    // Seeded before the connections so that a capture already running now counts as known.
    // Starting empty, the later loss of its id would look like no change and leave the epoch where
    // it was.
    m_lastActiveID = capture->activeID();
    connect(capture, &CaptureCoordinator::phaseChanged, this, &MeetingWorkspaceModel::phaseChanged);
    // The id is checked on both this signal and bookkeepingChanged. Checking twice for one change
    // is harmless, since the second call finds the id equal to m_lastActiveID.
    connect(capture, &CaptureCoordinator::phaseChanged, this, &MacAppModelMeetingWorkspace::activeIDChanged);
    connect(capture, &CaptureCoordinator::bookkeepingChanged, this, &MacAppModelMeetingWorkspace::activeIDChanged);
    // A capture set up anew, or a sign-out, ends the capture even when it never
    // had an id: what was asked for it must not land on the next one.
    connect(capture, &CaptureCoordinator::captureReset, this, [this] { ++m_captureEpoch; });
    // One ending can raise the epoch more than once, for instance by a reset and by the loss of
    // the id. It is therefore a mark to compare for equality, not a count of captures. Passing
    // this as context drops the connection with the object, so the lambda cannot touch a dead
    // counter.
    connect(&m_model, &MacAppModel::artifactSessionGenerationChanged, this, [this] { ++m_captureEpoch; });
    connect(capture, &CaptureCoordinator::modeChanged, this, &MeetingWorkspaceModel::modeChanged);
    connect(capture, &CaptureCoordinator::titleChanged, this, &MeetingWorkspaceModel::titleChanged);
    connect(capture, &CaptureCoordinator::noteChanged, this, &MeetingWorkspaceModel::noteChanged);
    connect(capture, &CaptureCoordinator::projectIDChanged, this, &MeetingWorkspaceModel::projectIDChanged);
    connect(capture, &CaptureCoordinator::captureContextChanged, this, &MeetingWorkspaceModel::captureContextChanged);
    // A new device list and a new selection share one signal, because either can change what the
    // microphone getters return.
    connect(&capture->microphone(), &MicrophoneRecorder::devicesChanged, this, &MeetingWorkspaceModel::microphoneChanged);
    connect(&capture->microphone(), &MicrophoneRecorder::selectionChanged, this, &MeetingWorkspaceModel::microphoneChanged);

    // The braced list compiles only while its signals have the same pointer type, so a signal with
    // other parameters needs its own connect. liveMeetingArtifactIDChanged is also forwarded under
    // its own name below, so one change of that id emits two signals here.
    for (auto signal : {&MacAppModel::livingCapturesEnabledChanged, &MacAppModel::liveMeetingArtifactIDChanged,
                        &MacAppModel::profileChanged, &MacAppModel::liveNotesCaptureIDChanged})
        connect(&m_model, signal, this, &MeetingWorkspaceModel::livingStateChanged);
    connect(&m_model, &MacAppModel::liveMeetingArtifactIDChanged, this, &MeetingWorkspaceModel::liveMeetingArtifactIDChanged);
    connect(&m_model, &MacAppModel::liveMeetingTranscriptionStatusChanged, this,
            &MeetingWorkspaceModel::transcriptionStatusChanged);
    connect(&m_model, &MacAppModel::liveMeetingTranscriptSegmentsChanged, this,
            &MeetingWorkspaceModel::transcriptSegmentsChanged);
    connect(&m_model, &MacAppModel::meetingWorkspaceNoteChanged, this, &MeetingWorkspaceModel::meetingWorkspaceNoteChanged);
    connect(&m_model, &MacAppModel::projectsChanged, this, &MeetingWorkspaceModel::projectsChanged);
    // The loading flag has no signal of its own in the base class; listeners of projectsChanged
    // must read isLoadingProjects() again as well as the list.
    connect(&m_model, &MacAppModel::isLoadingProjectsChanged, this, &MeetingWorkspaceModel::projectsChanged);
    // Without a bridge there is no sender to connect, and the two Meet getters return no value.
    if (m_meetBridge) {
        connect(m_meetBridge, &MeetSpeakerNotificationBridge::latestSpeakerNameChanged, this,
                &MeetingWorkspaceModel::meetSpeakerChanged);
        connect(m_meetBridge, &MeetSpeakerNotificationBridge::latestObservationAtChanged, this,
                &MeetingWorkspaceModel::meetSpeakerChanged);
    }
    for (auto signal : {&AssistantModel::entriesChanged, &AssistantModel::isStreamingChanged,
                        &AssistantModel::errorMessageChanged})
        connect(&m_assistant, signal, this, &MeetingWorkspaceModel::assistantChanged);
}

MacAppModelMeetingWorkspace::~MacAppModelMeetingWorkspace() = default;

// Runs on signals that need not have touched the id, hence the comparison. From epoch 5, none to A
// stays at 5, A to A stays at 5, and A to B gives 6. Going from A to none to B also ends at 6: the
// loss counts, the gain that follows does not.
void MacAppModelMeetingWorkspace::activeIDChanged()
{
    const auto& id = m_model.captureCoordinator()->activeID();
    // A capture gaining its id is the same capture; losing or replacing it ends it.
    if (m_lastActiveID && id != m_lastActiveID)
        ++m_captureEpoch;
    // Stored even when the epoch did not move: a newly gained id must be remembered here, or its
    // later loss would go unnoticed.
    m_lastActiveID = id;
}

CapturePhase MacAppModelMeetingWorkspace::phase() const { return m_model.captureCoordinator()->phase(); }
CaptureMode MacAppModelMeetingWorkspace::mode() const { return m_model.captureCoordinator()->mode(); }
QString MacAppModelMeetingWorkspace::title() const { return m_model.captureCoordinator()->title(); }
void MacAppModelMeetingWorkspace::setTitle(const QString& title) { m_model.captureCoordinator()->setTitle(title); }
QString MacAppModelMeetingWorkspace::note() const { return m_model.captureCoordinator()->note(); }
void MacAppModelMeetingWorkspace::setNote(const QString& note) { m_model.captureCoordinator()->setNote(note); }

std::optional<QString> MacAppModelMeetingWorkspace::projectID() const
{
    return m_model.captureCoordinator()->projectID();
}

std::optional<ArtifactCaptureContext> MacAppModelMeetingWorkspace::captureContext() const
{
    return m_model.captureCoordinator()->captureContext();
}

bool MacAppModelMeetingWorkspace::livingCapturesEnabled() const { return m_model.livingCapturesEnabled(); }

std::optional<QString> MacAppModelMeetingWorkspace::liveMeetingArtifactID() const
{
    return m_model.liveMeetingArtifactID();
}

// Without a continuation intent, neither this nor continuationArtifactID() has a value; both read
// the same intent, so they describe the same continuation.
std::optional<QUuid> MacAppModelMeetingWorkspace::continuationCaptureID() const
{
    if (const auto& intent = m_model.continuationIntent())
        return intent->captureID;
    return std::nullopt;
}

std::optional<QString> MacAppModelMeetingWorkspace::continuationArtifactID() const
{
    if (const auto& intent = m_model.continuationIntent())
        return intent->artifact;
    return std::nullopt;
}

std::optional<QString> MacAppModelMeetingWorkspace::profileUserID() const
{
    if (const auto& profile = m_model.profile())
        return profile->userId;
    return std::nullopt;
}

std::optional<QString> MacAppModelMeetingWorkspace::liveNotesCaptureID() const { return m_model.liveNotesCaptureID(); }

std::optional<QString> MacAppModelMeetingWorkspace::livingActionVersionID() const
{
    // QUuid writes lower-case hex, so an id that begins 0a1b is returned beginning 0A1B, with
    // hyphens and without braces. QString compares case-sensitively, so changing either step would
    // stop the result from matching ids kept in this form.
    if (const auto id = m_model.captureSelection().actionVersionID())
        return id->toString(QUuid::WithoutBraces).toUpper();
    return std::nullopt;
}

std::optional<LiveMeetingTranscriptionStatus> MacAppModelMeetingWorkspace::transcriptionStatus() const
{
    return m_model.liveMeetingTranscriptionStatus();
}

// The caller gets its own vector, which does not follow later segments; transcriptSegmentsChanged
// tells it to fetch again.
std::vector<ArtifactTranscriptSegment> MacAppModelMeetingWorkspace::transcriptSegments() const
{
    return m_model.liveMeetingTranscriptSegments();
}

QString MacAppModelMeetingWorkspace::meetingWorkspaceNote() const { return m_model.meetingWorkspaceNote(); }
void MacAppModelMeetingWorkspace::setMeetingWorkspaceNote(const QString& note) { m_model.setMeetingWorkspaceNote(note); }

std::optional<QDateTime> MacAppModelMeetingWorkspace::latestMeetObservationAt() const
{
    // The pointer is tested on each call, since the bridge may be destroyed after construction;
    // from then on the answer is no value.
    return m_meetBridge ? m_meetBridge->latestObservationAt() : std::nullopt;
}

std::optional<QString> MacAppModelMeetingWorkspace::latestMeetSpeakerName() const
{
    return m_meetBridge ? m_meetBridge->latestSpeakerName() : std::nullopt;
}

QDateTime MacAppModelMeetingWorkspace::now() const { return m_model.now(); }

std::vector<KestraneProject> MacAppModelMeetingWorkspace::projects() const { return m_model.projects(); }
bool MacAppModelMeetingWorkspace::isLoadingProjects() const { return m_model.isLoadingProjects(); }

bool MacAppModelMeetingWorkspace::hasPinnedLivingCaptureIdentity() const
{
    return m_model.hasPinnedLivingCaptureIdentity();
}

void MacAppModelMeetingWorkspace::chooseCaptureProject(const std::optional<QString>& projectID)
{
    // The flag is raised before the project is written, so whatever reacts to the new project
    // already finds the choice marked as owned. Choosing no project takes the same path and counts
    // as a choice too.
    m_model.setCaptureProjectChoiceOwned(true);
    m_model.captureCoordinator()->setProjectID(projectID);
}

// The name is taken by value so that the coroutine frame holds it; a reference could dangle once
// the caller goes on while the task is suspended.
QCoro::Task<std::optional<KestraneProject>> MacAppModelMeetingWorkspace::createProject(QString name)
{
    co_return co_await m_model.createProject(std::move(name), false);
}

std::vector<MeetingMicrophoneDevice> MacAppModelMeetingWorkspace::microphoneDevices() const
{
    // Keeps the recorder's order and copies just the id and name; with no devices the result is
    // empty.
    std::vector<MeetingMicrophoneDevice> out;
    for (const auto& device : m_model.captureCoordinator()->microphone().devices())
        out.push_back({device.id, device.name});
    return out;
}

std::optional<QString> MacAppModelMeetingWorkspace::selectedMicrophoneID() const
{
    return m_model.captureCoordinator()->microphone().selectedDeviceID();
}

void MacAppModelMeetingWorkspace::selectMicrophone(const std::optional<QString>& id)
{
    m_model.captureCoordinator()->microphone().selectDevice(id);
}

std::optional<QString> MacAppModelMeetingWorkspace::resolvedMicrophoneName() const
{
    // This text comes from the device's description, while the list above uses its name, so the
    // two need not be equal; match devices by id instead.
    if (const auto device = m_model.captureCoordinator()->microphone().resolvedDevice())
        return device->description;
    return std::nullopt;
}

std::vector<AssistantTimelineEntry> MacAppModelMeetingWorkspace::assistantEntries() const
{
    return m_assistant.entries();
}

bool MacAppModelMeetingWorkspace::assistantIsStreaming() const { return m_assistant.isStreaming(); }

std::optional<QString> MacAppModelMeetingWorkspace::assistantErrorMessage() const
{
    return m_assistant.errorMessage();
}

void MacAppModelMeetingWorkspace::startNewPrivateChat() { m_assistant.startNewChat(); }

QCoro::Task<bool> MacAppModelMeetingWorkspace::sendPrivateQuestion(QString prompt, QString idempotencyKey)
{
    co_return co_await m_assistant.send(std::move(prompt), std::move(idempotencyKey));
}

// Returns without waiting for the capture to start. The task goes to keep(), and the caller gets
// no result, so it follows progress through signals such as phaseChanged. finishCapture() works
// the same way.
void MacAppModelMeetingWorkspace::startConfiguredCapture() { keep(m_model.startConfiguredCapture()); }
void MacAppModelMeetingWorkspace::toggleCapturePause() { m_model.toggleCapturePause(); }
void MacAppModelMeetingWorkspace::finishCapture() { keep(m_model.finishCapture()); }

// Not a coroutine itself: it hands back the model's own task, so the caller awaits that directly
// and decides whether to await or keep it.
QCoro::Task<void> MacAppModelMeetingWorkspace::saveMeetingWorkspaceNote(QString note)
{
    return m_model.saveMeetingWorkspaceNote(std::move(note));
}

QCoro::Task<void> MacAppModelMeetingWorkspace::refreshLiveMeetingState() { return m_model.refreshLiveMeetingState(); }

QCoro::Task<void> MacAppModelMeetingWorkspace::persistActiveCaptureRecovery()
{
    return m_model.persistActiveCaptureRecovery();
}

// Changes only the presentation flag and makes no capture call.
void MacAppModelMeetingWorkspace::leaveWorkspace() { m_model.setIsMeetingWorkspacePresented(false); }
void MacAppModelMeetingWorkspace::keep(QCoro::Task<void> task) { m_tasks.keep(std::move(task)); }
KestraneFoundation::Sleeper MacAppModelMeetingWorkspace::sleeper() const { return m_sleeper; }

} // namespace KestraneMac
