#pragma once

#include <KestraneDocuments/DocumentModels/DocumentJSON.h>
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneDocuments {

using KestraneFoundation::field;

// Binds one destination definition of the artifact's capture action to one
// external link of a project.
struct BindDestinationRequest {
    QUuid operationId;
    QUuid definitionBindingId;
    QUuid projectId;
    QUuid connectionId;
    QUuid projectExternalLinkId;
    // Always written, an empty object included.
    DocumentJSON::Object selector;

    static auto jsonFields()
    {
        using T = BindDestinationRequest;
        return std::tuple{field("operationId", &T::operationId),
                          field("definitionBindingId", &T::definitionBindingId),
                          field("projectId", &T::projectId),
                          field("connectionId", &T::connectionId),
                          field("projectExternalLinkId", &T::projectExternalLinkId),
                          field("selector", &T::selector)};
    }
    bool operator==(const BindDestinationRequest&) const = default;
};

struct DestinationResponse {
    QUuid id;
    QUuid definitionBindingId;
    QUuid projectId;
    QUuid connectionId;
    QUuid projectExternalLinkId;
    std::int64_t revision = 0;
    std::optional<QString> requirementsFingerprint;
    // What the outside system requires; its "selector" member feeds a refresh.
    DocumentJSON::Object requirements;
    // Text, never parsed.
    std::optional<QString> checkedAt;
    bool active = false;

    // A bind request that sends this destination's current selection again
    // under a new operation id. Fails with "destination_requirements_selector"
    // when the destination is not active or its requirements hold no
    // "selector" object.
    BindDestinationRequest requirementsRefreshRequest(const QUuid& operationID) const;

    static auto jsonFields()
    {
        using T = DestinationResponse;
        return std::tuple{field("id", &T::id),
                          field("definitionBindingId", &T::definitionBindingId),
                          field("projectId", &T::projectId),
                          field("connectionId", &T::connectionId),
                          field("projectExternalLinkId", &T::projectExternalLinkId),
                          field("revision", &T::revision),
                          field("requirementsFingerprint", &T::requirementsFingerprint),
                          field("requirements", &T::requirements),
                          field("checkedAt", &T::checkedAt),
                          field("active", &T::active)};
    }
    bool operator==(const DestinationResponse&) const = default;
};

// One record that a publication would write to the outside system.
struct PublicationPreviewRecord {
    QString rowKey;
    QString operationKey;
    DocumentJSON::Object fields;

    // Identity in lists; two records of one row may still differ in their fields.
    const QString& id() const { return rowKey; }

    static auto jsonFields()
    {
        using T = PublicationPreviewRecord;
        return std::tuple{field("rowKey", &T::rowKey), field("operationKey", &T::operationKey),
                          field("fields", &T::fields)};
    }
    bool operator==(const PublicationPreviewRecord&) const = default;
};

// One delivery of a revision of the output document to one destination.
struct PublicationResponse {
    QUuid id;
    QUuid operationId;
    QUuid destinationId;
    std::int64_t documentRevision = 0;
    // Set by the service; "ready" marks a prepared publication awaiting confirmation.
    QString status;
    // Confirming sends this back.
    QString fingerprint;
    DocumentSnapshot snapshot;
    std::optional<QString> invocationId;
    DocumentJSON::Object result;
    std::optional<QString> errorCode;
    // Text, never parsed.
    std::optional<QString> expiresAt;
    // Only ever filled by reading an answer.
    std::optional<std::vector<PublicationPreviewRecord>> previewRecords;

    static constexpr const char* readyStatus = "ready";

    static auto jsonFields()
    {
        using T = PublicationResponse;
        return std::tuple{field("id", &T::id),
                          field("operationId", &T::operationId),
                          field("destinationId", &T::destinationId),
                          field("documentRevision", &T::documentRevision),
                          field("status", &T::status),
                          field("fingerprint", &T::fingerprint),
                          field("snapshot", &T::snapshot),
                          field("invocationId", &T::invocationId),
                          field("result", &T::result),
                          field("errorCode", &T::errorCode),
                          field("expiresAt", &T::expiresAt),
                          field("previewRecords", &T::previewRecords)};
    }
    bool operator==(const PublicationResponse&) const = default;
};

} // namespace KestraneDocuments
