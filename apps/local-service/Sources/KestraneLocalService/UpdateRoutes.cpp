// The update host of the run build: one appcast per channel and the signed
// test builds they offer. Tests publish a newer build, or one whose download
// is tampered with, through the control route.
#include <KestraneLocalService/LocalService.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>

namespace KestraneLocalService {

namespace UpdateRoutesDetail {

using KestraneFoundation::Json;
using Status = QHttpServerResponder::StatusCode;

// Readers match elements by this exact text, not by the prefix, so it has to equal the one the
// update client looks for.
const QString updateNamespace = QStringLiteral("https://kestrane.com/xml-namespaces/updates");

// The key on channel and version means that publishing the same version again replaces its row.
// archive holds a bare file name, which updateDownload joins to the folder, and tamper is empty
// text for an untouched build.
void ensureUpdateSchema(ServiceDatabase& db)
{
    QString error;
    if (!db.ensureSchema({QStringLiteral("CREATE TABLE IF NOT EXISTS update_items (channel TEXT NOT NULL, "
                                         "version TEXT NOT NULL, short_version TEXT NOT NULL, archive TEXT NOT NULL, "
                                         "length INTEGER NOT NULL, signature TEXT NOT NULL, tamper TEXT NOT NULL, "
                                         "published_at INTEGER NOT NULL, PRIMARY KEY (channel, version))")},
                         &error))
        qFatal("cannot create the update tables; error=%s", qPrintable(error));
}

// The build's own key, made at configure time; a test may name another.
QString signingKeyFile()
{
    // A variable that is set but empty counts as unset and falls through to the configured key.
    const QByteArray environment = qgetenv("KESTRANE_LOCAL_UPDATE_SIGNING_KEY");
    if (!environment.isEmpty())
        return QString::fromLocal8Bit(environment);
#ifdef KESTRANE_UPDATE_SIGNING_KEY_FILE
    return QStringLiteral(KESTRANE_UPDATE_SIGNING_KEY_FILE);
#else
    // With neither source, the path is empty, opening it fails, and updateSign throws.
    return {};
#endif
}

// Signs the whole buffer and returns the raw signature bytes; the caller encodes them. Each
// failure throws, which publishUpdate turns into an error answer, so no unsigned build gets
// stored.
QByteArray updateSign(const QByteArray& data)
{
    QFile keyFile(signingKeyFile());
    if (!keyFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("the update signing key is not available");
    const QByteArray pem = keyFile.readAll();
    // The BIO reads straight from pem's memory without copying it, so pem must outlive it.
    // Declaring pem first ensures that, since locals are destroyed in reverse order.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())), &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument is null because Ed25519 does its own hashing and accepts no separate
    // one. It also takes the message in one piece, hence the single EVP_DigestSign below instead
    // of update calls.
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        throw std::runtime_error("the update signing key is not an Ed25519 key");
    size_t length = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    // With a null output this call only reports the size needed, which is 64 bytes for Ed25519.
    // The second call writes the signature and sets length to what was really used.
    if (EVP_DigestSign(context.get(), nullptr, &length, bytes, static_cast<size_t>(data.size())) != 1)
        throw std::runtime_error("signing failed");
    QByteArray signature(static_cast<qsizetype>(length), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes,
                       static_cast<size_t>(data.size()))
        != 1)
        throw std::runtime_error("signing failed");
    signature.resize(static_cast<qsizetype>(length));
    return signature;
}

// A small build folder: its information and an executable that says its version.
QByteArray updateArchive(const QString& bundleIdentifier, const QString& version, const QString& shortVersion)
{
    // The folder and all in it are deleted when this function returns, so the finished archive is
    // handed back as bytes and not as a path.
    QTemporaryDir work;
    if (!work.isValid())
        throw std::runtime_error("no temporary folder");
    const QString contents = work.filePath(QStringLiteral("Kestrane.app/Contents"));
    QDir().mkpath(contents + QStringLiteral("/MacOS"));
    QJsonObject info{{QStringLiteral("CFBundleIdentifier"), bundleIdentifier},
                     {QStringLiteral("CFBundleName"), QStringLiteral("Kestrane")},
                     {QStringLiteral("CFBundleShortVersionString"), shortVersion},
                     {QStringLiteral("CFBundleVersion"), version}};
    QFile infoFile(contents + QStringLiteral("/Info.json"));
    if (!infoFile.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the build's information");
    infoFile.write(QJsonDocument(info).toJson());
    // Closing writes out buffered data; tar would otherwise be able to pack an incomplete file.
    infoFile.close();
    QFile executable(contents + QStringLiteral("/MacOS/KestraneMac"));
    if (!executable.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the build's executable");
    executable.write("#!/bin/sh\necho \"Kestrane " + version.toUtf8() + "\"\n");
    executable.close();
    // Mode 755. tar records it, so the script is still executable after unpacking.
    executable.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                              | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString archive = work.filePath(QStringLiteral("update.tar.gz"));
    QProcess tar;
    // Changing into the work folder with -C makes the entries start at Kestrane.app, not at the
    // temporary path.
    tar.start(QStringLiteral("tar"), {QStringLiteral("-czf"), archive, QStringLiteral("-C"), work.path(),
                                      QStringLiteral("Kestrane.app")});
    // Blocks the caller for up to 30 seconds. waitForFinished also returns false when tar could
    // not be started, and the exit status is checked before the code because an exit code means
    // nothing after a crash.
    if (!tar.waitForFinished(30000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        throw std::runtime_error("tar failed");
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the archive");
    return file.readAll();
}

// Publishing, downloading and clearing all take the folder from here, so they have to keep
// agreeing on it.
QString updateArchiveFolder(LocalService& service)
{
    return service.options().dataDirectory + QStringLiteral("/updates");
}

// The comparison is exact and case-sensitive, so "Dev" is refused.
bool isUpdateChannel(const QString& channel)
{
    return channel == QLatin1String("dev") || channel == QLatin1String("production");
}

// Builds the feed from the table on each request, so a new or deleted update shows at once. Items
// run from oldest to newest, and publishing a version again moves it to the end because
// published_at is renewed. A known channel without updates gives a feed with no items, while an
// unknown one gives not found.
QHttpServerResponse appcast(LocalService& service, const QString& channel, const QHttpServerRequest& request)
{
    if (!isUpdateChannel(channel))
        return errorResponse(Status::NotFound, QStringLiteral("no such channel"));
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    // Written ahead of the first element, so the declaration lands on rss and the prefix holds for
    // the whole document.
    xml.writeNamespace(updateNamespace, QStringLiteral("kestrane"));
    xml.writeStartElement(QStringLiteral("rss"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("channel"));
    xml.writeTextElement(QStringLiteral("title"), QStringLiteral("Kestrane ") + channel);
    auto query = service.database().run(
        QStringLiteral("SELECT version, short_version, archive, length, signature FROM update_items WHERE channel = ? "
                       "ORDER BY published_at"),
        {channel});
    QUrl base = request.url();
    base.setQuery(QString());
    while (query.next()) {
        xml.writeStartElement(QStringLiteral("item"));
        xml.writeTextElement(QStringLiteral("title"), QStringLiteral("Kestrane ") + query.value(1).toString());
        xml.writeTextElement(updateNamespace, QStringLiteral("version"), query.value(0).toString());
        xml.writeTextElement(updateNamespace, QStringLiteral("shortVersionString"), query.value(1).toString());
        xml.writeStartElement(QStringLiteral("enclosure"));
        // The relative link replaces the last path segment of the feed's own URL:
        // /macos/dev/appcast.xml becomes /macos/dev/downloads/ plus the archive name. This must
        // keep matching the download route in registerUpdateRoutes.
        xml.writeAttribute(QStringLiteral("url"),
                           base.resolved(QUrl(QStringLiteral("downloads/") + query.value(2).toString())).toString());
        // Length and signature describe the archive as it was published, even for a tampered one.
        // That mismatch with the download is what a client is meant to notice.
        xml.writeAttribute(QStringLiteral("length"), QString::number(query.value(3).toLongLong()));
        xml.writeAttribute(QStringLiteral("type"), QStringLiteral("application/gzip"));
        xml.writeAttribute(updateNamespace, QStringLiteral("edSignature"), query.value(4).toString());
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return QHttpServerResponse(QByteArrayLiteral("application/rss+xml"), out);
}

// The name from the URL must match a row of the channel before a path is built from it. A file
// that lies in the folder without a row is therefore not served.
QHttpServerResponse updateDownload(LocalService& service, const QString& channel, const QString& archive)
{
    auto query = service.database().run(
        QStringLiteral("SELECT tamper FROM update_items WHERE channel = ? AND archive = ?"), {channel, archive});
    if (!query.next())
        return errorResponse(Status::NotFound, QStringLiteral("no such update"));
    QFile file(updateArchiveFolder(service) + QLatin1Char('/') + archive);
    if (!file.open(QIODevice::ReadOnly))
        return errorResponse(Status::NotFound, QStringLiteral("no such update"));
    QByteArray bytes = file.readAll();
    const QString tamper = query.value(0).toString();
    // The damage is done to the bytes in memory on each download, and the stored file stays
    // intact. For "content", 1000 bytes get byte 500 changed: XOR with a nonzero value always
    // alters it, so the size still fits but the signature does not. The check for empty keeps the
    // index in range.
    if (tamper == QLatin1String("content") && !bytes.isEmpty())
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
    else if (tamper == QLatin1String("length"))
        bytes.append(QByteArray(16, 'x'));
    return QHttpServerResponse(QByteArrayLiteral("application/gzip"), bytes);
}

// POST /__local/updates {channel, version, shortVersionString?, bundleIdentifier, tamper?: "content"|"length"}
QHttpServerResponse publishUpdate(LocalService& service, const QHttpServerRequest& request)
{
    // Bad JSON, missing members, refused values and failures in tar, signing or storage all arrive
    // at the one catch below and are answered as a bad request with the exception's text.
    try {
        const Json body = KestraneFoundation::parseJSON(request.body());
        const auto channel = KestraneFoundation::decodeMember<QString>(body, "channel", {});
        const auto version = KestraneFoundation::decodeMember<QString>(body, "version", {});
        // Without a short version the build shows its full version in both places.
        const auto shortVersion =
            KestraneFoundation::decodeOptionalMember<QString>(body, "shortVersionString", {}).value_or(version);
        const auto identifier = KestraneFoundation::decodeMember<QString>(body, "bundleIdentifier", {});
        const auto tamper =
            KestraneFoundation::decodeOptionalMember<QString>(body, "tamper", {}).value_or(QStringLiteral(""));
        if (!isUpdateChannel(channel))
            throw std::invalid_argument("channel must be dev or production");
        if (version.isEmpty() || !version.contains(QRegularExpression(QStringLiteral("^[0-9.]+$"))))
            throw std::invalid_argument("version must be digits and dots");
        if (!tamper.isEmpty() && tamper != QLatin1String("content") && tamper != QLatin1String("length"))
            throw std::invalid_argument("tamper must be content or length");
        const QByteArray archive = updateArchive(identifier, version, shortVersion);
        // The signature covers exactly the bytes that are stored below. Packing again after
        // signing could give different bytes, for instance through file times, and the signature
        // would no longer fit.
        const QByteArray signature = updateSign(archive);
        // Channel and version are also the table's key, so republishing overwrites the same file
        // and the same row. For dev and 1.2 the name is Kestrane-dev-1.2.tar.gz.
        const QString name = QStringLiteral("Kestrane-%1-%2.tar.gz").arg(channel, version);
        QDir().mkpath(updateArchiveFolder(service));
        QFile file(updateArchiveFolder(service) + QLatin1Char('/') + name);
        // The file is written before its row, so a version new to the feed is not offered until
        // its archive is there. A short write counts as a failure.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(archive) != archive.size())
            throw std::runtime_error("cannot store the archive");
        file.close();
        const auto stored = service.database().run(QStringLiteral("INSERT OR REPLACE INTO update_items (channel, version, short_version, "
                                              "archive, length, signature, tamper, published_at) "
                                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                               {channel, version, shortVersion, name, archive.size(),
                                QString::fromLatin1(signature.toBase64()), tamper,
                                QDateTime::currentMSecsSinceEpoch()});
        // A query is active only after it ran successfully, so this catches a failed insert, which
        // does not throw by itself.
        if (!stored.isActive())
            throw std::runtime_error("cannot store the update");
        Json answer = Json::object();
        answer["success"] = true;
        answer["archive"] = name.toStdString();
        answer["length"] = archive.size();
        return jsonResponse(KestraneFoundation::serializeJSON(answer));
    } catch (const std::exception& e) {
        return errorResponse(Status::BadRequest, QString::fromUtf8(e.what()));
    }
}

} // namespace UpdateRoutesDetail

// The table is created before the routes, since the handlers query it. The handlers keep a
// reference to service, which must therefore live as long as its HTTP server can call them.
void registerUpdateRoutes(LocalService& service)
{
    namespace D = UpdateRoutesDetail;
    D::ensureUpdateSchema(service.database());
    service.route<QString>(QStringLiteral("/macos/<arg>/appcast.xml"), QHttpServerRequest::Method::Get,
                           [&service](const QString& channel, const QHttpServerRequest& request) {
                               return D::appcast(service, channel, request);
                           });
    service.route<QString, QString>(QStringLiteral("/macos/<arg>/downloads/<arg>"), QHttpServerRequest::Method::Get,
                                    [&service](const QString& channel, const QString& archive, const QHttpServerRequest&) {
                                        return D::updateDownload(service, channel, archive);
                                    });
    service.http().route(QStringLiteral("/__local/updates"), QHttpServerRequest::Method::Post,
                         [&service](const QHttpServerRequest& request) { return D::publishUpdate(service, request); });
    service.http().route(QStringLiteral("/__local/updates"), QHttpServerRequest::Method::Delete,
                         [&service](const QHttpServerRequest&) {
                             // Clears both channels. The rows go first, so the feed stops offering
                             // builds before their files disappear; publishUpdate makes the folder
                             // again when it is next needed.
                             service.database().run(QStringLiteral("DELETE FROM update_items"));
                             QDir(D::updateArchiveFolder(service)).removeRecursively();
                             return jsonResponse(R"({"success":true})");
                         });
}

} // namespace KestraneLocalService
