/*
 * Answers HTTP requests on a loopback port from scripted routes and records each request. Bytes
 * gather per connection in onReadable(), which parses one whole request at a time and passes it to
 * dispatch(); that picks the answer and has respond() send it at once, after a delay or on
 * releaseHeld(). A connection stays busy from parsing until releaseConnection(), so its requests
 * are answered in order. Everything runs on the event loop of the server's thread, and delayed
 * steps hold sockets through QPointer because a peer may leave meanwhile.
 */
#include <KestraneTestSupport/LoopbackHTTPServer.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace KestraneTestSupport {

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    // onReadable() stores names in lower case, so only the name asked for is converted. The first
    // of repeated headers wins, and a missing header looks like an empty one; hasHeader() tells
    // them apart.
    const QByteArray lower = name.toLower();
    for (const auto& [k, v] : headers) {
        if (k == lower)
            return v;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    const QByteArray lower = name.toLower();
    for (const auto& [k, v] : headers) {
        if (k == lower)
            return true;
    }
    return false;
}

ScriptedResponse ScriptedResponse::json(int status, const QByteArray& body)
{
    return text(status, body, "application/json");
}

ScriptedResponse ScriptedResponse::text(int status, const QByteArray& body, const QByteArray& contentType)
{
    ScriptedResponse r;
    r.status = status;
    r.body = body;
    r.headers.append({"Content-Type", contentType});
    return r;
}

ScriptedResponse ScriptedResponse::empty(int status)
{
    ScriptedResponse r;
    r.status = status;
    return r;
}

ScriptedResponse ScriptedResponse::dropped()
{
    ScriptedResponse r;
    r.dropConnection = true;
    return r;
}

ScriptedResponse ScriptedResponse::eventStream(std::vector<Chunk> chunks, bool keepOpen)
{
    ScriptedResponse r;
    r.status = 200;
    // Makes respond() send the chunks and ignore the body.
    r.streamed = true;
    r.chunks = std::move(chunks);
    r.keepOpen = keepOpen;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/event-stream")));
    r.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));
    return r;
}

ScriptedResponse& ScriptedResponse::withHeader(const QByteArray& name, const QByteArray& value)
{
    headers.append({name, value});
    return *this;
}

ScriptedResponse& ScriptedResponse::heldUntilReleased()
{
    held = true;
    return *this;
}

void LoopbackHTTPServer::releaseHeld()
{
    std::vector<std::function<void()>> held;
    // Swapped out first, so an answer held while these are sent joins a fresh list and waits for
    // the next release instead of changing the one being walked.
    held.swap(m_held);
    for (const auto& send : held)
        send();
}

ScriptedResponse& ScriptedResponse::withDelay(int ms)
{
    delayMs = ms;
    return *this;
}

struct LoopbackHTTPServer::Connection {
    QByteArray buffer;
    bool busy = false; // a response is being written; later requests wait
};

LoopbackHTTPServer::LoopbackHTTPServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHTTPServer::onNewConnection);
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("loopback server could not listen: %s", qPrintable(m_server->errorString()));
}

LoopbackHTTPServer::~LoopbackHTTPServer()
{
    for (auto& [socket, connection] : m_connections) {
        // abort() emits disconnected, whose handler erases from m_connections; cutting the signals
        // first keeps that from happening inside this loop.
        socket->disconnect(this);
        socket->abort();
    }
}

quint16 LoopbackHTTPServer::port() const
{
    return m_server->serverPort();
}

QUrl LoopbackHTTPServer::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void LoopbackHTTPServer::on(const QByteArray& method, const QString& path, ScriptedResponse response)
{
    // A single answer is a sequence of one, and since the last of a sequence repeats, it serves
    // every request to the route.
    on(method, path, std::vector<ScriptedResponse>{std::move(response)});
}

void LoopbackHTTPServer::on(const QByteArray& method, const QString& path, std::vector<ScriptedResponse> sequence)
{
    // A new script for the same route replaces the old one.
    std::erase_if(m_routes, [&](const Route& r) { return r.method == method && r.path == path; });
    m_routes.push_back(Route{method, path, std::move(sequence), 0, {}});
}

void LoopbackHTTPServer::on(const QByteArray& method, const QString& path, RequestHandler handler)
{
    std::erase_if(m_routes, [&](const Route& r) { return r.method == method && r.path == path; });
    m_routes.push_back(Route{method, path, {}, 0, std::move(handler)});
}

QList<RecordedRequest> LoopbackHTTPServer::requests(const QByteArray& method, const QString& path) const
{
    QList<RecordedRequest> out;
    for (const auto& r : m_requests) {
        // The path is compared whole, decoded and without its query; a trailing '*' has no special
        // meaning here.
        if (r.method == method && r.path == path)
            out.append(r);
    }
    return out;
}

