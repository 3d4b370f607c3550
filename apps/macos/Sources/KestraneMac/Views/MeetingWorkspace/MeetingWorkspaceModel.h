#pragma once

#include <KestraneMac/Capture/LiveMeetingTranscriptionRecords.h>
#include <KestraneMac/Models/ArtifactCaptureContext.h>
#include <KestraneMac/Models/ArtifactTranscript.h>
#include <KestraneMac/Models/AssistantThreadContext.h>
#include <KestraneMac/Models/CaptureRecords.h>
#include <KestraneMac/Models/KestraneProject.h>

#include <KestraneFoundation/Injectables.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace KestraneMac {

// One input device of the "Audio" menu.
struct MeetingMicrophoneDevice {
    QString id;
    QString name;
    bool operator==(const MeetingMicrophoneDevice&) const = default;
};

// What the meeting workspace reads and calls: the capture in progress (phase,
// title, note, project, microphone), the application model's live-meeting
// state, projects and capture verbs, and its private meeting assistant. The
// workspace starts verbs and hands the tasks to keep(); it never awaits the
// model's work except where it applies a result. Main thread only.
class MeetingWorkspaceModel : public QObject {
    Q_OBJECT

public:
    explicit MeetingWorkspaceModel(QObject* parent = nullptr) : QObject(parent) {}

    // ---- The capture in progress
    virtual CapturePhase phase() const = 0;
    virtual CaptureMode mode() const = 0;
    virtual QString title() const = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual QString note() const = 0;
    virtual void setNote(const QString& note) = 0;
    virtual std::optional<QString> projectID() const = 0;
    virtual std::optional<ArtifactCaptureContext> captureContext() const = 0;
    // Changes whenever a capture ends (a new one is set up, the session ends),
    // so work started for one capture can tell that another one is current
    // by the time it finishes.
    virtual std::uint64_t captureEpoch() const = 0;

    // ---- Live meeting state of the application model
    virtual bool livingCapturesEnabled() const = 0;
    virtual std::optional<QString> liveMeetingArtifactID() const = 0;
    // The continued living capture, when one is being continued.
    virtual std::optional<QUuid> continuationCaptureID() const = 0;
    virtual std::optional<QString> continuationArtifactID() const = 0;
    virtual std::optional<QString> profileUserID() const = 0;
    virtual std::optional<QString> liveNotesCaptureID() const = 0;
    virtual std::optional<QString> livingActionVersionID() const = 0;
    virtual std::optional<LiveMeetingTranscriptionStatus> transcriptionStatus() const = 0;
    virtual std::vector<ArtifactTranscriptSegment> transcriptSegments() const = 0;
    virtual QString meetingWorkspaceNote() const = 0;
    virtual void setMeetingWorkspaceNote(const QString& note) = 0;
    virtual std::optional<QDateTime> latestMeetObservationAt() const = 0;
    virtual std::optional<QString> latestMeetSpeakerName() const = 0;
    virtual QDateTime now() const = 0;

    // ---- Projects
    virtual std::vector<KestraneProject> projects() const = 0;
    virtual bool isLoadingProjects() const = 0;
    virtual bool hasPinnedLivingCaptureIdentity() const = 0;
    // Marks the choice as the user's own, then files the capture under it.
    virtual void chooseCaptureProject(const std::optional<QString>& projectID) = 0;
    // The created project, or none when the model refused or failed (it
    // shows its own alert then).
    virtual QCoro::Task<std::optional<KestraneProject>> createProject(QString name) = 0;

    // ---- Microphone
    virtual std::vector<MeetingMicrophoneDevice> microphoneDevices() const = 0;
    virtual std::optional<QString> selectedMicrophoneID() const = 0;
    virtual void selectMicrophone(const std::optional<QString>& id) = 0;
    // The device a recording would use now, or none.
    virtual std::optional<QString> resolvedMicrophoneName() const = 0;

    // ---- Private meeting assistant
    virtual std::vector<AssistantTimelineEntry> assistantEntries() const = 0;
    virtual bool assistantIsStreaming() const = 0;
    virtual std::optional<QString> assistantErrorMessage() const = 0;
    virtual void startNewPrivateChat() = 0;
    virtual QCoro::Task<bool> sendPrivateQuestion(QString prompt, QString idempotencyKey) = 0;

    // ---- Verbs
    virtual void startConfiguredCapture() = 0;
    virtual void toggleCapturePause() = 0;
    virtual void finishCapture() = 0;
    virtual QCoro::Task<void> saveMeetingWorkspaceNote(QString note) = 0;
    virtual QCoro::Task<void> refreshLiveMeetingState() = 0;
    virtual QCoro::Task<void> persistActiveCaptureRecovery() = 0;
    // Back: the main window returns, the capture keeps running.
    virtual void leaveWorkspace() = 0;
    // Keeps a task running after the workspace is gone.
    virtual void keep(QCoro::Task<void> task) = 0;
    // Sleeping of the workspace's debounce and refresh loop.
    virtual KestraneFoundation::Sleeper sleeper() const = 0;

signals:
    void phaseChanged();
    void modeChanged();
    void titleChanged();
    void noteChanged();
    void projectIDChanged();
    void captureContextChanged();
    void livingStateChanged();
    void liveMeetingArtifactIDChanged();
    void transcriptionStatusChanged();
    void transcriptSegmentsChanged();
    void meetingWorkspaceNoteChanged();
    void meetSpeakerChanged();
    void projectsChanged();
    void microphoneChanged();
    void assistantChanged();
};

} // namespace KestraneMac
