#pragma once

#include <KestraneMac/Networking/APIEnvironment.h>
#include <KestraneMac/Networking/APIRequest.h>
#include <KestraneMac/Networking/CaptureGuideAPI.h>
#include <KestraneMac/Networking/VoiceAssistantAPIProviding.h>

#include <KestraneDocuments/DocumentAPI/DocumentRequestOperation.h>

#include <KestraneFoundation/AsyncMutex.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/Injectables.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace KestraneDocuments {
class CaptureLifecycleCommand;
class CaptureLifecycleReceipt;
struct CaptureSegmentManifest;
struct CaptureSegmentResponse;
struct RecordingSessionResponse;
} // namespace KestraneDocuments

namespace KestraneMac {

class APIPath;
class CredentialStore;
struct AuthSession;
// Records of the artifact, upload, people and live meeting operations.
struct Artifact;
struct ArtifactListResponse;
struct ArtifactDetailResponse;
struct CreateArtifactRequest;
struct CreateArtifactResponse;
struct ArtifactUpdateRequest;
struct CalendarEvent;
struct ArtifactPerson;
struct ArtifactPersonActionResponse;
struct ArtifactShareLinkResponse;
struct ArtifactShareTargetResponse;
struct ArtifactPersonMeetingShareResponse;
struct ArtifactMediaUploadResponse;
struct MultipartUploadCheckpoint;
struct MultipartUploadCompletion;
struct LiveMeetingState;
struct LiveMeetingStateUpdateRequest;

// Records of the task, account, project and calendar operations.
struct Artifact;
struct CalendarConnection;
struct CalendarEventsResponse;
struct KestraneProject;
struct KestraneTask;
struct OrgDirectoryResponse;
struct ProjectMember;
struct ProjectOrganizationSelection;
struct UserProfile;
struct UserSettingsResponse;
struct LiveSyncReadiness;
struct LiveSyncPage;
struct AgentApprovalDecision;
// Records of the telephony operations.
struct TelnyxCredentials;
struct TelnyxReadiness;
struct PendingCallsResponse;
struct SuccessResponse;
struct DesktopPresenceRequest;
struct PhoneContact;
struct AgentApprovalResponse;
struct AgentCapabilitiesResponse;
struct AgentStartRunResponse;
struct AgentThreadListResponse;
struct AgentThreadSummary;
struct AgentThreadView;
struct ArtifactAssistantStartDTO;
struct ArtifactAssistantStartResponseDTO;
struct ArtifactAssistantSuggestionsDTO;

// How one JSON call is sent: extra headers, whether it is authorised, whether
// a 401 answer may refresh the session and retry once, and the caller's
// cancellation and account binding.
//
//   APIRequestOptions options{.context = context};   // a named local
//   APIRequestOptions().withContext(context).withHeader("Idempotency-Key", key)
//
// g++ 12 destroys a braced aggregate temporary inside a co_await expression
// twice: never write {.context = ...} (or {}) inside the awaited call itself.
struct APIRequestOptions {
    APIRequestOptions& withHeader(const QByteArray& name, const QByteArray& value)
    {
        extraHeaders[name] = value;
        return *this;
    }
    APIRequestOptions& withoutAuthorization()
    {
        requiresAuth = false;
        return *this;
    }
    APIRequestOptions& withoutAuthRetry()
    {
        canRetryAuth = false;
        return *this;
    }
    APIRequestOptions& withContext(KestraneFoundation::RequestContext requestContext)
    {
        context = std::move(requestContext);
        return *this;
    }

