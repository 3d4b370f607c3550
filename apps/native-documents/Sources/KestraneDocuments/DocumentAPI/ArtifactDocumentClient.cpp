/*
 * Turns each document operation into one HTTP-style request and one decoded, checked answer. A
 * method builds its path and, for a POST, a JSON body, awaits sendDocumentRequest with the shared
 * m_request, and decodes the bytes into the record it returns. Where the answer names a document,
 * an operation or a locator, that identity is checked before the caller sees it, so a well-formed
 * answer to a different question is refused. No method writes to the client, so calls need no
 * particular order among themselves.
 */
#include <KestraneDocuments/DocumentAPI/ArtifactDocumentClient.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/DocumentOperations/ServicePath.h>

#include <KestraneFoundation/UUIDText.h>

namespace KestraneDocuments {

using namespace KestraneFoundation;

namespace {

const QString documentGet = QStringLiteral("GET");
const QString documentPost = QStringLiteral("POST");

template <class T>
QByteArray documentBody(const T& record)
{
    return encodeJSONBytes(record);
}

// A mutation or undo answer must carry the document it describes.
const DocumentMutationResponse& checkedMutationAnswer(const DocumentMutationResponse& answer,
                                                      const DocumentAddress& address)
{
    // Checks the snapshot against the address that was asked for, since an answer can decode
    // cleanly and still describe another artifact or role.
    answer.snapshot.validated(address.artifactId, address.role);
    // The receipt and its snapshot must name the same revision: an answer with revision 8 around a
    // snapshot of revision 7 is refused as "receipt_revision". A caller may therefore take either
    // one as the current revision.
    if (answer.revision != answer.snapshot.revision)
        throwContractInvalid("receipt_revision");
    // This is the argument itself, not a copy, so the reference lives only as long as the caller's
    // object. mutate and undo ignore it and return their own local.
    return answer;
}

} // namespace

ArtifactDocumentClient::ArtifactDocumentClient(DocumentRequestOperation request)
    : m_request(std::move(request))
{
}

QCoro::Task<DocumentSnapshot> ArtifactDocumentClient::document(QString accountID, DocumentAddress address,
                                                               RequestContext context) const
{
    const QByteArray answer = co_await sendDocumentRequest(m_request, accountID, address.path(), documentGet, std::nullopt,
                                                           context);
    auto snapshot = decodeJSONBytes<DocumentSnapshot>(answer);
    // Runs before the snapshot is returned, so a document for another artifact or role does not
    // reach the caller as the one requested.
    snapshot.validated(address.artifactId, address.role);
    co_return snapshot;
}

QCoro::Task<DocumentMutationResponse> ArtifactDocumentClient::mutate(QString accountID, DocumentAddress address,
                                                                     DocumentMutationRequest request,
                                                                     RequestContext context) const
{
    // Comes before the send, so a request that fails validation costs no round trip. The error is
    // kept in the task and appears when the caller awaits it.
    request.validate();
    const QByteArray answer =
        co_await sendDocumentRequest(m_request, accountID, address.path() + QStringLiteral("/mutations"), documentPost,
                                     documentBody(request), context);
    auto response = decodeJSONBytes<DocumentMutationResponse>(answer);
    checkedMutationAnswer(response, address);
    co_return response;
}

QCoro::Task<DocumentMutationResponse> ArtifactDocumentClient::undo(QString accountID, DocumentAddress address,
                                                                   QUuid targetOperationID, QUuid operationID,
                                                                   RequestContext context) const
{
    const QString path =
        address.path() + QStringLiteral("/mutations/") + lowerUUIDString(targetOperationID) + QStringLiteral("/undo");
    const QByteArray body = documentBody(OperationRequest{operationID});
    const QByteArray answer = co_await sendDocumentRequest(m_request, accountID, path, documentPost, body, context);
    auto response = decodeJSONBytes<DocumentMutationResponse>(answer);
    checkedMutationAnswer(response, address);
    co_return response;
}

QCoro::Task<OutputReadiness> ArtifactDocumentClient::readiness(QString accountID, QString artifactID,
                                                               RequestContext context) const
{
    const QByteArray answer =
        co_await sendDocumentRequest(m_request, accountID,
                                     artifactServicePath(artifactID) + QStringLiteral("/output/readiness"), documentGet,
                                     std::nullopt, context);
    co_return decodeJSONBytes<OutputReadiness>(answer);
}

QCoro::Task<DocumentRefreshResponse> ArtifactDocumentClient::refresh(QString accountID, QString artifactID,
                                                                     QUuid operationID, RequestContext context) const
{
    const QByteArray body = documentBody(OperationRequest{operationID});
    const QByteArray answer =
        co_await sendDocumentRequest(m_request, accountID,
                                     artifactServicePath(artifactID) + QStringLiteral("/output/refresh"), documentPost,
                                     body, context);
    auto response = decodeJSONBytes<DocumentRefreshResponse>(answer);
    // A refresh takes no address, so the role is fixed here: the returned document has to be the
    // output of this same artifact.
    response.output.validated(artifactID, DocumentRole::output);
    // The answer must repeat the id that was sent. One that carries another operation's id is
    // refused as "refresh_id", even when its document passed the check above.
    if (response.operationId != operationID)
        throwContractInvalid("refresh_id");
    co_return response;
}

QCoro::Task<DocumentSourceResponse> ArtifactDocumentClient::source(QString accountID, QString artifactID,
                                                                   DocumentEvidenceLocator locator,
                                                                   RequestContext context) const
{
    // The request is named before the await: g++ 12 destroys a braced
    // temporary inside a throwing co_await twice.
    const QByteArray body = documentBody(SourceRequest{locator});
    const QByteArray answer =
        co_await sendDocumentRequest(m_request, accountID,
                                     artifactServicePath(artifactID) + QStringLiteral("/sources/resolve"), documentPost,
                                     body, context);
    auto response = decodeJSONBytes<DocumentSourceResponse>(answer);
    response.locator.validate();
    // A source document may belong to another artifact: only its own
    // consistency counts.
    if (response.document)
        response.document->validated(response.document->artifactId, response.document->role);
    // The body was built from a copy of the locator, so the original is still intact for this
    // comparison. An answer that resolves a different place is refused as "source_locator",
    // whether or not it carries a document.
    if (response.locator != locator)
        throwContractInvalid("source_locator");
    co_return response;
}

} // namespace KestraneDocuments
