#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTcpSocket;
class QTemporaryFile;

namespace KestraneLocalService {

// The listening socket of the service's HTTP routes. Its connections send
// small answers at once and acknowledge what they receive at once: a client
// that sends a request body in pieces otherwise waits for delayed
// acknowledgements (tens of milliseconds a request) before its last bytes go.
//
// It can also digest chosen request bodies (SHA-256) while they arrive, ahead
// of the HTTP server's own reading, so that a route checking a large body does
// not hash it only once the whole body is there; and write them to a file as
// they arrive, so that a route storing one does not write it only then.
class ServiceTcpServer final : public QTcpServer {
public:
    // Whether to digest the body of a request, by method and path of its request line.
    using DigestFilter = std::function<bool(const QByteArray& method, const QByteArray& path)>;

    explicit ServiceTcpServer(QObject* parent = nullptr);
    ~ServiceTcpServer() override;

    void setDigestFilter(DigestFilter filter) { m_filter = std::move(filter); }
    // Where the bodies digested on arrival are written as well, each to a
    // temporary file of its own; none are when it is not set.
    void setSpoolFolder(const QString& folder) { m_spoolFolder = folder; }

    // The body of the last request the socket received whole, when it was
    // digested and had this path and length: its SHA-256 and, when it was
    // written to the spool folder whole, that file (removed with it unless
    // renamed). Given out once.
    struct ArrivedBody {
        QByteArray digest;
        std::unique_ptr<QTemporaryFile> file;
    };
    std::optional<ArrivedBody> takeBody(QTcpSocket* socket, const QByteArray& path, qint64 length);

    struct BodyTap;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    DigestFilter m_filter;
    QString m_spoolFolder;
    std::map<QTcpSocket*, std::shared_ptr<BodyTap>> m_taps;
};

} // namespace KestraneLocalService
