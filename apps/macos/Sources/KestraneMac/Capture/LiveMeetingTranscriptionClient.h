#pragma once

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/Injectables.h>
#include <KestranePlatform/ContinuousSleep.h>
#include <KestraneMac/Networking/LiveMeetingAudioRouter.h>
#include <KestraneMac/Capture/LiveMeetingPCMChunker.h>
#include <KestraneMac/Capture/LiveMeetingTranscriptionRecords.h>
#include <KestraneMac/Networking/APIRequest.h>

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>

namespace KestraneFoundation {
class WorkerQueue;
}

namespace KestraneMac {

class DesktopAudioJournal;
class KestraneAPIClient;
class LiveMeetingSocket;
struct LiveMeetingStopRun;

// What the live transcription client needs of the service: the socket request
// of one source and the upload of missed audio.
class LiveMeetingTranscriptionRequesting {
public:
    virtual ~LiveMeetingTranscriptionRequesting() = default;
    virtual QCoro::Task<APIRequest> liveMeetingTranscriptionRequest(QString artifactID, LiveMeetingAudioSource source,
                                                                    qint64 captureOffsetMilliseconds,
                                                                    std::optional<QUuid> recordingSessionID,
                                                                    KestraneFoundation::RequestContext context) = 0;
    // Returns only once the service holds the piece or no longer needs it;
    // `sha256` is the piece's digest.
    virtual QCoro::Task<void> backfillDesktopAudio(QString artifactID, QString source, qint64 startMilliseconds,
                                                   QByteArray pcm, QByteArray sha256,
                                                   std::optional<QUuid> recordingSessionID,
                                                   KestraneFoundation::RequestContext context) = 0;
};

// The continuous clock of live transcription (keeps counting while the
// computer sleeps), as time since an arbitrary origin.
using LiveMeetingContinuousClock = std::function<std::chrono::milliseconds()>;
LiveMeetingContinuousClock liveMeetingContinuousClock();

// Streams each audio source of a running capture to its live-transcription
// socket at real-time pace, keeps everything in the capture's live-audio
// journal and uploads what the streams missed, and hands the service's
// answers and one status to the application model. A failure never stops the
// recording: it ends in a status and, where possible, a reconnect. Lives on
// the main thread; its operations interleave only where they await.
class LiveMeetingTranscriptionClient final : public QObject {
    Q_OBJECT
public:
    using SocketFactory = std::function<std::shared_ptr<LiveMeetingSocket>(const APIRequest&)>;
    using StatusHandler = std::function<void(LiveMeetingTranscriptionStatus)>;
    using EventHandler = std::function<void(QString artifactID, LiveMeetingTranscriptionEvent)>;

    struct Timing {
        std::chrono::milliseconds finishTimeout{16000};
        LiveMeetingContinuousClock clock = liveMeetingContinuousClock();
        // The stop limit and the back-offs keep counting while the machine sleeps.
        KestraneFoundation::Sleeper sleeper = KestranePlatform::continuousSleeper();
    };

    LiveMeetingTranscriptionClient(std::shared_ptr<LiveMeetingTranscriptionRequesting> api, Timing timing,
                                   SocketFactory makeSocket, QObject* parent = nullptr);
    // The application's client: sockets are WebSockets (LiveMeetingWebSocket), the stop limit 16 s.
    explicit LiveMeetingTranscriptionClient(KestraneAPIClient& api, QObject* parent = nullptr);
    // Makes WebSockets with the request's URL and headers.
    static SocketFactory webSocketFactory();
    ~LiveMeetingTranscriptionClient() override;

    void setStatusHandler(StatusHandler handler) { m_statusHandler = std::move(handler); }
    void setEventHandler(EventHandler handler) { m_eventHandler = std::move(handler); }

    // A capture starts recording: sources, where each begins on the capture's
    // time line, and the folder and account of its live-audio journal. Does
    // nothing while a capture still streams.
    void prepare(const std::set<LiveMeetingAudioSource>& sources,
                 const std::map<LiveMeetingAudioSource, std::int64_t>& captureStartMillisecondsBySource,
                 std::optional<QString> journalDirectory, std::optional<QString> accountID);
    // The capture's artifact exists: opens a socket per source. Throws when one
    // cannot be opened (status unavailable); CancellationError while stopping.
    QCoro::Task<void> start(QString artifactID, std::set<LiveMeetingAudioSource> sources,
                            std::int64_t captureOffsetMilliseconds, std::optional<QUuid> recordingSessionID);
    // One chunk of PCM of a source ("microphone" or "system"); never waits for the network.
    QCoro::Task<void> send(QByteArray data, QString source);
    // Flushes, ends and closes every stream; true when the live streams
    // covered the whole capture. Ends by itself shortly after the stop limit.
    QCoro::Task<bool> stop();

