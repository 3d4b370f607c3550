/*
 * Keeps a server-sent event connection open and turns what arrives on it into calls of the
 * reconcile operation. run starts three coroutines that take turns on one thread: read opens
 * connections through attempt and feeds their bytes to AppUpdateFrameParser, recover offers the
 * full topic set on a timer when the state may be stale, and consume empties the pending set that
 * both fill. Topics that arrive during a reconcile are merged into the next one. Failed attempts
 * are spaced out by AppUpdateRetryPolicy, whose failure count starts over once a stream is
 * accepted.
 */
#include <KestraneMac/Networking/LiveUpdateCoordinator.h>

#include <KestraneMac/Networking/APIRequest.h>
#include <KestraneMac/Networking/ArtifactEventTransport.h>

#include <KestraneFoundation/JSONCoding.h>

#include <KestranePlatform/NetworkByteStream.h>

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace KestraneMac {

namespace LiveUpdateCoordinatorDetail {

const QLoggingCategory& log()
{
    static const QLoggingCategory category("com.kestrane.liveupdates.sync");
    return category;
}

// The JSON of one event; other keys are ignored.
struct Event {
    std::int64_t version = 0;
    std::vector<QString> topics;
    std::optional<QString> eventId;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{field("version", &Event::version), field("topics", &Event::topics),
                          field("eventId", &Event::eventId)};
    }
};

// Matches a tab or any Unicode space separator, which includes the no-break space but no line
// breaks.
bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

LiveUpdateTopics known(const LiveUpdateTopics& topics)
{
    LiveUpdateTopics result;
    for (const QString& topic : topics) {
        if (LiveUpdateCoordinator::allTopics().contains(topic))
            result.insert(topic);
    }
    return result;
}

} // namespace LiveUpdateCoordinatorDetail

const char* LiveUpdateStreamError::what() const noexcept
{
    switch (m_kind) {
    case Kind::badServerResponse:
        return "The server's answer is not an event stream.";
    case Kind::dataLengthExceedsMaximum:
        return "An event of the stream is too long.";
    case Kind::connectionExpired:
        break;
    }
    return "The event stream was open too long.";
}

// ---- Framing

std::optional<LiveUpdateTopics> AppUpdateFrameParser::append(char byte)
{
    if (byte != '\n') {
        // The newline is not counted but a carriage return is: 16,384 bytes fit, and one more
        // before the newline throws.
        if (m_lineBytes.size() >= maximumBytes)
            throw LiveUpdateStreamError(LiveUpdateStreamError::Kind::dataLengthExceedsMaximum);
        m_lineBytes.append(byte);
        return std::nullopt;
    }
    return endOfLine();
}

std::optional<LiveUpdateTopics> AppUpdateFrameParser::endOfLine()
{
    if (m_lineBytes.endsWith('\r'))
        m_lineBytes.chop(1);
    // Decoded only when the line is whole, so a multi-byte character split between two network
    // chunks stays intact.
    const QString line = QString::fromUtf8(m_lineBytes);
    // Keeps the buffer's capacity for the next line.
    m_lineBytes.resize(0);

    if (line.isEmpty()) {
        // A blank line ends an event. Without data before it, as after a lone comment line, there
        // is nothing to decode.
        if (m_dataText.isEmpty())
            return std::nullopt;
        const QByteArray data = m_dataText;
        m_dataText.resize(0);
        const auto event = KestraneFoundation::decodeJSONBytes<LiveUpdateCoordinatorDetail::Event>(data);
        // Replaced by each decoded event, even one of another version, and emptied by an event
        // without an id.
        m_currentEventId = event.eventId;
        if (event.version != 1)
            return std::nullopt;
        // May be an empty set, which still counts as an event: the caller records its id and
        // offers it.
        return LiveUpdateCoordinatorDetail::known(LiveUpdateTopics(event.topics.begin(), event.topics.end()));
    }
    if (line.startsWith(QLatin1String("data:"))) {
        qsizetype start = 5;
        qsizetype end = line.size();
        while (start < end && LiveUpdateCoordinatorDetail::isBlank(line[start]))
            ++start;
        while (end > start && LiveUpdateCoordinatorDetail::isBlank(line[end - 1]))
            --end;
        m_dataText.append(QStringView(line).mid(start, end - start).toUtf8());
        // Joins the data lines of one event and counts towards the limit, so a single line can
        // bring at most 16,383 bytes of trimmed data.
        m_dataText.append('\n');
        if (m_dataText.size() > maximumBytes)
            throw LiveUpdateStreamError(LiveUpdateStreamError::Kind::dataLengthExceedsMaximum);
    }
    // "id:", "event:", "retry:", comments and anything else are not used.
    return std::nullopt;
}

