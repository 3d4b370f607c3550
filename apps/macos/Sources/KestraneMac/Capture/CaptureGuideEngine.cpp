/*
 * Builds the capture guide objects and owns them together: the coordinator shares the repository
 * and borrows the player through a raw pointer. After construction the engine's own part is to
 * stop the player when the permission changes.
 */
#include <KestraneMac/Capture/CaptureGuideEngine.h>

#include <KestraneMac/Capture/CaptureGuideCoordinator.h>
#include <KestraneMac/Capture/CaptureGuideSourcePlayback.h>
#include <KestraneMac/Networking/CaptureGuideEventStream.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Persistence/CaptureGuideRepository.h>

#include <KestraneFoundation/ApplicationFolders.h>

namespace KestraneMac {

// Members initialise in their declared order, so the player and repository exist before the
// coordinator takes them. Destruction runs in reverse, and the coordinator goes while its player
// pointer is still valid.
CaptureGuideEngine::CaptureGuideEngine(KestraneAPIClient* api, QNetworkAccessManager* session, const QString& bundleIdentifier,
                                       std::optional<QString> baseDirectory)
    : m_playback(std::make_unique<CaptureGuideSourcePlayback>())
    , m_repository(std::make_shared<CaptureGuideFileRepository>(std::move(baseDirectory),
                                                                KestraneFoundation::applicationFolderName(bundleIdentifier)))
    , m_coordinator(std::make_unique<CaptureGuideCoordinator>(m_repository, api, CaptureGuideEventStream::live(api, session),
                                                              m_playback.get()))
{
}

CaptureGuideEngine::~CaptureGuideEngine() = default;

void CaptureGuideEngine::recordingPlaybackPermissionChanged(const KestraneDocuments::RecordingPlaybackPermission& current)
{
    // stop() drops the source and position, so a later resume() cannot continue; play() has to be
    // called again.
    if (m_playback->admittedPermission() != current)
        m_playback->stop();
}

} // namespace KestraneMac
