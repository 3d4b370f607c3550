/*
 * Serves two things beneath an artifact: a live meeting document with a revision number, and the
 * intake of recovered audio ranges. Each handler runs inside guarded, resolves the account and
 * then requires the artifact before it reads or writes rows, because the tables hold no account
 * column. Documents, replies to earlier changes and audio ranges sit in three tables, each keyed
 * by artifact and recording session among other columns. registerLiveMeetingRoutes creates those
 * tables, which the load and save functions here read and write.
 */
#include <KestraneLocalService/ArtifactStore.h>
#include <KestraneLocalService/LiveMeetingStateStore.h>
#include <KestraneLocalService/PartDigest.h>

#include <KestraneFoundation/AtomicFile.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUrlQuery>

#include <memory>

namespace KestraneLocalService {

using KestraneFoundation::decodeMember;
using KestraneFoundation::decodeOptionalMember;
using KestraneFoundation::parseJSON;
using KestraneFoundation::serializeJSON;
using Status = QHttpServerResponder::StatusCode;

namespace {

// A chunk of recovered audio is "queued" for this long before it counts as accepted.
constexpr qint64 backfillAcceptDelayMs = 200;
constexpr qsizetype maximumBackfillBytes = 11520000; // 120 s of 48 kHz 16-bit mono

QString liveMeetingQueryValue(const QHttpServerRequest& request, const QString& name)
{
    // A missing parameter comes back as an empty string, so callers cannot tell it from one sent
    // empty.
    return request.query().queryItemValue(name, QUrl::FullyDecoded);
}

// The recording session of a request, lower-cased; "-" without one.
QString recordingSession(const QHttpServerRequest& request)
{
    // Lower-casing comes before the pattern match, so the same UUID in capitals reaches the same
    // rows.
    const QString id = liveMeetingQueryValue(request, QStringLiteral("recordingSessionId")).toLower();
    if (id.isEmpty())
        return QStringLiteral("-");
    // Static, so the pattern is built once and shared by later requests.
    static const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    // A literal "-" sent by a client fails here with a 400; the placeholder is reached only by
    // leaving the parameter out or empty.
    if (!uuid.match(id).hasMatch())
        throw RouteError(Status::BadRequest, QStringLiteral("Invalid recordingSessionId"));
    return id;
}

// The place of an audio range within an artifact. The digest is not part of it, because the GET
// route takes it from the query while the PUT route computes it from the body.
struct BackfillKey {
    QString source;
    qint64 startMs = 0;
    QString recordingSession;
};

// Reads and checks the parameters both backfill routes share, throwing a RouteError with status
// 400 at the first bad one.
BackfillKey backfillKey(const QHttpServerRequest& request)
{
    BackfillKey key;
    key.source = liveMeetingQueryValue(request, QStringLiteral("source"));
    if (key.source != QLatin1String("microphone") && key.source != QLatin1String("system"))
        throw RouteError(Status::BadRequest, QStringLiteral("source must be microphone or system"));
    bool ok = false;
    // toLongLong leaves ok false for empty text, so a missing startMs is refused, while 0, the
    // start of the recording, is accepted.
    key.startMs = liveMeetingQueryValue(request, QStringLiteral("startMs")).toLongLong(&ok);
    if (!ok || key.startMs < 0)
        throw RouteError(Status::BadRequest, QStringLiteral("Invalid startMs"));
    key.recordingSession = recordingSession(request);
    return key;
}

} // namespace

// Takes no account, so the caller must have checked access to the artifact first.
Json loadLiveMeetingState(ServiceDatabase& db, const QString& artifactID, const QString& session)
{
    QSqlQuery q = db.run(QStringLiteral("SELECT body FROM live_meetings WHERE artifact_id = ? AND recording_session = ?"),
                         {artifactID, session});
    if (q.next())
        return parseJSON(q.value(0).toByteArray());
    // The fresh document exists only in memory; no row appears until a change is saved. That first
    // change therefore has to name baseRevision 0.
    Json state = Json::object();
    state["artifactId"] = artifactID.toStdString();
    state["revision"] = 0;
    state["transcriptSegments"] = Json::array();
    state["isFinal"] = false;
    return state;
}

// Replaces the whole row for this artifact and session without looking at the stored revision, so
// a caller that cares about concurrent changes must compare revisions beforehand.
void saveLiveMeetingState(ServiceDatabase& db, const QString& artifactID, const QString& session, const Json& state)
{
    db.run(QStringLiteral("INSERT OR REPLACE INTO live_meetings (artifact_id, recording_session, body) VALUES (?, ?, ?)"),
           {artifactID, session, QString::fromUtf8(serializeJSON(state))});
}

void registerLiveMeetingRoutes(LocalService& service, const std::shared_ptr<ArtifactStore>& store)
{
    QString error;
    // IF NOT EXISTS keeps the rows of earlier runs. The digest is part of the audio_backfill key,
    // so different audio for the same source and start gets a row of its own instead of a
    // conflict.
    if (!service.database().ensureSchema(
            {QStringLiteral("CREATE TABLE IF NOT EXISTS live_meetings (artifact_id TEXT NOT NULL, recording_session TEXT NOT NULL,"
                            " body TEXT NOT NULL, PRIMARY KEY (artifact_id, recording_session))"),
             QStringLiteral("CREATE TABLE IF NOT EXISTS live_meeting_replies (idempotency_key TEXT NOT NULL, artifact_id TEXT NOT NULL,"
                            " recording_session TEXT NOT NULL, request TEXT NOT NULL, body TEXT NOT NULL,"
                            " PRIMARY KEY (idempotency_key, artifact_id, recording_session))"),
             QStringLiteral("CREATE TABLE IF NOT EXISTS audio_backfill (artifact_id TEXT NOT NULL, recording_session TEXT NOT NULL,"
                            " source TEXT NOT NULL, start_ms INTEGER NOT NULL, sha256 TEXT NOT NULL, stored_name TEXT NOT NULL,"
                            " accepted_at INTEGER NOT NULL, PRIMARY KEY (artifact_id, recording_session, source, start_ms, sha256))")},
            &error))
        qFatal("local service live meeting schema failed; error=%s", qPrintable(error));

    auto& db = service.database();
    // Captures the service's database object by reference, so the copies held by the handlers stay
    // valid after this function returns, for as long as the service lives.
    auto currentState = [&db](const QString& artifactID, const QString& session) {
        return loadLiveMeetingState(db, artifactID, session);
    };

    service.route<QString>(QStringLiteral("/api/v3/artifacts/<arg>/live-meeting"), QHttpServerRequest::Method::Get,
                           [store, currentState](const QString& id, const QHttpServerRequest& request) {
                               return guarded([&] {
                                   const QString account = requireAccount(store->service(), request);
                                   store->requireArtifact(account, id);
                                   return jsonAnswer(currentState(id, recordingSession(request)));
                               });
                           });

    // A change names the revision it was based on; a stale one is refused, and
    // a request repeated under the same "Idempotency-Key" gets the first answer.
    service.route<QString>(
        QStringLiteral("/api/v3/artifacts/<arg>/live-meeting"), QHttpServerRequest::Method::Put,
        [store, currentState, &db](const QString& id, const QHttpServerRequest& request) {
            return guarded([&] {
                const QString account = requireAccount(store->service(), request);
                store->requireArtifact(account, id);
                const QString session = recordingSession(request);
                // The key is scoped to artifact and session by the lookup below, so the same key
                // on another artifact counts as a new change.
                const QString key = QString::fromUtf8(request.value("Idempotency-Key"));
                if (key.isEmpty())
                    throw RouteError(Status::BadRequest, QStringLiteral("Idempotency-Key is required"));
                const QByteArray requestText = request.body();
                // The replay lookup has to precede the revision check. A change based on revision
                // 3 moves the document to 4, so its repeat would otherwise be refused as stale
                // instead of getting its first answer.
                QSqlQuery replay = db.run(
                    QStringLiteral("SELECT request, body FROM live_meeting_replies WHERE idempotency_key = ? AND artifact_id = ? AND recording_session = ?"),
                    {key, id, session});
                if (replay.next()) {
                    // Both sides are parsed and serialized again, so a repeat that differs only in
                    // whitespace still counts as the same change.
                    if (serializeJSON(parseJSON(replay.value(0).toByteArray())) != serializeJSON(requestObject(request)))
                        throw RouteError(Status::UnprocessableEntity, QStringLiteral("Idempotency-Key was used for another change"));
                    // The stored answer goes out as it was, even if later changes have moved the
                    // document on since.
                    return jsonResponse(replay.value(1).toByteArray());
                }
                const Json body = requestObject(request);
                const auto base = decodeMember<std::int64_t>(body, "baseRevision", {});
                Json state = currentState(id, session);
                // With revision 4 stored, a base of 3 gets a 409 and a base of 4 is applied and
                // saved as 5.
                if (base != state["revision"].get<std::int64_t>())
                    throw RouteError(Status::Conflict, QStringLiteral("The live meeting changed; reload and try again"));
                // Members left out of the request keep their stored values. Segments that are sent
                // replace the whole array and are not appended, so a client must send the full
                // list.
                if (auto segments = decodeOptionalMember<Json>(body, "transcriptSegments", {})) {
                    if (!segments->is_array())
                        throw RouteError(Status::BadRequest, QStringLiteral("transcriptSegments must be an array"));
                    state["transcriptSegments"] = *segments;
                }
                if (auto summary = decodeOptionalMember<std::string>(body, "summary", {}))
                    state["summary"] = *summary;
                if (auto isFinal = decodeOptionalMember<bool>(body, "isFinal", {}))
                    state["isFinal"] = *isFinal;
                if (auto complete = decodeOptionalMember<bool>(body, "streamingComplete", {}))
                    state["streamingComplete"] = *complete;
                // base equals the stored revision at this point, so this raises it by exactly one.
                state["revision"] = base + 1;
                state["updatedAt"] = ArtifactStore::now().toStdString();
                // The same text is kept as the reply and sent now, which makes a later replay byte
                // for byte equal to this answer.
                const QByteArray stateText = serializeJSON(state);
                saveLiveMeetingState(db, id, session, state);
                // A plain INSERT is enough because the lookup above found no row for this key.
                // Refused requests throw before this line and leave no reply, so their key can be
                // used again with a corrected body.
                db.run(QStringLiteral("INSERT INTO live_meeting_replies (idempotency_key, artifact_id, recording_session, request, body) VALUES (?, ?, ?, ?, ?)"),
                       {key, id, session, QString::fromUtf8(requestText), QString::fromUtf8(stateText)});
                return jsonResponse(stateText);
            });
        });

    // Whether the service still needs a range of recovered live audio.
    service.route<QString>(
        QStringLiteral("/api/v3/artifacts/<arg>/desktop-audio-backfill"), QHttpServerRequest::Method::Get,
        [store, &db](const QString& id, const QHttpServerRequest& request) {
            return guarded([&] {
                const QString account = requireAccount(store->service(), request);
                const Json artifact = store->requireArtifact(account, id);
                const BackfillKey key = backfillKey(request);
                const QString digest = liveMeetingQueryValue(request, QStringLiteral("sha256"));
                // Only the length is checked; 64 characters that are no digest simply match no
                // row.
                if (digest.size() != 64)
                    throw RouteError(Status::BadRequest, QStringLiteral("Invalid sha256"));
                Json receipt = Json::object();
                // A receipt without "pending" means that no such range was stored, as that member
                // is added only when a row is found.
                receipt["accepted"] = false;
                // Once the recording is processed, recovered audio no longer matters.
                receipt["closed"] = artifact.value("status", std::string()) == "ready";
                // Stored digests come from toHex, which writes lower case, so the digest asked for
                // is lowered to match.
                QSqlQuery q = db.run(
                    QStringLiteral("SELECT accepted_at FROM audio_backfill WHERE artifact_id = ? AND recording_session = ? AND source = ? AND start_ms = ? AND sha256 = ?"),
                    {id, key.recordingSession, key.source, key.startMs, digest.toLower()});
                if (q.next()) {
                    // accepted_at is a time set ahead at upload. A range stored at 1000 ms gets
                    // 1200, so a question at 1150 answers pending and one at 1200 answers
                    // accepted, without a timer or a later update.
                    const bool accepted = q.value(0).toLongLong() <= QDateTime::currentMSecsSinceEpoch();
                    receipt["accepted"] = accepted;
                    receipt["pending"] = !accepted;
                }
                return jsonAnswer(receipt);
            });
        });

    service.route<QString>(
        QStringLiteral("/api/v3/artifacts/<arg>/desktop-audio-backfill"), QHttpServerRequest::Method::Put,
        [store, &db](const QString& id, const QHttpServerRequest& request) {
            return guarded([&] {
                const QString account = requireAccount(store->service(), request);
                store->requireArtifact(account, id);
                const BackfillKey key = backfillKey(request);
                if (request.value("Content-Type") != "application/octet-stream")
                    throw RouteError(Status::UnsupportedMediaType, QStringLiteral("Expected application/octet-stream"));
                const QByteArray pcm = request.body();
                // The bound is inclusive: a body of exactly 11520000 bytes passes.
                if (pcm.size() > maximumBackfillBytes)
                    throw RouteError(Status::PayloadTooLarge, QStringLiteral("A range holds at most 120 seconds of audio"));
                // A sample takes two bytes, so an odd length means the last one was cut.
                if (pcm.size() % 2 != 0)
                    throw RouteError(Status::BadRequest, QStringLiteral("Audio must be whole 16-bit samples"));
                // Computed from the bytes received, not taken from the client, so a damaged upload
                // is filed under another digest and a GET with the intended one will not find it.
                const QString digest = QString::fromLatin1(sha256Digest(pcm).toHex());
                // Sending the same bytes for the same range again writes no second file and leaves
                // the accept time where it was.
                const bool known = db.scalar(
                    QStringLiteral("SELECT 1 FROM audio_backfill WHERE artifact_id = ? AND recording_session = ? AND source = ? AND start_ms = ? AND sha256 = ?"),
                    {id, key.recordingSession, key.source, key.startMs, digest}).has_value();
                if (!known) {
                    const QString storedName = ArtifactStore::newID() + QStringLiteral(".bin");
                    // The file is written before the row that names it, so a failure between the
                    // two leaves an unused file, not a row pointing at nothing.
                    KestraneFoundation::writeFileAtomically(store->objectPath(storedName), pcm);
                    db.run(QStringLiteral("INSERT INTO audio_backfill (artifact_id, recording_session, source, start_ms, sha256, stored_name, accepted_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                           {id, key.recordingSession, key.source, key.startMs, digest, storedName,
                            QDateTime::currentMSecsSinceEpoch() + backfillAcceptDelayMs});
                }
                // The answer is the same for a new and a known range, even one already accepted;
                // clients learn of acceptance through the GET route.
                Json receipt = Json::object();
                receipt["accepted"] = false;
                receipt["closed"] = false;
                receipt["pending"] = true;
                return jsonAnswer(receipt, Status::Accepted);
            });
        });
}

} // namespace KestraneLocalService
