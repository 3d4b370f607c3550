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

} // namespace

template <class T>
void CaptureLifecycleJournalWriter::appendMap(std::string& out, const std::map<QString, T>& values,
                                              std::map<QString, Encoded<T>>& kept)
{
    // Entries gone from the journal (one set aside, another account's) go too.
    if (kept.size() > values.size())
        std::erase_if(kept, [&](const auto& entry) { return !values.contains(entry.first); });
    out += '{';
    bool first = true;
    for (const auto& [key, value] : values) {
        if (!first)
            out += ',';
        first = false;
        auto it = kept.find(key);
        if (it == kept.end() || !(it->second.value == value)) {
            std::string bytes;
            appendJournalJSON(bytes, Json(key.toStdString()));
            bytes += ':';
            appendJournalJSON(bytes, encodeJSON(value));
            it = kept.insert_or_assign(key, Encoded<T>{value, std::move(bytes)}).first;
        }
        out += it->second.bytes;
    }
    out += '}';
}

QByteArray CaptureLifecycleJournalWriter::encodedForSaving(const CaptureLifecycleJournal& journal)
{
    journal.validate();
    std::string out;
    out.reserve(m_lastSize + 4096);
    out += "{\"schemaVersion\":";
    appendJournalJSON(out, Json(journal.schemaVersion));
    out += ",\"pending\":";
    Json pending = Json::array();
    for (const auto& operation : journal.pending)
        pending.push_back(operation.toJSON());
    appendJournalJSON(out, pending);
    out += ",\"receipts\":";
    appendMap(out, journal.receipts, m_receipts);
    out += ",\"acceptedCommands\":";
    appendMap(out, journal.acceptedCommands, m_commands);
    out += '}';
    m_lastSize = out.size();
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

} // namespace KestraneDocuments
