// Recording sessions of living captures: one session read back, its segments
// registered (idempotent on the client's segment id) and their bytes received
// (length and SHA-256 checked), the finalisation that decides whether the
// client may delete its local audio, and the session's audio played back.
#include <KestraneLocalService/ArtifactStore.h>
#include <KestraneLocalService/ObjectByteRange.h>
#include <KestraneLocalService/RecordingMedia.h>
#include <KestraneLocalService/RecordingSessionSettlement.h>

#include <KestraneFoundation/Hashing.h>
#include <KestraneFoundation/UUIDText.h>

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <map>
#include <set>

namespace KestraneLocalService {

using KestraneFoundation::decodeMember;
using KestraneFoundation::parseJSON;
using KestraneFoundation::serializeJSON;
using Status = QHttpServerResponder::StatusCode;

namespace {

// Equals 16 * 1024 * 1024 bytes. manifestOf accepts a segment of exactly this length and refuses
// one byte more.
constexpr std::int64_t recordingSegmentMaximumBytes = 16777216;

// Faults injected for the next finishes: "failed" or "stalled", in order.
std::vector<QString>& pendingFinishFaults()
{
    // Created at the first call and shared by the whole process. The queue lives in memory, so
    // faults not yet used are gone after a restart.
    static std::vector<QString> faults;
    return faults;
}

// Sessions whose clean-up never comes.
std::set<QString>& stalledRecordingSessions()
{
    // Filled by applyInjectedFinishFault and read by settleRecordingSession. A key stays in the
    // set until the process ends, so a marked session keeps its finalizing phase for that long.
    static std::set<QString> sessions;
    return sessions;
}

// A lenient read: an absent member or one that is not a string gives a null QString, which
// compares equal to an empty one. Callers that need to tell these cases apart must look at the
// object themselves.
QString recordingText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

struct RecordingSessionRow {
    QString key;
    QString captureKey;
    Json body;
};

// The account's session of the capture; 404 otherwise.
RecordingSessionRow requireRecordingSession(ServiceDatabase& db, const QString& account, const QString& captureText,
                                            const QString& sessionText)
{
    // The lookup uses the lower-case text of the parsed ids, not the text of the path. That text
    // is also the key under which the segment rows and the stalled set know the session, so
    // callers should go on with row.key.
    const auto captureID = KestraneFoundation::parseUUID(captureText);
    const auto sessionID = KestraneFoundation::parseUUID(sessionText);
    if (captureID && sessionID) {
        const QString key = KestraneFoundation::lowerUUIDString(*sessionID);
        QSqlQuery q = db.run(QStringLiteral("SELECT parent, body FROM lifecycle_records WHERE kind = 'session' AND id = ? AND account = ?"),
                             {key, account});
        // The query already ties the session to the account; this ties it to the capture. A
        // malformed id, another account's session and a session of another capture all end in the
        // same 404, so the answer does not reveal which of them applied.
        if (q.next() && q.value(0).toString() == KestraneFoundation::lowerUUIDString(*captureID))
            return {key, q.value(0).toString(), parseJSON(q.value(1).toByteArray())};
    }
    throw RouteError(Status::NotFound, QStringLiteral("Recording session not found."));
}

// Builds the client's view of a segment from a query already standing on a row. The columns are
// read by position and must be manifest, segment_id, available, in that order. The stored manifest
// gives the base, and the id and states are laid over it; the transcription state is derived from
// the available flag alone.
Json recordingSegmentAnswer(const QSqlQuery& q)
{
    Json segment = parseJSON(q.value(0).toByteArray());
    segment["segmentId"] = q.value(1).toString().toStdString();
    const bool available = q.value(2).toBool();
    segment["status"] = available ? "available" : "registered";
    segment["transcriptionStatus"] = available ? "complete" : "pending";
    return segment;
}

// Finds one segment within a session by the column named. A placeholder can bind a value but not a
// column name, so the name is pasted into the SQL and must be a fixed one, as the callers here
// pass. Both columns they use are unique within a session, so at most one row matches.
std::optional<Json> storedRecordingSegment(ServiceDatabase& db, const QString& column, const QString& sessionKey,
                                           const QString& value)
{
    QSqlQuery q = db.run(QStringLiteral("SELECT manifest, segment_id, available FROM recording_segments WHERE session_id = ? AND %1 = ?")
                             .arg(column),
                         {sessionKey, value});
    if (!q.next())
        return std::nullopt;
    return recordingSegmentAnswer(q);
}

// Copies seven known members out of the request and drops anything else the client sent. The
// result is what gets stored and what a repeated registration is compared with, so a member added
// here also becomes part of that comparison.
Json manifestOf(const Json& body)
{
    const KestraneFoundation::JSONPath root;
    Json manifest = Json::object();
    manifest["clientSegmentId"] = decodeMember<std::string>(body, "clientSegmentId", root);
    manifest["sequence"] = decodeMember<std::int64_t>(body, "sequence", root);
    manifest["startMs"] = decodeMember<std::int64_t>(body, "startMs", root);
    manifest["endMs"] = decodeMember<std::int64_t>(body, "endMs", root);
    manifest["mimeType"] = decodeMember<std::string>(body, "mimeType", root);
    manifest["byteLength"] = decodeMember<std::int64_t>(body, "byteLength", root);
    manifest["sha256"] = decodeMember<std::string>(body, "sha256", root);
    // Upper-case hex digits are refused. Digests are later compared as plain text, where a
    // difference in letter case would count as a difference in content.
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
    const std::int64_t length = manifest["byteLength"].get<std::int64_t>();
    // A segment must have a positive duration and at least one byte: startMs 1000 with endMs 1000
    // is refused, with endMs 1001 it passes. Sequence and startMs may be zero.
    if (manifest["clientSegmentId"].get<std::string>().empty() || manifest["sequence"].get<std::int64_t>() < 0
        || manifest["startMs"].get<std::int64_t>() < 0
        || manifest["endMs"].get<std::int64_t>() <= manifest["startMs"].get<std::int64_t>() || length < 1
        || length > recordingSegmentMaximumBytes
        || !digest.match(QString::fromStdString(manifest["sha256"].get<std::string>())).hasMatch())
        throw RouteError(Status::BadRequest, QStringLiteral("The segment manifest is invalid."));
    return manifest;
}

// The files of the session's received segments, in the order of their sequence.
QStringList receivedSegmentFiles(ServiceDatabase& db, const ArtifactStore& store, const QString& sessionKey)
{
    // The table does not make sequence numbers unique. A multimap keeps both files when two
    // segments carry the same number, where a plain map would drop one of them.
    std::multimap<std::int64_t, QString> ordered;
    QSqlQuery q = db.run(QStringLiteral("SELECT manifest, segment_id FROM recording_segments WHERE session_id = ? AND available = 1"),
                         {sessionKey});
    while (q.next()) {
        const Json manifest = parseJSON(q.value(0).toByteArray());
        // A manifest without a sequence sorts as 0. The file name must stay the same as the one
        // the content upload stores under, since nothing but this pattern links a row to its
        // bytes.
        ordered.emplace(manifest.value("sequence", std::int64_t(0)),
                        store.objectPath(QStringLiteral("segment-") + q.value(1).toString() + QStringLiteral(".bin")));
    }
    QStringList files;
    for (const auto& [sequence, file] : ordered)
        files << file;
    return files;
}

// Replaces the whole stored body, so the caller must pass the complete session and not just the
// changed members. The account is not part of the condition; it has to be checked before.
void saveRecordingSession(ServiceDatabase& db, const QString& key, const Json& session)
{
    db.run(QStringLiteral("UPDATE lifecycle_records SET body = ? WHERE kind = 'session' AND id = ?"),
           {QString::fromUtf8(serializeJSON(session)), key});
}

} // namespace

// Can run at each start, as an existing table is left alone; a failure ends the process. The
// primary key allows a client's segment id once per session, while segment_id is unique over all
// sessions, which is why the upload can mark a row as received by segment_id alone.
void ensureRecordingSegmentSchema(ServiceDatabase& database)
{
    QString error;
    if (!database.ensureSchema({QStringLiteral("CREATE TABLE IF NOT EXISTS recording_segments (session_id TEXT NOT NULL,"
                                               " client_segment_id TEXT NOT NULL, segment_id TEXT UNIQUE NOT NULL,"
                                               " manifest TEXT NOT NULL, available INTEGER NOT NULL DEFAULT 0,"
                                               " PRIMARY KEY (session_id, client_segment_id))")},
                               &error))
        qFatal("local service recording segment schema failed; error=%s", qPrintable(error));
}

// Takes at most one fault from the front of the queue per call. With "failed" and "stalled"
// queued, the first call changes the session it is given and the second only marks its key as
// stalled. The changes of a failed finish are made in the caller's object and last only if the
// caller saves it.
void applyInjectedFinishFault(const QString& sessionKey, Json& session)
{
    auto& faults = pendingFinishFaults();
    if (faults.empty())
        return;
    const QString fault = faults.front();
    faults.erase(faults.begin());
    if (fault == QLatin1String("stalled")) {
        stalledRecordingSessions().insert(sessionKey);
    } else {
        session["status"] = "failed";
        session["finalizationPhase"] = "failed";
        session["failureReason"] = "The service could not assemble the recording.";
    }
}

// Compares what the finish listed with what is stored and, while the session is finalizing,
// decides between completed and blocked. The segment list is rebuilt on each call, but the session
// is saved only when that decision is made. In another phase, or when stalled, the caller gets the
// refreshed list and the stored body stays as it was.
Json settleRecordingSession(ArtifactStore& artifacts, const QString& account, const QString& sessionKey, Json session)
{
    ServiceDatabase& db = artifacts.service().database();
    // The segments the finish named, each with what the service holds of it.
    Json segments = Json::array();
    Json missingSegments = Json::array();
    for (const Json& listed : session.value("segments", Json::array())) {
        const QString clientID = recordingText(listed, "clientSegmentId");
        auto stored = storedRecordingSegment(db, QStringLiteral("client_segment_id"), sessionKey, clientID);
        // Having the bytes is not enough: digest and length must also equal those the finish
        // listed. A segment received under a different manifest is therefore reported as missing,
        // although its entry still shows the status "available".
        const bool held = stored && (*stored)["status"] == "available" && (*stored)["sha256"] == listed["sha256"]
                          && (*stored)["byteLength"] == listed["byteLength"];
        // A segment that was registered but not received keeps its stored entry with the status
        // "registered". One that was never registered gets the client's own listing, with an empty
        // segmentId. Both ids go into the missing list.
        Json entry = stored ? *stored : listed;
        if (!stored) {
            entry["segmentId"] = "";
            entry["status"] = "missing";
            entry["transcriptionStatus"] = "pending";
        }
        if (!held)
            missingSegments.push_back(clientID.toStdString());
        segments.push_back(entry);
    }
    session["segments"] = segments;
    // Stands after the rebuilt list, so that callers see current segment states in every phase,
    // and before the decision, so that a completed, failed or blocked session is not decided again
    // by a mere read.
    if (session.value("finalizationPhase", std::string()) != "finalizing" || stalledRecordingSessions().count(sessionKey))
        return session;

    const QString artifactID = recordingText(session, "artifactId");
    QStringList missingMedia;
    for (const Json& upload : session.value("requiredMediaUploadIds", Json::array())) {
        const QString clientUploadID = QString::fromStdString(upload.get<std::string>());
        const auto status = db.scalar(QStringLiteral("SELECT status FROM multipart_sessions WHERE artifact_id = ? AND client_upload_id = ?"),
                                      {artifactID, clientUploadID});
        // An upload with no row at all counts as missing, just like one that has not reached
        // "completed".
        if (!status || status->toString() != QLatin1String("completed"))
            missingMedia << clientUploadID;
    }
    // Written for both outcomes, so a completed session carries an empty list in place of an
    // earlier one.
    session["missingSegmentIds"] = missingSegments;
    if (missingSegments.empty() && missingMedia.isEmpty()) {
        // The one place here that allows the client to delete its local audio. It is reached only
        // when no listed segment and no required media upload is missing. A finish that lists
        // neither also passes, as both lists are then empty.
        session["finalizationPhase"] = "completed";
        session["assemblyComplete"] = true;
        session["localAudioCleanupAllowed"] = true;
        session.erase("failureReason");
        // Runs before the session is saved. If it throws, the stored session is still finalizing,
        // and the next read decides again. An absent durationMs is passed as 0.
        artifacts.completeLivingRecording(account, artifactID, session.value("durationMs", std::int64_t(0)),
                                                       std::int64_t(segments.size()));
    } else {
        // For a missing segment "s2" and a missing upload "u1" the reason reads "The service has
        // not received: segment s2, media upload u1."
        QStringList missing;
        for (const Json& id : missingSegments)
            missing << QStringLiteral("segment ") + QString::fromStdString(id.get<std::string>());
        for (const QString& id : missingMedia)
            missing << QStringLiteral("media upload ") + id;
        session["finalizationPhase"] = "blocked";
        session["failureReason"] = (QStringLiteral("The service has not received: ") + missing.join(QStringLiteral(", ")) + QLatin1Char('.'))
                                       .toStdString();
    }
    saveRecordingSession(db, sessionKey, session);
    return session;
}

void registerRecordingSessionRoutes(LocalService& service)
{
    // The handlers below query this table, so it has to exist before they are registered.
    ensureRecordingSegmentSchema(service.database());
    // Segment bodies are digested while they arrive.
    service.digestBodiesOnArrival([](const QByteArray& method, const QByteArray& path) {
        static const QRegularExpression content(QStringLiteral("^/api/v4/captures/[^/]+/sessions/[^/]+/segments/[^/]+/content$"));
        // Both method and path must match, and the pattern has to follow the upload route's path
        // below if that changes.
        return method == "PUT" && content.match(QString::fromLatin1(path)).hasMatch();
    });
    // The handlers that capture this pointer by value keep the store alive after this function
    // returns. The service and its database are captured by reference and must outlive the routes.
    auto store = std::make_shared<ArtifactStore>(service);
    ServiceDatabase& db = service.database();

    service.route<QString, QString>(
        QStringLiteral("/api/v4/captures/<arg>/sessions/<arg>"), QHttpServerRequest::Method::Get,
        [&service, &db, store](const QString& capture, const QString& session, const QHttpServerRequest& request) {
            return guarded([&] {
                const QString account = requireAccount(service, request);
                RecordingSessionRow row = requireRecordingSession(db, account, capture, session);
                // This read can also write: a client that polls a finalizing session drives it to
                // completed or blocked. The body is moved out of the row, which is why the row is
                // not const here.
                return jsonAnswer(settleRecordingSession(*store, account, row.key, std::move(row.body)));
            });
        });

    service.route<QString, QString>(
        QStringLiteral("/api/v4/captures/<arg>/sessions/<arg>/segments"), QHttpServerRequest::Method::Post,
        [&service, &db](const QString& capture, const QString& session, const QHttpServerRequest& request) {
            return guarded([&] {
                const QString account = requireAccount(service, request);
                const RecordingSessionRow row = requireRecordingSession(db, account, capture, session);
                // Tested before the manifest is read, so an abandoned session answers with a
                // conflict even when the manifest is invalid too.
                if (recordingText(row.body, "status") == QLatin1String("abandoned"))
                    throw RouteError(Status::Conflict, QStringLiteral("The session was abandoned."));
                const Json manifest = manifestOf(requestObject(request));
                const QString clientID = recordingText(manifest, "clientSegmentId");
                if (auto existing = storedRecordingSegment(db, QStringLiteral("client_segment_id"), row.key, clientID)) {
                    // Walks the members of the new manifest, not those of the stored answer, which
                    // also holds the segment id and states. A repeat with equal values gets the
                    // existing segment, including "available" if its bytes have arrived; a single
                    // differing value is a conflict.
                    for (const auto& [key, value] : manifest.items()) {
                        if ((*existing)[key] != value)
                            throw RouteError(Status::Conflict, QStringLiteral("clientSegmentId was registered with another manifest."));
                    }
                    return jsonAnswer(*existing);
                }
                const QString segmentID = ArtifactStore::newID();
                db.run(QStringLiteral("INSERT INTO recording_segments (session_id, client_segment_id, segment_id, manifest, available) VALUES (?, ?, ?, ?, 0)"),
                       {row.key, clientID, segmentID, QString::fromUtf8(serializeJSON(manifest))});
                // Read back from the table rather than built from the manifest, so a first
                // registration and a repeat answer in the same shape.
                return jsonAnswer(*storedRecordingSegment(db, QStringLiteral("segment_id"), row.key, segmentID), Status::Created);
            });
        });

    service.route<QString, QString, QString>(
        QStringLiteral("/api/v4/captures/<arg>/sessions/<arg>/segments/<arg>/content"), QHttpServerRequest::Method::Put,
        [&service, &db, store](const QString& capture, const QString& session, const QString& segment,
                               const QHttpServerRequest& request) {
            return guarded([&] {
                const QString account = requireAccount(service, request);
                const RecordingSessionRow row = requireRecordingSession(db, account, capture, session);
                const auto stored = storedRecordingSegment(db, QStringLiteral("segment_id"), row.key, segment);
                if (!stored)
                    throw RouteError(Status::NotFound, QStringLiteral("Segment not found."));
                // A repeated upload ends here without looking at its body. The bytes of a received
                // segment are thus not replaced by this route, which the playback cache below
                // relies on.
                if ((*stored)["status"] == "available")
                    return jsonAnswer(*stored);
                const QByteArray body = request.body();
                // The cheap comparison comes first; the digest is consulted only for a body of the
                // registered length.
                if (body.size() != (*stored)["byteLength"].get<std::int64_t>())
                    throw RouteError(Status::BadRequest, QStringLiteral("The segment's length does not match its manifest."));
                const LocalService::CheckedBody checked = service.checkBodySHA256(request, recordingText(*stored, "sha256"));
                if (!checked.matches)
                    throw RouteError(Status::BadRequest, QStringLiteral("The segment's SHA-256 does not match its manifest."));
                // Kept like multipart parts: written whole and renamed into place,
                // without a disk flush per segment. Written as it arrived when it was.
                const QString objectPath = store->objectPath(QStringLiteral("segment-") + segment + QStringLiteral(".bin"));
                if (checked.file) {
                    // QFile's rename does not overwrite, so a file left at this path by an earlier
                    // attempt has to go first.
                    QFile::remove(objectPath);
                    if (!checked.file->rename(objectPath))
                        throw RouteError(Status::InsufficientStorage, QStringLiteral("Cannot store this segment"));
                    // A temporary file deletes itself on destruction, even after a rename. Without
                    // this line the stored segment would disappear at the end of the request.
                    checked.file->setAutoRemove(false);
                } else {
                    // The body is written under a neighbouring name, so an interrupted write
                    // leaves a ".part" file and not a truncated segment. A short write is caught
                    // by comparing the count with the body's size.
                    QFile file(objectPath + QStringLiteral(".part"));
                    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(body) != body.size())
                        throw RouteError(Status::InsufficientStorage, QStringLiteral("Cannot store this segment"));
                    // Closing flushes the buffered bytes before the file takes its final name.
                    file.close();
                    QFile::remove(objectPath);
                    if (!QFile::rename(file.fileName(), objectPath))
                        throw RouteError(Status::InsufficientStorage, QStringLiteral("Cannot store this segment"));
                }
                // Set last, once the file is in place. If anything above throws, the row stays
                // registered and the client can send the bytes again; playback and settlement
                // count only rows with this flag.
                db.run(QStringLiteral("UPDATE recording_segments SET available = 1 WHERE segment_id = ?"), {segment});
                return jsonAnswer(*storedRecordingSegment(db, QStringLiteral("segment_id"), row.key, segment));
            });
        });

