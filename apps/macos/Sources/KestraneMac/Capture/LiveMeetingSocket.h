#pragma once

#include <KestraneFoundation/WakeList.h>

#include <QByteArray>
#include <QCoroTask>
#include <QObject>

#include <deque>
#include <memory>
#include <optional>

class QNetworkRequest;

namespace KestraneWebSocket {
class WebSocketConnection;
}

namespace KestraneMac {

// One message of the live-transcription socket: text (UTF-8) or binary.
struct LiveMeetingSocketMessage {
    bool binary = false;
    QByteArray data;

    static LiveMeetingSocketMessage text(QByteArray utf8) { return {false, std::move(utf8)}; }
    static LiveMeetingSocketMessage bytes(QByteArray data) { return {true, std::move(data)}; }
    bool operator==(const LiveMeetingSocketMessage&) const = default;
};

// The live transcription client's view of one WebSocket. After cancel, every
// pending and later send and receive fails.
class LiveMeetingSocket {
public:
    virtual ~LiveMeetingSocket() = default;
    // Starts the connection.
    virtual void resume() = 0;
    // Closes with a WebSocket close code and optional reason.
    virtual void cancel(int closeCode, std::optional<QByteArray> reason) = 0;
    // Ends once the message is handed to the connection; throws when it fails.
    virtual QCoro::Task<void> send(LiveMeetingSocketMessage message) = 0;
    // The next message; throws once the connection has failed or closed.
    virtual QCoro::Task<LiveMeetingSocketMessage> receive() = 0;
};

// Thrown by a socket whose connection failed or was closed.
class LiveMeetingSocketError : public std::exception {
public:
    explicit LiveMeetingSocketError(QByteArray reason) : m_reason(std::move(reason)) {}
    const char* what() const noexcept override { return m_reason.constData(); }

private:
    QByteArray m_reason;
};

// The production socket: a WebSocket opened with the request's URL and
// headers (the bearer token among them). Lives on the thread that makes it.
// Without the WebSocket module, it fails as a connection that cannot open.
class LiveMeetingWebSocket final : public QObject, public LiveMeetingSocket {
public:
    explicit LiveMeetingWebSocket(const QNetworkRequest& request);
    ~LiveMeetingWebSocket() override;

    void resume() override;
    void cancel(int closeCode, std::optional<QByteArray> reason) override;
    QCoro::Task<void> send(LiveMeetingSocketMessage message) override;
    QCoro::Task<LiveMeetingSocketMessage> receive() override;

private:
    void fail(QByteArray reason);
    void wake();

    std::unique_ptr<QNetworkRequest> m_request;
    std::unique_ptr<KestraneWebSocket::WebSocketConnection> m_socket;
    std::deque<LiveMeetingSocketMessage> m_received;
    std::optional<QByteArray> m_failure;
    KestraneFoundation::WakeList m_waiters;
    qint64 m_unwrittenBytes = 0;
};

} // namespace KestraneMac
