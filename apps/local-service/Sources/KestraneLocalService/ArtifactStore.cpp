/*
 * Keeps artifacts, their media and their people as JSON bodies in the service database, with
 * uploaded files in a folder under the data directory, and takes an artifact from creation to
 * finished notes. Reading an artifact is what finishes processing that has fallen due; timers make
 * such a read so that change listeners hear of it unasked. Audio recordings take a longer path:
 * the file must arrive first, a pool thread decodes it, and the result waits in
 * artifact_processing until its time. Stored bodies name uploaded files by path, and reads turn
 * the path into the service's present address. Timers and callbacks build temporary stores around
 * the service, so the record of running decodes is shared between instances.
 */
#include <KestraneLocalService/ArtifactStore.h>

#include <KestraneLocalService/AccountChangeFeed.h>
#include <KestraneLocalService/ArtifactDocumentContent.h>
#include <KestraneLocalService/AudioRecordingAnalysis.h>
#include <KestraneLocalService/LocalAuth.h>

#include <KestraneFoundation/AtomicFile.h>

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlQuery>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <set>

namespace KestraneLocalService {

using KestraneFoundation::parseJSON;
using KestraneFoundation::serializeJSON;

// Turns a missing sign-in into a thrown 401, so a route can use the returned user id without
// checking it again.
QString requireAccount(LocalService& service, const QHttpServerRequest& request)
{
    const auto account = authorizedUserID(service, request);
    if (!account)
        throw RouteError(QHttpServerResponder::StatusCode::Unauthorized, QStringLiteral("Not signed in."));
    return *account;
}

// A body whose top level is an array, string or number is refused with 400, so callers can look up
// members straight away.
Json requestObject(const QHttpServerRequest& request)
{
    const Json body = parseJSON(request.body());
    if (!body.is_object())
        throw RouteError(QHttpServerResponder::StatusCode::BadRequest, QStringLiteral("Expected a JSON object"));
    return body;
}

QHttpServerResponse jsonAnswer(const Json& body, QHttpServerResponder::StatusCode status)
{
    return jsonResponse(serializeJSON(body), status);
}

namespace {

std::int64_t nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A missing member and one that is not a string both give an empty string. Callers lean on this
// when they compare a status or test whether a key has been set.
QString artifactStoreText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Recordings being decoded right now, so a read does not start a second run.
std::set<QString>& audioAnalysesInFlight()
{
    // Shared by every store in the process, because stores are often temporaries and a member set
    // would be lost with them. It has no lock: ids are added by the caller of startAudioAnalysis
    // and removed in a callback queued to the service's thread, not on the pool thread.
    static std::set<QString> ids;
    return ids;
}

// Picks the singular for exactly one, so 1 gives "1 photo" while 0 gives "0 photos".
QString mediaCountText(qsizetype count, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace

namespace {

const QString artifactStoreObjectsPath = QStringLiteral("/__objects/files/");

// The path of an uploaded file named by a stored "viewUrl", if it names one.
std::optional<QString> artifactStoreObjectPath(const Json& body)
{
    if (!body.is_object() || !body.contains("viewUrl") || !body["viewUrl"].is_string())
        return std::nullopt;
    const QUrl stored(QString::fromStdString(body["viewUrl"].get<std::string>()));
    // A link that points elsewhere is not an uploaded file, and the callers then leave the body as
    // it was.
    if (!stored.path().startsWith(artifactStoreObjectsPath))
        return std::nullopt;
    return stored.path();
}

// The text form for artifact and media rows. Going through withObjectPath here means callers may
// pass bodies that carry a full address, as reads return them, without that address reaching the
// database.
QString artifactStoreBody(const Json& artifact) { return QString::fromUtf8(serializeJSON(withObjectPath(artifact))); }

} // namespace

// Drops scheme, host, port and any query from the top-level "viewUrl" of an uploaded file.
// Applying it twice gives the same result, since a bare path is recognised too.
Json withObjectPath(Json body)
{
    if (const auto path = artifactStoreObjectPath(body))
        body["viewUrl"] = path->toStdString();
    return body;
}

// The reverse of withObjectPath: resolves the stored path against the service's current URL, so
// rows written while the service had another port still give working links.
Json withObjectAddress(const LocalService& service, Json body)
{
    if (const auto path = artifactStoreObjectPath(body))
        body["viewUrl"] = service.url().resolved(QUrl(*path)).toString().toStdString();
    return body;
}

// Rewrites rows that still hold a full address so that they hold the path. Table and column names
// are placed directly in the SQL, since identifiers cannot be bound as parameters, so they must be
// fixed names and not request data.
void keepObjectPathsInStoredRows(LocalService& service, const QString& table, const QString& keyColumn,
                                 const QString& bodyColumn)
{
    // This is a coarse filter: the text may match anywhere in the body, and each underscore in a
    // LIKE pattern matches any character. The comparison below decides whether a row really
    // changes.
    QSqlQuery rows = service.database().run(
        QStringLiteral("SELECT %1, %2 FROM %3 WHERE %2 LIKE '%://%/__objects/files/%'").arg(keyColumn, bodyColumn, table));
    std::vector<std::pair<QVariant, Json>> found;
    while (rows.next())
        found.emplace_back(rows.value(0), parseJSON(rows.value(1).toByteArray()));
    // The rows are copied out and the query closed before the updates, so no read is open on the
    // table while it is being written.
    rows.finish();
    for (const auto& [key, body] : found) {
        const Json kept = withObjectPath(body);
        if (kept != body)
            service.database().run(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?").arg(table, bodyColumn, keyColumn),
                                   {QString::fromUtf8(serializeJSON(kept)), key});
    }
}

// Runs for temporary stores as well, so each step must be repeatable: the schema statements use IF
// NOT EXISTS. A schema failure ends the process, as no method here could work without the tables.
ArtifactStore::ArtifactStore(LocalService& service) : m_service(service)
{
    QString error;
    // In artifacts, seq gives creation order, title_source says whether the title may be replaced,
    // and processing_ready_at is the due time in milliseconds for artifacts that are not
    // recordings, NULL when nothing is scheduled. Recordings use artifact_processing instead,
    // where a row with NULL started_at means processing is wanted but the file has not arrived.
    const bool ok = service.database().ensureSchema(
        {QStringLiteral("CREATE TABLE IF NOT EXISTS artifacts (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                        " artifact_id TEXT UNIQUE NOT NULL, user_id TEXT NOT NULL, body TEXT NOT NULL,"
                        " title_source TEXT, processing_ready_at INTEGER)"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS artifacts_user ON artifacts(user_id, seq)"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS artifact_media (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                        " media_id TEXT UNIQUE NOT NULL, artifact_id TEXT NOT NULL, body TEXT NOT NULL, stored_name TEXT)"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS artifact_people (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                        " person_id TEXT UNIQUE NOT NULL, artifact_id TEXT NOT NULL, body TEXT NOT NULL)"),
         // A recording's processing: started (or to start once its file is
         // here), then the decoded result waiting for its time to be ready.
         QStringLiteral("CREATE TABLE IF NOT EXISTS artifact_processing (artifact_id TEXT PRIMARY KEY,"
                        " started_at INTEGER, result TEXT)")},
        &error);
    if (!ok)
        qFatal("local service artifact schema failed; error=%s", qPrintable(error));
    KestraneFoundation::createPrivateDirectory(objectPath(QString()));
}

// An empty name gives the objects folder itself, which the constructor uses to create it. Code
// that removes files must therefore rule out empty names first.
QString ArtifactStore::objectPath(const QString& name) const
{
    const QString folder = QDir(m_service.options().dataDirectory).filePath(QStringLiteral("objects"));
    return name.isEmpty() ? folder : QDir(folder).filePath(name);
}

// UTC with milliseconds and a fixed width, so these stamps sort by time when compared as text.
QString ArtifactStore::now()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

QString ArtifactStore::newID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Takes 32 bytes from the system's random source and writes them in the URL alphabet without
// padding, which gives 43 characters that fit in a path or query unescaped.
QString ArtifactStore::newToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Called on reads, and changes the artifact in place so that the reader gets the finished state.
// Recordings branch off to their own rules. For the rest, a NULL readyAt means nothing is
// scheduled or the work is already done, and a future one means it is too early.
void ArtifactStore::finishProcessingIfDue(Json& artifact, const QVariant& readyAt, const QVariant& titleSource)
{
    if (isAudioRecording(artifact)) {
        finishAudioProcessingIfDue(artifact, titleSource);
        return;
    }
    if (readyAt.isNull() || readyAt.toLongLong() > nowMs())
        return;
    // Everything below derives from the upload alone, so the same upload always
    // gives the same notes.
    const std::int64_t size = artifact.value("fileSize", std::int64_t(0));
    // At 64 kbit/s a second takes 8000 bytes, so 600000 bytes give 75 seconds and the length
    // "1:15". A tiny or missing size is raised to 1 second, shown as "0:01".
    const std::int64_t seconds = std::max<std::int64_t>(1, size * 8 / 64000); // 64 kbit/s speech audio
    const QString length = QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // A title that did not come from generation is kept.
    if (titleSource.toString() == QLatin1String("generated"))
        artifact["title"] = (QStringLiteral("Capture of ") + length).toStdString();
    artifact["duration"] = static_cast<double>(seconds);
    // Starts from the existing object so that members other than the summary and transcript
    // survive.
    Json processing = artifact.contains("processing") && artifact["processing"].is_object() ? artifact["processing"] : Json::object();
    processing["summary"] = QStringLiteral("A recording of %1 (%2 bytes).").arg(length).arg(size).toStdString();
    processing["transcript"] = QStringLiteral("Transcript of a %1 second recording.").arg(seconds).toStdString();
    artifact["processing"] = processing;
    artifact["status"] = "ready";
    artifact["updatedAt"] = now().toStdString();
    // The body and the cleared due time go in one statement. With the time set to NULL, the next
    // read returns early, so the notes are written and the change recorded once per scheduling.
    m_service.database().run(QStringLiteral("UPDATE artifacts SET body = ?, processing_ready_at = NULL WHERE artifact_id = ?"),
                             {artifactStoreBody(artifact), artifactStoreText(artifact, "artifactId")});
    recordArtifactChange(m_service, artifactStoreText(artifact, "userId"), artifactStoreText(artifact, "artifactId"), artifact);
}

// Lists a user's artifacts newest first, finishing whatever is due on the way, so listing can
// write to the database and record changes.
std::vector<std::pair<qint64, Json>> ArtifactStore::artifacts(const QString& userID)
{
    std::vector<std::pair<qint64, Json>> result;
    QSqlQuery q = m_service.database().run(
        QStringLiteral("SELECT seq, body, processing_ready_at, title_source FROM artifacts WHERE user_id = ? ORDER BY seq DESC"),
        {userID});
    std::vector<std::tuple<qint64, Json, QVariant, QVariant>> rows;
    while (q.next())
        rows.emplace_back(q.value(0).toLongLong(), parseJSON(q.value(1).toByteArray()), q.value(2), q.value(3));
    // All rows are held in memory before any is finished, because finishing updates the same table
    // this query reads.
    q.finish();
    for (auto& [seq, body, readyAt, titleSource] : rows) {
        finishProcessingIfDue(body, readyAt, titleSource);
        result.emplace_back(seq, withObjectAddress(m_service, std::move(body)));
    }
    return result;
}

// The user id is part of the lookup, so an artifact of another user looks the same as one that
// does not exist. Like the list, this read may finish due processing.
std::optional<Json> ArtifactStore::artifact(const QString& userID, const QString& artifactID)
{
    QSqlQuery q = m_service.database().run(
        QStringLiteral("SELECT body, processing_ready_at, title_source FROM artifacts WHERE user_id = ? AND artifact_id = ?"),
        {userID, artifactID});
    if (!q.next())
        return std::nullopt;
    Json body = parseJSON(q.value(0).toByteArray());
    const QVariant readyAt = q.value(1);
    const QVariant titleSource = q.value(2);
    // The values are copied out and the query closed first, since finishing may update this very
    // row.
    q.finish();
    finishProcessingIfDue(body, readyAt, titleSource);
    return withObjectAddress(m_service, std::move(body));
}

// Finds the artifact made from a capture through the sourceRef kept in its body, ignoring letter
// case in the capture id. Only the id is fetched here; the body comes from artifact, so due
// processing and the file address are handled in one place.
std::optional<Json> ArtifactStore::artifactOfCapture(const QString& userID, const QString& captureID)
{
    const auto id = m_service.database().scalar(QStringLiteral("SELECT artifact_id FROM artifacts WHERE user_id = ? "
                                                               "AND json_extract(body, '$.sourceRef.type') = 'capture' "
                                                               "AND lower(json_extract(body, '$.sourceRef.id')) = lower(?)"),
                                                {userID, captureID});
    return id ? artifact(userID, id->toString()) : std::nullopt;
}

// For callers that cannot go on without the artifact: absence, or ownership by another user,
// becomes a thrown 404.
Json ArtifactStore::requireArtifact(const QString& userID, const QString& artifactID)
{
    auto found = artifact(userID, artifactID);
    if (!found)
        throw RouteError(QHttpServerResponder::StatusCode::NotFound, QStringLiteral("Artifact not found"));
    return std::move(*found);
}

// Builds the body from the request, stores it and sets up processing in one of three ways.
// Deferred artifacts wait for startProcessing, recordings wait for their file, and the rest get a
// due time and a timer. The request is decoded before the first write, so a decoding error that
// throws leaves no row behind.
Json ArtifactStore::createArtifact(const QString& userID, const Json& request, const std::optional<QString>& artifactID,
                                   const Json& listed)
{
    using KestraneFoundation::decodeMember;
    using KestraneFoundation::decodeOptionalMember;
    const KestraneFoundation::JSONPath root;
    const QString stamp = now();
    Json artifact = Json::object();
    artifact["artifactId"] = artifactID.value_or(newID()).toStdString();
    artifact["userId"] = userID.toStdString();
    artifact["type"] = decodeMember<std::string>(request, "type", root);
    artifact["source"] = decodeMember<std::string>(request, "source", root);
    artifact["title"] = decodeMember<std::string>(request, "title", root);
    for (const char* key : {"description", "content"}) {
        if (auto value = decodeOptionalMember<std::string>(request, key, root))
            artifact[key] = *value;
    }
    const bool deferProcessing = decodeMember<bool>(request, "deferProcessing", root);
    artifact["status"] = deferProcessing ? "pending" : "processing";
    if (auto v = decodeOptionalMember<Json>(request, "sourceRef", root))
        artifact["sourceRef"] = *v;
    if (auto v = decodeOptionalMember<Json>(request, "captureContext", root))
        artifact["captureContext"] = *v;
    artifact["shouldSaveRecording"] = decodeMember<bool>(request, "shouldSaveRecording", root);
    artifact["tags"] = decodeMember<std::vector<std::string>>(request, "tags", root);
    artifact["timestamp"] = stamp.toStdString();
    artifact["createdAt"] = stamp.toStdString();
    artifact["updatedAt"] = stamp.toStdString();
    // Members of listed win over the ones set above, including the stamps and the type. The
    // recording test therefore has to come after this loop.
    for (const auto& [key, value] : listed.items())
        artifact[key] = value;
    const QString titleSource = decodeMember<QString>(request, "titleSource", root);
    // A recording waits for its file either way; without deferring, its
    // processing starts as soon as the file is complete.
    const bool audio = isAudioRecording(artifact);
    if (audio)
        artifact["status"] = "pending";
    m_service.database().run(
        QStringLiteral("INSERT INTO artifacts (artifact_id, user_id, body, title_source, processing_ready_at) VALUES (?, ?, ?, ?, ?)"),
        {artifactStoreText(artifact, "artifactId"), userID, artifactStoreBody(artifact), titleSource,
         deferProcessing || audio ? QVariant() : QVariant::fromValue<qint64>(nowMs() + processingDelayMs)});
    // The NULL started_at is the note that recordMainFile looks for when the file is complete. A
    // deferred recording gets no row, so its upload alone does not start processing.
    if (audio && !deferProcessing)
        m_service.database().run(QStringLiteral("INSERT OR REPLACE INTO artifact_processing (artifact_id, started_at, result) VALUES (?, NULL, NULL)"),
                                 {artifactStoreText(artifact, "artifactId")});
    recordArtifactChange(m_service, userID, artifactStoreText(artifact, "artifactId"), artifact);
    if (!deferProcessing && !audio)
        finishWhenDue(userID, artifactStoreText(artifact, "artifactId"), processingDelayMs);
    return artifact;
}

// Writes the body alone: title_source and processing_ready_at keep their values. Code that must
// change the due time runs its own UPDATE and records the change itself.
void ArtifactStore::saveArtifact(const Json& artifact)
{
    m_service.database().run(QStringLiteral("UPDATE artifacts SET body = ? WHERE artifact_id = ?"),
                             {artifactStoreBody(artifact), artifactStoreText(artifact, "artifactId")});
    recordArtifactChange(m_service, artifactStoreText(artifact, "userId"), artifactStoreText(artifact, "artifactId"), artifact);
}

void ArtifactStore::finishWhenDue(const QString& userID, const QString& artifactID, std::int64_t delayMs)
{
    // Processing finishes when the artifact is next read; reading it when it is
    // due lets open event streams hear of it without anyone asking.
    QPointer<LocalService> service(&m_service);
    // The extra 20 ms makes the read land after the due time; a read that came early would do
    // nothing, and no further timer is set for it. An overdue delay such as -300 counts as 0 and
    // fires after 20 ms. The service is the timer's context, so the timer goes away with it.
    QTimer::singleShot(std::chrono::milliseconds(std::max<std::int64_t>(0, delayMs) + 20), &m_service,
                       [service, userID, artifactID] {
                           if (service)
                               ArtifactStore(*service).artifact(userID, artifactID);
                       });
}

bool ArtifactStore::deleteArtifact(const QString& userID, const QString& artifactID)
{
    // The statements below select by artifact id alone, so this lookup is what confirms that the
    // artifact belongs to the user.
    if (!artifact(userID, artifactID))
        return false;
    auto& db = m_service.database();
    // File names have to be read before the media rows are deleted, as those rows are where they
    // are kept.
    QSqlQuery files = db.run(QStringLiteral("SELECT stored_name FROM artifact_media WHERE artifact_id = ?"), {artifactID});
    while (files.next()) {
        // Entries made by addMediaEntry have no stored file, and for an empty name objectPath
        // would return the whole objects folder.
        if (!files.value(0).toString().isEmpty())
            QFile::remove(objectPath(files.value(0).toString()));
    }
    db.run(QStringLiteral("DELETE FROM artifact_media WHERE artifact_id = ?"), {artifactID});
    db.run(QStringLiteral("DELETE FROM artifact_people WHERE artifact_id = ?"), {artifactID});
    db.run(QStringLiteral("DELETE FROM artifacts WHERE artifact_id = ?"), {artifactID});
    // Recorded without a body, since the artifact no longer exists.
    recordArtifactChange(m_service, userID, artifactID, std::nullopt);
    return true;
}

// Attaches the uploaded file to the artifact and, for a recording whose processing was asked for
// at creation, starts it. The artifact is changed in place and may be replaced by the version that
// startProcessing returns.
void ArtifactStore::recordMainFile(Json& artifact, const QString& fileName, const QString& mimeType, std::int64_t size,
                                   const QString& storedName)
{
    artifact["fileName"] = fileName.toStdString();
    artifact["mimeType"] = mimeType.toStdString();
    artifact["fileSize"] = size;
    // The last part of this key is the stored file name; the audio code cuts it out again to find
    // the file on disk.
    artifact["s3Key"] = (QStringLiteral("objects/") + storedName).toStdString();
    artifact["viewUrl"] = m_service.url().resolved(QUrl(artifactStoreObjectsPath + storedName)).toString().toStdString();
    artifact["updatedAt"] = now().toStdString();
    const QString status = artifactStoreText(artifact, "status");
    // A file that arrives while the recording is processing or ready must not set its status back.
    if (isAudioRecording(artifact) && status != QLatin1String("processing") && status != QLatin1String("ready"))
        artifact["status"] = "uploaded";
    // Has to come before startProcessing, which reads the artifact afresh from the database and
    // refuses with a conflict if s3Key is not there yet.
    saveArtifact(artifact);
    if (isAudioRecording(artifact)) {
        const QString id = artifactStoreText(artifact, "artifactId");
        // Once processing has begun started_at is set, so a later upload does not match here and
        // starts nothing by itself.
        if (m_service.database().scalar(QStringLiteral("SELECT 1 FROM artifact_processing WHERE artifact_id = ? AND started_at IS NULL"), {id}))
            artifact = startProcessing(artifactStoreText(artifact, "userId"), id);
    }
}

bool ArtifactStore::isAudioRecording(const Json& artifact)
{
    return artifactStoreText(artifact, "type") == QLatin1String("audio_recording");
}

// Sets how long processing appears to take per second of audio. Unset, unreadable or negative
// values give 50; zero is accepted and makes a recording due as soon as it is decoded.
std::int64_t ArtifactStore::processingMillisecondsPerSecond()
{
    bool ok = false;
    const std::int64_t value = qEnvironmentVariable("KESTRANE_LOCAL_PROCESSING_MS_PER_SECOND").toLongLong(&ok);
    return ok && value >= 0 ? value : 50;
}

// Shows that the main file is on its way. Only a recording that is pending or uploaded moves to
// uploading, so reopening an upload does not disturb one that is processing, finished or failed.
void ArtifactStore::primaryUploadOpened(const QString& userID, const QString& artifactID)
{
    Json artifact = requireArtifact(userID, artifactID);
    const QString status = artifactStoreText(artifact, "status");
    if (!isAudioRecording(artifact) || (status != QLatin1String("pending") && status != QLatin1String("uploaded")))
        return;
    artifact["status"] = "uploading";
    artifact["updatedAt"] = now().toStdString();
    saveArtifact(artifact);
}

// Decodes on a pool thread and hands the result back to the service's thread, which stores it and
// sets the timer for the due time. An id already in the set returns at once, so repeated reads
// during a decode cost nothing.
void ArtifactStore::startAudioAnalysis(const QString& artifactID, const QString& storedName)
{
    if (!audioAnalysesInFlight().insert(artifactID).second)
        return;
    QPointer<LocalService> service(&m_service);
    const QString path = objectPath(storedName);
    // The path is worked out beforehand and captured by value, so the pool thread needs neither
    // this store, which may be gone by then, nor the database.
    QThreadPool::globalInstance()->start([service, artifactID, path] {
        const QByteArray result = serializeJSON(AudioRecordingAnalysis::analyse(path).json());
        if (!service)
            return;
        // The queued call runs in the event loop of the service's thread, which keeps database
        // work off the pool thread. The service is checked again inside because it can go away
        // while the call waits.
        QMetaObject::invokeMethod(service.data(), [service, artifactID, result] {
            audioAnalysesInFlight().erase(artifactID);
            if (!service)
                return;
            service->database().run(QStringLiteral("UPDATE artifact_processing SET result = ? WHERE artifact_id = ?"),
                                    {QString::fromUtf8(result), artifactID});
            const auto owner = service->database().scalar(QStringLiteral("SELECT user_id FROM artifacts WHERE artifact_id = ?"), {artifactID});
            const auto started = service->database().scalar(
                QStringLiteral("SELECT started_at FROM artifact_processing WHERE artifact_id = ?"), {artifactID});
            // If the artifact was deleted during decoding there is no owner, and no timer is set.
            if (owner && started) {
                const double seconds = parseJSON(result).value("durationSeconds", 0.0);
                // Time spent decoding counts towards the wait. At the default 50 ms per second, a
                // 120 second recording is due 6000 ms after its start; if decoding took 2000 ms,
                // the timer gets the remaining 4000.
                const std::int64_t due = started->toLongLong() + std::int64_t(seconds * double(processingMillisecondsPerSecond()));
                ArtifactStore(*service).finishWhenDue(owner->toString(), artifactID, due - nowMs());
            }
        }, Qt::QueuedConnection);
    });
}

// Finishes a recording once it is decoded and its time has come; until then it leaves the artifact
// as it is. Without a stored result it makes sure a decode is running, which is how work picks up
// again after a restart.
void ArtifactStore::finishAudioProcessingIfDue(Json& artifact, const QVariant& titleSource)
{
    if (artifactStoreText(artifact, "status") != QLatin1String("processing"))
        return;
    const QString id = artifactStoreText(artifact, "artifactId");
    QSqlQuery q = m_service.database().run(
        QStringLiteral("SELECT started_at, result FROM artifact_processing WHERE artifact_id = ?"), {id});
    if (!q.next())
        return;
    const qint64 startedAt = q.value(0).toLongLong();
    const QString result = q.value(1).toString();
    q.finish();
    if (result.isEmpty()) {
        // Decoding is under way, or was lost with an earlier run of the service.
        const QString storedName = artifactStoreText(artifact, "s3Key").section(QLatin1Char('/'), -1);
        startAudioAnalysis(id, storedName);
        return;
    }
    const double seconds = parseJSON(result.toUtf8()).value("durationSeconds", 0.0);
    // The same sum as the one behind the timer in startAudioAnalysis. The two must agree, or the
    // timed read would come too early and finish nothing.
    if (nowMs() < startedAt + std::int64_t(seconds * double(processingMillisecondsPerSecond())))
        return;
    applyAudioNotes(artifact, result, titleSource);
    // Removed after the notes are saved, so an interruption in between leaves the result in place.
    // The status has left "processing" by then, so later reads stop at the first check.
    m_service.database().run(QStringLiteral("DELETE FROM artifact_processing WHERE artifact_id = ?"), {id});
}

// Turns the decoded result into the artifact's final state, ready or failed, and saves it. A
// failure sets the error and leaves title, duration and any transcript alone.
void ArtifactStore::applyAudioNotes(Json& artifact, const QString& analysisText, const QVariant& titleSource)
{
    const AudioRecordingAnalysis analysis = AudioRecordingAnalysis::fromJSON(parseJSON(analysisText.toUtf8()));
    const QString id = artifactStoreText(artifact, "artifactId");
    Json processing = artifact.contains("processing") && artifact["processing"].is_object() ? artifact["processing"] : Json::object();
    if (analysis.error) {
        processing["error"] = analysis.error->toStdString();
        artifact["processing"] = processing;
        artifact["status"] = "failed";
    } else {
        qsizetype photos = 0;
        qsizetype sources = 0;
        for (const Json& item : media(id)) {
            const QString type = artifactStoreText(item, "type");
            // Each comparison adds 0 or 1. Any media type that begins with "audio_" counts as a
            // source.
            photos += type == QLatin1String("photo");
            sources += type.startsWith(QLatin1String("audio_"));
        }
        // Fractions of a second are cut off for display, so 125.9 seconds reads "2:05", while the
        // stored duration keeps the full value.
        const std::int64_t total = std::int64_t(analysis.durationSeconds);
        const QString length = QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
        processing["summary"] = QStringLiteral("A recording of %1 with %2, %3 and %4.")
                                    .arg(length, mediaCountText(qsizetype(analysis.segments.size()), "speech segment", "speech segments"),
                                         mediaCountText(photos, "photo", "photos"),
                                         mediaCountText(sources, "audio source", "audio sources"))
                                    .toStdString();
        QStringList text;
        Json segments = Json::array();
        // One attribution per speaker heard, in the order first heard; the
        // user's own microphone is known by its channel, nobody is named yet.
        Json attributions = Json::array();
        QSet<QString> speakers;
        for (const auto& segment : analysis.segments) {
            text << segment.text();
            Json json = segment.json();
            const QString speaker = artifactStoreText(json, "speakerId");
            // Segments without a speaker id share the empty string and so share one attribution.
            if (!speakers.contains(speaker)) {
                speakers.insert(speaker);
                const bool microphone = artifactStoreText(json, "source") == QLatin1String("microphone");
                Json attribution = Json::object();
                attribution["speakerId"] = json["speakerId"];
                attribution["speakerLabel"] = json["speakerLabel"];
                attribution["source"] = json["source"];
                // The microphone channel itself shows who is speaking, hence high confidence;
                // speakers from other sources are told apart but not identified.
                attribution["confidence"] = microphone ? "high" : "low";
                attribution["method"] = microphone ? "channel" : "unattributed";
                attributions.push_back(std::move(attribution));
            }
            // The segment is moved away here, so the attribution has to copy its members before
            // this point.
            segments.push_back(std::move(json));
        }
        processing["transcript"] = text.join(QLatin1Char('\n')).toStdString();
        processing["transcriptSegments"] = segments;
        processing["speakerAttributions"] = attributions;
        // Clears the message of an earlier failed attempt, so a ready recording does not carry an
        // error.
        processing.erase("error");
        artifact["processing"] = processing;
        artifact["duration"] = analysis.durationSeconds;
        if (titleSource.toString() == QLatin1String("generated"))
            artifact["title"] = (QStringLiteral("Recording of ") + length).toStdString();
        artifact["status"] = "ready";
    }
    artifact["updatedAt"] = now().toStdString();
    saveArtifact(artifact);
}

// Finishes a recording whose length and segment count the caller already knows, with no decoding.
// A missing artifact or one already ready is passed over quietly, so a second call changes
// nothing.
void ArtifactStore::completeLivingRecording(const QString& userID, const QString& artifactID, std::int64_t durationMs,
                                            std::int64_t segmentCount)
{
    auto found = artifact(userID, artifactID);
    if (!found || artifactStoreText(*found, "status") == QLatin1String("ready"))
        return;
    Json& living = *found;
    // Whole seconds for the text, exact value for the field: 95500 ms reads "1:35" and is stored
    // as 95.5.
    const std::int64_t total = durationMs / 1000;
    const QString length = QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
    Json processing = living.contains("processing") && living["processing"].is_object() ? living["processing"] : Json::object();
    processing["summary"] = QStringLiteral("A living recording of %1 in %2.")
                                .arg(length, mediaCountText(segmentCount, "segment", "segments"))
                                .toStdString();
    living["processing"] = processing;
    living["duration"] = double(durationMs) / 1000.0;
    living["status"] = "ready";
    living["updatedAt"] = now().toStdString();
    saveArtifact(living);
    // Runs after the save, so the documents are written from the same state that the database now
    // holds.
    ArtifactDocumentContent::writeProcessedCaptureDocuments(m_service, userID, living);
}

// Starts or restarts processing and returns the artifact in its new state. Recordings need their
// file first and are left alone while processing or ready, but a failed one may be started again.
// Other artifacts get a new due time unless they are ready.
Json ArtifactStore::startProcessing(const QString& userID, const QString& artifactID)
{
    Json artifact = requireArtifact(userID, artifactID);
    if (isAudioRecording(artifact)) {
        const QString status = artifactStoreText(artifact, "status");
        if (status == QLatin1String("ready") || status == QLatin1String("processing"))
            return artifact;
        if (artifactStoreText(artifact, "s3Key").isEmpty())
            throw RouteError(QHttpServerResponder::StatusCode::Conflict,
                             QStringLiteral("The recording of this artifact has not been uploaded."));
        artifact["status"] = "processing";
        // Drops the notes or error of an earlier attempt, so they are not shown while the new one
        // runs.
        artifact.erase("processing");
        artifact["updatedAt"] = now().toStdString();
        saveArtifact(artifact);
        // Replacing the row also clears an old result, which would otherwise be applied to the new
        // run. The row must exist before decoding ends, since the callback updates it and does not
        // insert one.
        m_service.database().run(
            QStringLiteral("INSERT OR REPLACE INTO artifact_processing (artifact_id, started_at, result) VALUES (?, ?, NULL)"),
            {artifactID, QVariant::fromValue<qint64>(nowMs())});
        startAudioAnalysis(artifactID, artifactStoreText(artifact, "s3Key").section(QLatin1Char('/'), -1));
        return artifact;
    }
    // Calling this while processing is under way moves the due time back. The earlier timer then
    // finds the artifact not yet due and does nothing, and the new timer finishes it.
    if (artifact["status"] != "ready") {
        artifact["status"] = "processing";
        artifact["updatedAt"] = now().toStdString();
        m_service.database().run(
            QStringLiteral("UPDATE artifacts SET body = ?, processing_ready_at = ? WHERE artifact_id = ?"),
            {artifactStoreBody(artifact), QVariant::fromValue<qint64>(nowMs() + processingDelayMs), artifactID});
        // The update above bypasses saveArtifact because it also sets the due time, so the change
        // has to be recorded here.
        recordArtifactChange(m_service, userID, artifactID, artifact);
        finishWhenDue(userID, artifactID, processingDelayMs);
    }
    return artifact;
}

std::vector<Json> ArtifactStore::media(const QString& artifactID)
{
    std::vector<Json> result;
    QSqlQuery q = m_service.database().run(
        QStringLiteral("SELECT body FROM artifact_media WHERE artifact_id = ? ORDER BY seq"), {artifactID});
    while (q.next())
        result.push_back(withObjectAddress(m_service, parseJSON(q.value(0).toByteArray())));
    return result;
}

// Adds a media item with its file, or replaces the one with the same id. SQLite's REPLACE deletes
// the old row and inserts a new one with a new seq, so a replaced item moves to the end of the
// list. The returned body has the full address while the stored one has the path.
Json ArtifactStore::addMedia(const QString& artifactID, const QString& mediaID, const QString& fileName,
                             const QString& mimeType, std::int64_t fileSize, const QString& type,
                             const QString& storedName, const std::optional<std::int64_t>& offsetMilliseconds)
{
    Json media = Json::object();
    media["artifactId"] = artifactID.toStdString();
    media["mediaId"] = mediaID.toStdString();
    media["fileName"] = fileName.toStdString();
    media["mimeType"] = mimeType.toStdString();
    media["fileSize"] = fileSize;
    media["type"] = type.toStdString();
    media["status"] = "ready";
    media["viewUrl"] = m_service.url().resolved(QUrl(artifactStoreObjectsPath + storedName)).toString().toStdString();
    media["timestamp"] = now().toStdString();
    if (offsetMilliseconds)
        media["offsetMilliseconds"] = *offsetMilliseconds;
    m_service.database().run(
        QStringLiteral("INSERT OR REPLACE INTO artifact_media (media_id, artifact_id, body, stored_name) VALUES (?, ?, ?, ?)"),
        {mediaID, artifactID, artifactStoreBody(media), storedName});
    return media;
}

// Adds an entry with no file in the objects folder, so stored_name stays empty and deleteArtifact
// skips it. The body must hold a string "mediaId"; at() throws if it is absent.
void ArtifactStore::addMediaEntry(const QString& artifactID, const Json& media)
{
    m_service.database().run(
        QStringLiteral("INSERT OR REPLACE INTO artifact_media (media_id, artifact_id, body, stored_name) VALUES (?, ?, ?, ?)"),
        {QString::fromStdString(media.at("mediaId").get<std::string>()), artifactID, artifactStoreBody(media),
         QString()});
}

std::vector<Json> ArtifactStore::people(const QString& artifactID)
{
    std::vector<Json> result;
    QSqlQuery q = m_service.database().run(
        QStringLiteral("SELECT body FROM artifact_people WHERE artifact_id = ? ORDER BY seq"), {artifactID});
    while (q.next())
        result.push_back(withObjectAddress(m_service, parseJSON(q.value(0).toByteArray())));
    return result;
}

// Both ids must match, so a person is not found through another artifact.
std::optional<Json> ArtifactStore::person(const QString& artifactID, const QString& personID)
{
    QSqlQuery q = m_service.database().run(
        QStringLiteral("SELECT body FROM artifact_people WHERE artifact_id = ? AND person_id = ?"), {artifactID, personID});
    if (!q.next())
        return std::nullopt;
    return parseJSON(q.value(0).toByteArray());
}

// Updates in place when the person exists, which keeps seq and so the person's position in the
// list, unlike the replacing insert used for media. person_id is unique across the whole table, so
// an id must not be reused under a second artifact: it would take the insert branch and break the
// constraint.
void ArtifactStore::savePerson(const QString& artifactID, const Json& person)
{
    const QString personID = artifactStoreText(person, "personId");
    if (this->person(artifactID, personID)) {
        m_service.database().run(QStringLiteral("UPDATE artifact_people SET body = ? WHERE person_id = ?"),
                                 {QString::fromUtf8(serializeJSON(person)), personID});
    } else {
        m_service.database().run(QStringLiteral("INSERT INTO artifact_people (person_id, artifact_id, body) VALUES (?, ?, ?)"),
                                 {personID, artifactID, QString::fromUtf8(serializeJSON(person))});
    }
}

} // namespace KestraneLocalService
