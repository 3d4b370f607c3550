/*
 * Builds and checks the operations that wait in a document's journal, and converts them to and
 * from JSON. A payload holds one of three cases behind a shared constant block; decoding picks the
 * case from the object's single key, and the two writers, one building a Json value and one
 * appending text, must give the same content. An operation takes its id from its payload, and the
 * journal's validation later checks that the two still agree, throwing at the first problem it
 * meets.
 */
#include <KestraneDocuments/DocumentRepository/DocumentJournal.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace KestraneDocuments {

using KestraneFoundation::Json;
using KestraneFoundation::JSONPath;

namespace DocumentJournalDetail {

// Indexed by Kind, which in turn is the index of the case in the payload's variant, so the three
// orders must stay the same. Undo, for example, is 1 in all of them; moving one name alone would
// store undos under another key.
constexpr std::array<const char*, 3> payloadCaseNames{"mutation", "undo", "refresh"};

} // namespace DocumentJournalDetail

DocumentOperationPayload::DocumentOperationPayload()
{
    // Made often (each decoded operation starts as one), so all share one.
    static const auto placeholder = std::make_shared<const Shared>(Refresh{});
    m_payload = placeholder;
}

const DocumentMutationRequest* DocumentOperationPayload::request() const
{
    const auto* mutation = as<Mutation>();
    return mutation ? &mutation->request : nullptr;
}

QUuid DocumentOperationPayload::id() const
{
    return std::visit(
        [](const auto& p) -> QUuid {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, Mutation>)
                return p.request.operationId;
            else
                return p.operationID;
        },
        m_payload->cases);
}

void DocumentOperationPayload::validateRequest() const
{
    const DocumentMutationRequest* mutation = request();
    // The flag lives in the block that copies share, so one successful check serves them all. Two
    // threads may both find it false and both validate, which only repeats work, since the request
    // does not change.
    if (!mutation || m_payload->validated.load(std::memory_order_acquire))
        return;
    mutation->validate();
    // Reached only when validate() did not throw, so a request that failed is checked again on the
    // next call.
    m_payload->validated.store(true, std::memory_order_release);
}

Json DocumentOperationPayload::toJSON() const
{
    using KestraneFoundation::encodeJSON;
    Json inner = Json::object();
    switch (kind()) {
    case Kind::mutation:
        inner["_0"] = encodeJSON(as<Mutation>()->request);
        break;
    case Kind::undo:
        inner["operationID"] = encodeJSON(as<Undo>()->operationID);
        inner["targetOperationID"] = encodeJSON(as<Undo>()->targetOperationID);
        break;
    case Kind::refresh:
        inner["operationID"] = encodeJSON(as<Refresh>()->operationID);
        break;
    }
    Json object = Json::object();
    object[DocumentJournalDetail::payloadCaseNames[static_cast<std::size_t>(kind())]] = std::move(inner);
    return object;
}

// Repeats the cases of toJSON() by hand, so a field added to one must be added to the other.
void DocumentOperationPayload::appendJSON(std::string& out) const
{
    using KestraneFoundation::appendEncoded;
    using KestraneFoundation::JSONCoder;
    out += "{\"";
    out += DocumentJournalDetail::payloadCaseNames[static_cast<std::size_t>(kind())];
    out += "\":{";
    switch (kind()) {
    case Kind::mutation:
        out += "\"_0\":";
        appendEncoded(JSONCoder<DocumentMutationRequest>{}, out, as<Mutation>()->request);
        break;
    case Kind::undo:
        out += "\"operationID\":";
        appendEncoded(JSONCoder<QUuid>{}, out, as<Undo>()->operationID);
        out += ",\"targetOperationID\":";
        appendEncoded(JSONCoder<QUuid>{}, out, as<Undo>()->targetOperationID);
        break;
    case Kind::refresh:
        out += "\"operationID\":";
        appendEncoded(JSONCoder<QUuid>{}, out, as<Refresh>()->operationID);
        break;
    }
    out += "}}";
}

DocumentOperationPayload DocumentOperationPayload::fromJSON(const Json& json, const JSONPath& path)
{
    using KestraneFoundation::decodeMember;
    const std::size_t found = KestraneFoundation::singleCaseKeyIndex(json, DocumentJournalDetail::payloadCaseNames, path);
    const char* name = DocumentJournalDetail::payloadCaseNames[found];
    const Json& inner = json.at(name);
    const JSONPath innerPath = path.member(name);
    switch (static_cast<Kind>(found)) {
    case Kind::mutation:
        return Mutation{decodeMember<DocumentMutationRequest>(inner, "_0", innerPath)};
    case Kind::undo: {
        const QUuid operationID = decodeMember<QUuid>(inner, "operationID", innerPath);
        return Undo{operationID, decodeMember<QUuid>(inner, "targetOperationID", innerPath)};
    }
    case Kind::refresh:
        break;
    }
    return Refresh{decodeMember<QUuid>(inner, "operationID", innerPath)};
}

Json UUIDSetCoder::encode(const std::set<QUuid>& ids) const
{
    Json array = Json::array();
    for (const QUuid& id : ids)
        array.push_back(KestraneFoundation::uuidUpper.encode(id));
    return array;
}

void UUIDSetCoder::append(std::string& out, const std::set<QUuid>& ids) const
{
    out.push_back('[');
    for (auto id = ids.begin(); id != ids.end(); ++id) {
        if (id != ids.begin())
            out.push_back(',');
        KestraneFoundation::appendEncoded(KestraneFoundation::uuidUpper, out, *id);
    }
    out.push_back(']');
}

