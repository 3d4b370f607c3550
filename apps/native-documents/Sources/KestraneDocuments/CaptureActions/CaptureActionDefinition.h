#pragma once

#include <KestraneDocuments/CaptureActions/CaptureActionDestination.h>
#include <KestraneDocuments/CaptureActions/CaptureActionSchema.h>
#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneDocuments {

// One version of a capture action: the schema of its output document and the
// destinations that output can be published to.
struct CaptureActionVersion {
    QUuid id;
    // The number shown to the user.
    std::int64_t version = 0;
    CaptureActionSchema outputSchema;
    std::vector<CaptureActionDestination> destinations;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using T = CaptureActionVersion;
        return std::tuple{field("id", &T::id), field("version", &T::version), field("outputSchema", &T::outputSchema),
                          field("destinations", &T::destinations)};
    }
    bool operator==(const CaptureActionVersion&) const = default;
};

// One action (document type, "template" in the user's texts) of the catalog.
struct CaptureActionDefinition {
    QUuid id;
    QString name;
    QString description;
    // Only "active" actions are offered.
    QString status;
    std::optional<CaptureActionVersion> currentVersion;
    // Why a capture cannot start with this action in the asked project.
    std::optional<QString> captureStartIssue;
    std::optional<QString> builtinKey;
    std::optional<QString> captureKind;

    // The sentence telling why a capture cannot start; none when it can, or
    // when the only issue is that a project must be chosen.
    std::optional<QString> captureStartMessage() const;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using T = CaptureActionDefinition;
        return std::tuple{field("id", &T::id),
                          field("name", &T::name),
                          field("description", &T::description),
                          field("status", &T::status),
                          field("currentVersion", &T::currentVersion),
                          field("captureStartIssue", &T::captureStartIssue),
                          field("builtinKey", &T::builtinKey),
                          field("captureKind", &T::captureKind)};
    }
    bool operator==(const CaptureActionDefinition&) const = default;
};

// The action pinned to an artifact, with the exact version it uses.
struct CapturePinnedAction {
    QUuid actionDefinitionId;
    QString name;
    QString description;
    CaptureActionVersion version;
    std::optional<DocumentEvidenceLocator> previousOutput;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using T = CapturePinnedAction;
        return std::tuple{field("actionDefinitionId", &T::actionDefinitionId),
                          field("name", &T::name),
                          field("description", &T::description),
                          field("version", &T::version),
                          field("previousOutput", &T::previousOutput)};
    }
    bool operator==(const CapturePinnedAction&) const = default;
};

// One page of the catalog listing.
struct ActionCatalogPage {
    std::vector<CaptureActionDefinition> actions;
    // Absent (or null) on the last page.
    std::optional<QString> nextCursor;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using T = ActionCatalogPage;
        return std::tuple{field("actions", &T::actions), field("nextCursor", &T::nextCursor)};
    }
    bool operator==(const ActionCatalogPage&) const = default;
};

} // namespace KestraneDocuments
