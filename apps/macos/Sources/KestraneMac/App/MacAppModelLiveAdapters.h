#pragma once

#include <KestraneMac/App/MacAppModelCollaborators.h>

#include <QPointer>

namespace KestraneMac {

class LiveMeetingTranscriptionClient;
class MeetingDetector;

// The meeting detector as the application model drives it: started with the
// session, its poll timer stopped and forgotten at sign-out.
class MeetingDetectorSession final : public MeetingDetection {
public:
    explicit MeetingDetectorSession(MeetingDetector& detector);
    void start() override;
    void invalidateTimer() override;
    std::optional<MeetingCandidate> candidate() const override;
    void dismiss() override;

private:
    QPointer<MeetingDetector> m_detector;
};

// The live-transcription client as the application model drives it; its
// status and events reach the model's onStatus and onEvent.
class LiveTranscriptionSession final : public LiveTranscription {
public:
    explicit LiveTranscriptionSession(LiveMeetingTranscriptionClient& client);
    ~LiveTranscriptionSession() override;
    void prepare(const std::set<LiveMeetingAudioSource>& sources,
                 const std::map<LiveMeetingAudioSource, std::int64_t>& captureStartMillisecondsBySource,
                 std::optional<QString> journalDirectory, std::optional<QString> accountID) override;
    QCoro::Task<void> start(QString artifactID, std::set<LiveMeetingAudioSource> sources,
                            std::int64_t captureOffsetMilliseconds, std::optional<QUuid> recordingSessionID) override;
    QCoro::Task<void> send(QByteArray data, QString source) override;
    QCoro::Task<bool> stop() override;

private:
    QPointer<LiveMeetingTranscriptionClient> m_client;
};

} // namespace KestraneMac
