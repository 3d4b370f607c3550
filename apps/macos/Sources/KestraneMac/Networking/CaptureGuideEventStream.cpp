#include <KestraneMac/Networking/CaptureGuideEventStream.h>

#include <KestraneMac/Networking/APIRequest.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Networking/KestraneAPIError.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/JSONCoding.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace KestraneMac {

namespace CaptureGuideEventStreamDetail {

struct HeartbeatPayload {
    QString captureId;
    std::int64_t schemaVersion = 0;
    std::int64_t revision = 0;

    static auto jsonFields()
    {
        using T = HeartbeatPayload;
        return std::tuple{field("captureId", &T::captureId), field("schemaVersion", &T::schemaVersion),
                          field("revision", &T::revision)};
    }
};

// Suspends until the reply has news (headers, bytes or its end), or the stop
// is requested, which aborts the reply. Resumes on a later event-loop turn.
class ReplyNews {
public:
    ReplyNews(QNetworkReply* reply, std::stop_token stop) : m_reply(reply), m_stop(std::move(stop)) {}

    bool await_ready() const { return m_reply->bytesAvailable() > 0 || m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_handle = handle;
        const auto resume = [this] {
            if (!m_handle)
                return;
            for (const auto& c : m_connections)
                QObject::disconnect(c);
            auto h = std::exchange(m_handle, nullptr);
            m_callback.reset();
            h.resume();
        };
        m_connections.push_back(QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, resume, Qt::QueuedConnection));
        m_connections.push_back(QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_reply, resume, Qt::QueuedConnection));
        m_connections.push_back(QObject::connect(m_reply, &QNetworkReply::finished, m_reply, resume, Qt::QueuedConnection));
        QPointer<QNetworkReply> reply = m_reply;
        m_callback = std::make_unique<std::stop_callback<std::function<void()>>>(m_stop, [reply] {
            if (reply)
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        });
    }
    void await_resume() const {}

private:
    QNetworkReply* m_reply;
    std::stop_token m_stop;
    std::coroutine_handle<> m_handle;
    std::vector<QMetaObject::Connection> m_connections;
    std::unique_ptr<std::stop_callback<std::function<void()>>> m_callback;
};

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        reply->disconnect();
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};
using ReplyHandle = std::unique_ptr<QNetworkReply, ReplyDeleter>;

ReplyHandle start(QNetworkAccessManager* session, const APIRequest& request)
{
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setTransferTimeout(static_cast<int>(request.timeout.count()));
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    return ReplyHandle(session->get(networkRequest));
}

void throwIfReplyFailed(QNetworkReply* reply, const std::stop_token& stop)
{
    KestraneFoundation::throwIfCancelled(stop);
    const int error = static_cast<int>(reply->error());
    if (isNetworkTransportFailure(error))
        throwNetworkTransportFailure(error, reply->errorString(), false);
}

// Waits for the status line and headers; none when it is not an HTTP answer.
QCoro::Task<std::optional<int>> awaitStatus(QNetworkReply* reply, std::stop_token stop)
{
    for (;;) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            co_return status.toInt();
        if (reply->isFinished()) {
            throwIfReplyFailed(reply, stop);
            co_return std::nullopt;
        }
        ReplyNews news(reply, stop);
        co_await std::move(news);
        KestraneFoundation::throwIfCancelled(stop);
    }
}

const QString unavailableMessage = QStringLiteral("Live notes connection unavailable.");

