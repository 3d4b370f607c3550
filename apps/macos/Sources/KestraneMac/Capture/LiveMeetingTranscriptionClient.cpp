#include <KestraneMac/Capture/LiveMeetingTranscriptionClient.h>

#include <KestraneFoundation/DetachedTask.h>
#include <KestraneFoundation/WorkerQueue.h>
#include <KestraneFoundation/WakeList.h>
#include <KestraneMac/Capture/DesktopAudioJournal.h>
#include <KestraneMac/Capture/LiveMeetingSocket.h>
#include <KestraneMac/Networking/CaptureRequestScope.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Networking/LiveMeetingTranscriptionRequest.h>
#include <KestraneSupport/KestraneLog.h>
#include <KestraneSupport/SHA256Digest.h>

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <ctime>
#include <vector>

namespace KestraneMac {

// The state of one stop, shared by every caller that joins it.
struct LiveMeetingStopRun {
    bool done = false;
    bool result = false;
    KestraneFoundation::WakeList callers;
};

LiveMeetingContinuousClock liveMeetingContinuousClock()
{
    return [] {
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        return std::chrono::milliseconds(std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
    };
}

// The client's background tasks. Each holds the client weakly and checks it
// after every wait; each ends when its stop source is asked to stop.
struct LiveMeetingTranscriptionClient::Detail {
    using Self = QPointer<LiveMeetingTranscriptionClient>;

    static std::optional<LiveMeetingAudioSource> source(const QString& wire)
    {
        if (wire == QLatin1String("microphone"))
            return LiveMeetingAudioSource::microphone;
        if (wire == QLatin1String("system"))
            return LiveMeetingAudioSource::system;
        return std::nullopt;
    }

    static KestraneFoundation::RequestContext context(std::stop_token stop, const std::optional<QString>& accountID)
    {
        KestraneFoundation::RequestContext context{std::move(stop), std::nullopt};
        return accountID ? CaptureRequestScope::bind(context, *accountID) : context;
    }

    static KestraneFoundation::DetachedTask receiveMessages(Self self, std::shared_ptr<LiveMeetingSocket> socket, LiveMeetingAudioSource source,
                                        std::stop_token stop)
    {
        while (true) {
            if (!self || stop.stop_requested() || !self->holdsSocket(source, socket))
                co_return;
            LiveMeetingSocketMessage message;
            bool failed = false;
            try {
                auto next = socket->receive();
                message = co_await std::move(next);
            } catch (...) {
                failed = true;
            }
            if (!self)
                co_return;
            if (failed) {
                if (self->holdsSocket(source, socket))
                    self->close(source);
                co_return;
            }
            if (message.binary)
                continue;
            if (!self->holdsSocket(source, socket))
                co_return;
            const LiveMeetingTranscriptionMessage decoded =
                decodeLiveMeetingTranscriptionMessage(QString::fromUtf8(message.data));
            switch (decoded.kind) {
            case LiveMeetingTranscriptionMessageKind::ready:
                self->handleReady(source);
                break;
            case LiveMeetingTranscriptionMessageKind::complete:
                self->m_drainedSources.insert(source);
                break;
            case LiveMeetingTranscriptionMessageKind::partial:
            case LiveMeetingTranscriptionMessageKind::state:
                if (decoded.event)
                    self->handleEvent(source, *decoded.event);
                break;
            case LiveMeetingTranscriptionMessageKind::ignored:
                break;
            }
        }
    }

    // One paced sender: a frame at once, then one per 100 ms grid point; a
    // late send restarts the grid after it instead of catching up.
    static KestraneFoundation::DetachedTask drainAudio(Self self, LiveMeetingAudioSource source, std::shared_ptr<LiveMeetingSocket> socket,
                                   std::stop_token stop)
    {
        if (!self)
            co_return;
        KestraneFoundation::Sleeper sleeper = self->m_sleeper;
        std::chrono::milliseconds deadline = self->now();
        while (true) {
            if (stop.stop_requested() || !self->holdsSocket(source, socket))
                break;
            const auto chunker = self->m_audioChunkers.find(source);
            if (chunker == self->m_audioChunkers.end())
                break;
            std::optional<QByteArray> frame = chunker->second.takeFrame();
            if (!frame)
                break;
            bool failed = false;
            try {
                auto sending = socket->send(LiveMeetingSocketMessage::bytes(std::move(*frame)));
                co_await std::move(sending);
                if (!self)
                    co_return;
                const std::chrono::milliseconds now = self->now();
                deadline += std::chrono::milliseconds(100);
                if (deadline < now)
                    deadline = now + std::chrono::milliseconds(100);
                auto sleeping = sleeper(deadline - now, stop);
                co_await std::move(sleeping);
            } catch (...) {
                failed = true;
            }
            if (!self)
                co_return;
            if (failed) {
                // The frame is not put back: the journal still holds it.
                if (self->holdsSocket(source, socket))
                    self->close(source);
                break;
            }
        }
        if (self->holdsSocket(source, socket))
            self->m_sendTasks.erase(source);
    }

    static KestraneFoundation::DetachedTask reconnectAfter(Self self, LiveMeetingAudioSource source, QString artifactID, std::chrono::milliseconds delay,
                                       std::shared_ptr<std::stop_source> task)
    {
        KestraneFoundation::Sleeper sleeper = self->m_sleeper;
        try {
            auto sleeping = sleeper(delay, task->get_token());
            co_await std::move(sleeping);
        } catch (...) {
            co_return;
        }
        if (!self || task->stop_requested())
            co_return;
        const auto entry = self->m_reconnectTasks.find(source);
        if (entry != self->m_reconnectTasks.end() && entry->second == task)
            self->m_reconnectTasks.erase(entry);
        if (self->m_isStopping || self->m_artifactID != artifactID || self->m_sockets.count(source))
            co_return;
        bool failed = false;
        try {
            auto opening = self->openSocket(source, artifactID, task->get_token());
            co_await std::move(opening);
        } catch (...) {
            failed = true;
        }
        if (self && failed)
            self->scheduleReconnect(source, artifactID);
    }

    // Uploads the journal's missing ranges one piece at a time, retrying with a
    // growing delay; the values of the capture are taken once, at the start.
    // Each piece is read and hashed once, off the main thread, and sent as it
    // is until the service holds it.
    static KestraneFoundation::DetachedTask backfill(Self self, std::int64_t generation, std::shared_ptr<std::stop_source> task)
    {
        const std::shared_ptr<LiveMeetingTranscriptionRequesting> api = self->m_api;
        const std::optional<QString> accountID = self->m_captureAccountID;
        const QString artifactID = self->m_artifactID.value_or(QString());
        const std::optional<QUuid> recordingSessionID = self->m_recordingSessionID;
        const KestraneFoundation::Sleeper sleeper = self->m_sleeper;
        const std::stop_token stop = task->get_token();
        std::chrono::milliseconds delay = std::chrono::milliseconds(1000);
        std::optional<DesktopAudioJournal::Upload> piece;
        QByteArray digest;
        while (self && !stop.stop_requested()) {
            if (self->m_lifecycleGeneration != generation || self->m_journalFailed || !self->m_journal)
                break;
            bool failed = false;
            bool cancelled = false;
            if (!piece) {
                try {
                    const std::optional<DesktopAudioJournal::PendingUpload> pending = self->m_journal->nextPendingUpload();
                    if (!pending)
                        break;
                    auto reading = self->m_backfillReader->run([pending = *pending] {
                        DesktopAudioJournal::Upload read = DesktopAudioJournal::readUpload(pending);
                        QByteArray hash = sha256Digest(read.pcm);
                        return std::pair{std::move(read), std::move(hash)};
                    });
                    auto [read, hash] = co_await std::move(reading);
                    if (!self)
                        co_return;
                    if (stop.stop_requested() || self->m_lifecycleGeneration != generation)
                        break;
                    piece = std::move(read);
                    digest = std::move(hash);
                } catch (const KestraneFoundation::CancellationError&) {
                    cancelled = true;
                } catch (...) {
                    failed = true;
                }
                if (!self)
                    co_return;
            }
            if (!failed && !cancelled) {
                try {
                    auto upload = api->backfillDesktopAudio(artifactID, piece->source, piece->startMilliseconds,
                                                            piece->pcm, digest, recordingSessionID, context(stop, accountID));
                    co_await std::move(upload);
                } catch (const KestraneFoundation::CancellationError&) {
                    cancelled = true;
                } catch (...) {
                    failed = true;
                }
                if (!self)
                    co_return;
                if (!failed && !cancelled) {
                    if (stop.stop_requested() || self->m_lifecycleGeneration != generation)
                        break;
                    if (self->m_journal) {
                        try {
                            self->m_journal->acknowledge(*piece);
                        } catch (...) {
                            failed = true;
                        }
                    }
                    if (!failed) {
                        piece.reset();
                        delay = std::chrono::milliseconds(1000);
                        continue;
                    }
                }
            }
            if (cancelled)
                break;
            try {
                auto sleeping = sleeper(delay, stop);
                co_await std::move(sleeping);
            } catch (...) {
                break;
            }
            delay = std::min<std::chrono::milliseconds>(delay * 2, std::chrono::milliseconds(30000));
        }
        if (self)
            self->backfillEnded(generation);
    }

    // Closes what is still open once the stop has run out of time, so that
    // waiting sends fail and the stop can end.
    static KestraneFoundation::DetachedTask watchdog(Self self, std::chrono::milliseconds timeout, KestraneFoundation::Sleeper sleeper,
                                 std::stop_token stop)
    {
        try {
            auto sleeping = sleeper(timeout, stop);
            co_await std::move(sleeping);
        } catch (...) {
            co_return;
        }
        if (!self || !self->m_isStopping || stop.stop_requested())
            co_return;
        self->m_coverageLost = true;
        std::vector<LiveMeetingAudioSource> open;
        for (const auto& [source, socket] : self->m_sockets)
            open.push_back(source);
        for (LiveMeetingAudioSource source : open)
            self->close(source);
    }

    // The stop as a task of its own, so that a caller that goes away does not end it.
    static KestraneFoundation::DetachedTask runStop(Self self, std::shared_ptr<LiveMeetingStopRun> run)
    {
        auto stopping = self->finishStopping();
        const bool result = co_await std::move(stopping);
        run->done = true;
        run->result = result;
        run->callers.wakeAll(QCoreApplication::instance());
    }
};

LiveMeetingTranscriptionClient::LiveMeetingTranscriptionClient(std::shared_ptr<LiveMeetingTranscriptionRequesting> api,
                                                               Timing timing, SocketFactory makeSocket, QObject* parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_makeSocket(std::move(makeSocket))
    , m_finishTimeout(timing.finishTimeout)
    , m_clock(std::move(timing.clock))
    , m_sleeper(std::move(timing.sleeper))
    , m_backfillReader(std::make_unique<KestraneFoundation::WorkerQueue>())
{
}

LiveMeetingTranscriptionClient::LiveMeetingTranscriptionClient(KestraneAPIClient& api, QObject* parent)
    : LiveMeetingTranscriptionClient(std::make_shared<LiveMeetingAPIRequester>(api), Timing{}, webSocketFactory(), parent)
{
}

LiveMeetingTranscriptionClient::SocketFactory LiveMeetingTranscriptionClient::webSocketFactory()
{
    return [](const APIRequest& request) -> std::shared_ptr<LiveMeetingSocket> {
        QNetworkRequest networkRequest(request.url);
        for (const auto& [name, value] : request.headers)
            networkRequest.setRawHeader(name, value);
        return std::make_shared<LiveMeetingWebSocket>(networkRequest);
    };
}

LiveMeetingTranscriptionClient::~LiveMeetingTranscriptionClient()
{
    // Background tasks find the client gone and end; stopping them and closing
    // the sockets keeps them from waiting on a connection nobody reads.
    for (auto* tasks : {&m_receiveTasks, &m_sendTasks, &m_reconnectTasks})
        for (auto& [source, task] : *tasks)
            task->request_stop();
    if (m_backfillTask)
        m_backfillTask->request_stop();
    for (auto& [source, socket] : m_sockets)
        socket->cancel(1001, std::nullopt);
}

qsizetype LiveMeetingTranscriptionClient::bufferedBytes(LiveMeetingAudioSource source) const
{
    const auto chunker = m_audioChunkers.find(source);
    return chunker == m_audioChunkers.end() ? 0 : chunker->second.bufferedAudio.size();
}

std::optional<std::int64_t> LiveMeetingTranscriptionClient::acknowledgedOffset(LiveMeetingAudioSource source) const
{
    const auto it = m_acknowledgedOffsets.find(source);
    return it == m_acknowledgedOffsets.end() ? std::nullopt : std::optional(it->second);
}

std::optional<std::int64_t> LiveMeetingTranscriptionClient::epochOffset(LiveMeetingAudioSource source) const
{
    const auto it = m_epochOffsets.find(source);
    return it == m_epochOffsets.end() ? std::nullopt : std::optional(it->second);
}

bool LiveMeetingTranscriptionClient::holdsSocket(LiveMeetingAudioSource source, const std::shared_ptr<LiveMeetingSocket>& socket) const
{
    const auto it = m_sockets.find(source);
    return it != m_sockets.end() && it->second == socket;
}

bool LiveMeetingTranscriptionClient::journalHoldsMissingAudio() const
{
    return m_journal && (!m_journal->manifest().ranges.empty() || !m_journal->manifest().openGaps.empty());
}

void LiveMeetingTranscriptionClient::prepare(const std::set<LiveMeetingAudioSource>& sources,
                                             const std::map<LiveMeetingAudioSource, std::int64_t>& captureStartMillisecondsBySource,
                                             std::optional<QString> journalDirectory, std::optional<QString> accountID)
{
    if (m_artifactID || !m_sockets.empty())
        return;
    ++m_lifecycleGeneration;
    m_activeSources = sources;
    std::map<LiveMeetingAudioSource, std::int64_t> starts;
    m_coverageLost = false;
    for (LiveMeetingAudioSource source : sources) {
        const auto given = captureStartMillisecondsBySource.find(source);
        const std::int64_t start = given == captureStartMillisecondsBySource.end() ? 0 : given->second;
        if (start < 0)
            m_coverageLost = true;
        starts[source] = std::max<std::int64_t>(0, start);
    }
    m_timeline = LiveMeetingStreamEpochTimeline(captureStartMillisecondsBySource);
    m_audioChunkers.clear();
    m_acknowledgedOffsets.clear();
    m_epochOffsets.clear();
    m_journal.reset();
    m_journalFailed = false;
    m_captureAccountID = std::move(accountID);
    if (!journalDirectory || !m_captureAccountID)
        return;
    std::map<QString, std::int64_t> journalStarts;
    for (const auto& [source, start] : starts)
        journalStarts[wireString(source)] = start;
    try {
        m_journal = std::make_unique<DesktopAudioJournal>(*journalDirectory, *m_captureAccountID, journalStarts);
    } catch (const std::exception& error) {
        m_journalFailed = true;
        m_coverageLost = true;
        report(LiveMeetingTranscriptionStatus::degraded);
        qCCritical(KestraneLog::sync()).noquote()
            << "Live audio journal unavailable; final recording recovery retained; error=" + QString::fromUtf8(error.what());
    }
}

QCoro::Task<void> LiveMeetingTranscriptionClient::start(QString artifactID, std::set<LiveMeetingAudioSource> sources,
                                                        std::int64_t captureOffsetMilliseconds,
                                                        std::optional<QUuid> recordingSessionID)
{
    if (m_isStopping)
        throw KestraneFoundation::CancellationError();
    if (!m_sockets.empty())
        co_return;
    m_readySources.clear();
    m_drainedSources.clear();
    m_artifactID = artifactID;
    m_recordingSessionID = recordingSessionID;
    const std::int64_t generation = m_lifecycleGeneration;
    if (m_activeSources.empty()) {
        m_activeSources = sources;
        m_timeline = LiveMeetingStreamEpochTimeline::startingAt(captureOffsetMilliseconds);
        m_coverageLost = captureOffsetMilliseconds > 0;
    }
    m_reconnectAttempts.clear();
    report(LiveMeetingTranscriptionStatus::connecting);
    QPointer<LiveMeetingTranscriptionClient> self(this);
    for (LiveMeetingAudioSource source : sources) {
        std::exception_ptr failure;
        try {
            auto opening = openSocket(source, artifactID, {});
            co_await std::move(opening);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        if (!self || m_lifecycleGeneration != generation)
            throw KestraneFoundation::CancellationError();
        std::map<LiveMeetingAudioSource, std::shared_ptr<LiveMeetingSocket>> opened = std::exchange(m_sockets, {});
        m_readySources.clear();
        for (auto& [key, task] : m_receiveTasks)
            task->request_stop();
        m_receiveTasks.clear();
        for (auto& [key, socket] : opened)
            socket->cancel(1001, std::nullopt);
        m_artifactID.reset();
        report(LiveMeetingTranscriptionStatus::unavailable);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> LiveMeetingTranscriptionClient::openSocket(LiveMeetingAudioSource source, QString artifactID, std::stop_token stop)
{
    const std::int64_t generation = m_lifecycleGeneration;
    const auto chunker = m_audioChunkers.find(source);
    if (chunker != m_audioChunkers.end() && chunker->second.bufferedAudio.size() >= LiveMeetingPCM::backlogDiscardBytes
        && m_journal) {
        // The new stream starts at the newest audio; the journal recovers the rest.
        markBackfillGap(source);
        chunker->second.bufferedAudio.clear();
    }
    const std::int64_t offset = m_timeline.nextOffsetMilliseconds(source, bufferedBytes(source));
    QPointer<LiveMeetingTranscriptionClient> self(this);
    auto building = m_api->liveMeetingTranscriptionRequest(artifactID, source, offset, m_recordingSessionID,
                                                           Detail::context(stop, m_captureAccountID));
    const APIRequest request = co_await std::move(building);
    if (!self || stop.stop_requested() || m_isStopping || m_lifecycleGeneration != generation
        || m_artifactID != artifactID)
        throw KestraneFoundation::CancellationError();
    if (m_timeline.nextOffsetMilliseconds(source, bufferedBytes(source)) != offset)
        throw LiveMeetingSocketError("The network connection was lost.");
    std::shared_ptr<LiveMeetingSocket> socket = m_makeSocket(request);
    m_epochOffsets[source] = offset;
    socket->resume();
    m_drainedSources.erase(source);
    m_sockets[source] = socket;
    auto task = std::make_shared<std::stop_source>();
    if (auto previous = m_receiveTasks.find(source); previous != m_receiveTasks.end())
        previous->second->request_stop();
    m_receiveTasks[source] = task;
    Detail::receiveMessages(self, socket, source, task->get_token());
}

void LiveMeetingTranscriptionClient::handleReady(LiveMeetingAudioSource source)
{
    m_readySources.insert(source);
    m_reconnectAttempts.erase(source);
    if (m_journal) {
        try {
            m_journal->connected(wireString(source), epochOffset(source).value_or(0));
        } catch (...) {
            m_journalFailed = true;
            m_coverageLost = true;
            report(LiveMeetingTranscriptionStatus::degraded);
        }
    }
    recoverBacklog();
    startSending(source);
    report(LiveMeetingTranscriptionStatus::live);
}

void LiveMeetingTranscriptionClient::handleEvent(LiveMeetingAudioSource source, const LiveMeetingTranscriptionEvent& event)
{
    if (const auto* state = std::get_if<LiveMeetingTranscriptionEvent::State>(&event.value)) {
        // Each socket acknowledges only its own source's audio.
        const QString wire = wireString(source);
        std::optional<std::int64_t> furthest;
        for (const ArtifactTranscriptSegment& segment : state->state.transcriptSegments)
            if (segment.source == wire)
                furthest = std::max(furthest.value_or(segment.endMs), segment.endMs);
        if (furthest)
            m_acknowledgedOffsets[source] = std::max(acknowledgedOffset(source).value_or(0), *furthest);
    }
    report(event);
}

void LiveMeetingTranscriptionClient::close(LiveMeetingAudioSource source)
{
    if (!m_isStopping)
        markBackfillGap(source);
    if (auto sender = m_sendTasks.find(source); sender != m_sendTasks.end()) {
        auto task = sender->second;
        m_sendTasks.erase(sender);
        task->request_stop();
    }
    if (auto socket = m_sockets.find(source); socket != m_sockets.end()) {
        auto closing = socket->second;
        m_sockets.erase(socket);
        closing->cancel(1001, std::nullopt);
    }
    if (auto receiver = m_receiveTasks.find(source); receiver != m_receiveTasks.end()) {
        auto task = receiver->second;
        m_receiveTasks.erase(receiver);
        task->request_stop();
    }
    m_readySources.erase(source);
    if (!m_isStopping) {
        m_drainedSources.erase(source);
        if (m_artifactID) {
            m_coverageLost = true;
            report(LiveMeetingTranscriptionStatus::degraded);
            scheduleReconnect(source, *m_artifactID);
            return;
        }
    }
    report(LiveMeetingTranscriptionStatus::unavailable);
}

void LiveMeetingTranscriptionClient::scheduleReconnect(LiveMeetingAudioSource source, const QString& artifactID)
{
    if (m_reconnectTasks.count(source))
        return;
    const int attempt = m_reconnectAttempts[source]++;
    const std::chrono::milliseconds delay = std::min<std::chrono::milliseconds>(std::chrono::milliseconds(250) * (1 << std::min(attempt, 7)), std::chrono::milliseconds(30000));
    auto task = std::make_shared<std::stop_source>();
    m_reconnectTasks[source] = task;
    Detail::reconnectAfter(QPointer<LiveMeetingTranscriptionClient>(this), source, artifactID, delay, task);
}

void LiveMeetingTranscriptionClient::report(LiveMeetingTranscriptionStatus status)
{
    if (status == LiveMeetingTranscriptionStatus::live && (m_journalFailed || journalHoldsMissingAudio()))
        status = LiveMeetingTranscriptionStatus::degraded;
    StatusHandler handler = m_statusHandler;
    if (!handler)
        return;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [handler, status] { handler(status); },
                              Qt::QueuedConnection);
}

void LiveMeetingTranscriptionClient::report(const LiveMeetingTranscriptionEvent& event)
{
    if (!m_artifactID || !m_eventHandler)
        return;
    EventHandler handler = m_eventHandler;
    QMetaObject::invokeMethod(QCoreApplication::instance(),
                              [handler, artifactID = *m_artifactID, event] { handler(artifactID, event); },
                              Qt::QueuedConnection);
}

QCoro::Task<void> LiveMeetingTranscriptionClient::send(QByteArray data, QString sourceName)
{
    const std::optional<LiveMeetingAudioSource> source = Detail::source(sourceName);
    if (!source || data.isEmpty() || m_isStopping)
        co_return;
    if (m_journal && !m_journalFailed) {
        try {
            m_journal->append(data, sourceName);
        } catch (...) {
            m_journalFailed = true;
            m_coverageLost = true;
            report(LiveMeetingTranscriptionStatus::degraded);
        }
    }
    const bool overflowed = m_audioChunkers[*source].append(data);
    if (overflowed) {
        m_coverageLost = true;
        markBackfillGap(*source);
    }
    // Every accepted byte counts, also those the chunker dropped at once.
    m_timeline.recordObserved(data.size(), *source);
    if (overflowed && m_sockets.count(*source))
        close(*source);
    startSending(*source);
}

void LiveMeetingTranscriptionClient::startSending(LiveMeetingAudioSource source)
{
    if (m_sendTasks.count(source) || !m_readySources.count(source))
        return;
    const auto socket = m_sockets.find(source);
    if (socket == m_sockets.end())
        return;
    auto task = std::make_shared<std::stop_source>();
    m_sendTasks[source] = task;
    Detail::drainAudio(QPointer<LiveMeetingTranscriptionClient>(this), source, socket->second, task->get_token());
}

void LiveMeetingTranscriptionClient::markBackfillGap(LiveMeetingAudioSource source)
{
    m_coverageLost = true;
    if (!m_journal)
        return;
    // From the furthest point the service confirmed, else where the current stream began.
    const std::int64_t from = acknowledgedOffset(source).value_or(epochOffset(source).value_or(0));
    try {
        m_journal->markGap(wireString(source), from);
    } catch (const std::exception& error) {
        m_journalFailed = true;
        qCCritical(KestraneLog::sync()).noquote()
            << "Unable to persist live audio gap; error=" + QString::fromUtf8(error.what());
    }
}

void LiveMeetingTranscriptionClient::recoverBacklog()
{
    if (m_backfillTask || !m_artifactID || !m_journal || m_journalFailed || m_isStopping)
        return;
    auto task = std::make_shared<std::stop_source>();
    m_backfillTask = task;
    Detail::backfill(QPointer<LiveMeetingTranscriptionClient>(this), m_lifecycleGeneration, task);
}

void LiveMeetingTranscriptionClient::backfillEnded(std::int64_t generation)
{
    if (generation != m_lifecycleGeneration)
        return;
    m_backfillTask.reset();
    if (std::all_of(m_activeSources.begin(), m_activeSources.end(),
                    [this](LiveMeetingAudioSource source) { return m_readySources.count(source) > 0; }))
        report(LiveMeetingTranscriptionStatus::live);
}

QCoro::Task<bool> LiveMeetingTranscriptionClient::stop()
{
    if (m_stopTask) {
        const std::shared_ptr<LiveMeetingStopRun> run = m_stopTask;
        while (!run->done) {
            auto joining = run->callers.wait();
            co_await joining;
        }
        co_return run->result;
    }
    m_isStopping = true;
    ++m_lifecycleGeneration;
    auto run = std::make_shared<LiveMeetingStopRun>();
    m_stopTask = run;
    QPointer<LiveMeetingTranscriptionClient> self(this);
    Detail::runStop(self, run);
    while (!run->done) {
        auto ending = run->callers.wait();
        co_await ending;
    }
    if (self && m_stopTask == run)
        m_stopTask.reset();
    co_return run->result;
}

QCoro::Task<bool> LiveMeetingTranscriptionClient::finishStopping()
{
    QPointer<LiveMeetingTranscriptionClient> self(this);
    const std::chrono::milliseconds stopDeadline = now() + m_finishTimeout;
    auto watchdog = std::make_shared<std::stop_source>();
    Detail::watchdog(self, m_finishTimeout, m_sleeper, watchdog->get_token());

    if (m_backfillTask) {
        m_backfillTask->request_stop();
        m_backfillTask.reset();
    }
    for (auto& [source, task] : m_reconnectTasks)
        task->request_stop();
    m_reconnectTasks.clear();

    // The paced senders send every full frame still buffered.
    const std::chrono::milliseconds senderDeadline = std::min(now() + std::chrono::milliseconds(6000), stopDeadline);
    while (!m_sendTasks.empty() && now() < senderDeadline) {
        try {
            auto sleeping = m_sleeper(std::chrono::milliseconds(10), {});
            co_await std::move(sleeping);
        } catch (...) {
        }
        if (!self)
            co_return false;
    }
    if (!m_sendTasks.empty()) {
        m_coverageLost = true;
        std::vector<LiveMeetingAudioSource> sending;
        for (const auto& [source, task] : m_sendTasks)
            sending.push_back(source);
        for (LiveMeetingAudioSource source : sending)
            close(source);
    }

    const std::map<LiveMeetingAudioSource, std::shared_ptr<LiveMeetingSocket>> snapshot = m_sockets;
    const auto allOf = [this](const std::set<LiveMeetingAudioSource>& set) {
        return std::all_of(m_activeSources.begin(), m_activeSources.end(),
                           [&set](LiveMeetingAudioSource source) { return set.count(source) > 0; });
    };
    bool covered = !m_coverageLost && !m_journalFailed && !journalHoldsMissingAudio()
        && std::all_of(m_activeSources.begin(), m_activeSources.end(),
                       [&snapshot](LiveMeetingAudioSource source) { return snapshot.count(source) > 0; })
        && allOf(m_readySources);

    for (LiveMeetingAudioSource source : std::vector<LiveMeetingAudioSource>(m_activeSources.begin(), m_activeSources.end())) {
        const auto socket = snapshot.find(source);
        if (socket == snapshot.end())
            continue;
        std::optional<QByteArray> remainder = m_audioChunkers[source].finish();
        if (!remainder)
            continue;
        try {
            auto sending = socket->second->send(LiveMeetingSocketMessage::bytes(std::move(*remainder)));
            co_await std::move(sending);
        } catch (...) {
            covered = false;
        }
        if (!self)
            co_return false;
    }
    for (const auto& [source, socket] : snapshot) {
        try {
            auto sending = socket->send(LiveMeetingSocketMessage::text(QByteArrayLiteral("end")));
            co_await std::move(sending);
        } catch (...) {
            covered = false;
        }
        if (!self)
            co_return false;
    }

    const std::chrono::milliseconds completionDeadline = std::min(now() + std::chrono::milliseconds(10000), stopDeadline);
    const auto drained = [this, &snapshot] {
        return std::all_of(snapshot.begin(), snapshot.end(),
                           [this](const auto& entry) { return m_drainedSources.count(entry.first) > 0; });
    };
    while (!drained() && now() < completionDeadline) {
        try {
            auto sleeping = m_sleeper(std::chrono::milliseconds(25), {});
            co_await std::move(sleeping);
        } catch (...) {
        }
        if (!self)
            co_return false;
    }
    const bool result = covered && !m_coverageLost && allOf(m_drainedSources);

    m_sockets.clear();
    m_readySources.clear();
    m_drainedSources.clear();
    m_audioChunkers.clear();
    for (auto* tasks : {&m_sendTasks, &m_receiveTasks, &m_reconnectTasks}) {
        for (auto& [source, task] : *tasks)
            task->request_stop();
        tasks->clear();
    }
    for (const auto& [source, socket] : snapshot)
        socket->cancel(1000, std::nullopt);
    report(LiveMeetingTranscriptionStatus::unavailable);

    m_artifactID.reset();
    m_recordingSessionID.reset();
    m_activeSources.clear();
    m_timeline = LiveMeetingStreamEpochTimeline::startingAt(0);
    m_coverageLost = false;
    m_isStopping = false;
    watchdog->request_stop();
    co_return result;
}

QCoro::Task<APIRequest> LiveMeetingAPIRequester::liveMeetingTranscriptionRequest(
    QString artifactID, LiveMeetingAudioSource source, qint64 captureOffsetMilliseconds,
    std::optional<QUuid> recordingSessionID, KestraneFoundation::RequestContext context)
{
    return KestraneMac::liveMeetingTranscriptionRequest(m_client, std::move(artifactID), source,
                                                        captureOffsetMilliseconds, recordingSessionID,
                                                        std::move(context));
}

QCoro::Task<void> LiveMeetingAPIRequester::backfillDesktopAudio(QString artifactID, QString source,
                                                                qint64 startMilliseconds, QByteArray pcm,
                                                                QByteArray sha256,
                                                                std::optional<QUuid> recordingSessionID,
                                                                KestraneFoundation::RequestContext context)
{
    return m_client.backfillDesktopAudio(std::move(artifactID), std::move(source), startMilliseconds, std::move(pcm),
                                         recordingSessionID, std::move(context), std::move(sha256));
}

} // namespace KestraneMac
