#pragma once

#include <KestraneDocuments/DocumentSources/RecordingPlaybackPermission.h>

#include <QString>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace KestraneMac {

class CaptureGuideCoordinator;
class CaptureGuideFileRepository;
class CaptureGuideSourcePlayback;
class KestraneAPIClient;

// The capture guide engine as the application model builds it once at start:
// the file repository under the build's application folder, the service's
// event stream, the one source player and the coordinator over them, with the
// coordinator's own sleep and jitter. The model then replaces the
// coordinator's authentication-loss handler and the player's permission
// provider, forwards reachability to setOnline, activates the coordinator
// after sign-in and invalidates it (and stops the player) on sign-out.
class CaptureGuideEngine {
public:
    // `baseDirectory` defaults to the user's application-support folder; the
    // application folder follows the bundle identifier ("Kestrane",
    // "Kestrane Local" or "Kestrane Dev"). The client and the session must
    // outlive the engine.
    CaptureGuideEngine(KestraneAPIClient* api, QNetworkAccessManager* session, const QString& bundleIdentifier,
                       std::optional<QString> baseDirectory = std::nullopt);
    ~CaptureGuideEngine();
    CaptureGuideEngine(const CaptureGuideEngine&) = delete;
    CaptureGuideEngine& operator=(const CaptureGuideEngine&) = delete;

    CaptureGuideCoordinator& coordinator() const { return *m_coordinator; }
    CaptureGuideSourcePlayback& playback() const { return *m_playback; }
    const std::shared_ptr<CaptureGuideFileRepository>& repository() const { return m_repository; }

    // After every update of the account's recording playback setting: stops
    // the player unless the permission it admitted equals the current one.
    void recordingPlaybackPermissionChanged(const KestraneDocuments::RecordingPlaybackPermission& current);

private:
    std::unique_ptr<CaptureGuideSourcePlayback> m_playback;
    std::shared_ptr<CaptureGuideFileRepository> m_repository;
    std::unique_ptr<CaptureGuideCoordinator> m_coordinator;
};

} // namespace KestraneMac
