#pragma once

#include <KestraneFoundation/TextMetrics.h>

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentModels/DocumentValue.h>
#include <KestraneDocuments/DocumentOperations/DocumentChange.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace KestraneDocuments {

enum class DocumentMutationDisposition { accepted, conflict };

enum class DocumentConflictReason { revisionConflict, protectedValue, interveningEdit };

} // namespace KestraneDocuments

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentMutationDisposition> {
    using E = KestraneDocuments::DocumentMutationDisposition;
    static constexpr std::array values{std::pair{E::accepted, "accepted"}, std::pair{E::conflict, "conflict"}};
};

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentConflictReason> {
    using E = KestraneDocuments::DocumentConflictReason;
    static constexpr std::array values{std::pair{E::revisionConflict, "revision_conflict"},
                                       std::pair{E::protectedValue, "protected_value"},
                                       std::pair{E::interveningEdit, "intervening_edit"}};
};

namespace KestraneDocuments {

// A batch of changes to one document, made against one revision of it; the
// body of the mutation endpoint. Decoding does not validate: whoever relies on
// a request calls validate().
struct DocumentMutationRequest {
    QUuid operationId;
    std::int64_t expectedRevision = 0;
    std::vector<DocumentChange> changes;

    // The most changes one request may carry.
    static constexpr std::size_t changeLimit = 100;
    // The longest section title, in user-perceived characters.
    static constexpr qsizetype sectionTitleLimit = 160;

    // Fails with invalid and the code of the first rule broken: "changes",
    // "value_revision", "section_title", "item_title" or "overlapping_targets".
    void validate() const;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using R = DocumentMutationRequest;
        return std::tuple{field("operationId", &R::operationId), field("expectedRevision", &R::expectedRevision),
                          field("changes", &R::changes)};
    }
    bool operator==(const DocumentMutationRequest&) const = default;
};

// One value the service did not change as asked.
struct DocumentConflict {
    QUuid itemId;
    std::optional<QUuid> rowId;
    std::optional<QUuid> cellId;
    std::int64_t expectedRevision = 0;
    std::int64_t actualRevision = 0;
    DocumentValue currentValue;
    std::optional<DocumentValue> proposedValue;
    DocumentConflictReason reason = DocumentConflictReason::revisionConflict;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using C = DocumentConflict;
        return std::tuple{field("itemId", &C::itemId),
                          field("rowId", &C::rowId),
                          field("cellId", &C::cellId),
                          field("expectedRevision", &C::expectedRevision),
                          field("actualRevision", &C::actualRevision),
                          field("currentValue", &C::currentValue),
                          field("proposedValue", &C::proposedValue),
                          field("reason", &C::reason)};
    }
    bool operator==(const DocumentConflict&) const = default;
};

// The answer to a mutation or an undo.
struct DocumentMutationResponse {
    QUuid operationId;
    DocumentMutationDisposition disposition = DocumentMutationDisposition::accepted;
    std::int64_t revision = 0;
    DocumentSnapshot snapshot;
    std::vector<DocumentConflict> conflicts;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using R = DocumentMutationResponse;
        return std::tuple{field("operationId", &R::operationId), field("disposition", &R::disposition),
                          field("revision", &R::revision), field("snapshot", &R::snapshot),
                          field("conflicts", &R::conflicts)};
    }
    bool operator==(const DocumentMutationResponse&) const = default;
};

using KestraneFoundation::graphemeClusterCount;

} // namespace KestraneDocuments