    HTTPHeaderMap extraHeaders;
    bool requiresAuth = true;
    bool canRetryAuth = true;
    KestraneFoundation::RequestContext context;
};

// The one client of the cloud service. It keeps no session in memory: every
// authorised request reads the keychain session again, so sign-in and
// sign-out take effect for the next request.
//
// An endpoint operation names its path, method and records and runs the
// shared pipeline:
//
//   QCoro::Task<ArtifactDetailResponse> KestraneAPIClient::artifactDetail(QString id, RequestContext context)
//   {
//       co_return co_await request<ArtifactDetailResponse>(
//           APIPath("/api/v3/artifacts").segment(id).text(), "GET", APIRequestOptions().withContext(context));
//   }
//
// request<R>() lives in KestraneAPIClientRequest.h, which endpoint sources include.
class KestraneAPIClient : public QObject, public CaptureGuideAPI, public VoiceAssistantAPIProviding {
    Q_OBJECT
public:
    KestraneAPIClient(QUrl baseURL, std::shared_ptr<CredentialStore> credentialStore, QNetworkAccessManager* session,
                      APIClientMetadata metadata, QObject* parent = nullptr);
    ~KestraneAPIClient() override;

    const QUrl& baseURL() const { return m_baseURL; }
    CredentialStore& credentialStore() const { return *m_credentialStore; }
    const std::shared_ptr<CredentialStore>& sharedCredentialStore() const { return m_credentialStore; }
    QNetworkAccessManager* session() const { return m_session; }
    const APIClientMetadata& metadata() const { return m_metadata; }

    // Version facts of the main bundle for the presence body: the version
    // text ("0" when missing) and the build as a number (0 when not one).
    static QString appVersion();
    static qint64 buildNumber();

    // The time source of session expiry; the system clock unless replaced.
    void setClock(KestraneFoundation::Clock clock);
    // The idle timeout of ordinary requests (60 s).
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }
    std::chrono::milliseconds requestTimeout() const { return m_requestTimeout; }

    // ---- Session
    QCoro::Task<std::optional<AuthSession>> savedSession();
    // The account of the stored session's ID token; none when signed out.
    QCoro::Task<std::optional<QString>> accountIdentifier();

    // ---- Sign-in
    QCoro::Task<AuthSession> login(QString username, QString password,
                                   KestraneFoundation::RequestContext context = {});
    QCoro::Task<QUrl> googleSSOAuthorizationURL(QString redirectUri, QString state, QString codeChallenge,
                                                KestraneFoundation::RequestContext context = {});
    QCoro::Task<AuthSession> loginWithGoogle(QString code, QString redirectUri, QString codeVerifier,
                                             KestraneFoundation::RequestContext context = {});
    // Removes the stored session; nothing is sent to the service.
    QCoro::Task<void> logout();

    // ---- Tasks, account, projects and calendar
    // Listings gather every page (see PagedListing) and fail as a whole when a page fails.

    // The account's tasks, or those of one artifact.
    QCoro::Task<std::vector<KestraneTask>> listTasks(std::optional<QString> artifactID,
                                                     KestraneFoundation::RequestContext context = {});
    // Marks a task done (stamped with the current time) or not done.
    QCoro::Task<KestraneTask> updateTask(QString id, bool completed, KestraneFoundation::RequestContext context = {});
    // Assigns a task to one of its artifact's people, or to nobody.
    QCoro::Task<KestraneTask> updateTaskAssignee(QString id, std::optional<QString> personID,
                                                 KestraneFoundation::RequestContext context = {});

    QCoro::Task<UserSettingsResponse> userSettings(KestraneFoundation::RequestContext context = {});
    QCoro::Task<UserProfile> userProfile(KestraneFoundation::RequestContext context = {});
    // The organisation's people; an absent or empty search asks for everyone.
    QCoro::Task<OrgDirectoryResponse> organizationDirectory(std::optional<QString> search,
                                                            KestraneFoundation::RequestContext context = {});
    QCoro::Task<ProjectOrganizationSelection> projectOrganizationSelection(KestraneFoundation::RequestContext context = {});

    QCoro::Task<std::vector<KestraneProject>> listProjects(KestraneFoundation::RequestContext context = {});
    QCoro::Task<KestraneProject> createProject(QString name, std::optional<QString> addressText,
                                               KestraneFoundation::RequestContext context = {});
    QCoro::Task<std::vector<Artifact>> listProjectArtifacts(QString projectID, KestraneFoundation::RequestContext context = {});
    QCoro::Task<std::vector<KestraneTask>> listProjectTasks(QString projectID, KestraneFoundation::RequestContext context = {});
    QCoro::Task<std::vector<ProjectMember>> listProjectMembers(QString projectID,
                                                               KestraneFoundation::RequestContext context = {});
    QCoro::Task<void> linkArtifact(QString artifactID, QString toProject, KestraneFoundation::RequestContext context = {});
    // An answer whose success is false fails with the service's message.
    QCoro::Task<void> unlinkArtifact(QString artifactID, QString fromProject, KestraneFoundation::RequestContext context = {});

