#pragma once

#include <KestraneMac/Capture/CapturedFile.h>
#include <KestraneMac/Networking/LiveMeetingAudioRouter.h>
#include <KestraneMac/Models/ArtifactCaptureContext.h>
#include <KestraneMac/Models/CaptureRecords.h>

#include <KestraneFoundation/Injectables.h>
#include <KestraneFoundation/TaskSet.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSettings;
class QTimer;

namespace KestraneFoundation {
class WorkerQueue;
}

namespace KestranePlatform {
class ProcessActivity;
class ProcessActivityToken;
} // namespace KestranePlatform

namespace KestraneMac {

class CaptureQueueStore;
class MacCapabilityStore;
class MeetSpeakerBridge;
class MicrophoneRecorder;
class SystemAudioRecorder;

// What the coordinator takes by default and tests replace.
struct CaptureCoordinatorEnvironment {
    QSettings* defaults = nullptr; // the user defaults; the application's settings when null
    KestraneFoundation::Clock clock;
    std::function<std::unique_ptr<SystemAudioRecorder>()> makeSystemAudioRecorder;
    KestranePlatform::ProcessActivity* processActivity = nullptr; // the login manager's when null
};

// The one owner of the capture in progress: what the user typed and chose,
// the microphone and (for meetings) system-audio recorders, the level meter,
// the machine kept awake, live audio to the router, the health and growth
// watch, photos, and the mixed file a finished capture hands back. Persists
// nothing itself. Main thread only.
class CaptureCoordinator final : public QObject {
    Q_OBJECT

public:
    using Environment = CaptureCoordinatorEnvironment;

    CaptureCoordinator(CaptureQueueStore& queueStore, MeetSpeakerBridge& meetSpeakerBridge,
                       MacCapabilityStore& capabilities, std::unique_ptr<LiveMeetingAudioRouter> liveMeetingAudioRouter,
                       Environment environment = {}, QObject* parent = nullptr);
    ~CaptureCoordinator() override;

    static inline const QString systemAudioInterruptionMessage = QStringLiteral(
        "System audio recording stopped unexpectedly. Kestrane stopped the capture and is saving the audio recorded so far.");

    // Edited by the model and the capture screens.
    CaptureMode mode() const { return m_mode; }
    void setMode(CaptureMode mode);
    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    const QString& note() const { return m_note; }
    void setNote(const QString& note);
    const std::optional<ArtifactCaptureContext>& captureContext() const { return m_captureContext; }
    void setCaptureContext(std::optional<ArtifactCaptureContext> context);
    // An edit in place always announces a change.
    void editCaptureContext(const std::function<void(std::optional<ArtifactCaptureContext>&)>& edit);
    const std::optional<QString>& projectID() const { return m_projectID; }
    void setProjectID(std::optional<QString> projectID);

    // Written by the coordinator's operations.
    const CapturePhase& phase() const { return m_phase; }
    float microphoneLevel() const { return m_microphoneLevel; }
    const std::vector<CaptureAttachment>& attachments() const { return m_attachments; }

    MicrophoneRecorder& microphone() const { return *m_microphone; }
    LiveMeetingAudioRouter& liveMeetingAudioRouter() const { return *m_liveMeetingAudioRouter; }
    SystemAudioRecorder* systemAudioRecorder() const { return m_systemAudioRecorder.get(); }
    const std::optional<QUuid>& activeID() const { return m_activeID; }
    const std::optional<QString>& activeDirectory() const { return m_activeDirectory; }
    const std::optional<QDateTime>& microphoneStartedAt() const { return m_microphoneStartedAt; }
    const std::optional<QDateTime>& systemAudioStartedAt() const { return m_systemAudioStartedAt; }
    bool isActivityHeld() const { return bool(m_activityToken); }
    bool isMetering() const;
    bool isHealthMonitoring() const;
    const std::optional<QString>& pendingRecorderInterruption() const { return m_pendingRecorderInterruption; }
    bool reportedRecorderInterruption() const { return m_reportedRecorderInterruption; }
    bool growthWarningIssued() const { return m_growthWarningIssued; }
    bool growthAutoFinalizeRequested() const { return m_growthAutoFinalizeRequested; }

    // Set by the model; each called on the main thread with a message.
    std::function<void(const QString&)> onRecordingInterrupted;
    std::function<void(const QString&)> onCaptureGrowthWarning;
    std::function<void(const QString&)> onCaptureGrowthLimitReached;

