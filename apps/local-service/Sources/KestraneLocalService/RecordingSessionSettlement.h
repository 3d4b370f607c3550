#pragma once

#include <KestraneLocalService/LocalService.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace KestraneLocalService {

class ArtifactStore;

// Creates the table of registered recording segments when missing.
void ensureRecordingSegmentSchema(ServiceDatabase& database);

// A finish just arrived for the session (lower-case id): a fault injected for
// the next finish makes it fail or never allow the clean-up.
void applyInjectedFinishFault(const QString& sessionKey, KestraneFoundation::Json& session);

// Brings a finalizing session to its outcome and stores it: "completed", with
// the local audio's clean-up allowed, once every finished segment and every
// required media upload is held; "blocked" with a reason naming what is
// missing otherwise. Other sessions come back unchanged, with the state of
// their segments filled in.
KestraneFoundation::Json settleRecordingSession(ArtifactStore& artifacts, const QString& account, const QString& sessionKey,
                                                KestraneFoundation::Json session);

// A capture recorded and processed before the account's first sign-in (a
// sample note): the capture of the artifact, its one finished recording
// session holding `recording` (a WAV file) as its received audio, and the
// notes linked as its sources. Returns the capture's id, in lower case.
QString seedRecordedCapture(LocalService& service, const QString& account, const QString& artifactID, const QString& title,
                            const QString& recordedAt, std::int64_t durationMs, const QByteArray& recording,
                            const QStringList& linkedSources);

} // namespace KestraneLocalService