    QCoro::Task<CalendarConnection> googleCalendarStatus(KestraneFoundation::RequestContext context = {});
    // The page on which the user grants the service access to the calendar.
    QCoro::Task<QUrl> startGoogleCalendarOAuth(KestraneFoundation::RequestContext context = {});
    QCoro::Task<CalendarEventsResponse> upcomingCalendarEvents(KestraneFoundation::RequestContext context = {});
    QCoro::Task<CalendarConnection> disconnectGoogleCalendar(KestraneFoundation::RequestContext context = {});

    // ---- Artifacts, uploads, people and sharing, live meetings
    // (KestraneAPIClientArtifacts.cpp, KestraneAPIClientUploads.cpp,
    // KestraneAPIClientMultipart.cpp, KestraneAPIClientLiveMeeting.cpp)
    // Every artifact, page after page of 100 in the service's order, until a page
    // says there is no more, names no new cursor, or 1,000 have been gathered.
    QCoro::Task<std::vector<Artifact>> listArtifacts(KestraneFoundation::RequestContext context = {});
    QCoro::Task<ArtifactListResponse> listArtifactsPage(int limit, std::optional<QString> cursor,
                                                        std::optional<QString> search, std::optional<QString> type,
                                                        KestraneFoundation::RequestContext context = {});
    QCoro::Task<ArtifactDetailResponse> artifactDetail(QString id, KestraneFoundation::RequestContext context = {});
    QCoro::Task<CreateArtifactResponse> createArtifact(CreateArtifactRequest request, KestraneFoundation::RequestContext context = {});
    QCoro::Task<Artifact> updateArtifact(QString id, ArtifactUpdateRequest payload, KestraneFoundation::RequestContext context = {});
    // An update of the whole tag list alone (archive and restore).
    QCoro::Task<Artifact> updateArtifact(QString id, std::vector<QString> tags, KestraneFoundation::RequestContext context = {});
    QCoro::Task<Artifact> updateSpeakerAttribution(QString artifactID, QString speakerID, QString name,
                                                   KestraneFoundation::RequestContext context = {});
    QCoro::Task<Artifact> linkArtifactCalendarEvent(QString artifactID, CalendarEvent event, KestraneFoundation::RequestContext context = {});
    // Fails with the service's message when it answers that nothing was deleted.
    QCoro::Task<void> deleteArtifact(QString id, KestraneFoundation::RequestContext context = {});

    QCoro::Task<ArtifactPerson> linkArtifactPerson(QString artifactID, QString personID, QString email,
                                                   KestraneFoundation::RequestContext context = {});
    QCoro::Task<ArtifactPerson> addArtifactPerson(QString artifactID, std::optional<QString> name,
                                                  std::optional<QString> email, KestraneFoundation::RequestContext context = {});
    QCoro::Task<ArtifactPersonActionResponse> inviteOrAddArtifactPerson(QString artifactID, QString personID,
                                                                        KestraneFoundation::RequestContext context = {});
    QCoro::Task<ArtifactShareLinkResponse> createArtifactShareLink(QString artifactID, KestraneFoundation::RequestContext context = {});
    QCoro::Task<ArtifactShareTargetResponse> resolveArtifactShareTarget(QString token, KestraneFoundation::RequestContext context = {});
    QCoro::Task<ArtifactPersonMeetingShareResponse> createArtifactMeetingLink(QString artifactID, KestraneFoundation::RequestContext context = {});
    QCoro::Task<ArtifactPersonMeetingShareResponse> emailArtifactMeeting(QString artifactID, QString personID,
                                                                         QString shareToken, KestraneFoundation::RequestContext context = {});

