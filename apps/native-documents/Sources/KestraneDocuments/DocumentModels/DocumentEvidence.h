/*
 * Links an item to material that supports it, gives it context or contradicts it. A
 * DocumentEvidence holds the relationship, a status and a locator, and the locator says which
 * source is meant and where in it the material lies. The parts of a locator depend on one another
 * and on its source kind; validate() holds those rules, and snapshot validation calls it for each
 * piece of evidence of an item.
 */
#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace KestraneDocuments {

enum class DocumentSourceKind { transcript, media, artifactSnapshot, externalToolResult };

enum class DocumentEvidenceRelationship { supports, context, contradicts };

enum class DocumentEvidenceStatus { available, superseded, processing, unavailable };

} // namespace KestraneDocuments

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentSourceKind> {
    using E = KestraneDocuments::DocumentSourceKind;
    static constexpr std::array values{std::pair{E::transcript, "transcript"}, std::pair{E::media, "media"},
                                       std::pair{E::artifactSnapshot, "artifact_snapshot"},
                                       std::pair{E::externalToolResult, "external_tool_result"}};
};

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentEvidenceRelationship> {
    using E = KestraneDocuments::DocumentEvidenceRelationship;
    static constexpr std::array values{std::pair{E::supports, "supports"}, std::pair{E::context, "context"},
                                       std::pair{E::contradicts, "contradicts"}};
};

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentEvidenceStatus> {
    using E = KestraneDocuments::DocumentEvidenceStatus;
    static constexpr std::array values{std::pair{E::available, "available"}, std::pair{E::superseded, "superseded"},
                                       std::pair{E::processing, "processing"},
                                       std::pair{E::unavailable, "unavailable"}};
};

namespace KestraneDocuments {

// The address of a piece of source material. Check it with validate() before
// trusting it.
struct DocumentEvidenceLocator {
    // Decides which of the optional members may or must be set. The default, a transcript at
    // revision 0 without ids or times, passes validate().
    DocumentSourceKind sourceKind = DocumentSourceKind::transcript;
    QUuid sourceId;
    // Must be 0 or more, and exactly 1 for an externalToolResult.
    std::int64_t sourceRevision = 0;
    std::optional<QUuid> recordingSessionId;
    // Required for an artifactSnapshot, forbidden for an externalToolResult and optional for the
    // other kinds.
    std::optional<QUuid> snapshotId;
    std::optional<QUuid> documentId;
    // The item, row and cell ids form a chain: a cell needs a row and a row needs an item. The
    // documentId is not part of it, so an itemId may stand without one.
    std::optional<QUuid> itemId;
    std::optional<QUuid> rowId;
    std::optional<QUuid> cellId;
    // Either time may be given alone. When both are set they may be equal, so an empty span is
    // valid.
    std::optional<std::int64_t> startMs;
    std::optional<std::int64_t> endMs;

    // Fails with invalid "locator", "snapshot_id" or "external_source_locator".
    void validate() const;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using L = DocumentEvidenceLocator;
        // The keys are camelCase while the failure codes of validate() are snake_case: a missing
        // snapshotId is reported as "snapshot_id".
        return std::tuple{field("sourceKind", &L::sourceKind),
                          field("sourceId", &L::sourceId),
                          field("sourceRevision", &L::sourceRevision),
                          field("recordingSessionId", &L::recordingSessionId),
                          field("snapshotId", &L::snapshotId),
                          field("documentId", &L::documentId),
                          field("itemId", &L::itemId),
                          field("rowId", &L::rowId),
                          field("cellId", &L::cellId),
                          field("startMs", &L::startMs),
                          field("endMs", &L::endMs)};
    }
    // An absent startMs differs from a startMs of 0 here, although validate() measures endMs from
    // 0 in both cases.
    bool operator==(const DocumentEvidenceLocator&) const = default;
};

// One source link of an item. Its rowId and cellId place it inside the item;
// those of its locator place the material inside the source.
struct DocumentEvidence {
    // Must be unique in the whole snapshot, not just among the evidence of one item: sections,
    // items, rows and cells share the same set of ids.
    QUuid id;
    DocumentEvidenceLocator locator;
    DocumentEvidenceRelationship relationship = DocumentEvidenceRelationship::supports;
    DocumentEvidenceStatus status = DocumentEvidenceStatus::available;
    std::optional<QUuid> rowId;
    std::optional<QUuid> cellId;
    std::optional<QString> mediaType;
    std::optional<QString> sourceTitle;
    std::optional<QString> sourceArtifactId;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using E = DocumentEvidence;
        return std::tuple{field("id", &E::id),
                          field("locator", &E::locator),
                          field("relationship", &E::relationship),
                          field("status", &E::status),
                          field("rowId", &E::rowId),
                          field("cellId", &E::cellId),
                          field("mediaType", &E::mediaType),
                          field("sourceTitle", &E::sourceTitle),
                          field("sourceArtifactId", &E::sourceArtifactId)};
    }
    bool operator==(const DocumentEvidence&) const = default;
};

} // namespace KestraneDocuments
