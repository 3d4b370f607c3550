#include <KestraneLocalService/ArtifactStore.h>

#include <KestraneLocalService/LocalAuth.h>

#include <KestraneFoundation/AtomicFile.h>

#include <QDateTime>
#include <QDir>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QUuid>

namespace KestraneLocalService {

using KestraneFoundation::parseJSON;
using KestraneFoundation::serializeJSON;

QString requireAccount(LocalService& service, const QHttpServerRequest& request)
{
    const auto account = authorizedUserID(service, request);
    if (!account)
        throw RouteError(QHttpServerResponder::StatusCode::Unauthorized, QStringLiteral("Not signed in."));
    return *account;
}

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

QString artifactStoreText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

ArtifactStore::ArtifactStore(LocalService& service) : m_service(service)
{
    QString error;
    const bool ok = service.database().ensureSchema(
        {QStringLiteral("CREATE TABLE IF NOT EXISTS artifacts (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                        " artifact_id TEXT UNIQUE NOT NULL, user_id TEXT NOT NULL, body TEXT NOT NULL,"
                        " title_source TEXT, processing_ready_at INTEGER)"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS artifacts_user ON artifacts(user_id, seq)"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS artifact_media (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                        " media_id TEXT UNIQUE NOT NULL, artifact_id TEXT NOT NULL, body TEXT NOT NULL, stored_name TEXT)"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS artifact_people (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                        " person_id TEXT UNIQUE NOT NULL, artifact_id TEXT NOT NULL, body TEXT NOT NULL)")},
        &error);
    if (!ok)
        qFatal("local service artifact schema failed; error=%s", qPrintable(error));
    // Every part and presigned address is a write; in WAL mode NORMAL still
    // survives a crash of the service, and spares a disk flush per request.
    service.database().run(QStringLiteral("PRAGMA synchronous=NORMAL"));
    KestraneFoundation::createPrivateDirectory(objectPath(QString()));
}

QString ArtifactStore::objectPath(const QString& name) const
{
    const QString folder = QDir(m_service.options().dataDirectory).filePath(QStringLiteral("objects"));
    return name.isEmpty() ? folder : QDir(folder).filePath(name);
}

QString ArtifactStore::now()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

QString ArtifactStore::newID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString ArtifactStore::newToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void ArtifactStore::finishProcessingIfDue(Json& artifact, const QVariant& readyAt, const QVariant& titleSource)
{
    if (readyAt.isNull() || readyAt.toLongLong() > nowMs())
        return;
    // Everything below derives from the upload alone, so the same upload always
    // gives the same notes.
    const std::int64_t size = artifact.value("fileSize", std::int64_t(0));
    const std::int64_t seconds = std::max<std::int64_t>(1, size * 8 / 64000); // 64 kbit/s speech audio
    const QString length = QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (titleSource.toString() == QLatin1String("generated"))
        artifact["title"] = (QStringLiteral("Capture of ") + length).toStdString();
    artifact["duration"] = static_cast<double>(seconds);
    Json processing = artifact.contains("processing") && artifact["processing"].is_object() ? artifact["processing"] : Json::object();
    processing["summary"] = QStringLiteral("A recording of %1 (%2 bytes).").arg(length).arg(size).toStdString();
    processing["transcript"] = QStringLiteral("Transcript of a %1 second recording.").arg(seconds).toStdString();
    artifact["processing"] = processing;
    artifact["status"] = "ready";
    artifact["updatedAt"] = now().toStdString();
    m_service.database().run(QStringLiteral("UPDATE artifacts SET body = ?, processing_ready_at = NULL WHERE artifact_id = ?"),
                             {QString::fromUtf8(serializeJSON(artifact)), artifactStoreText(artifact, "artifactId")});
}

std::vector<std::pair<qint64, Json>> ArtifactStore::artifacts(const QString& userID)
{
    std::vector<std::pair<qint64, Json>> result;
    QSqlQuery q = m_service.database().run(
        QStringLiteral("SELECT seq, body, processing_ready_at, title_source FROM artifacts WHERE user_id = ? ORDER BY seq DESC"),
        {userID});
    std::vector<std::tuple<qint64, Json, QVariant, QVariant>> rows;
    while (q.next())
        rows.emplace_back(q.value(0).toLongLong(), parseJSON(q.value(1).toByteArray()), q.value(2), q.value(3));
    q.finish();
    for (auto& [seq, body, readyAt, titleSource] : rows) {
        finishProcessingIfDue(body, readyAt, titleSource);
        result.emplace_back(seq, std::move(body));
    }
    return result;
}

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
    q.finish();
    finishProcessingIfDue(body, readyAt, titleSource);
    return body;
}

Json ArtifactStore::requireArtifact(const QString& userID, const QString& artifactID)
{
    auto found = artifact(userID, artifactID);
    if (!found)
        throw RouteError(QHttpServerResponder::StatusCode::NotFound, QStringLiteral("Artifact not found"));
    return std::move(*found);
}

