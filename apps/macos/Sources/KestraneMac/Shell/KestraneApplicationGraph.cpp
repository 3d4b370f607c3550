#include <KestraneMac/Shell/KestraneApplicationGraph.h>

#include <KestraneMac/Phone/CallBridgeEngine.h>
#include <KestraneMac/Phone/PhoneCoordinator.h>

#include <KestraneMac/App/CalendarCoordinator.h>
#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/App/MacAppModelAdapters.h>
#include <KestraneMac/App/MacAppModelLiveAdapters.h>
#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Capabilities/MacSystemCapabilityClient.h>
#include <KestraneMac/Capture/CaptureGuideEngine.h>
#include <KestraneMac/Capture/LiveMeetingAudioQueueRouter.h>
#include <KestraneMac/Capture/LiveMeetingTranscriptionClient.h>
#include <KestraneMac/Capture/LiveMeetingTranscriptionRecords.h>
#include <KestraneMac/Capture/MeetNativeHostInstaller.h>
#include <KestraneMac/Capture/MeetSpeakerNotificationBridge.h>
#include <KestraneMac/Capture/MeetingDetector.h>
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Networking/AgentEventStream.h>
#include <KestraneMac/Networking/APIEnvironment.h>
#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Persistence/ArtifactReadCache.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>

#include <KestraneDocuments/Vocabulary/DocumentVocabularyFiles.h>
#include <KestraneFoundation/ApplicationFolders.h>
#include <KestraneFoundation/BuildSettings.h>
#include <KestraneFoundation/StartupDeferral.h>
#include <KestranePlatform/ApplicationBundle.h>
#include <KestranePlatform/WindowListProvider.h>

#include <QDBusConnection>
#include <QDir>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

