#pragma once

#include <KestraneDocuments/DocumentModels/DocumentAttachment.h>
#include <KestraneDocuments/DocumentModels/DocumentDefinition.h>
#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>
#include <KestraneDocuments/DocumentModels/DocumentRole.h>
#include <KestraneDocuments/DocumentModels/DocumentSourceCoverage.h>
#include <KestraneDocuments/DocumentModels/DocumentValue.h>
#include <KestraneDocuments/DocumentModels/DocumentValueProposal.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace KestraneDocuments {

struct CaptureActionVersion;

enum class DocumentGenerationStatus { idle, pending, running, caughtUp, failed, disabled };

} // namespace KestraneDocuments

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentGenerationStatus> {
    using E = KestraneDocuments::DocumentGenerationStatus;
    static constexpr std::array values{std::pair{E::idle, "idle"},          std::pair{E::pending, "pending"},
                                       std::pair{E::running, "running"},    std::pair{E::caughtUp, "caught_up"},
                                       std::pair{E::failed, "failed"},      std::pair{E::disabled, "disabled"}};
};

namespace KestraneDocuments {

// One value of a row, under one column of the item's definition.
struct DocumentCell {
    QUuid id;
    QString columnKey;
    DocumentValue value;
    std::int64_t revision = 0;
    std::optional<DocumentValueOwner> owner;
    std::optional<DocumentValueProposal> proposal;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using C = DocumentCell;
        return std::tuple{field("id", &C::id),           field("columnKey", &C::columnKey), field("value", &C::value),
                          field("revision", &C::revision), field("owner", &C::owner),       field("proposal", &C::proposal)};
    }
    bool operator==(const DocumentCell&) const = default;
};

// One row of a table or repeatable-group item.
struct DocumentRow {
    QUuid id;
    std::int64_t position = 0;
    std::vector<DocumentCell> cells;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{field("id", &DocumentRow::id), field("position", &DocumentRow::position),
                          field("cells", &DocumentRow::cells)};
    }
    bool operator==(const DocumentRow&) const = default;
};

struct DocumentItem {
    std::optional<QString> icon;
    QUuid id;
    QString stableKey;
    QString title;
    std::int64_t position = 0;
    DocumentDefinition definition;
    std::int64_t definitionRevision = 0;
    DocumentDefinitionOwner definitionOwner = DocumentDefinitionOwner::user;
    DocumentValue value;
    std::int64_t valueRevision = 0;
    std::optional<DocumentValueOwner> valueOwner;
    std::vector<DocumentRow> rows;
    bool hidden = false;
    bool active = false;
    std::vector<DocumentEvidence> evidence;
    std::optional<DocumentValue> proposedValue;
    std::optional<DocumentValueProposal> proposal;
    std::optional<DocumentAttachmentDetails> attachmentDetails; // read through attachments()
    std::optional<bool> reportedTitleEditable;

    // An action-owned definition keeps its title whatever the service says.
    bool titleEditable() const;
    const std::vector<DocumentAttachment>& attachments() const;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using I = DocumentItem;
        return std::tuple{field("icon", &I::icon),
                          field("id", &I::id),
                          field("stableKey", &I::stableKey),
                          field("title", &I::title),
                          field("position", &I::position),
                          field("definition", &I::definition),
                          field("definitionRevision", &I::definitionRevision),
                          field("definitionOwner", &I::definitionOwner),
                          field("value", &I::value),
                          field("valueRevision", &I::valueRevision),
                          field("valueOwner", &I::valueOwner),
                          field("rows", &I::rows),
                          field("hidden", &I::hidden),
                          field("active", &I::active),
                          field("evidence", &I::evidence),
                          field("proposedValue", &I::proposedValue),
                          field("proposal", &I::proposal),
                          field("attachments", &I::attachmentDetails),
                          field("titleEditable", &I::reportedTitleEditable)};
    }
    bool operator==(const DocumentItem&) const = default;
};

struct DocumentSection {
    QUuid id;
    QString stableKey;
    QString title;
    std::int64_t position = 0;
    std::int64_t revision = 0;
    std::vector<DocumentItem> items;
    bool titleEditable = false;
    std::optional<bool> reportedTemplate;

