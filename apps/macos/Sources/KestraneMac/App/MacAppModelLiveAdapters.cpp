#include <KestraneMac/App/MacAppModelLiveAdapters.h>

#include <KestraneMac/Capture/LiveMeetingTranscriptionClient.h>
#include <KestraneMac/Capture/MeetingDetector.h>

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
    return m_detector ? m_detector->candidate() : std::nullopt;
}

void MeetingDetectorSession::dismiss()
{
    if (m_detector)
        m_detector->dismiss();
}

LiveTranscriptionSession::LiveTranscriptionSession(LiveMeetingTranscriptionClient& client)
    : m_client(&client)
{
    client.setStatusHandler([this](LiveMeetingTranscriptionStatus status) {
        if (onStatus)
            onStatus(status);
    });
    client.setEventHandler([this](QString artifactID, LiveMeetingTranscriptionEvent event) {
        if (onEvent)
            onEvent(std::move(artifactID), std::move(event));
    });
}

LiveTranscriptionSession::~LiveTranscriptionSession()
{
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

} // namespace KestraneMac
