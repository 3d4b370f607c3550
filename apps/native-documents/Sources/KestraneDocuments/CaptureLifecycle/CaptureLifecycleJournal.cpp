#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleJournal.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <set>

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
CaptureLifecycleJournalWriter::Encoded<T> CaptureLifecycleJournalWriter::encodedEntry(const QString& key, const T& value)
{
    std::string bytes;
    appendJournalJSON(bytes, Json(key.toStdString()));
    bytes += ':';
    appendJournalJSON(bytes, encodeJSON(value));
    return Encoded<T>{value, std::move(bytes)};
}

template <class T>
void CaptureLifecycleJournalWriter::appendMap(QByteArray& out, const std::map<QString, T>& values,
                                              std::map<QString, Encoded<T>>& kept)
{
    // Both maps are in key order: they are walked side by side, and entries
    // gone from the journal (one set aside, another account's) go here too.
    auto at = kept.begin();
    for (const auto& [key, value] : values) {
        int order = 1;
        while (at != kept.end() && (order = at->first.compare(key)) < 0)
            at = kept.erase(at);
        if (at != kept.end() && order == 0) {
            if (!(at->second.value == value))
                at->second = encodedEntry(key, value);
        } else {
            at = kept.emplace_hint(at, key, encodedEntry(key, value));
        }
        ++at;
    }
    kept.erase(at, kept.end());
    appendKept(out, kept);
}

template <class T>
bool CaptureLifecycleJournalWriter::takeChanges(const std::map<QString, T>& values, std::map<QString, Encoded<T>>& kept,
                                                const std::vector<QString>& changedKeys)
{
    for (const QString& key : changedKeys) {
        const auto value = values.find(key);
        if (value == values.end())
            kept.erase(key);
        else
            kept.insert_or_assign(key, encodedEntry(key, value->second));
    }
    // A count that differs shows a change that was not named.
    return kept.size() == values.size();
}

template <class T>
void CaptureLifecycleJournalWriter::appendKept(QByteArray& out, const std::map<QString, Encoded<T>>& kept)
{
    out += '{';
    bool first = true;
    for (const auto& entry : kept) {
        if (!first)
            out += ',';
        first = false;
        out.append(entry.second.bytes.data(), static_cast<qsizetype>(entry.second.bytes.size()));
    }
    out += '}';
}

QByteArray CaptureLifecycleJournalWriter::start(const CaptureLifecycleJournal& journal)
{
    // Room for some growth, so a reused buffer is seldom made bigger.
    const qsizetype last = m_buffers[1 - m_turn].size();
    QByteArray out = std::move(m_buffers[m_turn]);
    out.truncate(0);
    out.reserve(last + last / 8 + 4096);
    out += "{\"schemaVersion\":";
    appendJournalJSON(out, Json(journal.schemaVersion));
    out += ",\"pending\":";
    Json pending = Json::array();
    for (const auto& operation : journal.pending)
        pending.push_back(operation.toJSON());
    appendJournalJSON(out, pending);
    return out;
}

QByteArray CaptureLifecycleJournalWriter::encodedForSaving(const CaptureLifecycleJournal& journal)
{
    journal.validate();
    QByteArray out = start(journal);
    out += ",\"receipts\":";
    appendMap(out, journal.receipts, m_receipts);
    out += ",\"acceptedCommands\":";
    appendMap(out, journal.acceptedCommands, m_commands);
    return finish(std::move(out));
}

QByteArray CaptureLifecycleJournalWriter::encodedForSaving(const CaptureLifecycleJournal& journal,
                                                           const std::vector<QString>& changedKeys)
{
    journal.validate();
    if (!takeChanges(journal.receipts, m_receipts, changedKeys)
        || !takeChanges(journal.acceptedCommands, m_commands, changedKeys))
        return encodedForSaving(journal);
    QByteArray out = start(journal);
    out += ",\"receipts\":";
    appendKept(out, m_receipts);
    out += ",\"acceptedCommands\":";
    appendKept(out, m_commands);
    return finish(std::move(out));
}

QByteArray CaptureLifecycleJournalWriter::finish(QByteArray out)
{
    out += '}';
    m_buffers[m_turn] = out;
    m_turn = 1 - m_turn;
    return out;
}

} // namespace KestraneDocuments
