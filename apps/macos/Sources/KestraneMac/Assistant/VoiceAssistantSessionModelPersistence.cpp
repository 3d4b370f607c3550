// Saving each finished exchange on the thread: pairing, keys, retries, and
// the utterances left open or unanswered at the end.
#include <KestraneMac/Assistant/VoiceAssistantSessionModel.h>

#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/VoiceAssistantAPIProviding.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/Hashing.h>
#include <KestraneFoundation/WakeList.h>

#include <QCoreApplication>

namespace KestraneMac {

using namespace std::chrono_literals;

// One save; waiters are woken when it is over, saved or given up.
struct VoiceAssistantSessionModel::SaveTask {
    bool finished = false;
    KestraneFoundation::WakeList waiters;
};

namespace {

// 2 s after the first attempt, doubling, at most 8 s.
std::chrono::milliseconds saveRetryDelay(int attempt)
{
    return std::min<std::chrono::milliseconds>(2000ms * (1 << (attempt - 1)), 8000ms);
}

} // namespace

QString VoiceAssistantSessionModel::idempotencyKey(const QString& sessionID, const QString& userItemID)
{
    const QString text = sessionID + QLatin1Char(':') + userItemID;
    if (text.size() <= idempotencyKeyLimit)
        return text;
    return KestraneFoundation::sha256Hex(text);
}

void VoiceAssistantSessionModel::persistReadyPairs()
{
    const std::size_t pairs = std::min(m_finalizedUsers.size(), m_finalizedAssistants.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        if (!m_persistedUserIDs.contains(m_finalizedUsers[i].itemId))
            persist(m_finalizedUsers[i], m_finalizedAssistants[i]);
    }
}

void VoiceAssistantSessionModel::persist(const RealtimeTranscriptItem& user,
                                         const std::optional<RealtimeTranscriptItem>& assistant)
{
    // The client is gone (an end that ran on after the application's): nothing to save through.
    if (!m_sessionID || m_persistenceTasks.contains(user.itemId) || m_clientLifetime.stop_requested())
        return;
    auto task = std::make_shared<SaveTask>();
    m_persistenceTasks.emplace(user.itemId, task);
    RealtimeExchangeRequest exchange{*m_sessionID, user, assistant};
    keep(runSave(QPointer<VoiceAssistantSessionModel>(this), &m_apiClient, m_environment.sleeper, m_threadID,
                 std::move(exchange), idempotencyKey(*m_sessionID, user.itemId), m_accountID, task));
}

QCoro::Task<void> VoiceAssistantSessionModel::runSave(QPointer<VoiceAssistantSessionModel> model,
                                                      VoiceAssistantAPIProviding* api,
                                                      KestraneFoundation::Sleeper sleeper, QString threadID,
                                                      RealtimeExchangeRequest exchange, QString key,
                                                      std::optional<QString> accountID, std::shared_ptr<SaveTask> task)
{
    // Bound to the conversation's account: the client refuses the request
    // once another account, or none, is signed in. Bound to the client too:
    // the save may outlive the model and the client with it, and gives up
    // once the client is gone.
    const std::stop_token clientAlive = api->lifetime();
    KestraneFoundation::RequestContext context;
    context.boundAccountID = accountID;
    const QString userItemID = exchange.user.itemId;
    bool saved = false;
    bool refreshFirst = false;
    for (int attempt = 1; attempt <= saveAttempts && !clientAlive.stop_requested(); ++attempt) {
        bool accountGone = false;
        try {
            if (refreshFirst) {
                refreshFirst = false;
                try {
                    co_await api->refreshAuthorization(context);
                } catch (const KestraneFoundation::CancellationError&) {
                    throw;
                } catch (...) {
                    // The attempt itself reports what is wrong.
                }
                if (clientAlive.stop_requested())
                    break;
            }
            auto saving = api->agentSaveRealtimeExchange(threadID, exchange, key, context);
            co_await std::move(saving);
            saved = true;
        } catch (const KestraneAPIError& error) {
            refreshFirst = error.kind() == KestraneAPIError::Kind::httpError && error.statusCode() == 401;
        } catch (const KestraneFoundation::CancellationError&) {
            accountGone = accountID.has_value();
        } catch (...) {
        }
        if (saved || accountGone || clientAlive.stop_requested())
            break;
        if (attempt == saveAttempts) {
            qCCritical(KestraneLog::assistant()) << "Assistant voice transcript persistence failed";
            break;
        }
        try {
            co_await sleeper(saveRetryDelay(attempt), clientAlive);
        } catch (const KestraneFoundation::CancellationError&) {
        }
    }
    if (saved && model) {
        model->m_persistedUserIDs.insert(userItemID);
        model->m_persistenceTasks.erase(userItemID);
    }
    task->finished = true;
    task->waiters.wakeAll(QCoreApplication::instance());
}

void VoiceAssistantSessionModel::finalizeLiveTranscript()
{
    if (!m_sessionID)
        return;
    const QString user = m_liveUserTranscript.trimmed();
    if (!user.isEmpty())
        finalizeUser(*m_sessionID + QStringLiteral(":user"), user.left(liveTranscriptLimit));
    const QString assistant = m_liveAssistantTranscript.trimmed();
    if (!assistant.isEmpty())
        finalizeAssistant(*m_sessionID + QStringLiteral(":assistant"), assistant.left(liveTranscriptLimit));
}

void VoiceAssistantSessionModel::persistAbandonedUsers()
{
    std::vector<RealtimeTranscriptItem> unsaved;
    for (const RealtimeTranscriptItem& item : m_finalizedUsers) {
        if (!m_persistedUserIDs.contains(item.itemId))
            unsaved.push_back(item);
    }
    for (const RealtimeTranscriptItem& item : unsaved)
        persist(item, std::nullopt);
}

QCoro::Task<void> VoiceAssistantSessionModel::savesFinished(std::stop_token stop)
{
    std::vector<std::shared_ptr<SaveTask>> running;
    for (const auto& [userItemID, task] : m_persistenceTasks) {
        Q_UNUSED(userItemID);
        running.push_back(task);
    }
    // The saves hold what they send; waiting for them needs nothing of the model.
    for (const auto& task : running) {
        std::stop_callback wake(stop, [task] { task->waiters.wakeAll(QCoreApplication::instance()); });
        while (!task->finished && !stop.stop_requested()) {
            auto waiting = task->waiters.wait();
            co_await waiting;
        }
    }
}

} // namespace KestraneMac
