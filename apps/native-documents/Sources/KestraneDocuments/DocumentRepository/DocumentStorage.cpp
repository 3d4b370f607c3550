/*
 * Builds the piecewise journal save and the conditional journal load from the two plain journal
 * calls, so storage without a better way gets both by joining, or by reading and comparing.
 */
#include <KestraneDocuments/DocumentRepository/DocumentStorage.h>

namespace KestraneDocuments {

bool DocumentStorage::holdsPieces(const QByteArray& bytes, const QByteArrayList& pieces)
{
    qsizetype offset = 0;
    for (const QByteArray& piece : pieces) {
        // Comparing with what is left keeps the slice below in range: for 5 bytes and pieces of 3
        // and 3, the second fails as 3 > 2.
        if (piece.size() > bytes.size() - offset)
            return false;
        // The same memory is the same bytes.
        if (piece.constData() != bytes.constData() + offset
            && QByteArrayView(bytes).sliced(offset, piece.size()) != QByteArrayView(piece))
            return false;
        offset += piece.size();
    }
    // Unmatched bytes at the end are a difference too.
    return offset == bytes.size();
}

QCoro::Task<void> DocumentStorage::saveJournalPieces(QByteArrayList pieces, DocumentAddress address)
{
    // Named: g++ 12 can destroy a temporary of a co_await expression twice.
    auto save = saveJournal(pieces.join(), std::move(address));
    co_await std::move(save);
}

QCoro::Task<DocumentStorage::JournalLoad> DocumentStorage::loadJournalUnlessHeld(DocumentAddress address,
                                                                                QByteArrayList held)
{
    auto load = loadJournal(std::move(address));
    auto bytes = co_await std::move(load);
    // An empty slot is never unchanged, even when nothing is held.
    if (bytes && holdsPieces(*bytes, held))
        co_return JournalLoad{true, std::nullopt};
    co_return JournalLoad{false, std::move(bytes)};
}

} // namespace KestraneDocuments
