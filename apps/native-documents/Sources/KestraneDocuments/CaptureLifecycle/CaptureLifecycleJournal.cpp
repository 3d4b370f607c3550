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
    if (schemaVersion != 1)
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

CaptureLifecycleJournal CaptureLifecycleJournal::load(const std::optional<QByteArray>& bytes)
{
    if (!bytes)
        return CaptureLifecycleJournal();
    CaptureLifecycleJournal journal;
    try {
        journal = fromJSON(parseJSON(*bytes));
        journal.validate();
    } catch (const std::exception&) {
        // What exactly is wrong stays with the stored bytes.
        throw DocumentContractError::corruptDurableWork();
    }
    return journal;
}

QByteArray CaptureLifecycleJournal::encodedForSaving() const
{
    validate();
    return serializeJSON(toJSON());
}

} // namespace KestraneDocuments
