#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace KestraneFoundation {

// A request whose answer is read as it arrives (server-sent events, image
// downloads). idleTimeout is the longest silence allowed between bytes.
struct HTTPStreamRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    std::chrono::milliseconds idleTimeout{60000};

    // The first value of a header, names compared without letter case.
    std::optional<QByteArray> header(const QByteArray& name) const;
    void setHeader(const QByteArray& name, const QByteArray& value);
};

// One open answer: its head is known when the stream is handed out, its body
// comes through read(). Destroying the stream closes the connection.
class HTTPByteStream {
public:
    virtual ~HTTPByteStream() = default;

    // None when the answer is not an HTTP answer.
    virtual std::optional<int> statusCode() const = 0;
    // The Content-Type header as sent, parameters included.
    virtual std::optional<QByteArray> contentType() const = 0;
    // The declared Content-Length; none when the answer does not declare one.
    virtual std::optional<qint64> expectedContentLength() const = 0;
    // Any other header of the answer's head (names compared without letter
    // case); none when absent or when the transport does not keep headers.
    virtual std::optional<QByteArray> header(const QByteArray& name) const
    {
        (void)name;
        return std::nullopt;
    }
    // The next bytes of the body as they arrive; empty at the end of the body.
    // Throws the transport's error, or CancellationError once stop is requested.
    virtual QCoro::Task<QByteArray> read(std::stop_token stop) = 0;
};

// Opens a request and returns once the answer's head has arrived. Throws the
// transport's error, or CancellationError once stop is requested.
using HTTPByteStreamOpener =
    std::function<QCoro::Task<std::unique_ptr<HTTPByteStream>>(HTTPStreamRequest request, std::stop_token stop)>;

// The media type of a Content-Type value: the text before any ";", without
// surrounding blanks, letter case kept.
QByteArray mediaType(const QByteArray& contentType);

} // namespace KestraneFoundation
