// The document controllers of the account: built over the account's
// repository with each its own change feed, told of reachability and
// activity, refreshed on lifecycle receipts, stopped at tear-down.
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>

#include <KestraneMac/Networking/ArtifactEventTransport.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestranePlatform/NetworkByteStream.h>

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>

#include <QPointer>

namespace KestraneMac {

// Builds a document controller the first time an artifact and role are asked for and keeps it in a
// map, so later callers with the same pair share one instance. The online and foreground flags are
// stored here too, because a controller built later must learn what the others were told earlier.
// A refresh reaches the controllers of one artifact, while a change of connectivity goes to all of
// them and to the repository. Stopping is a coroutine over a map handed to it.
std::shared_ptr<KestraneDocuments::ArtifactDocumentController>
ArtifactDocumentDomain::controller(const QString& artifactID, KestraneDocuments::DocumentRole role,
                                   const QString& creatorID, bool captureRecording)
{
    // Callers must be ready for null; the capture mark below is not made in that case either.
    if (!m_repository || !m_accountID)
        return nullptr;
    // Marked even when the controller exists: its recordings obey the setting from now on.
    if (captureRecording)
        markCaptureRecording(artifactID);
    const KestraneDocuments::DocumentAddress address{artifactID, role};
    if (const auto cached = m_controllers.find(address); cached != m_controllers.end())
        return cached->second;

    const QString account = *m_accountID;
    // Account and lifecycle count are captured by value, so the playback check passes on those of
    // the time the controller was built.
    const std::int64_t generation = m_lifecycle;
    QPointer<ArtifactDocumentDomain> self(this);
    KestraneDocuments::ArtifactDocumentController::Dependencies dependencies;
    dependencies.repository = m_repository;
    dependencies.classify = classify;
    dependencies.events = artifactEventStream(m_transport, m_transport->session(), account, artifactID);
    dependencies.evidenceImageOpener = KestranePlatform::networkByteStreamOpener(
        m_transport->session(), KestranePlatform::NetworkByteStreamMode::ephemeralDownload);
    // The shared controller can outlive this domain. The weak pointer then reads null and playback
    // is denied.
    dependencies.audioPlaybackPermission = [self, account, generation, artifactID, creatorID] {
        return self ? self->documentPlayback(account, generation, artifactID, creatorID)
                    : RecordingPlaybackPermission::denied();
    };
    auto controller = KestraneDocuments::ArtifactDocumentController::create(address, creatorID == account,
                                                                           std::move(dependencies));
    m_controllers.emplace(address, controller);
    // A controller starts online and in the foreground; tell it otherwise.
    if (!(m_online && m_foreground)) {
        auto telling = controller->connectivity(m_online, m_foreground);
        Q_UNUSED(telling);
    }
    return controller;
}

void ArtifactDocumentDomain::refreshDocuments(const QString& artifactID)
{
    // The key holds a role too, so one artifact can match several entries.
    for (const auto& [address, controller] : m_controllers) {
        if (address.artifactId == artifactID)
            controller->refresh();
    }
}

void ArtifactDocumentDomain::setConnectivity(bool online, bool foreground)
{
    if (m_online == online && m_foreground == foreground)
        return;
    m_online = online;
    m_foreground = foreground;
    // Each controller restarts its own work; none waits for another.
    for (const auto& [address, controller] : m_controllers) {
        auto telling = controller->connectivity(online, foreground);
        Q_UNUSED(telling);
    }
    // The repository gets one flag: online but in the background counts as offline for it, while
    // the controllers receive both values.
    if (m_repository)
        m_repository->setOnline(online && foreground);
}

// Map and repository come by value, so the coroutine's frame keeps them alive across every wait.
// The repository is invalidated after the last controller has stopped, so none loses it while
// still stopping.
QCoro::Task<void> ArtifactDocumentDomain::stopDocuments(
    DocumentControllers controllers, std::shared_ptr<KestraneDocuments::ArtifactDocumentRepository> repository)
{
    for (const auto& [address, controller] : controllers) {
        auto stopping = controller->stop();
        co_await std::move(stopping);
    }
    if (repository)
        repository->invalidate();
}

} // namespace KestraneMac
