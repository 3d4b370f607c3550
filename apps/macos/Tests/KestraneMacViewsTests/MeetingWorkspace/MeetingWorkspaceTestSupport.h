/*
 * Stands in for the model behind the meeting workspace, so a test can set what the view reads and
 * check what the view asks for. Public fields hold the state and the getters return them
 * unchanged. Writing a field directly announces nothing, so a test does that before the view
 * opens, uses a helper that emits, or emits the signal itself. Requests from the view are appended
 * to one ordered list, which lets a test check their order as well as their number. A recorded
 * request such as a pause or a finish does not move the phase; the test does that in a separate
 * step.
 */
#pragma once

#include <KestraneTestSupport/ControllableSleeper.h>
#include <KestraneTestSupport/ManualClock.h>

#include <KestraneMac/Views/MeetingWorkspace/MeetingWorkspaceModel.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/TaskSet.h>

#include <QStringList>

#include <utility>
#include <vector>

namespace MeetingWorkspaceTestSupport {

// The meeting workspace's model side: holds the values the workspace reads,
// announces each change, and records every verb it is asked for. Its sleeps
// run out only when the test releases them and its clock moves only when told.
class RecordingMeetingWorkspaceModel final : public KestraneMac::MeetingWorkspaceModel {
public:
    // One list for all recorded verbs, in call order. A verb with an argument is stored as name,
    // colon, argument, such as "saveNote:abc"; the others are the bare name.
    QStringList calls;
    std::vector<std::pair<QString, QString>> questions; // prompt, idempotency key
    // Mutable because sleeper() is const in the interface and still has to hand out a sleeper tied
    // to this object.
    mutable KestraneTestSupport::ControllableSleeper sleeps;
    KestraneTestSupport::ManualClock clock;

    // ---- Capture
    KestraneMac::CapturePhase phaseValue;
    KestraneMac::CaptureMode modeValue = KestraneMac::CaptureMode::meeting;
    QString titleValue;
    QString noteValue;
    std::optional<QString> projectIDValue;
    std::optional<KestraneMac::ArtifactCaptureContext> contextValue;
    // Moved by endCapture() alone. A phase change leaves it as it is, so a test can replace the
    // current capture without touching the phase.
    std::uint64_t epoch = 0;
    // ---- Live meeting
    bool living = false;
    std::optional<QString> artifactID;
    std::optional<QUuid> continuationCapture;
    std::optional<QString> continuationArtifact;
    std::optional<QString> userID;
    std::optional<QString> liveNotesCapture;
    std::optional<KestraneMac::LiveMeetingTranscriptionStatus> status;
    std::vector<KestraneMac::ArtifactTranscriptSegment> segments;
    QString modelNote;
    std::optional<QDateTime> meetObservation;
    std::optional<QString> meetSpeaker;
    // ---- Projects
    std::vector<KestraneMac::KestraneProject> projectList;
    bool loadingProjects = false;
    bool pinned = false;
    // The answer of the next createProject, handed back once released.
    std::optional<KestraneMac::KestraneProject> createdProject;
    // Stays true until the test clears it. While it is true, a further createProject returns
    // without waiting.
    bool releaseCreate = false;
    // Raised just before createProject returns, so a test can wait for an answer that leaves no
    // other trace in the model.
    int createAnswers = 0;
    // ---- Microphone
    std::vector<KestraneMac::MeetingMicrophoneDevice> devices;
    std::optional<QString> selectedDevice;
    // ---- Assistant
    std::vector<KestraneMac::AssistantTimelineEntry> entries;
    bool streaming = false;
    std::optional<QString> assistantError;

    // Owns the tasks passed to keep(). It is the last field declared and so the first destroyed,
    // which means the tasks go while the lists, sleeps and clock above still exist.
    KestraneFoundation::TaskSet kept;

    // Emits even when the phase is the same as before. The value is stored first, so a slot that
    // calls phase() reads the new one.
    void setPhase(KestraneMac::CapturePhase phase)
    {
        phaseValue = std::move(phase);
        emit phaseChanged();
    }
    // Plays a note change that comes from outside the workspace. Unlike setMeetingWorkspaceNote()
    // it has no equality check, so it emits even for unchanged text.
    void setModelNoteFromElsewhere(const QString& note)
    {
        modelNote = note;
        emit meetingWorkspaceNoteChanged();
    }
    // Two signals go out because the id is read both by itself and as part of the living state;
    // both come after the id is stored.
    void setArtifactID(std::optional<QString> id)
    {
        artifactID = std::move(id);
        emit liveMeetingArtifactIDChanged();
        emit livingStateChanged();
    }
    void setAssistant(bool isStreaming, std::optional<QString> error)
    {
        streaming = isStreaming;
        assistantError = std::move(error);
        emit assistantChanged();
    }
    // Emits nothing. Code that holds work for a capture can notice the change only by comparing
    // captureEpoch() with the value it took earlier.
    void endCapture()
    {
        ++epoch;
    }

    KestraneMac::CapturePhase phase() const override { return phaseValue; }
    KestraneMac::CaptureMode mode() const override { return modeValue; }
    QString title() const override { return titleValue; }
    void setTitle(const QString& title) override
    {
        // Equal text returns without a signal, so a view that writes back what it was just told
        // starts no loop between field and model.
        if (titleValue == title)
            return;
        titleValue = title;
        emit titleChanged();
    }
    QString note() const override { return noteValue; }
    void setNote(const QString& note) override
    {
        if (noteValue == note)
            return;
        noteValue = note;
        emit noteChanged();
    }
    std::optional<QString> projectID() const override { return projectIDValue; }
    std::optional<KestraneMac::ArtifactCaptureContext> captureContext() const override { return contextValue; }
    std::uint64_t captureEpoch() const override { return epoch; }

