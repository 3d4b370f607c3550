#include <KestraneMac/Networking/AgentEventStream.h>

#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/APIPath.h>
#include <KestraneMac/Networking/APIRequest.h>
#include <KestraneMac/Networking/ArtifactEventTransport.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/DetachedTask.h>
#include <KestraneFoundation/WakeList.h>

#include <KestranePlatform/NetworkByteStream.h>

#include <QObject>
#include <QRegularExpression>

#include <deque>
#include <exception>
#include <functional>
#include <stop_token>

namespace KestraneMac {

namespace AgentEventStreamDetail {

const QString streamFailedMessage = QStringLiteral("Assistant stream failed.");
constexpr std::chrono::milliseconds streamTimeout{120 * 1000};

// Tabs and the Unicode space separators, at both ends; never line breaks.
QString trimmedField(QStringView text)
{
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start).toString();
}

std::optional<std::int64_t> eventID(const QString& text)
{
    static const QRegularExpression decimal(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

// Sends one attempt and returns the open body, or fails by the status rules.
QCoro::Task<std::unique_ptr<KestraneFoundation::HTTPByteStream>>
openTurn(QPointer<KestraneAPIClient> api, KestraneFoundation::HTTPByteStreamOpener open, QString threadID, QString turnID,
         std::optional<std::int64_t> lastEventID, std::stop_token stop)
{
    const KestraneFoundation::RequestContext context{stop, std::nullopt};
    for (bool retryAuth = true;; retryAuth = false) {
        if (!api)
            throw KestraneFoundation::CancellationError();
        QString path = APIPath(QStringLiteral("/api/v4/agent/threads"))
                           .segment(threadID)
                           .literal(QStringLiteral("turns"))
                           .segment(turnID)
                           .literal(QStringLiteral("events"))
                           .text();
        APIRequest request = co_await api->makeRequest(std::move(path), "GET", true, context);
        request.setHeader("Accept", "text/event-stream");
        request.timeout = streamTimeout;
        if (lastEventID)
            request.setHeader("Last-Event-ID", QByteArray::number(static_cast<qlonglong>(*lastEventID)));
        auto opening = open(streamRequest(request), stop);
        std::unique_ptr<KestraneFoundation::HTTPByteStream> stream = co_await std::move(opening);
        const std::optional<int> status = stream->statusCode();
        if (!status)
            throw KestraneAPIError::invalidResponse();
        if (*status == 401 && retryAuth) {
            stream.reset();
            if (!api)
                throw KestraneFoundation::CancellationError();
            co_await api->refreshSession(context);
            continue;
        }
        if (*status < 200 || *status > 299)
            throw KestraneAPIError::httpError(*status, streamFailedMessage);
        co_return stream;
    }
}

} // namespace AgentEventStreamDetail

std::vector<AgentStreamEvent> AgentEventLineReader::append(const QByteArray& bytes)
{
    std::vector<AgentStreamEvent> events;
    for (const char byte : bytes) {
        if (byte == '\n' && m_afterCR) {
            m_afterCR = false;
            continue;
        }
        m_afterCR = byte == '\r';
        if (byte == '\n' || byte == '\r') {
            if (auto event = takeLine())
                events.push_back(std::move(*event));
            continue;
        }
        if (m_line.size() >= maximumLineBytes)
            throw KestraneAPIError::invalidResponse();
        m_line.append(byte);
    }
    return events;
}

std::optional<AgentStreamEvent> AgentEventLineReader::finish()
{
    // A last line without its terminator still counts; it is not blank, so
    // it completes no event itself.
    if (!m_line.isEmpty())
        takeLine();
    return makeEvent();
}

std::optional<AgentStreamEvent> AgentEventLineReader::takeLine()
{
    // Terminators are single bytes, so a line holds whole UTF-8 sequences.
    const QString line = QString::fromUtf8(m_line);
    m_line.resize(0);
    if (line.isEmpty()) {
        auto event = makeEvent();
        m_type = QStringLiteral("message");
        m_id.reset();
        m_data.clear();
        return event;
    }
    if (line.startsWith(QLatin1String("event:"))) {
        m_type = AgentEventStreamDetail::trimmedField(QStringView(line).mid(6));
    } else if (line.startsWith(QLatin1String("id:"))) {
        m_id = AgentEventStreamDetail::eventID(AgentEventStreamDetail::trimmedField(QStringView(line).mid(3)));
    } else if (line.startsWith(QLatin1String("data:"))) {
        // A later data line replaces the earlier one; they are never joined.
        m_data = AgentEventStreamDetail::trimmedField(QStringView(line).mid(5));
    }
    return std::nullopt;
}

std::optional<AgentStreamEvent> AgentEventLineReader::makeEvent()
{
    if (m_data.isEmpty())
        return std::nullopt;
    return AgentStreamEvent{m_type, m_id, m_data.toUtf8()};
}

// Shared by the sequence and its reading: the queue the reading fills and the
// consumer empties.
struct AgentEventStream::Events::State {
    QObject context;
    std::deque<AgentStreamEvent> queue;
    bool finished = false;
    std::exception_ptr error;
    std::stop_source stop;
    KestraneFoundation::WakeList waiting;

    void changed() { waiting.wakeAll(&context); }
};

namespace AgentEventStreamDetail {

KestraneFoundation::DetachedTask readTurn(std::shared_ptr<AgentEventStream::Events::State> state,
                                          QPointer<KestraneAPIClient> api, KestraneFoundation::HTTPByteStreamOpener open,
                                          QString threadID, QString turnID, std::optional<std::int64_t> lastEventID)
{
    const std::stop_token stop = state->stop.get_token();
    try {
        auto opening = openTurn(api, std::move(open), std::move(threadID), std::move(turnID), lastEventID, stop);
        const std::unique_ptr<KestraneFoundation::HTTPByteStream> stream = co_await std::move(opening);
        AgentEventLineReader reader;
        for (;;) {
            auto reading = stream->read(stop);
            const QByteArray chunk = co_await std::move(reading);
            KestraneFoundation::throwIfCancelled(stop);
            if (chunk.isEmpty())
                break;
            for (auto& event : reader.append(chunk))
                state->queue.push_back(std::move(event));
            state->changed();
        }
        if (auto last = reader.finish())
            state->queue.push_back(std::move(*last));
    } catch (const KestraneFoundation::CancellationError&) {
        // The consumer left: a normal end.
    } catch (...) {
        if (!stop.stop_requested())
            state->error = std::current_exception();
    }
    state->finished = true;
    state->changed();
}

} // namespace AgentEventStreamDetail

AgentEventStream::Events::~Events() { m_state->stop.request_stop(); }

void AgentEventStream::Events::stop()
{
    m_state->stop.request_stop();
    m_state->finished = true;
    m_state->changed();
}

QCoro::Task<std::optional<AgentStreamEvent>> AgentEventStream::Events::next()
{
    const std::shared_ptr<State> state = m_state;
    for (;;) {
        if (!state->queue.empty()) {
            AgentStreamEvent event = std::move(state->queue.front());
            state->queue.pop_front();
            co_return event;
        }
        if (state->finished) {
            if (state->error)
                std::rethrow_exception(state->error);
            co_return std::nullopt;
        }
        auto waiting = state->waiting.wait();
        co_await waiting;
    }
}

AgentEventStream::AgentEventStream(KestraneAPIClient* api, KestraneFoundation::HTTPByteStreamOpener open)
    : m_api(api), m_open(std::move(open))
{
}

AgentEventStream AgentEventStream::live(KestraneAPIClient* api, QNetworkAccessManager* session)
{
    return AgentEventStream(api, KestranePlatform::networkByteStreamOpener(session, KestranePlatform::NetworkByteStreamMode::serviceFeed));
}

std::unique_ptr<AgentEventStream::Events> AgentEventStream::events(QString threadID, QString turnID,
                                                                   std::optional<std::int64_t> lastEventID) const
{
    auto state = std::make_shared<Events::State>();
    AgentEventStreamDetail::readTurn(state, m_api, m_open, std::move(threadID), std::move(turnID), lastEventID);
    return std::unique_ptr<Events>(new Events(std::move(state)));
}

} // namespace KestraneMac