    // GET /media/recordings/{session}.m4a: the audio the client uploaded for
    // the session, as the addresses of its playback and its transcript
    // sources name it; 404 while none of it was received. Made again only
    // when more segments arrived.
    struct Played {
        // The paths the audio was made from, in playing order. They serve as the cache's test of
        // freshness; comparing paths is enough because an available segment keeps its bytes.
        QStringList files;
        QByteArray m4a;
    };
    // Shared by all requests through the handler's copy of the pointer. It holds one encoded
    // recording per session in memory, replaced when the session's file list changes.
    auto played = std::make_shared<std::map<QString, Played>>();
    service.route<QString>(QStringLiteral("/media/recordings/<arg>"), QHttpServerRequest::Method::Get,
                           [&db, store, played](const QString& name, const QHttpServerRequest& request) {
                               // The name must end in ".m4a"; the four characters are cut off and
                               // the rest must parse as a UUID.
                               const auto sessionID = name.endsWith(QLatin1String(".m4a")) ? KestraneFoundation::parseUUID(name.chopped(4))
                                                                                          : std::nullopt;
                               if (!sessionID)
                                   return errorResponse(Status::NotFound, QStringLiteral("Recording not found."));
                               const QString key = KestraneFoundation::lowerUUIDString(*sessionID);
                               const QStringList files = receivedSegmentFiles(db, *store, key);
                               auto known = played->find(key);
                               // If the cached audio came from two files and a third has arrived,
                               // the lists differ and the recording is encoded again. A late
                               // segment with a lower sequence changes the list as well.
                               if (known == played->end() || known->second.files != files) {
                                   const std::optional<QByteArray> m4a = recordingM4A(files);
                                   // Covers a session without received segments, an unknown
                                   // session and audio that cannot be decoded. Nothing is cached
                                   // in these cases, so the next request tries again.
                                   if (!m4a)
                                       return errorResponse(Status::NotFound, QStringLiteral("Recording not found."));
                                   known = played->insert_or_assign(key, Played{files, *m4a}).first;
                               }
                               // A player reads the index at the file's end by asking for it.
                               const QByteArray& m4a = known->second.m4a;
                               // The callbacks refer to the cached bytes instead of copying them,
                               // so they must be called before the map entry is replaced. Both
                               // ends of a range are inclusive: first 0 and last 99 give 100
                               // bytes.
                               return objectRangeAnswer(
                                   request.value("Range"), m4a.size(), QByteArrayLiteral("audio/mp4"),
                                   [&m4a] { return QHttpServerResponse("audio/mp4", m4a); },
                                   [&m4a](qint64 first, qint64 last) { return m4a.mid(first, last - first + 1); });
                           });

    // POST /__local/recording-sessions/faults {finish: "failed" | "stalled", count?}:
    // the next finishes end failed, or never allow the clean-up.
    service.route<>(QStringLiteral("/__local/recording-sessions/faults"), QHttpServerRequest::Method::Post,
                    [](const QHttpServerRequest& request) {
                        return guarded([&] {
                            const Json body = requestObject(request);
                            const QString fault = decodeMember<QString>(body, "finish", {});
                            // Keeps the queue to these two words; applyInjectedFinishFault treats
                            // whatever is not "stalled" as a failure.
                            if (fault != QLatin1String("failed") && fault != QLatin1String("stalled"))
                                throw RouteError(Status::BadRequest, QStringLiteral("finish must be failed or stalled"));
                            // Without a count one fault is queued; zero or a negative count queues
                            // none and still answers success. New faults go behind those already
                            // waiting.
                            const int count = KestraneFoundation::decodeOptionalMember<int>(body, "count", {}).value_or(1);
                            for (int i = 0; i < count; ++i)
                                pendingFinishFaults().push_back(fault);
                            return jsonAnswer(Json{{"success", true}});
                        });
                    });
}

} // namespace KestraneLocalService