    // The size of a local file; serverMessage when it is empty or not a regular
    // file, FileAccessError when the file system cannot tell.
    static qint64 currentFileSize(const QString& filePath);
    // The whole file in one request into an existing artifact; a 401 refreshes
    // the session and sends the file once more.
    QCoro::Task<Artifact> uploadDocumentArtifact(QString id, QString filePath, QString mimeType, KestraneFoundation::RequestContext context = {});
    // One photo into an artifact's media. Fails with the service's message when
    // it answers that the upload did not succeed.
    QCoro::Task<ArtifactMediaUploadResponse> uploadArtifactMedia(QString artifactID, QString filePath, QString mimeType,
                                                                 QString mediaType, qint64 offsetMilliseconds,
                                                                 std::optional<qint64> captureSequence,
                                                                 KestraneFoundation::RequestContext context = {});
    QCoro::Task<Artifact> processArtifact(QString id, KestraneFoundation::RequestContext context = {});

    // Receives every new resume point of a multipart upload; the upload waits
    // for it and stops with its error.
    using MultipartCheckpointHandler = std::function<QCoro::Task<void>(MultipartUploadCheckpoint)>;
    // Moves a file of at most 2 GiB into an artifact in parts, resuming from the
    // checkpoint of an earlier attempt.
    QCoro::Task<MultipartUploadCompletion> uploadArtifactMultipart(
        QString artifactID, QString filePath, QString mimeType, QString target, std::optional<QString> mediaType,
        std::optional<qint64> offsetMilliseconds, std::optional<qint64> captureSequence,
        std::optional<QUuid> recordingSessionID, std::optional<MultipartUploadCheckpoint> checkpoint,
        MultipartCheckpointHandler onCheckpoint, KestraneFoundation::RequestContext context = {});
    // Gives up an upload session; the service drops its parts.
    QCoro::Task<void> abortArtifactMultipartUpload(QString artifactID, QString sessionID, KestraneFoundation::RequestContext context = {});

    QCoro::Task<LiveMeetingState> liveMeetingState(QString artifactID, std::optional<QUuid> recordingSessionID,
                                                   KestraneFoundation::RequestContext context = {});
    QCoro::Task<LiveMeetingState> updateLiveMeetingState(QString artifactID, LiveMeetingStateUpdateRequest body,
                                                         QString idempotencyKey, std::optional<QUuid> recordingSessionID,
                                                         KestraneFoundation::RequestContext context = {});
    // Hands one range of recovered live audio to the service. Returns normally
    // only once the service holds the range or the backfill is closed; a range
    // queued or just uploaded fails with "Audio recovery is queued". A caller
    // that retries may pass the range's SHA-256, taken once.
    QCoro::Task<void> backfillDesktopAudio(QString artifactID, QString source, qint64 startMilliseconds, QByteArray pcm,
                                           std::optional<QUuid> recordingSessionID, KestraneFoundation::RequestContext context = {},
                                           std::optional<QByteArray> sha256 = std::nullopt);

    // ---- Capture guides (KestraneAPIClientCaptureGuides.cpp)
    QCoro::Task<CaptureGuideSnapshot> captureGuide(QString id, KestraneFoundation::RequestContext context = {}) override;
    QCoro::Task<CaptureGuideSource> captureGuideSource(QString captureID, QString kind, QString sourceID,
                                                       KestraneFoundation::RequestContext context = {}) override;
    QCoro::Task<CaptureGuideMutationReceipt> applyCaptureGuideMutation(CaptureGuideMutation mutation,
                                                                       KestraneFoundation::RequestContext context = {}) override;
    QCoro::Task<CaptureGuideMutationReceipt> requestCaptureGuideEvaluation(QString captureID, QString trigger, QString operationID,
                                                                           KestraneFoundation::RequestContext context = {}) override;
    // The authorised GET of a capture's guide event stream ("text/event-stream",
    // no caching, 120 s idle time-out); `refresh` renews the session first.
    QCoro::Task<APIRequest> captureGuideStreamRequest(QString id, bool refresh, KestraneFoundation::RequestContext context = {});

    // ---- Document and lifecycle transports