// ---- Retry delay

double AppUpdateRetryPolicy::delaySeconds(int failures, const std::optional<QString>& retryAfterHeader, double jitter)
{
    // Six or more failures share exponent 5. The third failure gives 2^2 = 4 s, or 3.2 to 4.8 s
    // with jitter; the sixth gives 32 s, which jitter 0.8 makes 25.6 s and jitter 1 leaves at the
    // 30 s cap.
    const int exponent = std::clamp(failures - 1, 0, 5);
    const double factor = std::clamp(jitter, 0.8, 1.2);
    double delay = std::min(std::pow(2.0, exponent) * factor, 30.0);
    if (retryAfterHeader) {
        QString text = *retryAfterHeader;
        qsizetype start = 0;
        qsizetype end = text.size();
        const auto spaceOrTab = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (start < end && spaceOrTab(text[start]))
            ++start;
        while (end > start && spaceOrTab(text[end - 1]))
            --end;
        text = text.mid(start, end - start);
        bool ok = false;
        const double hint = text.isEmpty() ? 0.0 : text.toDouble(&ok);
        // With a delay of 4 s, a hint of "120" gives 120 s, "2" leaves 4 s and "900" gives 300 s.
        if (ok && std::isfinite(hint) && hint > 0)
            delay = std::max(delay, std::min(hint, 300.0));
    }
    return delay;
}

// ---- The channel

const LiveUpdateTopics& LiveUpdateCoordinator::allTopics()
{
    static const LiveUpdateTopics topics{QStringLiteral("artifact"), QStringLiteral("task"),
                                         QStringLiteral("projectContent"), QStringLiteral("access")};
    return topics;
}

LiveUpdateCoordinator::LiveUpdateCoordinator(RequestOperation request, ReconcileOperation reconcile,
                                             ConnectionChanged connectionChanged, KestraneFoundation::Sleeper sleep)
    : m_request(std::move(request))
    , m_reconcile(std::move(reconcile))
    , m_connectionChanged(std::move(connectionChanged))
    , m_sleep(std::move(sleep))
    , m_random(KestraneFoundation::systemRandomSource())
    , m_wakeContext(std::make_unique<QObject>())
{
    // A session of its own: nothing shared with the client's calls, no disk cache.
    m_session = std::make_unique<QNetworkAccessManager>();
    m_session->setCache(nullptr);
    m_open = KestranePlatform::networkByteStreamOpener(m_session.get(), KestranePlatform::NetworkByteStreamMode::serviceFeed);
}

LiveUpdateCoordinator::~LiveUpdateCoordinator() = default;

void LiveUpdateCoordinator::offer(const LiveUpdateTopics& topics)
{
    for (const QString& topic : LiveUpdateCoordinatorDetail::known(topics))
        m_pending.insert(topic);
    // Tests the whole pending set, not just the new topics, so topics kept from a failed reconcile
    // are tried again even when this offer adds none.
    if (!m_pending.empty())
        signal();
}

void LiveUpdateCoordinator::signal()
{
    if (m_signalsFinished)
        return;
    m_signalled = true;
    m_wakeConsumer.wakeAll(m_wakeContext.get());
}

