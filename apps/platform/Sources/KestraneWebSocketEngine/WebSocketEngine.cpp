// The WebSocket module: the only code linked with Qt WebSockets.
#include <KestraneWebSocket/WebSocketEngine.h>

#include <QNetworkRequest>
#include <QWebSocket>

namespace {

using KestraneWebSocket::WebSocketConnection;

class QtWebSocketConnection final : public WebSocketConnection {
public:
    // Each slot tests its handler first, since calling an empty std::function throws; an owner may
    // therefore leave out the ones it does not need. The socket is also the context object, so the
    // slots run on its thread and end with it.
    explicit QtWebSocketConnection(Handlers handlers) : m_handlers(std::move(handlers))
    {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket, [this](const QString& text) {
            if (m_handlers.received)
                m_handlers.received(false, text.toUtf8());
        });
        QObject::connect(&m_socket, &QWebSocket::binaryMessageReceived, &m_socket, [this](const QByteArray& data) {
            if (m_handlers.received)
                m_handlers.received(true, data);
        });
        QObject::connect(&m_socket, &QWebSocket::bytesWritten, &m_socket, [this](qint64) {
            if (m_handlers.written)
                m_handlers.written();
        });
        // QWebSocket::error names both a getter and a signal; qOverload picks the signal, which
        // takes the error code.
        QObject::connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &m_socket,
                         [this](QAbstractSocket::SocketError) {
                             if (m_handlers.failed)
                                 m_handlers.failed(m_socket.errorString());
                         });
        QObject::connect(&m_socket, &QWebSocket::disconnected, &m_socket, [this] {
            if (m_handlers.disconnected)
                m_handlers.disconnected(int(m_socket.closeCode()));
        });
    }

    // disconnect() without arguments cuts all slots off the socket's signals. It has to come
    // before abort(), which can emit disconnected and would otherwise call into an owner that is
    // letting go.
    ~QtWebSocketConnection() override
    {
        // Nothing reaches the handlers once their owner lets go.
        m_socket.disconnect();
        m_socket.abort();
    }

    void open(const QNetworkRequest& request) override { m_socket.open(request); }
    void close(int closeCode, const QString& reason) override
    {
        m_socket.close(static_cast<QWebSocketProtocol::CloseCode>(closeCode), reason);
    }
    qint64 sendText(const QString& text) override { return m_socket.sendTextMessage(text); }
    qint64 sendBinary(const QByteArray& data) override { return m_socket.sendBinaryMessage(data); }
    // A socket still connecting or already closing counts as not connected.
    bool isConnected() const override { return m_socket.state() == QAbstractSocket::ConnectedState; }
    qint64 bytesToWrite() const override { return m_socket.bytesToWrite(); }

private:
    // Declared before the socket, so it is destroyed after it.
    Handlers m_handlers;
    QWebSocket m_socket;
};

class QtWebSocketEngine final : public KestraneWebSocket::WebSocketEngine {
public:
    std::unique_ptr<WebSocketConnection> makeConnection(WebSocketConnection::Handlers handlers) override
    {
        return std::make_unique<QtWebSocketConnection>(std::move(handlers));
    }
};

} // namespace

// C linkage keeps the exported name unmangled, so it matches webSocketEngineFactoryName; the two
// must change together.
extern "C" Q_DECL_EXPORT KestraneWebSocket::WebSocketEngine* kestraneWebSocketEngine()
{
    // The module keeps ownership: callers get a pointer to this one static object and must not
    // delete it.
    static QtWebSocketEngine engine;
    return &engine;
}
