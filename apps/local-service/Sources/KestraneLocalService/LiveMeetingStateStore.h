#pragma once

#include <KestraneLocalService/ServiceDatabase.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>

namespace KestraneLocalService {

// The live meeting document of an artifact and recording session ("-" for
// none); a fresh one at revision 0 until something is stored.
KestraneFoundation::Json loadLiveMeetingState(ServiceDatabase& db, const QString& artifactID, const QString& session);
void saveLiveMeetingState(ServiceDatabase& db, const QString& artifactID, const QString& session,
                          const KestraneFoundation::Json& state);

} // namespace KestraneLocalService