    bool livingCapturesEnabled() const override { return living; }
    std::optional<QString> liveMeetingArtifactID() const override { return artifactID; }
    std::optional<QUuid> continuationCaptureID() const override { return continuationCapture; }
    std::optional<QString> continuationArtifactID() const override { return continuationArtifact; }
    std::optional<QString> profileUserID() const override { return userID; }
    std::optional<QString> liveNotesCaptureID() const override { return liveNotesCapture; }
    std::optional<QString> livingActionVersionID() const override { return std::nullopt; }
    std::optional<KestraneMac::LiveMeetingTranscriptionStatus> transcriptionStatus() const override { return status; }
    std::vector<KestraneMac::ArtifactTranscriptSegment> transcriptSegments() const override { return segments; }
    QString meetingWorkspaceNote() const override { return modelNote; }
    void setMeetingWorkspaceNote(const QString& note) override
    {
        if (modelNote == note)
            return;
        modelNote = note;
        emit meetingWorkspaceNoteChanged();
    }
    std::optional<QDateTime> latestMeetObservationAt() const override { return meetObservation; }
    std::optional<QString> latestMeetSpeakerName() const override { return meetSpeaker; }
    QDateTime now() const override { return clock.now(); }

    std::vector<KestraneMac::KestraneProject> projects() const override { return projectList; }
    bool isLoadingProjects() const override { return loadingProjects; }
    bool hasPinnedLivingCaptureIdentity() const override { return pinned; }
    void chooseCaptureProject(const std::optional<QString>& projectID) override
    {
        // A missing project is recorded as "none", so clearing the choice reads
        // "chooseProject:none".
        calls << QStringLiteral("chooseProject:") + projectID.value_or(QStringLiteral("none"));
        projectIDValue = projectID;
        emit projectIDChanged();
    }
    // Takes the name by value so that the coroutine owns it across its waits. The call is recorded
    // before the first wait, while createdProject is read after the last one, so a test may fill
    // in the answer after the request was made.
    QCoro::Task<std::optional<KestraneMac::KestraneProject>> createProject(QString name) override
    {
        calls << QStringLiteral("createProject:") + name;
        // Polls with a sleep of its own, not through the sleeps field, so this wait does not show
        // up among the waits a test counts or releases.
        while (!releaseCreate)
            co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(1));
        ++createAnswers;
        co_return createdProject;
    }

    std::vector<KestraneMac::MeetingMicrophoneDevice> microphoneDevices() const override { return devices; }
    std::optional<QString> selectedMicrophoneID() const override { return selectedDevice; }
    void selectMicrophone(const std::optional<QString>& id) override
    {
        calls << QStringLiteral("selectMicrophone:") + id.value_or(QStringLiteral("default"));
        selectedDevice = id;
        emit microphoneChanged();
    }
    std::optional<QString> resolvedMicrophoneName() const override
    {
        // Gives no name when nothing is selected and also when the selected id is not among the
        // devices, as after a microphone was unplugged.
        for (const auto& device : devices) {
            if (selectedDevice && device.id == *selectedDevice)
                return device.name;
        }
        return std::nullopt;
    }

    std::vector<KestraneMac::AssistantTimelineEntry> assistantEntries() const override { return entries; }
    bool assistantIsStreaming() const override { return streaming; }
    std::optional<QString> assistantErrorMessage() const override { return assistantError; }
    void startNewPrivateChat() override { calls << QStringLiteral("startNewChat"); }
    QCoro::Task<bool> sendPrivateQuestion(QString prompt, QString idempotencyKey) override
    {
        // The list of calls gets the bare verb; prompt and key go to questions, where a test can
        // compare two requests as pairs. The result is true whatever was asked, so a failed answer
        // is played through setAssistant().
        calls << QStringLiteral("send");
        questions.emplace_back(std::move(prompt), std::move(idempotencyKey));
        co_return true;
    }

    void startConfiguredCapture() override { calls << QStringLiteral("startConfiguredCapture"); }
    void toggleCapturePause() override { calls << QStringLiteral("toggleCapturePause"); }
    void finishCapture() override { calls << QStringLiteral("finishCapture"); }
    // A QCoro task starts running when it is called, so the entry lands in call order even if
    // nobody awaits the task. The note is recorded but modelNote is left alone.
    QCoro::Task<void> saveMeetingWorkspaceNote(QString note) override
    {
        calls << QStringLiteral("saveNote:") + note;
        co_return;
    }
    QCoro::Task<void> refreshLiveMeetingState() override
    {
        calls << QStringLiteral("refresh");
        co_return;
    }
    QCoro::Task<void> persistActiveCaptureRecovery() override
    {
        calls << QStringLiteral("persistRecovery");
        co_return;
    }
    void leaveWorkspace() override { calls << QStringLiteral("leaveWorkspace"); }
    void keep(QCoro::Task<void> task) override { kept.keep(std::move(task)); }
    KestraneFoundation::Sleeper sleeper() const override
    {
        return sleeps.sleeper();
    }

    // Calls of one kind, in order.
    QStringList callsStartingWith(const QString& prefix) const
    {
        // Entries come back whole, argument included, so one comparison with a list checks the
        // number of calls, their order and their arguments.
        QStringList out;
        for (const auto& call : calls) {
            if (call.startsWith(prefix))
                out << call;
        }
        return out;
    }
};

} // namespace MeetingWorkspaceTestSupport
