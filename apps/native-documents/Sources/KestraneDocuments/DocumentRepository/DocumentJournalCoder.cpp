#include <KestraneDocuments/DocumentRepository/DocumentJournalCoder.h>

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
    // Written straight into the bytes returned: a journal of a few hundred
    // operations is tens of kilobytes, not worth building twice.
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(m_lastSize) + 1024);
    const auto add = [&bytes](const std::string& text) { bytes.append(text.data(), static_cast<qsizetype>(text.size())); };
    std::string text = "{\"schemaVersion\":";
    KestraneFoundation::appendJSONInteger(text, journal.schemaVersion);
    text += ",\"operations\":[";
    add(text);
    Operations kept;
    kept.reserve(journal.operations.size());
    bool first = true;
    for (const PendingDocumentOperation& operation : journal.operations) {
        if (!first)
            bytes.append(',');
        first = false;
        auto known = m_operations.extract(operation.id);
        if (known.empty() || !(known.mapped().operation == operation)) {
            std::string encoded;
            KestraneFoundation::appendEncoded(KestraneFoundation::JSONCoder<PendingDocumentOperation>{}, encoded,
                                              operation);
            add(encoded);
            kept.insert_or_assign(operation.id, EncodedOperation{operation, std::move(encoded)});
            continue;
        }
        add(known.mapped().text);
        kept.insert(std::move(known));
    }
    text = "],\"settledOperationIDs\":";
    KestraneFoundation::appendEncoded(UUIDSetCoder{}, text, journal.settledOperationIDs);
    text += '}';
    add(text);
    // Operations gone from the journal are forgotten with the old map.
    m_operations = std::move(kept);
    m_lastSize = static_cast<std::size_t>(bytes.size());
    return bytes;
}

void DocumentJournalCoder::written(QByteArray bytes, DocumentJournal journal)
{
    m_written = Known{std::move(bytes), std::move(journal)};
}

} // namespace KestraneDocuments
