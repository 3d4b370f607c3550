/*
 * Runs the local HTTP and WebSocket server and the parts its endpoint groups share. start() makes
 * the data folder, opens the database, lets the groups register their routes and then listens. A
 * request to a route made with route() goes through answer(), which takes a queued failure if one
 * matches, runs the handler, logs, and sends or holds the response. While the handler runs,
 * m_answering points to its connection, so that checkBodySHA256 can claim a digest taken as the
 * body arrived.
 */
#include <KestraneLocalService/LocalService.h>

#include <QWebSocket>

#include <algorithm>

#include <KestraneLocalService/PartDigest.h>
#include <KestraneLocalService/ServiceTcpServer.h>

#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/JSONCoding.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <QTextStream>

namespace KestraneLocalService {

using namespace KestraneFoundation;

QHttpServerResponse jsonResponse(const QByteArray& body, QHttpServerResponder::StatusCode status)
{
    return QHttpServerResponse(QByteArrayLiteral("application/json"), body, status);
}

// The same text goes out under both names, so a client that reads either one finds it.
QHttpServerResponse errorResponse(QHttpServerResponder::StatusCode status, const QString& message)
{
    Json body = Json::object();
    body["error"] = message.toStdString();
    body["message"] = message.toStdString();
    return jsonResponse(serializeJSON(body), status);
}

// The text must stay upper case, because takeInjectedFailure compares it with the upper-case
// method that injectFailure stores.
QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

LocalService::LocalService(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    // One signal may stand for several waiting sockets, so the loop empties the queue. Without an
    // exact match the first key in the map's sorted order that covers the path is taken, not the
    // longest: with "/a/" and "/a/b/" registered, "/a/b/c" goes to "/a/".
    connect(&m_http, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        while (m_http.hasPendingWebSocketConnections()) {
            std::unique_ptr<QWebSocket> socket = m_http.nextPendingWebSocketConnection();
            const QString path = socket->requestUrl().path();
            auto handler = m_webSocketHandlers.find(path);
            if (handler == m_webSocketHandlers.end()) {
                handler = std::find_if(m_webSocketHandlers.begin(), m_webSocketHandlers.end(), [&path](const auto& entry) {
                    return entry.first.endsWith(QLatin1Char('/')) && path.size() > entry.first.size()
                           && path.startsWith(entry.first);
                });
            }
            // Ownership moves to the handler. A socket that no handler takes is closed and then
            // destroyed at the end of this turn of the loop.
            if (handler != m_webSocketHandlers.end())
                handler->second(std::move(socket));
            else if (m_fallbackWebSocketHandler)
                m_fallbackWebSocketHandler(std::move(socket));
            else
                socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Not served"));
        }
    });
}

// Registering a path again replaces its handler.
void LocalService::routeWebSocket(const QString& path, WebSocketHandler handler)
{
    m_webSocketHandlers[path] = std::move(handler);
}

void LocalService::setFallbackWebSocketHandler(WebSocketHandler handler)
{
    m_fallbackWebSocketHandler = std::move(handler);
}

bool LocalService::isWebSocketUpgrade(const QHttpServerRequest& request)
{
    return request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}

// The address comes from url(), whose port is 0 until start() listens, so a page written earlier
// would point nowhere.
void LocalService::writeStandInPage(const QString& rootName, const QString& relativePath, QString page) const
{
    const QString file = QDir(m_options.dataDirectory)
                             .filePath(rootName + QStringLiteral("/KestraneMac_KestraneMac.bundle/") + relativePath);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QUrl address = url();
    address.setScheme(QStringLiteral("ws"));
    address.setPath(QString());
    // The address has no trailing slash, so the page can append a path that begins with one.
    page.replace(QStringLiteral("@SERVICE_WS@"), address.toString(QUrl::StripTrailingSlash));
    KestraneFoundation::writeFileAtomically(file, page.toUtf8());
}

LocalService::~LocalService() = default;

