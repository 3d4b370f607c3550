#include <KestranePlatform/NetworkByteStream.h>

#include <KestraneFoundation/Cancellation.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <coroutine>
#include <memory>
#include <utility>

namespace KestranePlatform {

using KestraneFoundation::CancellationError;

NetworkStreamError::NetworkStreamError(Kind kind, int code, const QString& description)
    : m_kind(kind), m_code(code), m_description(description.toStdString())
{
}

namespace NetworkByteStreamDetail {

// What a download may hold that its reader has not taken yet.
constexpr qint64 downloadReadBufferBytes = 262144;

// Owns a reply, which its network manager may still delete first (when the
// manager goes away): the handle then holds nothing.
//
// A reply let go of is deleted, never aborted: its deletion ends the transfer,
// while an abort ends the reply at once, and the rest of the answer that the
// network thread has already sent it (a 503 or 401 with its body) would then
// end it a second time.
class ReplyHandle {
public:
    explicit ReplyHandle(QNetworkReply* reply) : m_reply(reply) {}
    ReplyHandle(ReplyHandle&& other) noexcept : m_reply(std::exchange(other.m_reply, nullptr)) {}
    ReplyHandle(const ReplyHandle&) = delete;
    ReplyHandle& operator=(const ReplyHandle&) = delete;
    ReplyHandle& operator=(ReplyHandle&&) = delete;
    ~ReplyHandle() { release(); }

    // Lets go of the reply now; the handle holds nothing from here on.
    void release()
    {
        if (QNetworkReply* reply = m_reply.data()) {
            // Deferred: the reply may be emitting the signal that led here.
            reply->deleteLater();
        }
        m_reply.clear();
    }

    // The reply, or a cancellation once its manager has deleted it.
    QNetworkReply* get() const
    {
        if (!m_reply)
            throw CancellationError();
        return m_reply.data();
    }

private:
    QPointer<QNetworkReply> m_reply;
};

// Resumes once the reply has news (head, bytes or its end) or a stop is
// requested; the resume always happens on the reply's thread.
class ProgressAwaiter {
public:
    ProgressAwaiter(QNetworkReply* reply, std::stop_token stop) : m_reply(reply), m_stop(std::move(stop)) {}

    bool await_ready() const noexcept { return m_stop.stop_requested(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_state = std::make_shared<State>();
        m_state->handle = handle;
        m_state->self = m_state;
        m_state->context = std::make_unique<QObject>();
        std::weak_ptr<State> weak = m_state;
        const auto fire = [weak] {
            if (auto state = weak.lock())
                state->fire();
        };
        QObject* context = m_state->context.get();
        QObject::connect(m_reply, &QNetworkReply::metaDataChanged, context, fire);
        QObject::connect(m_reply, &QNetworkReply::readyRead, context, fire);
        QObject::connect(m_reply, &QNetworkReply::finished, context, fire);
        // A reply its manager deletes (the manager going away) ends the wait too.
        QObject::connect(m_reply, &QObject::destroyed, context, fire);
        QPointer<QObject> guard(context);
        m_callback = std::make_unique<std::stop_callback<std::function<void()>>>(
            m_stop, std::function<void()>([guard, fire] {
                if (guard)
                    QMetaObject::invokeMethod(guard.data(), fire, Qt::QueuedConnection);
            }));
    }

    void await_resume()
    {
        m_callback.reset();
        m_state.reset();
    }

private:
    struct State {
        std::coroutine_handle<> handle;
        std::unique_ptr<QObject> context;
        bool done = false;
        std::weak_ptr<State> self;
        void fire()
        {
            if (done)
                return;
            done = true;
            // Deferred: the signal's emitter may still be on the stack.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak = self] {
                    if (auto state = weak.lock())
                        state->handle.resume();
                },
                Qt::QueuedConnection);
        }
    };

