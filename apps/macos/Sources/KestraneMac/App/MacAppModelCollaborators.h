#pragma once

#include <KestraneMac/Networking/LiveMeetingAudioRouter.h>
#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactResponses.h>
#include <KestraneMac/Capture/LiveMeetingTranscriptionRecords.h>
#include <KestraneMac/Models/CaptureRecords.h>
#include <KestraneMac/Models/MeetingCandidate.h>
#include <KestraneMac/Models/LiveSyncSnapshot.h>
#include <KestraneMac/Models/TaskRecords.h>
#include <KestraneMac/Models/UserProfile.h>

#include <KestraneDocuments/CaptureLifecycleModels/CaptureCreationRecords.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>
#include <KestraneDocuments/DocumentSources/RecordingPlaybackPermission.h>

#include <KestraneFoundation/Cancellation.h>

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace KestraneDocuments {
class LifecycleTask;
}

namespace KestraneMac {

class ArtifactDocumentDomain;
class CaptureCoordinator;
struct UserProfile;

// What the application model needs of the session's collaborators. Each
// subsystem brings its real class behind one of these; until it has landed the
// application passes an inactive one that reports nothing running. Every
// collaborator calls its onChange (set by the model) when a flag the model
// derives from changes. All main thread.

class MeetingDetection {
public:
    virtual ~MeetingDetection() = default;
    virtual void start() = 0;
    // Sign-out: the poll timer is stopped and forgotten.
    virtual void invalidateTimer() = 0;
    // The meeting offered on the screen, and muting it for 30 minutes.
    virtual std::optional<MeetingCandidate> candidate() const { return std::nullopt; }
    virtual void dismiss() {}
};

class CalendarCoordination {
public:
    virtual ~CalendarCoordination() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual QCoro::Task<void> refresh(bool silently) = 0;
    // The account's upcoming events, in the calendar's order.
    virtual std::vector<CalendarEvent> events() const { return {}; }
    // A scheduled meeting about to start that was not dismissed.
    virtual std::optional<MeetingCandidate> scheduledPromptCandidate() const { return std::nullopt; }
    // The first timed event starting at `at` or up to 900 s later.
    virtual std::optional<CalendarEvent> calendarMatch(const QDateTime& at) const
    {
        Q_UNUSED(at);
        return std::nullopt;
    }
    virtual std::optional<CalendarEvent> event(const std::optional<QString>& id) const
    {
        Q_UNUSED(id);
        return std::nullopt;
    }
    // The scheduled prompt skips the event until then.
    virtual void dismissUntil(const QString& eventID, const QDateTime& until)
    {
        Q_UNUSED(eventID);
        Q_UNUSED(until);
    }
    // Set by the model: the service refused the session.
    std::function<QCoro::Task<void>()> onAuthenticationRequired;
    // Set by the model: the events or the calendar's clock moved, so the
    // scheduled prompt may offer another meeting.
    std::function<void()> onChange;
};

class PhoneCoordination {
public:
    virtual ~PhoneCoordination() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Tells the service this desktop takes no more calls, while the session
    // it needs is still stored (a sign-out removes it next, then stops the
    // phone). Sent on behalf of the account signed in when it is called and
    // waited for only a bounded time. Never fails.
    virtual QCoro::Task<void> withdrawPresence() = 0;
    // A sign-out that could not remove the session: the desktop is ready for
    // calls again, with the call in progress and the profile left as they are.
    virtual void resumePresence() = 0;
    // The result is not used by the model; fails with the read's error.
    virtual QCoro::Task<void> refreshProfile(bool force) = 0;
    virtual QCoro::Task<void> refreshReadiness() = 0;
    virtual bool saveCallRecordings() const = 0;
    virtual void setSaveCallRecordings(bool value) = 0;
    virtual bool hasActiveCall() const = 0;
    virtual bool hasPendingIncomingCall() const = 0;
    virtual bool isDirectInboundRinging() const = 0;
    virtual bool isBridging() const = 0;
    std::function<void(std::optional<UserProfile>)> onProfileChanged;
    std::function<void()> onChange;
    // Set by the model: a call ended (the far side's hang-up or the user's).
    std::function<void()> onCallEnded;
};

class AssistantSession {
public:
    virtual ~AssistantSession() = default;
    virtual QCoro::Task<void> refreshCapabilities() = 0;
    virtual QCoro::Task<void> reset() = 0;
    virtual bool isVoiceSessionActive() const = 0;
    // Ends a voice conversation before the account's session goes, and waits
    // a bounded time for its last exchanges to be saved under that session.
    virtual QCoro::Task<void> endVoiceSessionForSignOut() = 0;
    std::function<void()> onChange;
};

class CaptureGuideCoordination {
public:
    virtual ~CaptureGuideCoordination() = default;
    virtual QCoro::Task<void> activate(QString accountID) = 0;
    virtual QCoro::Task<void> invalidate() = 0;
    virtual void setOnline(bool online) = 0;
    // The source player: what it admitted when playback started, and stop().
    virtual std::optional<KestraneDocuments::RecordingPlaybackPermission> admittedPlaybackPermission() const = 0;
    virtual void stopPlayback() = 0;
    // Set by the model: the player's current permission.
    std::function<KestraneDocuments::RecordingPlaybackPermission()> playbackPermission;
    // Set by the model: the service refused the session.
    std::function<void()> onAuthenticationLoss;
};

class LiveTranscription {
public:
    virtual ~LiveTranscription() = default;
    // A capture starts recording: its sources, where each starts on the
    // capture's time line, and its journal folder and account. Never fails.
    virtual void prepare(const std::set<LiveMeetingAudioSource>& sources,
                         const std::map<LiveMeetingAudioSource, std::int64_t>& captureStartMillisecondsBySource,
                         std::optional<QString> journalDirectory, std::optional<QString> accountID)
    {
        Q_UNUSED(sources);
        Q_UNUSED(captureStartMillisecondsBySource);
        Q_UNUSED(journalDirectory);
        Q_UNUSED(accountID);
    }
    // Opens the streams of the capture's artifact; throws when it cannot.
    virtual QCoro::Task<void> start(QString artifactID, std::set<LiveMeetingAudioSource> sources,
                                    std::int64_t captureOffsetMilliseconds, std::optional<QUuid> recordingSessionID)
    {
        Q_UNUSED(artifactID);
        Q_UNUSED(sources);
        Q_UNUSED(captureOffsetMilliseconds);
        Q_UNUSED(recordingSessionID);
        co_return;
    }
    // One chunk of PCM of a source ("microphone" or "system").
    virtual QCoro::Task<void> send(QByteArray data, QString source)
    {
        Q_UNUSED(data);
        Q_UNUSED(source);
        co_return;
    }
    // Orderly end: flushes, ends every socket, closes; true when every
    // stream ended completely.
    virtual QCoro::Task<bool> stop() = 0;
    // Set by the model; called on the main thread.
    std::function<void(LiveMeetingTranscriptionStatus)> onStatus;
    std::function<void(QString artifactID, LiveMeetingTranscriptionEvent event)> onEvent;
};

// The choice for the next living capture (document type, reporting date).
class LivingCaptureSelecting {
public:
    virtual ~LivingCaptureSelecting() = default;
    // No action chosen, "Ordinary capture", no custom date, the current zone.
    virtual void reset() = 0;
    virtual std::optional<QUuid> actionVersionID() const = 0;
    virtual void setActionVersionID(std::optional<QUuid> id) = 0;
    virtual QString documentTitle() const = 0;
    // Absent unless an action version and a custom date are chosen.
    virtual std::optional<QString> reportingDateValue() const = 0;
    virtual QString reportingTimezone() const = 0;
};

// Creating a living capture while nothing records.
class IdleCaptureCreating {
public:
    virtual ~IdleCaptureCreating() = default;
    virtual bool busy() const = 0;
    // The service's answer, or none on failure (kept in failure()).
    virtual QCoro::Task<std::optional<KestraneDocuments::CreateLivingCaptureResponse>>
    open(KestraneDocuments::CreateLivingCaptureRequest request, KestraneFoundation::RequestContext context) = 0;
    virtual std::optional<KestraneDocuments::CreateLivingCaptureRequest> acceptedRequest() const = 0;
    virtual std::optional<KestraneDocuments::DocumentFailure> failure() const = 0;
    // Called when busy or failure change.
    std::function<void()> onChange;
};

// The signed-in account's entry to the documents package.
class DocumentDomainSession {
public:
    virtual ~DocumentDomainSession() = default;
    virtual QCoro::Task<void> activate(QString accountID) = 0;
    // Sign-out: raises the domain's lifecycle once and tears it down.
    virtual QCoro::Task<void> deactivate() = 0;
    virtual void updateRecordingPlayback(const QString& accountID, std::optional<bool> save,
                                         std::optional<bool> show) = 0;
    virtual KestraneDocuments::RecordingPlaybackPermission recordingPlaybackPermission() const = 0;
    // The living-capture choice, and idle creation while an account is active.
    virtual LivingCaptureSelecting* captureSelection() { return nullptr; }
    virtual IdleCaptureCreating* idleCreation() { return nullptr; }
    // The documents package itself, which hands out the document and query
    // controllers the views use; none in tests that only watch the session.
    virtual ArtifactDocumentDomain* domain() { return nullptr; }
    // Set by the model: idleCreation() was made or dropped.
    std::function<void()> onIdleCreationChanged;
};

// The capture in progress as the model sees it.
class CaptureState {
public:
    virtual ~CaptureState() = default;
    virtual CapturePhase phase() const = 0;
    virtual std::optional<QUuid> activeID() const = 0;
    virtual void pause() = 0;
    // Recorded audio no longer reaches live transcription.
    virtual void detachLiveAudio() = 0;
    // The next capture's draft, which the default project must not disturb
    // once the user wrote in it, and the project it is filed under.
    virtual QString note() const = 0;
    virtual bool hasAttachments() const = 0;
    virtual void setProjectID(std::optional<QString> projectID) = 0;

