/*
 * Serves HTTP uploads on a local TCP port, reading the sockets directly and writing each part into
 * its object file while its body arrives. A connection cycles through head, body and answering:
 * the head decides what becomes of the body, the body is consumed to its end, and the answer
 * resets the state for the next request. Callbacks given to the constructor resolve a path to a
 * target and learn whether the part was stored or spoiled. The state lives in a map keyed by
 * socket, and handlers look the socket up there first because a disconnect removes its entry.
 */
#include <KestraneLocalService/ObjectStoreServer.h>

#include <KestraneLocalService/PartDigest.h>
#include <KestraneLocalService/RequestHead.h>

#include <QFile>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace KestraneLocalService {

namespace {

// The head, with its closing blank line, must fit in this many bytes or the connection is dropped.
constexpr qsizetype maximumHeadBytes = 16384;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 411: return "Length Required";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // An injected status can be one not listed here; 418 would go out as "HTTP/1.1 418 Status".
    default: return "Status";
    }
}

} // namespace

// State of one socket and of the request it is carrying. The target, file and digest are set
// together, only once a part has passed its checks, so code may dereference them only when the
// kind is part.
struct ObjectStoreServer::Connection {
    enum class Phase { head, body, answering };
    enum class Kind { part, sink, discard };

    QTcpSocket* socket = nullptr;
    Phase phase = Phase::head;
    QByteArray head;
    QByteArray method;
    QString path;
    // Body bytes still to be read; reaching 0 is what ends the request, since the next head starts
    // right after them.
    qint64 remaining = 0;
    qint64 received = 0;
    // Not touched by the reset below: once false, the connection closes after its answer, so no
    // later request depends on it.
    bool keepAlive = true;
    // The defaults amount to a refusal: a request that matches no route has its body read and
    // thrown away, then gets a 404.
    Kind kind = Kind::discard;
    int discardStatus = 404;
    QByteArray discardMessage;
    int delayMs = 0;
    std::optional<PartTarget> target;
    std::unique_ptr<QFile> file;
    std::unique_ptr<ChunkDigest> digest;
    bool writeFailed = false;
    void resetRequest()
    {
        phase = Phase::head;
        method.clear();
        path.clear();
        remaining = received = 0;
        kind = Kind::discard;
        discardStatus = 404;
        discardMessage.clear();
        delayMs = 0;
        target.reset();
        file.reset();
        digest.reset();
        writeFailed = false;
    }
};

ObjectStoreServer::ObjectStoreServer(LocalService& service, Resolve resolve, Accept accept, Reject reject, QObject* parent)
    : QObject(parent), m_service(service), m_resolve(std::move(resolve)), m_accept(std::move(accept)), m_reject(std::move(reject))
{
    connect(&m_server, &QTcpServer::newConnection, this, &ObjectStoreServer::onNewConnection);
}

ObjectStoreServer::~ObjectStoreServer()
{
    // The sockets outlive this object's members; they must not call back into it.
    for (const auto& entry : m_connections)
        entry.first->disconnect(this);
    m_connections.clear();
}

bool ObjectStoreServer::listen(const QHostAddress& address)
{
    // Port 0 lets the system pick a free port, so the URL is meaningful only after this has
    // succeeded.
    return m_server.listen(address, 0);
}

QUrl ObjectStoreServer::url() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(m_server.serverAddress().toString());
    url.setPort(m_server.serverPort());
    return url;
}

void ObjectStoreServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        // The entry must exist before the signals are connected, as both handlers ignore a socket
        // they cannot find.
        m_connections.emplace(socket, std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onDisconnected(socket); });
    }
}

void ObjectStoreServer::onDisconnected(QTcpSocket* socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    Connection& c = *it->second;
    // A part cut off in the middle may have overwritten good bytes.
    if (c.phase == Connection::Phase::body && c.kind == Connection::Kind::part && c.target)
        m_reject(*c.target);
    m_connections.erase(it);
    // This runs inside the socket's own signal, so the socket may only be deleted later, from the
    // event loop.
    socket->deleteLater();
}

