/*
 * Serves uploads of large artifact files in parts. A client opens a session, asks for a presigned
 * address for each part, sends the bytes to the object store server, and completes the session
 * with the list of tags and checksums. Three tables hold the sessions, the stored parts and the
 * presigned tokens, while the bytes go into one file per session, each part at its own offset.
 * MultipartSessions reads that state and judges whether a session is usable; the route handlers
 * and the object store callbacks change it. Completion gives the file to ArtifactStore by name and
 * keeps the answer for repeated requests.
 */
#include <KestraneLocalService/ArtifactStore.h>
#include <KestraneLocalService/ObjectStoreServer.h>
#include <KestraneLocalService/PartDigest.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>

#include <memory>

namespace KestraneLocalService {

using KestraneFoundation::decodeMember;
using KestraneFoundation::decodeOptionalMember;
using KestraneFoundation::parseJSON;
using KestraneFoundation::serializeJSON;
using Status = QHttpServerResponder::StatusCode;

namespace {

// 2 GiB; a file of exactly this size is still accepted.
constexpr std::int64_t maximumFileBytes = 2147483648LL;
// Raises the part size of a session where needed, so that no file is cut into more parts than
// this.
constexpr std::int64_t maximumParts = 10000;
// 15 minutes. A lapsed address is not renewed: the client asks for a new one while the session is
// still open.
constexpr qint64 presignLifetimeSeconds = 900;
// Counted from opening; uploading parts does not extend it.
constexpr qint64 sessionLifetimeSeconds = 24 * 3600;

// Bytes per part; tests shrink it through the environment to make small files
// span several parts.
std::int64_t configuredPartSize()
{
    bool ok = false;
    const std::int64_t size = qEnvironmentVariable("KESTRANE_LOCAL_MULTIPART_PART_SIZE").toLongLong(&ok);
    // An unset, unreadable, zero or negative value gives 16 MiB. The result is stored with each
    // new session, so a later change does not move the part boundaries of open ones.
    return ok && size > 0 ? size : 16 * 1024 * 1024;
}

qint64 uploadNowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// The Z is literal text in the format, so the time has to be converted to UTC for it to be true.
QString isoFromSeconds(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// One row of multipart_sessions. The status goes from "open" to "completed" or "aborted"; expiry
// is not stored as a status but worked out from expiresAt.
struct Session {
    QString sessionID;
    QString artifactID;
    QString userID;
    QString clientUploadID;
    // "primary" for the artifact's main file or "media" for an item added to it.
    QString target;
    QString status;
    std::int64_t partSize = 0;
    std::int64_t fileSize = 0;
    QString fileName;
    QString contentType;
    QString mediaType;
    // A QVariant, so that a missing offset stays distinct from an offset of 0.
    QVariant offsetMilliseconds;
    // Chosen at opening, so the client learns it before the upload is complete. Empty for a
    // primary upload.
    QString mediaID;
    qint64 expiresAt = 0;
    // The answer of the completing request as JSON text, kept to be sent again; empty until then.
    QString result;

    // Rounds up: 40 MiB in parts of 16 MiB makes 3. partSize must be above 0, which opening
    // ensures.
    std::int64_t partCount() const { return (fileSize + partSize - 1) / partSize; }
    // number counts from 1 and must not exceed partCount(). For 40 MiB in parts of 16 MiB, parts 1
    // and 2 have 16 MiB and part 3 has the 8 MiB left.
    std::int64_t partLength(std::int64_t number) const
    {
        return std::min(partSize, fileSize - (number - 1) * partSize);
    }
    QString storedName() const { return sessionID + QStringLiteral(".bin"); }
    // An aborted session is lapsed at once, whatever its time. A completed one lapses too when its
    // time is over, and the second named by expiresAt itself still counts as live.
    bool isLapsed() const { return status == QLatin1String("aborted") || expiresAt < uploadNowSeconds(); }
};

// The order is binding: sessionFrom reads the values by position and the INSERT binds fifteen
// values in the same order, so a new column must be added in all three places and in the table.
const char* sessionColumns = "session_id, artifact_id, user_id, client_upload_id, target, status, part_size, file_size,"
                             " file_name, content_type, media_type, offset_ms, media_id, expires_at, result";

// The query must stand on a row. Null text columns become empty strings, which is how the rest of
// the code recognises a missing media id or media type.
Session sessionFrom(const QSqlQuery& q)
{
    Session s;
    s.sessionID = q.value(0).toString();
    s.artifactID = q.value(1).toString();
    s.userID = q.value(2).toString();
    s.clientUploadID = q.value(3).toString();
    s.target = q.value(4).toString();
    s.status = q.value(5).toString();
    s.partSize = q.value(6).toLongLong();
    s.fileSize = q.value(7).toLongLong();
    s.fileName = q.value(8).toString();
    s.contentType = q.value(9).toString();
    s.mediaType = q.value(10).toString();
    s.offsetMilliseconds = q.value(11);
    s.mediaID = q.value(12).toString();
    s.expiresAt = q.value(13).toLongLong();
    s.result = q.value(14).toString();
    return s;
}

// The route handlers and the object store callback share one instance. It refers to the service's
// database without owning it, so the service must outlive it.
class MultipartSessions {
public:
    MultipartSessions(LocalService& service, std::shared_ptr<ArtifactStore> store)
        : m_db(service.database()), m_store(std::move(store))
    {
    }

    // where becomes part of the SQL text, so it must be a fixed fragment with its values bound
    // through the placeholders. Only the first row is returned; the callers here select by keys
    // that are unique in the table.
    std::optional<Session> find(const QString& where, const QVariantList& values)
    {
        QSqlQuery q = m_db.run(QStringLiteral("SELECT %1 FROM multipart_sessions WHERE %2").arg(QLatin1String(sessionColumns), where),
                               values);
        if (!q.next())
            return std::nullopt;
        return sessionFrom(q);
    }

    // The caller's session of the artifact: 404 when unknown, 410 once lapsed.
    Session require(const QString& userID, const QString& artifactID, const QString& sessionID, bool allowLapsed = false)
    {
        // All three must agree, so a session of another user or artifact looks the same as one
        // that does not exist.
        auto session = find(QStringLiteral("session_id = ? AND artifact_id = ? AND user_id = ?"), {sessionID, artifactID, userID});
        if (!session)
            throw RouteError(Status::NotFound, QStringLiteral("Upload session not found"));
        // Aborting passes allowLapsed, so that an expired session can still be cleared away and a
        // repeated abort succeeds.
        if (!allowLapsed && session->isLapsed())
            throw RouteError(Status::Gone, QStringLiteral("Upload session expired"));
        return *session;
    }

    // The ascending order matters: completion compares this list with the client's by index. bytes
    // must not be null and receives the sum of the recorded sizes.
    Json parts(const QString& sessionID, std::int64_t* bytes)
    {
        Json list = Json::array();
        *bytes = 0;
        QSqlQuery q = m_db.run(
            QStringLiteral("SELECT part_number, etag, size, checksum FROM multipart_parts WHERE session_id = ? ORDER BY part_number"),
            {sessionID});
        while (q.next()) {
            Json part = Json::object();
            part["partNumber"] = q.value(0).toLongLong();
            part["etag"] = q.value(1).toString().toStdString();
            part["size"] = q.value(2).toLongLong();
            part["checksumSha256"] = q.value(3).toString().toStdString();
            *bytes += q.value(2).toLongLong();
            list.push_back(std::move(part));
        }
        return list;
    }

    Json toJSON(const Session& s)
    {
        std::int64_t bytes = 0;
        Json json = Json::object();
        json["sessionId"] = s.sessionID.toStdString();
        json["clientUploadId"] = s.clientUploadID.toStdString();
        json["target"] = s.target.toStdString();
        // "expired" is only shown, never stored. An open session past its time reads as expired,
        // while completed and aborted ones keep their own status.
        json["status"] = (s.isLapsed() && s.status == QLatin1String("open") ? QStringLiteral("expired") : s.status).toStdString();
        json["partSize"] = s.partSize;
        json["fileSize"] = s.fileSize;
        if (!s.mediaID.isEmpty())
            json["mediaId"] = s.mediaID.toStdString();
        json["uploadedParts"] = parts(s.sessionID, &bytes);
        json["bytesUploaded"] = bytes;
        json["expiresAt"] = isoFromSeconds(s.expiresAt).toStdString();
        return json;
    }

    QString objectPath(const Session& s) const { return m_store->objectPath(s.storedName()); }

    ServiceDatabase& m_db;
    std::shared_ptr<ArtifactStore> m_store;
};

// Accepts only the standard spelling of a 32-byte digest: the text is decoded strictly, encoded
// again and must come out the same. Missing padding, for example, is refused. With one spelling
// per digest, checksums can later be compared as plain text.
bool isCanonicalDigest(const QString& checksum)
{
    const auto bytes = QByteArray::fromBase64Encoding(checksum.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return bytes && (*bytes).size() == 32 && QString::fromLatin1((*bytes).toBase64()) == checksum;
}

} // namespace

// Needs the database open. A schema that cannot be made or an object store that cannot listen ends
// the process, since no upload could work without them.
void registerMultipartUploadRoutes(LocalService& service, const std::shared_ptr<ArtifactStore>& store)
{
    QString error;
    // The unique pair of artifact and client upload id backs the idempotent opening, and the key
    // of multipart_parts allows one row per part. IF NOT EXISTS leaves an existing table as it is,
    // so a changed column list does not reach a database made earlier.
    if (!service.database().ensureSchema(
            {QStringLiteral("CREATE TABLE IF NOT EXISTS multipart_sessions (session_id TEXT PRIMARY KEY, artifact_id TEXT NOT NULL,"
                            " user_id TEXT NOT NULL, client_upload_id TEXT NOT NULL, target TEXT NOT NULL, status TEXT NOT NULL,"
                            " part_size INTEGER NOT NULL, file_size INTEGER NOT NULL, file_name TEXT NOT NULL,"
                            " content_type TEXT NOT NULL, media_type TEXT, offset_ms INTEGER, media_id TEXT,"
                            " expires_at INTEGER NOT NULL, result TEXT, UNIQUE (artifact_id, client_upload_id))"),
             QStringLiteral("CREATE TABLE IF NOT EXISTS multipart_parts (session_id TEXT NOT NULL, part_number INTEGER NOT NULL,"
                            " etag TEXT NOT NULL, size INTEGER NOT NULL, checksum TEXT NOT NULL, PRIMARY KEY (session_id, part_number))"),
             QStringLiteral("CREATE TABLE IF NOT EXISTS multipart_presigned (token TEXT PRIMARY KEY, session_id TEXT NOT NULL,"
                            " part_number INTEGER NOT NULL, content_length INTEGER NOT NULL, checksum TEXT NOT NULL,"
                            " expires_at INTEGER NOT NULL)")},
            &error))
        qFatal("local service multipart schema failed; error=%s", qPrintable(error));

    auto sessions = std::make_shared<MultipartSessions>(service, store);
    auto& db = service.database();

    // The object store: a presigned address accepts exactly the bytes it was
    // signed for (length and SHA-256) and answers their tag. Like a real store it
    // needs no credentials and refuses an unknown or lapsed address with 403.
    auto* objectStore = new ObjectStoreServer(
        service,
        [sessions, &db](const QString& token) -> std::optional<ObjectStoreServer::PartTarget> {
            // Turns a token into the place in the file where its bytes belong, or none when it
            // cannot be used. The lookup does not use the token up.
            QSqlQuery q = db.run(
                QStringLiteral("SELECT session_id, part_number, content_length, checksum, expires_at FROM multipart_presigned WHERE token = ?"),
                {token});
            if (!q.next() || q.value(4).toLongLong() < uploadNowSeconds())
                return std::nullopt;
            ObjectStoreServer::PartTarget target;
            target.sessionID = q.value(0).toString();
            target.partNumber = q.value(1).toLongLong();
            target.length = q.value(2).toLongLong();
            target.checksum = q.value(3).toString();
            // The values have been copied out, so the statement can be released before the next
            // query runs.
            q.finish();
            const auto session = sessions->find(QStringLiteral("session_id = ?"), {target.sessionID});
            // A token can outlive its session: one issued five minutes before the session expires
            // still has ten minutes of its own left. So the session is checked as well.
            if (!session || session->isLapsed() || session->status != QLatin1String("open"))
                return std::nullopt;
            target.objectPath = sessions->objectPath(*session);
            // Part 3 with parts of 16 MiB starts at 32 MiB. This holds because every part before
            // the last has the full size, which was checked when the address was signed.
            target.offset = (target.partNumber - 1) * session->partSize;
            return target;
        },
        [&db](const ObjectStoreServer::PartTarget& target, const QByteArray& etag) {
            // A part sent again replaces its row, so the newest tag and checksum count and its
            // size is not added twice.
            db.run(QStringLiteral("INSERT OR REPLACE INTO multipart_parts (session_id, part_number, etag, size, checksum) VALUES (?, ?, ?, ?, ?)"),
                   {target.sessionID, QVariant::fromValue<qint64>(target.partNumber), QString::fromLatin1(etag),
                    QVariant::fromValue<qint64>(target.length), target.checksum});
        },
        [&db](const ObjectStoreServer::PartTarget& target) {
            // Without its row the part counts as missing, and completion is refused until it is
            // stored again.
            db.run(QStringLiteral("DELETE FROM multipart_parts WHERE session_id = ? AND part_number = ?"),
                   {target.sessionID, QVariant::fromValue<qint64>(target.partNumber)});
        },
        &service);
    if (!objectStore->listen(service.options().address))
        qFatal("local service object store cannot listen");

    // Where the object store listens, for tools that measure a bare transfer to its sink.
    service.route<>(QStringLiteral("/__local/object-store"), QHttpServerRequest::Method::Get, [objectStore](const QHttpServerRequest&) {
        Json answer = Json::object();
        answer["url"] = objectStore->url().toString().toStdString();
        return jsonAnswer(answer);
    });


    // Opening is idempotent on the client's upload id: the same id gets the same session.
    service.route<QString>(
        QStringLiteral("/api/v3/artifacts/<arg>/multipart-uploads"), QHttpServerRequest::Method::Post,
        [store, sessions, &db](const QString& artifactID, const QHttpServerRequest& request) {
            return guarded([&] {
                const QString account = requireAccount(sessions->m_store->service(), request);
                store->requireArtifact(account, artifactID);
                const Json body = requestObject(request);
                const KestraneFoundation::JSONPath root;
                const auto clientUploadID = decodeMember<QString>(body, "clientUploadId", root);
                const auto target = decodeMember<QString>(body, "target", root);
                const auto fileName = decodeMember<QString>(body, "fileName", root);
                const auto contentType = decodeMember<QString>(body, "contentType", root);
                const auto fileSize = decodeMember<std::int64_t>(body, "fileSize", root);
                const auto mediaType = decodeOptionalMember<QString>(body, "mediaType", root);
                const auto offset = decodeOptionalMember<std::int64_t>(body, "offsetMilliseconds", root);
                decodeOptionalMember<std::int64_t>(body, "captureSequence", root);
                decodeOptionalMember<QString>(body, "recordingSessionId", root);
                if (clientUploadID.isEmpty() || fileName.isEmpty() || contentType.isEmpty())
                    throw RouteError(Status::BadRequest, QStringLiteral("clientUploadId, fileName and contentType are required"));
                if (target != QLatin1String("primary") && target != QLatin1String("media"))
                    throw RouteError(Status::BadRequest, QStringLiteral("target must be primary or media"));
                // With at least one byte there is at least one part, and the last part is never
                // empty.
                if (fileSize < 1)
                    throw RouteError(Status::BadRequest, QStringLiteral("fileSize must be positive"));
                if (fileSize > maximumFileBytes)
                    throw RouteError(Status::PayloadTooLarge,
                                     QStringLiteral("File size exceeds maximum of %1 bytes").arg(maximumFileBytes));
                if (offset && *offset < 0)
                    throw RouteError(Status::BadRequest, QStringLiteral("offsetMilliseconds must not be negative"));

                // A client that missed the first answer can ask again and gets the session with
                // the parts stored so far. Only size and target have to agree with the first
                // request; a different file name or content type is not compared, and the first
                // one stays.
                if (auto existing = sessions->find(QStringLiteral("artifact_id = ? AND client_upload_id = ?"), {artifactID, clientUploadID})) {
                    if (existing->fileSize != fileSize || existing->target != target)
                        throw RouteError(Status::Conflict, QStringLiteral("clientUploadId was used for another file"));
                    // A lapsed session keeps its row and with it the client upload id, so a new
                    // attempt needs a new id.
                    if (existing->isLapsed())
                        throw RouteError(Status::Gone, QStringLiteral("Upload session expired"));
                    // Repeated here because the first request may have stopped after storing the
                    // row and before telling the store.
                    if (existing->target == QLatin1String("primary") && existing->status == QLatin1String("open"))
                        store->primaryUploadOpened(account, artifactID);
                    return jsonAnswer(sessions->toJSON(*existing));
                }

                Session s;
                s.sessionID = ArtifactStore::newID();
                s.artifactID = artifactID;
                s.userID = account;
                s.clientUploadID = clientUploadID;
                s.target = target;
                s.status = QStringLiteral("open");
                // The larger of the configured size and the size that keeps the file within 10000
                // parts. With 16 MiB even the largest file has only 128 parts, so the second value
                // matters for small settings: 50000 bytes with a configured size of 1 give parts
                // of 5 bytes.
                s.partSize = std::max(configuredPartSize(), (fileSize + maximumParts - 1) / maximumParts);
                s.fileSize = fileSize;
                s.fileName = fileName;
                s.contentType = contentType;
                s.mediaType = mediaType.value_or(QString());
                s.offsetMilliseconds = offset ? QVariant::fromValue<qint64>(*offset) : QVariant();
                s.mediaID = target == QLatin1String("media") ? ArtifactStore::newID() : QString();
                s.expiresAt = uploadNowSeconds() + sessionLifetimeSeconds;
                // Parts are written straight to their place in the object, so
                // assembling copies nothing.
                QFile object(sessions->objectPath(s));
                // The file gets its full size before the row is inserted, so once a session can be
                // found, its parts can be written at their offsets in any order.
                if (!object.open(QIODevice::WriteOnly) || !object.resize(fileSize))
                    throw RouteError(Status::InsufficientStorage, QStringLiteral("Cannot store this upload"));
                // What the client left out is bound as null instead of empty text or 0. The result
                // stays null until completion.
                db.run(QStringLiteral("INSERT INTO multipart_sessions (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                           .arg(QLatin1String(sessionColumns)),
                       {s.sessionID, s.artifactID, s.userID, s.clientUploadID, s.target, s.status, QVariant::fromValue<qint64>(s.partSize),
                        QVariant::fromValue<qint64>(s.fileSize), s.fileName, s.contentType,
                        mediaType ? QVariant(s.mediaType) : QVariant(), s.offsetMilliseconds,
                        s.mediaID.isEmpty() ? QVariant() : QVariant(s.mediaID), s.expiresAt, QVariant()});
                if (s.target == QLatin1String("primary"))
                    store->primaryUploadOpened(account, artifactID);
                return jsonAnswer(sessions->toJSON(s), Status::Created);
            });
        });

    service.route<QString, QString>(
        QStringLiteral("/api/v3/artifacts/<arg>/multipart-uploads/<arg>"), QHttpServerRequest::Method::Get,
        [sessions](const QString& artifactID, const QString& sessionID, const QHttpServerRequest& request) {
            return guarded([&] {
                const QString account = requireAccount(sessions->m_store->service(), request);
                // The answer lists the parts already stored, from which an interrupted client can
                // tell what is left to send.
                return jsonAnswer(sessions->toJSON(sessions->require(account, artifactID, sessionID)));
            });
        });

    service.route<QString, QString>(
        QStringLiteral("/api/v3/artifacts/<arg>/multipart-uploads/<arg>"), QHttpServerRequest::Method::Delete,
        [sessions, &db](const QString& artifactID, const QString& sessionID, const QHttpServerRequest& request) {
            return guarded([&] {
                const QString account = requireAccount(sessions->m_store->service(), request);
                Session s = sessions->require(account, artifactID, sessionID, true);
                // After completion the file is the artifact's content, and removing it below would
                // take that away.
                if (s.status == QLatin1String("completed"))
                    throw RouteError(Status::Conflict, QStringLiteral("The upload is already complete"));
                s.status = QStringLiteral("aborted");
                // The row stays, marked as aborted: later requests for the session get 410, and
                // its client upload id cannot open another one.
                db.run(QStringLiteral("UPDATE multipart_sessions SET status = ? WHERE session_id = ?"), {s.status, s.sessionID});
                db.run(QStringLiteral("DELETE FROM multipart_presigned WHERE session_id = ?"), {s.sessionID});
                // Comes last, when the object store's lookup no longer gives out this path.
                QFile::remove(sessions->objectPath(s));
                return jsonAnswer(sessions->toJSON(s));
            });
        });

    service.route<QString, QString, QString>(
        QStringLiteral("/api/v3/artifacts/<arg>/multipart-uploads/<arg>/parts/<arg>"), QHttpServerRequest::Method::Post,
        [sessions, &db, objectStore](const QString& artifactID, const QString& sessionID, const QString& partText,
                                   const QHttpServerRequest& request) {
            return guarded([&] {
                const QString account = requireAccount(sessions->m_store->service(), request);
                const Session s = sessions->require(account, artifactID, sessionID);
                // Aborted and expired sessions have already been refused by require, so only a
                // completed one gets here.
                if (s.status != QLatin1String("open"))
                    throw RouteError(Status::Conflict, QStringLiteral("The upload is already complete"));
                bool ok = false;
                const std::int64_t number = partText.toLongLong(&ok);
                // Must come before partLength, which has a meaning only for 1 to partCount().
                if (!ok || number < 1 || number > s.partCount())
                    throw RouteError(Status::BadRequest, QStringLiteral("No such part"));
                const Json body = requestObject(request);
                const auto length = decodeMember<std::int64_t>(body, "contentLength", {});
                const auto checksum = decodeMember<QString>(body, "checksumSha256", {});
                // The exact length keeps the part inside its own stretch of the file, and makes
                // the recorded sizes add up to fileSize when all parts are there.
                if (length != s.partLength(number))
                    throw RouteError(Status::BadRequest, QStringLiteral("Part %1 must be %2 bytes").arg(number).arg(s.partLength(number)));
                if (!isCanonicalDigest(checksum))
                    throw RouteError(Status::BadRequest, QStringLiteral("checksumSha256 must be a Base64 SHA-256 digest"));
                // Each request adds a token with its own length and checksum. Earlier ones for the
                // same part stay usable until they lapse, so a client may ask again with a
                // different checksum.
                const QString token = ArtifactStore::newToken();
                db.run(QStringLiteral("INSERT INTO multipart_presigned (token, session_id, part_number, content_length, checksum, expires_at) VALUES (?, ?, ?, ?, ?, ?)"),
                       {token, s.sessionID, QVariant::fromValue<qint64>(number), QVariant::fromValue<qint64>(length), checksum,
                        uploadNowSeconds() + presignLifetimeSeconds});
                Json answer = Json::object();
                answer["sessionId"] = s.sessionID.toStdString();
                answer["partNumber"] = number;
                // Leads to the object store, not to this service; the token in the path is all the
                // lookup needs to find session and part.
                answer["uploadUrl"] = objectStore->url().resolved(QUrl(QStringLiteral("/parts/") + token)).toString().toStdString();
                // A number of seconds from now, unlike the session's expiresAt, which is a point
                // in time.
                answer["expiresIn"] = presignLifetimeSeconds;
                return jsonAnswer(answer);
            });
        });

    // Assembling checks that the list names every part once, in ascending
    // order, with the tags and checksums the store gave; a repeated request
    // gets the first answer.
    service.route<QString, QString>(
        QStringLiteral("/api/v3/artifacts/<arg>/multipart-uploads/<arg>/complete"), QHttpServerRequest::Method::Post,
        [store, sessions, &db](const QString& artifactID, const QString& sessionID, const QHttpServerRequest& request) {
            return guarded([&] {
                const QString account = requireAccount(sessions->m_store->service(), request);
                Session s = sessions->require(account, artifactID, sessionID);
                const Json body = requestObject(request);
                // Answered before the list is looked at, so a repeat gets the stored text even if
                // its parts differ from the first request.
                if (s.status == QLatin1String("completed"))
                    return jsonResponse(s.result.toUtf8());
                const Json listed = decodeMember<Json>(body, "parts", {});
                if (!listed.is_array())
                    throw RouteError(Status::BadRequest, QStringLiteral("parts must be an array"));
                std::int64_t stored = 0;
                const Json held = sessions->parts(s.sessionID, &stored);
                // stored is the sum of the recorded part sizes. The size of the file itself would
                // prove nothing, as it has been full since opening.
                if (static_cast<std::int64_t>(held.size()) != s.partCount() || stored != s.fileSize)
                    throw RouteError(Status::BadRequest, QStringLiteral("Not every part has been uploaded"));
                // Equal lengths keep held[i] below within range and, with the order check, make
                // sure that no part is left out or named twice.
                if (listed.size() != held.size())
                    throw RouteError(Status::BadRequest, QStringLiteral("InvalidPart: the list must name every part once"));
                for (std::size_t i = 0; i < listed.size(); ++i) {
                    const KestraneFoundation::JSONPath at = KestraneFoundation::JSONPath().member("parts").index(i);
                    const auto number = decodeMember<std::int64_t>(listed[i], "partNumber", at);
                    const auto etag = decodeMember<std::string>(listed[i], "etag", at);
                    const auto checksum = decodeMember<std::string>(listed[i], "checksumSha256", at);
                    // The numbers must run 1, 2, 3 without a gap. held is sorted and complete, so
                    // its entry at index i is the same part and can be compared directly.
                    if (number != static_cast<std::int64_t>(i) + 1)
                        throw RouteError(Status::BadRequest, QStringLiteral("InvalidPartOrder: parts must be listed in ascending order"));
                    if (etag != held[i]["etag"].get<std::string>() || checksum != held[i]["checksumSha256"].get<std::string>())
                        throw RouteError(Status::BadRequest, QStringLiteral("InvalidPart: part %1 does not match").arg(number));
                }

                // Set on the copy first, so that the session inside the answer already reads
                // "completed". The row follows only after the store has recorded the file; if that
                // step throws, the session stays open and completion can be tried again.
                s.status = QStringLiteral("completed");
                Json answer = Json::object();
                answer["success"] = true;
                answer["session"] = sessions->toJSON(s);
                if (s.target == QLatin1String("primary")) {
                    Json artifact = store->requireArtifact(account, artifactID);
                    store->recordMainFile(artifact, s.fileName, s.contentType, s.fileSize, s.storedName());
                    answer["artifact"] = artifact;
                } else {
                    // A session without a media type is recorded as "file", and a missing offset
                    // is passed on as none, not as 0.
                    answer["media"] = store->addMedia(
                        artifactID, s.mediaID, s.fileName, s.contentType, s.fileSize,
                        s.mediaType.isEmpty() ? QStringLiteral("file") : s.mediaType, s.storedName(),
                        s.offsetMilliseconds.isNull() ? std::nullopt : std::optional<std::int64_t>(s.offsetMilliseconds.toLongLong()));
                }
                const QByteArray text = serializeJSON(answer);
                // Status and answer are written in one statement, so a session marked completed
                // has the text that a repeated request will get.
                db.run(QStringLiteral("UPDATE multipart_sessions SET status = ?, result = ? WHERE session_id = ?"),
                       {s.status, QString::fromUtf8(text), s.sessionID});
                // Only the tokens go. The part rows stay, so a completed session still lists its
                // parts when it is read.
                db.run(QStringLiteral("DELETE FROM multipart_presigned WHERE session_id = ?"), {s.sessionID});
                return jsonResponse(text);
            });
        });
}

} // namespace KestraneLocalService
