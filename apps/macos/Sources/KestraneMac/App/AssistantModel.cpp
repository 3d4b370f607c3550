// The assistant surface's state, its threads, bootstrap, capabilities and
// reset. Turns are in AssistantModelTurns.cpp, uploads and voice in their own
// files.
#include <KestraneMac/App/AssistantModel.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Models/AgentThreads.h>
#include <KestraneMac/Models/RealtimeVoiceRecords.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneAssistantSkills/AssistantSkills/AssistantSkillsClient.h>
#include <KestraneDocuments/Support/LifecycleTask.h>

#include <KestraneFoundation/Cancellation.h>

#include <QPointer>
#include <QSettings>

namespace KestraneMac {

using KestraneFoundation::CancellationError;

// The turn ID goes in as its text plus a flag for being set, so a route without a turn and one
// with an empty turn ID feed different input to the hash although both contribute the same text.
std::size_t qHash(const ArtifactAssistantRoute& route, std::size_t seed) noexcept
{
    return ::qHashMulti(seed, route.id, route.voice, route.turnID.value_or(QString()), route.turnID.has_value());
}

// The settings key lets the chosen thread outlive the process: selectThread stores it and
// bootstrap reads it back.
AssistantModel::Surface AssistantModel::Surface::mainAssistant()
{
    return {QStringLiteral("kestrane.macos.agentThread"), agentMainAssistantSource, false};
}

// Without a settings key, storeSelection and forgetStoredSelection do nothing and storedSelection
// answers nullopt, so bootstrap opens the first listed thread here.
AssistantModel::Surface AssistantModel::Surface::meetingAssistant() { return {std::nullopt, agentMeetingAssistantSource, true}; }

AssistantModel::AssistantModel(KestraneAPIClient& api, MacCapabilityStore& capabilities, AgentEventStream stream,
                               Surface surface, VoiceAssistantSessionFactory makeVoiceSession, QSettings* defaults,
                               QObject* parent)
    : QObject(parent), m_api(api), m_capabilities(capabilities), m_stream(std::move(stream)), m_surface(std::move(surface)),
      m_makeVoiceSession(std::move(makeVoiceSession)), m_defaults(defaults)
{
    // A caller's settings object is only borrowed and must outlive this model. With null, the
    // model creates one and m_ownDefaults keeps it alive behind the raw pointer that the other
    // methods use.
    if (!m_defaults) {
        m_ownDefaults = std::make_unique<QSettings>();
        m_defaults = m_ownDefaults.get();
    }
}

AssistantModel::~AssistantModel()
{
    // Either handle may be null. The braced list copies the shared pointers, so each task stays
    // alive until its cancel call has returned.
    for (const auto& task : {m_artifactStartTask, m_artifactRunTask})
        if (task)
            task->cancel();
}

// ---- Fields

template <class T>
void AssistantModel::write(T& field, T value, void (AssistantModel::*signal)())
{
    // An equal value returns without a signal, so setters can be called freely, as reset does.
    if (field == value)
        return;
    // The field changes before the signal goes out, so a slot that reads the property sees the new
    // value.
    field = std::move(value);
    emit(this->*signal)();
}

void AssistantModel::setThreads(std::vector<AgentThreadSummary> value) { write(m_threads, std::move(value), &AssistantModel::threadsChanged); }
void AssistantModel::setSelectedThreadID(std::optional<QString> value)
{
    write(m_selectedThreadID, std::move(value), &AssistantModel::selectedThreadIDChanged);
}
void AssistantModel::setIsLoading(bool value) { write(m_isLoading, value, &AssistantModel::isLoadingChanged); }
void AssistantModel::setIsLoadingThread(bool value) { write(m_isLoadingThread, value, &AssistantModel::isLoadingThreadChanged); }
void AssistantModel::setIsStreaming(bool value) { write(m_isStreaming, value, &AssistantModel::isStreamingChanged); }
void AssistantModel::setDeletingThreadID(std::optional<QString> value)
{
    write(m_deletingThreadID, std::move(value), &AssistantModel::deletingThreadIDChanged);
}
void AssistantModel::setSkillsEnabled(bool value) { write(m_skillsEnabled, value, &AssistantModel::skillsEnabledChanged); }
void AssistantModel::setVoiceModeEnabled(bool value) { write(m_voiceModeEnabled, value, &AssistantModel::voiceModeEnabledChanged); }
void AssistantModel::setErrorMessage(std::optional<QString> value)
{
    write(m_errorMessage, std::move(value), &AssistantModel::errorMessageChanged);
}

void AssistantModel::setVoiceSession(std::unique_ptr<VoiceAssistantSessionModel> session)
{
    // Every assignment notifies; the old session model goes once readers moved on.
    std::unique_ptr<VoiceAssistantSessionModel> old = std::exchange(m_voiceSession, std::move(session));
    // A state change inside the session also changes isVoiceSessionActive and with it isBusy,
    // without any setter of this model running, so it is passed on through onChange.
    if (m_voiceSession) {
        connect(m_voiceSession.get(), &VoiceAssistantSessionModel::stateChanged, this, [this] {
            if (onChange)
                onChange();
        });
    }
    emit voiceSessionChanged();
    if (onChange)
        onChange();
    // Deletion waits for the event loop, because this setter may be running inside a signal of the
    // old session, where deleting it at once would destroy the sender.
    if (old)
        old.release()->deleteLater();
}

void AssistantModel::setPreview(const QString& threadID, const QString& text)
{
    // Looking up first avoids inserting an empty entry just to compare. A thread without a preview
    // is stored and announced even when its text is empty.
    const auto it = m_previewsByThreadID.find(threadID);
    if (it != m_previewsByThreadID.end() && it->second == text)
        return;
    m_previewsByThreadID[threadID] = text;
    emit previewsByThreadIDChanged();
}

// Returns a copy, and nullopt also when an ID is selected but missing from the list. selectThread
// relies on that second case to fetch such a thread again.
std::optional<AgentThreadSummary> AssistantModel::selectedThread() const
{
    if (!m_selectedThreadID)
        return std::nullopt;
    for (const auto& thread : m_threads)
        if (thread.id == *m_selectedThreadID)
            return thread;
    return std::nullopt;
}

// A finished session may stay in m_voiceSession without counting as active, so it does not block
// the surface.
bool AssistantModel::isVoiceSessionActive() const { return m_voiceSession && !m_voiceSession->state().isFinished(); }

bool AssistantModel::hasPendingContinuation() const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [](const AssistantTimelineEntry& entry) { return entry.kind == AssistantTimelineEntry::Kind::continuation; });
}

