#pragma once

#include <KestraneMac/App/MacAppModelCollaborators.h>

#include <memory>

namespace KestraneMac {

class ArtifactDocumentDomain;
class ArtifactReadCache;

// The application model's collaborators over the real read cache, sync
// coordinator and document domain.
std::shared_ptr<ArtifactReadCaching> readCachingOf(std::shared_ptr<ArtifactReadCache> cache);
// Artifact polling by an ArtifactSyncCoordinator built over the model's operations.
std::unique_ptr<ArtifactSyncing> artifactSyncCoordinatorOver(ArtifactSyncOperations operations);
std::unique_ptr<DocumentDomainSession> documentDomainSessionOf(std::unique_ptr<ArtifactDocumentDomain> domain);

} // namespace KestraneMac
