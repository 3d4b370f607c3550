#pragma once

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneDocuments {

using KestraneFoundation::field;

struct CaptureParticipant {
    QString name;
    std::optional<QString> email;
    bool isSelf = false;

    static auto jsonFields()
    {
        return std::tuple{field("name", &CaptureParticipant::name), field("email", &CaptureParticipant::email),
                          field("isSelf", &CaptureParticipant::isSelf)};
    }
    bool operator==(const CaptureParticipant&) const = default;
};

size_t qHash(const CaptureParticipant& participant, size_t seed = 0) noexcept;

// The body that creates a living capture. Whole-record equality (operation id
// included) is how a create already queued or saved is recognised.
struct CreateLivingCaptureRequest {
    QUuid operationId;
    QUuid captureId;
    QString title;
    std::optional<QString> text;
    std::optional<QUuid> actionVersionId;
    std::optional<QUuid> projectId;
    // "yyyy-MM-dd", taken in the zone that reportingTimezone names.
    std::optional<QString> reportingDate;
    std::optional<QString> reportingTimezone;
    std::optional<bool> shouldSaveRecording;
    std::optional<std::int64_t> executionPolicyVersion;
    // An empty list is sent as [] and differs from no list at all.
    std::optional<std::vector<CaptureParticipant>> participants;

    static auto jsonFields()
    {
        using T = CreateLivingCaptureRequest;
        return std::tuple{field("operationId", &T::operationId),
                          field("captureId", &T::captureId),
                          field("title", &T::title),
                          field("text", &T::text),
                          field("actionVersionId", &T::actionVersionId),
                          field("projectId", &T::projectId),
                          field("reportingDate", &T::reportingDate),
                          field("reportingTimezone", &T::reportingTimezone),
                          field("shouldSaveRecording", &T::shouldSaveRecording),
                          field("executionPolicyVersion", &T::executionPolicyVersion),
                          field("participants", &T::participants)};
    }
    bool operator==(const CreateLivingCaptureRequest&) const = default;
};

// The service's answer to a create: the capture, its living artifact and that
// artifact's first two documents.
struct CreateLivingCaptureResponse {
    QUuid operationId;
    QUuid captureId;
    // As the service issues it: text, not read as a UUID.
    QString artifactId;
    DocumentSnapshot output;
    DocumentSnapshot liveNotes;

    static auto jsonFields()
    {
        using T = CreateLivingCaptureResponse;
        return std::tuple{field("operationId", &T::operationId), field("captureId", &T::captureId),
                          field("artifactId", &T::artifactId), field("output", &T::output),
                          field("liveNotes", &T::liveNotes)};
    }
    bool operator==(const CreateLivingCaptureResponse&) const = default;
};

} // namespace KestraneDocuments