// Returns false at the first step that fails. error may be null.
bool LocalService::start(QString* error)
{
    try {
        createPrivateDirectory(m_options.dataDirectory);
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    if (!m_database.open(QDir(m_options.dataDirectory).filePath(QStringLiteral("service.sqlite")), error))
        return false;

    m_http.afterRequest([](QHttpServerResponse&& response, const QHttpServerRequest& request) {
        logRequest(request, static_cast<int>(response.statusCode()));
        return std::move(response);
    });

    // Comes after the database is open, since groups create their tables as they register, and
    // before the server is made, since registering may set the digest filter that is handed to it
    // below.
    registerAllRoutes(*this);

    // Bodies written as they arrive wait here to be claimed; what a stop
    // left behind is of no use.
    const QString spool = QDir(m_options.dataDirectory).filePath(QStringLiteral("incoming"));
    QDir(spool).removeRecursively();
    try {
        createPrivateDirectory(spool);
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }

    auto* server = new ServiceTcpServer(this);
    server->setDigestFilter(m_digestFilter);
    server->setSpoolFolder(spool);
    if (server->listen(m_options.address, m_options.port)) {
        m_http.bind(server);
        m_server = server;
        // With port 0 in the options the system picks a free port, and the real number is read
        // back here.
        m_port = server->serverPort();
    } else {
        delete server;
    }
    // A listening server has a port above 0, so 0 here means that listen failed.
    if (m_port == 0) {
        if (error)
            *error = QStringLiteral("cannot listen on %1:%2").arg(m_options.address.toString()).arg(m_options.port);
        return false;
    }
    Q_EMIT listening();
    return true;
}

QUrl LocalService::url() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(m_options.address.toString());
    url.setPort(m_port);
    return url;
}

// Rules are tried in the order they were added.
void LocalService::injectFailure(InjectedFailure failure)
{
    failure.method = failure.method.toUpper();
    m_failures.push_back(std::move(failure));
}

void LocalService::injectFailure(const QByteArray& method, const QString& path, int status, const QByteArray& body, int count)
{
    InjectedFailure failure;
    failure.method = method;
    failure.path = path;
    failure.status = status;
    failure.body = body;
    failure.remaining = count;
    injectFailure(std::move(failure));
}

std::optional<LocalService::InjectedFailure> LocalService::takeInjectedFailure(const QHttpServerRequest& request)
{
    return takeInjectedFailure(methodName(request.method()), request.url().path());
}

// Finds the first matching rule that is due and uses up one of its turns. A rule with passing left
// is counted down and skipped, but the search goes on, so a later rule may still apply to the same
// request. With passing 2 and remaining 1, two matching requests go through and the third gets the
// failure.
std::optional<LocalService::InjectedFailure> LocalService::takeInjectedFailure(const QByteArray& method, const QString& path)
{
    for (auto it = m_failures.begin(); it != m_failures.end(); ++it) {
        const bool matches = it->path.endsWith(QLatin1Char('*')) ? path.startsWith(it->path.chopped(1)) : it->path == path;
        if (!matches || (!it->method.isEmpty() && method != it->method))
            continue;
        if (it->passing > 0) {
            --it->passing;
            continue;
        }
        InjectedFailure taken = *it;
        // The rule is copied before this, since the erase destroys it. The count drops after the
        // rule is taken, so a remaining of 1 or less applies once.
        if (--it->remaining <= 0)
            m_failures.erase(it);
        return taken;
    }
    return std::nullopt;
}

// Applies at most one failure. A drop ends the request before the route runs. An injected status
// skips the route unless handled is set; then the route runs for its effects and its answer is
// thrown away. A delay or hold puts off only the sending: the work is done and logged at once.
void LocalService::answer(const QHttpServerRequest& request, QHttpServerResponder&& responder,
                          const std::function<QHttpServerResponse()>& produce)
{
    const auto failure = takeInjectedFailure(request);
    if (failure && failure->drop) {
        // Status 0 in the log marks a connection dropped without an answer.
        logRequest(request, 0);
        if (QTcpSocket* socket = responder.socket())
            socket->abort();
        return;
    }
    // Set only while produce runs, so that checkBodySHA256 looks for a body that arrived on this
    // connection.
    m_answering = responder.socket();
    if (failure && failure->status && failure->handled)
        produce();
    auto response = std::make_shared<QHttpServerResponse>(
        failure && failure->status
            ? QHttpServerResponse(QByteArrayLiteral("application/json"), failure->body,
                                  static_cast<QHttpServerResponder::StatusCode>(*failure->status))
            : produce());
    m_answering.clear();
    logRequest(request, static_cast<int>(response->statusCode()));
    if (!failure || (failure->delayMs <= 0 && !failure->hold)) {
        response->write(std::move(responder));
        return;
    }
    // The responder can only be moved, while std::function needs a callable that can be copied, so
    // the lambda shares it through a pointer.
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    // Read from held because responder has been moved from. The QPointer becomes null if the
    // socket is deleted during the wait.
    QPointer<QTcpSocket> socket = held->socket();
    const auto send = [held, response, socket] {
        // The client may have given up and closed the connection meanwhile.
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            response->write(std::move(*held));
    };
    if (failure->hold)
        m_heldAnswers.push_back(send);
    else
        QTimer::singleShot(failure->delayMs, this, send);
}

