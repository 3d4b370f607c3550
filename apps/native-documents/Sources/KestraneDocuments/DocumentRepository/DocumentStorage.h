#pragma once

#include <KestraneDocuments/DocumentOperations/DocumentAddress.h>

#include <QByteArray>
#include <QCoroTask>

#include <optional>

namespace KestraneDocuments {

// Durable bytes of one account, per document address, in two independent
// slots: the journal of unsent work and the cache of the last accepted
// document. The storage never parses what it keeps. A save that returns has
// replaced the slot durably and whole; a save that fails leaves the previous
// bytes readable. Implementations serialise their own operations, since the
// document repository and the lifecycle outbox share one storage.
class DocumentStorage {
public:
    virtual ~DocumentStorage() = default;

    // The bytes last saved to the slot; none when nothing was ever saved.
    virtual QCoro::Task<std::optional<QByteArray>> loadJournal(DocumentAddress address) = 0;
    virtual QCoro::Task<void> saveJournal(QByteArray data, DocumentAddress address) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> loadCache(DocumentAddress address) = 0;
    virtual QCoro::Task<void> saveCache(QByteArray data, DocumentAddress address) = 0;

    // Keeps the journal bytes of the address where support can find them and
    // empties the slot, so a journal that cannot be trusted no longer blocks
    // new work. Does nothing when the slot is empty.
    virtual QCoro::Task<void> moveJournalAside(DocumentAddress address) = 0;
    // The same for the cache slot: a cache that cannot be read would
    // otherwise refuse every new document for the address.
    virtual QCoro::Task<void> moveCacheAside(DocumentAddress address) = 0;
};

} // namespace KestraneDocuments
