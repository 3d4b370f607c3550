/*
 * Converts the capture lifecycle journal to JSON and back, checks its rules on both ways, and
 * keeps a cached encoding so that a save need not code every receipt and accepted command again.
 * For each of those two maps the writer holds the values last seen, the length of each entry's
 * text, and the text itself cut into blocks. The three must agree entry for entry in one key
 * order, because positions in the text are summed from the lengths. A save validates the journal,
 * brings both sections up to date, then lays the blocks between a freshly coded head and tail.
 */
#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleJournal.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <algorithm>
#include <set>

namespace KestraneDocuments {

using namespace KestraneFoundation;

// `retryAt` and `failure` are written only when set, and fromJSON reads a missing member back as
// no value.
Json PendingCaptureLifecycleOperation::toJSON() const
{
    Json object = Json::object();
    object["command"] = command.toJSON();
    object["dispatched"] = dispatched;
    object["attempts"] = attempts;
    if (retryAt)
        object["retryAt"] = referenceDateSeconds.encode(*retryAt);
    if (failure)
        object["failure"] = rawValue(*failure);
    object["needsAttention"] = needsAttention;
    return object;
}

PendingCaptureLifecycleOperation PendingCaptureLifecycleOperation::fromJSON(const Json& json, const JSONPath& path)
{
    PendingCaptureLifecycleOperation operation(decodeMember<CaptureLifecycleCommand>(json, "command", path));
    operation.dispatched = decodeMember<bool>(json, "dispatched", path);
    operation.attempts = decodeMember<std::int64_t>(json, "attempts", path);
    // Read by hand because the time goes through the `referenceDateSeconds` codec, as in toJSON; a
    // missing member and an explicit null both leave `retryAt` unset.
    if (const auto it = json.find("retryAt"); it != json.end() && !it->is_null())
        operation.retryAt = referenceDateSeconds.decode(*it, path.member("retryAt"));
    operation.failure = decodeOptionalMember<DocumentFailure>(json, "failure", path);
    operation.needsAttention = decodeMember<bool>(json, "needsAttention", path);
    return operation;
}

// Throws on the first broken rule: the schema version must be the current one, operation IDs in
// the queue must be unique, each command must pass its own check, attempts must not be negative,
// and an operation that has a receipt must no longer be pending. A higher version gets its own
// error, while a lower one counts as corrupt.
void CaptureLifecycleJournal::validate() const
{
    if (schemaVersion > currentSchemaVersion)
        throw DocumentContractError::invalid("journal_newer_version");
    if (schemaVersion != currentSchemaVersion)
        throw DocumentContractError::corruptDurableWork();
    // Duplicates collapse in the set, so three operations with IDs a, b, a give two IDs against
    // three entries and fail.
    std::set<QString> ids;
    for (const auto& operation : pending)
        ids.insert(operation.id());
    if (ids.size() != pending.size())
        throw DocumentContractError::corruptDurableWork();
    for (const auto& operation : pending) {
        operation.command.validate();
        if (operation.attempts < 0)
            throw DocumentContractError::corruptDurableWork();
        if (receipts.contains(operation.id()))
            throw DocumentContractError::corruptDurableWork();
    }
}

// Reports anything wrong in stored bytes as corrupt durable work, including errors thrown by a
// command's own validation. The newer version error alone passes through, so a caller can tell a
// journal from a later schema from a damaged one.
void CaptureLifecycleJournal::validateStored() const
{
    try {
        validate();
    } catch (const DocumentContractError& error) {
        if (error.isInvalid("journal_newer_version"))
            throw;
        throw DocumentContractError::corruptDurableWork();
    } catch (const std::exception&) {
        throw DocumentContractError::corruptDurableWork();
    }
}

// Searches the queue in order and returns null when no operation has the ID. The pointer refers
// into `pending`, so adding or removing operations can invalidate it.
const PendingCaptureLifecycleOperation* CaptureLifecycleJournal::pendingOperation(const QString& operationID) const
{
    for (const auto& operation : pending) {
        if (operation.id() == operationID)
            return &operation;
    }
    return nullptr;
}

// Reuses the const search; casting const away is sound here because this overload runs on a
// journal that is not const.
PendingCaptureLifecycleOperation* CaptureLifecycleJournal::pendingOperation(const QString& operationID)
{
    return const_cast<PendingCaptureLifecycleOperation*>(std::as_const(*this).pendingOperation(operationID));
}

Json CaptureLifecycleJournal::toJSON() const
{
    Json object = Json::object();
    // The queue last: it changes with every save, the two maps only when a
    // command is accepted, so that a save that changes the queue alone
    // changes the end of the file alone.
    object["schemaVersion"] = schemaVersion;
    object["receipts"] = encodeJSON(receipts);
    object["acceptedCommands"] = encodeJSON(acceptedCommands);
    Json list = Json::array();
    for (const auto& operation : pending)
        list.push_back(operation.toJSON());
    object["pending"] = std::move(list);
    return object;
}

CaptureLifecycleJournal CaptureLifecycleJournal::fromJSON(const Json& json, const JSONPath& path)
{
    CaptureLifecycleJournal journal;
    journal.schemaVersion = decodeMember<std::int64_t>(json, "schemaVersion", path);
    journal.pending = decodeMember<std::vector<PendingCaptureLifecycleOperation>>(json, "pending", path);
    journal.receipts = decodeMember<std::map<QString, CaptureLifecycleReceipt>>(json, "receipts", path);
    // A journal stored without this member still loads, with no accepted commands; the other three
    // members are required.
    journal.acceptedCommands = decodeOptionalMember<std::map<QString, CaptureLifecycleCommand>>(json, "acceptedCommands", path)
                                   .value_or(std::map<QString, CaptureLifecycleCommand>{});
    return journal;
}

std::optional<CaptureLifecycleJournal> CaptureLifecycleJournal::decoded(const QByteArray& bytes)
{
    try {
        return fromJSON(parseJSON(bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// No bytes at all means a fresh, empty journal, whereas bytes that are present but cannot be
// decoded raise an error instead of being taken for an empty queue.
CaptureLifecycleJournal CaptureLifecycleJournal::load(const std::optional<QByteArray>& bytes)
{
    if (!bytes)
        return CaptureLifecycleJournal();
    auto journal = decoded(*bytes);
    // What exactly is wrong stays with the stored bytes.
    if (!journal)
        throw DocumentContractError::corruptDurableWork();
    journal->validateStored();
    return std::move(*journal);
}

// Validates first, so a journal that breaks a rule throws and yields no bytes to save. Unlike
// load, it lets the original validation error through.
QByteArray CaptureLifecycleJournal::encodedForSaving() const
{
    validate();
    return serializeJSON(toJSON());
}

namespace {

// As serializeJSON writes it.
void appendJournalJSON(std::string& out, const Json& value)
{
    // Compact output; invalid UTF-8 in a string is replaced rather than making the dump throw.
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void appendJournalJSON(QByteArray& out, const Json& value)
{
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    out.append(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArrayView viewOf(const std::string& text)
{
    return QByteArrayView(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Both sections share one block size, raised to at least 1. At 1, a rebuild puts each entry in a
// block of its own.
CaptureLifecycleJournalWriter::CaptureLifecycleJournalWriter(std::size_t blockBytes)
{
    m_receipts.blockBytes = std::max<std::size_t>(blockBytes, 1);
    m_commands.blockBytes = m_receipts.blockBytes;
}

// Codes one map entry as it stands inside a JSON object, without a comma: key a with value 1
// becomes `"a":1`, five bytes. The key goes through the JSON encoder too, so quotes and control
// characters in it are escaped.
template <class T>
std::string CaptureLifecycleJournalWriter::codedEntry(const QString& key, const T& value)
{
    std::string bytes;
    appendJournalJSON(bytes, Json(key.toStdString()));
    bytes += ':';
    appendJournalJSON(bytes, encodeJSON(value));
    return bytes;
}

// Inserts, replaces or, when `value` is null, removes one entry by editing the text of a single
// block in place. Removing an absent key does nothing. `index`, `values` and the block's text and
// entry count must all change together, or later offsets point at the wrong bytes.
template <class T>
void CaptureLifecycleJournalWriter::Section<T>::put(const QString& key, const T* value)
{
    const auto at = std::lower_bound(index.begin(), index.end(), key,
                                     [](const auto& entry, const QString& wanted) { return entry.first < wanted; });
    const bool present = at != index.end() && at->first == key;
    if (!value && !present)
        return;
    const auto ordinal = static_cast<std::size_t>(at - index.begin());
    if (blocks.empty()) {
        // No entry yet, so this one is added.
        const std::string coded = codedEntry(key, *value);
        blocks.push_back(Block{QByteArray(coded.data(), static_cast<qsizetype>(coded.size())), 1});
        index.emplace(at, key, coded.size());
        values.emplace(key, *value);
        return;
    }
    // The block that holds the entry's place (one added after every entry
    // goes at the end of the last), and where in its text the place is: every
    // entry of the block before it, with its comma.
    std::size_t block = 0;
    std::size_t first = 0;
    // With blocks of 3 and 2 entries, ordinal 3 moves on to the second block with `first` at 3, so
    // a new key between the blocks goes to the front of the second. Ordinal 5 stays in the last
    // block, at its end.
    while (block + 1 < blocks.size() && ordinal >= first + blocks[block].entries) {
        first += blocks[block].entries;
        ++block;
    }
    qsizetype offset = 0;
    // Each earlier entry counts its length plus one comma. When the place is past the block's last
    // entry, the sum lands one beyond the text, which is why appending below does not use it.
    for (std::size_t entry = first; entry < ordinal; ++entry)
        offset += static_cast<qsizetype>(index[entry].second) + 1;
    Block& in = blocks[block];
    const std::size_t place = ordinal - first;
    if (!value) {
        const auto length = static_cast<qsizetype>(at->second);
        if (in.entries == 1) {
            // A block left without entries must go, since appendTo puts a comma between each two
            // blocks and an empty one would produce two commas in a row.
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(block));
        } else {
            // The entry with the comma after it, or before it when it is the block's last.
            if (place + 1 == in.entries)
                in.text.remove(offset - 1, length + 1);
            else
                in.text.remove(offset, length + 1);
            --in.entries;
        }
        index.erase(at);
        values.erase(key);
        return;
    }
    std::string coded = codedEntry(key, *value);
    // Taken before a comma is added to `coded`, because `index` holds lengths without commas.
    const std::size_t size = coded.size();
    if (present) {
        in.text.replace(offset, static_cast<qsizetype>(at->second), viewOf(coded));
        at->second = size;
        values.insert_or_assign(key, *value);
        return;
    }
    if (place == in.entries) {
        in.text += ',';
        in.text += viewOf(coded);
    } else {
        coded += ',';
        in.text.insert(offset, viewOf(coded));
    }
    ++in.entries;
    index.emplace(at, key, size);
    values.emplace(key, *value);
    if (static_cast<std::size_t>(in.text.size()) > 2 * blockBytes)
        split(block, first);
}

// Cuts one block in two at an entry boundary; `first` is the ordinal of its first entry. A block
// with a single entry stays whole however long it is. `index` needs no change, as it stores
// lengths and not positions.
template <class T>
void CaptureLifecycleJournalWriter::Section<T>::split(std::size_t block, std::size_t first)
{
    Block& in = blocks[block];
    if (in.entries < 2)
        return;
    // The first half ends with the entry that reaches the middle of the text.
    const qsizetype middle = in.text.size() / 2;
    // Four entries of 5 bytes make 23 bytes with the middle at 11: `end` goes from 5 to 11 and
    // stops with two kept. The loop bound leaves at least one entry for the second block.
    std::size_t kept = 1;
    auto end = static_cast<qsizetype>(index[first].second);
    while (kept + 1 < in.entries && end < middle) {
        end += 1 + static_cast<qsizetype>(index[first + kept].second);
        ++kept;
    }
    // Skips the comma at `end`, which now falls between blocks and is supplied by appendTo.
    Block second{in.text.mid(end + 1), in.entries - kept};
    in.text.truncate(end);
    in.entries = kept;
    blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(second));
}

// Brings the section in line with `current` without being told what changed. Up to `splicedAtMost`
// differences are applied one by one through put; beyond that the blocks are laid out anew.
template <class T>
void CaptureLifecycleJournalWriter::Section<T>::merge(const std::map<QString, T>& current)
{
    // The keys whose entries differ, walking both maps side by side in key
    // order; entries gone from the journal (one set aside, another
    // account's) count too.
    std::vector<QString> changed;
    auto kept = values.begin();
    for (const auto& [key, value] : current) {
        int order = 1;
        while (kept != values.end() && (order = kept->first.compare(key)) < 0) {
            changed.push_back(kept->first);
            ++kept;
        }
        if (kept != values.end() && order == 0) {
            if (!(kept->second == value))
                changed.push_back(key);
            ++kept;
        } else {
            changed.push_back(key);
        }
        if (changed.size() > splicedAtMost)
            break;
    }
    for (; kept != values.end() && changed.size() <= splicedAtMost; ++kept)
        changed.push_back(kept->first);
    if (changed.size() > splicedAtMost) {
        rebuild(current);
        return;
    }
    // The keys in `changed` are copies, so they outlive the entries that put erases from `values`.
    for (const QString& key : changed) {
        const auto value = current.find(key);
        put(key, value == current.end() ? nullptr : &value->second);
    }
}

// Lays out all blocks anew in one pass, copying the text of unchanged entries from the old blocks
// and coding only new or changed ones. The old blocks and `index` stay untouched until the end
// because they are the source of those copies.
template <class T>
void CaptureLifecycleJournalWriter::Section<T>::rebuild(const std::map<QString, T>& current)
{
    std::vector<Block> made;
    std::vector<std::pair<QString, std::size_t>> madeIndex;
    madeIndex.reserve(current.size());
    // Starts a new block once the last one has reached `blockBytes`, so a block can exceed the
    // limit by part of its last entry. A block never begins with a comma.
    const auto add = [&](const QString& key, QByteArrayView coded) {
        if (made.empty() || static_cast<std::size_t>(made.back().text.size()) >= blockBytes) {
            made.push_back(Block{});
            made.back().text.reserve(static_cast<qsizetype>(blockBytes + blockBytes / 4));
        } else {
            made.back().text += ',';
        }
        made.back().text += coded;
        ++made.back().entries;
        madeIndex.emplace_back(key, static_cast<std::size_t>(coded.size()));
    };
    try {
        // Both are in key order: walked side by side, the entries kept being
        // those of `values`, with their codings where `index` says in the blocks.
        auto kept = values.begin();
        auto old = index.begin();
        std::size_t oldBlock = 0;
        std::size_t passedInBlock = 0;
        qsizetype offset = 0;
        // Moves the old position past one entry, to the start of the next block when the current
        // one is used up. It must run once for each old entry, kept, changed or dropped, to stay
        // in step with `kept`.
        const auto pass = [&] {
            offset += static_cast<qsizetype>(old->second) + 1;
            ++old;
            if (++passedInBlock == blocks[oldBlock].entries) {
                ++oldBlock;
                passedInBlock = 0;
                offset = 0;
            }
        };
        for (const auto& [key, value] : current) {
            int order = 1;
            while (kept != values.end() && (order = kept->first.compare(key)) < 0) {
                kept = values.erase(kept);
                pass();
            }
            if (kept != values.end() && order == 0) {
                if (kept->second == value) {
                    add(key, QByteArrayView(blocks[oldBlock].text).sliced(offset, static_cast<qsizetype>(old->second)));
                } else {
                    kept->second = value;
                    add(key, viewOf(codedEntry(key, value)));
                }
                pass();
            } else {
                // The new entry has no old text, so `pass` is not called; the increment below
                // returns `kept` to the old entry it stood at before.
                kept = values.emplace_hint(kept, key, value);
                add(key, viewOf(codedEntry(key, value)));
            }
            ++kept;
        }
        values.erase(kept, values.end());
    } catch (...) {
        // Values changed part way no longer match the blocks: start afresh.
        clear();
        throw;
    }
    blocks = std::move(made);
    index = std::move(madeIndex);
}

// Adds the blocks with a comma between them, and nothing for an empty section. The byte arrays
// share their data with the blocks; Qt detaches a block's text when a later put edits it, so
// pieces already handed out keep their content.
template <class T>
void CaptureLifecycleJournalWriter::Section<T>::appendTo(QByteArrayList& pieces) const
{
    for (std::size_t block = 0; block < blocks.size(); ++block) {
        if (block > 0)
            pieces.push_back(QByteArrayLiteral(","));
        pieces.push_back(blocks[block].text);
    }
}

template <class T>
void CaptureLifecycleJournalWriter::Section<T>::clear()
{
    values.clear();
    index.clear();
    blocks.clear();
}

// Applies just the named keys to one section, removing those that the map no longer has. Returns
// false when the entry counts still differ. An unnamed entry whose value was replaced leaves the
// count equal, so callers must name every key they changed.
template <class T>
bool CaptureLifecycleJournalWriter::takeChanges(const std::map<QString, T>& values, Section<T>& section,
                                                const std::vector<QString>& changedKeys)
{
    for (const QString& key : changedKeys) {
        const auto value = values.find(key);
        section.put(key, value == values.end() ? nullptr : &value->second);
    }
    // A count that differs shows a change that was not named.
    return section.values.size() == values.size();
}

// Compares both whole maps with the values last written, so it needs no knowledge of what changed
// since the previous save.
QByteArrayList CaptureLifecycleJournalWriter::piecesForSaving(const CaptureLifecycleJournal& journal)
{
    journal.validate();
    m_receipts.merge(journal.receipts);
    m_commands.merge(journal.acceptedCommands);
    return written(journal);
}

QByteArrayList CaptureLifecycleJournalWriter::piecesForSaving(const CaptureLifecycleJournal& journal,
                                                              const std::vector<QString>& changedKeys)
{
    journal.validate();
    // The same keys are offered to both maps, as a key absent from a map and its section is
    // ignored. If either count is off, the full comparison repairs both sections, including one
    // already partly updated.
    if (!takeChanges(journal.receipts, m_receipts, changedKeys)
        || !takeChanges(journal.acceptedCommands, m_commands, changedKeys))
        return piecesForSaving(journal);
    return written(journal);
}

QByteArray CaptureLifecycleJournalWriter::encodedForSaving(const CaptureLifecycleJournal& journal)
{
    return piecesForSaving(journal).join();
}

QByteArray CaptureLifecycleJournalWriter::encodedForSaving(const CaptureLifecycleJournal& journal,
                                                           const std::vector<QString>& changedKeys)
{
    return piecesForSaving(journal, changedKeys).join();
}

// Builds the object by hand with its members in the order toJSON assigns them. Both sections must
// already match the journal; the queue is coded afresh on each call.
QByteArrayList CaptureLifecycleJournalWriter::written(const CaptureLifecycleJournal& journal) const
{
    QByteArray head = "{\"schemaVersion\":";
    appendJournalJSON(head, Json(journal.schemaVersion));
    head += ",\"receipts\":{";
    QByteArray tail = "},\"pending\":";
    Json pending = Json::array();
    for (const auto& operation : journal.pending)
        pending.push_back(operation.toJSON());
    appendJournalJSON(tail, pending);
    tail += '}';
    QByteArrayList pieces;
    // An upper bound: 3 and 2 blocks need 5 and 3 pieces with their commas, plus the head, the
    // middle and the tail, so 11 of the 13 reserved.
    pieces.reserve(static_cast<qsizetype>(2 * (m_receipts.blocks.size() + m_commands.blocks.size()) + 3));
    pieces.push_back(std::move(head));
    m_receipts.appendTo(pieces);
    pieces.push_back(QByteArrayLiteral("},\"acceptedCommands\":{"));
    m_commands.appendTo(pieces);
    pieces.push_back(std::move(tail));
    return pieces;
}

} // namespace KestraneDocuments
