#pragma once

#include <KestraneDocuments/DocumentAPI/ArtifactDocumentAPI.h>
#include <KestraneDocuments/DocumentAPI/DocumentRequestOperation.h>

#include <KestraneFoundation/JSONCoding.h>

namespace KestraneDocuments {

// The document service over one request operation. Stateless: each call sends
// exactly one request, reads the answer, checks that it answers what was asked
// and returns it; every failure reaches the caller unchanged.
class ArtifactDocumentClient final : public ArtifactDocumentAPI {
public:
    // The body of an undo or a refresh: the operation's own id.
    struct OperationRequest {
        QUuid operationId;
        static auto jsonFields() { return std::tuple{KestraneFoundation::field("operationId", &OperationRequest::operationId)}; }
        bool operator==(const OperationRequest&) const = default;
    };
    // The body of a source resolution.
    struct SourceRequest {
        DocumentEvidenceLocator locator;
        static auto jsonFields() { return std::tuple{KestraneFoundation::field("locator", &SourceRequest::locator)}; }
        bool operator==(const SourceRequest&) const = default;
    };

    explicit ArtifactDocumentClient(DocumentRequestOperation request);

    QCoro::Task<DocumentSnapshot> document(QString accountID, DocumentAddress address,
                                           KestraneFoundation::RequestContext context) const override;
    QCoro::Task<DocumentMutationResponse> mutate(QString accountID, DocumentAddress address, DocumentMutationRequest request,
                                                 KestraneFoundation::RequestContext context) const override;
    QCoro::Task<DocumentMutationResponse> undo(QString accountID, DocumentAddress address, QUuid targetOperationID,
                                               QUuid operationID,
                                               KestraneFoundation::RequestContext context) const override;
    QCoro::Task<OutputReadiness> readiness(QString accountID, QString artifactID,
                                           KestraneFoundation::RequestContext context) const override;
    QCoro::Task<DocumentRefreshResponse> refresh(QString accountID, QString artifactID, QUuid operationID,
                                                 KestraneFoundation::RequestContext context) const override;
    QCoro::Task<DocumentSourceResponse> source(QString accountID, QString artifactID, DocumentEvidenceLocator locator,
                                               KestraneFoundation::RequestContext context) const override;

private:
    DocumentRequestOperation m_request;
};

} // namespace KestraneDocuments
