#pragma once

#include <KestraneLocalService/ServiceDatabase.h>

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTcpSocket;
class QTemporaryFile;
class QWebSocket;

namespace KestraneLocalService {

class ServiceTcpServer;

// A stand-in for the cloud service on a loopback address. Each group of
// endpoints registers its routes through route(), which answers injected
// failures first; state lives in the SQLite database of the data folder.
class LocalService : public QObject {
    Q_OBJECT
public:
    struct Options {
        QHostAddress address = QHostAddress::LocalHost;
        quint16 port = 0;
        QString dataDirectory;
        // Whether an account the control route has not switched is offered
        // living captures.
        bool livingCapturesByDefault = true;
        // Whether a user seen for the first time also gets sample notes, a
        // done task and a library document.
        bool sampleNotes = false;
    };

    explicit LocalService(Options options, QObject* parent = nullptr);
    ~LocalService() override;

    bool start(QString* error);
    QUrl url() const;
    quint16 port() const { return m_port; }
    const Options& options() const { return m_options; }

    QHttpServer& http() { return m_http; }
    ServiceDatabase& database() { return m_database; }
    // The key the service signs its tokens with, kept here by the sign-in
    // routes once they have read or made it, instead of read per request.
    const QByteArray& tokenSigningKey() const { return m_tokenSigningKey; }
    void setTokenSigningKey(QByteArray key) { m_tokenSigningKey = std::move(key); }

    // Registers a route. The handler takes the path arguments and then the request.
    template <typename... Args, typename Handler>
    void route(const QString& pattern, QHttpServerRequest::Methods methods, Handler handler)
    {
        m_http.route(pattern, methods,
                     [this, handler](Args... args, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                         answer(request, std::move(responder),
                                [&]() -> QHttpServerResponse { return handler(args..., request); });
                     });
    }

    // What the next `count` requests matching method and path get instead of
    // their route's answer: a status (and body), a delay before the answer (the
    // injected status, or else the route's own answer), an answer held until the
    // test releases it, or a dropped connection without an answer. A path ending in "*" matches every path with that prefix.
    struct InjectedFailure {
        QByteArray method; // empty: any method
        QString path;
        std::optional<int> status;
        QByteArray body;
        int delayMs = 0;
        bool hold = false; // the answer waits until releaseHeldAnswers()
        bool drop = false;
        int remaining = 1;
        int passing = 0; // matching requests let through before it applies
        bool handled = false; // the route runs; its answer is replaced by `status`
    };
    void injectFailure(InjectedFailure failure);
    // Forgets every injected failure that has not been used up.
    void clearInjectedFailures() { m_failures.clear(); }
    // Sends every answer held by an injected hold so far, in arrival order;
    // how many went.
    int releaseHeldAnswers();
    // Keeps a route's own answer (a stream opening) with the held ones.
    void holdUntilRelease(std::function<void()> send) { m_heldAnswers.push_back(std::move(send)); }
    void injectFailure(const QByteArray& method, const QString& path, int status, const QByteArray& body, int count);
    std::optional<InjectedFailure> takeInjectedFailure(const QHttpServerRequest& request);
    std::optional<InjectedFailure> takeInjectedFailure(const QByteArray& method, const QString& path);

    // For a route that keeps its responder (a stream): answers an injected
    // drop or status and returns true. Otherwise `rest` holds what else was
    // injected (a delay or hold) for the route to honour.
    bool answerInjectedFailure(const QHttpServerRequest& request, QHttpServerResponder& responder,
                               std::optional<InjectedFailure>& rest);

    // Answers one request, honouring an injected failure.
    void answer(const QHttpServerRequest& request, QHttpServerResponder&& responder,
                const std::function<QHttpServerResponse()>& produce);

    // Each accepted WebSocket goes to the handler of its exact path, or of the
    // path ending in "/" it lies under; any other to the fallback handler
    // (which closes what it does not serve).
    using WebSocketHandler = std::function<void(std::unique_ptr<QWebSocket>)>;
    void routeWebSocket(const QString& path, WebSocketHandler handler);
    void setFallbackWebSocketHandler(WebSocketHandler handler);
    // Qt hands an upgrade over only when a route takes the request: such a
    // route returns without answering when this is true.
    static bool isWebSocketUpgrade(const QHttpServerRequest& request);

    // A stand-in page in a resource bundle of its own under the data folder
    // (<data>/<rootName>/KestraneMac_KestraneMac.bundle/<relativePath>), with
    // "@SERVICE_WS@" replaced by the service's WebSocket address: an
    // application given that folder as a resource root talks to this service.
    void writeStandInPage(const QString& rootName, const QString& relativePath, QString page) const;

    // Request bodies to digest (SHA-256) while they arrive, by method and path
    // of the request line; set while routes register.
    void digestBodiesOnArrival(std::function<bool(const QByteArray& method, const QByteArray& path)> filter);
    // Whether the body of the request being answered has this SHA-256 (hex),
    // from its digest on arrival when there is one, else digested now; and,
    // when it matches and was written to a file as it arrived, that file
    // (removed with it unless renamed).
    struct CheckedBody {
        bool matches = false;
        std::unique_ptr<QTemporaryFile> file;
    };
    CheckedBody checkBodySHA256(const QHttpServerRequest& request, const QString& hexDigest);

    // One log line per request: method, path and status.
    static void logRequest(const QHttpServerRequest& request, int status);
    static void logRequest(const QByteArray& method, const QString& path, int status);
    // The path as the request log shows it: a share-link token opens an
    // artifact, so it never reaches the log.
    static QString loggedPath(const QString& path);

Q_SIGNALS:
    // The service listens and knows its address.
    void listening();

private:
    Options m_options;
    QHttpServer m_http;
    ServiceDatabase m_database;
    quint16 m_port = 0;
    std::vector<InjectedFailure> m_failures;
    std::vector<std::function<void()>> m_heldAnswers;
    std::function<bool(const QByteArray&, const QByteArray&)> m_digestFilter;
    ServiceTcpServer* m_server = nullptr;
    std::map<QString, WebSocketHandler> m_webSocketHandlers;
    WebSocketHandler m_fallbackWebSocketHandler;
    // The connection of the request being answered.
    QPointer<QTcpSocket> m_answering;
    QByteArray m_tokenSigningKey;
};

// Every endpoint group's registration, called once at start.
void registerAllRoutes(LocalService& service);

QByteArray methodName(QHttpServerRequest::Method method);
QHttpServerResponse jsonResponse(const QByteArray& body, QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok);
QHttpServerResponse errorResponse(QHttpServerResponder::StatusCode status, const QString& message);

} // namespace KestraneLocalService
