/*
 * Fetches an artifact's media, publishes it through change signals and fetches again on request or
 * when an event arrives. Two coroutines do the waiting: load starts runWorker, and
 * observeForeground starts runEvents. An event carries no media into the lists; receive moves the
 * cursor and calls load, and the worker publishes what it fetched. Each coroutine remembers the
 * m_generation it started with, and stop raises that number, so an outdated task leaves the state
 * alone. invalidate adds a lasting flag that makes load and observeForeground return at once.
 */
#include <KestraneDocuments/DocumentAttachments/DocumentAttachmentController.h>

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/Support/AccountFiles.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Cancellation.h>

#include <algorithm>

namespace KestraneDocuments {

DocumentAttachmentController::DocumentAttachmentController(QString accountID, QString artifactID,
                                                           DocumentAttachmentClient client,
                                                           DocumentErrorClassifier classify,
                                                           std::optional<ArtifactEventStream> events,
                                                           KestraneFoundation::Sleeper sleep, QObject* parent)
    : QObject(parent)
    , m_accountID(std::move(accountID))
    , m_artifactID(std::move(artifactID))
    , m_client(std::move(client))
    , m_classify(std::move(classify))
    , m_events(std::move(events))
    , m_sleep(std::move(sleep))
{
}

DocumentAttachmentController::~DocumentAttachmentController()
{
    // Tasks still running find the controller gone at their next step.
    if (m_worker)
        m_worker->request_stop();
    if (m_eventTask)
        m_eventTask->request_stop();
}

std::chrono::milliseconds DocumentAttachmentController::reconnectDelay(int failures)
{
    // The document controller's feed backs off the same way.
    return ArtifactDocumentController::reconnectDelay(failures);
}

void DocumentAttachmentController::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void DocumentAttachmentController::setFailure(std::optional<DocumentFailure> failure)
{
    if (m_failure == failure)
        return;
    m_failure = failure;
    emit failureChanged();
}

void DocumentAttachmentController::publish(const DocumentAttachmentChoices& choices)
{
    // The three values are compared, stored and signalled one after another. A handler of
    // choicesChanged therefore still reads the old aliases and photos.
    if (m_choices != choices.options) {
        m_choices = choices.options;
        emit choicesChanged();
    }
    if (m_aliases != choices.aliases) {
        m_aliases = choices.aliases;
        emit aliasesChanged();
    }
    if (m_photos != choices.photos) {
        m_photos = choices.photos;
        emit photosChanged();
    }
}

void DocumentAttachmentController::load()
{
    if (m_invalidated)
        return;
    // Set before the test for a running worker, so a call during a fetch leaves its mark. Three
    // calls during one fetch set the same flag and lead to one further fetch.
    m_refreshRequested = true;
    if (m_worker)
        return;
    setLoading(true);
    // Stored before the coroutine starts, because a QCoro task runs at once until it first
    // suspends. A fetch that finished without suspending would clear m_worker first, and a later
    // assignment would leave it looking busy.
    m_worker = std::make_shared<std::stop_source>();
    auto running = runWorker(QPointer<DocumentAttachmentController>(this), m_generation, m_worker);
    Q_UNUSED(running);
}

QCoro::Task<void> DocumentAttachmentController::runWorker(QPointer<DocumentAttachmentController> self,
                                                          std::int64_t generation, std::shared_ptr<std::stop_source> source)
{
    const std::stop_token stop = source->get_token();
    while (self) {
        // Cleared before the request goes out. Clearing it after the await would lose a load asked
        // for during the wait.
        self->m_refreshRequested = false;
        // A copy in the coroutine's frame, so the client outlives a controller destroyed during
        // the await.
        const DocumentAttachmentClient client = self->m_client;
        std::optional<DocumentAttachmentChoices> result;
        std::exception_ptr error;
        // Named: g++ 12 mishandles braced temporaries inside co_await.
        KestraneFoundation::RequestContext context{stop, std::nullopt};
        try {
            result = co_await client.choices(self->m_accountID, self->m_artifactID, context);
        } catch (...) {
            error = std::current_exception();
        }
        if (!self)
            co_return;
        if (!result) {
            // A cancellation is never a failure; anything else keeps the
            // last good values.
            if (!isCancellationError(error) && self->m_generation == generation)
                self->setFailure(self->m_classify(error));
            break;
        }
        // An answer can still arrive after a stop was requested; it is dropped here, before
        // anything is published.
        if (stop.stop_requested() || self->m_generation != generation)
            break;
        self->publish(*result);
        self->setFailure(std::nullopt);
        if (!self->m_refreshRequested)
            break;
    }
    // After a stop, m_worker may already belong to a newer load. An outdated worker that went on
    // would clear that handle and switch off its loading state.
    if (!self || self->m_generation != generation)
        co_return;
    // Must be empty before load is called below, since load returns early while a worker is set.
    self->m_worker.reset();
    self->setLoading(false);
    // A load asked for during a failed fetch starts one fetch now.
    if (self->m_refreshRequested)
        self->load();
}

void DocumentAttachmentController::mediaChanged()
{
    if (!m_observers.empty())
        load();
}

QCoro::Task<void> DocumentAttachmentController::observeForeground(std::stop_token stop)
{
    if (m_invalidated)
        co_return;
    QPointer<DocumentAttachmentController> self(this);
    const QUuid token = QUuid::createUuid();
    // Each call adds a token of its own, so two views count as two observers and the first to
    // leave does not end the work for the other.
    m_observers.insert(token);
    emit observersChanged();
    load();
    startEvents();
    // A sleep that runs its full 24 hours must not end the observation, so the loop starts
    // another. A stop ends the sleep with a cancellation, which is swallowed, and the condition
    // then leaves the loop.
    while (!stop.stop_requested()) {
        try {
            co_await KestraneFoundation::sleepFor(std::chrono::hours(24), stop);
        } catch (const KestraneFoundation::CancellationError&) {
        }
    }
    if (!self)
        co_return;
    m_observers.erase(token);
    emit observersChanged();
    // The parameter named stop hides the method, hence the explicit this.
    if (m_observers.empty())
        this->stop();
}

void DocumentAttachmentController::startEvents()
{
    // Later observers share the subscription already running. Without an event stream there is
    // nothing to follow, and loads come only from direct calls.
    if (m_eventTask || !m_events)
        return;
    m_eventTask = std::make_shared<std::stop_source>();
    auto running = runEvents(QPointer<DocumentAttachmentController>(this), m_generation, m_eventTask);
    Q_UNUSED(running);
}

QCoro::Task<void> DocumentAttachmentController::runEvents(QPointer<DocumentAttachmentController> self,
                                                          std::int64_t generation, std::shared_ptr<std::stop_source> source)
{
    const std::stop_token stop = source->get_token();
    const ArtifactEventStream events = *self->m_events;
    const KestraneFoundation::Sleeper sleep = self->m_sleep;
    int failures = 0;
    while (self && !stop.stop_requested() && self->isCurrent(generation)) {
        ArtifactEventReceiver handler = [self, generation, stop](ArtifactStreamEvent event) -> QCoro::Task<void> {
            if (self)
                self->receive(event, generation, stop);
            co_return;
        };
        std::chrono::milliseconds delay{0};
        try {
            // The cursor is read anew on every round, so a reconnect passes on the last sequence
            // accepted.
            co_await events.connect(self->m_cursor, handler, stop);
            // A clean end waits too: 1 s while nothing has failed, 8 s once three connections
            // have.
            delay = reconnectDelay(failures);
        } catch (...) {
            if (isCancellationError(std::current_exception()))
                break;
            // Never reset while the subscription lives: a feed that kept
            // failing waits longer even after a clean end.
            ++failures;
            delay = reconnectDelay(failures);
        }
        if (!self || !self->isCurrent(generation))
            break;
        try {
            co_await sleep(delay, stop);
        } catch (...) {
            break;
        }
        if (!self)
            co_return;
        // Changes may have been missed while disconnected.
        if (self->m_generation == generation)
            self->load();
    }
    // Emptied only by the task that still owns it, so a later startEvents can subscribe again.
    if (self && self->m_generation == generation)
        self->m_eventTask.reset();
}

void DocumentAttachmentController::receive(const ArtifactStreamEvent& event, std::int64_t generation,
                                           const std::stop_token& stop)
{
    if (generation != m_generation || stop.stop_requested())
        return;
    // Handled ahead of the sequence test, so a revocation counts whatever its number. The failure
    // is set after invalidate because invalidate clears it.
    if (event.kind == ArtifactStreamEvent::Kind::accessRevoked) {
        invalidate();
        setFailure(DocumentFailure::unauthorized);
        return;
    }
    // With the cursor at 7, events 7 and 5 are ignored and 8 is taken. With no cursor yet, any
    // sequence from 0 up is taken.
    const bool newer = m_cursor ? event.sequence > *m_cursor : event.sequence >= 0;
    if (!newer)
        return;
    m_cursor = event.sequence;
    load();
}

void DocumentAttachmentController::stop()
{
    // Raised before the stop requests, because request_stop runs its callbacks on the spot and
    // whatever they resume must already find itself outdated. The cursor is kept, so a later
    // subscription continues from it.
    ++m_generation;
    m_refreshRequested = false;
    if (const auto worker = std::exchange(m_worker, nullptr))
        worker->request_stop();
    if (const auto events = std::exchange(m_eventTask, nullptr))
        events->request_stop();
    // The stopped worker leaves without touching the loading state, so it is reset here.
    setLoading(false);
}

void DocumentAttachmentController::invalidate()
{
    // Set first, so a handler that calls load in answer to the signals below starts nothing.
    m_invalidated = true;
    stop();
    publish(DocumentAttachmentChoices{});
    setFailure(std::nullopt);
}

std::vector<QUuid> DocumentAttachmentController::fieldIDs(const DocumentSnapshot& snapshot)
{
    std::vector<QUuid> ids;
    for (const DocumentSection& section : snapshot.sections) {
        for (const DocumentItem& item : section.items) {
            // An attachments item contributes its own id, and its columns are not looked at.
            if (item.definition.type == DocumentComponentKind::attachments) {
                ids.push_back(item.id);
                continue;
            }
            if (!item.definition.columns)
                continue;
            // Cells refer to their column by key, so the attachment columns are gathered first.
            // With one such column among three and two rows holding a cell for each column, two
            // cell ids are added, in row order.
            std::set<QString> keys;
            for (const DocumentColumn& column : *item.definition.columns) {
                if (column.definition.type == DocumentComponentKind::attachments)
                    keys.insert(column.key);
            }
            if (keys.empty())
                continue;
            for (const DocumentRow& row : item.rows) {
                for (const DocumentCell& cell : row.cells) {
                    if (keys.contains(cell.columnKey))
                        ids.push_back(cell.id);
                }
            }
        }
    }
    return ids;
}

} // namespace KestraneDocuments
