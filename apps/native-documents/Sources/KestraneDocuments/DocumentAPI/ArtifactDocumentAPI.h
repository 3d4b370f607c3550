/*
 * Declares the document service as an abstract set of asynchronous operations, so callers depend
 * on this interface and not on a transport. Reading, mutating and undoing take an address, which
 * names an artifact and a role; readiness, refresh and source start from the artifact's id alone.
 * Arguments are passed by value because a coroutine keeps its parameters in its own frame, where
 * they outlast the caller's variables across a suspension.
 */
#pragma once

#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentOperations/DocumentAddress.h>
#include <KestraneDocuments/DocumentOperations/DocumentMutation.h>
#include <KestraneDocuments/DocumentOperations/DocumentRefreshResponse.h>
#include <KestraneDocuments/DocumentOperations/DocumentSourceResponse.h>
#include <KestraneDocuments/DocumentOperations/OutputReadiness.h>

#include <KestraneFoundation/Cancellation.h>

#include <QCoroTask>
#include <QString>
#include <QUuid>

namespace KestraneDocuments {

// How the document repository reaches the service for an account's documents.
// Every operation takes the caller's request context last: a stop aborts the
// request in flight.
class ArtifactDocumentAPI {
public:
    // Virtual so that an implementation can be destroyed through a pointer to this class.
    virtual ~ArtifactDocumentAPI() = default;

    virtual QCoro::Task<DocumentSnapshot> document(QString accountID, DocumentAddress address,
                                                   KestraneFoundation::RequestContext context) const = 0;
    virtual QCoro::Task<DocumentMutationResponse> mutate(QString accountID, DocumentAddress address, DocumentMutationRequest request,
                                                         KestraneFoundation::RequestContext context) const = 0;
    // targetOperationID names the mutation to take back, operationID the undo itself. Both are
    // QUuid, so swapping them still compiles.
    virtual QCoro::Task<DocumentMutationResponse> undo(QString accountID, DocumentAddress address, QUuid targetOperationID,
                                                       QUuid operationID,
                                                       KestraneFoundation::RequestContext context) const = 0;
    virtual QCoro::Task<OutputReadiness> readiness(QString accountID, QString artifactID,
                                                   KestraneFoundation::RequestContext context) const = 0;
    virtual QCoro::Task<DocumentRefreshResponse> refresh(QString accountID, QString artifactID, QUuid operationID,
                                                         KestraneFoundation::RequestContext context) const = 0;
    virtual QCoro::Task<DocumentSourceResponse> source(QString accountID, QString artifactID, DocumentEvidenceLocator locator,
                                                       KestraneFoundation::RequestContext context) const = 0;
};

} // namespace KestraneDocuments
