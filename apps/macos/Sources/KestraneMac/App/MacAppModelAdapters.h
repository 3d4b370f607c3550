#pragma once

#include <KestraneMac/App/MacAppModelCollaborators.h>

#include <memory>

namespace KestraneMac {

class ArtifactDocumentDomain;
class ArtifactReadCache;
class LivingCaptureSelection;

// The application model's collaborators over the real read cache, sync
// coordinator and document domain.
std::shared_ptr<ArtifactReadCaching> readCachingOf(std::shared_ptr<ArtifactReadCache> cache);
// Artifact polling by an ArtifactSyncCoordinator built over the model's operations.
std::unique_ptr<ArtifactSyncing> artifactSyncCoordinatorOver(ArtifactSyncOperations operations);
std::unique_ptr<DocumentDomainSession> documentDomainSessionOf(std::unique_ptr<ArtifactDocumentDomain> domain);
// The model's view of a living-capture selection: one that outlives the view,
// or, without one, a selection of the view's own.
std::unique_ptr<LivingCaptureSelecting> captureSelectingOf(LivingCaptureSelection& selection);
std::unique_ptr<LivingCaptureSelecting> ownCaptureSelection();

} // namespace KestraneMac
