#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace KestraneTestSupport {

// One request as the server received it.
struct RecordedRequest {
    QByteArray method;
    QString path;             // decoded path, without the query
    QByteArray rawTarget;     // the request target exactly as sent
    QString query;            // the raw query text after "?", if any
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case, in arrival order
    QByteArray body;

    QByteArray header(const QByteArray& name) const; // first value, or empty
    bool hasHeader(const QByteArray& name) const;
};

// What the server answers with. Streamed chunks are written one by one after
// their delay, framed in chunks that end the body; with keepOpen they are
// written bare and the stream stays open until the test closes it.
struct ScriptedResponse {
    struct Chunk {
        QByteArray bytes;
        int delayMs = 0;
    };

    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;            // before anything is written
    bool dropConnection = false; // close the socket without answering
    bool streamed = false;
    std::vector<Chunk> chunks;
    bool keepOpen = false;
    bool held = false; // answered only when the test calls releaseHeld()

    static ScriptedResponse json(int status, const QByteArray& body);
    static ScriptedResponse text(int status, const QByteArray& body, const QByteArray& contentType = "text/plain");
    static ScriptedResponse empty(int status);
    static ScriptedResponse dropped();
    static ScriptedResponse eventStream(std::vector<Chunk> chunks, bool keepOpen = false);
    ScriptedResponse& withHeader(const QByteArray& name, const QByteArray& value);
    ScriptedResponse& withDelay(int ms);
    ScriptedResponse& heldUntilReleased();
};

using RequestHandler = std::function<ScriptedResponse(const RecordedRequest&)>;

// A scriptable HTTP/1.1 server on 127.0.0.1 over real sockets. Routes match by
// method and path ("*" at the end of a path matches any rest). A route given a
// list of responses answers them in order and repeats the last one. Requests
// that match nothing get 404. Every request is recorded.
class LoopbackHTTPServer : public QObject {
    Q_OBJECT
public:
    explicit LoopbackHTTPServer(QObject* parent = nullptr);
    ~LoopbackHTTPServer() override;

    quint16 port() const;
    QUrl baseURL() const; // http://127.0.0.1:port

    void on(const QByteArray& method, const QString& path, ScriptedResponse response);
    void on(const QByteArray& method, const QString& path, std::vector<ScriptedResponse> sequence);
    void on(const QByteArray& method, const QString& path, RequestHandler handler);
    // Answers every held response received so far.
    void releaseHeld();

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QByteArray& method, const QString& path) const;
    // Runs the event loop until at least count requests arrived or the time is up.
    bool waitForRequests(int count, int timeoutMs = 30000);
    void clearRequests() { m_requests.clear(); }

    // Streams kept open (keepOpen) on a path: write more bytes, or close them.
    void sendToStreams(const QString& path, const QByteArray& bytes);
    void closeStreams();
    int openStreamCount() const;

signals:
    void requestReceived();

private:
    struct Route {
        QByteArray method;
        QString path;
        std::vector<ScriptedResponse> sequence;
        std::size_t served = 0;
        RequestHandler handler;
    };
    struct Connection;

    void onNewConnection();
    void onReadable(QTcpSocket* socket);
    void dispatch(QTcpSocket* socket, RecordedRequest request);
    void respond(QTcpSocket* socket, const QString& path, const ScriptedResponse& response);
    void releaseConnection(QTcpSocket* socket);
    void writeChunks(QPointer<QTcpSocket> socket, QString path, std::vector<ScriptedResponse::Chunk> chunks,
                     std::size_t index, bool keepOpen);

    QTcpServer* m_server;
    std::vector<Route> m_routes;
    std::vector<std::function<void()>> m_held;
    QList<RecordedRequest> m_requests;
    std::map<QTcpSocket*, std::unique_ptr<Connection>> m_connections;
    QList<QPair<QString, QPointer<QTcpSocket>>> m_streams;
};

} // namespace KestraneTestSupport
