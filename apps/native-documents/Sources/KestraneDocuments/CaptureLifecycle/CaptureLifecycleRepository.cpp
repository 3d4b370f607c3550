#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleRepository.h>

#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleAPI.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/DocumentRepository/DocumentStorage.h>
#include <KestraneDocuments/Support/DocumentsLog.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/UUIDText.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace KestraneDocuments {

using KestraneFoundation::AsyncMutex;
using KestraneFoundation::CancellationError;
using KestraneFoundation::RequestContext;

CaptureLifecycleRepository::CaptureLifecycleRepository(QString accountID, std::shared_ptr<const CaptureLifecycleAPI> api,
                                                       std::shared_ptr<DocumentStorage> storage,
                                                       DocumentErrorClassifier classify, KestraneFoundation::Clock now,
                                                       KestraneFoundation::RandomSource random)
    : m_accountID(std::move(accountID))
    , m_api(std::move(api))
    , m_storage(std::move(storage))
    , m_now(std::move(now))
    , m_random(std::move(random))
    , m_classify(std::move(classify))
{
}

CaptureLifecycleRepository::~CaptureLifecycleRepository() = default;

DocumentAddress CaptureLifecycleRepository::address()
{
    return DocumentAddress{QStringLiteral("__capture_lifecycle_operations_v1__"), DocumentRole::output};
}

QString CaptureLifecycleRepository::scope(const CaptureLifecycleCommand& command)
{
    const QString scope = command.scope();
    const QLatin1String artifact("artifact:");
    if (scope.startsWith(artifact)) {
        if (const auto id = KestraneFoundation::parseUUID(scope.mid(artifact.size())))
            return artifact + KestraneFoundation::upperUUIDString(*id);
    }
    return scope;
}

