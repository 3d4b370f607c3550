/*
 * Shows matches among artifacts already in memory, then replaces them with the service's answer
 * and appends further pages. A load seeds the list and starts a coroutine that sends the request,
 * decodes the bytes and hands the answer or the exception to finishPage, where service results
 * enter the state. Each load and stop raises m_epoch, and a page that carries an older number
 * changes nothing. The stop source additionally cancels the request itself.
 */
#include <KestraneMac/Documents/ArtifactQueryController.h>

#include <KestraneDesignSystem/KestraneTextCharacters.h>
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Networking/APIPath.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QSet>
#include <QStringList>

namespace KestraneMac {

using KestraneDocuments::DocumentFailure;

namespace {

// Absent and empty both mean that the filter is not sent.
bool artifactQueryIsSet(const std::optional<QString>& value)
{
    return value && !value->isEmpty();
}

} // namespace

// Items are added in a fixed order. A search of " tax " with type "note" and no cursor gives
// limit=100, search=tax and type=note.
QString ArtifactQuery::path(const std::optional<QString>& cursor) const
{
    APIPath path(QStringLiteral("/api/v3/artifacts"));
    path.query(QStringLiteral("limit"), QStringLiteral("100"));
    const QString trimmed = KestraneTextCharacters::trimmedWhitespace(search);
    if (!trimmed.isEmpty())
        path.query(QStringLiteral("search"), trimmed);
    const auto add = [&path](const char* name, const std::optional<QString>& value) {
        if (artifactQueryIsSet(value))
            path.query(QString::fromLatin1(name), *value);
    };
    add("noteKind", noteKind);
    add("type", type);
    if (actionDefinitionID)
        path.query(QStringLiteral("actionDefinitionId"), KestraneFoundation::upperUUIDString(*actionDefinitionID));
    add("primaryProjectId", projectID);
    add("reportingDateFrom", reportingDateFrom);
    add("reportingDateTo", reportingDateTo);
    add("cursor", cursor);
    return path.text();
}

// Every condition that is set must hold, and the first that fails decides. A query with no search
// text and no filters matches every artifact.
bool ArtifactQuery::matches(const Artifact& artifact) const
{
    // The bounds are compared as text, which follows the calendar only while both sides use the
    // same fixed-width form with the year first. An equal value passes, and an artifact without a
    // reporting date fails as soon as either bound is set.
    if (reportingDateFrom && (!artifact.reportingDate || *artifact.reportingDate < *reportingDateFrom))
        return false;
    if (reportingDateTo && (!artifact.reportingDate || *reportingDateTo < *artifact.reportingDate))
        return false;

    const QString trimmed = KestraneTextCharacters::trimmedWhitespace(search);
    if (!trimmed.isEmpty()) {
        QStringList parts{artifact.title};
        if (artifact.content)
            parts << *artifact.content;
        if (artifact.processing && artifact.processing->summary)
            parts << *artifact.processing->summary;
        // A generated document's transcript is the source's, not its own text.
        if (artifact.processing && artifact.processing->transcript && !artifact.actionDefinitionId)
            parts << *artifact.processing->transcript;
        if (artifact.contactName)
            parts << *artifact.contactName;
        if (artifact.phoneNumber)
            parts << *artifact.phoneNumber;
        parts << QStringList(artifact.tags.begin(), artifact.tags.end()).join(QLatin1Char(' '));
        // The parts become one text, and the search is looked for as one phrase. It can therefore
        // match across a joint: title "Weekly" and content "plan" are found by "weekly plan".
        const QString haystack = KestraneTextCharacters::folded(parts.join(QLatin1Char(' ')));
        if (!haystack.contains(KestraneTextCharacters::folded(trimmed)))
            return false;
    }

    if (type && artifact.type != *type)
        return false;
    // Calls and captures divide the artifacts by this one type. Any other noteKind excludes
    // nothing here.
    if (noteKind == QStringLiteral("calls") && artifact.type != QStringLiteral("call_recording"))
        return false;
    if (noteKind == QStringLiteral("captures") && artifact.type == QStringLiteral("call_recording"))
        return false;
    // The artifact holds this id as text, so both sides are brought to lower case before they are
    // compared.
    if (actionDefinitionID
        && (!artifact.actionDefinitionId
            || artifact.actionDefinitionId->toLower() != KestraneFoundation::lowerUUIDString(*actionDefinitionID)))
        return false;
    if (projectID && artifact.primaryProjectId != *projectID)
        return false;
    return true;
}

// Everything a running page needs, copied when it starts. The coroutine can then work without
// reading the controller, which may have been destroyed or given another query.
struct ArtifactQueryController::Page {
    std::int64_t epoch = 0;
    ArtifactQuery query;
    std::optional<QString> cursor;
    bool more = false;
    std::stop_token stop;
    QString accountID;
    KestraneDocuments::DocumentRequestOperation request;
};

ArtifactQueryController::ArtifactQueryController(QString accountID, KestraneDocuments::DocumentRequestOperation request,
                                                 QObject* parent)
    : QObject(parent), m_accountID(std::move(accountID)), m_request(std::move(request))
{
}

// A page still running is asked to stop, and it finds its weak pointer null when it ends.
ArtifactQueryController::~ArtifactQueryController()
{
    cancelWorker();
}

void ArtifactQueryController::setQuery(const ArtifactQuery& query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit queryChanged();
}

void ArtifactQueryController::load(const ArtifactQuery& query, const std::vector<Artifact>& cached, bool more)
{
    // A request for more is dropped, not postponed. A first page is never refused and takes over
    // from whatever is running.
    if (more && (!m_hasMore || m_loading || !(m_query == query)))
        return;
    // Raised before the old page is cancelled, so however that page ends, it finds a different
    // epoch and leaves the new state alone.
    ++m_epoch;
    cancelWorker();
    // m_cursor may still belong to an earlier query after a first page starts. It stays unused
    // because m_hasMore is false until an answer sets both.
    const std::optional<QString> cursor = more ? m_cursor : std::nullopt;
    setQuery(query);
    if (!more)
        setFailure(std::nullopt);
    setMoreFailure(std::nullopt);
    setLoading(true);
    if (!more) {
        std::vector<Artifact> seed;
        for (const Artifact& artifact : cached) {
            if (query.matches(artifact))
                seed.push_back(artifact);
        }
        // Noted before the move below empties the seed.
        const bool seeded = !seed.empty();
        setArtifacts(std::move(seed));
        setIsCached(seeded);
        setHasMore(false);
    }

    // A stop request cannot be taken back, so every load needs a new source.
    m_worker.emplace();
    Page page{m_epoch, query, cursor, more, m_worker->get_token(), m_accountID, m_request};
    // The page runs on by itself; the epoch and the stop source tie it to this load.
    runPage(QPointer<ArtifactQueryController>(this), std::move(page));
}

// Failures are caught and carried along as a value, so success, error and cancellation all end in
// finishPage.
QCoro::Task<void> ArtifactQueryController::runPage(QPointer<ArtifactQueryController> self, Page page)
{
    std::optional<ArtifactListResponse> answer;
    std::exception_ptr error;
    try {
        QString path = page.query.path(page.cursor);
        QString get = QStringLiteral("GET");
        QString account = page.accountID;
        // Named first: g++ 12 can destroy the temporaries of a co_await
        // expression twice when the awaited task throws.
        KestraneFoundation::RequestContext context{page.stop, std::nullopt};
        auto request = KestraneDocuments::sendDocumentRequest(page.request, std::move(account), std::move(path),
                                                              std::move(get), std::nullopt, std::move(context));
        const QByteArray bytes = co_await std::move(request);
        answer = KestraneFoundation::decodeJSONBytes<ArtifactListResponse>(bytes);
        // A stop that arrived while the request was under way discards even an answer that decoded
        // well.
        KestraneFoundation::throwIfCancelled(page.stop);
    } catch (...) {
        error = std::current_exception();
        // The cancellation check throws after the answer was filled, so it is emptied here to
        // leave only the error set.
        answer.reset();
    }
    // The controller may have been destroyed during the wait, so the pointer is tested only now.
    if (self)
        self->finishPage(page, std::move(answer), error);
}

void ArtifactQueryController::finishPage(const Page& page, std::optional<ArtifactListResponse> answer,
                                         std::exception_ptr error)
{
    const bool current = page.epoch == m_epoch && !page.stop.stop_requested();
    if (current && answer) {
        // A first page starts from an empty list and so replaces the seed. Holding A and B and
        // receiving B and C as a further page gives A, B, C, with the held B kept.
        std::vector<Artifact> merged = page.more ? m_artifacts : std::vector<Artifact>{};
        merged.insert(merged.end(), std::make_move_iterator(answer->artifacts.begin()),
                      std::make_move_iterator(answer->artifacts.end()));
        // The first of each artifact id stays where it is.
        QSet<QString> ids;
        std::vector<Artifact> unique;
        unique.reserve(merged.size());
        for (Artifact& artifact : merged) {
            if (ids.contains(artifact.artifactId))
                continue;
            ids.insert(artifact.artifactId);
            unique.push_back(std::move(artifact));
        }
        setArtifacts(std::move(unique));
        m_cursor = answer->cursor;
        // Without a cursor, the next request would ask for the first page again, so the service's
        // flag alone is not enough.
        setHasMore(answer->hasMore && answer->cursor.has_value());
        setIsCached(false);
    } else if (current && error) {
        // An exception_ptr reveals its type only by being rethrown. A cancellation is set apart
        // because it is not shown as a failure.
        bool cancelled = false;
        try {
            std::rethrow_exception(error);
        } catch (const KestraneFoundation::CancellationError&) {
            cancelled = true;
        } catch (...) {
        }
        if (!cancelled) {
            const DocumentFailure failure = ArtifactDocumentDomain::classify(error);
            // A failed further page is reported separately and leaves the list and its cached mark
            // as they were.
            if (page.more) {
                setMoreFailure(failure);
            } else {
                setFailure(failure);
                // A seeded list stays visible, still marked as cached.
                setIsCached(!m_artifacts.empty());
            }
        }
    }
    // Here the epoch alone counts: an older page must not end the loading state or drop the stop
    // source of a newer load, while a failed or cancelled page of this epoch still has to.
    if (page.epoch == m_epoch) {
        setLoading(false);
        m_worker.reset();
    }
}

// The raised epoch keeps the abandoned page from clearing the loading state later, so it is
// cleared here. The stored query stays, even when the results are emptied.
void ArtifactQueryController::stop(bool clear)
{
    ++m_epoch;
    cancelWorker();
    setLoading(false);
    if (clear) {
        setArtifacts({});
        m_cursor.reset();
        setHasMore(false);
        setFailure(std::nullopt);
        setMoreFailure(std::nullopt);
    }
}

// The page's token shares its state with the source, so it still sees the request after the source
// is gone.
void ArtifactQueryController::cancelWorker()
{
    if (m_worker) {
        m_worker->request_stop();
        m_worker.reset();
    }
}

// The new value is stored before the signal goes out, so a handler reads the current list. An
// equal list emits nothing, and the setters that follow keep the same order.
void ArtifactQueryController::setArtifacts(std::vector<Artifact> value)
{
    if (m_artifacts == value)
        return;
    m_artifacts = std::move(value);
    emit artifactsChanged();
}

void ArtifactQueryController::setLoading(bool value)
{
    if (m_loading == value)
        return;
    m_loading = value;
    emit loadingChanged();
}

void ArtifactQueryController::setFailure(std::optional<DocumentFailure> value)
{
    if (m_failure == value)
        return;
    m_failure = value;
    emit failureChanged();
}

void ArtifactQueryController::setMoreFailure(std::optional<DocumentFailure> value)
{
    if (m_moreFailure == value)
        return;
    m_moreFailure = value;
    emit moreFailureChanged();
}

void ArtifactQueryController::setIsCached(bool value)
{
    if (m_isCached == value)
        return;
    m_isCached = value;
    emit isCachedChanged();
}

void ArtifactQueryController::setHasMore(bool value)
{
    if (m_hasMore == value)
        return;
    m_hasMore = value;
    emit hasMoreChanged();
}

} // namespace KestraneMac