// After false the responder is untouched and the caller must still answer; after true the request
// is finished and the caller must stop. The handled flag plays no part here, since the route has
// not run.
bool LocalService::answerInjectedFailure(const QHttpServerRequest& request, QHttpServerResponder& responder,
                                         std::optional<InjectedFailure>& rest)
{
    rest = takeInjectedFailure(request);
    if (rest && rest->drop) {
        logRequest(request, 0);
        if (QTcpSocket* socket = responder.socket())
            socket->abort();
        return true;
    }
    if (rest && rest->status) {
        logRequest(request, *rest->status);
        QHttpServerResponse(QByteArrayLiteral("application/json"), rest->body,
                            static_cast<QHttpServerResponder::StatusCode>(*rest->status))
            .write(std::move(responder));
        return true;
    }
    return false;
}

// The swap empties the list first, so an answer held while these go out waits for the next release
// and does not disturb the loop. The count includes answers whose client has gone.
int LocalService::releaseHeldAnswers()
{
    std::vector<std::function<void()>> held;
    held.swap(m_heldAnswers);
    for (const auto& send : held)
        send();
    return int(held.size());
}

// Before the server exists the filter is only kept, and start() passes it on; afterwards it
// reaches the running server at once.
void LocalService::digestBodiesOnArrival(std::function<bool(const QByteArray&, const QByteArray&)> filter)
{
    m_digestFilter = std::move(filter);
    if (m_server)
        m_server->setDigestFilter(m_digestFilter);
}

// hexDigest must be in lower case, because toHex gives lower-case digits and the comparison is
// exact. Outside answer() there is no current connection, so the body is always digested here and
// no file is returned.
LocalService::CheckedBody LocalService::checkBodySHA256(const QHttpServerRequest& request, const QString& hexDigest)
{
    const QByteArray expected = hexDigest.toLatin1();
    if (m_server && m_answering) {
        auto arrived = m_server->takeBody(m_answering, request.url().path(QUrl::FullyEncoded).toUtf8(),
                                          request.body().size());
        // A digest taken on arrival counts only when it matches; any doubt
        // about which bytes it covered is settled by digesting the body itself.
        // The file written on arrival holds the bytes that digest covered.
        if (arrived && arrived->digest.toHex() == expected)
            return {true, std::move(arrived->file)};
    }
    return {sha256Digest(request.body()).toHex() == expected, nullptr};
}

void LocalService::logRequest(const QHttpServerRequest& request, int status)
{
    logRequest(methodName(request.method()), request.url().path(), status);
}

void LocalService::logRequest(const QByteArray& method, const QString& path, int status)
{
    static QTextStream out(stderr);
    out << "request method=" << QString::fromLatin1(method) << " path=" << loggedPath(path) << " status=" << status
        << Qt::endl;
}

// Hides only the segment right after the prefix: with "abc/content" behind it, "abc" is replaced
// and "/content" stays.
QString LocalService::loggedPath(const QString& path)
{
    static const QLatin1String shares("/api/v3/artifact-shares/");
    if (!path.startsWith(shares))
        return path;
    const qsizetype end = path.indexOf(QLatin1Char('/'), shares.size());
    return shares + QStringLiteral("<redacted>") + (end < 0 ? QString() : path.mid(end));
}

} // namespace KestraneLocalService