void LiveUpdateCoordinator::setConnected(bool value)
{
    if (m_connected == value)
        return;
    m_connected = value;
    if (m_connectionChanged)
        m_connectionChanged(value);
}

// The tasks start running when they are called, so all three loops are under way before the first
// co_await; awaiting them in turn only collects their ends.
QCoro::Task<void> LiveUpdateCoordinator::run(std::stop_token stop)
{
    m_signalsFinished = false;
    // A stop wakes the consumer so that it sees it.
    std::stop_callback wakeOnStop(stop, [this] { m_wakeConsumer.wakeAll(m_wakeContext.get()); });
    auto consuming = consume(stop);
    auto reading = read(stop);
    auto recovering = recover(stop);
    co_await std::move(consuming);
    co_await std::move(reading);
    co_await std::move(recovering);
    m_signalsFinished = true;
    m_signalled = false;
}

QCoro::Task<void> LiveUpdateCoordinator::consume(std::stop_token stop)
{
    while (!stop.stop_requested() && !m_signalsFinished) {
        // The flag remembers a signal raised while no one was waiting, as during a reconcile.
        // After a wake the loop checks the stop and the flag again, because a stop wakes it
        // without a signal.
        if (!m_signalled) {
            auto waiting = m_wakeConsumer.wait();
            co_await waiting;
            continue;
        }
        // Cleared before the set is taken. An offer made during the reconcile then sets it again
        // and fills the emptied set, which leads to another round.
        m_signalled = false;
        LiveUpdateTopics taken;
        taken.swap(m_pending);
        if (taken.empty())
            continue;
        // Copied because the reader may record a newer event while the reconcile is suspended.
        const QString eventID = m_latestEventID;
        QElapsedTimer clock;
        clock.start();
        try {
            auto reconciling = m_reconcile(taken, stop);
            co_await std::move(reconciling);
        } catch (const KestraneFoundation::CancellationError&) {
            co_return;
        } catch (...) {
            // Kept for the next event, connection or recovery check.
            m_pending.insert(taken.begin(), taken.end());
            // No signal is raised here, so a lasting failure does not spin; recover sees the flag
            // at its next check and offers every topic.
            m_needsRecovery = true;
            continue;
        }
        qCInfo(LiveUpdateCoordinatorDetail::log()).noquote()
            << QStringLiteral("app_updates_reconciled event_id=%1 duration=%2 seconds")
                   .arg(eventID, QString::number(double(clock.nsecsElapsed()) / 1e9, 'f', 3));
        m_needsRecovery = false;
    }
}

QCoro::Task<void> LiveUpdateCoordinator::recover(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        // Checked before the first sleep, so a new run, not yet connected, offers every topic at
        // once. m_needsRecovery stays set until a reconcile succeeds, while the query flag is used
        // up by the offer.
        if (!m_connected || m_needsRecovery || m_needsQueryRecovery) {
            m_needsQueryRecovery = false;
            offer(allTopics());
        }
        // A random value of 0 gives 48 s, 0.5 gives 60 s and 1 gives 72 s.
        const double seconds = 48.0 + 24.0 * std::clamp(m_random(), 0.0, 1.0);
        try {
            auto sleeping = m_sleep(std::chrono::milliseconds(qint64(seconds * 1000.0)), stop);
            co_await std::move(sleeping);
        } catch (...) {
            co_return;
        }
    }
}