    QNetworkReply* m_reply;
    std::stop_token m_stop;
    std::shared_ptr<State> m_state;
    std::unique_ptr<std::stop_callback<std::function<void()>>> m_callback;
};

bool isTransportFailure(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    return (code > 0 && code < 100) || (code > 100 && code < 200);
}

[[noreturn]] void throwStreamFailure(QNetworkReply* reply, const std::stop_token& stop)
{
    // A stop we asked for aborts the reply; that is a cancellation, never a time-out.
    KestraneFoundation::throwIfCancelled(stop);
    const QNetworkReply::NetworkError error = reply->error();
    using Kind = NetworkStreamError::Kind;
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // only the idle timeout cancels a reply nobody stopped
        throw NetworkStreamError(Kind::timedOut, static_cast<int>(error), reply->errorString());
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ConnectionRefusedError:
        throw NetworkStreamError(Kind::networkUnavailable, static_cast<int>(error), reply->errorString());
    default:
        throw NetworkStreamError(Kind::failed, static_cast<int>(error), reply->errorString());
    }
}

class NetworkByteStream final : public KestraneFoundation::HTTPByteStream {
public:
    explicit NetworkByteStream(ReplyHandle reply) : m_reply(std::move(reply))
    {
        QNetworkReply* opened = m_reply.get();
        const QVariant status = opened->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            m_status = status.toInt();
        if (opened->hasRawHeader("Content-Type"))
            m_contentType = opened->rawHeader("Content-Type");
        const QVariant length = opened->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            m_length = length.toLongLong();
        m_headers = opened->rawHeaderPairs();
    }

    std::optional<int> statusCode() const override { return m_status; }
    std::optional<QByteArray> contentType() const override { return m_contentType; }
    std::optional<qint64> expectedContentLength() const override { return m_length; }
    std::optional<QByteArray> header(const QByteArray& name) const override
    {
        for (const auto& [key, value] : m_headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return std::nullopt;
    }

    QCoro::Task<QByteArray> read(std::stop_token stop) override
    {
        while (true) {
            if (stop.stop_requested()) {
                m_reply.release();
                throw CancellationError();
            }
            QNetworkReply* reply = m_reply.get();
            if (reply->bytesAvailable() > 0)
                co_return reply->read(64 * 1024);
            if (reply->isFinished()) {
                // Error statuses carry their own error code; only transport
                // failures end the body with an error.
                if (isTransportFailure(reply->error()))
                    throwStreamFailure(reply, stop);
                co_return QByteArray();
            }
            co_await ProgressAwaiter(reply, stop);
        }
    }

private:
    ReplyHandle m_reply;
    std::optional<int> m_status;
    std::optional<QByteArray> m_contentType;
    std::optional<qint64> m_length;
    QList<QNetworkReply::RawHeaderPair> m_headers;
};

QCoro::Task<std::unique_ptr<KestraneFoundation::HTTPByteStream>> open(QPointer<QNetworkAccessManager> session,
                                                                       NetworkByteStreamMode mode,
                                                                       KestraneFoundation::HTTPStreamRequest request,
                                                                       std::stop_token stop)
{
    KestraneFoundation::throwIfCancelled(stop);
    if (!session)
        throw CancellationError();
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    // The transfer timeout of Qt counts silence, not the whole transfer.
    networkRequest.setTransferTimeout(static_cast<int>(request.idleTimeout.count()));
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (mode == NetworkByteStreamMode::ephemeralDownload) {
        networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    } else {
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    }

    ReplyHandle reply(session->sendCustomRequest(networkRequest, request.method));
    QNetworkReply* raw = reply.get();
    // A download read slower than it arrives waits in the connection, not in
    // memory.
    if (mode == NetworkByteStreamMode::ephemeralDownload)
        raw->setReadBufferSize(downloadReadBufferBytes);
    while (!raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !raw->isFinished()) {
        co_await ProgressAwaiter(raw, stop);
        // A stop lets the reply go with the handle.
        KestraneFoundation::throwIfCancelled(stop);
        raw = reply.get();
    }
    if (raw->isFinished() && isTransportFailure(raw->error())
        && !raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        throwStreamFailure(raw, stop);
    co_return std::make_unique<NetworkByteStream>(std::move(reply));
}

} // namespace NetworkByteStreamDetail

KestraneFoundation::HTTPByteStreamOpener networkByteStreamOpener(QNetworkAccessManager* session,
                                                                 NetworkByteStreamMode mode)
{
    QPointer<QNetworkAccessManager> guard(session);
    return [guard, mode](KestraneFoundation::HTTPStreamRequest request,
                         std::stop_token stop) -> QCoro::Task<std::unique_ptr<KestraneFoundation::HTTPByteStream>> {
        return NetworkByteStreamDetail::open(guard, mode, std::move(request), std::move(stop));
    };
}

} // namespace KestranePlatform