// m_isLoading is left out on purpose: bootstrap holds it while calling selectThread, which refuses
// to run on a busy surface.
bool AssistantModel::isBusy() const { return m_isStreaming || m_isLoadingThread || isVoiceSessionActive(); }

// ---- User defaults

void AssistantModel::storeSelection(const QString& threadID)
{
    if (m_surface.persistedThreadKey)
        m_defaults->setValue(*m_surface.persistedThreadKey, threadID);
}

void AssistantModel::forgetStoredSelection()
{
    if (m_surface.persistedThreadKey)
        m_defaults->remove(*m_surface.persistedThreadKey);
}

std::optional<QString> AssistantModel::storedSelection() const
{
    if (!m_surface.persistedThreadKey)
        return std::nullopt;
    const QVariant value = m_defaults->value(*m_surface.persistedThreadKey);
    // An invalid variant means the key is absent; a stored empty string is valid and comes back as
    // a set value.
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

// ---- Threads

QCoro::Task<void> AssistantModel::bootstrap()
{
    if (m_didBootstrap)
        co_return;
    // Set before the first suspension so that a second call made meanwhile returns at once. It
    // stays set after a failed listing too; only reset clears it.
    setDidBootstrap(true);
    setIsLoading(true);
    const QPointer<AssistantModel> self(this);
    const std::uint64_t account = m_accountGeneration;
    {
        auto refreshing = refreshCapabilities();
        co_await std::move(refreshing);
    }
    // During the await the model may have been destroyed or reset. isCurrent is static and checks
    // the pointer first, so no member is touched before both are ruled out.
    if (!isCurrent(self, account))
        co_return;
    try {
        auto listing = refreshThreads();
        co_await std::move(listing);
    } catch (...) {
        // refreshThreads throws a cancellation when the account has moved on; this check drops it,
        // so the next account sees neither its message nor a cleared loading flag.
        if (isCurrent(self, account)) {
            setErrorMessage(MacAppModel::describeError(std::current_exception()));
            setIsLoading(false);
        }
        co_return;
    }
    if (!isCurrent(self, account))
        co_return;
    std::optional<QString> chosen;
    // The stored thread wins only if it is still listed; otherwise the first one is taken. With
    // threads C, B, A, a stored B opens B, while a stored D opens C. An empty list selects
    // nothing.
    if (const auto stored = storedSelection()) {
        if (std::any_of(m_threads.begin(), m_threads.end(), [&](const auto& thread) { return thread.id == *stored; }))
            chosen = stored;
    }
    if (!chosen && !m_threads.empty())
        chosen = m_threads.front().id;
    if (chosen) {
        auto selecting = selectThread(*chosen);
        co_await std::move(selecting);
        if (!isCurrent(self, account))
            co_return;
    }
    setIsLoading(false);
}

QCoro::Task<void> AssistantModel::refreshCapabilities()
{
    const QPointer<AssistantModel> self(this);
    const std::uint64_t generation = m_accountGeneration;
    std::optional<QString> account;
    try {
        auto asking = m_api.accountIdentifier();
        account = co_await std::move(asking);
    } catch (...) {
    }
    if (!isCurrent(self, generation))
        co_return;
    // A failed lookup and a missing account end up here alike: skills go off, while voice mode
    // keeps its value. A failed capabilities request further down changes neither flag.
    if (!account) {
        setSkillsEnabled(false);
        co_return;
    }
    AgentCapabilitiesResponse answer;
    try {
        auto requesting = m_api.documentRequest(*account, QStringLiteral("/api/v4/agent/capabilities"), QStringLiteral("GET"),
                                                std::nullopt);
        const QByteArray bytes = co_await std::move(requesting);
        answer = KestraneFoundation::decodeJSONBytes<AgentCapabilitiesResponse>(bytes);
    } catch (const CancellationError&) {
        co_return;
    } catch (...) {
        qCCritical(KestraneLog::assistant()) << "Assistant capabilities refresh failed";
        co_return;
    }
    // The existence check is enough here because the generation is compared after the next await;
    // m_api must not be reached through a destroyed model.
    if (!self)
        co_return;
    std::optional<QString> now;
    try {
        auto asking = m_api.accountIdentifier();
        now = co_await std::move(asking);
    } catch (...) {
        co_return;
    }
    // An answer for an account that has since signed out is not this one's.
    if (!isCurrent(self, generation) || now != account)
        co_return;
    // A missing skills answer counts as disabled.
    setSkillsEnabled(answer.skillsEnabled.value_or(false));
    setVoiceModeEnabled(answer.voiceModeEnabled);
}

QCoro::Task<void> AssistantModel::refreshThreads(std::stop_token stop)
{
    const QPointer<AssistantModel> self(this);
    const std::uint64_t account = m_accountGeneration;
    // A default token has no stop state, so the account's token is used instead. A caller's own
    // token replaces it, and then a reset is noticed only by the generation check after the await.
    auto listing = m_api.agentListThreads({stop.stop_possible() ? stop : m_accountStop.get_token(), std::nullopt});
    AgentThreadListResponse answer = co_await std::move(listing);
    // Throws instead of returning, so that a caller does not carry on as if the list had been
    // refreshed.
    if (!isCurrent(self, account))
        throw CancellationError();
    // bootstrap and deleteThread take the front element as their fallback, so the order must be
    // set before the list is published.
    sortThreadsNewestFirst(answer.threads);
    setThreads(std::move(answer.threads));
}

QCoro::Task<bool> AssistantModel::selectThread(QString threadID)
{
    // This comes first, so a busy surface answers false even for the thread already shown.
    if (isBusy())
        co_return false;
    if (m_selectedThreadID == threadID && selectedThread())
        co_return true;
    setErrorMessage(std::nullopt);
    // From here isBusy is true, which turns away other selections, new chats and deletions. Each
    // exit that is still current must clear the flag, or the surface stays locked.
    setIsLoadingThread(true);
    const QPointer<AssistantModel> self(this);
    const std::uint64_t account = m_accountGeneration;
    AgentThreadView view;
    try {
        auto fetching = m_api.agentGetThread(threadID, {m_accountStop.get_token(), std::nullopt});
        view = co_await std::move(fetching);
    } catch (const CancellationError&) {
        if (isCurrent(self, account))
            setIsLoadingThread(false);
        co_return false;
    } catch (...) {
        if (isCurrent(self, account)) {
            setErrorMessage(MacAppModel::describeError(std::current_exception()));
            setIsLoadingThread(false);
        }
        co_return false;
    }
    // Leaves the flag alone: reset has already cleared it, and it may now belong to a load of the
    // next account.
    if (!isCurrent(self, account))
        co_return false;
    setSelectedThreadID(threadID);
    storeSelection(threadID);
    // Has to come before render, since it empties the timeline and sets the sequence back to zero.
    resetConversation();
    render(view);
    upsert(view.thread);
    cachePreview(view);
    setIsLoadingThread(false);
    co_return true;
}

void AssistantModel::startNewChat()
{
    if (isBusy())
        return;
    setSelectedThreadID(std::nullopt);
    // Without this, the next bootstrap would reopen the thread just left.
    forgetStoredSelection();
    resetConversation();
    setErrorMessage(std::nullopt);
}

void AssistantModel::resetConversation()
{
    // The task following a run belongs to the conversation being cleared, so it is stopped before
    // the timeline is emptied.
    if (m_artifactRunTask) {
        m_artifactRunTask->cancel();
        m_artifactRunTask.reset();
    }
    m_timeline.clear();
    publish();
    m_lastSequence = 0;
}

QCoro::Task<void> AssistantModel::deleteThread(QString threadID)
{
    // One deletion runs at a time, and only for a listed thread. A pending deletion does not make
    // the surface busy, so another thread can be selected while the request runs.
    if (isBusy() || m_deletingThreadID
        || std::none_of(m_threads.begin(), m_threads.end(), [&](const auto& thread) { return thread.id == threadID; }))
        co_return;
    setDeletingThreadID(threadID);
    setErrorMessage(std::nullopt);
    const QPointer<AssistantModel> self(this);
    const std::uint64_t account = m_accountGeneration;
    try {
        auto deleting = m_api.agentDeleteThread(threadID);
        co_await std::move(deleting);
    } catch (...) {
        if (isCurrent(self, account)) {
            setErrorMessage(MacAppModel::describeError(std::current_exception()));
            setDeletingThreadID(std::nullopt);
        }
        co_return;
    }
    if (!isCurrent(self, account))
        co_return;
    // Taken from the list as it stands after the await, and edited as a copy: write compares old
    // with new, so erasing in place would look like no change and emit nothing.
    std::vector<AgentThreadSummary> remaining = m_threads;
    std::erase_if(remaining, [&](const auto& thread) { return thread.id == threadID; });
    setThreads(std::move(remaining));
    if (m_previewsByThreadID.erase(threadID) > 0)
        emit previewsByThreadIDChanged();
    // Compared only now because the selection may have moved during the request. Deleting the
    // selected A from A, B opens B; deleting B leaves A shown.
    if (m_selectedThreadID == threadID) {
        setSelectedThreadID(std::nullopt);
        forgetStoredSelection();
        resetConversation();
        if (!m_threads.empty()) {
            auto selecting = selectThread(m_threads.front().id);
            co_await std::move(selecting);
            if (!isCurrent(self, account))
                co_return;
        }
    }
    setDeletingThreadID(std::nullopt);
}

QCoro::Task<void> AssistantModel::reset()
{
    // Whatever the old account still has in flight is stopped or, when it
    // answers anyway, dropped; nothing here waits, so a sign-in that follows
    // at once is never undone by this reset.
    ++m_accountGeneration;
    // Stop callbacks run inside this call, so the generation must already have been raised for
    // them to find themselves outdated.
    m_accountStop.request_stop();
    // A stop source cannot be rearmed; without a new one, the next account's requests would start
    // out stopped.
    m_accountStop = std::stop_source();
    if (m_artifactStartTask) {
        m_artifactStartTask->cancel();
        m_artifactStartTask.reset();
    }
    dropVoiceSession();
    setThreads({});
    setSelectedThreadID(std::nullopt);
    if (!m_previewsByThreadID.empty()) {
        m_previewsByThreadID.clear();
        emit previewsByThreadIDChanged();
    }
    // Also cancels the task following an artifact run; the start task was cancelled above.
    resetConversation();
    // The old account's abandoned work must not leave the surface refusing
    // the next account's.
    setIsStreaming(false);
    setIsLoading(false);
    setIsLoadingThread(false);
    setDeletingThreadID(std::nullopt);
    setDidBootstrap(false);
    setSkillsEnabled(false);
    setVoiceModeEnabled(false);
    forgetStoredSelection();
    // Makes this a coroutine although it never suspends. QCoro tasks start eagerly, so the reset
    // is complete when the call returns, even before it is awaited.
    co_return;
}

KestraneAssistantSkills::AssistantSkillsClient AssistantModel::skillsClient() const
{
    // The returned client can outlive the API object, so the closure holds a guarded pointer and
    // not a reference to this model.
    QPointer<KestraneAPIClient> api(&m_api);
    return KestraneAssistantSkills::AssistantSkillsClient(
        [api](QString accountID, QString path, QString method, std::optional<QByteArray> body,
              KestraneFoundation::RequestContext context) -> QCoro::Task<QByteArray> {
            // A vanished API object is reported as a cancellation. The captured pointer lives in
            // the closure, not in the coroutine frame, so it is read only before the first
            // suspension.
            if (!api)
                throw CancellationError();
            co_return co_await api->documentRequest(std::move(accountID), std::move(path), std::move(method), std::move(body),
                                                    std::move(context));
        });
}

void AssistantModel::cancelArtifactConversation()
{
    if (!m_artifactStartTask)
        return;
    // Ends only the opening of the conversation; a run already being followed through
    // m_artifactRunTask continues.
    m_artifactStartTask->cancel();
    m_artifactStartTask.reset();
}

} // namespace KestraneMac
