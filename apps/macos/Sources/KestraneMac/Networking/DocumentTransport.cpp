#include <KestraneMac/Networking/DocumentTransport.h>

#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneFoundation/Cancellation.h>

#include <QPointer>

namespace KestraneMac::DocumentTransport {

namespace {

// A coroutine of its own, so the call keeps its arguments by value whatever
// becomes of the operation object that started it.
QCoro::Task<QByteArray> documentTransportSend(QPointer<KestraneAPIClient> client, QString accountID, QString path,
                                              QString method, std::optional<QByteArray> body,
                                              KestraneFoundation::RequestContext context)
{
    if (!client)
        throw KestraneFoundation::CancellationError();
    // Named first: g++ 12 can destroy the temporaries of a co_await
    // expression twice when the awaited task throws.
    auto request = client->documentRequest(std::move(accountID), std::move(path), std::move(method), std::move(body),
                                           std::move(context));
    co_return co_await std::move(request);
}

} // namespace

KestraneDocuments::DocumentRequestOperation requestOperation(KestraneAPIClient* client)
{
    QPointer<KestraneAPIClient> guarded(client);
    return [guarded](QString accountID, QString path, QString method, std::optional<QByteArray> body,
                     KestraneFoundation::RequestContext context) {
        return documentTransportSend(guarded, std::move(accountID), std::move(path), std::move(method),
                                     std::move(body), std::move(context));
    };
}

} // namespace KestraneMac::DocumentTransport