    // The request operation of the documents and skills packages: one
    // authorised JSON call for the account, with a JSON body when given. The
    // answer's bytes come back unchanged once they are known to be JSON; an
    // answer that arrives after that account signed out is dropped
    // (CancellationError).
    QCoro::Task<QByteArray> documentRequest(QString accountID, QString path, QString method,
                                            std::optional<QByteArray> body,
                                            KestraneFoundation::RequestContext context = {});
    // documentRequest as the packages' request operation; once this client is
    // gone, every call fails with CancellationError.
    KestraneDocuments::DocumentRequestOperation documentRequestOperation();
    // Sends one lifecycle command at once, outside the outbox, for the account
    // bound in the context; CancellationError when none is bound.
    QCoro::Task<KestraneDocuments::CaptureLifecycleReceipt>
    captureLifecycle(KestraneDocuments::CaptureLifecycleCommand command, KestraneFoundation::RequestContext context);
    // Whether living captures (or, with `unified`, the unified capture) are on
    // for the signed-in account on this service root, as last read; `refresh`
    // reads the service first. Never fails: false when nothing is known.
    QCoro::Task<bool> livingCaptureAvailability(bool refresh, bool unified,
                                                KestraneFoundation::RequestContext context = {});
    // The user-defaults key of that answer for an account on this service root.
    QString livingCapabilityKey(const QString& accountID) const;

    // ---- Recording sessions of living captures (KestraneAPIClientRecordingSessions.cpp)

    // "/api/v4/captures/<capture>/sessions/<session>", both ids in lower case.
    static APIPath recordingPath(const QUuid& captureID, const QUuid& sessionID);
    // "" without a session, else the separator and "recordingSessionId=<lower-case id>".
    static QString recordingQuery(const std::optional<QUuid>& sessionID, const QString& separator);
    // The session, checked to be the asked session of the asked capture
    // (invalidResponse otherwise).
    QCoro::Task<KestraneDocuments::RecordingSessionResponse> recordingSession(QUuid captureID, QUuid sessionID,
                                                                              KestraneFoundation::RequestContext context = {});
    // Registers a segment's manifest; the answer must echo the manifest.
    QCoro::Task<KestraneDocuments::CaptureSegmentResponse>
    registerRecordingSegment(QUuid captureID, QUuid sessionID, KestraneDocuments::CaptureSegmentManifest manifest,
                             KestraneFoundation::RequestContext context = {});
    // Sends a registered segment's bytes; the answer must be that segment, available.
    // A 401 refreshes the session and sends once more when `canRetryAuth`.
    QCoro::Task<KestraneDocuments::CaptureSegmentResponse>
    uploadRecordingSegment(QUuid captureID, QUuid sessionID, QString segmentID, QByteArray data, bool canRetryAuth,
                           KestraneFoundation::RequestContext context = {});

    // ---- Event streams (KestraneAPIClientEventStreams.cpp)

    // The request that opens one artifact's change feed for the account,
    // resuming after `after` when given; `refresh` renews the session first.
    // The account is checked against the stored session before and after the
    // request is built: another account, or none, is a CancellationError.
    QCoro::Task<APIRequest> artifactEventRequest(QString accountID, QString artifactID, std::optional<qint64> after,
                                                 bool refresh, KestraneFoundation::RequestContext context = {});

    // ---- Push channel and incremental sync (KestraneAPIClientLiveSync.cpp)

    // The authorised GET of the account's push channel ("/api/v4/events",
    // "text/event-stream", 45 s); `refresh` renews the session first.
    QCoro::Task<APIRequest> appUpdateRequest(bool refresh, KestraneFoundation::RequestContext context = {});
    // Whether the changes feed is ready for the account.
    QCoro::Task<LiveSyncReadiness> liveSyncReadiness(KestraneFoundation::RequestContext context = {});
    // One page of the changes feed of artifacts and tasks, 100 at most, from
    // the cursor when given. Its contents are the caller's to check.
    QCoro::Task<LiveSyncPage> liveSyncPage(std::optional<QString> cursor, KestraneFoundation::RequestContext context = {});