void ObjectStoreServer::onReadable(QTcpSocket* socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // Acknowledge at once: clients that do not disable Nagle's algorithm hold
    // back the last bytes of a part until the previous ones are acknowledged,
    // and delayed acknowledgements would add tens of milliseconds per part.
    const int quick = 1;
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
    Connection& c = *it->second;
    // While an answer is pending, bytes of a following request stay in the socket; reading them
    // now would overwrite the state the answer belongs to.
    while (c.phase != Connection::Phase::answering && socket->bytesAvailable() > 0) {
        if (c.phase == Connection::Phase::head) {
            // Take exactly the head; the body stays in the socket for the part's own reading.
            const QByteArray available = socket->peek(maximumHeadBytes);
            const qsizetype end = available.indexOf("\r\n\r\n");
            // An incomplete head was only peeked at, so it is searched again from its start when
            // more bytes arrive.
            if (end < 0) {
                if (available.size() >= maximumHeadBytes)
                    socket->abort();
                // An abort emits the disconnected signal at once, which erases the connection, so
                // it must not be used after this point.
                return;
            }
            c.head = socket->read(end + 4);
            if (!parseHead(c))
                return; // the socket was dropped, or answered and closed
        } else {
            // Reads at most 1 MiB, and never beyond this body: with 300 bytes remaining, 300 are
            // taken and a following request is left in the socket.
            const QByteArray chunk = socket->read(std::min<qint64>(c.remaining, 1 << 20));
            if (chunk.isEmpty())
                return;
            consumeBody(c, chunk);
        }
    }
}

bool ObjectStoreServer::parseHead(Connection& c)
{
    const auto head = parseRequestHead(c.head);
    if (!head) {
        c.socket->abort();
        return false;
    }
    c.method = head->method;
    c.path = QString::fromLatin1(head->target);
    // -1 stands for a missing length and -2 for an unreadable one; both, like a negative number
    // sent by the client, end in the 411 below.
    qint64 contentLength = -1;
    QByteArray checksum;
    bool expectContinue = false;
    for (const auto& [name, value] : head->fields) {
        if (name == "content-length") {
            bool ok = false;
            contentLength = value.toLongLong(&ok);
            if (!ok)
                contentLength = -2;
        } else if (name == "x-amz-checksum-sha256") {
            checksum = value;
        } else if (name == "connection") {
            c.keepAlive = value.toLower() != "close";
        } else if (name == "expect") {
            expectContinue = value.toLower() == "100-continue";
        }
    }
    if (contentLength < 0) {
        // Without a length the end of the body is unknown, so the next head could not be found and
        // the connection has to close.
        c.keepAlive = false;
        c.remaining = 0;
        respond(c, 411, R"({"message":"Content-Length is required"})");
        return false;
    }
    c.remaining = contentLength;
    c.phase = Connection::Phase::body;

    const auto injected = m_service.takeInjectedFailure(c.method, c.path);
    if (injected && injected->drop) {
        LocalService::logRequest(c.method, c.path, 0);
        // The kind matters even here: the abort runs the disconnect handler at once, in the body
        // phase, and a part would be reported there as spoiled.
        c.kind = Connection::Kind::discard; // nothing of it is stored
        c.target.reset();
        c.socket->abort();
        return false;
    }
    // A failure that carries only a delay lets the request take its normal course and just holds
    // back the answer.
    c.delayMs = injected ? injected->delayMs : 0;

    static const QString partPrefix = QStringLiteral("/parts/");
    if (injected && injected->status) {
        c.kind = Connection::Kind::discard;
        c.discardStatus = *injected->status;
        c.discardMessage = injected->body;
    } else if (c.method == "PUT" && c.path == QLatin1String("/sink")) {
        c.kind = Connection::Kind::sink;
    } else if (c.method == "PUT" && c.path.startsWith(partPrefix)) {
        // The checks run before the file is opened, so a request refused by them leaves the object
        // untouched. Refusals are only noted here; the answer waits until the body has been read,
        // which keeps a kept-alive connection in step.
        const auto target = m_resolve(c.path.mid(partPrefix.size()));
        if (!target) {
            c.discardStatus = 403;
            c.discardMessage = R"({"message":"Request has expired"})";
        } else if (contentLength != target->length) {
            c.discardStatus = 400;
            c.discardMessage = R"({"message":"The part does not have its signed length"})";
        } else if (QString::fromLatin1(checksum) != target->checksum) {
            c.discardStatus = 400;
            c.discardMessage = R"({"message":"The checksum header does not match the signed checksum"})";
        } else {
            auto file = std::make_unique<QFile>(target->objectPath);
            // ReadWrite creates a missing file but does not truncate an existing one, which would
            // wipe parts already stored at other offsets.
            if (!file->open(QIODevice::ReadWrite) || !file->seek(target->offset)) {
                c.discardStatus = 500;
                c.discardMessage = R"({"message":"Cannot store the part"})";
            } else {
                c.kind = Connection::Kind::part;
                c.target = target;
                c.file = std::move(file);
                c.digest = std::make_unique<ChunkDigest>();
            }
        }
    }
    // Sent for refused requests too, as their body is also read to the end and the client may be
    // holding it back until this line arrives.
    if (expectContinue)
        c.socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    // An empty body never reaches the body branch of the read loop, so the request has to be
    // finished here.
    if (c.remaining == 0)
        finishBody(c);
    return true;
}

