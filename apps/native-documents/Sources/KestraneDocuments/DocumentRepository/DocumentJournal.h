#pragma once

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentOperations/DocumentMutation.h>
#include <KestraneDocuments/DocumentOperations/OutputReadiness.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace KestraneDocuments {

// What one journaled operation does: an edit, the undo of an accepted
// operation, or a request that the service regenerate the output document.
// Stored as an object with exactly one case key: {"mutation":{"_0":request}},
// {"undo":{"operationID","targetOperationID"}} or {"refresh":{"operationID"}}.
// A payload never changes once made, so copies share it: copying a journal
// copies no request, and comparing an operation with its copy compares no
// changes.
class DocumentOperationPayload {
public:
    struct Mutation {
        DocumentMutationRequest request;
        bool operator==(const Mutation&) const = default;
    };
    struct Undo {
        QUuid operationID;
        QUuid targetOperationID;
        bool operator==(const Undo&) const = default;
    };
    struct Refresh {
        QUuid operationID;
        bool operator==(const Refresh&) const = default;
    };
    enum class Kind { mutation, undo, refresh };

    // A refresh with a null id, only as a placeholder while decoding.
    DocumentOperationPayload();
    DocumentOperationPayload(Mutation m) : m_payload(std::make_shared<const Shared>(std::move(m))) {}
    DocumentOperationPayload(Undo u) : m_payload(std::make_shared<const Shared>(std::move(u))) {}
    DocumentOperationPayload(Refresh r) : m_payload(std::make_shared<const Shared>(std::move(r))) {}
    // Copied, never moved from: a payload always holds its case.
    DocumentOperationPayload(const DocumentOperationPayload&) = default;
    DocumentOperationPayload& operator=(const DocumentOperationPayload&) = default;
    static DocumentOperationPayload mutation(DocumentMutationRequest request) { return Mutation{std::move(request)}; }
    static DocumentOperationPayload undo(QUuid operationID, QUuid targetOperationID)
    {
        return Undo{operationID, targetOperationID};
    }
    static DocumentOperationPayload refresh(QUuid operationID) { return Refresh{operationID}; }

    Kind kind() const { return static_cast<Kind>(m_payload->cases.index()); }
    template <class T>
    const T* as() const
    {
        return std::get_if<T>(&m_payload->cases);
    }
    // The request of a mutation; none for the other kinds.
    const DocumentMutationRequest* request() const;
    // Fails as a mutation's request validate() does; a payload that passed
    // once (this one or one it was copied from) is not checked again.
    void validateRequest() const;
    // The operation's own id: the request's operationId or the operationID.
    QUuid id() const;

    KestraneFoundation::Json toJSON() const;
    // The text of toJSON(), written without building it first.
    void appendJSON(std::string& out) const;
    static DocumentOperationPayload fromJSON(const KestraneFoundation::Json& json,
                                             const KestraneFoundation::JSONPath& path = {});

    bool operator==(const DocumentOperationPayload& other) const
    {
        return m_payload == other.m_payload || m_payload->cases == other.m_payload->cases;
    }

private:
    using Cases = std::variant<Mutation, Undo, Refresh>;
    struct Shared {
        template <class Case>
        explicit Shared(Case c) : cases(std::move(c))
        {
        }
        Cases cases;
        // The request passed its validation.
        mutable std::atomic<bool> validated{false};
    };
    std::shared_ptr<const Shared> m_payload;
};

enum class PendingDocumentOperationStatus { pending, retry, conflict, failed };

} // namespace KestraneDocuments

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::PendingDocumentOperationStatus> {
    using E = KestraneDocuments::PendingDocumentOperationStatus;
    static constexpr std::array values{std::pair{E::pending, "pending"}, std::pair{E::retry, "retry"},
                                       std::pair{E::conflict, "conflict"}, std::pair{E::failed, "failed"}};
};

namespace KestraneDocuments {

// The ids of a journal's settled operations, stored as an array of UUID text
// in no particular order.
struct UUIDSetCoder {
    KestraneFoundation::Json encode(const std::set<QUuid>& ids) const;
    // The text of encode(), written without building it first.
    void append(std::string& out, const std::set<QUuid>& ids) const;
    std::set<QUuid> decode(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path) const;
};

// One journaled unit of document work and its sending state.
struct PendingDocumentOperation {
    using Status = PendingDocumentOperationStatus;

    QUuid id;
    DocumentOperationPayload payload;
    // A send of it has begun (it may have reached the service).
    bool dispatched = false;
    // Sends begun since it was created or last retried by the user.
    std::int64_t attempts = 0;
    // Earliest automatic resend of a `retry` operation; absent: due at once.
    std::optional<QDateTime> retryAt;
    Status status = Status::pending;
    std::optional<DocumentFailure> failure;
    // Target key of one of its changes -> id of the earlier mutation it waits for.
    std::map<QString, QUuid> dependencies;
    std::vector<DocumentConflict> conflicts;

    // A new pending operation: not dispatched, no attempts, no dependencies.
    static PendingDocumentOperation make(DocumentOperationPayload payload, std::map<QString, QUuid> dependencies = {});

    // A request to regenerate the output that the service refused.
    bool outputRefreshWasRejected() const;
    // What the user is told about the operation.
    QString recoveryMessage() const;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using O = PendingDocumentOperation;
        return std::tuple{field("id", &O::id),
                          field("payload", &O::payload),
                          field("dispatched", &O::dispatched),
                          field("attempts", &O::attempts),
                          field("retryAt", &O::retryAt, KestraneFoundation::referenceDateSeconds),
                          field("status", &O::status),
                          field("failure", &O::failure),
                          field("dependencies", &O::dependencies),
                          field("conflicts", &O::conflicts)};
    }
    bool operator==(const PendingDocumentOperation&) const = default;
};

// The durable unsent work of one document address.
struct DocumentJournal {
    std::int64_t schemaVersion = 1;
    // In journal order: the order they were appended, and flush considers them.
    std::vector<PendingDocumentOperation> operations;
    // Ids that left `operations` for good; never journaled again here.
    std::set<QUuid> settledOperationIDs;

    // Fails with corruptDurableWork, or with the invalid code of a mutation
    // request that fails its own validation.
    void validate() const;
    // The first operation with the id; none when there is none.
    PendingDocumentOperation* operation(const QUuid& id);
    const PendingDocumentOperation* operation(const QUuid& id) const;
    // Ids of the operations together with the settled ids.
    std::set<QUuid> journalOperationIDs() const;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using J = DocumentJournal;
        return std::tuple{field("schemaVersion", &J::schemaVersion), field("operations", &J::operations),
                          field("settledOperationIDs", &J::settledOperationIDs, UUIDSetCoder{})};
    }
    bool operator==(const DocumentJournal&) const = default;
};

// The last known server state of one document address.
struct DocumentCache {
    std::int64_t schemaVersion = 1;
    std::optional<DocumentSnapshot> snapshot;
    std::optional<OutputReadiness> readiness;

    static DocumentCache make(std::optional<DocumentSnapshot> snapshot, std::optional<OutputReadiness> readiness)
    {
        return DocumentCache{1, std::move(snapshot), std::move(readiness)};
    }

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using C = DocumentCache;
        return std::tuple{field("schemaVersion", &C::schemaVersion), field("snapshot", &C::snapshot),
                          field("readiness", &C::readiness)};
    }
    bool operator==(const DocumentCache&) const = default;
};

} // namespace KestraneDocuments
