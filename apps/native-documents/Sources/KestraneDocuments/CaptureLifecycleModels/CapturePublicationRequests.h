/*
 * Request bodies for the steps of a publication: prepare, confirm, resume, resolve conflicts and
 * recreate records. Each body carries an operation id, while a conflict choice is only an element
 * of the resolve body. Confirm, resolve and recreate also carry a fingerprint as plain text. The
 * static table in each struct names its JSON keys, and equality covers all members, so a repeat
 * under a new operation id counts as a different request.
 */
#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUuid>

#include <cstdint>
#include <tuple>
#include <vector>

namespace KestraneDocuments {

using KestraneFoundation::field;

// The body of preparing a publication, and of submitting the output document.
struct PreparePublicationRequest {
    QUuid operationId;
    std::int64_t expectedDocumentRevision = 0;
    bool publishCurrentOutput = false;

    static auto jsonFields()
    {
        using T = PreparePublicationRequest;
        return std::tuple{field("operationId", &T::operationId),
                          field("expectedDocumentRevision", &T::expectedDocumentRevision),
                          field("publishCurrentOutput", &T::publishCurrentOutput)};
    }
    bool operator==(const PreparePublicationRequest&) const = default;
};

struct ConfirmPublicationRequest {
    QUuid operationId;
    // Copied from the prepared publication being confirmed.
    QString fingerprint;

    static auto jsonFields()
    {
        return std::tuple{field("operationId", &ConfirmPublicationRequest::operationId),
                          field("fingerprint", &ConfirmPublicationRequest::fingerprint)};
    }
    bool operator==(const ConfirmPublicationRequest&) const = default;
};

struct ResumePublicationRequest {
    QUuid operationId;
    QString mode;

    // The only two modes this client sends.
    static constexpr const char* retryFailedMode = "retry_failed";
    static constexpr const char* reconcileMode = "reconcile";
    // Turns a yes-or-no choice into the mode text: true gives "retry_failed", false gives
    // "reconcile". The braces fill members in declared order, so operationId must stay before
    // mode.
    static ResumePublicationRequest resuming(const QUuid& operationId, bool retryFailed)
    {
        return {operationId, QString::fromLatin1(retryFailed ? retryFailedMode : reconcileMode)};
    }

    static auto jsonFields()
    {
        return std::tuple{field("operationId", &ResumePublicationRequest::operationId),
                          field("mode", &ResumePublicationRequest::mode)};
    }
    bool operator==(const ResumePublicationRequest&) const = default;
};

struct PublicationConflictChoice {
    QString rowKey;
    QString field;
    // The caller's own wording; no values are fixed here.
    QString choice;

    static auto jsonFields()
    {
        using T = PublicationConflictChoice;
        // The member named field hides the namespace's field function inside this struct, so the
        // function is written with its full name here; the short form would name the QString
        // member and not compile.
        return std::tuple{KestraneFoundation::field("rowKey", &T::rowKey), KestraneFoundation::field("field", &T::field),
                          KestraneFoundation::field("choice", &T::choice)};
    }
    bool operator==(const PublicationConflictChoice&) const = default;
};

struct ResolvePublicationRequest {
    QUuid operationId;
    QString fingerprint;
    QString remoteFingerprint;
    // Order counts in equality: the same choices in another sequence make an unequal request.
    std::vector<PublicationConflictChoice> choices;

    static auto jsonFields()
    {
        using T = ResolvePublicationRequest;
        return std::tuple{field("operationId", &T::operationId), field("fingerprint", &T::fingerprint),
                          field("remoteFingerprint", &T::remoteFingerprint), field("choices", &T::choices)};
    }
    bool operator==(const ResolvePublicationRequest&) const = default;
};

struct RecreatePublicationRequest {
    QUuid operationId;
    QString fingerprint;
    std::vector<QString> rowKeys;
    // Starts as false, so child records are asked for only when the caller sets it.
    bool includeChildRecords = false;

    static auto jsonFields()
    {
        using T = RecreatePublicationRequest;
        return std::tuple{field("operationId", &T::operationId), field("fingerprint", &T::fingerprint),
                          field("rowKeys", &T::rowKeys), field("includeChildRecords", &T::includeChildRecords)};
    }
    bool operator==(const RecreatePublicationRequest&) const = default;
};

} // namespace KestraneDocuments