bool LoopbackHTTPServer::waitForRequests(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The sockets need this thread's events to make progress, so a plain sleep would see no
    // requests. The count covers all recorded requests, including those from before the call.
    while (m_requests.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return m_requests.size() >= count;
}

void LoopbackHTTPServer::onNewConnection()
{
    // One signal can stand for several waiting connections, so all are taken.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_connections.emplace(socket, std::make_unique<Connection>());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.erase(socket);
            // The socket is still emitting its signal here, so its deletion is left to the event
            // loop.
            socket->deleteLater();
        });
    }
}

namespace {

// Returns the length of a complete chunked body (consumed bytes) and fills
// body, or -1 when more bytes are needed.
qsizetype decodeChunked(const QByteArray& data, qsizetype start, QByteArray& body)
{
    // For "3\r\nabc\r\n0\r\n\r\n" from 0, pos goes to 3, then 8 after the data, then 11 after the
    // zero size; the final line end is at 11, so 13 bytes are consumed and body is "abc".
    qsizetype pos = start;
    body.clear();
    for (;;) {
        const qsizetype lineEnd = data.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return -1;
        bool ok = false;
        // The size is hexadecimal and anything after ';' is an extension to drop: "1a;x=1" gives
        // 26.
        const qsizetype size = data.mid(pos, lineEnd - pos).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok)
            return -1;
        pos = lineEnd + 2;
        if (size == 0) {
            const qsizetype end = data.indexOf("\r\n", pos);
            if (end < 0)
                return -1;
            return end + 2 - start;
        }
        // The 2 is for the line end that follows the chunk's data.
        if (data.size() < pos + size + 2)
            return -1;
        body.append(data.mid(pos, size));
        pos += size + 2;
    }
}

} // namespace

void LoopbackHTTPServer::onReadable(QTcpSocket* socket)
{
    auto it = m_connections.find(socket);
    // A queued call can arrive after the connection was forgotten.
    if (it == m_connections.end())
        return;
    Connection& connection = *it->second;
    connection.buffer.append(socket->readAll());
    // A client may send several requests without waiting. The loop takes them in turn and stops
    // while an answer is pending; the rest stays in the buffer.
    while (!connection.busy) {
        const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = connection.buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() < 3) {
            socket->abort();
            return;
        }
        RecordedRequest request;
        request.method = requestLine[0];
        request.rawTarget = requestLine[1];
        const qsizetype q = request.rawTarget.indexOf('?');
        const QByteArray rawPath = q < 0 ? request.rawTarget : request.rawTarget.left(q);
        // The path is decoded but the query is kept as sent: "/a%20b?x=1%202" gives path "/a b"
        // and query "x=1%202".
        request.path = QUrl::fromPercentEncoding(rawPath);
        if (q >= 0)
            request.query = QString::fromLatin1(request.rawTarget.mid(q + 1));
        qsizetype contentLength = 0;
        bool chunked = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name == "content-length")
                contentLength = value.toLongLong();
            if (name == "transfer-encoding" && value.toLower().contains("chunked"))
                chunked = true;
        }
        const qsizetype bodyStart = headerEnd + 4;
        qsizetype consumed = 0;
        if (chunked) {
            const qsizetype n = decodeChunked(connection.buffer, bodyStart, request.body);
            if (n < 0)
                return;
            consumed = bodyStart + n;
        } else {
            // With the header end at 40 the body starts at 44, so a length of 10 needs 54 bytes.
            // Until then nothing is removed, and the next read parses the request again from its
            // start.
            if (connection.buffer.size() < bodyStart + contentLength)
                return;
            request.body = connection.buffer.mid(bodyStart, contentLength);
            consumed = bodyStart + contentLength;
        }
        connection.buffer.remove(0, consumed);
        // The request is removed and the connection marked busy before dispatch(), which may
        // answer at once and clear the mark; setting it afterwards would block the connection for
        // good.
        connection.busy = true;
        dispatch(socket, std::move(request));
        // Answering may have found the peer gone: the connection is then forgotten.
        if (m_connections.find(socket) == m_connections.end())
            return;
    }
}

