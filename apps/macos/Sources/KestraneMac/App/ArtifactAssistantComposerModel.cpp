/*
 * Turns the question typed on a note's page into one started conversation and remembers it across
 * restarts. Draft edits go through setDraft(), which stores them, so the text and the key of an
 * unfinished start outlive the process. start() raises the busy flag and runs submit() in the
 * background; a success leaves a route, which beginHandoff() then gives out. The coroutines hold a
 * guarded pointer and check it after a wait, because the model can be destroyed meanwhile.
 */
#include <KestraneMac/App/ArtifactAssistantComposerModel.h>

#include <KestraneMac/Capabilities/CapturePermissions.h>
#include <KestraneMac/Capabilities/MacCapabilityState.h>
#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneDocuments/Support/LifecycleTask.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QPointer>
#include <QSettings>

namespace KestraneMac {

using KestraneFoundation::CancellationError;

// The storage key is built from the members, since the parameters have already been moved from;
// the header must keep declaring both identifiers before it.
ArtifactAssistantComposerModel::ArtifactAssistantComposerModel(KestraneAPIClient& api, MacCapabilityStore& capabilities,
                                                               QString accountID, QString artifactID, QSettings* defaults,
                                                               KestraneFoundation::Sleeper sleep, QObject* parent)
    : QObject(parent), m_id(QUuid::createUuid()), m_api(api), m_capabilities(capabilities), m_accountID(std::move(accountID)),
      m_artifactID(std::move(artifactID)), m_storageKey(storageKey(m_accountID, m_artifactID)), m_defaults(defaults),
      m_sleep(std::move(sleep))
{
    if (!m_defaults) {
        m_ownDefaults = std::make_unique<QSettings>();
        m_defaults = m_ownDefaults.get();
    }
    const QVariant stored = m_defaults->value(m_storageKey);
    if (stored.isValid()) {
        try {
            // Assigned directly rather than through setDraft(), so that reading a draft neither
            // writes it back nor moves the note up the recent list.
            m_draft = KestraneFoundation::decodeJSONBytes<Draft>(stored.toByteArray());
        } catch (const std::exception&) {
            // Unreadable: the default draft, and the entry stays until the next save.
        }
    }
}

ArtifactAssistantComposerModel::~ArtifactAssistantComposerModel() = default;

QString ArtifactAssistantComposerModel::storageKey(const QString& accountID, const QString& artifactID)
{
    return QStringLiteral("kestrane.artifact-chat.v1.") + accountID + QLatin1Char('.') + artifactID;
}

QString ArtifactAssistantComposerModel::recentDraftsKey(const QString& accountID)
{
    return QStringLiteral("kestrane.artifact-chat-recent.v1.") + accountID;
}

void ArtifactAssistantComposerModel::setDraft(Draft value)
{
    const bool detached = m_draft.attached && !value.attached;
    const bool changed = !(m_draft == value);
    m_draft = std::move(value);
    if (detached)
        setSuggestions({});
    save();
    if (changed)
        emit draftChanged();
}

void ArtifactAssistantComposerModel::setDraftText(QString text)
{
    Draft draft = m_draft;
    draft.text = std::move(text);
    setDraft(std::move(draft));
}

void ArtifactAssistantComposerModel::setDraftAttached(bool attached)
{
    Draft draft = m_draft;
    draft.attached = attached;
    setDraft(std::move(draft));
}

void ArtifactAssistantComposerModel::save()
{
    // A draft back at its default (a started conversation leaves it so) holds
    // nothing to keep.
    Draft blank;
    // The version is taken over so that a draft stored with another version still counts as blank
    // when all else is at its default. A detached draft is not blank, because attached defaults to
    // true.
    blank.version = m_draft.version;
    if (m_draft == blank) {
        m_defaults->remove(m_storageKey);
        QStringList recent = m_defaults->value(recentDraftsKey(m_accountID)).toStringList();
        if (recent.removeAll(m_artifactID) > 0)
            m_defaults->setValue(recentDraftsKey(m_accountID), recent);
        return;
    }
    try {
        m_defaults->setValue(m_storageKey, KestraneFoundation::encodeJSONBytes(m_draft));
    } catch (const std::exception&) {
        // A draft that cannot be written leaves the stored one.
        return;
    }
    // The account keeps the drafts of its most recently written notes.
    QStringList recent = m_defaults->value(recentDraftsKey(m_accountID)).toStringList();
    // While the user keeps typing in one note it is already last, and the list need not be
    // rewritten.
    if (!recent.isEmpty() && recent.last() == m_artifactID)
        return;
    // Removing before appending moves the note to the end without a duplicate. With 50 notes
    // listed, a draft for another makes 51, so the first, written longest ago, loses its draft and
    // its place.
    recent.removeAll(m_artifactID);
    recent.append(m_artifactID);
    while (recent.size() > storedDraftLimit)
        m_defaults->remove(storageKey(m_accountID, recent.takeFirst()));
    m_defaults->setValue(recentDraftsKey(m_accountID), recent);
}

void ArtifactAssistantComposerModel::setSuggestions(std::vector<QString> value)
{
    if (m_suggestions == value)
        return;
    m_suggestions = std::move(value);
    emit suggestionsChanged();
}

void ArtifactAssistantComposerModel::setBusy(bool value)
{
    if (m_busy == value)
        return;
    m_busy = value;
    emit busyChanged();
}

void ArtifactAssistantComposerModel::setError(std::optional<QString> value)
{
    if (m_error == value)
        return;
    m_error = std::move(value);
    emit errorChanged();
}

void ArtifactAssistantComposerModel::setRoute(std::optional<ArtifactAssistantRoute> value)
{
    if (m_route == value)
        return;
    m_route = std::move(value);
    emit routeChanged();
}

void ArtifactAssistantComposerModel::setHandoffAttempted(bool value)
{
    if (m_handoffAttempted == value)
        return;
    m_handoffAttempted = value;
    emit handoffAttemptedChanged();
}

QCoro::Task<void> ArtifactAssistantComposerModel::loadSuggestions(std::stop_token stop)
{
    if (!m_draft.attached) {
        setSuggestions({});
        co_return;
    }
    // The model may go away during a wait, so what the loop needs for its calls is copied out, and
    // members are read after checking the pointer.
    const QPointer<ArtifactAssistantComposerModel> self(this);
    KestraneAPIClient& api = m_api;
    const QString artifactID = m_artifactID;
    const KestraneFoundation::Sleeper sleep = m_sleep;
    // Attempts 0, 5, 10 and so on up to 55 ask for preparation, twelve of the sixty. With two
    // seconds after each pending answer, polling gives up after about two minutes plus the time of
    // the requests.
    for (int attempt = 0; attempt < pollingAttempts; ++attempt) {
        if (stop.stop_requested() || !self)
            co_return;
        if (!m_draft.attached) {
            setSuggestions({});
            co_return;
        }
        ArtifactAssistantSuggestionsDTO answer;
        try {
            // Every fifth request asks the service to prepare them.
            auto asking = api.artifactAssistantSuggestions(artifactID, attempt % 5 == 0, {stop, std::nullopt});
            answer = co_await std::move(asking);
        } catch (...) {
            co_return;
        }
        if (!self)
            co_return;
        // The note may have been detached while the request ran; setDraft() has then cleared the
        // suggestions, and this late answer must not bring them back.
        if (!m_draft.attached) {
            setSuggestions({});
            co_return;
        }
        std::vector<QString> texts;
        for (const auto& suggestion : answer.suggestions)
            texts.push_back(suggestion.text);
        setSuggestions(std::move(texts));
        if (answer.status != QLatin1String("pending"))
            co_return;
        try {
            co_await sleep(pollingInterval, stop);
        } catch (...) {
            co_return;
        }
    }
}

void ArtifactAssistantComposerModel::start(bool voice)
{
    // Nothing here clears the route, so a model starts at most one conversation.
    if (m_busy || m_route)
        return;
    setBusy(true);
    setError(std::nullopt);
    const QPointer<ArtifactAssistantComposerModel> self(this);
    m_submission = m_tasks.start([self, voice](std::stop_token stop) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto submitting = self->submit(voice, stop);
        co_await std::move(submitting);
    });
}

