#pragma once

#include <KestraneMac/App/MacAppModelCollaborators.h>
#include <KestraneMac/Models/CallStateRecords.h>
#include <KestraneMac/Models/TelephonyRecords.h>
#include <KestraneMac/Models/TelnyxBridgeEvents.h>
#include <KestraneMac/Models/UserProfile.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/Injectables.h>
#include <KestraneFoundation/TaskSet.h>
#include <KestraneFoundation/WakeList.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QSettings;

namespace KestraneMac {

class CallBridgeEngine;
class KestraneAPIClient;
class MacCapabilityStore;
enum class MacCapabilityRequestResult;

// The softphone: its connection to the call page, the call in progress, a
// parked call offered to the user, presence, contacts and the profile the
// caller number comes from. Main thread only. Observable values emit their
// change signal only when they change; work begun before a stop() is
// recognised by the session generation and dropped.
class PhoneCoordinator final : public QObject, public PhoneCoordination {
    Q_OBJECT
    Q_PROPERTY(bool isBridging READ isBridging NOTIFY isBridgingChanged)
    Q_PROPERTY(QString callErrorMessage READ callErrorMessageText NOTIFY callErrorMessageChanged)
    Q_PROPERTY(bool aiEnabledForNextCall READ aiEnabledForNextCall WRITE setAIEnabledForNextCall NOTIFY aiEnabledForNextCallChanged)
    Q_PROPERTY(bool saveCallRecordings READ saveCallRecordings WRITE setSaveCallRecordings NOTIFY saveCallRecordingsChanged)
    Q_PROPERTY(bool isStarted READ isStarted NOTIFY isStartedChanged)

public:
    using ProfileFetcher = std::function<QCoro::Task<UserProfile>(std::stop_token)>;
    using ActivityToken = std::shared_ptr<void>;

    // What production takes from the system and tests replace.
    struct Environment {
        KestraneFoundation::Clock clock;
        // Waits on the continuous clock.
        KestraneFoundation::Sleeper sleeper;
        KestraneFoundation::UUIDSource uuids;
        // Where the AI default is kept; the application's settings when null.
        std::shared_ptr<QSettings> settings;
        // This installation's id; the credential store's when empty.
        std::function<QCoro::Task<QString>()> installationID;
        // Keeps the machine awake while a call runs.
        std::function<ActivityToken(const QString& reason)> beginActivity;
        // The microphone request; the capability store's when empty.
        std::function<QCoro::Task<MacCapabilityRequestResult>()> requestMicrophone;
        // The provider's SIP domain suffix; the build's when empty.
        QString sipDomainSuffix;
    };

