#pragma once

#include <KestraneDocuments/DocumentRepository/DocumentJournal.h>

#include <QByteArray>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace KestraneDocuments {

// Reads and writes the journal of one document address, remembering what it
// last read and wrote. Bytes equal to those are not decoded or validated
// again, and an operation equal to one written before keeps its written text,
// so adding one operation to a long journal costs about one operation.
class DocumentJournalCoder {
public:
    // The journal the bytes hold; fails with corruptDurableWork (or a
    // request's invalid code) as decoding and validating them would.
    DocumentJournal decoded(const QByteArray& bytes);
    // The bytes to store for a journal, after validating it: byte for byte
    // what encodeJSONBytes gives.
    QByteArray encoded(const DocumentJournal& journal);
    // The bytes were stored: reading them back needs no decoding.
    void written(QByteArray bytes, DocumentJournal journal);

private:
    struct Known {
        QByteArray bytes;
        DocumentJournal journal;
    };
    struct EncodedOperation {
        PendingDocumentOperation operation;
        std::string text;
        // The last encoding whose journal held it.
        std::uint64_t generation = 0;
    };

    std::optional<Known> m_read;
    std::optional<Known> m_written;
    struct IDHash {
        std::size_t operator()(const QUuid& id) const noexcept { return qHash(id); }
    };
    using Operations = std::unordered_map<QUuid, EncodedOperation, IDHash>;

    Operations m_operations;
    std::uint64_t m_generation = 0;
};

} // namespace KestraneDocuments