void LoopbackHTTPServer::dispatch(QTcpSocket* socket, RecordedRequest request)
{
    // Recorded before an answer is chosen, so dropped, held and unmatched requests count too.
    m_requests.append(request);
    emit requestReceived();

    // Stands when no route matches, or when the matching one has neither a handler nor answers.
    ScriptedResponse response = ScriptedResponse::json(404, R"({"error":"not found"})");
    for (Route& route : m_routes) {
        if (route.method != request.method)
            continue;
        const bool prefix = route.path.endsWith(QLatin1Char('*'));
        const bool matches = prefix ? request.path.startsWith(route.path.chopped(1)) : request.path == route.path;
        if (!matches)
            continue;
        if (route.handler) {
            response = route.handler(request);
        } else if (!route.sequence.empty()) {
            // The last answer repeats: with two answers, served values 0, 1 and 2 give indexes 0,
            // 1 and 1.
            const std::size_t index = std::min(route.served, route.sequence.size() - 1);
            response = route.sequence[index];
            ++route.served;
        }
        break;
    }

    QPointer<QTcpSocket> guard(socket);
    const QString path = request.path;
    auto send = [this, guard, path, response] {
        if (guard)
            respond(guard.data(), path, response);
    };
    // Holding takes precedence: a held answer goes out on release, without its delay.
    if (response.held)
        m_held.push_back(send);
    else if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, send);
    else
        send();
}

void LoopbackHTTPServer::respond(QTcpSocket* socket, const QString& path, const ScriptedResponse& response)
{
    if (response.dropConnection) {
        socket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    for (const auto& [k, v] : response.headers)
        head += k + ": " + v + "\r\n";
    if (response.streamed) {
        // A stream that ends by itself is framed in chunks and keeps the
        // connection, as a real server's would: closing it instead can race a
        // client that is still writing and make it send the request again.
        // Streams kept open for the test to feed end by closing.
        head += response.keepOpen ? "Connection: close\r\n\r\n" : "Transfer-Encoding: chunked\r\n\r\n";
        socket->write(head);
        writeChunks(socket, path, response.chunks, 0, response.keepOpen);
        return;
    }
    // The length tells the client where the body ends, since the connection stays open for its
    // next request.
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
    socket->write(head);
    socket->write(response.body);
    socket->flush();
    releaseConnection(socket);
}

void LoopbackHTTPServer::releaseConnection(QTcpSocket* socket)
{
    auto it = m_connections.find(socket);
    if (it != m_connections.end()) {
        it->second->busy = false;
        // These bytes were already read from the socket, so no new readyRead would announce them.
        // The call is queued because an immediate answer gets here from within onReadable(), whose
        // own loop may take the request first; the queued call then finds nothing whole to parse.
        if (!it->second->buffer.isEmpty())
            QMetaObject::invokeMethod(this, [this, guard = QPointer<QTcpSocket>(socket)] {
                if (guard)
                    onReadable(guard.data());
            }, Qt::QueuedConnection);
    }
}

// Sends one chunk and calls itself for the next. The arguments are taken by value because a
// delayed step runs after its caller has returned.
void LoopbackHTTPServer::writeChunks(QPointer<QTcpSocket> socket, QString path,
                                     std::vector<ScriptedResponse::Chunk> chunks, std::size_t index, bool keepOpen)
{
    if (!socket)
        return;
    if (index >= chunks.size()) {
        // A kept stream joins m_streams only after its scripted chunks are out, and its connection
        // stays busy, so no further request on it is answered. A stream that ends sends the
        // zero-size chunk and frees the connection.
        if (keepOpen) {
            m_streams.append({path, socket});
        } else {
            socket->write("0\r\n\r\n");
            socket->flush();
            releaseConnection(socket.data());
        }
        return;
    }
    const auto chunk = chunks[index];
    auto write = [this, socket, path, chunks, index, keepOpen] {
        if (!socket)
            return;
        // Kept streams carry the bytes unframed, as their end is the close. Others are framed with
        // a hexadecimal size: "hello" becomes "5\r\nhello\r\n", and 26 bytes start with "1a".
        const QByteArray& bytes = chunks[index].bytes;
        if (keepOpen)
            socket->write(bytes);
        else if (!bytes.isEmpty()) // an empty chunk would end the body
            socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
        socket->flush();
        writeChunks(socket, path, chunks, index + 1, keepOpen);
    };
    // A delay counts from the chunk before it: delays of 10 and 20 ms send at about 10 and 30.
    if (chunk.delayMs > 0)
        QTimer::singleShot(chunk.delayMs, this, write);
    else
        write();
}

void LoopbackHTTPServer::sendToStreams(const QString& path, const QByteArray& bytes)
{
    for (auto& [p, socket] : m_streams) {
        // Streams still sending their scripted chunks are not listed yet and get nothing.
        if (p == path && socket) {
            socket->write(bytes);
            socket->flush();
        }
    }
}

void LoopbackHTTPServer::closeStreams()
{
    for (auto& [p, socket] : m_streams) {
        if (socket)
            socket->disconnectFromHost();
    }
    m_streams.clear();
}

int LoopbackHTTPServer::openStreamCount() const
{
    int n = 0;
    for (const auto& [p, socket] : m_streams) {
        // Streams whose peer has left stay listed until closeStreams(), so the socket's state is
        // tested too.
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            ++n;
    }
    return n;
}

} // namespace KestraneTestSupport