std::set<QUuid> UUIDSetCoder::decode(const Json& json, const JSONPath& path) const
{
    if (!json.is_array())
        KestraneFoundation::throwJSONTypeMismatch(path, "array", json);
    // An id listed twice is kept once: three entries with one repeat give a set of two, without an
    // error.
    std::set<QUuid> ids;
    for (std::size_t i = 0; i < json.size(); ++i)
        ids.insert(KestraneFoundation::uuidUpper.decode(json[i], path.index(i)));
    return ids;
}

PendingDocumentOperation PendingDocumentOperation::make(DocumentOperationPayload payload,
                                                        std::map<QString, QUuid> dependencies)
{
    PendingDocumentOperation operation;
    // Taken from the payload rather than from the caller, so that the two match as
    // DocumentJournal::validate() demands.
    operation.id = payload.id();
    operation.payload = std::move(payload);
    operation.dependencies = std::move(dependencies);
    return operation;
}

bool PendingDocumentOperation::outputRefreshWasRejected() const
{
    return payload.kind() == DocumentOperationPayload::Kind::refresh && failure == DocumentFailure::conflict;
}

QString PendingDocumentOperation::recoveryMessage() const
{
    // Tested first, because a refused refresh also has a failure set and would otherwise get the
    // general text for a conflict below.
    if (outputRefreshWasRejected())
        return QStringLiteral("This Output update couldn\u2019t start. Dismissing the request leaves your content unchanged.");
    if (!failure)
        return QStringLiteral("Review your change");
    return message(*failure);
}

void DocumentJournal::validate() const
{
    if (schemaVersion != 1)
        throw DocumentContractError::corruptDurableWork();
    // Sorted in one block rather than a set of nodes: run on every save.
    // Any order finds the repeats: each id's 16 bytes taken as two integers
    // are cheaper to order than with QUuid's comparison or a byte compare.
    static_assert(sizeof(QUuid) == 16 && std::has_unique_object_representations_v<QUuid>);
    using Key = std::pair<std::uint64_t, std::uint64_t>;
    std::vector<Key> ids;
    ids.reserve(operations.size());
    for (const auto& operation : operations) {
        Key key;
        // Copies the id's bytes 0 to 7 and then 8 to 15; memcpy is used because reading a QUuid
        // through an integer pointer would break the aliasing rules.
        std::memcpy(&key.first, &operation.id, 8);
        std::memcpy(&key.second, reinterpret_cast<const char*>(&operation.id) + 8, 8);
        ids.push_back(key);
    }
    // Sorting brings equal keys side by side, so one pass over neighbours finds a repeat anywhere
    // in the journal. An empty journal passes.
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
        throw DocumentContractError::corruptDurableWork();
    for (const auto& operation : operations) {
        // An operation is refused if its stored id differs from its payload's, its attempts are
        // negative, or its id is already settled: an id may be waiting or settled, but not both.
        if (operation.payload.id() != operation.id || operation.attempts < 0
            || settledOperationIDs.contains(operation.id))
            throw DocumentContractError::corruptDurableWork();
        operation.payload.validateRequest();
    }
}

// Searches from the front. The pointer goes into the vector, so it may stop being valid once
// operations are added or removed.
PendingDocumentOperation* DocumentJournal::operation(const QUuid& id)
{
    for (auto& operation : operations) {
        if (operation.id == id)
            return &operation;
    }
    return nullptr;
}

const PendingDocumentOperation* DocumentJournal::operation(const QUuid& id) const
{
    // The other overload only reads while it searches, so casting const away changes nothing, and
    // the result is const again on return.
    return const_cast<DocumentJournal*>(this)->operation(id);
}

std::set<QUuid> DocumentJournal::journalOperationIDs() const
{
    // All ids put in the set's own order first, so that each one goes in at
    // the end of the set with one comparison instead of a search. The order
    // is QUuid's: variant, then the fields in turn, with each variant worked
    // out once rather than at every comparison.
    struct Keyed {
        QUuid::Variant variant;
        QUuid id;
    };
    // Must order ids as QUuid's operator< does. If it did not, the set would still be right, but
    // the end hint below would miss and an insertion could need a search. data4 holds unsigned
    // bytes, which memcmp compares the same way.
    const auto before = [](const Keyed& a, const Keyed& b) {
        if (a.variant != b.variant)
            return a.variant < b.variant;
        if (a.id.data1 != b.id.data1)
            return a.id.data1 < b.id.data1;
        if (a.id.data2 != b.id.data2)
            return a.id.data2 < b.id.data2;
        if (a.id.data3 != b.id.data3)
            return a.id.data3 < b.id.data3;
        return std::memcmp(a.id.data4, b.id.data4, sizeof(a.id.data4)) < 0;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(settledOperationIDs.size() + operations.size());
    for (const QUuid& id : settledOperationIDs)
        keyed.push_back({id.variant(), id});
    for (const auto& operation : operations)
        keyed.push_back({operation.id.variant(), operation.id});
    std::sort(keyed.begin(), keyed.end(), before);
    std::set<QUuid> ids;
    // An id that is in both lists, or repeated, is dropped here by the set.
    for (const Keyed& entry : keyed)
        ids.insert(ids.end(), entry.id);
    return ids;
}

} // namespace KestraneDocuments