QCoro::Task<void> ArtifactAssistantComposerModel::submit(bool voice, std::stop_token stop)
{
    const QPointer<ArtifactAssistantComposerModel> self(this);
    // Whichever way the start ends, the card is free again unless a
    // conversation waits for its hand-off.
    const auto cleanUp = [self] {
        if (!self)
            return;
        self->m_submission.reset();
        if (!self->m_route)
            self->setBusy(false);
    };
    if (voice) {
        // The permission request does not take the stop token, so a cancel during it is noticed at
        // the check that follows.
        auto asking = m_capabilities.requestAccess(CapturePermissionKind::microphone);
        const MacCapabilityRequestResult access = co_await std::move(asking);
        if (!self)
            co_return;
        if (access != MacCapabilityRequestResult::available) {
            setError(QStringLiteral("Allow microphone access in Settings to start voice chat."));
            cleanUp();
            co_return;
        }
    }
    if (stop.stop_requested()) {
        cleanUp();
        co_return;
    }
    ArtifactAssistantStartDTO request;
    if (m_draft.attached)
        request.artifactId = m_artifactID;
    request.mode = voice ? QStringLiteral("voice") : QStringLiteral("text");
    // Voice requests leave the text out, and it stays in the draft after such a start. Trimming
    // means that an added trailing space does not make a new request.
    if (!voice)
        request.text = m_draft.text.trimmed();
    // The same question sends the same key, even after a restart.
    if (!m_draft.request || !(*m_draft.request == request)) {
        // The new key is stored before its request. If the process ends between the two writes,
        // the stored request still differs from the question and the next try makes another key;
        // the other order could pair the new question with the previous key.
        Draft draft = m_draft;
        draft.operationID = KestraneFoundation::upperUUIDString(QUuid::createUuid());
        setDraft(draft);
        draft.request = request;
        setDraft(std::move(draft));
    }
    // Reached with a matching request but no key, as when the process ended between the last two
    // writes after a success.
    if (!m_draft.operationID) {
        Draft draft = m_draft;
        draft.operationID = KestraneFoundation::upperUUIDString(QUuid::createUuid());
        setDraft(std::move(draft));
    }
    std::optional<ArtifactAssistantStartResponseDTO> answer;
    try {
        auto starting = m_api.startArtifactConversation(request, *m_draft.operationID, {stop, std::nullopt});
        answer = co_await std::move(starting);
    } catch (const CancellationError&) {
        // A cancellation asked for through the stop token is silent; one from elsewhere is
        // reported like a failure.
        if (!stop.stop_requested() && self)
            setError(QStringLiteral("Could not start the conversation. Your draft is saved; try again."));
    } catch (...) {
        if (self)
            setError(QStringLiteral("Could not start the conversation. Your draft is saved; try again."));
    }
    if (!self)
        co_return;
    // An answer that arrives after a cancel is dropped, but key and request stay in the draft, so
    // sending the same question again repeats the same key.
    if (answer && !stop.stop_requested()) {
        Draft draft = m_draft;
        if (!voice) {
            draft.text.clear();
            setDraft(draft);
        }
        draft.operationID.reset();
        setDraft(draft);
        draft.request.reset();
        setDraft(std::move(draft));
        // Set before cleanUp(), which sees the route and leaves the model busy until
        // setBusy(false) is called from outside.
        setRoute(ArtifactAssistantRoute{answer->thread.id, voice,
                                        answer->run ? std::optional<QString>(answer->run->turnId) : std::nullopt});
    }
    cleanUp();
}

std::optional<ArtifactAssistantRoute> ArtifactAssistantComposerModel::beginHandoff()
{
    if (!m_route || m_handoffAttempted)
        return std::nullopt;
    setHandoffAttempted(true);
    return m_route;
}

void ArtifactAssistantComposerModel::retryHandoff()
{
    // A started conversation leaves the busy flag set, so whoever fails to take the route must
    // lower it before a retry has an effect.
    if (!m_route || m_busy)
        return;
    setHandoffAttempted(false);
    setBusy(true);
    setError(std::nullopt);
}

void ArtifactAssistantComposerModel::cancelSubmission()
{
    // The busy flag is not touched here; submit() lowers it when it resumes and ends.
    if (m_submission)
        m_submission->cancel();
    m_submission.reset();
}

} // namespace KestraneMac
