/*
 * Watches the bytes of each accepted connection ahead of the HTTP server to digest, and optionally
 * spool, the request bodies the filter picks. Every socket gets a BodyTap, which alternates
 * between collecting a head and counting off a body, and keeps the last digested body as its
 * result. A route then collects that result with takeBody, before the next request's head on the
 * same connection replaces it.
 */
#include <KestraneLocalService/ServiceTcpServer.h>

#include <KestraneLocalService/PartDigest.h>
#include <KestraneLocalService/RequestHead.h>

#include <QDir>
#include <QTcpSocket>
#include <QTemporaryFile>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace KestraneLocalService {

// Follows the requests of one connection through the bytes it receives.
// Anything it does not follow (no length, chunked bodies, an upgrade, an
// oversized head) ends the following for that connection: the routes then
// digest bodies themselves.
struct ServiceTcpServer::BodyTap {
    enum class Phase { head, body, off };
    Phase phase = Phase::head;
    QByteArray head;
    // Body bytes still to come; at 0 the next byte belongs to a new head.
    qint64 remaining = 0;
    qint64 length = 0;
    QByteArray path;
    std::unique_ptr<ChunkDigest> digest;
    // The body as it arrives, while every piece of it was written.
    std::unique_ptr<QTemporaryFile> spool;
    struct Finished {
        QByteArray path;
        qint64 length = 0;
        QByteArray digest;
        std::unique_ptr<QTemporaryFile> spool;
    };
    std::optional<Finished> finished;

    void feed(const QByteArray& bytes, const DigestFilter& filter, const QString& spoolFolder)
    {
        qsizetype at = 0;
        while (at < bytes.size() && phase != Phase::off) {
            if (phase == Phase::head) {
                // Bytes held from earlier reads, needed to tell how much of this read belongs to
                // the head.
                const qsizetype before = head.size();
                head.append(bytes.constData() + at, bytes.size() - at);
                const qsizetype end = head.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (head.size() > 65536)
                        stop();
                    return;
                }
                // Moves past the head's share of this read. With 10 bytes held before and the
                // blank line found at 12, 12 + 4 - 10 = 6 new bytes were head, and the body starts
                // after them.
                at += end + 4 - before;
                head.truncate(end);
                startBody(filter, spoolFolder);
            } else {
                // One read may hold the end of this body and the start of the next request, so no
                // more than the remaining bytes are taken.
                const qint64 taken = std::min<qint64>(remaining, bytes.size() - at);
                if (digest)
                    digest->add(bytes.mid(at, taken));
                // A short write gives up the file but not the digest, which goes on.
                if (spool && spool->write(bytes.constData() + at, taken) != taken)
                    spool.reset();
                at += taken;
                remaining -= taken;
                if (remaining == 0)
                    finishBody();
            }
        }
    }

    void startBody(const DigestFilter& filter, const QString& spoolFolder)
    {
        finished.reset();
        const auto parsed = parseRequestHead(head);
        head.clear();
        if (!parsed) {
            stop();
            return;
        }
        qint64 contentLength = 0;
        for (const auto& [name, value] : parsed->fields) {
            if (name == "content-length") {
                bool ok = false;
                contentLength = value.toLongLong(&ok);
                if (!ok || contentLength < 0) {
                    stop();
                    return;
                }
            } else if (name == "transfer-encoding" || name == "upgrade") {
                stop();
                return;
            }
        }
        const qsizetype query = parsed->target.indexOf('?');
        path = query < 0 ? parsed->target : parsed->target.left(query);
        length = remaining = contentLength;
        phase = Phase::body;
        // A body that is not picked is still counted down, since that is how the next head is
        // found.
        if (contentLength > 0 && filter && filter(parsed->method, path)) {
            digest = std::make_unique<ChunkDigest>();
            if (!spoolFolder.isEmpty()) {
                spool = std::make_unique<QTemporaryFile>(QDir(spoolFolder).filePath(QStringLiteral("body-XXXXXX")));
                if (!spool->open())
                    spool.reset();
            }
        }
        // An empty body brings no bytes to end it, so the phase goes back to head here.
        if (remaining == 0)
            finishBody();
    }

    void finishBody()
    {
        if (digest) {
            // Flushed so that whoever receives the file finds the whole body in it; if that fails,
            // only the digest is given out.
            if (spool && !spool->flush())
                spool.reset();
            finished = Finished{path, length, digest->finish(), std::move(spool)};
            digest.reset();
        }
        phase = Phase::head;
    }

    void stop()
    {
        phase = Phase::off;
        digest.reset();
        spool.reset();
        finished.reset();
        head.clear();
    }
};

ServiceTcpServer::ServiceTcpServer(QObject* parent) : QTcpServer(parent) {}

ServiceTcpServer::~ServiceTcpServer() = default;

void ServiceTcpServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Shared by the map, for takeBody, and by the read handler below.
    auto tap = std::make_shared<BodyTap>();
    m_taps.emplace(socket, tap);
    connect(socket, &QObject::destroyed, this, [this, socket] { m_taps.erase(socket); });
    // Connected before the HTTP server's own reader, so it runs first and sees
    // what arrived before that reads it all.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, tap] {
        // Linux leaves quick-acknowledgement mode on its own: set on every read.
        const int quick = 1;
        ::setsockopt(static_cast<int>(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
        // peek leaves the bytes for the HTTP server, which must take them all before the next
        // signal, or they would be counted twice.
        if (tap->phase != BodyTap::Phase::off)
            tap->feed(socket->peek(socket->bytesAvailable()), m_filter, m_spoolFolder);
    });
    // Overriding incomingConnection makes this call our duty: without it the socket is not among
    // the pending connections.
    addPendingConnection(socket);
}

std::optional<ServiceTcpServer::ArrivedBody> ServiceTcpServer::takeBody(QTcpSocket* socket, const QByteArray& path,
                                                                         qint64 length)
{
    const auto it = m_taps.find(socket);
    if (it == m_taps.end() || !it->second->finished)
        return std::nullopt;
    auto finished = std::move(*it->second->finished);
    // Cleared before the comparison, so a request that does not match uses the body up too.
    it->second->finished.reset();
    if (finished.path != path || finished.length != length)
        return std::nullopt;
    return ArrivedBody{finished.digest, std::move(finished.spool)};
}

} // namespace KestraneLocalService