    // For tests and diagnostics.
    bool isStopping() const { return m_isStopping; }
    bool coverageLost() const { return m_coverageLost; }
    std::int64_t lifecycleGeneration() const { return m_lifecycleGeneration; }
    std::optional<QString> artifactID() const { return m_artifactID; }
    bool hasSocket(LiveMeetingAudioSource source) const { return m_sockets.count(source) > 0; }
    bool isReady(LiveMeetingAudioSource source) const { return m_readySources.count(source) > 0; }
    bool isSending(LiveMeetingAudioSource source) const { return m_sendTasks.count(source) > 0; }
    bool hasPendingReconnect(LiveMeetingAudioSource source) const { return m_reconnectTasks.count(source) > 0; }
    bool isBackfilling() const { return m_backfillTask != nullptr; }
    qsizetype bufferedBytes(LiveMeetingAudioSource source) const;
    std::optional<std::int64_t> acknowledgedOffset(LiveMeetingAudioSource source) const;
    std::optional<std::int64_t> epochOffset(LiveMeetingAudioSource source) const;
    DesktopAudioJournal* journal() const { return m_journal.get(); }

private:
    using StopSource = std::shared_ptr<std::stop_source>;
    struct Detail;
    friend struct Detail;

    QCoro::Task<void> openSocket(LiveMeetingAudioSource source, QString artifactID, std::stop_token stop);
    void close(LiveMeetingAudioSource source);
    void scheduleReconnect(LiveMeetingAudioSource source, const QString& artifactID);
    QCoro::Task<bool> finishStopping();
    bool holdsSocket(LiveMeetingAudioSource source, const std::shared_ptr<LiveMeetingSocket>& socket) const;
    void handleReady(LiveMeetingAudioSource source);
    void handleEvent(LiveMeetingAudioSource source, const LiveMeetingTranscriptionEvent& event);
    void report(LiveMeetingTranscriptionStatus status);
    void report(const LiveMeetingTranscriptionEvent& event);
    void startSending(LiveMeetingAudioSource source);
    void markBackfillGap(LiveMeetingAudioSource source);
    void recoverBacklog();
    void backfillEnded(std::int64_t generation);
    bool journalHoldsMissingAudio() const;
    std::chrono::milliseconds now() const { return m_clock(); }

    std::shared_ptr<LiveMeetingTranscriptionRequesting> m_api;
    SocketFactory m_makeSocket;
    std::chrono::milliseconds m_finishTimeout;
    LiveMeetingContinuousClock m_clock;
    KestraneFoundation::Sleeper m_sleeper;

    std::map<LiveMeetingAudioSource, std::shared_ptr<LiveMeetingSocket>> m_sockets;
    std::map<LiveMeetingAudioSource, StopSource> m_receiveTasks;
    std::map<LiveMeetingAudioSource, StopSource> m_sendTasks;
    std::map<LiveMeetingAudioSource, StopSource> m_reconnectTasks;
    std::set<LiveMeetingAudioSource> m_readySources;
    std::set<LiveMeetingAudioSource> m_drainedSources;
    std::map<LiveMeetingAudioSource, LiveMeetingPCMChunker> m_audioChunkers;
    bool m_isStopping = false;
    std::shared_ptr<LiveMeetingStopRun> m_stopTask;
    std::optional<QString> m_artifactID;
    std::optional<QUuid> m_recordingSessionID;
    std::set<LiveMeetingAudioSource> m_activeSources;
    LiveMeetingStreamEpochTimeline m_timeline;
    std::map<LiveMeetingAudioSource, int> m_reconnectAttempts;
    bool m_coverageLost = false;
    std::int64_t m_lifecycleGeneration = 0;
    std::unique_ptr<DesktopAudioJournal> m_journal;
    bool m_journalFailed = false;
    StopSource m_backfillTask;
    // Reads and hashes each range the backfill sends, off the main thread.
    std::unique_ptr<KestraneFoundation::WorkerQueue> m_backfillReader;
    std::map<LiveMeetingAudioSource, std::int64_t> m_epochOffsets;
    std::map<LiveMeetingAudioSource, std::int64_t> m_acknowledgedOffsets;
    std::optional<QString> m_captureAccountID;
    StatusHandler m_statusHandler;
    EventHandler m_eventHandler;
};

// The API client as the live transcription client's service.
class LiveMeetingAPIRequester final : public LiveMeetingTranscriptionRequesting {
public:
    explicit LiveMeetingAPIRequester(KestraneAPIClient& client) : m_client(client) {}
    QCoro::Task<APIRequest> liveMeetingTranscriptionRequest(QString artifactID, LiveMeetingAudioSource source,
                                                            qint64 captureOffsetMilliseconds,
                                                            std::optional<QUuid> recordingSessionID,
                                                            KestraneFoundation::RequestContext context) override;
    QCoro::Task<void> backfillDesktopAudio(QString artifactID, QString source, qint64 startMilliseconds, QByteArray pcm,
                                           QByteArray sha256, std::optional<QUuid> recordingSessionID,
                                           KestraneFoundation::RequestContext context) override;

private:
    KestraneAPIClient& m_client;
};

} // namespace KestraneMac
