#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QString>

#include <optional>

namespace KestraneLocalService {

class ServiceDatabase;

// The two documents of each artifact ("output" and "live_notes"), one JSON
// record per account, artifact and role, as the document routes edit them.
// Artifact ids that are UUIDs are keyed in lower case.
std::optional<KestraneFoundation::Json> storedArtifactDocument(ServiceDatabase& db, const QString& account,
                                                               const QString& artifactID, const QString& role);
void storeArtifactDocument(ServiceDatabase& db, const QString& account, const QString& artifactID, const QString& role,
                           const KestraneFoundation::Json& document);

} // namespace KestraneLocalService
