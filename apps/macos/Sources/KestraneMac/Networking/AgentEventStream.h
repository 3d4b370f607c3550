#pragma once

#include <KestraneMac/Models/AgentRuns.h>

#include <KestraneFoundation/HTTPByteStream.h>

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace KestraneMac {

class KestraneAPIClient;

// The line rules of a turn's event stream: bytes split at LF, CR or CR LF
// (also across reads), "event:", "id:" and "data:" fields, an event at each
// blank line. Its dialect is its own; the capture guide's parser differs.
class AgentEventLineReader {
public:
    // The longest line, and so the largest event data, that is read; a longer
    // one fails the reading with invalidResponse instead of growing without end.
    static constexpr qsizetype maximumLineBytes = 4 * 1024 * 1024;

    // The events completed by these bytes, in order.
    std::vector<AgentStreamEvent> append(const QByteArray& bytes);
    // The body ended: the pending event, when it holds data, is not lost.
    std::optional<AgentStreamEvent> finish();

private:
    std::optional<AgentStreamEvent> takeLine();
    std::optional<AgentStreamEvent> makeEvent();

    QByteArray m_line;
    // The last byte ended a line with CR: a following LF belongs to it.
    bool m_afterCR = false;
    QString m_type = QStringLiteral("message");
    std::optional<std::int64_t> m_id;
    QString m_data;
};

// Reads the server-sent events of one assistant turn. Every reading is
// independent; the stream keeps nothing between them.
class AgentEventStream {
public:
    // The events of one reading as they arrive. The reading runs on its own
    // and queues every event without waiting for the consumer; destroying the
    // sequence stops it.
    class Events {
    public:
        ~Events();
        Events(const Events&) = delete;
        Events& operator=(const Events&) = delete;

        // The next event; none once the stream ended or the reading was
        // stopped. Throws the reading's failure after the events before it.
        QCoro::Task<std::optional<AgentStreamEvent>> next();
        // Ends the reading now, as leaving would: a waiting next() returns none.
        void stop();

        struct State;

    private:
        friend class AgentEventStream;
        explicit Events(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    // Requests are built by the client (its headers and bearer token); bytes
    // come through the opener. The client may go away: a reading then ends.
    AgentEventStream(KestraneAPIClient* api, KestraneFoundation::HTTPByteStreamOpener open);
    // Over the platform's network session, as a feed of the service.
    static AgentEventStream live(KestraneAPIClient* api, QNetworkAccessManager* session);

    // GET ".../threads/{thread}/turns/{turn}/events", resuming after
    // lastEventID ("Last-Event-ID") when given. A first 401 refreshes the
    // session once; any other status outside 2xx is httpError(status,
    // "Assistant stream failed.").
    std::unique_ptr<Events> events(QString threadID, QString turnID, std::optional<std::int64_t> lastEventID) const;

private:
    QPointer<KestraneAPIClient> m_api;
    KestraneFoundation::HTTPByteStreamOpener m_open;
};

} // namespace KestraneMac
