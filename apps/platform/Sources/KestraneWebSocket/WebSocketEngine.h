#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QNetworkRequest;

namespace KestraneWebSocket {

// One WebSocket client connection, through Qt WebSockets. It lives on the
// thread that made it; its handlers are called there, never after it is gone.
class WebSocketConnection {
public:
    struct Handlers {
        // A message: a text one as UTF-8.
        std::function<void(bool binary, QByteArray data)> received;
        // Bytes went out to the connection.
        std::function<void()> written;
        // The connection failed, in the library's words.
        std::function<void(QString error)> failed;
        // The connection closed, with the peer's or our close code.
        std::function<void(int closeCode)> disconnected;
    };

    // Drops the connection at once.
    virtual ~WebSocketConnection() = default;
    // Opens with the request's URL and headers.
    virtual void open(const QNetworkRequest& request) = 0;
    // Closes with a WebSocket close code and reason.
    virtual void close(int closeCode, const QString& reason) = 0;
    // The bytes queued, as the library answers them.
    virtual qint64 sendText(const QString& text) = 0;
    virtual qint64 sendBinary(const QByteArray& data) = 0;
    virtual bool isConnected() const = 0;
    virtual qint64 bytesToWrite() const = 0;
};

// Qt WebSockets lives in a module of its own, loaded when the first
// connection is made, so a start that opens none never maps it.
class WebSocketEngine {
public:
    virtual ~WebSocketEngine() = default;
    virtual std::unique_ptr<WebSocketConnection> makeConnection(WebSocketConnection::Handlers handlers) = 0;
};

// The module's one exported function (`WebSocketEngine* ()`), by this name.
inline constexpr char webSocketEngineFactoryName[] = "kestraneWebSocketEngine";

// The WebSocket engine of this process, its module loaded on the first call
// and kept for the life of the process; none (the reason logged once) when it
// cannot be loaded.
WebSocketEngine* webSocketEngine();
// Why the engine could not be loaded; empty when it was (loads it).
QString webSocketEngineUnavailableReason();

} // namespace KestraneWebSocket
