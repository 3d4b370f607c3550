#pragma once

#include <KestraneMac/Models/CaptureGuideSnapshot.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <variant>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/HTTPByteStream.h>

class QNetworkAccessManager;

namespace KestraneMac {

class KestraneAPIClient;
struct APIRequest;

struct CaptureGuideHeartbeat {
    QString captureID; // as the server sent it
    std::int64_t revision = 0;
    bool operator==(const CaptureGuideHeartbeat&) const = default;
};

// One event of a capture's guide stream: a whole snapshot (not yet
// validated) or a heartbeat naming the newest revision.
using CaptureGuideEvent = std::variant<CaptureGuideSnapshot, CaptureGuideHeartbeat>;

// The line parser of one guide stream. The lines of one event may hold at
// most `byteCap` bytes; more fails with CaptureGuideError::invalidSnapshot.
class CaptureGuideSSEParser {
public:
    static constexpr std::int64_t byteCap = 524288;

    // One line without its terminator.
    std::optional<CaptureGuideEvent> append(const QString& line);
    // The same line as UTF-8 bytes (the stream reader's path).
    std::optional<CaptureGuideEvent> appendUTF8(const QByteArray& line);

    const QString& event() const { return m_event; }
    QString data() const { return QString::fromUtf8(m_data); }
    std::int64_t bufferedBytes() const { return m_bufferedBytes; }

private:
    std::optional<CaptureGuideEvent> dispatch();
    void reset();

    QString m_event = QStringLiteral("message");
    QByteArray m_data;
    std::int64_t m_bufferedBytes = 0;
};

// Opens a capture's event stream and hands each event to the handler in
// arrival order, waiting for it before reading on. Answers whether at least
// one event was handled when the server ended the stream. Never reconnects.
class CaptureGuideEventStream {
public:
    using Handler = std::function<QCoro::Task<void>(CaptureGuideEvent)>;
    using Operation = std::function<QCoro::Task<bool>(QString captureID, Handler handler, std::stop_token stop)>;

    explicit CaptureGuideEventStream(Operation operation) : m_operation(std::move(operation)) {}

    // The service's stream, read from a QNetworkReply on readyRead, byte by
    // byte; a stop request aborts the reply. A first 401 is tried once more
    // with a renewed session. The client and the manager must outlive it.
    static CaptureGuideEventStream live(KestraneAPIClient* api, QNetworkAccessManager* session);

    // The same reader over any request builder (capture id, refresh) and
    // byte-stream opener.
    using RequestBuilder = std::function<QCoro::Task<APIRequest>(QString captureID, bool refresh, KestraneFoundation::RequestContext)>;
    static CaptureGuideEventStream reading(RequestBuilder request, KestraneFoundation::HTTPByteStreamOpener open);

    QCoro::Task<bool> operator()(QString captureID, Handler handler, std::stop_token stop = {}) const
    {
        return m_operation(std::move(captureID), std::move(handler), std::move(stop));
    }
    const Operation& operation() const { return m_operation; }

private:
    Operation m_operation;
};

} // namespace KestraneMac
