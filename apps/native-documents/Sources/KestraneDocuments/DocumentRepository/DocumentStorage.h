#pragma once

#include <KestraneDocuments/DocumentOperations/DocumentAddress.h>

#include <QByteArray>
#include <QByteArrayList>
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

    // saveJournal for bytes given as pieces that, joined in order, are the
    // bytes to keep, so a large journal that changed in a few places need not
    // be joined into one block first. By default the pieces are joined and saved.
    virtual QCoro::Task<void> saveJournalPieces(QByteArrayList pieces, DocumentAddress address);
    // What loadJournalUnlessHeld found.
    struct JournalLoad {
        // The slot holds exactly the bytes the caller holds.
        bool unchanged = false;
        // Otherwise the slot's bytes; none when nothing is stored.
        std::optional<QByteArray> bytes;
    };
    // loadJournal for a caller that holds the slot's bytes as it last saved
    // or read them (`held`, in pieces as given to saveJournalPieces): while
    // they are still what is stored the answer is `unchanged`, found without
    // reading the file where the storage can tell. By default the slot is
    // read and compared.
    virtual QCoro::Task<JournalLoad> loadJournalUnlessHeld(DocumentAddress address, QByteArrayList held);

    // Keeps the journal bytes of the address where support can find them and
    // empties the slot, so a journal that cannot be trusted no longer blocks
    // new work. Does nothing when the slot is empty.
    virtual QCoro::Task<void> moveJournalAside(DocumentAddress address) = 0;
    // The same for the cache slot: a cache that cannot be read would
    // otherwise refuse every new document for the address.
    virtual QCoro::Task<void> moveCacheAside(DocumentAddress address) = 0;

    // Whether `bytes` are the pieces joined in order, compared piece by piece.
    static bool holdsPieces(const QByteArray& bytes, const QByteArrayList& pieces);
};

} // namespace KestraneDocuments
