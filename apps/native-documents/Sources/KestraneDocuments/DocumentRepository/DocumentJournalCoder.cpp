#include <KestraneDocuments/DocumentRepository/DocumentJournalCoder.h>

#include <algorithm>
#include <vector>

namespace KestraneDocuments {

namespace {

// The same bytes; the very same block (as the storage gives back what it
// was given to keep) without a look at them.
bool documentJournalSameBytes(const QByteArray& a, const QByteArray& b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

DocumentJournal DocumentJournalCoder::decoded(const QByteArray& bytes)
{
    if (m_written && documentJournalSameBytes(m_written->bytes, bytes)) {
        // What is read is about to change: it is written again (and kept
        // again) when it has.
        DocumentJournal journal = std::move(m_written->journal);
        m_written.reset();
        return journal;
    }
    if (m_read && documentJournalSameBytes(m_read->bytes, bytes))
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

    // Each operation's entry is marked as seen in this journal; the text of
    // one that changed, or is new, is written again in place. The map's
    // entries stay where they are in memory as it grows.
    ++m_generation;
    std::vector<const std::string*> texts;
    texts.reserve(journal.operations.size());
    std::size_t size = head.size() + tail.size() + (journal.operations.empty() ? 0 : journal.operations.size() - 1);
    for (const PendingDocumentOperation& operation : journal.operations) {
        auto [found, added] = m_operations.try_emplace(operation.id);
        EncodedOperation& known = found->second;
        if (added || !(known.operation == operation)) {
            // Kept only once written whole.
            std::string text;
            text.reserve(known.text.size());
            KestraneFoundation::appendEncoded(KestraneFoundation::JSONCoder<PendingDocumentOperation>{}, text,
                                              operation);
            known.operation = operation;
            known.text = std::move(text);
        }
        known.generation = m_generation;
        texts.push_back(&known.text);
        size += known.text.size();
    }
    // Operations gone from the journal are forgotten (its ids are distinct).
    if (m_operations.size() > journal.operations.size())
        std::erase_if(m_operations, [this](const auto& entry) { return entry.second.generation != m_generation; });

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
    return bytes;
}

void DocumentJournalCoder::written(QByteArray bytes, DocumentJournal journal)
{
    m_written = Known{std::move(bytes), std::move(journal)};
}

} // namespace KestraneDocuments