void ObjectStoreServer::consumeBody(Connection& c, const QByteArray& chunk)
{
    const qint64 taken = std::min<qint64>(chunk.size(), c.remaining);
    if (c.kind == Connection::Kind::part) {
        c.digest->add(chunk.left(taken));
        // After a failed write the rest of the body is still consumed, so that the 500 follows a
        // complete request.
        if (!c.writeFailed && c.file->write(chunk.constData(), taken) != taken)
            c.writeFailed = true;
    }
    c.received += taken;
    c.remaining -= taken;
    if (c.remaining == 0)
        finishBody(c);
}

void ObjectStoreServer::finishBody(Connection& c)
{
    switch (c.kind) {
    case Connection::Kind::sink:
        respond(c, 200, QByteArray(R"({"bytes":)") + QByteArray::number(c.received) + '}');
        return;
    case Connection::Kind::discard:
        respond(c, c.discardStatus, c.discardMessage);
        return;
    case Connection::Kind::part:
        break;
    }
    const QByteArray bytes = c.digest->finish();
    c.digest.reset();
    // Writes are buffered, so a full disk may show only now; the file is then closed before either
    // callback runs.
    const bool flushed = c.file->flush();
    c.file.reset();
    if (c.writeFailed || !flushed) {
        // The callbacks come before the answer, because an undelayed answer on a kept-alive
        // connection resets the request and clears the target. It also means a part is recorded
        // before the client sees its 200.
        m_reject(*c.target);
        respond(c, 500, R"({"message":"Cannot store the part"})");
    } else if (QString::fromLatin1(bytes.toBase64()) != c.target->checksum) {
        m_reject(*c.target);
        respond(c, 400, R"({"message":"BadDigest: the part does not match its checksum"})");
    } else {
        // The first 16 bytes of the digest, written as 32 hex digits in quotes.
        const QByteArray etag = '"' + bytes.left(16).toHex() + '"';
        m_accept(*c.target, etag);
        respond(c, 200, QByteArray(), etag);
    }
}

// Builds the whole answer up front and sends it now or after the injected delay. The connection
// may be gone by then, so the sending step holds copies and finds the connection again through the
// map.
void ObjectStoreServer::respond(Connection& c, int status, const QByteArray& body, const QByteArray& etag)
{
    c.phase = Connection::Phase::answering;
    LocalService::logRequest(c.method, c.path, status);
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    answer += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!etag.isEmpty())
        answer += "ETag: " + etag + "\r\n";
    if (!c.keepAlive)
        answer += "Connection: close\r\n";
    answer += "\r\n" + body;

    QPointer<QTcpSocket> socket = c.socket;
    const bool keepAlive = c.keepAlive;
    auto send = [this, socket, answer, keepAlive] {
        // The pointer covers a deleted socket, the lookup one that has disconnected but still
        // awaits deletion.
        if (!socket || m_connections.find(socket.data()) == m_connections.end())
            return;
        socket->write(answer);
        if (!keepAlive) {
            socket->disconnectFromHost();
            // The phase stays at answering, so nothing more is parsed from a connection that is
            // closing.
            return;
        }
        m_connections[socket.data()]->resetRequest();
        // A next request may already be waiting; read it from the event loop.
        QTimer::singleShot(0, this, [this, socket] {
            if (socket && m_connections.find(socket.data()) != m_connections.end())
                onReadable(socket.data());
        });
    };
    // Tying the timer to this object cancels the answer if the server is destroyed first.
    if (c.delayMs > 0)
        QTimer::singleShot(c.delayMs, this, send);
    else
        send();
}

} // namespace KestraneLocalService
