/*
 * Models the reply to a regeneration request as plain data that moves between JSON and C++. The
 * EnumStrings table gives the job status its JSON words, and jsonFields() ties each JSON key to a
 * member.
 */
#pragma once

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QUuid>

#include <array>
#include <utility>

namespace KestraneDocuments {

enum class DocumentJobStatus { queued, running, completed, superseded, failed };

} // namespace KestraneDocuments

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentJobStatus> {
    using E = KestraneDocuments::DocumentJobStatus;
    // An enumerator added to DocumentJobStatus needs a pair here too, or it has no JSON word.
    static constexpr std::array values{std::pair{E::queued, "queued"}, std::pair{E::running, "running"},
                                       std::pair{E::completed, "completed"}, std::pair{E::superseded, "superseded"},
                                       std::pair{E::failed, "failed"}};
};

namespace KestraneDocuments {

// The answer to a request that the service regenerate the output document.
struct DocumentRefreshResponse {
    QUuid operationId;
    QUuid jobId;
    DocumentJobStatus status = DocumentJobStatus::queued;
    DocumentSnapshot output;

    // The quoted keys are the wire format: renaming a member leaves the JSON alone, while changing
    // a string breaks the exchange with the service.
    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using R = DocumentRefreshResponse;
        return std::tuple{field("operationId", &R::operationId), field("jobId", &R::jobId),
                          field("status", &R::status), field("output", &R::output)};
    }
    bool operator==(const DocumentRefreshResponse&) const = default;
};

} // namespace KestraneDocuments
