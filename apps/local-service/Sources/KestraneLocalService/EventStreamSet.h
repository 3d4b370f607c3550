#pragma once

// The open server-sent event feeds of one route family: each feed is kept with
// the keys it was opened for (account, and artifact where the feed has one),
// written while its socket is connected and dropped once it is not.

#include <QHttpServerResponder>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace KestraneLocalService {

class EventStreamSet {
public:
    struct Stream {
        QString account;
        QString artifact;
        std::shared_ptr<QHttpServerResponder> responder;
        QPointer<QTcpSocket> socket;
    };

    // Answers 200 with event-stream headers and keeps the feed open.
    Stream& open(QHttpServerResponder&& responder, QString account, QString artifact = {})
    {
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        held->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        held->writeHeaders({{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}, {"Connection", "close"}});
        QPointer<QTcpSocket> socket = held->socket();
        m_streams.push_back(Stream{std::move(account), std::move(artifact), std::move(held), std::move(socket)});
        return m_streams.back();
    }

    static void write(Stream& stream, const QByteArray& bytes)
    {
        if (stream.socket && stream.socket->state() == QAbstractSocket::ConnectedState)
            stream.responder->writeBody(bytes);
    }

    template <class Predicate>
    void writeWhere(const QByteArray& bytes, Predicate selects)
    {
        for (auto& stream : m_streams) {
            if (selects(std::as_const(stream)))
                write(stream, bytes);
        }
        prune();
    }

    void writeToAll(const QByteArray& bytes)
    {
        writeWhere(bytes, [](const Stream&) { return true; });
    }

    // Writes `farewell` (when not empty) to the selected feeds and closes them.
    template <class Predicate>
    void closeWhere(Predicate selects, const QByteArray& farewell = {})
    {
        for (auto& stream : m_streams) {
            if (!selects(std::as_const(stream)))
                continue;
            if (!farewell.isEmpty())
                write(stream, farewell);
            if (stream.socket)
                stream.socket->disconnectFromHost();
            stream.socket.clear();
        }
        prune();
    }

    template <class Predicate>
    int countWhere(Predicate selects)
    {
        prune();
        return static_cast<int>(std::count_if(m_streams.begin(), m_streams.end(), selects));
    }

private:
    void prune()
    {
        std::erase_if(m_streams, [](const Stream& stream) {
            return !stream.socket || stream.socket->state() != QAbstractSocket::ConnectedState;
        });
    }

    std::vector<Stream> m_streams;
};

} // namespace KestraneLocalService
