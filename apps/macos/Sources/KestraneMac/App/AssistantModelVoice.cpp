// Handing an assistant thread to a voice conversation and taking it back.
#include <KestraneMac/App/AssistantModel.h>

#include <KestraneMac/Capabilities/CapturePermissions.h>
#include <KestraneMac/Capabilities/MacCapabilityState.h>
#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Cancellation.h>

#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

namespace KestraneMac {

using namespace std::chrono_literals;

namespace AssistantModelVoiceDetail {

// The session model is held by the coroutine's frame until its end is done.
QCoro::Task<void> endSignedOutSession(std::shared_ptr<VoiceAssistantSessionModel> session)
{
    co_await session->end(QStringLiteral("logout"));
}

// Stops `bound` after `limit`, or as soon as it is stopped otherwise.
QCoro::Task<void> stopAfter(std::chrono::milliseconds limit, std::stop_source bound)
{
    try {
        co_await KestraneFoundation::sleepFor(limit, bound.get_token());
    } catch (const KestraneFoundation::CancellationError&) {
    }
    bound.request_stop();
}

} // namespace AssistantModelVoiceDetail

QCoro::Task<void> AssistantModel::requireMicrophoneCapability()
{
    auto asking = m_capabilities.requestAccess(CapturePermissionKind::microphone);
    const MacCapabilityRequestResult result = co_await std::move(asking);
    if (const auto refused = MacCapabilityError::forMicrophone(result))
        throw *refused;
}

QCoro::Task<QString> AssistantModel::prepareThreadForVoice()
{
    if (m_isStreaming || m_isLoadingThread || hasPendingContinuation())
        throw KestraneAPIError::serverMessage(QStringLiteral("Finish the current Assistant response first."));
    // A copy: QCoro's co_return moves from any non-const lvalue it is given,
    // which would leave the chat's selection an empty thread id.
    if (m_selectedThreadID)
        co_return QString(*m_selectedThreadID);
    const QPointer<AssistantModel> self(this);
    const std::uint64_t account = m_accountGeneration;
    auto creating = m_api.agentCreateThread(m_surface.threadSource, m_surface.privateToMeeting,
                                            {m_accountStop.get_token(), std::nullopt});
    const AgentThreadSummary created = co_await std::move(creating);
    // A thread made for an account that has signed out since is not this one's.
    if (!isCurrent(self, account))
        throw KestraneFoundation::CancellationError();
    {
        setSelectedThreadID(created.id);
        upsert(created);
        storeSelection(created.id);
    }
    co_return created.id;
}

std::unique_ptr<VoiceAssistantSessionModel> AssistantModel::makeVoiceSession(const QString& threadID,
                                                                          const std::optional<QString>& accountID)
{
    if (!m_makeVoiceSession)
        return nullptr;
    VoiceAssistantSessionSettings settings;
    settings.threadID = threadID;
    settings.api = &m_api;
    settings.accountID = accountID;
    settings.toolCompletionGracePeriod = 4s;
    settings.toolExecutionTimeout = 12s;
    settings.responseSilenceTimeout = 15s;
    settings.recoveryRestartDelay = 250ms;
    settings.toolContinuationTimeout = 20s;
    return m_makeVoiceSession(settings);
}

QCoro::Task<void> AssistantModel::startVoiceSession()
{
    const QPointer<AssistantModel> self(this);
    const std::uint64_t account = m_accountGeneration;
    {
        auto checking = requireMicrophoneCapability();
        co_await std::move(checking);
    }
    if (!isCurrent(self, account))
        co_return;
    auto preparing = prepareThreadForVoice();
    const QString threadID = co_await std::move(preparing);
    if (!isCurrent(self, account))
        co_return;
    // The conversation's saves belong to the account signed in now.
    auto identifying = m_api.accountIdentifier();
    const std::optional<QString> accountID = co_await std::move(identifying);
    if (!isCurrent(self, account) || isVoiceSessionActive())
        co_return;
    setVoiceSession(makeVoiceSession(threadID, accountID));
}

QCoro::Task<void> AssistantModel::retryVoiceSession()
{
    if (isVoiceSessionActive())
        co_return;
    const QPointer<AssistantModel> self(this);
    const std::uint64_t account = m_accountGeneration;
    {
        auto checking = requireMicrophoneCapability();
        co_await std::move(checking);
    }
    if (!isCurrent(self, account))
        co_return;
    setVoiceSession(nullptr);
    auto preparing = prepareThreadForVoice();
    const QString threadID = co_await std::move(preparing);
    if (!isCurrent(self, account))
        co_return;
    auto identifying = m_api.accountIdentifier();
    const std::optional<QString> accountID = co_await std::move(identifying);
    if (isCurrent(self, account))
        setVoiceSession(makeVoiceSession(threadID, accountID));
}

QCoro::Task<void> AssistantModel::refreshAfterVoice()
{
    const QPointer<AssistantModel> self(this);
    const std::uint64_t account = m_accountGeneration;
    // The thread shows the conversation's exchanges once they are saved.
    if (m_voiceSession) {
        auto saving = m_voiceSession->savesFinished();
        co_await std::move(saving);
        if (!isCurrent(self, account))
            co_return;
    }
    if (!m_selectedThreadID)
        co_return;
    const QString threadID = *m_selectedThreadID;
    try {
        auto showing = showThread(threadID);
        co_await std::move(showing);
    } catch (...) {
        if (isCurrent(self, account))
            setErrorMessage(QStringLiteral("Voice transcripts were saved, but the chat could not refresh."));
    }
}

QCoro::Task<void> AssistantModel::interruptVoiceSession(QString reason)
{
    if (!isVoiceSessionActive())
        co_return;
    const QPointer<AssistantModel> self(this);
    const std::uint64_t account = m_accountGeneration;
    // The session model stays alive while it ends, whatever replaces it meanwhile.
    QPointer<VoiceAssistantSessionModel> session(m_voiceSession.get());
    auto ending = session->end(std::move(reason));
    co_await std::move(ending);
    if (!isCurrent(self, account))
        co_return;
    auto refreshing = refreshAfterVoice();
    co_await std::move(refreshing);
}

QCoro::Task<void> AssistantModel::dismissVoiceSession()
{
    const QPointer<AssistantModel> self(this);
    const std::uint64_t account = m_accountGeneration;
    if (isVoiceSessionActive()) {
        auto ending = m_voiceSession->end(QStringLiteral("user"));
        co_await std::move(ending);
        if (!isCurrent(self, account))
            co_return;
    }
    // Saves still running (a conversation the server ended, or one that
    // failed) are waited for although the session model goes now.
    std::optional<QCoro::Task<void>> saving;
    if (m_voiceSession)
        saving.emplace(m_voiceSession->savesFinished());
    setVoiceSession(nullptr);
    if (saving) {
        co_await std::move(*saving);
        if (!isCurrent(self, account))
            co_return;
    }
    auto refreshing = refreshAfterVoice();
    co_await std::move(refreshing);
}

QCoro::Task<void> AssistantModel::endVoiceSessionForSignOut()
{
    if (!isVoiceSessionActive())
        co_return;
    // The session model stays alive while it ends, whatever replaces it meanwhile.
    const QPointer<VoiceAssistantSessionModel> session(m_voiceSession.get());
    {
        auto ending = session->end(QStringLiteral("logout"));
        co_await std::move(ending);
    }
    if (!session)
        co_return;
    // A save that cannot get through (the service unreachable) is given up
    // on after a while: the sign-out goes on.
    std::stop_source bound;
    m_ownedTasks.start([bound, limit = voiceSavesSignOutLimit](std::stop_token) {
        return AssistantModelVoiceDetail::stopAfter(limit, bound);
    });
    auto saving = session->savesFinished(bound.get_token());
    co_await std::move(saving);
    bound.request_stop();
}

void AssistantModel::dropVoiceSession()
{
    if (!m_voiceSession)
        return;
    std::shared_ptr<VoiceAssistantSessionModel> session(m_voiceSession.release(),
                                                        [](VoiceAssistantSessionModel* ended) { ended->deleteLater(); });
    disconnect(session.get(), nullptr, this, nullptr);
    emit voiceSessionChanged();
    if (onChange)
        onChange();
    if (session->isActive())
        m_ownedTasks.start([session](std::stop_token) { return AssistantModelVoiceDetail::endSignedOutSession(session); });
}

} // namespace KestraneMac