    static constexpr const char* aiEnabledDefaultKey = "kestrane.phone.aiEnabledDefault";
    static constexpr std::chrono::milliseconds livenessWindow{25'000};
    static constexpr std::chrono::milliseconds presencePeriod{20'000};
    static constexpr std::chrono::milliseconds pollPeriod{3'000};
    static constexpr std::chrono::milliseconds bridgeTimeout{16'000};
    static constexpr std::chrono::milliseconds dialWatchdog{10'000};
    static constexpr std::chrono::milliseconds connectionWaitLimit{20'000};
    static constexpr std::chrono::milliseconds profileFreshness{30'000};
    // How long a sign-out waits for the service to hear of the withdrawal.
    static constexpr std::chrono::milliseconds presenceWithdrawalLimit{5'000};

    PhoneCoordinator(KestraneAPIClient& api, MacCapabilityStore* capabilities,
                     std::unique_ptr<CallBridgeEngine> engine = nullptr, ProfileFetcher profileFetcher = {},
                     Environment environment = {}, QObject* parent = nullptr);
    ~PhoneCoordinator() override;

    // ---- Observable state
    const TelnyxConnectionState& connectionState() const { return m_connectionState; }
    const std::optional<MacActiveCall>& activeCall() const { return m_activeCall; }
    const std::optional<MacPendingIncomingCall>& pendingIncomingCall() const { return m_pendingIncomingCall; }
    const std::vector<PhoneContact>& contacts() const { return m_contacts; }
    const std::optional<TelnyxReadiness>& readiness() const { return m_readiness; }
    bool isBridging() const override { return m_isBridging; }
    const std::optional<QString>& callErrorMessage() const { return m_callErrorMessage; }
    QString callErrorMessageText() const { return m_callErrorMessage.value_or(QString()); }
    // The alert was dismissed.
    void clearCallErrorMessage() { setCallErrorMessage(std::nullopt); }
    const std::optional<UserProfile>& profile() const { return m_profile; }
    bool aiEnabledForNextCall() const { return m_aiEnabledForNextCall; }
    // Every assignment is written to the user defaults.
    void setAIEnabledForNextCall(bool enabled);
    bool saveCallRecordings() const override { return m_saveCallRecordings; }
    void setSaveCallRecordings(bool value) override;
    bool isStarted() const { return m_isStarted; }
    const std::optional<TelnyxCredentials>& credentials() const { return m_credentials; }
    // The user's own caller number in display form.
    std::optional<QString> userNumberDisplay() const;
    bool isDirectInboundRinging() const override;
    bool hasActiveCall() const override { return m_activeCall.has_value(); }
    bool hasPendingIncomingCall() const override { return m_pendingIncomingCall.has_value(); }
    bool isConnectionLive() const;
    qint64 sessionGeneration() const { return m_sessionGeneration; }
    const QSet<QString>& seenPendingCallIds() const { return m_seenPendingCallIds; }
    bool holdsCallActivity() const { return m_callActivity != nullptr; }

    CallBridgeEngine& engine() const { return *m_engine; }

    // ---- Session
    void start() override;
    void stop() override;
    QCoro::Task<void> withdrawPresence() override;
    void resumePresence() override;
    void setPresenceWithdrawalLimit(std::chrono::milliseconds limit) { m_presenceWithdrawalLimit = limit; }
    QCoro::Task<void> refreshProfile(bool force) override;
    // The profile itself; fails with the fetch's error or CancellationError.
    QCoro::Task<UserProfile> refreshedProfile(bool force);
    QCoro::Task<void> refreshReadiness() override;
    // A stop ends the request; nothing is stored then.
    QCoro::Task<void> refreshContacts(std::stop_token stop = {});

    // ---- Calls
    // The first contact with a number matching this one.
    std::optional<QString> contactName(const QString& number) const;
    QCoro::Task<void> makeCall(QString number, std::optional<QString> displayName = std::nullopt);
    QCoro::Task<void> acceptPendingCall();
    QCoro::Task<void> declinePendingCall();
    QCoro::Task<void> answerDirectCall();
    void hangup();
    void toggleMute();
    QCoro::Task<void> toggleAI();
    // A key tone on the call in progress.
    void sendDTMF(const QString& digit);

    // ---- The page's reports and the timers (driven by tests too)
    void handle(const TelnyxBridgeEvent& event);
    QCoro::Task<bool> connectIfNeeded();
    QCoro::Task<void> pollPendingCalls();
    void handleDialWatchdog();
    QCoro::Task<void> handleBridgeTimeout(QString callControlId);

Q_SIGNALS:
    void connectionStateChanged();
    void activeCallChanged();
    void pendingIncomingCallChanged();
    void contactsChanged();
    void readinessChanged();
    void isBridgingChanged();
    void callErrorMessageChanged();
    void profileChanged();
    void aiEnabledForNextCallChanged();
    void saveCallRecordingsChanged();
    void isStartedChanged();
    void credentialsChanged();
    // Anything the model's termination check reads.
    void callStateChanged();

private:
    // A task the coordinator can cancel; the handle compares by identity.
    struct CancellableTask {
        std::stop_source stop;
        quint64 id = 0;
    };
    // One fetch shared by every caller that joins it.
    template <class T>
    struct SharedFetch {
        QUuid id;
        std::stop_source stop;
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        KestraneFoundation::WakeList waiters;
    };
    struct ConnectionWaiter {
        std::optional<bool> result;
        KestraneFoundation::WakeList wake;
        std::stop_source timeout;
    };

    // Setters with the publication rule.
    void setConnectionState(TelnyxConnectionState state);
    void setActiveCall(std::optional<MacActiveCall> call);
    void setPendingIncomingCall(std::optional<MacPendingIncomingCall> call);
    void setContacts(std::vector<PhoneContact> contacts);
    void setReadiness(std::optional<TelnyxReadiness> readiness);
    void setIsBridging(bool value);
    void setCallErrorMessage(std::optional<QString> message);
    void setProfile(std::optional<UserProfile> profile);
    void setIsStarted(bool value);
    void setCredentials(std::optional<TelnyxCredentials> credentials);

    QDateTime now() const { return m_environment.clock(); }
    QCoro::Task<QString> installationID();
    void keep(QCoro::Task<void> task) { m_tasks.keep(std::move(task)); }
    std::optional<CancellableTask> startCancellable(std::function<QCoro::Task<void>(std::stop_token)> body);
    static void cancel(std::optional<CancellableTask>& task);
    void announceCallState();

    // Connection and presence.
    void resumeConnectionWaiters(bool connected);
    void startPresenceHeartbeats();
    void stopPresenceHeartbeats(bool deletePresence);
    static QCoro::Task<void> deletePresenceOnService(QPointer<KestraneAPIClient> client,
                                                     std::function<QCoro::Task<QString>()> installation,
                                                     std::optional<QString> known,
                                                     KestraneFoundation::RequestContext context = {});
    void startPendingCallPolling();
    QCoro::Task<void> presenceLoop(std::stop_token stop);
    QCoro::Task<void> pollLoop(std::stop_token stop);

    // Outbound calls.
    QCoro::Task<bool> refreshProfileForCapabilityGate(bool force);
    QCoro::Task<bool> refreshProfileForCapabilityGateAfterSuspension(qint64 expectedGeneration);
    std::optional<QString> resolveOutboundCallerNumber();
    QCoro::Task<bool> requireMicrophoneAccess();
    void armDialWatchdog();
    bool busy();

    // Inbound calls and controls.
    void armBridgeTimeout(const QString& callControlId);
    void clearCall();
    void beginCallActivity();
    void endCallActivity();
    void apply(const TelnyxBridgeCallUpdate& update);
    // Withdraws the page's auto-answer of a take-over that ended.
    void disarmAutoAnswer();
    // A reject that nothing awaits and clearing the call does not cancel.
    void rejectInBackground(QString callControlId, QString intent, std::optional<QString> bridgeAttemptId);

    KestraneAPIClient& m_api;
    MacCapabilityStore* m_capabilities;
    std::unique_ptr<CallBridgeEngine> m_engine;
    ProfileFetcher m_profileFetcher;
    Environment m_environment;

    TelnyxConnectionState m_connectionState;
    std::optional<MacActiveCall> m_activeCall;
    std::optional<MacPendingIncomingCall> m_pendingIncomingCall;
    std::vector<PhoneContact> m_contacts;
    std::optional<TelnyxReadiness> m_readiness;
    bool m_isBridging = false;
    std::optional<QString> m_callErrorMessage;
    std::optional<UserProfile> m_profile;
    bool m_aiEnabledForNextCall = true;
    bool m_saveCallRecordings = false;
    std::optional<TelnyxCredentials> m_credentials;
    std::optional<CancellableTask> m_pollTask;
    std::optional<CancellableTask> m_presenceTask;
    std::optional<CancellableTask> m_bridgeTimeoutTask;
    std::optional<CancellableTask> m_bridgeReadyRequestTask;
    bool m_bridgeReadyTransferredLegObserved = false;
    std::optional<CancellableTask> m_dialWatchdogTask;
    std::vector<std::shared_ptr<ConnectionWaiter>> m_connectionWaiters;
    std::optional<QString> m_bridgeAttemptId;
    QSet<QString> m_seenPendingCallIds;
    bool m_isStarted = false;
    // Presence was withdrawn ahead of a sign-out: nothing says "ready" again
    // before the next start, and the stop sends no second withdrawal.
    bool m_presenceWithdrawn = false;
    std::chrono::milliseconds m_presenceWithdrawalLimit = presenceWithdrawalLimit;
    std::optional<QDateTime> m_lastHeartbeatAt;
    bool m_heartbeatSocketOpen = false;
    ActivityToken m_callActivity;
    std::optional<QDateTime> m_profileFreshAt;
    std::shared_ptr<SharedFetch<UserProfile>> m_profileRefresh;
    std::shared_ptr<SharedFetch<TelnyxReadiness>> m_readinessRefresh;
    qint64 m_sessionGeneration = 0;
    std::optional<QString> m_installationId;
    // Identifiers the active call was given by the page (call-control,
    // parent and call ids): updates of other legs are not this call's.
    QSet<QString> m_activeCallLegIds;
    quint64 m_nextTaskId = 0;
    // Connection failures reported so far; a connect answered at once by a
    // failure is seen by the count moving during the command.
    quint64 m_connectionFailures = 0;
    KestraneFoundation::TaskSet m_tasks;
};

} // namespace KestraneMac
