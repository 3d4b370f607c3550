#include <KestraneMac/App/MacAppModelCollaborators.h>

#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <QObject>
#include <QPointer>

namespace KestraneMac {

namespace InactiveCollaboratorsDetail {

class InactiveMeetingDetection final : public MeetingDetection {
public:
    void start() override {}
    void invalidateTimer() override {}
};

class InactiveAssistant final : public AssistantSession {
public:
    QCoro::Task<void> refreshCapabilities() override { co_return; }
    QCoro::Task<void> reset() override { co_return; }
    bool isVoiceSessionActive() const override { return false; }
    QCoro::Task<void> endVoiceSessionForSignOut() override { co_return; }
};

class InactiveCaptureGuides final : public CaptureGuideCoordination {
public:
    QCoro::Task<void> activate(QString) override { co_return; }
    QCoro::Task<void> invalidate() override { co_return; }
    void setOnline(bool) override {}
    std::optional<KestraneDocuments::RecordingPlaybackPermission> admittedPlaybackPermission() const override
    {
        return std::nullopt;
    }
    void stopPlayback() override {}
};

class InactiveLiveTranscription final : public LiveTranscription {
public:
    QCoro::Task<bool> stop() override { co_return true; }
};

class CoordinatorCaptureState final : public CaptureState {
public:
    explicit CoordinatorCaptureState(CaptureCoordinator& coordinator) : m_coordinator(&coordinator)
    {
        m_connection = QObject::connect(&coordinator, &CaptureCoordinator::phaseChanged, [this] {
            if (onChange)
                onChange();
        });
    }
    ~CoordinatorCaptureState() override { QObject::disconnect(m_connection); }

    CapturePhase phase() const override { return m_coordinator ? m_coordinator->phase() : CapturePhase(); }
    std::optional<QUuid> activeID() const override
    {
        return m_coordinator ? m_coordinator->activeID() : std::optional<QUuid>();
    }
    void pause() override
    {
        if (m_coordinator)
            m_coordinator->pause();
    }
    void detachLiveAudio() override
    {
        if (m_coordinator)
            m_coordinator->setLiveAudioHandler(nullptr);
    }
    QString note() const override { return m_coordinator ? m_coordinator->note() : QString(); }
    bool hasAttachments() const override { return m_coordinator && !m_coordinator->attachments().empty(); }
    void setProjectID(std::optional<QString> projectID) override
    {
        if (m_coordinator)
            m_coordinator->setProjectID(std::move(projectID));
    }
    CaptureMode mode() const override { return m_coordinator ? m_coordinator->mode() : CaptureMode::meeting; }
    void routeLiveAudio(LiveMeetingAudioRouter::Handler handler) override
    {
        if (m_coordinator)
            m_coordinator->setLiveAudioHandler(std::move(handler));
    }

private:
    QPointer<CaptureCoordinator> m_coordinator;
    QMetaObject::Connection m_connection;
};

} // namespace InactiveCollaboratorsDetail

namespace InactiveCollaborators {

std::unique_ptr<MeetingDetection> meetingDetection()
{
    return std::make_unique<InactiveCollaboratorsDetail::InactiveMeetingDetection>();
}
std::unique_ptr<AssistantSession> assistant() { return std::make_unique<InactiveCollaboratorsDetail::InactiveAssistant>(); }
std::unique_ptr<CaptureGuideCoordination> captureGuides()
{
    return std::make_unique<InactiveCollaboratorsDetail::InactiveCaptureGuides>();
}
std::unique_ptr<LiveTranscription> liveTranscription()
{
    return std::make_unique<InactiveCollaboratorsDetail::InactiveLiveTranscription>();
}

} // namespace InactiveCollaborators

std::unique_ptr<CaptureState> captureStateOf(CaptureCoordinator& coordinator)
{
    return std::make_unique<InactiveCollaboratorsDetail::CoordinatorCaptureState>(coordinator);
}

} // namespace KestraneMac
