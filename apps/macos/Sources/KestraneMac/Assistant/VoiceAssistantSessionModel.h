#pragma once
// One spoken conversation on an assistant thread: it drives the voice page,
// opens the live session with the page's offer, follows the realtime events,
// runs the service's tools with the user's approval, recovers responses that
// fall silent after a tool and saves each finished exchange on the thread.
// One model serves one connection attempt; a retry builds a new one.
#include <KestraneMac/Assistant/VoiceAssistantState.h>
#include <KestraneMac/Assistant/VoiceBridgeEvent.h>
#include <KestraneMac/Models/JSONValue.h>
#include <KestraneMac/Models/RealtimeVoiceRecords.h>

#include <KestraneFoundation/Injectables.h>
#include <KestraneFoundation/TaskSet.h>

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace KestraneMac {

class NetworkReachability;
class VoiceAssistantAPIProviding;
class VoiceRealtimeTransporting;

// The tool timings of a conversation.
struct VoiceSessionTimings {
    std::chrono::milliseconds toolCompletionGracePeriod{4000};
    std::chrono::milliseconds toolExecutionTimeout{12000};
    std::chrono::milliseconds responseSilenceTimeout{15000};
    std::chrono::milliseconds recoveryRestartDelay{250};
    std::chrono::milliseconds toolContinuationTimeout{20000};
};

// What production takes from the system and tests replace.
struct VoiceSessionEnvironment {
    KestraneFoundation::Clock clock;
    // Waits on the continuous clock.
    KestraneFoundation::Sleeper sleeper;
    KestraneFoundation::UUIDSource uuids;
    // Watches for the loss of the network; a new watch when null.
    std::shared_ptr<NetworkReachability> reachability;
};

// What a session model is built with: the thread, the service, the account
// its saves belong to, and the conversation's timings.
struct VoiceAssistantSessionSettings {
    QString threadID;
    VoiceAssistantAPIProviding* api = nullptr;
    std::optional<QString> accountID;
    std::optional<std::chrono::milliseconds> toolCompletionGracePeriod;
    std::optional<std::chrono::milliseconds> toolExecutionTimeout;
    std::optional<std::chrono::milliseconds> responseSilenceTimeout;
    std::optional<std::chrono::milliseconds> recoveryRestartDelay;
    std::optional<std::chrono::milliseconds> toolContinuationTimeout;
};

class VoiceAssistantSessionModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(KestraneMac::VoiceAssistantState state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool isMuted READ isMuted NOTIFY isMutedChanged)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY canRetryChanged)

