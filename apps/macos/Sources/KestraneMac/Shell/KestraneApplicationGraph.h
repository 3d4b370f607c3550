#pragma once

#include <KestraneMac/App/VoiceAssistantSession.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Updates/KestraneUpdateChannel.h>
#include <KestraneMac/Updates/KestraneUpdateCoordinator.h>

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QSettings;

namespace KestraneMac {

class ArtifactReadCache;
class CalendarCoordinator;
class AssistantModel;
enum class LiveMeetingTranscriptionStatus;
class CaptureGuideEngine;
class CaptureQueueStore;
class CredentialStore;
class KestraneAPIClient;
class LiveMeetingTranscriptionClient;
class MacAppModel;
class MacCapabilityStore;
class PhoneCoordinator;
class MacSystemCapabilityProviding;
class MeetSpeakerNotificationBridge;
class MeetingDetector;

// The process-wide objects, built once at start in a fixed order: the API
// client, the capture queue, the capabilities, the read cache, the
// application model with its collaborators and, last, the update coordinator.
// The model's collaborators exist before the model; the callbacks between
// them are installed once all exist, and the Chrome host manifest is written
// last. Nothing starts here: bootstrap and sign-in start the session's work.
class KestraneApplicationGraph final {
public:
    // What tests replace; empty members take the real ones of the running build.
    struct Options {
        std::optional<QUrl> baseURL;
        std::optional<QString> bundleIdentifier;
        // Parent of the build's folder holding the capture queue, the read
        // cache, the document files and the capture guides.
        std::optional<QString> applicationSupportRoot;
        // Where the choice lists are cached.
        std::optional<QString> choiceListRoot;
        std::shared_ptr<CredentialStore> credentials;
        std::shared_ptr<MacSystemCapabilityProviding> capabilityClient;
        CaptureCoordinatorEnvironment captureEnvironment;
        std::optional<KestraneUpdateChannel> updateChannel;
        KestraneUpdateCoordinator::BackendFactory makeUpdaterBackend;
        std::function<void()> installNativeHost;
        // Builds a voice conversation's session model; without one the
        // assistants build it on the hidden voice page.
        VoiceAssistantSessionFactory makeVoiceSession;
    };

    explicit KestraneApplicationGraph(Options options);
    ~KestraneApplicationGraph();
    KestraneApplicationGraph(const KestraneApplicationGraph&) = delete;
    KestraneApplicationGraph& operator=(const KestraneApplicationGraph&) = delete;

    // "Kestrane", "Kestrane Local" or "Kestrane Dev".
    const QString& displayName() const { return m_displayName; }
    const QString& bundleIdentifier() const { return m_bundleIdentifier; }

    KestraneAPIClient& api() const { return *m_api; }
    CaptureQueueStore& queueStore() const { return *m_queueStore; }
    MacCapabilityStore& capabilities() const { return *m_capabilities; }
    // The model's phone.
    PhoneCoordinator& phone() const { return *m_phone; }
    MacAppModel& model() const { return *m_model; }
    // The model's two assistants, for the screens that need more than its view of them.
    AssistantModel& assistant() const { return *m_assistant; }
    AssistantModel& meetingAssistant() const { return *m_meetingAssistant; }
    KestraneUpdateCoordinator& updates() const { return *m_updates; }
    CaptureCoordinator& capture() const { return *m_capture; }
    MeetingDetector& meetingDetector() const { return *m_meetingDetector; }
    // The model's calendar, which the screens and the shell read directly.
    CalendarCoordinator& calendar() const { return *m_calendar; }
    LiveMeetingTranscriptionClient& liveMeetingTranscription() const { return *m_liveMeetingTranscription; }
    // The capture guides' coordinator and shared player, for the live-notes views.
    CaptureGuideEngine& captureGuides() const { return *m_captureGuides; }
    // Google Meet speaker names relayed by the Chrome helper.
    MeetSpeakerNotificationBridge& meetSpeakerBridge() const { return *m_meetSpeakerBridge; }

private:
    QString m_bundleIdentifier;
    QString m_displayName;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<KestraneAPIClient> m_api;
    std::unique_ptr<CaptureQueueStore> m_queueStore;
    std::unique_ptr<MacCapabilityStore> m_capabilities;
    PhoneCoordinator* m_phone = nullptr;
    std::shared_ptr<ArtifactReadCache> m_readCache;
    // Collaborators the model reads through its interfaces; they outlive it.
    std::unique_ptr<MeetingDetector> m_meetingDetector;
    std::unique_ptr<LiveMeetingTranscriptionClient> m_liveMeetingTranscription;
    std::unique_ptr<CaptureGuideEngine> m_captureGuides;
    std::unique_ptr<MeetSpeakerNotificationBridge> m_meetSpeakerBridge;
    std::unique_ptr<CaptureCoordinator> m_capture;
    std::unique_ptr<MacAppModel> m_model;
    // Owned by the model.
    CalendarCoordinator* m_calendar = nullptr;
    AssistantModel* m_assistant = nullptr;
    AssistantModel* m_meetingAssistant = nullptr;
    std::unique_ptr<KestraneUpdateCoordinator> m_updates;
};

// The transcription client's status, as the model keeps it.
void applyLiveTranscriptionStatus(MacAppModel& model, LiveMeetingTranscriptionStatus status);

} // namespace KestraneMac