    // The outcome is the phase. A start while recording or paused throws
    // CaptureError::alreadyRecording and leaves the running capture alone.
    QCoro::Task<void> start();
    QCoro::Task<CapturedFile> finish();
    void pause();
    void resume();
    QCoro::Task<void> cancel();
    void reset();
    void setLiveAudioHandler(LiveMeetingAudioRouter::Handler handler);
    // Returns once the recorders have handed the live audio they recorded up
    // to now to the router (a recorder whose thread lags hands it over late),
    // each within its stop's deadline.
    QCoro::Task<void> handOverLiveAudio();
    std::int64_t liveAudioStartMilliseconds(LiveMeetingAudioSource source) const;

    // Photos and recovery.
    QCoro::Task<void> addAttachments(std::vector<QString> paths);
    void markAttachmentUploaded(const QUuid& id, const QString& mediaID);
    // The mixed file, else the microphone's, whichever decodes; the files are
    // decoded whole, off the main thread.
    QCoro::Task<std::optional<QString>> recoverableFileURL() const;
    std::vector<CaptureAudioSource> activeRecoveryAudioSources(const std::map<CaptureAudioSourceKind, QUuid>& ids) const;
    std::optional<ArtifactCaptureContext> liveMeetingCaptureContext(const QDateTime& at);

    // One tick of the 2 s health and growth watch (its timer calls it).
    void checkRecorderHealth();
    // One tick of the 0.1 s meter.
    void copyMicrophoneLevel();

    static QString mimeType(const QString& extension);

signals:
    void modeChanged();
    void titleChanged();
    void noteChanged();
    void phaseChanged();
    void microphoneLevelChanged();
    void attachmentsChanged();
    void captureContextChanged();
    void projectIDChanged();
    void bookkeepingChanged();
    // reset() made way for another capture.
    void captureReset();

private:
    void setPhase(CapturePhase phase);
    void setMicrophoneLevel(float level);
    void setAttachments(std::vector<CaptureAttachment> attachments);
    void beginMetering();
    void endMetering();
    void beginCaptureActivity();
    void endCaptureActivity();
    void attachLiveAudioHandler();
    void beginHealthMonitoring();
    void endHealthMonitoring();
    void checkCaptureGrowth();
    void handleRecorderInterruption(const QString& message);
    QCoro::Task<void> stopAfterUnhandledInterruption(QString message);
    QCoro::Task<void> cleanUpFailedCapture();
    void failStart(const std::exception_ptr& error);
    [[noreturn]] void failFinish(const std::exception_ptr& error);
    void clearCaptureBookkeeping();
    QDateTime now() const { return m_clock(); }
    static std::int64_t fileSize(const QString& path);
    QCoro::Task<void> logAudioMetrics(QString role, QString path);

    CaptureMode m_mode = CaptureMode::meeting;
    QString m_title;
    QString m_note;
    CapturePhase m_phase;
    float m_microphoneLevel = 0;
    std::vector<CaptureAttachment> m_attachments;
    std::optional<ArtifactCaptureContext> m_captureContext;
    std::optional<QString> m_projectID;
    CaptureQueueStore& m_queueStore;
    MeetSpeakerBridge& m_meetSpeakerBridge;
    MacCapabilityStore& m_capabilities;
    std::unique_ptr<QSettings> m_ownDefaults;
    std::unique_ptr<MicrophoneRecorder> m_microphone;
    std::unique_ptr<SystemAudioRecorder> m_systemAudioRecorder;
    QTimer* m_meterTimer = nullptr;
    std::optional<QUuid> m_activeID;
    std::optional<QString> m_activeDirectory;
    std::optional<QDateTime> m_microphoneStartedAt;
    std::optional<QDateTime> m_systemAudioStartedAt;
    std::shared_ptr<KestranePlatform::ProcessActivityToken> m_activityToken;
    QTimer* m_healthTimer = nullptr;
    std::optional<QString> m_pendingRecorderInterruption;
    bool m_reportedRecorderInterruption = false;
    bool m_growthWarningIssued = false;
    bool m_growthAutoFinalizeRequested = false;
    std::unique_ptr<LiveMeetingAudioRouter> m_liveMeetingAudioRouter;

    KestraneFoundation::Clock m_clock;
    std::function<std::unique_ptr<SystemAudioRecorder>()> m_makeSystemAudioRecorder;
    std::unique_ptr<KestranePlatform::ProcessActivity> m_ownProcessActivity;
    KestranePlatform::ProcessActivity* m_processActivity = nullptr;
    std::unique_ptr<KestraneFoundation::WorkerQueue> m_validation;
    KestraneFoundation::TaskSet m_tasks;
};

} // namespace KestraneMac