    // Whether this is a template section: the service's word when it gave one,
    // else a section whose title is fixed and that holds an action's items.
    bool isTemplate() const;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using S = DocumentSection;
        return std::tuple{field("id", &S::id),
                          field("stableKey", &S::stableKey),
                          field("title", &S::title),
                          field("position", &S::position),
                          field("revision", &S::revision),
                          field("items", &S::items).orDefault(),
                          field("titleEditable", &S::titleEditable).orDefault(),
                          field("template", &S::reportedTemplate)};
    }
    bool operator==(const DocumentSection&) const = default;
};

// A question the service asks about one item of the document.
struct CaptureGuidancePrompt {
    QUuid id;
    QUuid itemId;
    QString fieldKey;
    QString text;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using P = CaptureGuidancePrompt;
        return std::tuple{field("id", &P::id), field("itemId", &P::itemId), field("fieldKey", &P::fieldKey),
                          field("text", &P::text)};
    }
    bool operator==(const CaptureGuidancePrompt&) const = default;
};

// The service's generation state of a document.
struct DocumentGeneration {
    std::optional<std::int64_t> capturePolicyVersion;
    std::optional<DocumentRole> liveDocumentRole;
    std::optional<CaptureGuidancePrompt> guidance;
    DocumentGenerationStatus status = DocumentGenerationStatus::idle;
    std::optional<QUuid> jobId;
    bool retryable = false;
    std::optional<QString> errorCode;
    std::vector<DocumentSourceCoverage> acceptedCoverage;
    std::vector<DocumentSourceCoverage> availableCoverage;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using G = DocumentGeneration;
        return std::tuple{field("capturePolicyVersion", &G::capturePolicyVersion),
                          field("liveDocumentRole", &G::liveDocumentRole),
                          field("guidance", &G::guidance),
                          field("status", &G::status),
                          field("jobId", &G::jobId),
                          field("retryable", &G::retryable),
                          field("errorCode", &G::errorCode),
                          field("acceptedCoverage", &G::acceptedCoverage),
                          field("availableCoverage", &G::availableCoverage)};
    }
    bool operator==(const DocumentGeneration&) const = default;
};

// One document of an artifact as the service sends it. Reading applies only
// the checks of the nested records; whoever receives a snapshot calls
// validated() with the artifact and role it must belong to.
struct DocumentSnapshot {
    std::int64_t schemaVersion = 1;
    QUuid id;
    QString artifactId;
    DocumentRole role = DocumentRole::output;
    std::int64_t revision = 0;
    std::vector<DocumentSection> sections;
    DocumentGeneration generation;

    // Returns this snapshot when it passes every contract rule; otherwise fails
    // with invalid and the first violation's code.
    const DocumentSnapshot& validated(const QString& expectedArtifactId, DocumentRole expectedRole) const;
    // Every item, sections in order and each section's items in order.
    std::vector<DocumentItem> items() const;
    // The revision of an item's own value, or of one cell of one of its rows.
    std::optional<std::int64_t> valueRevision(const QUuid& itemId, const std::optional<QUuid>& rowId = std::nullopt,
                                              const std::optional<QUuid>& cellId = std::nullopt) const;

    // The blank output document of a new capture of an action version, made
    // on the device: one unanswered item per schema field, with identities
    // derived from the artifact id and the schema keys, the same on every
    // device. Fails with invalid "duplicate_identity" when two sections or two
    // fields share a key, which would give two elements one identity.
    static DocumentSnapshot prepared(const QString& artifactID, const CaptureActionVersion& version,
                                     std::int64_t capturePolicyVersion);

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using S = DocumentSnapshot;
        return std::tuple{field("schemaVersion", &S::schemaVersion),
                          field("id", &S::id),
                          field("artifactId", &S::artifactId),
                          field("role", &S::role),
                          field("revision", &S::revision),
                          field("sections", &S::sections),
                          field("generation", &S::generation)};
    }
    bool operator==(const DocumentSnapshot&) const = default;
};

// A document's identity and revision without its content.
struct ArtifactDocumentHead {
    QUuid id;
    std::int64_t revision = 0;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{field("id", &ArtifactDocumentHead::id), field("revision", &ArtifactDocumentHead::revision)};
    }
    bool operator==(const ArtifactDocumentHead&) const = default;
};

} // namespace KestraneDocuments
