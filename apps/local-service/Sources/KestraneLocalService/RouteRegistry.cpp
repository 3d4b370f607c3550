/*
 * Gathers the service's route registration in one function: each group of routes has a registrar
 * defined elsewhere, and registerAllRoutes calls them one after another on the same service.
 */
#include <KestraneLocalService/LocalService.h>

namespace KestraneLocalService {

// Declared here by hand, so name, namespace and parameter must match the definition exactly; a
// mismatch shows up only when linking.
void registerHealthRoutes(LocalService& service);
void registerCaptureLifecycleRoutes(LocalService& service);
void registerAuthRoutes(LocalService& service);
void registerArtifactRoutes(LocalService& service);
void registerAccountRoutes(LocalService& service);
void registerAssistantSkillRoutes(LocalService& service);
void registerAgentRoutes(LocalService& service);
void registerVoiceRoutes(LocalService& service);
void registerArtifactEventRoutes(LocalService& service);
void registerDocumentRoutes(LocalService& service);
void registerCaptureActionRoutes(LocalService& service);
void registerLiveTranscriptionRoutes(LocalService& service);
void registerVocabularyRoutes(LocalService& service);
void registerCaptureGuideRoutes(LocalService& service);

void registerUpdateRoutes(LocalService& service);

void registerRecordingSessionRoutes(LocalService& service);
void registerCaptureControlRoutes(LocalService& service);
void registerLiveSyncRoutes(LocalService& service);
void registerTelephonyRoutes(LocalService& service);
void registerFeedSeedRoutes(LocalService& service);

// A new group needs both a declaration above and a call here. A declaration without its call still
// compiles and links, and that group's routes are then simply not registered by this function. The
// calls run in the order written.
void registerAllRoutes(LocalService& service)
{
    registerCaptureControlRoutes(service);
    registerHealthRoutes(service);
    registerCaptureLifecycleRoutes(service);
    registerAuthRoutes(service);
    registerArtifactRoutes(service);
    registerAccountRoutes(service);
    registerAssistantSkillRoutes(service);
    registerAgentRoutes(service);
    registerVoiceRoutes(service);
    registerArtifactEventRoutes(service);
    registerDocumentRoutes(service);
    registerCaptureActionRoutes(service);
    registerLiveTranscriptionRoutes(service);
    registerVocabularyRoutes(service);
    registerCaptureGuideRoutes(service);

    registerUpdateRoutes(service);

    registerRecordingSessionRoutes(service);
    registerLiveSyncRoutes(service);
    registerTelephonyRoutes(service);
    registerFeedSeedRoutes(service);
}

} // namespace KestraneLocalService
