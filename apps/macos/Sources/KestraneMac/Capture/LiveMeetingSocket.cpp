#include <KestraneMac/Capture/LiveMeetingSocket.h>

#include <QNetworkRequest>
#include <QWebSocket>

namespace KestraneMac {

LiveMeetingWebSocket::LiveMeetingWebSocket(const QNetworkRequest& request)
    : m_request(std::make_unique<QNetworkRequest>(request))
    , m_socket(std::make_unique<QWebSocket>())
{
    QWebSocket* socket = m_socket.get();
    connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        m_received.push_back(LiveMeetingSocketMessage::text(text.toUtf8()));
        wake();
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
        m_received.push_back(LiveMeetingSocketMessage::bytes(data));
        wake();
    });
    connect(socket, &QWebSocket::bytesWritten, this, [this](qint64) { wake(); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError) {
        fail(socket->errorString().toUtf8());
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        fail("The live transcription socket closed; code=" + QByteArray::number(int(socket->closeCode())));
    });
}

LiveMeetingWebSocket::~LiveMeetingWebSocket()
{
    m_socket->disconnect(this);
    m_socket->abort();
}

void LiveMeetingWebSocket::fail(QByteArray reason)
{
    if (!m_failure)
        m_failure = std::move(reason);
    wake();
}

// Waiters resume from the event loop, never inside a call of the client that
// closes or reads this socket.
void LiveMeetingWebSocket::wake()
{
    m_waiters.wakeAll(this);
}

void LiveMeetingWebSocket::resume()
{
    m_socket->open(*m_request);
}

void LiveMeetingWebSocket::cancel(int closeCode, std::optional<QByteArray> reason)
{
    if (m_failure)
        return;
    m_failure = QByteArray("The live transcription socket was cancelled.");
    m_received.clear();
    m_socket->close(static_cast<QWebSocketProtocol::CloseCode>(closeCode),
                    reason ? QString::fromUtf8(*reason) : QString());
    wake();
}

QCoro::Task<void> LiveMeetingWebSocket::send(LiveMeetingSocketMessage message)
{
    // A message sent before the handshake finished would be dropped.
    while (!m_failure && m_socket->state() != QAbstractSocket::ConnectedState)
        {
            auto waiting = m_waiters.wait();
            co_await waiting;
        }
    if (m_failure)
        throw LiveMeetingSocketError(*m_failure);
    const qint64 queued = message.binary ? m_socket->sendBinaryMessage(message.data)
                                         : m_socket->sendTextMessage(QString::fromUtf8(message.data));
    if (queued != message.data.size())
        throw LiveMeetingSocketError("The live transcription socket did not take the message.");
    while (!m_failure && m_socket->bytesToWrite() > 0)
        {
            auto waiting = m_waiters.wait();
            co_await waiting;
        }
    if (m_failure)
        throw LiveMeetingSocketError(*m_failure);
}

QCoro::Task<LiveMeetingSocketMessage> LiveMeetingWebSocket::receive()
{
    while (m_received.empty() && !m_failure)
        {
            auto waiting = m_waiters.wait();
            co_await waiting;
        }
    if (!m_received.empty()) {
        LiveMeetingSocketMessage message = std::move(m_received.front());
        m_received.pop_front();
        co_return message;
    }
    throw LiveMeetingSocketError(*m_failure);
}

} // namespace KestraneMac