    // ---- Assistant threads, runs, the per-note assistant and voice calls
    // (KestraneAPIClientAgent.cpp). Calls that carry an Idempotency-Key, and the
    // delete, are sent once: no refresh on 401, and an answer that does not
    // decode fails with the decoder's own error.
    QCoro::Task<AgentThreadListResponse> agentListThreads(KestraneFoundation::RequestContext context = {});
    // Through documentRequest, bound to the stored session's account.
    QCoro::Task<AgentCapabilitiesResponse> agentCapabilities(KestraneFoundation::RequestContext context = {});
    // POST when ensure (the service starts preparing them), GET otherwise.
    QCoro::Task<ArtifactAssistantSuggestionsDTO> artifactAssistantSuggestions(QString artifactID, bool ensure,
                                                                              KestraneFoundation::RequestContext context = {});
    QCoro::Task<ArtifactAssistantStartResponseDTO> startArtifactConversation(ArtifactAssistantStartDTO body, QString operationID,
                                                                             KestraneFoundation::RequestContext context = {});
    QCoro::Task<AgentThreadSummary> agentCreateThread(QString source, bool privateToMeeting,
                                                      KestraneFoundation::RequestContext context = {});
    QCoro::Task<AgentThreadView> agentGetThread(QString threadID, KestraneFoundation::RequestContext context = {});
    QCoro::Task<void> agentDeleteThread(QString threadID, KestraneFoundation::RequestContext context = {});
    QCoro::Task<AgentStartRunResponse> agentStartRun(QString threadID, QString text, QString idempotencyKey,
                                                     KestraneFoundation::RequestContext context = {});
    // Every call carries a key of its own, so a resend is new work to the service.
    QCoro::Task<AgentStartRunResponse> agentContinueRun(QString threadID, QString runID,
                                                        KestraneFoundation::RequestContext context = {});
    QCoro::Task<AgentApprovalResponse> agentSubmitApprovals(QString threadID, QString runID,
                                                            std::vector<AgentApprovalDecision> decisions,
                                                            KestraneFoundation::RequestContext context = {});
    QCoro::Task<RealtimeSessionResponse> agentCreateLiveSession(QString threadID, QString offerSDP,
                                                                KestraneFoundation::RequestContext context = {}) override;
    QCoro::Task<LiveToolCallResponse> agentExecuteLiveTool(QString threadID, LiveToolCallRequest request,
                                                           KestraneFoundation::RequestContext context = {}) override;
    QCoro::Task<RealtimeExchangeResponse> agentSaveRealtimeExchange(QString threadID, RealtimeExchangeRequest exchange,
                                                                    QString idempotencyKey,
                                                                    KestraneFoundation::RequestContext context = {}) override;
    QCoro::Task<void> refreshAuthorization(KestraneFoundation::RequestContext context = {}) override;

    // ---- Telephony (KestraneAPIClientTelephony.cpp)
    // None of these reads a SuccessResponse's verdict: returning is success.

    // The softphone's SIP login for this device; the caller keeps it in memory only.
    QCoro::Task<TelnyxCredentials> telnyxCredentials(QString deviceId, KestraneFoundation::RequestContext context = {});
    QCoro::Task<TelnyxReadiness> telnyxReadiness(QString deviceId, KestraneFoundation::RequestContext context = {});
    QCoro::Task<PendingCallsResponse> pendingCalls(KestraneFoundation::RequestContext context = {});
    // Claims a parked call. Up to three attempts, after waits of 0, 0.25 and
    // 0.75 s, while the network is down or the request times out; any other
    // failure, and a stop, ends it at once. Every attempt sends the same body.
    QCoro::Task<SuccessResponse> bridgeReady(QString callControlId, QString bridgeAttemptId,
                                             KestraneFoundation::RequestContext context = {});
    // intent "decline" (no attempt) or "abort_bridge" (with the attempt given up).
    QCoro::Task<SuccessResponse> rejectCall(QString callControlId, QString intent, std::optional<QString> bridgeAttemptId,
                                            KestraneFoundation::RequestContext context = {});
    QCoro::Task<SuccessResponse> updateDesktopPresence(DesktopPresenceRequest presence,
                                                       KestraneFoundation::RequestContext context = {});
    // Withdraws the presence: "not_ready" with this build's version, in the body of a DELETE.
    QCoro::Task<SuccessResponse> deleteDesktopPresence(QString deviceId, KestraneFoundation::RequestContext context = {});
    QCoro::Task<SuccessResponse> setCallAI(QString callControlId, bool enabled, KestraneFoundation::RequestContext context = {});
    // Every contact, page after page of `limit`, in the service's order.
    QCoro::Task<std::vector<PhoneContact>> listContacts(int limit, KestraneFoundation::RequestContext context = {});