QCoro::Task<bool> readStream(KestraneAPIClient* api, QNetworkAccessManager* session, QString captureID,
                             CaptureGuideEventStream::Handler handler, std::stop_token stop)
{
    KestraneFoundation::throwIfCancelled(stop);
    KestraneFoundation::RequestContext context{stop, std::nullopt};
    ReplyHandle reply;
    for (int attempt = 0;; ++attempt) {
        APIRequest request = co_await api->captureGuideStreamRequest(captureID, attempt > 0, context);
        reply = start(session, request);
        const std::optional<int> status = co_await awaitStatus(reply.get(), stop);
        if (!status)
            throw KestraneAPIError::invalidResponse();
        if (*status == 401 && attempt == 0) {
            reply.reset();
            KestraneFoundation::throwIfCancelled(stop);
            continue;
        }
        if (*status != 200)
            throw KestraneAPIError::httpError(*status, unavailableMessage);
        const QByteArray contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        if (contentType.split(';').value(0).trimmed() != "text/event-stream")
            throw KestraneAPIError::invalidResponse();
        break;
    }

    CaptureGuideSSEParser parser;
    QByteArray line;
    line.reserve(4096);
    bool delivered = false;
    for (;;) {
        const QByteArray chunk = reply->readAll();
        for (const char byte : chunk) {
            KestraneFoundation::throwIfCancelled(stop);
            if (byte != '\n') {
                if (parser.bufferedBytes() + line.size() >= CaptureGuideSSEParser::byteCap)
                    throw CaptureGuideError::invalidSnapshot();
                line.append(byte);
                continue;
            }
            if (line.endsWith('\r'))
                line.chop(1);
            const QString decoded = QString::fromUtf8(line);
            // Invalid sequences became replacement characters: count those.
            QByteArray utf8 = decoded.contains(QChar::ReplacementCharacter) ? decoded.toUtf8() : line;
            line.resize(0);
            auto event = parser.appendUTF8(utf8);
            if (event) {
                auto handling = handler(std::move(*event));
                co_await std::move(handling);
                delivered = true;
            }
        }
        if (reply->isFinished() && reply->bytesAvailable() == 0) {
            throwIfReplyFailed(reply.get(), stop);
            co_return delivered;
        }
        ReplyNews news(reply.get(), stop);
        co_await std::move(news);
        KestraneFoundation::throwIfCancelled(stop);
    }
}

} // namespace CaptureGuideEventStreamDetail

std::optional<CaptureGuideEvent> CaptureGuideSSEParser::append(const QString& line)
{
    return appendUTF8(line.toUtf8());
}

std::optional<CaptureGuideEvent> CaptureGuideSSEParser::appendUTF8(const QByteArray& line)
{
    m_bufferedBytes += line.size();
    if (m_bufferedBytes > byteCap)
        throw CaptureGuideError::invalidSnapshot();
    if (line.isEmpty())
        return dispatch();
    if (line.startsWith("event:")) {
        // Only tabs and space separators are trimmed, never line breaks.
        m_event = QString::fromUtf8(line.mid(6));
        qsizetype start = 0;
        qsizetype end = m_event.size();
        const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
        while (start < end && blank(m_event[start]))
            ++start;
        while (end > start && blank(m_event[end - 1]))
            --end;
        m_event = m_event.mid(start, end - start);
    } else if (line.startsWith("data:")) {
        if (!m_data.isEmpty())
            m_data.append('\n');
        const qsizetype from = line.size() > 5 && line[5] == ' ' ? 6 : 5;
        m_data.append(line.constData() + from, line.size() - from);
    }
    return std::nullopt;
}

void CaptureGuideSSEParser::reset()
{
    m_event = QStringLiteral("message");
    m_data.clear();
    m_bufferedBytes = 0;
}

std::optional<CaptureGuideEvent> CaptureGuideSSEParser::dispatch()
{
    const QString name = m_event;
    const QByteArray data = m_data;
    reset();
    if (data.isEmpty())
        return std::nullopt;
    if (name == QLatin1String("snapshot"))
        return KestraneFoundation::decodeJSONBytes<CaptureGuideSnapshot>(data);
    if (name == QLatin1String("heartbeat")) {
        const auto payload = KestraneFoundation::decodeJSONBytes<CaptureGuideEventStreamDetail::HeartbeatPayload>(data);
        if (payload.schemaVersion != 1 || payload.revision < 0)
            throw CaptureGuideError::invalidSnapshot();
        return CaptureGuideHeartbeat{payload.captureId, payload.revision};
    }
    return std::nullopt;
}

CaptureGuideEventStream CaptureGuideEventStream::live(KestraneAPIClient* api, QNetworkAccessManager* session)
{
    return CaptureGuideEventStream([api, session](QString captureID, Handler handler, std::stop_token stop) {
        return CaptureGuideEventStreamDetail::readStream(api, session, std::move(captureID), std::move(handler), std::move(stop));
    });
}

} // namespace KestraneMac
