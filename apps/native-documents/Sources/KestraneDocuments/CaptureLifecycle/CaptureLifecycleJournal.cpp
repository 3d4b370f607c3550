#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleJournal.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <algorithm>
#include <set>
#include <string_view>

namespace KestraneDocuments {

using namespace KestraneFoundation;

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
    if (const auto it = json.find("retryAt"); it != json.end() && !it->is_null())
        operation.retryAt = referenceDateSeconds.decode(*it, path.member("retryAt"));
    operation.failure = decodeOptionalMember<DocumentFailure>(json, "failure", path);
    operation.needsAttention = decodeMember<bool>(json, "needsAttention", path);
    return operation;
}

void CaptureLifecycleJournal::validate() const
{
    if (schemaVersion > currentSchemaVersion)
        throw DocumentContractError::invalid("journal_newer_version");
    if (schemaVersion != currentSchemaVersion)
        throw DocumentContractError::corruptDurableWork();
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

const PendingCaptureLifecycleOperation* CaptureLifecycleJournal::pendingOperation(const QString& operationID) const
{
    for (const auto& operation : pending) {
        if (operation.id() == operationID)
            return &operation;
    }
    return nullptr;
}

PendingCaptureLifecycleOperation* CaptureLifecycleJournal::pendingOperation(const QString& operationID)
{
    return const_cast<PendingCaptureLifecycleOperation*>(std::as_const(*this).pendingOperation(operationID));
}

Json CaptureLifecycleJournal::toJSON() const
{
    Json object = Json::object();
    object["schemaVersion"] = schemaVersion;
    Json list = Json::array();
    for (const auto& operation : pending)
        list.push_back(operation.toJSON());
    object["pending"] = std::move(list);
    object["receipts"] = encodeJSON(receipts);
    object["acceptedCommands"] = encodeJSON(acceptedCommands);
    return object;
}

CaptureLifecycleJournal CaptureLifecycleJournal::fromJSON(const Json& json, const JSONPath& path)
{
    CaptureLifecycleJournal journal;
    journal.schemaVersion = decodeMember<std::int64_t>(json, "schemaVersion", path);
    journal.pending = decodeMember<std::vector<PendingCaptureLifecycleOperation>>(json, "pending", path);
    journal.receipts = decodeMember<std::map<QString, CaptureLifecycleReceipt>>(json, "receipts", path);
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

QByteArray CaptureLifecycleJournal::encodedForSaving() const
{
    validate();
    return serializeJSON(toJSON());
}

namespace {

// As serializeJSON writes it.
void appendJournalJSON(std::string& out, const Json& value)
{
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void appendJournalJSON(QByteArray& out, const Json& value)
{
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    out.append(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

template <class T>
std::string CaptureLifecycleJournalWriter::codedEntry(const QString& key, const T& value)
{
    std::string bytes;
    appendJournalJSON(bytes, Json(key.toStdString()));
    bytes += ':';
    appendJournalJSON(bytes, encodeJSON(value));
    return bytes;
}

template <class T>
void CaptureLifecycleJournalWriter::Section<T>::put(const QString& key, const T* value)
{
    const auto at = std::lower_bound(index.begin(), index.end(), key,
                                     [](const auto& entry, const QString& wanted) { return entry.first < wanted; });
    // Where the entry at `at` starts in the text: every entry before it with its comma.
    std::size_t offset = 0;
    for (auto entry = index.begin(); entry != at; ++entry)
        offset += entry->second + 1;
    const bool present = at != index.end() && at->first == key;
    if (!value) {
        if (!present)
            return;
        // The entry with the comma after it, or before it when it is the last.
        std::size_t start = offset;
        std::size_t length = at->second;
        if (index.size() > 1) {
            if (std::next(at) == index.end())
                --start;
            ++length;
        }
        text.erase(start, length);
        index.erase(at);
        values.erase(key);
        return;
    }
    std::string coded = codedEntry(key, *value);
    const std::size_t size = coded.size();
    if (present) {
        text.replace(offset, at->second, coded);
        at->second = size;
        values.insert_or_assign(key, *value);
        return;
    }
    if (index.empty()) {
        text = std::move(coded);
    } else if (at == index.end()) {
        text += ',';
        text += coded;
    } else {
        coded += ',';
        text.insert(offset, coded);
    }
    index.emplace(at, key, size);
    values.emplace(key, *value);
}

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
    for (const QString& key : changed) {
        const auto value = current.find(key);
        put(key, value == current.end() ? nullptr : &value->second);
    }
}

template <class T>
void CaptureLifecycleJournalWriter::Section<T>::rebuild(const std::map<QString, T>& current)
{
    std::string merged;
    merged.reserve(text.size() + text.size() / 8 + 1024);
    std::vector<std::pair<QString, std::size_t>> mergedIndex;
    mergedIndex.reserve(current.size());
    const auto add = [&](const QString& key, std::string_view coded) {
        if (!mergedIndex.empty())
            merged += ',';
        merged += coded;
        mergedIndex.emplace_back(key, coded.size());
    };
    try {
        // Both are in key order: walked side by side, the entries kept being
        // those of `values`, with their codings where `index` says in `text`.
        auto kept = values.begin();
        auto old = index.begin();
        std::size_t offset = 0;
        const auto pass = [&] {
            offset += old->second + 1;
            ++old;
        };
        for (const auto& [key, value] : current) {
            int order = 1;
            while (kept != values.end() && (order = kept->first.compare(key)) < 0) {
                kept = values.erase(kept);
                pass();
            }
            if (kept != values.end() && order == 0) {
                if (kept->second == value) {
                    add(key, std::string_view(text).substr(offset, old->second));
                } else {
                    kept->second = value;
                    add(key, codedEntry(key, value));
                }
                pass();
            } else {
                kept = values.emplace_hint(kept, key, value);
                add(key, codedEntry(key, value));
            }
            ++kept;
        }
        values.erase(kept, values.end());
    } catch (...) {
        // Values changed part way no longer match the text: start afresh.
        clear();
        throw;
    }
    text = std::move(merged);
    index = std::move(mergedIndex);
}

template <class T>
void CaptureLifecycleJournalWriter::Section<T>::append(QByteArray& out) const
{
    out += '{';
    out.append(text.data(), static_cast<qsizetype>(text.size()));
    out += '}';
}

template <class T>
void CaptureLifecycleJournalWriter::Section<T>::clear()
{
    values.clear();
    index.clear();
    text.clear();
}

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

QByteArray CaptureLifecycleJournalWriter::encodedForSaving(const CaptureLifecycleJournal& journal)
{
    journal.validate();
    m_receipts.merge(journal.receipts);
    m_commands.merge(journal.acceptedCommands);
    return written(journal);
}

QByteArray CaptureLifecycleJournalWriter::encodedForSaving(const CaptureLifecycleJournal& journal,
                                                           const std::vector<QString>& changedKeys)
{
    journal.validate();
    if (!takeChanges(journal.receipts, m_receipts, changedKeys)
        || !takeChanges(journal.acceptedCommands, m_commands, changedKeys))
        return encodedForSaving(journal);
    return written(journal);
}

QByteArray CaptureLifecycleJournalWriter::written(const CaptureLifecycleJournal& journal)
{
    QByteArray out = std::move(m_buffers[m_turn]);
    out.truncate(0);
    // Room for some growth, so a reused buffer is seldom made bigger.
    const auto size = static_cast<qsizetype>(m_receipts.text.size() + m_commands.text.size());
    out.reserve(size + size / 8 + 4096);
    out += "{\"schemaVersion\":";
    appendJournalJSON(out, Json(journal.schemaVersion));
    out += ",\"pending\":";
    Json pending = Json::array();
    for (const auto& operation : journal.pending)
        pending.push_back(operation.toJSON());
    appendJournalJSON(out, pending);
    out += ",\"receipts\":";
    m_receipts.append(out);
    out += ",\"acceptedCommands\":";
    m_commands.append(out);
    out += '}';
    m_buffers[m_turn] = out;
    m_turn = 1 - m_turn;
    return out;
}

} // namespace KestraneDocuments
