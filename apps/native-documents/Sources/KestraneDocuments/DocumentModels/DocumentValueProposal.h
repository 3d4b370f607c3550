#pragma once

#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>
#include <KestraneDocuments/DocumentModels/DocumentValue.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QUuid>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace KestraneDocuments {

// Whether the sources behind a proposal are still current.
enum class DocumentValueProposalSourceStatus { available, superseded, unavailable };

} // namespace KestraneDocuments

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentValueProposalSourceStatus> {
    using E = KestraneDocuments::DocumentValueProposalSourceStatus;
    static constexpr std::array values{std::pair{E::available, "available"}, std::pair{E::superseded, "superseded"},
                                       std::pair{E::unavailable, "unavailable"}};
};

namespace KestraneDocuments {

// A value the service proposes for a field or cell the user owns.
struct DocumentValueProposal {
    using SourceStatus = DocumentValueProposalSourceStatus;

    QUuid operationId;
    std::int64_t targetRevision = 0;
    DocumentValue value;
    std::vector<DocumentEvidenceLocator> evidence;
    SourceStatus sourceStatus = SourceStatus::available;

    // Fails with invalid "proposal_revision", or with the first failing
    // locator's own code.
    void validate() const;
    // Only a proposal made against this very revision, from current sources.
    bool canApply(std::int64_t revision) const;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using P = DocumentValueProposal;
        return std::tuple{field("operationId", &P::operationId), field("targetRevision", &P::targetRevision),
                          field("value", &P::value), field("evidence", &P::evidence),
                          field("sourceStatus", &P::sourceStatus)};
    }
    bool operator==(const DocumentValueProposal&) const = default;
};

} // namespace KestraneDocuments