public:
    using EventObserver = std::function<void(const KestraneFoundation::Json&)>;

    using Timings = VoiceSessionTimings;
    using Environment = VoiceSessionEnvironment;

    static constexpr std::chrono::milliseconds connectDeadline{30'000};
    static constexpr std::int64_t defaultMaxDurationSeconds = 900;
    static constexpr int endWaitChecks = 10;
    static constexpr std::chrono::milliseconds endWaitInterval{50};
    // How long an ended conversation's page waits for a live session the
    // service still creates, or for one whose channel has not opened, so as
    // to close it.
    static constexpr std::chrono::milliseconds unconnectedCloseLimit = connectDeadline;
    static constexpr int saveAttempts = 5;
    static constexpr int idempotencyKeyLimit = 128;
    static constexpr int liveTranscriptLimit = 16000;

    // Saves are made for `accountID` only: once another account (or none) is
    // signed in, the client refuses them and they are dropped.
    VoiceAssistantSessionModel(QString threadID, VoiceAssistantAPIProviding& apiClient,
                               std::unique_ptr<VoiceRealtimeTransporting> transport = nullptr,
                               EventObserver eventObserver = {}, Timings timings = {},
                               std::optional<QString> accountID = std::nullopt, Environment environment = {},
                               QObject* parent = nullptr);
    ~VoiceAssistantSessionModel() override;

    // The model the application builds: the hidden voice page, the system's
    // clocks and network watch.
    static std::unique_ptr<VoiceAssistantSessionModel> make(const VoiceAssistantSessionSettings& settings);

    const VoiceAssistantState& state() const { return m_state; }
    const std::vector<VoiceTranscriptLine>& transcript() const { return m_transcript; }
    const std::optional<VoiceToolApproval>& approval() const { return m_approval; }
    bool isMuted() const { return m_isMuted; }
    bool canRetry() const { return m_canRetry; }
    bool isActive() const { return !m_state.isFinished(); }
    const std::optional<QString>& sessionID() const { return m_sessionID; }
    std::int64_t maxDurationSeconds() const { return m_maxDurationSeconds; }
    const QString& threadID() const { return m_threadID; }
    VoiceRealtimeTransporting& transport() const { return *m_transport; }

    void start();
    void toggleMute();
    QCoro::Task<void> end(QString reason);
    // Done once every transcript save running now has finished, or once
    // `stop` is requested; it needs nothing of the model after the call, so
    // it may outlive it.
    QCoro::Task<void> savesFinished(std::stop_token stop = {});
    void handleAppBackgrounding();
    void handleCallOrCaptureStarted();
    void decideApproval(bool approve);

    // The key of one exchange: the text itself up to 128 characters, the
    // lower-case SHA-256 hex of the whole text beyond, so that two long keys
    // never collide.
    static QString idempotencyKey(const QString& sessionID, const QString& userItemID);
    static JSONValue::Object decodeLiveToolArguments(const std::optional<QString>& arguments);

signals:
    void stateChanged();
    void transcriptChanged();
    void approvalChanged();
    void isMutedChanged();
    void canRetryChanged();

private:
    struct PendingToolCall {
        QString id;
        QString name;
        JSONValue::Object arguments;
    };
    struct SaveTask;
    struct UnconnectedSessions;

    // ---- lifecycle
    void handleBridgeEvent(const VoiceBridgeEvent& event);
    QCoro::Task<void> createRealtimeSession(QString offerSDP);
    bool finish(const QString& reason);
    void fail(const QString& message);
    // An end hands the page over to close what the service created and the
    // conversation never connected; a failure closes the page at once.
    void tearDown(bool closeUnconnected = false);
    static QCoro::Task<void> closeWhenAnswered(std::shared_ptr<UnconnectedSessions> sessions,
                                               KestraneFoundation::Sleeper sleeper);
    void startNetworkMonitoring();
    void networkPathChanged(bool online);
    void startConnectDeadline();
    void startMaxDurationTimer();
    QCoro::Task<void> runTimer(std::chrono::milliseconds duration, std::stop_token stop, bool connecting);
    void keep(QCoro::Task<void> task) { m_tasks.keep(std::move(task)); }
    void sendClientEvent(const KestraneFoundation::Json& event);
    // Asks the server to close the live session ("session.close").
    void sendClose();
    QString newUUID() const;

    // ---- realtime events
    void handleData(const QByteArray& data);
    void dispatch(const QString& type, const KestraneFoundation::Json& event, const KestraneFoundation::Json* item,
                  const KestraneFoundation::Json& approvalSource, const std::optional<QString>& itemID);
    void handleRealtimeError(const KestraneFoundation::Json& event);
    void updateTranscript(const std::optional<QString>& id, const QString& role, const std::optional<QString>& delta,
                          const std::optional<QString>& finalText);
    void beginAssistantSpeaking();
    void markAssistantOutputStarted();
    void finalizeUser(const std::optional<QString>& id, const std::optional<QString>& transcript);
    void finalizeAssistant(const std::optional<QString>& id, const std::optional<QString>& transcript);
    void handleResponseDone(const KestraneFoundation::Json* response);
    void startMCPCall(const QString& itemID, const KestraneFoundation::Json& item);
    void takeUpFunctionCall(const KestraneFoundation::Json& item);
    void requestMCPApproval(const KestraneFoundation::Json& source, const std::optional<QString>& itemID);

    // ---- tools and recovery
    QCoro::Task<void> executeLiveTool(QString callID, QString name, JSONValue::Object arguments, QString approval);
    void sendLiveToolOutput(const QString& callID, const QString& output);
    void handleCompletedToolResult();
    void scheduleToolRecovery(std::chrono::milliseconds delay, bool cancelActiveResponse);
    void cancelToolRecovery();
    QCoro::Task<void> runToolRecovery(std::chrono::milliseconds delay, bool cancelActiveResponse,
                                      std::optional<QString> responseID, std::stop_token stop);
    QCoro::Task<void> recoverSilentToolResponse(std::optional<QString> responseID, bool cancelActiveResponse,
                                                std::stop_token stop);
    void scheduleToolContinuationDeadline();
    void cancelToolContinuationDeadline();
    QCoro::Task<void> runToolContinuationDeadline(std::stop_token stop);

    // ---- saving
    void persistReadyPairs();
    void persist(const RealtimeTranscriptItem& user, const std::optional<RealtimeTranscriptItem>& assistant);
    static QCoro::Task<void> runSave(QPointer<VoiceAssistantSessionModel> model, VoiceAssistantAPIProviding* api,
                                     KestraneFoundation::Sleeper sleeper, QString threadID, RealtimeExchangeRequest exchange,
                                     QString key, std::optional<QString> accountID, std::shared_ptr<SaveTask> task);
    void finalizeLiveTranscript();
    void persistAbandonedUsers();

    // ---- observable setters
    void setState(VoiceAssistantState state);
    void setApproval(std::optional<VoiceToolApproval> approval);
    void setMuted(bool muted);
    void setCanRetry(bool canRetry);

    VoiceAssistantState m_state;
    std::vector<VoiceTranscriptLine> m_transcript;
    std::optional<VoiceToolApproval> m_approval;
    bool m_isMuted = false;
    bool m_canRetry = false;

    const QString m_threadID;
    VoiceAssistantAPIProviding& m_apiClient;
    // Stops when the client goes: an end that outlives it (a sign-out's, at
    // quit) starts nothing through it.
    std::stop_token m_clientLifetime;
    // Shared with what closes the unconnected sessions of an ended
    // conversation, which may outlive the model.
    std::shared_ptr<VoiceRealtimeTransporting> m_transport;
    EventObserver m_eventObserver;
    const Timings m_timings;
    const std::optional<QString> m_accountID;
    Environment m_environment;

    std::optional<QString> m_sessionID;
    std::int64_t m_maxDurationSeconds = defaultMaxDurationSeconds;
    bool m_didReceiveSessionStarted = false;
    bool m_didReceiveSessionClosed = false;
    std::optional<QString> m_requestedEndReason;
    // Live sessions asked of the service and not answered yet, and the page
    // once the conversation has ended with some of them unconnected.
    std::shared_ptr<UnconnectedSessions> m_unconnected;
    // The page reported its data channel open.
    bool m_channelOpen = false;
    QString m_liveUserTranscript;
    QString m_liveAssistantTranscript;
    std::set<QString> m_handledLiveToolCalls;
    std::optional<PendingToolCall> m_pendingLiveToolCall;
    std::map<QString, QString> m_toolNamesByItemID;
    std::optional<QString> m_activeResponseID;
    bool m_activeResponseIsDone = false;
    bool m_responseUsedMCP = false;
    bool m_responseHasAssistantOutput = false;
    bool m_mcpCallInFlight = false;
    bool m_completedToolResultPendingResponse = false;
    std::optional<std::stop_source> m_toolRecoveryTask;
    std::optional<std::stop_source> m_toolContinuationDeadlineTask;
    bool m_isRecoveringToolResponse = false;
    bool m_isWaitingForToolContinuation = false;
    std::optional<QString> m_toolContinuationSourceResponseID;
    std::set<QString> m_recoveryCancelEventIDs;
    std::set<QString> m_recoveryCreateEventIDs;
    std::vector<RealtimeTranscriptItem> m_finalizedUsers;
    std::vector<RealtimeTranscriptItem> m_finalizedAssistants;
    std::set<QString> m_persistedUserIDs;
    std::map<QString, std::shared_ptr<SaveTask>> m_persistenceTasks;
    std::optional<std::stop_source> m_timeoutTask;
    std::optional<QDateTime> m_startedAt;
    bool m_reportedFirstAudio = false;
    bool m_didStart = false;
    bool m_didTearDown = false;
    bool m_monitoringNetwork = false;
    // Stops every timer of the model when it goes; saves are not stopped.
    std::stop_source m_lifetime;
    KestraneFoundation::TaskSet m_tasks;
};

} // namespace KestraneMac
