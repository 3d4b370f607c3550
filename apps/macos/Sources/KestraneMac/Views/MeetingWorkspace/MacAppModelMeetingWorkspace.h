/*
 * Declares the concrete MeetingWorkspaceModel that serves the workspace from the running
 * application's objects. Nearly all overrides forward to those objects, so the class itself holds
 * little: the references, a sleeper, kept tasks and the pair of fields that detect the end of a
 * capture. Work bound to one capture reads captureEpoch() before it starts and again when it
 * finishes.
 */
#pragma once

#include <KestraneMac/Views/MeetingWorkspace/MeetingWorkspaceModel.h>

#include <KestraneFoundation/TaskSet.h>

#include <QPointer>

namespace KestraneMac {

// Forward declarations are enough, as the header holds these types only by reference or QPointer;
// the .cpp includes them in full to call them.
class AssistantModel;
class MacAppModel;
class MeetSpeakerNotificationBridge;

// The meeting workspace over the application model, its capture coordinator,
// its private meeting assistant and the Google Meet speaker bridge. Lives as
// long as the application, so tasks it keeps outlast any one workspace.
class MacAppModelMeetingWorkspace final : public MeetingWorkspaceModel {
    Q_OBJECT

public:
    // The bridge may be null (no Meet names then); real sleeping when none is given.
    MacAppModelMeetingWorkspace(MacAppModel& model, AssistantModel& assistant, MeetSpeakerNotificationBridge* meetBridge,
                                KestraneFoundation::Sleeper sleeper = {}, QObject* parent = nullptr);
    ~MacAppModelMeetingWorkspace() override;

    CapturePhase phase() const override;
    CaptureMode mode() const override;
    QString title() const override;
    void setTitle(const QString& title) override;
    QString note() const override;
    void setNote(const QString& note) override;
    std::optional<QString> projectID() const override;
    std::optional<ArtifactCaptureContext> captureContext() const override;
    // A value has meaning only against an earlier reading: 4 before a save and 5 after it means
    // that the capture the save began for has ended.
    std::uint64_t captureEpoch() const override { return m_captureEpoch; }

    bool livingCapturesEnabled() const override;
    std::optional<QString> liveMeetingArtifactID() const override;
    std::optional<QUuid> continuationCaptureID() const override;
    std::optional<QString> continuationArtifactID() const override;
    std::optional<QString> profileUserID() const override;
    std::optional<QString> liveNotesCaptureID() const override;
    std::optional<QString> livingActionVersionID() const override;
    std::optional<LiveMeetingTranscriptionStatus> transcriptionStatus() const override;
    std::vector<ArtifactTranscriptSegment> transcriptSegments() const override;
    QString meetingWorkspaceNote() const override;
    void setMeetingWorkspaceNote(const QString& note) override;
    std::optional<QDateTime> latestMeetObservationAt() const override;
    std::optional<QString> latestMeetSpeakerName() const override;
    QDateTime now() const override;

    std::vector<KestraneProject> projects() const override;
    bool isLoadingProjects() const override;
    bool hasPinnedLivingCaptureIdentity() const override;
    void chooseCaptureProject(const std::optional<QString>& projectID) override;
    QCoro::Task<std::optional<KestraneProject>> createProject(QString name) override;

    std::vector<MeetingMicrophoneDevice> microphoneDevices() const override;
    std::optional<QString> selectedMicrophoneID() const override;
    void selectMicrophone(const std::optional<QString>& id) override;
    std::optional<QString> resolvedMicrophoneName() const override;

    std::vector<AssistantTimelineEntry> assistantEntries() const override;
    bool assistantIsStreaming() const override;
    std::optional<QString> assistantErrorMessage() const override;
    void startNewPrivateChat() override;
    QCoro::Task<bool> sendPrivateQuestion(QString prompt, QString idempotencyKey) override;

    void startConfiguredCapture() override;
    void toggleCapturePause() override;
    void finishCapture() override;
    QCoro::Task<void> saveMeetingWorkspaceNote(QString note) override;
    QCoro::Task<void> refreshLiveMeetingState() override;
    QCoro::Task<void> persistActiveCaptureRecovery() override;
    void leaveWorkspace() override;
    void keep(QCoro::Task<void> task) override;
    KestraneFoundation::Sleeper sleeper() const override;

private:
    // An ordinary method rather than a signal, despite its name; it is connected to the
    // coordinator's phase and bookkeeping signals.
    void activeIDChanged();

    // Neither the model nor the assistant is owned, and both must outlive this object.
    MacAppModel& m_model;
    AssistantModel& m_assistant;
    // Turns null by itself when the bridge is destroyed, so the Meet getters fall back to no value
    // instead of using a dead pointer.
    QPointer<MeetSpeakerNotificationBridge> m_meetBridge;
    KestraneFoundation::Sleeper m_sleeper;
    // The id found at the last check; while it is empty, the next id counts as a gain and not as
    // an end.
    std::optional<QUuid> m_lastActiveID;
    std::uint64_t m_captureEpoch = 0;
    // Declared last and so destroyed first, while the members above still exist.
    KestraneFoundation::TaskSet m_tasks;
};

} // namespace KestraneMac