std::chrono::milliseconds CaptureLifecycleRepository::retryDelay(std::int64_t attempts, double random)
{
    const auto exponent = std::clamp<std::int64_t>(attempts - 1, 0, 5);
    const double factor = 0.8 + 0.4 * std::clamp(random, 0.0, 1.0);
    const double seconds = std::min(std::ldexp(1.0, static_cast<int>(exponent)) * factor, 30.0);
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

void CaptureLifecycleRepository::checkActive(const std::stop_token& stop) const
{
    if (!m_active || stop.stop_requested())
        throw CancellationError();
}

QCoro::Task<AsyncMutex::Guard> CaptureLifecycleRepository::acquire(const std::stop_token& stop)
{
    auto guard = co_await m_lock.lock();
    // A waiter that finds the outbox invalidated or its task cancelled passes
    // the lock on, so the queue drains in order.
    checkActive(stop);
    co_return guard;
}

QCoro::Task<CaptureLifecycleJournal*> CaptureLifecycleRepository::read(const std::stop_token& stop)
{
    checkActive(stop);
    // Arguments of awaited calls are named: g++ 12 can destroy temporaries of
    // a co_await expression twice.
    const DocumentAddress slot = address();
    std::optional<QByteArray> bytes;
    if (m_held && !m_held->changed && m_held->bytes) {
        // The storage tells whether it still holds the journal this outbox
        // holds, without the bytes being joined or compared when it can.
        auto load = m_storage->loadJournalUnlessHeld(slot, *m_held->bytes);
        auto found = co_await std::move(load);
        if (found.unchanged)
            co_return &m_held->journal;
        bytes = std::move(found.bytes);
    } else {
        auto load = m_storage->loadJournal(slot);
        bytes = co_await std::move(load);
        if (m_held && !m_held->changed && !m_held->bytes && !bytes)
            co_return &m_held->journal;
    }
    m_held.reset();
    m_changedEntries.reset();
    if (!bytes) {
        m_held = HeldJournal{std::nullopt, CaptureLifecycleJournal()};
        co_return &m_held->journal;
    }
    if (auto journal = CaptureLifecycleJournal::decoded(*bytes)) {
        // A journal of a later build, or one that breaks the rules, is left as
        // it is: its queued commands and receipts are the user's work. The
        // account's lifecycle work fails with the reason until it is sorted out.
        try {
            journal->validateStored();
        } catch (const std::exception& error) {
            qCWarning(documentsLog()).noquote() << "Lifecycle journal was kept but cannot be used; error=" << error.what()
                                                << "bytes=" << bytes->size();
            throw;
        }
        m_held = HeldJournal{QByteArrayList{std::move(*bytes)}, std::move(*journal)};
        co_return &m_held->journal;
    }
    // Bytes that are no journal at all would block every lifecycle command of
    // the account for ever. They stay beside it for support; the account
    // starts a new journal.
    qCWarning(documentsLog()).noquote() << "Lifecycle journal could not be read and was moved aside; bytes="
                                        << bytes->size();
    co_await m_storage->moveJournalAside(slot);
    checkActive(stop);
    m_held = HeldJournal{std::nullopt, CaptureLifecycleJournal()};
    co_return &m_held->journal;
}

QCoro::Task<void> CaptureLifecycleRepository::save(const std::stop_token& stop)
{
    checkActive(stop);
    // Until the write is done the held journal is not what is stored: a
    // write that fails leaves it changed, and the next read loads the stored one.
    m_held->changed = true;
    QByteArrayList pieces = m_changedEntries ? m_writer.piecesForSaving(m_held->journal, *m_changedEntries)
                                             : m_writer.piecesForSaving(m_held->journal);
    m_changedEntries.emplace();
    const DocumentAddress slot = address();
    auto write = m_storage->saveJournalPieces(pieces, slot);
    co_await std::move(write);
    m_held->bytes = std::move(pieces);
    m_held->changed = false;
    // The bytes are stored, but a caller that was stopped meanwhile must not go on.
    checkActive(stop);
}

void CaptureLifecycleRepository::changeEntry(const QString& operationID)
{
    change();
    if (m_changedEntries)
        m_changedEntries->push_back(operationID);
}

QCoro::Task<CaptureLifecycleJournal> CaptureLifecycleRepository::journal(std::stop_token stop)
{
    auto guard = co_await acquire(stop);
    const CaptureLifecycleJournal* journal = co_await read(stop);
    co_return CaptureLifecycleJournal(*journal);
}

QCoro::Task<void> CaptureLifecycleRepository::enqueue(CaptureLifecycleCommand command, std::stop_token stop)
{
    auto guard = co_await acquire(stop);
    command.validate();
    CaptureLifecycleJournal* journal = co_await read(stop);
    const QString id = command.operationID();
    if (const auto* operation = journal->pendingOperation(id)) {
        if (operation->command == command)
            co_return;
        throw DocumentContractError::operationCollision();
    }
    const auto accepted = journal->acceptedCommands.find(id);
    if (accepted == journal->acceptedCommands.end()) {
        // A receipt whose command is unknown cannot be told from a new command.
        if (journal->receipts.contains(id))
            throw DocumentContractError::operationCollision();
    } else {
        if (accepted->second == command)
            co_return;
        throw DocumentContractError::operationCollision();
    }
    change();
    journal->pending.emplace_back(std::move(command));
    co_await save(stop);
}

QCoro::Task<void> CaptureLifecycleRepository::retry(QString operationID, std::stop_token stop)
{
    auto guard = co_await acquire(stop);
    CaptureLifecycleJournal* journal = co_await read(stop);
    auto* operation = journal->pendingOperation(operationID);
    if (!operation)
        co_return;
    change();
    operation->attempts = 0;
    operation->retryAt.reset();
    operation->failure.reset();
    operation->needsAttention = false;
    co_await save(stop);
}

QCoro::Task<void> CaptureLifecycleRepository::discard(QString operationID, std::stop_token stop)
{
    auto guard = co_await acquire(stop);
    CaptureLifecycleJournal* journal = co_await read(stop);
    change();
    std::erase_if(journal->pending, [&](const auto& operation) { return operation.id() == operationID; });
    co_await save(stop);
}

QCoro::Task<std::optional<QByteArray>> CaptureLifecycleRepository::exportDurableWork(std::stop_token stop)
{
    checkActive(stop);
    const DocumentAddress slot = address();
    co_return co_await m_storage->loadJournal(slot);
}

QCoro::Task<void> CaptureLifecycleRepository::recordFailure(const PendingCaptureLifecycleOperation& sent,
                                                            std::exception_ptr error, std::set<QString>& blocked,
                                                            const std::stop_token& stop)
{
    auto guard = co_await acquire(stop);
    CaptureLifecycleJournal* journal = co_await read(stop);
    auto* operation = journal->pendingOperation(sent.id());
    if (!operation)
        co_return; // discarded while it was in flight: nothing to record
    const DocumentFailure failure = m_classify(error);
    change();
    operation->failure = failure;
    operation->needsAttention = !isTransient(failure);
    if (isTransient(failure))
        operation->retryAt = m_now().addMSecs(retryDelay(sent.attempts, m_random()).count());
    else
        operation->retryAt.reset();
    blocked.insert(scope(sent.command));
    co_await save(stop);
}

QCoro::Task<void> CaptureLifecycleRepository::flush(bool online, std::stop_token stop)
{
    if (!m_active || !online || m_flushing)
        co_return;
    m_flushing = true;
    struct ResetFlushing {
        bool& flushing;
        ~ResetFlushing() { flushing = false; }
    } reset{m_flushing};

    // Scopes stay blocked for the whole call, even if their first operation
    // becomes due meanwhile.
    std::set<QString> blocked;
    while (true) {
        std::optional<PendingCaptureLifecycleOperation> chosen;
        {
            auto guard = co_await acquire(stop);
            CaptureLifecycleJournal* journal = co_await read(stop);
            // A transient failure never needs the user: such a hold is lifted,
            // and stored only if this pass saves.
            const auto liftedHold = [](const PendingCaptureLifecycleOperation& operation) {
                return operation.needsAttention && operation.failure && isTransient(*operation.failure);
            };
            const QDateTime now = m_now();
            PendingCaptureLifecycleOperation* next = nullptr;
            for (auto& operation : journal->pending) {
                const QString operationScope = scope(operation.command);
                if (blocked.contains(operationScope))
                    continue;
                if (!liftedHold(operation)
                    && (operation.needsAttention || (operation.retryAt && *operation.retryAt > now))) {
                    blocked.insert(operationScope);
                    continue;
                }
                next = &operation;
                break;
            }
            if (!next)
                co_return;
            change();
            for (auto& operation : journal->pending) {
                if (liftedHold(operation)) {
                    operation.needsAttention = false;
                    operation.retryAt.reset();
                }
            }
            next->dispatched = true;
            if (next->attempts < std::numeric_limits<std::int64_t>::max())
                ++next->attempts;
            chosen = *next;
            // Marked and saved before it is sent: a crash from here on resends
            // it under the same operation id.
            co_await save(stop);
        }

        std::optional<CaptureLifecycleReceipt> receipt;
        std::exception_ptr failure;
        try {
            // Named: g++ 12 can destroy a temporary of a co_await expression twice.
            const RequestContext context{stop, m_accountID};
            receipt = co_await m_api->execute(m_accountID, chosen->command, context);
        } catch (...) {
            failure = std::current_exception();
        }

        if (receipt) {
            try {
                auto guard = co_await acquire(stop);
                CaptureLifecycleJournal* journal = co_await read(stop);
                const QString id = chosen->id();
                changeEntry(id);
                std::erase_if(journal->pending, [&](const auto& operation) { return operation.id() == id; });
                journal->receipts.insert_or_assign(id, *receipt);
                journal->acceptedCommands.insert_or_assign(id, chosen->command);
                co_await save(stop);
            } catch (const CancellationError&) {
                throw;
            } catch (...) {
                // The receipt is lost with this error; the operation stays
                // pending and is sent again under its operation id.
                failure = std::current_exception();
            }
        } else if (KestraneFoundation::isCancellation(failure)) {
            std::rethrow_exception(failure);
        }
        if (failure)
            co_await recordFailure(*chosen, failure, blocked, stop);
        if (!m_active)
            co_return;
    }
}

} // namespace KestraneDocuments
