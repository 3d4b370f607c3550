/*
 * Forwards the application model's calls to the meeting detector, the transcription client and the
 * capture guide engine. Detector and client are held through QPointer, so once either is destroyed
 * its wrapper does nothing or gives a fixed answer. The engine is held by reference and must
 * outlive its session. Transcription also runs the other way: the wrapper's constructor installs
 * handlers on the client that pass status and events to onStatus and onEvent, and its destructor
 * takes them off again.
 */
#include <KestraneMac/App/MacAppModelLiveAdapters.h>

#include <KestraneMac/Capture/CaptureGuideCoordinator.h>
#include <KestraneMac/Capture/CaptureGuideEngine.h>
#include <KestraneMac/Capture/CaptureGuideSourcePlayback.h>
#include <KestraneMac/Capture/LiveMeetingTranscriptionClient.h>
#include <KestraneMac/Capture/MeetingDetector.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneFoundation/Cancellation.h>

#include <QCoroTask>

namespace KestraneMac {

MeetingDetectorSession::MeetingDetectorSession(MeetingDetector& detector)
    : m_detector(&detector)
{
}

void MeetingDetectorSession::start()
{
    if (m_detector)
        m_detector->start();
}

void MeetingDetectorSession::invalidateTimer()
{
    if (m_detector)
        m_detector->stop();
}

std::optional<MeetingCandidate> MeetingDetectorSession::candidate() const
{
    // A destroyed detector reads as no meeting found.
    return m_detector ? m_detector->candidate() : std::nullopt;
}

void MeetingDetectorSession::dismiss()
{
    if (m_detector)
        m_detector->dismiss();
}

LiveTranscriptionSession::LiveTranscriptionSession(LiveMeetingTranscriptionClient& client)
    : m_client(&client)
    , m_self(std::make_shared<LiveTranscriptionSession*>(this))
{
    // The handlers reach this object through a weak pointer to a shared cell that holds its
    // address. Capturing this directly would leave them with a dangling pointer if one ran after
    // the session was destroyed.
    const std::weak_ptr<LiveTranscriptionSession*> self = m_self;
    client.setStatusHandler([self](LiveMeetingTranscriptionStatus status) {
        const auto session = self.lock();
        if (session && (*session)->onStatus)
            (*session)->onStatus(status);
    });
    client.setEventHandler([self](QString artifactID, LiveMeetingTranscriptionEvent event) {
        const auto session = self.lock();
        if (session && (*session)->onEvent)
            (*session)->onEvent(std::move(artifactID), std::move(event));
    });
}

LiveTranscriptionSession::~LiveTranscriptionSession()
{
    // Emptied before the handlers are removed, so a handler that still runs during the teardown
    // finds no session and returns.
    m_self.reset();
    if (m_client) {
        m_client->setStatusHandler(nullptr);
        m_client->setEventHandler(nullptr);
    }
}

void LiveTranscriptionSession::prepare(const std::set<LiveMeetingAudioSource>& sources,
                                       const std::map<LiveMeetingAudioSource, std::int64_t>& captureStartMillisecondsBySource,
                                       std::optional<QString> journalDirectory, std::optional<QString> accountID)
{
    if (m_client)
        m_client->prepare(sources, captureStartMillisecondsBySource, std::move(journalDirectory), std::move(accountID));
}

QCoro::Task<void> LiveTranscriptionSession::start(QString artifactID, std::set<LiveMeetingAudioSource> sources,
                                                  std::int64_t captureOffsetMilliseconds,
                                                  std::optional<QUuid> recordingSessionID)
{
    QPointer<LiveMeetingTranscriptionClient> client = m_client;
    // A start without a client ends as a cancellation, so the caller cannot take it for a running
    // transcription. In contrast, send drops its data quietly and stop reports true.
    if (!client)
        throw KestraneFoundation::CancellationError();
    auto starting = client->start(std::move(artifactID), std::move(sources), captureOffsetMilliseconds, recordingSessionID);
    co_await std::move(starting);
}

QCoro::Task<void> LiveTranscriptionSession::send(QByteArray data, QString source)
{
    QPointer<LiveMeetingTranscriptionClient> client = m_client;
    if (!client)
        co_return;
    auto sending = client->send(std::move(data), std::move(source));
    co_await std::move(sending);
}

QCoro::Task<bool> LiveTranscriptionSession::stop()
{
    // The client may go away with its capture; then there is nothing to end.
    QPointer<LiveMeetingTranscriptionClient> client = m_client;
    if (!client)
        co_return true;
    auto stopping = client->stop();
    const bool complete = co_await std::move(stopping);
    co_return complete;
}

CaptureGuideEngineSession::CaptureGuideEngineSession(CaptureGuideEngine& engine)
    : m_engine(engine)
{
}

QCoro::Task<void> CaptureGuideEngineSession::activate(QString accountID)
{
    auto activating = m_engine.coordinator().activate(std::move(accountID));
    co_await std::move(activating);
}

QCoro::Task<void> CaptureGuideEngineSession::invalidate()
{
    auto invalidating = m_engine.coordinator().invalidate();
    co_await std::move(invalidating);
}

void CaptureGuideEngineSession::setOnline(bool online)
{
    m_engine.coordinator().setOnline(online);
}

std::optional<KestraneDocuments::RecordingPlaybackPermission> CaptureGuideEngineSession::admittedPlaybackPermission() const
{
    return m_engine.playback().admittedPermission();
}

void CaptureGuideEngineSession::stopPlayback()
{
    m_engine.playback().stop();
}

// Passes the two callbacks held by this session to the engine, one to its coordinator and one to
// its playback. They should be filled in before this call.
void CaptureGuideEngineSession::installHandlers()
{
    // The engine lives as long as this session; the handlers hold the model weakly.
    m_engine.coordinator().setOnAuthenticationLoss(onAuthenticationLoss);
    m_engine.playback().setPermission(playbackPermission);
}

} // namespace KestraneMac
