/*
 * Forwards one request to the supplied transport after checking the context once.
 */
#include <KestraneDocuments/DocumentAPI/DocumentRequestOperation.h>

namespace KestraneDocuments {

QCoro::Task<QByteArray> sendDocumentRequest(DocumentRequestOperation operation, QString accountID, QString path,
                                            QString method, std::optional<QByteArray> body,
                                            KestraneFoundation::RequestContext context)
{
    // Inside a coroutine this throw is stored in the task, so callers meet it when they await.
    context.throwIfCancelled();
    co_return co_await operation(std::move(accountID), std::move(path), std::move(method), std::move(body),
                                 std::move(context));
}

} // namespace KestraneDocuments