    virtual CaptureMode mode() const { return CaptureMode::meeting; }
    // Installs the live-audio handler on the router (waiting for its queue),
    // then attaches the recorders' live audio to the router again.
    virtual void routeLiveAudio(LiveMeetingAudioRouter::Handler handler) { (void)handler; }
    std::function<void()> onChange;
};

// Capture control members the session drives.
class CaptureControl {
public:
    virtual ~CaptureControl() = default;
    // Stand-ins of the model's own registration and photo uploads, for a
    // model that drives no capture coordinator.
    virtual QCoro::Task<void> startLiveMeetingArtifact() { co_return; }
    virtual QCoro::Task<void> uploadLiveCaptureAttachments() { co_return; }
    // Finishes the paused capture and stores it in the queue under its owner.
    virtual QCoro::Task<void> preserveCaptureAfterSignOut(std::optional<QString> owner, std::optional<QString> serverID,
                                                          bool retainsRecording) = 0;
};

// What a detail file of the read cache holds.
struct CachedArtifactDetail {
    ArtifactDetailResponse response;
    std::vector<KestraneTask> tasks;
    bool operator==(const CachedArtifactDetail&) const = default;
};

// The per-account read cache: the artifact list and opened details.
class ArtifactReadCaching {
public:
    virtual ~ArtifactReadCaching() = default;
    // Never fail: anything unusable reads as empty.
    virtual QCoro::Task<std::vector<Artifact>> artifacts(QString accountID) = 0;
    virtual QCoro::Task<std::optional<CachedArtifactDetail>> detail(QString artifactID, QString accountID) = 0;
    virtual QCoro::Task<void> saveArtifacts(std::vector<Artifact> artifacts, QString accountID,
                                            std::stop_token stop) = 0;
    virtual QCoro::Task<void> saveDetail(CachedArtifactDetail detail, QString accountID, std::stop_token stop) = 0;
    virtual QCoro::Task<void> removeDetail(QString artifactID, QString accountID, std::stop_token stop) = 0;
    // The incremental sync snapshot; a cache without that slot reads the
    // empty snapshot and keeps nothing.
    virtual QCoro::Task<LiveSyncSnapshot> liveSnapshot(QString accountID);
    virtual QCoro::Task<void> saveLiveSnapshot(LiveSyncSnapshot snapshot, QString accountID, std::stop_token stop);
};

// Artifact polling, driven by the model.
class ArtifactSyncing {
public:
    virtual ~ArtifactSyncing() = default;
    virtual bool isStarted() const = 0;
    virtual void start(bool applicationActive) = 0;
    virtual void setApplicationActive(bool active, const QDateTime& now) = 0;
    // A full refresh; the task can be awaited.
    virtual std::shared_ptr<KestraneDocuments::LifecycleTask> enqueueFull(bool surfaceErrors) = 0;
    virtual void stop() = 0;
    // While the push channel is connected polling stands aside; when it drops
    // polling resumes with an immediate refresh.
    virtual bool liveUpdatesOwnFreshness() const = 0;
    virtual void setLiveUpdatesOwnFreshness(bool value) = 0;
    // A call just ended: its recording shows up soon, so polling looks sooner.
    virtual void noteCallEnded(const QDateTime& now) = 0;
};

// The six operations a sync coordinator is built with.
struct ArtifactSyncOperations {
    std::function<QCoro::Task<std::vector<Artifact>>(std::stop_token)> fetchLatest;
    std::function<QCoro::Task<std::vector<Artifact>>(std::stop_token)> fetchFull;
    std::function<QCoro::Task<void>(std::vector<Artifact>)> applyLatest;
    std::function<QCoro::Task<void>(std::vector<Artifact>)> applyFull;
    std::function<void(std::exception_ptr, bool)> handleError;
    std::function<void()> handleAuthenticationLoss;
};

// Inactive collaborators: what the application passes until a subsystem's
// own class lands. They run nothing and report nothing running.
namespace InactiveCollaborators {
std::unique_ptr<MeetingDetection> meetingDetection();
std::unique_ptr<AssistantSession> assistant();
std::unique_ptr<CaptureGuideCoordination> captureGuides();
std::unique_ptr<LiveTranscription> liveTranscription();
} // namespace InactiveCollaborators

// The capture coordinator as the model's capture state.
std::unique_ptr<CaptureState> captureStateOf(CaptureCoordinator& coordinator);

} // namespace KestraneMac
