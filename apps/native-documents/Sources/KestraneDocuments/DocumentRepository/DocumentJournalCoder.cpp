#include <KestraneDocuments/DocumentRepository/DocumentJournalCoder.h>

#include <algorithm>
#include <vector>

namespace KestraneDocuments {

DocumentJournal DocumentJournalCoder::decoded(const QByteArray& bytes)
{
    if (m_written && m_written->bytes == bytes) {
        // What is read is about to change: it is written again (and kept
        // again) when it has.
        DocumentJournal journal = std::move(m_written->journal);
        m_written.reset();
        return journal;
    }
    if (m_read && m_read->bytes == bytes)
        return m_read->journal;
    DocumentJournal journal = KestraneFoundation::decodeJSONBytes<DocumentJournal>(bytes);
    journal.validate();
    m_read = Known{bytes, journal};
    return journal;
}

QByteArray DocumentJournalCoder::encoded(const DocumentJournal& journal)
{
    journal.validate();
    // Each operation's text is found or written first, then all are copied
    // once into bytes of the right size: a journal of a few hundred
    // operations is tens of kilobytes, not worth building twice.
    std::string head = "{\"schemaVersion\":";
    KestraneFoundation::appendJSONInteger(head, journal.schemaVersion);
    head += ",\"operations\":[";
    std::string tail = "],\"settledOperationIDs\":";
    KestraneFoundation::appendEncoded(UUIDSetCoder{}, tail, journal.settledOperationIDs);
    tail += '}';

    Operations kept;
    kept.reserve(journal.operations.size());
    // Into the nodes of `kept`, which stay where they are as it grows.
    std::vector<const std::string*> texts;
    texts.reserve(journal.operations.size());
    std::size_t size = head.size() + tail.size() + (journal.operations.empty() ? 0 : journal.operations.size() - 1);
    for (const PendingDocumentOperation& operation : journal.operations) {
        auto known = m_operations.extract(operation.id);
        if (known.empty() || !(known.mapped().operation == operation)) {
            std::string encoded;
            KestraneFoundation::appendEncoded(KestraneFoundation::JSONCoder<PendingDocumentOperation>{}, encoded,
                                              operation);
            texts.push_back(&kept.insert_or_assign(operation.id, EncodedOperation{operation, std::move(encoded)})
                                 .first->second.text);
        } else {
            texts.push_back(&kept.insert(std::move(known)).position->second.text);
        }
        size += texts.back()->size();
    }

    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    char* at = bytes.data();
    const auto add = [&at](const std::string& text) { at = std::copy(text.begin(), text.end(), at); };
    add(head);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            *at++ = ',';
        add(*texts[i]);
    }
    add(tail);
    // Operations gone from the journal are forgotten with the old map.
    m_operations = std::move(kept);
    return bytes;
}

void DocumentJournalCoder::written(QByteArray bytes, DocumentJournal journal)
{
    m_written = Known{std::move(bytes), std::move(journal)};
}

} // namespace KestraneDocuments
