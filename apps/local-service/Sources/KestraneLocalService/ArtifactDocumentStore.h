#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QString>

#include <optional>

namespace KestraneLocalService {

class LocalService;
class ServiceDatabase;

// The two documents of each artifact ("output" and "live_notes"), one JSON
// record per account, artifact and role, as the document routes edit them.
// Artifact ids that are UUIDs are keyed in lower case.
std::optional<KestraneFoundation::Json> storedArtifactDocument(ServiceDatabase& db, const QString& account,
                                                               const QString& artifactID, const QString& role);
void storeArtifactDocument(ServiceDatabase& db, const QString& account, const QString& artifactID, const QString& role,
                           const KestraneFoundation::Json& document);

// A task's completion in the checkbox items that stand for it ("task/" and its
// id) in the artifact's stored documents: each item that differs takes it as a
// new value revision, its document a new revision, and the artifact's change
// feed hears of it.
void reflectTaskCompletion(LocalService& service, const QString& account, const QString& artifactID,
                           const QString& taskID, bool completed);

} // namespace KestraneLocalService