    // ---- The pipeline. Endpoint operations are built on these steps.

    // The request for a path of the service root (a path beginning with "/"
    // replaces the root's path; a query is kept) with the client headers and,
    // when authorised, the bearer token of a valid session. Variable parts of
    // the path must be encoded by the caller (APIPath).
    QCoro::Task<APIRequest> makeRequest(QString path, QByteArray method, bool requiresAuth,
                                        KestraneFoundation::RequestContext context = {});
    // The stored session, refreshed first when it expires within 300 s (or
    // names no expiry) and has a refresh token.
    QCoro::Task<AuthSession> validSession(KestraneFoundation::RequestContext context = {});
    // Sends the refresh call and stores the new session. Refreshes wait for one
    // another, so each starts from the session the previous one stored. A stop
    // asked for once the call is sent ends the wait only after the new session
    // is stored (CancellationError then).
    QCoro::Task<AuthSession> refreshSession(KestraneFoundation::RequestContext context = {});
    // Sends the request and returns the answer whatever its status; transport
    // failures become requestTimedOut or networkUnavailable where they mean
    // that, others pass as NetworkTransportError.
    QCoro::Task<APIResponse> perform(APIRequest request, KestraneFoundation::RequestContext context = {});
    // As perform(), with the body streamed from a local file.
    QCoro::Task<APIResponse> performUpload(APIRequest request, QString filePath,
                                           KestraneFoundation::RequestContext context = {});
    // Throws httpError for a status outside 200 to 299.
    static void validate(const APIResponse& response);
    // The service's error text in an error body ("detail", "message", "error",
    // nested "detail" objects and lists), or none.
    static std::optional<QString> serverMessage(const QByteArray& data);

    // The generic JSON call: builds, sends, refreshes and retries once on 401
    // (when authorised and allowed), validates and returns the answer bytes.
    QCoro::Task<QByteArray> requestData(QString path, QByteArray method, std::optional<QByteArray> jsonBody,
                                        APIRequestOptions options);
    // The same, decoding the answer into a record; an answer that does not
    // decode is invalidResponse. Defined in KestraneAPIClientRequest.h.
    template <class Response>
    QCoro::Task<Response> request(QString path, QByteArray method, APIRequestOptions options = APIRequestOptions());
    template <class Response, class Body>
    QCoro::Task<Response> request(QString path, QByteArray method, Body body,
                                  APIRequestOptions options = APIRequestOptions());

private:
    APIRequest baseRequest(const QString& path, const QByteArray& method, bool requiresAuth) const;
    QCoro::Task<APIResponse> send(APIRequest request, std::optional<QString> filePath,
                                  KestraneFoundation::RequestContext context);
    QDateTime now() const;

    QUrl m_baseURL;
    std::shared_ptr<CredentialStore> m_credentialStore;
    QNetworkAccessManager* m_session;
    APIClientMetadata m_metadata;
    KestraneFoundation::Clock m_clock;
    std::chrono::milliseconds m_requestTimeout{60000};
    // Refreshes run one after another: with a rotating refresh token, two at
    // once would spend the same token twice and the loser would sign the user out.
    // Shared with the refreshes under way: one may outlive the client (the
    // application quitting while it still writes or removes the stored
    // session) and releases the lock afterwards.
    std::shared_ptr<KestraneFoundation::AsyncMutex> m_refreshLock = std::make_shared<KestraneFoundation::AsyncMutex>();
};

// Whether credentials may travel to this URL: https, or plain http to a
// loopback host (the local service).
bool isSecureServiceURL(const QUrl& url);

} // namespace KestraneMac
