/*
 * Opens an artifact's change feed over HTTP and passes its events to a receiver. A connection asks
 * the request operation for a request, opens it, settles the status and content type, then cuts
 * the byte chunks into lines for a parser of its own. The receiver is awaited before the next byte
 * is looked at, so a slow receiver holds back the reading. The second constructor replaces all of
 * this with a given operation of the same shape.
 */
#include <KestraneDocuments/ArtifactEvents/ArtifactEventStream.h>

#include <KestraneDocuments/ArtifactEvents/ArtifactEventParser.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <memory>

namespace KestraneDocuments {

namespace ArtifactEventStreamDetail {

using KestraneFoundation::HTTPByteStream;

struct Endpoint {
    QString accountID;
    QString artifactID;
    ArtifactEventRequestOperation request;
    KestraneFoundation::HTTPByteStreamOpener open;
};

// Sends one request and checks that a status code came back, so callers may dereference
// statusCode() without a test of their own.
QCoro::Task<std::unique_ptr<HTTPByteStream>> openFeed(const Endpoint& endpoint, std::optional<std::int64_t> cursor,
                                                      bool refresh, std::stop_token stop)
{
    KestraneFoundation::RequestContext context{stop, std::nullopt};
    KestraneFoundation::HTTPStreamRequest request =
        co_await endpoint.request(endpoint.accountID, endpoint.artifactID, cursor, refresh, context);
    std::unique_ptr<HTTPByteStream> response = co_await endpoint.open(std::move(request), stop);
    if (!response || !response->statusCode())
        throwContractInvalid("event_response");
    co_return response;
}

// Takes the endpoint as a shared pointer by value: the coroutine frame then keeps it alive, even
// if the stream that started the connection is gone.
QCoro::Task<void> connect(std::shared_ptr<const Endpoint> endpoint, std::optional<std::int64_t> cursor,
                          ArtifactEventReceiver receive, std::stop_token stop)
{
    std::unique_ptr<HTTPByteStream> response = co_await openFeed(*endpoint, cursor, false, stop);
    if (*response->statusCode() == 401) {
        // The token may have expired under us: one more try with a renewed one.
        response.reset();
        // The refused response is released before the second request goes out. A second 401 falls
        // through to the revocation branch, so there is no third try.
        response = co_await openFeed(*endpoint, cursor, true, stop);
    }
    const int status = *response->statusCode();
    if (status == 401 || status == 403 || status == 404) {
        // The response is let go first, so it is not held while the receiver runs.
        response.reset();
        co_await receive(ArtifactStreamEvent::accessRevoked());
        co_return;
    }
    const auto contentType = response->contentType();
    if (status != 200 || !contentType || KestraneFoundation::mediaType(*contentType) != "text/event-stream")
        throwContractInvalid("event_response");

    ArtifactEventParser parser;
    QByteArray line;
    line.reserve(1024);
    while (true) {
        const QByteArray chunk = co_await response->read(stop);
        if (chunk.isEmpty())
            co_return; // an unfinished line or frame is dropped
        for (const char byte : chunk) {
            // Tested per byte, not per chunk: one chunk can hold many frames, and a stop requested
            // while the receiver ran must prevent the next delivery.
            KestraneFoundation::throwIfCancelled(stop);
            if (byte == '\n') {
                // Lines may end in CRLF or LF; the parser expects neither, and a leftover '\r'
                // would keep a blank line from closing its frame.
                if (line.endsWith('\r'))
                    line.chop(1);
                const QString text = QString::fromUtf8(line);
                line.resize(0);
                if (const auto event = parser.append(text))
                    co_await receive(*event);
                continue;
            }
            // The cap is tested before the byte is kept, so a line that never
            // ends cannot grow past it.
            if (parser.bufferedBytes() + line.size() >= ArtifactEventParser::maximumFrameBytes)
                throwContractInvalid("event_size");
            // With 524287 bytes held this byte still fits; with 524288 the test above has already
            // thrown.
            line.append(byte);
        }
    }
}

} // namespace ArtifactEventStreamDetail

ArtifactEventStream::ArtifactEventStream(QString accountID, QString artifactID, ArtifactEventRequestOperation request,
                                         KestraneFoundation::HTTPByteStreamOpener open)
{
    auto endpoint = std::make_shared<const ArtifactEventStreamDetail::Endpoint>(
        ArtifactEventStreamDetail::Endpoint{std::move(accountID), std::move(artifactID), std::move(request), std::move(open)});
    // The lambda is no coroutine itself. It hands its captured pointer to one as an argument, so
    // the running connection does not depend on the lambda's own captures.
    m_connect = [endpoint](std::optional<std::int64_t> cursor, ArtifactEventReceiver receive,
                           std::stop_token stop) -> QCoro::Task<void> {
        return ArtifactEventStreamDetail::connect(endpoint, cursor, std::move(receive), std::move(stop));
    };
}

ArtifactEventStream::ArtifactEventStream(ArtifactEventConnect connect) : m_connect(std::move(connect)) {}

QCoro::Task<void> ArtifactEventStream::connect(std::optional<std::int64_t> cursor, ArtifactEventReceiver receive,
                                               std::stop_token stop) const
{
    // The operation is copied into the frame: the stream may go away while a
    // connection runs.
    ArtifactEventConnect operation = m_connect;
    co_await operation(cursor, std::move(receive), std::move(stop));
}

} // namespace KestraneDocuments
