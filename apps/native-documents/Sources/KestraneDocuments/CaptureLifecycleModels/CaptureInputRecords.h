#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneDocuments {

using KestraneFoundation::field;

struct AttachInputRequest {
    QUuid operationId;
    QString sourceArtifactId;

    static auto jsonFields()
    {
        return std::tuple{field("operationId", &AttachInputRequest::operationId),
                          field("sourceArtifactId", &AttachInputRequest::sourceArtifactId)};
    }
    bool operator==(const AttachInputRequest&) const = default;
};

// The body that carries nothing but an operation id: refreshing or excluding an
// input, retrying a submission and cancelling a publication all send it.
struct InputMutationRequest {
    QUuid operationId;

    static auto jsonFields() { return std::tuple{field("operationId", &InputMutationRequest::operationId)}; }
    bool operator==(const InputMutationRequest&) const = default;
};

struct ArtifactInputDescriptor {
    QUuid id;
    QString sourceArtifactId;
    std::optional<QUuid> sourcePublicId;
    QUuid snapshotId;
    std::int64_t sourceRevision = 0;
    // Opaque to the client: kept and compared unchanged.
    QString fingerprint;
    bool active = false;
    std::int64_t revision = 0;
    bool accessible = false;
    bool newerSnapshotAvailable = false;
    std::optional<QString> title;

    ArtifactInputDescriptor() = default;
    // The public id comes last here although it is the third field: most inputs have none.
    ArtifactInputDescriptor(QUuid id, QString sourceArtifactId, QUuid snapshotId, std::int64_t sourceRevision,
                            QString fingerprint, bool active, std::int64_t revision, bool accessible,
                            bool newerSnapshotAvailable, std::optional<QString> title,
                            std::optional<QUuid> sourcePublicId);

    // The id under which document evidence cites this input's source: the public
    // id when the service gave one, else the source artifact id when it is UUID text.
    std::optional<QUuid> evidenceSourceID() const;

    static auto jsonFields()
    {
        using T = ArtifactInputDescriptor;
        return std::tuple{field("id", &T::id),
                          field("sourceArtifactId", &T::sourceArtifactId),
                          field("sourcePublicId", &T::sourcePublicId),
                          field("snapshotId", &T::snapshotId),
                          field("sourceRevision", &T::sourceRevision),
                          field("fingerprint", &T::fingerprint),
                          field("active", &T::active),
                          field("revision", &T::revision),
                          field("accessible", &T::accessible),
                          field("newerSnapshotAvailable", &T::newerSnapshotAvailable),
                          field("title", &T::title)};
    }
    bool operator==(const ArtifactInputDescriptor&) const = default;
};

struct InputMutationResponse {
    QUuid operationId;
    ArtifactInputDescriptor input;

    static auto jsonFields()
    {
        return std::tuple{field("operationId", &InputMutationResponse::operationId),
                          field("input", &InputMutationResponse::input)};
    }
    bool operator==(const InputMutationResponse&) const = default;
};

struct ArtifactInputsResponse {
    QString artifactId;
    std::vector<ArtifactInputDescriptor> inputs;

    static auto jsonFields()
    {
        return std::tuple{field("artifactId", &ArtifactInputsResponse::artifactId),
                          field("inputs", &ArtifactInputsResponse::inputs)};
    }
    bool operator==(const ArtifactInputsResponse&) const = default;
};

} // namespace KestraneDocuments
