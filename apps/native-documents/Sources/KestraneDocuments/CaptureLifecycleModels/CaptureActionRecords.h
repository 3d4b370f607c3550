/*
 * Plain value records for two exchanges: applying an action, and setting the project of a capture,
 * each as a request with its response. Beyond defaulted equality they hold only a static table
 * that pairs each JSON key with a pointer to a member. The table needs no instance and is kept by
 * hand, so a new member joins equality by itself but gets a JSON key only when it is added to the
 * table too.
 */
#pragma once

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <tuple>

namespace KestraneDocuments {

using KestraneFoundation::field;

struct ApplyActionRequest {
    QUuid operationId;
    QUuid actionVersionId;
    // Written even when false.
    bool replaceOutputConfirmed = false;
    std::optional<QUuid> projectId;
    std::optional<QString> reportingDate;
    std::optional<QString> reportingTimezone;

    static auto jsonFields()
    {
        using T = ApplyActionRequest;
        return std::tuple{field("operationId", &T::operationId),
                          field("actionVersionId", &T::actionVersionId),
                          field("replaceOutputConfirmed", &T::replaceOutputConfirmed),
                          field("projectId", &T::projectId),
                          field("reportingDate", &T::reportingDate),
                          field("reportingTimezone", &T::reportingTimezone)};
    }
    // Compares the operation id as well, so the same action applied under a new operation id is a
    // different request.
    bool operator==(const ApplyActionRequest&) const = default;
};

// Repeats the operation id and action version id of ApplyActionRequest under the same keys, so an
// answer can be matched to its request.
struct ApplyActionResponse {
    QUuid operationId;
    QString artifactId;
    QUuid actionDefinitionId;
    QUuid actionVersionId;
    // The output document the new one replaced, when there was one.
    std::optional<QUuid> previousOutputSnapshotId;
    DocumentSnapshot output;

    static auto jsonFields()
    {
        using T = ApplyActionResponse;
        return std::tuple{field("operationId", &T::operationId),
                          field("artifactId", &T::artifactId),
                          field("actionDefinitionId", &T::actionDefinitionId),
                          field("actionVersionId", &T::actionVersionId),
                          field("previousOutputSnapshotId", &T::previousOutputSnapshotId),
                          field("output", &T::output)};
    }
    bool operator==(const ApplyActionResponse&) const = default;
};

// Unlike ApplyActionRequest, this body has no time zone to go with the date, and its project id is
// required rather than optional.
struct SetCaptureProjectRequest {
    QUuid operationId;
    QUuid projectId;
    std::optional<QString> reportingDate;

    static auto jsonFields()
    {
        using T = SetCaptureProjectRequest;
        return std::tuple{field("operationId", &T::operationId), field("projectId", &T::projectId),
                          field("reportingDate", &T::reportingDate)};
    }
    bool operator==(const SetCaptureProjectRequest&) const = default;
};

struct CaptureProjectResponse {
    QUuid projectId;
    std::int64_t boundDestinations = 0;
    std::optional<QString> destinationIssue;

    static auto jsonFields()
    {
        using T = CaptureProjectResponse;
        return std::tuple{field("projectId", &T::projectId), field("boundDestinations", &T::boundDestinations),
                          field("destinationIssue", &T::destinationIssue)};
    }
    bool operator==(const CaptureProjectResponse&) const = default;
};

} // namespace KestraneDocuments