Json ArtifactStore::createArtifact(const QString& userID, const Json& request)
{
    using KestraneFoundation::decodeMember;
    using KestraneFoundation::decodeOptionalMember;
    const KestraneFoundation::JSONPath root;
    const QString stamp = now();
    Json artifact = Json::object();
    artifact["artifactId"] = newID().toStdString();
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
    const QString titleSource = decodeMember<QString>(request, "titleSource", root);
    m_service.database().run(
        QStringLiteral("INSERT INTO artifacts (artifact_id, user_id, body, title_source, processing_ready_at) VALUES (?, ?, ?, ?, ?)"),
        {artifactStoreText(artifact, "artifactId"), userID, QString::fromUtf8(serializeJSON(artifact)), titleSource,
         deferProcessing ? QVariant() : QVariant::fromValue<qint64>(nowMs() + processingDelayMs)});
    return artifact;
}

void ArtifactStore::saveArtifact(const Json& artifact)
{
    m_service.database().run(QStringLiteral("UPDATE artifacts SET body = ? WHERE artifact_id = ?"),
                             {QString::fromUtf8(serializeJSON(artifact)), artifactStoreText(artifact, "artifactId")});
}

bool ArtifactStore::deleteArtifact(const QString& userID, const QString& artifactID)
{
    if (!artifact(userID, artifactID))
        return false;
    auto& db = m_service.database();
    QSqlQuery files = db.run(QStringLiteral("SELECT stored_name FROM artifact_media WHERE artifact_id = ?"), {artifactID});
    while (files.next()) {
        if (!files.value(0).toString().isEmpty())
            QFile::remove(objectPath(files.value(0).toString()));
    }
    db.run(QStringLiteral("DELETE FROM artifact_media WHERE artifact_id = ?"), {artifactID});
    db.run(QStringLiteral("DELETE FROM artifact_people WHERE artifact_id = ?"), {artifactID});
    db.run(QStringLiteral("DELETE FROM artifacts WHERE artifact_id = ?"), {artifactID});
    return true;
}

void ArtifactStore::recordMainFile(Json& artifact, const QString& fileName, const QString& mimeType, std::int64_t size,
                                   const QString& storedName)
{
    artifact["fileName"] = fileName.toStdString();
    artifact["mimeType"] = mimeType.toStdString();
    artifact["fileSize"] = size;
    artifact["s3Key"] = (QStringLiteral("objects/") + storedName).toStdString();
    artifact["viewUrl"] = m_service.url().resolved(QUrl(QStringLiteral("/__objects/files/") + storedName)).toString().toStdString();
    artifact["updatedAt"] = now().toStdString();
    saveArtifact(artifact);
}

Json ArtifactStore::startProcessing(const QString& userID, const QString& artifactID)
{
    Json artifact = requireArtifact(userID, artifactID);
    if (artifact["status"] != "ready") {
        artifact["status"] = "processing";
        artifact["updatedAt"] = now().toStdString();
        m_service.database().run(
            QStringLiteral("UPDATE artifacts SET body = ?, processing_ready_at = ? WHERE artifact_id = ?"),
            {QString::fromUtf8(serializeJSON(artifact)), QVariant::fromValue<qint64>(nowMs() + processingDelayMs), artifactID});
    }
    return artifact;
}

std::vector<Json> ArtifactStore::media(const QString& artifactID)
{
    std::vector<Json> result;
    QSqlQuery q = m_service.database().run(
        QStringLiteral("SELECT body FROM artifact_media WHERE artifact_id = ? ORDER BY seq"), {artifactID});
    while (q.next())
        result.push_back(parseJSON(q.value(0).toByteArray()));
    return result;
}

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
    media["viewUrl"] = m_service.url().resolved(QUrl(QStringLiteral("/__objects/files/") + storedName)).toString().toStdString();
    media["timestamp"] = now().toStdString();
    if (offsetMilliseconds)
        media["offsetMilliseconds"] = *offsetMilliseconds;
    m_service.database().run(
        QStringLiteral("INSERT OR REPLACE INTO artifact_media (media_id, artifact_id, body, stored_name) VALUES (?, ?, ?, ?)"),
        {mediaID, artifactID, QString::fromUtf8(serializeJSON(media)), storedName});
    return media;
}

std::vector<Json> ArtifactStore::people(const QString& artifactID)
{
    std::vector<Json> result;
    QSqlQuery q = m_service.database().run(
        QStringLiteral("SELECT body FROM artifact_people WHERE artifact_id = ? ORDER BY seq"), {artifactID});
    while (q.next())
        result.push_back(parseJSON(q.value(0).toByteArray()));
    return result;
}

std::optional<Json> ArtifactStore::person(const QString& artifactID, const QString& personID)
{
    QSqlQuery q = m_service.database().run(
        QStringLiteral("SELECT body FROM artifact_people WHERE artifact_id = ? AND person_id = ?"), {artifactID, personID});
    if (!q.next())
        return std::nullopt;
    return parseJSON(q.value(0).toByteArray());
}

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
