#pragma once

#include <KestraneLocalService/LocalService.h>

#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTcpSocket;

namespace KestraneLocalService {

// The service's own object store on a second loopback port. Presigned part
// addresses point here. It streams each part's body to its place in the
// object while digesting it, so a part is never held whole in memory:
//   PUT /parts/<token>  the bytes of one presigned part (length and SHA-256 checked)
//   PUT /sink           takes any bytes and keeps none (a transfer reference)
// Injected failures of the service apply here too (path "/parts/..." etc.).
class ObjectStoreServer : public QObject {
    Q_OBJECT
public:
    struct PartTarget {
        QString objectPath;
        qint64 offset = 0;
        qint64 length = 0;
        QString checksum; // Base64 SHA-256 the part was signed for
        QString sessionID;
        qint64 partNumber = 0;
    };
    // The part a token was signed for; none for an unknown or lapsed token.
    using Resolve = std::function<std::optional<PartTarget>(const QString& token)>;
    // A part arrived whole and matches its checksum.
    using Accept = std::function<void(const PartTarget&, const QByteArray& etag)>;
    // A part's bytes in the object can no longer be trusted (a failed or broken upload).
    using Reject = std::function<void(const PartTarget&)>;

    ObjectStoreServer(LocalService& service, Resolve resolve, Accept accept, Reject reject, QObject* parent = nullptr);
    ~ObjectStoreServer() override;

    bool listen(const QHostAddress& address);
    QUrl url() const;

private:
    struct Connection;

    void onNewConnection();
    void onReadable(QTcpSocket* socket);
    void onDisconnected(QTcpSocket* socket);
    bool parseHead(Connection& c);
    void consumeBody(Connection& c, const QByteArray& chunk);
    void finishBody(Connection& c);
    void respond(Connection& c, int status, const QByteArray& body, const QByteArray& etag = {});

    LocalService& m_service;
    Resolve m_resolve;
    Accept m_accept;
    Reject m_reject;
    QTcpServer m_server;
    std::map<QTcpSocket*, std::unique_ptr<Connection>> m_connections;
};

} // namespace KestraneLocalService
