#include <KestraneMac/Capture/LiveMeetingSocket.h>

#include <KestraneWebSocket/WebSocketEngine.h>

#include <QNetworkRequest>

namespace KestraneMac {

LiveMeetingWebSocket::LiveMeetingWebSocket(const QNetworkRequest& request)
    : m_request(std::make_unique<QNetworkRequest>(request))
{
    KestraneWebSocket::WebSocketEngine* engine = KestraneWebSocket::webSocketEngine();
    if (!engine) {
        m_failure = KestraneWebSocket::webSocketEngineUnavailableReason().toUtf8();
        return;
    }
    KestraneWebSocket::WebSocketConnection::Handlers handlers;
    handlers.received = [this](bool binary, QByteArray data) {
        m_received.push_back(binary ? LiveMeetingSocketMessage::bytes(std::move(data))
                                    : LiveMeetingSocketMessage::text(std::move(data)));
        wake();
    };
    handlers.written = [this] { wake(); };
    handlers.failed = [this](const QString& error) { fail(error.toUtf8()); };
    handlers.disconnected = [this](int closeCode) {
        fail("The live transcription socket closed; code=" + QByteArray::number(closeCode));
    };
    m_socket = engine->makeConnection(std::move(handlers));
}

LiveMeetingWebSocket::~LiveMeetingWebSocket() = default;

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
    if (m_socket)
        m_socket->open(*m_request);
    else
        wake();
}

void LiveMeetingWebSocket::cancel(int closeCode, std::optional<QByteArray> reason)
{
    if (m_failure)
        return;
    m_failure = QByteArray("The live transcription socket was cancelled.");
    m_received.clear();
    m_socket->close(closeCode, reason ? QString::fromUtf8(*reason) : QString());
    wake();
}

QCoro::Task<void> LiveMeetingWebSocket::send(LiveMeetingSocketMessage message)
{
    // A message sent before the handshake finished would be dropped.
    while (!m_failure && !m_socket->isConnected())
        {
            auto waiting = m_waiters.wait();
            co_await waiting;
        }
    if (m_failure)
        throw LiveMeetingSocketError(*m_failure);
    const qint64 queued = message.binary ? m_socket->sendBinary(message.data)
                                         : m_socket->sendText(QString::fromUtf8(message.data));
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
