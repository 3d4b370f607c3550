/*
 * Serves the people attached to an artifact and the links that share it: people are added, given
 * an e-mail address and invited, and links are created, resolved and passed on to a person. The
 * handlers that work on an artifact first require an account and that account's artifact, then
 * load or change people through the shared store. Links live in the artifact_shares table, written
 * by createLink and read back by findLink, which treats an expired link like a missing one. No
 * mail is sent by this code; whether an answer reports one as sent follows from the person's
 * address, their state or a test switch. Refusals are thrown as RouteError inside guarded().
 */
#include <KestraneLocalService/AccountData.h>
#include <KestraneLocalService/ArtifactStore.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlQuery>

#include <memory>

namespace KestraneLocalService {

using KestraneFoundation::decodeMember;
using KestraneFoundation::decodeOptionalMember;
using Status = QHttpServerResponder::StatusCode;

namespace {

// A missing member and one that is not a string both read as empty text, so callers need just one
// isEmpty() test and no exception arises from odd records.
QString peopleJsonText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Accepts 32 to 256 characters of the URL-safe alphabet. findLink uses it to turn away malformed
// tokens before it queries the database.
bool isShareToken(const QString& token)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{32,256}$"));
    return pattern.match(token).hasMatch();
}

// Writes UTC time in a fixed-width form from year down to second, so comparing two results as text
// also compares them in time. inDays(0) is the present moment.
QString inDays(int days)
{
    return QDateTime::currentDateTimeUtc().addDays(days).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Looks the person up within the given artifact and turns absence into a 404, so handlers can go
// on with a record that exists. The caller gets its own copy and must call savePerson() to keep
// changes.
Json requirePerson(ArtifactStore& store, const QString& artifactID, const QString& personID)
{
    auto person = store.person(artifactID, personID);
    if (!person)
        throw RouteError(Status::NotFound, QStringLiteral("Person not found"));
    return std::move(*person);
}

// Filled by position in createLink and findLink, so the order of the fields matters: all four are
// QStrings and a swap would still compile.
struct ShareLink {
    QString token;
    QString artifactID;
    QString expiresAt;
    // Either "public" or "meeting" when the link comes from findLink. createLink leaves it empty
    // in the value it returns, as its callers already know the kind.
    QString kind;
};

} // namespace

void registerArtifactPeopleRoutes(LocalService& service, const std::shared_ptr<ArtifactStore>& store)
{
    QString error;
    // The tables must exist before a route can use them, so a failure ends the process. The CHECK
    // on id holds the switch table to a single row.
    if (!service.database().ensureSchema(
            {QStringLiteral("CREATE TABLE IF NOT EXISTS artifact_shares (token TEXT PRIMARY KEY, artifact_id TEXT NOT NULL,"
                            " kind TEXT NOT NULL, expires_at TEXT NOT NULL)"),
             // Test switch: meeting-share e-mails answer "not sent" while set.
             QStringLiteral("CREATE TABLE IF NOT EXISTS meeting_share_switches (id INTEGER PRIMARY KEY CHECK (id = 1),"
                            " emails_fail INTEGER NOT NULL)")},
            &error))
        qFatal("local service share schema failed; error=%s", qPrintable(error));

    auto& db = service.database();
    // Each call inserts a new row with a fresh token, so sharing again leaves earlier links
    // working until they expire. A meeting link lasts 14 days and a public one 30: made on the 1st
    // of a month, a meeting link runs out on the 15th at the same time of day.
    auto createLink = [&db](const QString& artifactID, const QString& kind) {
        ShareLink link{ArtifactStore::newToken(), artifactID, inDays(kind == QLatin1String("meeting") ? 14 : 30)};
        db.run(QStringLiteral("INSERT INTO artifact_shares (token, artifact_id, kind, expires_at) VALUES (?, ?, ?, ?)"),
               {link.token, artifactID, kind, link.expiresAt});
        return link;
    };
    // A live link by its token, of the given kind or, without one, of any kind.
    auto findLink = [&db](const QString& token, const std::optional<QString>& kind) -> std::optional<ShareLink> {
        if (!isShareToken(token))
            return std::nullopt;
        // The kind is bound twice because the placeholders are positional: the first use switches
        // the filter off when no kind was asked for, the second compares it with the row.
        QSqlQuery q = db.run(QStringLiteral("SELECT artifact_id, expires_at, kind FROM artifact_shares WHERE token = ?"
                                            " AND (? = '' OR kind = ?)"),
                             {token, kind.value_or(QStringLiteral("")), kind.value_or(QStringLiteral(""))});
        if (!q.next())
            return std::nullopt;
        ShareLink link{token, q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
        // Both sides come from inDays(), so the text comparison is a comparison in time. A link is
        // still live during the very second in which it expires.
        if (link.expiresAt < inDays(0))
            return std::nullopt;
        return link;
    };
    // The prefixes start with a slash, so resolving them replaces whatever path the service's own
    // address has and keeps its scheme, host and port.
    auto shareURL = [&service](const QString& prefix, const QString& token) {
        return service.url().resolved(QUrl(prefix + token)).toString().toStdString();
    };
    auto emailsFail = [&db] {
        QSqlQuery q = db.run(QStringLiteral("SELECT emails_fail FROM meeting_share_switches WHERE id = 1"), {});
        // Until the switch has been set for the first time there is no row, and that counts as
        // e-mails working.
        return q.next() && q.value(0).toInt() != 0;
    };

    // POST /__local/meeting-share/emails {emailSent}: false makes every
    // meeting-share e-mail answer that nothing was sent; true restores it.
    service.route<>(QStringLiteral("/__local/meeting-share/emails"), QHttpServerRequest::Method::Post,
                    [&db](const QHttpServerRequest& request) {
                        return controlAnswer([&] {
                            const bool sent = decodeMember<bool>(parseJSON(request.body()), "emailSent", {});
                            // The flag is stored the other way round: emailSent false becomes
                            // emails_fail 1. The upsert on id 1 replaces the earlier setting.
                            db.run(QStringLiteral("INSERT INTO meeting_share_switches (id, emails_fail) VALUES (1, ?)"
                                                  " ON CONFLICT(id) DO UPDATE SET emails_fail = excluded.emails_fail"),
                                   {sent ? 0 : 1});
                            return jsonResponse(R"({"success":true})");
                        });
                    });

    // Attach an e-mail address to a person of the artifact.
    service.route<QString, QString>(
        QStringLiteral("/api/v3/artifacts/<arg>/people/<arg>"), QHttpServerRequest::Method::Patch,
        [store](const QString& artifactID, const QString& personID, const QHttpServerRequest& request) {
            return guarded([&] {
                const QString account = requireAccount(store->service(), request);
                store->requireArtifact(account, artifactID);
                Json person = requirePerson(*store, artifactID, personID);
                const auto email = decodeMember<std::string>(requestObject(request), "email", {});
                person["email"] = email;
                // Only an anonymous person changes state by getting an address. Someone already
                // marked "kestrane" or "organization_member" keeps that mark when the address is
                // replaced.
                if (person.value("state", std::string()) == "anonymous")
                    person["state"] = "external";
                store->savePerson(artifactID, person);
                return jsonAnswer(person);
            });
        });

    service.route<QString>(
        QStringLiteral("/api/v3/artifacts/<arg>/people"), QHttpServerRequest::Method::Post,
        [store](const QString& artifactID, const QHttpServerRequest& request) {
            return guarded([&] {
                const QString account = requireAccount(store->service(), request);
                store->requireArtifact(account, artifactID);
                const Json body = requestObject(request);
                Json person = Json::object();
                // The service chooses the id. From the body only name and email are taken, and
                // both may be missing.
                person["personId"] = ArtifactStore::newID().toStdString();
                if (auto name = decodeOptionalMember<std::string>(body, "name", {}))
                    person["name"] = *name;
                const auto email = decodeOptionalMember<std::string>(body, "email", {});
                if (email)
                    person["email"] = *email;
                // The state depends on the address alone: a person with just a name starts as
                // "anonymous" and becomes "external" once the PATCH route attaches an e-mail
                // address.
                person["state"] = email ? "external" : "anonymous";
                person["isSelf"] = false;
                store->savePerson(artifactID, person);
                return jsonAnswer(person, Status::Created);
            });
        });

    // Invites a person outside the product, or adds an account holder to the organisation.
    service.route<QString, QString>(
        QStringLiteral("/api/v3/artifacts/<arg>/people/<arg>/invite"), QHttpServerRequest::Method::Post,
        [store](const QString& artifactID, const QString& personID, const QHttpServerRequest& request) {
            return guarded([&] {
                const QString account = requireAccount(store->service(), request);
                store->requireArtifact(account, artifactID);
                Json person = requirePerson(*store, artifactID, personID);
                // The state picks one of three outcomes. "kestrane" becomes "organization_member"
                // with no invitation; "organization_member" stays as it is, so repeating the call
                // is harmless; any other state counts as outside and is invited, without a change
                // of state.
                const QString state = peopleJsonText(person, "state");
                bool invitationSent = false;
                if (state == QLatin1String("kestrane")) {
                    person["state"] = "organization_member";
                } else if (state != QLatin1String("organization_member")) {
                    // Thrown before savePerson(), so a refused invitation leaves the stored person
                    // as it was.
                    if (peopleJsonText(person, "email").isEmpty())
                        throw RouteError(Status::UnprocessableEntity, QStringLiteral("This person has no e-mail address"));
                    invitationSent = true;
                }
                store->savePerson(artifactID, person);
                Json answer = Json::object();
                answer["person"] = person;
                answer["invitationSent"] = invitationSent;
                return jsonAnswer(answer);
            });
        });

    service.route<QString>(
        QStringLiteral("/api/v3/artifacts/<arg>/share"), QHttpServerRequest::Method::Post,
        [store, createLink, shareURL](const QString& artifactID, const QHttpServerRequest& request) {
            return guarded([&] {
                const QString account = requireAccount(store->service(), request);
                store->requireArtifact(account, artifactID);
                const ShareLink link = createLink(artifactID, QStringLiteral("public"));
                Json answer = Json::object();
                answer["shareUrl"] = shareURL(QStringLiteral("/share/artifacts/"), link.token);
                answer["expiresAt"] = link.expiresAt.toStdString();
                return jsonAnswer(answer);
            });
        });

    // Any signed-in user may resolve a public link.
    service.route<QString>(
        QStringLiteral("/api/v3/artifact-shares/<arg>/target"), QHttpServerRequest::Method::Get,
        [store, findLink](const QString& token, const QHttpServerRequest& request) {
            return guarded([&] {
                // Called for its check alone: the request must come from an account, but which one
                // does not matter, so the result is dropped.
                requireAccount(store->service(), request);
                // Asks for the public kind explicitly, so the token of a meeting link gets the
                // same 404 here as an unknown one.
                const auto link = findLink(token, QStringLiteral("public"));
                if (!link)
                    throw RouteError(Status::NotFound, QStringLiteral("This link has expired or does not exist"));
                Json answer = Json::object();
                answer["artifactId"] = link->artifactID.toStdString();
                return jsonAnswer(answer);
            });
        });

    service.route<QString>(
        QStringLiteral("/api/v3/artifacts/<arg>/meeting-share/link"), QHttpServerRequest::Method::Post,
        [store, createLink, shareURL](const QString& artifactID, const QHttpServerRequest& request) {
            return guarded([&] {
                const QString account = requireAccount(store->service(), request);
                store->requireArtifact(account, artifactID);
                const ShareLink link = createLink(artifactID, QStringLiteral("meeting"));
                Json answer = Json::object();
                answer["shareUrl"] = shareURL(QStringLiteral("/m/"), link.token);
                // This route only makes the link. Passing it to someone is the task of the
                // person's meeting-share route, which reports its own emailSent.
                answer["emailSent"] = false;
                answer["expiresAt"] = link.expiresAt.toStdString();
                return jsonAnswer(answer);
            });
        });

    service.route<QString, QString>(
        QStringLiteral("/api/v3/artifacts/<arg>/people/<arg>/meeting-share"), QHttpServerRequest::Method::Post,
        [store, findLink, shareURL, emailsFail](const QString& artifactID, const QString& personID,
                                                const QHttpServerRequest& request) {
            return guarded([&] {
                const QString account = requireAccount(store->service(), request);
                store->requireArtifact(account, artifactID);
                const Json person = requirePerson(*store, artifactID, personID);
                const auto token = decodeMember<QString>(requestObject(request), "shareToken", {});
                // Any live link of this meeting may be e-mailed: the share sheet sends its public link.
                const auto link = findLink(token, std::nullopt);
                // The link must belong to the artifact in the path; otherwise a valid token of one
                // artifact could be sent to a person of another. All these cases share one answer,
                // so the caller does not learn which applied.
                if (!link || link->artifactID != artifactID)
                    throw RouteError(Status::NotFound, QStringLiteral("This meeting link has expired or does not exist"));
                const QString email = peopleJsonText(person, "email");
                Json answer = Json::object();
                if (!email.isEmpty())
                    answer["recipientEmail"] = email.toStdString();
                // The path has to follow the kind of the link, so that the address given here
                // equals the one the creating route returned for the same token.
                answer["shareUrl"] = shareURL(link->kind == QLatin1String("public") ? QStringLiteral("/share/artifacts/")
                                                                                    : QStringLiteral("/m/"),
                                              link->token);
                // A person without an address is no error: the answer then lacks recipientEmail
                // and reports false, and the caller still gets the link. The switch is read only
                // when there is an address.
                answer["emailSent"] = !email.isEmpty() && !emailsFail();
                answer["expiresAt"] = link->expiresAt.toStdString();
                return jsonAnswer(answer);
            });
        });
}

} // namespace KestraneLocalService
