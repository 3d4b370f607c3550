#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QSet>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace KestraneDocuments {

using KestraneFoundation::field;

// The states of a submission and of the delivery to one destination; declared
// ahead of the record so that their wire tables exist before its coding.
enum class ArtifactSubmissionStatus { submitting, submitted, failed };
// Only a single destination can be left unconfirmed; the submission as a whole cannot.
enum class ArtifactSubmissionDestinationStatus { submitting, submitted, failed, unconfirmed };

} // namespace KestraneDocuments

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::ArtifactSubmissionStatus> {
    using S = KestraneDocuments::ArtifactSubmissionStatus;
    static constexpr std::array values{std::pair{S::submitting, "submitting"}, std::pair{S::submitted, "submitted"},
                                       std::pair{S::failed, "failed"}};
};

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::ArtifactSubmissionDestinationStatus> {
    using S = KestraneDocuments::ArtifactSubmissionDestinationStatus;
    static constexpr std::array values{std::pair{S::submitting, "submitting"}, std::pair{S::submitted, "submitted"},
                                       std::pair{S::failed, "failed"}, std::pair{S::unconfirmed, "unconfirmed"}};
};

namespace KestraneDocuments {

// The service's record of one delivery of an artifact's output document to
// the destinations bound to the artifact.
struct ArtifactSubmissionResult {
    using Status = ArtifactSubmissionStatus;

    struct Row {
        QString rowKey;
        // Free text from the service; the row display knows "sent" and "not_sent".
        QString status;
        std::optional<QString> message;

        static auto jsonFields()
        {
            return std::tuple{field("rowKey", &Row::rowKey), field("status", &Row::status),
                              field("message", &Row::message)};
        }
        bool operator==(const Row&) const = default;
    };

    struct ExternalLink {
        QString label;
        // Kept as text: never parsed here.
        QString url;

        static auto jsonFields()
        {
            return std::tuple{field("label", &ExternalLink::label), field("url", &ExternalLink::url)};
        }
        bool operator==(const ExternalLink&) const = default;
    };

    struct Destination {
        using Status = ArtifactSubmissionDestinationStatus;

        QUuid destinationId;
        QString label;
        Status status = Status::submitting;
        std::optional<QString> code;
        std::optional<QString> message;
        // Absent and empty differ: an empty list is written as [].
        std::optional<std::vector<Row>> rows;
        std::optional<std::vector<ExternalLink>> externalLinks;

        const QUuid& id() const { return destinationId; }

        static auto jsonFields()
        {
            return std::tuple{field("destinationId", &Destination::destinationId),
                              field("label", &Destination::label),
                              field("status", &Destination::status),
                              field("code", &Destination::code),
                              field("message", &Destination::message),
                              field("rows", &Destination::rows),
                              field("externalLinks", &Destination::externalLinks)};
        }
        bool operator==(const Destination&) const = default;
    };

    QUuid id;
    QString artifactId;
    QUuid operationId;
    std::int64_t documentRevision = 0;
    Status status = Status::submitting;
    bool canRetry = false;
    std::vector<Destination> destinations;
    QString supportReference;
    // Passed through unchanged, never parsed.
    QString createdAt;

    // Whether this submission shows `revision` delivered to every one of `destinationIDs`.
    bool confirms(std::int64_t revision, const QSet<QUuid>& destinationIDs) const;
    // Whether the submission ended so that the current output may be submitted anew
    // (rather than this submission being retried or still settling).
    bool canSubmitCurrentOutput() const;

    static auto jsonFields()
    {
        using T = ArtifactSubmissionResult;
        return std::tuple{field("id", &T::id),
                          field("artifactId", &T::artifactId),
                          field("operationId", &T::operationId),
                          field("documentRevision", &T::documentRevision),
                          field("status", &T::status),
                          field("canRetry", &T::canRetry),
                          field("destinations", &T::destinations),
                          field("supportReference", &T::supportReference),
                          field("createdAt", &T::createdAt)};
    }
    bool operator==(const ArtifactSubmissionResult&) const = default;
};

} // namespace KestraneDocuments
