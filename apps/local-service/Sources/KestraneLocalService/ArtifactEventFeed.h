#pragma once

#include <QString>

#include <optional>

namespace KestraneLocalService {

class LocalService;

// Every artifact has a change sequence, raised by each accepted change of its
// documents or its lifecycle; open change feeds of the artifact hear of it.
// Returns the new sequence.
qint64 raiseArtifactEvent(LocalService& service, const QString& artifactID);
// The artifact's current sequence (0 before its first change).
qint64 artifactEventSequence(LocalService& service, const QString& artifactID);

} // namespace KestraneLocalService