namespace KestraneMac {

void applyLiveTranscriptionStatus(MacAppModel& model, LiveMeetingTranscriptionStatus status)
{
    // Only the signed-in account's own capture reports (both absent counts as the same).
    if (!model.isAuthenticated() || model.activeCaptureAccountID() != model.artifactAccountID())
        return;
    model.setLiveMeetingTranscriptionStatus(status);
}

KestraneApplicationGraph::KestraneApplicationGraph(Options options)
{
    const auto bundle = KestranePlatform::ApplicationBundle::main();
    m_bundleIdentifier = options.bundleIdentifier.value_or(
        bundle.identifier().value_or(QString::fromLatin1(KestraneFoundation::BuildSettings::developmentBundleIdentifier)));
    m_displayName = KestraneFoundation::applicationFolderName(m_bundleIdentifier);
    const std::optional<QString> supportRoot = options.applicationSupportRoot;

    // The API client over the build's service, the shared keychain store and
    // the process's one network session.
    m_network = std::make_unique<QNetworkAccessManager>();
    m_api = std::make_unique<KestraneAPIClient>(options.baseURL.value_or(APIEnvironment::current().baseURL()),
                                                options.credentials ? options.credentials : CredentialStore::shared(),
                                                m_network.get(), APIClientMetadata::fromBundle(bundle));
    // The capture queue in the build's own folder.
    m_queueStore = std::make_unique<CaptureQueueStore>(supportRoot, m_displayName);
    m_capabilities = std::make_unique<MacCapabilityStore>(
        options.capabilityClient ? options.capabilityClient : std::make_shared<MacSystemCapabilityClient>());
    m_readCache = std::make_shared<ArtifactReadCache>(supportRoot);

    // The model's collaborators, each before the one it is handed to.
    MacAppModel::Collaborators c;
    m_meetingDetector = std::make_unique<MeetingDetector>(std::make_shared<KestranePlatform::X11WindowListProvider>());
    c.meetingDetector = std::make_unique<MeetingDetectorSession>(*m_meetingDetector);
    c.vocabularyFiles = std::make_shared<KestraneDocuments::DocumentVocabularyFiles>(
        options.choiceListRoot.value_or(KestraneDocuments::DocumentVocabularyFiles::defaultRoot()));
    c.artifactDocuments = documentDomainSessionOf(
        std::make_unique<ArtifactDocumentDomain>(m_api.get(), c.vocabularyFiles,
                                                 supportRoot ? std::optional(QDir(*supportRoot).filePath(m_displayName))
                                                             : std::nullopt));
    c.artifactReadCache = readCachingOf(m_readCache);
    m_liveMeetingTranscription = std::make_unique<LiveMeetingTranscriptionClient>(*m_api);
    c.liveMeetingTranscription = std::make_unique<LiveTranscriptionSession>(*m_liveMeetingTranscription);
    m_captureGuides = std::make_unique<CaptureGuideEngine>(m_api.get(), m_network.get(), m_bundleIdentifier, supportRoot);
    auto guides = std::make_unique<CaptureGuideEngineSession>(*m_captureGuides);
    CaptureGuideEngineSession* guideSession = guides.get();
    c.captureGuides = std::move(guides);
    // Listens for the Chrome helper's speaker notices from here on.
    m_meetSpeakerBridge = std::make_unique<MeetSpeakerNotificationBridge>(QDBusConnection::sessionBus(), m_bundleIdentifier);
    m_capture = std::make_unique<CaptureCoordinator>(*m_queueStore, *m_meetSpeakerBridge, *m_capabilities,
                                                     std::make_unique<LiveMeetingAudioQueueRouter>(),
                                                     options.captureEnvironment);
    c.captureCoordinator = m_capture.get();
    auto calendar = std::make_unique<CalendarCoordinator>(*m_api);
    m_calendar = calendar.get();
    c.calendar = std::move(calendar);
    // The main and the meeting assistant, owned by the model and reached
    // here as themselves by the screens.
    // Voice conversations run on the hidden voice page unless the caller builds them.
    const VoiceAssistantSessionFactory makeVoiceSession =
        options.makeVoiceSession ? options.makeVoiceSession : VoiceAssistantSessionFactory(&VoiceAssistantSessionModel::make);
    const auto makeAssistant = [&](AssistantModel::Surface surface) {
        return std::make_unique<AssistantModel>(*m_api, *m_capabilities, AgentEventStream::live(m_api.get(), m_network.get()),
                                                std::move(surface), makeVoiceSession,
                                                options.captureEnvironment.defaults);
    };
    auto assistant = makeAssistant(AssistantModel::Surface::mainAssistant());
    m_assistant = assistant.get();
    c.assistant = std::move(assistant);
    auto meetingAssistant = makeAssistant(AssistantModel::Surface::meetingAssistant());
    m_meetingAssistant = meetingAssistant.get();
    c.meetingAssistant = std::move(meetingAssistant);
    // The softphone, owned by the model and reached here by the screens and panels.
    auto phone = std::make_unique<PhoneCoordinator>(*m_api, m_capabilities.get());
    m_phone = phone.get();
    c.phone = std::move(phone);
    c.makeArtifactSync = artifactSyncCoordinatorOver;
    m_model = std::make_unique<MacAppModel>(*m_api, *m_queueStore, *m_capabilities, std::move(c));

    // The callbacks between the collaborators and the model, now that all
    // exist. The transcription client takes its status handler in a task of
    // its own, once the graph is built.
    QTimer::singleShot(0, m_liveMeetingTranscription.get(),
                       [client = m_liveMeetingTranscription.get(), model = QPointer<MacAppModel>(m_model.get())] {
                           client->setStatusHandler([model](LiveMeetingTranscriptionStatus status) {
                               if (model)
                                   applyLiveTranscriptionStatus(*model, status);
                           });
                       });
    guideSession->installHandlers();
    // Written after the first frame of a start: the browsers read it only
    // when the extension next connects.
    KestraneFoundation::StartupDeferral::afterFirstFrame(
        m_model.get(), [install = std::move(options.installNativeHost)] {
            if (install)
                install();
            else
                MeetNativeHostInstaller::install();
        });

    // The updater holds a relaunch back while quitting would cut something off.
    MacAppModel* model = m_model.get();
    m_updates = std::make_unique<KestraneUpdateCoordinator>(
        options.updateChannel.value_or(KestraneUpdateChannels::current()),
        [model] { return model->terminationSafety().canTerminateSafely(); }, std::move(options.makeUpdaterBackend));
}

KestraneApplicationGraph::~KestraneApplicationGraph() = default;

} // namespace KestraneMac