QCoro::Task<void> LiveUpdateCoordinator::read(std::stop_token stop)
{
    int failures = 0;
    while (!stop.stop_requested()) {
        std::optional<QString> retryAfter;
        try {
            auto attempting = attempt(stop, failures, retryAfter);
            co_await std::move(attempting);
        } catch (const KestraneFoundation::CancellationError&) {
            break;
        } catch (...) {
            // Errors caused by the stop itself may not arrive as cancellations, so they are caught
            // here before they count as failures.
            if (stop.stop_requested())
                break;
        }
        // Every way out of an attempt that the run did not stop is a failure.
        setConnected(false);
        // attempt sets the count to 0 once a stream is accepted, so the first wait after a working
        // connection is 0.8 to 1.2 s unless jitter and hint say more.
        ++failures;
        const double jitter = 0.8 + 0.4 * std::clamp(m_random(), 0.0, 1.0);
        const double seconds = AppUpdateRetryPolicy::delaySeconds(failures, retryAfter, jitter);
        try {
            auto sleeping = m_sleep(std::chrono::milliseconds(qint64(std::llround(seconds * 1000.0))), stop);
            co_await std::move(sleeping);
        } catch (...) {
            break;
        }
    }
    setConnected(false);
}

QCoro::Task<void> LiveUpdateCoordinator::attempt(std::stop_token stop, int& failures, std::optional<QString>& retryAfter)
{
    // The connection ends with the run or when its life is over, whichever
    // comes first; only the run's stop ends the loop.
    std::stop_source connection;
    // Runs at once if the stop was already requested. Declared after the source it captures, so it
    // is destroyed first.
    std::stop_callback linked(stop, [&connection] { connection.request_stop(); });
    QTimer lifetime;
    lifetime.setSingleShot(true);
    QObject::connect(&lifetime, &QTimer::timeout, &lifetime, [&connection] { connection.request_stop(); });
    lifetime.start(m_connectionLifetime);

    // A connection that outlived its time is a failed attempt, not a stop.
    const auto expired = [&] { return connection.stop_requested() && !stop.stop_requested(); };
    const KestraneFoundation::RequestContext context{stop, std::nullopt};
    std::unique_ptr<KestraneFoundation::HTTPByteStream> stream;
    try {
    {
        auto building = m_request(false, context);
        const APIRequest request = co_await std::move(building);
        auto opening = m_open(streamRequest(request), connection.get_token());
        stream = co_await std::move(opening);
    }
    // Renews the session once per attempt. A second 401 fails the check below and goes through the
    // normal back-off.
    if (stream->statusCode() == 401 && !stop.stop_requested()) {
        stream.reset();
        auto building = m_request(true, context);
        const APIRequest request = co_await std::move(building);
        auto opening = m_open(streamRequest(request), connection.get_token());
        stream = co_await std::move(opening);
    }
    // A prefix match, so "text/event-stream; charset=utf-8" is accepted too.
    const bool accepted = stream->statusCode() == 200
                          && stream->contentType().value_or(QByteArray()).startsWith("text/event-stream");
    if (!accepted) {
        if (stream->statusCode()) {
            // Handed out by reference because the throw below leaves no return value to carry it.
            if (const auto header = stream->header("Retry-After"))
                retryAfter = QString::fromLatin1(*header);
        }
        throw LiveUpdateStreamError(LiveUpdateStreamError::Kind::badServerResponse);
    }

    setConnected(true);
    // Whatever happened while no stream was open is caught up at once.
    offer(allTopics());
    failures = 0;
    AppUpdateFrameParser parser;
    for (;;) {
        auto reading = stream->read(connection.get_token());
        const QByteArray chunk = co_await std::move(reading);
        if (chunk.isEmpty())
            co_return; // the stream ended: a failed attempt without a hint
        for (const char byte : chunk) {
            KestraneFoundation::throwIfCancelled(stop);
            if (auto topics = parser.append(byte)) {
                // Set before the offer, so the consumer it wakes logs this event's id.
                m_latestEventID = parser.currentEventId().value_or(QStringLiteral("unknown"));
                offer(*topics);
            }
        }
    }
    } catch (const KestraneFoundation::CancellationError&) {
        // Expiry reaches the read as a cancellation. It is turned into another error here because
        // read() takes a cancellation as the end of the run and would not reconnect.
        if (expired())
            throw LiveUpdateStreamError(LiveUpdateStreamError::Kind::connectionExpired);
        throw;
    }
}

} // namespace KestraneMac
