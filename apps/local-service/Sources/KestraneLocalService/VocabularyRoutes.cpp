// Field choice lists of outside integrations, served page by page for the
// signed-in account from lists seeded through the control route.
#include <KestraneLocalService/AccountData.h>
#include <KestraneLocalService/LocalAuth.h>
#include <KestraneLocalService/LocalService.h>

#include <KestraneFoundation/Hashing.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QDateTime>
#include <QSqlQuery>
#include <QUrlQuery>
#include <QUuid>

namespace KestraneLocalService {

namespace VocabularyRoutesDetail {

using KestraneFoundation::Json;
using Status = QHttpServerResponder::StatusCode;

// Upper bound for the "limit" query item, and also the base of the oversize page, which holds one
// entry more than this.
constexpr int vocabularyPageLimit = 100;

// Runs once, when the routes are registered. Eight key columns name one list, and each is NOT NULL
// because SQLite treats NULLs in such a key as distinct, which would let the same list be stored
// twice. A failure ends the process through qFatal, so no route is registered without its table.
void ensureVocabularySchema(ServiceDatabase& db)
{
    QString error;
    if (!db.ensureSchema(
            {QStringLiteral("CREATE TABLE IF NOT EXISTS vocabulary_lists (user_id TEXT NOT NULL, provider TEXT NOT NULL, "
                            "operation_key TEXT NOT NULL, resolver TEXT NOT NULL, connection_id TEXT NOT NULL, "
                            "project_id TEXT NOT NULL, link_id TEXT NOT NULL, record_key TEXT NOT NULL, "
                            "external_project_id TEXT NOT NULL, options TEXT NOT NULL, stale INTEGER NOT NULL, "
                            "revision INTEGER NOT NULL, fetched_at TEXT NOT NULL, freshness_marker TEXT NOT NULL, "
                            "answer_provider TEXT, oversize INTEGER NOT NULL DEFAULT 0, "
                            "fingerprint_per_page INTEGER NOT NULL DEFAULT 0, "
                            "PRIMARY KEY (user_id, provider, operation_key, resolver, connection_id, project_id, link_id, "
                            "record_key))")},
            &error))
        qFatal("cannot create the vocabulary tables; error=%s", qPrintable(error));
}

// An absent record id and an empty one are different lists.
QString recordKey(const std::optional<QString>& recordID)
{
    // The prefix keeps a present id from ever matching the mark for an absent one: absent gives
    // "0", an empty id gives "1:", and the id "0" gives "1:0".
    return recordID ? QStringLiteral("1:") + *recordID : QStringLiteral("0");
}

QString fetchedNow()
{
    // servePage parses this text back with the same Qt::ISODateWithMs format to work out
    // expiresAt, so the two formats must change together.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Opaque to the client, and in standard Base64 so that it carries "+", "/"
// and "=" through the query.
QString vocabularyCursor(qint64 offset, qint64 revision)
{
    // The three lead bytes are the marker that vocabularyCursorOffset looks for, and the offset
    // and the list's revision follow as decimal text, such as "50:1".
    QByteArray payload = QByteArray("\xfb\xff\xbf", 3) + QByteArray::number(offset) + ':' + QByteArray::number(revision);
    // Base64 pads with "=" when the length is not a multiple of three, so a dot is added when it
    // is. Offset 100 at revision 10 gives 3 + 6 = 9 bytes and one dot makes it 10; offset 50 at
    // revision 1 gives 7 bytes and needs none.
    while (payload.size() % 3 == 0)
        payload.append('.');
    return QString::fromLatin1(payload.toBase64());
}

// Reverses vocabularyCursor. An empty result means the cursor cannot be used, which servePage
// turns into a 400; the offset is not compared with the list's length here.
std::optional<qint64> vocabularyCursorOffset(const QString& cursor, qint64 revision)
{
    // A plain "0" asks for the first page. It carries no revision, so it works for whatever seed
    // is current.
    if (cursor == QLatin1String("0"))
        return 0;
    const auto bytes = KestraneFoundation::decodeBase64(cursor);
    if (!bytes || !bytes->startsWith(QByteArray("\xfb\xff\xbf", 3)))
        return std::nullopt;
    // The padding dots must go before the split, since "10." would not parse as a revision.
    QByteArray rest = bytes->mid(3);
    while (rest.endsWith('.'))
        rest.chop(1);
    const QList<QByteArray> parts = rest.split(':');
    bool offsetOK = false;
    bool revisionOK = false;
    // When there are not exactly two parts, offsetOK stays false and the test below stops before
    // it reads parts[1]. In that test the revision is parsed before revisionOK is read, and the
    // flag matters because a failed parse yields 0.
    const qint64 offset = parts.size() == 2 ? parts[0].toLongLong(&offsetOK) : -1;
    // A cursor of an earlier seed no longer points into this list.
    if (!offsetOK || offset < 0 || parts[1].toLongLong(&revisionOK) != revision || !revisionOK)
        return std::nullopt;
    return offset;
}

// Names one list within an account. The three UUID members must hold the form canonicalUUID
// returns before a lookup, because the SQL compares them as text.
struct VocabularyTarget {
    QString provider;
    QString operationKey;
    QString resolver;
    QString connectionID;
    QString projectID;
    QString linkID;
    std::optional<QString> recordID;
};

// Brings every spelling of a UUID to one upper-case form, so that a list seeded with lower-case
// ids is found by an upper-case query. Text that does not parse becomes an empty string, which
// both callers answer with a 400.
QString canonicalUUID(const QString& text)
{
    const auto uuid = KestraneFoundation::parseUUID(text);
    return uuid ? KestraneFoundation::upperUUIDString(*uuid) : QString();
}

// Matches on the whole primary key, so the result has at most one row. The columns text is joined
// into the SQL as it is and callers pass fixed literals; the values are bound, in the order of the
// placeholders.
QSqlQuery findList(ServiceDatabase& db, const QString& userID, const VocabularyTarget& t, const QString& columns)
{
    return db.run(QStringLiteral("SELECT ") + columns
                      + QStringLiteral(" FROM vocabulary_lists WHERE user_id = ? AND provider = ? AND operation_key = ? "
                                       "AND resolver = ? AND connection_id = ? AND project_id = ? AND link_id = ? "
                                       "AND record_key = ?"),
                  {userID, t.provider, t.operationKey, t.resolver, t.connectionID, t.projectID, t.linkID,
                   recordKey(t.recordID)});
}

// Takes the target by value because the route supplies just provider, operation key and resolver;
// the ids and the record id are filled in from the query here.
QHttpServerResponse servePage(LocalService& service, const QString& userID, VocabularyTarget target,
                              const QHttpServerRequest& request)
{
    const QUrlQuery query = request.query();
    // Keeps a missing item apart from an empty one. Full decoding resolves percent escapes, while
    // QUrlQuery leaves a literal "+" alone, so a cursor arrives intact whether or not its "+" was
    // escaped.
    auto item = [&](const char* name) -> std::optional<QString> {
        const QString key = QString::fromLatin1(name);
        if (!query.hasQueryItem(key))
            return std::nullopt;
        return query.queryItemValue(key, QUrl::FullyDecoded);
    };
    const auto connection = item("connectionId");
    const auto project = item("projectId");
    const auto link = item("projectExternalLinkId");
    const auto version = item("operationSchemaVersion");
    const auto cursor = item("cursor");
    const auto limitText = item("limit");
    const auto refresh = item("refresh");
    // The first page needs a cursor too, sent as "0". The one optional item is recordId, read
    // below.
    if (!connection || !project || !link || !version || !cursor || !limitText || !refresh)
        return errorResponse(Status::BadRequest, QStringLiteral("Missing query item."));
    target.connectionID = canonicalUUID(*connection);
    target.projectID = canonicalUUID(*project);
    target.linkID = canonicalUUID(*link);
    // Absent and empty are both accepted here and lead to different rows through recordKey.
    target.recordID = item("recordId");
    bool versionOK = false;
    bool limitOK = false;
    // The schema version has to be a number of at least 1, but takes no part in finding the list.
    const qint64 schemaVersion = version->toLongLong(&versionOK);
    const int limit = limitText->toInt(&limitOK);
    if (target.connectionID.isEmpty() || target.projectID.isEmpty() || target.linkID.isEmpty() || !versionOK
        || schemaVersion < 1 || !limitOK || limit < 1 || limit > vocabularyPageLimit
        || (*refresh != QLatin1String("true") && *refresh != QLatin1String("false")))
        return errorResponse(Status::BadRequest, QStringLiteral("Invalid vocabulary query."));

    auto& db = service.database();
    // The update comes before the read so that this same answer shows the new time and marker.
    // Options and revision are untouched, so cursors already handed out stay valid. If the list
    // does not exist, no row changes and the lookup below gives the 404.
    if (*refresh == QLatin1String("true")) {
        db.run(QStringLiteral("UPDATE vocabulary_lists SET fetched_at = ?, freshness_marker = ? WHERE user_id = ? "
                              "AND provider = ? AND operation_key = ? AND resolver = ? AND connection_id = ? "
                              "AND project_id = ? AND link_id = ? AND record_key = ?"),
               {fetchedNow(), QUuid::createUuid().toString(QUuid::WithoutBraces), userID, target.provider,
                target.operationKey, target.resolver, target.connectionID, target.projectID, target.linkID,
                recordKey(target.recordID)});
    }
    // The order of these columns fixes the indexes used with list.value() below, from 0 for
    // external_project_id to 8 for fingerprint_per_page. Add new columns at the end.
    QSqlQuery list = findList(db, userID, target,
                              QStringLiteral("external_project_id, options, stale, revision, fetched_at, "
                                             "freshness_marker, answer_provider, oversize, fingerprint_per_page"));
    if (!list.next())
        return errorResponse(Status::NotFound, QStringLiteral("No such vocabulary."));
    const Json options = KestraneFoundation::parseJSON(list.value(1).toByteArray());
    const qint64 revision = list.value(3).toLongLong();
    const auto offset = vocabularyCursorOffset(*cursor, revision);
    if (!offset)
        return errorResponse(Status::BadRequest, QStringLiteral("Invalid cursor."));

    const qint64 total = static_cast<qint64>(options.size());
    // The oversize switch ignores the requested limit and allows 101 entries, more than a client
    // may ask for.
    const qint64 count = list.value(7).toBool() ? vocabularyPageLimit + 1 : limit;
    Json pageOptions = Json::array();
    // With 250 options, offset 200 and limit 100, this copies entries 200 to 249 and next becomes
    // 250, so no nextCursor is sent. An offset at or past the end gives an empty page, also
    // without a cursor.
    for (qint64 i = *offset; i < total && i < *offset + count; ++i)
        pageOptions.push_back(options[static_cast<std::size_t>(i)]);
    const qint64 next = *offset + static_cast<qint64>(pageOptions.size());

    // The digest covers the full option list and the external project id, so pages of one seed
    // share a fingerprint. The per-page switch mixes in the offset, which makes the fingerprint
    // differ from page to page.
    QByteArray digest = list.value(1).toByteArray() + list.value(0).toByteArray();
    if (list.value(8).toBool())
        digest += QByteArray::number(*offset);
    Json page = Json::object();
    // A seeded answerProvider replaces the provider of the path in the answer; NULL means the
    // path's own provider is echoed.
    page["provider"] = (list.value(6).isNull() ? target.provider : list.value(6).toString()).toStdString();
    page["connectionId"] = target.connectionID.toStdString();
    page["projectId"] = target.projectID.toStdString();
    page["externalProjectId"] = list.value(0).toString().toStdString();
    page["vocabularyType"] = target.resolver.toStdString();
    page["options"] = std::move(pageOptions);
    if (next < total)
        page["nextCursor"] = vocabularyCursor(next, revision).toStdString();
    page["totalCount"] = total;
    page["totalCountIsExact"] = true;
    page["warnings"] = Json::array();
    page["fingerprint"] = KestraneFoundation::sha256Hex(digest).left(32).toStdString();
    page["freshnessMarker"] = list.value(5).toString().toStdString();
    page["fetchedAt"] = list.value(4).toString().toStdString();
    // Expiry is one hour after the stored fetch time, not after this request, so it moves when a
    // refresh or a new seed rewrites fetched_at.
    page["expiresAt"] = QDateTime::fromString(list.value(4).toString(), Qt::ISODateWithMs)
                            .addSecs(3600)
                            .toString(Qt::ISODateWithMs)
                            .toStdString();
    // Staleness is the seeded flag and is not derived from expiresAt; a refresh does not clear it.
    page["stale"] = list.value(2).toBool();
    return jsonResponse(KestraneFoundation::serializeJSON(page));
}

// A member of another type counts as missing, so a numeric provider ends in the same 400 as none.
std::optional<QString> textMember(const Json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// POST /__local/vocabulary {userId, provider, operationKey, resolver,
// connectionId, projectId, projectExternalLinkId, recordId?, externalProjectId?,
// options?, stale?, answerProvider?, oversizePage?, fingerprintPerPage?}:
// with options, (re)seeds the list under a new revision; the switches change
// how an existing list answers.
QHttpServerResponse seedList(LocalService& service, const QHttpServerRequest& request)
{
    Json body;
    try {
        body = KestraneFoundation::parseJSON(request.body());
    } catch (const std::exception&) {
        return errorResponse(Status::BadRequest, QStringLiteral("Invalid JSON."));
    }
    const auto userID = textMember(body, "userId");
    VocabularyTarget t;
    t.provider = textMember(body, "provider").value_or(QString());
    t.operationKey = textMember(body, "operationKey").value_or(QString());
    t.resolver = textMember(body, "resolver").value_or(QString());
    t.connectionID = canonicalUUID(textMember(body, "connectionId").value_or(QString()));
    t.projectID = canonicalUUID(textMember(body, "projectId").value_or(QString()));
    t.linkID = canonicalUUID(textMember(body, "projectExternalLinkId").value_or(QString()));
    t.recordID = textMember(body, "recordId");
    // This test also guards the code below: from here on the target can be used as a complete key.
    if (!userID || t.provider.isEmpty() || t.operationKey.isEmpty() || t.resolver.isEmpty() || t.connectionID.isEmpty()
        || t.projectID.isEmpty() || t.linkID.isEmpty())
        return errorResponse(Status::BadRequest, QStringLiteral("Missing list identity."));

    auto& db = service.database();
    // Without options this block is skipped, and the request can change the switches of a list
    // that already exists.
    if (body.contains("options")) {
        if (!body["options"].is_array())
            return errorResponse(Status::BadRequest, QStringLiteral("options must be an array."));
        QSqlQuery existing = findList(db, *userID, t, QStringLiteral("revision"));
        // The old revision has to be read before the row is replaced. Going from 3 to 4 makes
        // cursors issued under 3 fail in vocabularyCursorOffset, so a client cannot page across
        // two seeds.
        const qint64 revision = existing.next() ? existing.value(0).toLongLong() + 1 : 1;
        // REPLACE drops the old row, so the three switch columns, which are not named here, fall
        // back to their defaults until the UPDATE below sets them.
        db.run(QStringLiteral("INSERT OR REPLACE INTO vocabulary_lists (user_id, provider, operation_key, resolver, "
                              "connection_id, project_id, link_id, record_key, external_project_id, options, stale, "
                              "revision, fetched_at, freshness_marker) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {*userID, t.provider, t.operationKey, t.resolver, t.connectionID, t.projectID, t.linkID,
                recordKey(t.recordID), textMember(body, "externalProjectId").value_or(QStringLiteral("ext")),
                QString::fromUtf8(KestraneFoundation::serializeJSON(body["options"])),
                body.value("stale", false) ? 1 : 0, revision, fetchedNow(),
                QUuid::createUuid().toString(QUuid::WithoutBraces)});
    }
    // After a seed this finds the new row; for a request without options it is the check that
    // there is a list to change.
    QSqlQuery found = findList(db, *userID, t, QStringLiteral("revision"));
    if (!found.next())
        return errorResponse(Status::NotFound, QStringLiteral("No such vocabulary."));
    const auto answerProvider = textMember(body, "answerProvider");
    // The typed null is bound as SQL NULL, which servePage tests with isNull(); an empty string
    // would count as an answer provider.
    const QVariant providerValue = answerProvider ? QVariant(*answerProvider) : QVariant(QMetaType(QMetaType::QString));
    // All three switches are written on each request. One that is left out is turned off, not
    // kept, so a caller must repeat those it wants to stay on.
    db.run(QStringLiteral("UPDATE vocabulary_lists SET answer_provider = ?, oversize = ?, fingerprint_per_page = ? "
                          "WHERE user_id = ? AND provider = ? AND operation_key = ? AND resolver = ? AND connection_id = ? "
                          "AND project_id = ? AND link_id = ? AND record_key = ?"),
           {providerValue, body.value("oversizePage", false) ? 1 : 0, body.value("fingerprintPerPage", false) ? 1 : 0,
            *userID, t.provider, t.operationKey, t.resolver, t.connectionID, t.projectID, t.linkID,
            recordKey(t.recordID)});
    return jsonResponse(R"({"success":true})");
}

} // namespace VocabularyRoutesDetail

// Creates the table before adding the routes that query it. The handlers hold the service by
// reference, so it must outlive them.
void registerVocabularyRoutes(LocalService& service)
{
    namespace Detail = VocabularyRoutesDetail;
    using M = QHttpServerRequest::Method;
    Detail::ensureVocabularySchema(service.database());

    // The three path arguments reach the handler in order as provider, operation key and resolver.
    // The account comes from the request's sign-in, and servePage is not entered without one.
    service.route<QString, QString, QString>(
        QStringLiteral("/api/v4/integrations/operations/<arg>/<arg>/vocabulary/<arg>"), M::Get,
        [&service](const QString& provider, const QString& operationKey, const QString& resolver,
                   const QHttpServerRequest& request) {
            const auto user = requestUser(service, request);
            if (!user)
                return unauthorizedResponse();
            return Detail::servePage(service, user->userId,
                                     Detail::VocabularyTarget{provider, operationKey, resolver, {}, {}, {}, {}}, request);
        });
    // The account to seed is named by userId in the body, unlike the page route, which takes it
    // from the signed-in user.
    service.route<>(QStringLiteral("/__local/vocabulary"), M::Post,
                    [&service](const QHttpServerRequest& request) { return Detail::seedList(service, request); });
}

} // namespace KestraneLocalService
