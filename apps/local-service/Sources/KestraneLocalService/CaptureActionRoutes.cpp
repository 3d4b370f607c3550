/*
 * Serves each account's capture actions and the external links of its projects. A catalog is one
 * database row with two JSON texts; an account without a row gets a seed computed on each read,
 * whose ids come from fixed names and so stay the same. The listing and start-projects routes
 * match an action's destinations against a project's links to tell whether a capture can start.
 * The PUT route replaces the row, and later requests see the change because each one reads the
 * catalog again. The two lookups by version id use the same stored or seeded catalog.
 */
#include <KestraneLocalService/CaptureActionCatalog.h>

#include <KestraneLocalService/AccountData.h>
#include <KestraneLocalService/LocalAuth.h>

#include <KestraneFoundation/UUIDText.h>

#include <QSqlQuery>
#include <QUrlQuery>

namespace KestraneLocalService {

using KestraneFoundation::Json;

namespace CaptureActionRoutesDetail {

using Status = QHttpServerResponder::StatusCode;

// Fixed identities of the seeded catalog, the same for every account.
QUuid seededUUID(const char* name)
{
    // A version 5 UUID is a hash of namespace and name, so "daily_log" gives the same id on each
    // run without being stored. Changing the namespace or a name changes the ids that clients may
    // already hold.
    return QUuid::createUuidV5(QUuid(QStringLiteral("{6b1c2f5e-8a4d-4c3b-9e2f-1a0b9c8d7e6f}")), QString::fromLatin1(name));
}

std::string seededText(const char* name)
{
    return KestraneFoundation::upperUUIDString(seededUUID(name)).toStdString();
}

// Builds one field of an output schema. Types other than "note" keep the optional three-member
// definition; a note gets a required one with a format and a length limit.
Json seededField(const char* key, const char* title, const char* type)
{
    Json definition{{"type", type}, {"required", false}, {"allowsNotApplicable", false}};
    // Wrapped in std::string because comparing two char pointers would compare addresses, not
    // text.
    if (std::string(type) == "note")
        definition = Json{{"type", "note"}, {"required", true}, {"allowsNotApplicable", false}, {"format", "markdown"}, {"maxLength", 4000}};
    return Json{{"key", key}, {"title", title}, {"definition", definition}};
}

// Derives its ids from the key: "daily_log" names the action, "daily_log.destination" its
// destination and "daily_log.v1" its version. The connection id comes from the provider instead,
// so the two Procore actions share a connection, and seededLinks reaches the same id from the same
// name.
Json seededAction(const char* name, const char* status, const char* provider, const char* operation, const char* key)
{
    Json destination{{"id", seededText((std::string(key) + ".destination").c_str())},
                     {"key", key},
                     {"provider", provider},
                     {"operationKey", operation},
                     {"setupContext", {{"connectionId", seededText((std::string(provider) + ".connection").c_str())},
                                       {"selector", Json::object()}}}};
    // Lists are spelled out with Json::array because bare braces become an object when each
    // element is a pair that begins with a string. The nested braces without it rely on exactly
    // that.
    return Json{{"id", seededText(key)},
                {"name", name},
                {"description", std::string(name) + " of the day's work."},
                {"status", status},
                {"currentVersion",
                 {{"id", seededText((std::string(key) + ".v1").c_str())},
                  {"version", 1},
                  {"outputSchema",
                   {{"contractVersion", 1},
                    {"sections", Json::array({{{"key", "summary"}, {"title", "Summary"},
                                               {"fields", Json::array({seededField("notes", "Notes", "note"),
                                                                       seededField("done", "Done", "checkbox")})}}})}}},
                  {"destinations", Json::array({destination})}}}};
}

// A Procore daily log, a Fieldwire task and one inactive action.
Json seededActions()
{
    // Three actions are one more than the listing's page size, so the seed already fills two
    // pages. The listing does not filter by status, so the inactive action appears on the second
    // page.
    return Json::array({seededAction("Daily log", "active", "procore", "daily_log.create", "daily_log"),
                        seededAction("Field task", "active", "fieldwire", "task.create", "field_task"),
                        seededAction("Retired inspection", "inactive", "procore", "inspection.create", "retired")});
}

// A ready Procore link and an unready Fieldwire link for any project.
Json seededLinks(const QString& projectID)
{
    const std::string project = projectID.toStdString();
    // The link id is hashed from the lower-case project id, so both spellings of one project get
    // the same links. The projectId member repeats the id as the caller wrote it.
    const QString lowerProject = projectID.toLower();
    auto link = [&](const char* provider, const char* name, bool ready) {
        // The provider's seeded id serves as the namespace and the project as the name, so link
        // ids differ between providers and between projects.
        return Json{{"linkId", KestraneFoundation::upperUUIDString(QUuid::createUuidV5(seededUUID(provider), lowerProject)).toStdString()},
                    {"projectId", project},
                    {"connectionId", seededText((std::string(provider) + ".connection").c_str())},
                    {"provider", provider},
                    {"externalProjectName", name},
                    {"status", ready ? "active" : "disconnected"},
                    {"readiness", {{"ready", ready}, {"code", ready ? "ready" : "connection_expired"}}}};
    };
    // With these links the seeded "Daily log" can start in any project, while "Field task" reports
    // a missing link because the Fieldwire one is not ready.
    return Json::array({link("procore", "Procore project", true), link("fieldwire", "Fieldwire project", false)});
}

void ensureCatalogSchema(LocalService& service)
{
    // The primary key on account is what makes the PUT route's INSERT OR REPLACE overwrite an
    // account's row instead of adding a second one.
    service.database().run(QStringLiteral("CREATE TABLE IF NOT EXISTS capture_action_catalogs (account TEXT PRIMARY KEY, "
                                          "actions TEXT NOT NULL, links TEXT NOT NULL)"),
                           {});
}

// {actions, links: {lower-case project id: [link]}}; the seed until replaced.
Json catalog(LocalService& service, const QString& account)
{
    QSqlQuery query =
        service.database().run(QStringLiteral("SELECT actions, links FROM capture_action_catalogs WHERE account = ?"), {account});
    // Null links mark the seed and make projectLinks compute links for whichever project is asked
    // about. An empty object means something else: a replaced catalog in which no project has
    // links.
    if (!query.next())
        return Json{{"actions", seededActions()}, {"links", nullptr}};
    return Json{{"actions", KestraneFoundation::parseJSON(query.value(0).toByteArray())},
                {"links", KestraneFoundation::parseJSON(query.value(1).toByteArray())}};
}

// Expects the keys of stored links in lower case, as the PUT route writes them, and lowers the
// requested id to match.
Json projectLinks(const Json& catalog, const QString& projectID)
{
    if (catalog["links"].is_null())
        return seededLinks(projectID);
    const std::string key = projectID.toLower().toStdString();
    // The contains test has to come first, since reading an absent key from a const Json is not
    // allowed. A project without an entry has no links.
    return catalog["links"].contains(key) ? catalog["links"][key] : Json::array();
}

// Why a capture cannot start with the action in the project: none when one
// of the project's ready links serves every destination's connection.
std::optional<std::string> startIssue(const Json& action, const Json& links)
{
    if (!action.contains("currentVersion"))
        return "action_version_missing";
    // The first destination without a usable link decides the answer. An action with an empty
    // destination list has no issue.
    for (const Json& destination : action["currentVersion"]["destinations"]) {
        bool served = false;
        for (const Json& link : links) {
            // A destination without a setupContext accepts any connection of its provider.
            // Otherwise the ids are compared in upper case, because the same UUID may be written
            // in either case.
            const bool sameConnection = !destination.contains("setupContext")
                || QString::fromStdString(link["connectionId"].get<std::string>()).toUpper()
                    == QString::fromStdString(destination["setupContext"]["connectionId"].get<std::string>()).toUpper();
            // One link has to meet all three conditions by itself. A ready link on another
            // connection and an unready link on the right one do not add up to a served
            // destination.
            served = served || (link["readiness"]["ready"].get<bool>() && link["provider"] == destination["provider"] && sameConnection);
        }
        if (!served)
            return "action_project_link_missing";
    }
    return std::nullopt;
}

QHttpServerResponse answerJSON(const Json& body)
{
    return jsonResponse(KestraneFoundation::serializeJSON(body));
}

} // namespace CaptureActionRoutesDetail


// Goes from a version id back to its action. Only current versions are in the catalog, so the id
// of a replaced version finds nothing.
std::optional<QUuid> catalogDefinitionID(LocalService& service, const QString& account, const QUuid& versionID)
{
    // Copied by value because the catalog is a temporary; a reference to its member would dangle
    // after this statement.
    const Json actions = CaptureActionRoutesDetail::catalog(service, account)["actions"];
    for (const Json& action : actions) {
        // Ids are compared as parsed UUIDs, so letter case does not matter. A text that does not
        // parse gives an empty optional, which never equals versionID.
        if (action.contains("currentVersion")
            && KestraneFoundation::parseUUID(QString::fromStdString(action["currentVersion"]["id"].get<std::string>())) == versionID)
            return KestraneFoundation::parseUUID(QString::fromStdString(action["id"].get<std::string>()));
    }
    return std::nullopt;
}

std::optional<Json> catalogPinnedAction(LocalService& service, const QString& account, const QUuid& versionID)
{
    const Json actions = CaptureActionRoutesDetail::catalog(service, account)["actions"];
    for (const Json& action : actions) {
        // Skips actions without a current version before reading its id. An id that does not parse
        // differs from versionID and is skipped as well.
        if (!action.contains("currentVersion")
            || KestraneFoundation::parseUUID(QString::fromStdString(action["currentVersion"]["id"].get<std::string>())) != versionID)
            continue;
        // The "version" member holds the whole version object with its schema and destinations,
        // not just the number.
        return Json{{"actionDefinitionId", action["id"]},
                    {"name", action["name"]},
                    {"description", action["description"]},
                    {"version", action["currentVersion"]}};
    }
    return std::nullopt;
}

// The action catalog (paged by "cursor", two actions a page), the start
// projects of an action and the external links of a project (paged by
// "limit" and "cursor"). PUT /__local/capture-actions {userId, actions,
// links: {projectId: [link]}} replaces an account's catalog and links.
void registerCaptureActionRoutes(LocalService& service)
{
    // Comes before the routes because their handlers query this table without checking for it. An
    // existing table and its rows are left alone.
    CaptureActionRoutesDetail::ensureCatalogSchema(service);
    using M = QHttpServerRequest::Method;

    service.route<>(QStringLiteral("/api/v4/actions"), M::Get, [&service](const QHttpServerRequest& request) {
        const auto account = authorizedUserID(service, request);
        if (!account)
            return unauthorizedResponse();
        const QUrlQuery query(request.url());
        const Json catalog = CaptureActionRoutesDetail::catalog(service, *account);
        const Json& actions = catalog["actions"];
        // Stays true when no cursor is given, so the first page needs none. toLongLong sets it to
        // false for text such as "abc", which the check below turns into a 400.
        bool validCursor = true;
        const qint64 offset = query.hasQueryItem(QStringLiteral("cursor"))
            ? query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded).toLongLong(&validCursor)
            : 0;
        if (!validCursor || offset < 0)
            return errorResponse(QHttpServerResponder::StatusCode::BadRequest, QStringLiteral("Unknown cursor."));
        const bool forCapture = query.queryItemValue(QStringLiteral("forCapture")) == QLatin1String("true");
        const QString projectID = query.queryItemValue(QStringLiteral("projectId"));
        // Worked out once, since one request asks about a single project and its links serve each
        // action on the page.
        const Json links = projectID.isEmpty() ? Json::array() : CaptureActionRoutesDetail::projectLinks(catalog, projectID);
        constexpr qint64 pageSize = 2;
        Json page = Json::array();
        // An offset past the end runs no iteration and gives an empty page, not an error.
        for (qint64 i = offset; i < qint64(actions.size()) && i < offset + pageSize; ++i) {
            // A copy, because the start issue below belongs to this answer alone and the catalog
            // is const.
            Json action = actions[std::size_t(i)];
            // The issue is reported only when forCapture is "true". With a project it is worked
            // out from the links, and the member is left out when the capture can start; without a
            // project each action says that one is required.
            if (forCapture && !projectID.isEmpty()) {
                if (const auto issue = CaptureActionRoutesDetail::startIssue(action, links))
                    action["captureStartIssue"] = *issue;
            } else if (forCapture) {
                action["captureStartIssue"] = "action_project_required";
            }
            page.push_back(std::move(action));
        }
        Json body{{"actions", page}};
        // With three actions, offset 0 gives 0 + 2 < 3 and the cursor "2". Offset 2 gives 4 < 3,
        // which is false, so the last page carries no cursor.
        if (offset + pageSize < qint64(actions.size()))
            body["nextCursor"] = QString::number(offset + pageSize).toStdString();
        return CaptureActionRoutesDetail::answerJSON(body);
    });

    service.route<QString>(QStringLiteral("/api/v4/actions/<arg>/start-projects"), M::Get,
                           [&service](const QString& actionID, const QHttpServerRequest& request) {
                               // Uses the full user and not just the account id, because the
                               // projects are selected by organization.
                               const auto user = requestUser(service, request);
                               if (!user)
                                   return unauthorizedResponse();
                               // Comes before the project query, so that an account's seeded data
                               // is there to be read on its first request.
                               ensureAccountSeeded(service, *user);
                               const Json catalog = CaptureActionRoutesDetail::catalog(service, user->userId);
                               const auto wanted = KestraneFoundation::parseUUID(actionID);
                               // Points into the catalog above, which has to stay alive and
                               // unchanged until the project loop is done.
                               const Json* action = nullptr;
                               for (const Json& candidate : catalog["actions"]) {
                                   // Testing wanted first matters: two texts that do not parse
                                   // both give an empty optional, and those compare equal. Without
                                   // the test, a malformed id in the path could match a malformed
                                   // id in the catalog.
                                   if (wanted && KestraneFoundation::parseUUID(QString::fromStdString(candidate["id"].get<std::string>())) == wanted)
                                       action = &candidate;
                               }
                               if (!action)
                                   return errorResponse(QHttpServerResponder::StatusCode::NotFound, QStringLiteral("Action not found."));
                               Json projects = Json::array();
                               QSqlQuery rows = service.database().run(
                                   QStringLiteral("SELECT project_id, name FROM projects WHERE organization_id = ? ORDER BY seq"),
                                   {user->organizationId});
                               while (rows.next()) {
                                   const QVariantList row{rows.value(0), rows.value(1)};
                                   const QString projectID = row.value(0).toString();
                                   // Eligibility is worked out for each project, since the same
                                   // action may have a ready link in one and none in another.
                                   // Projects that fail stay in the list with the reason.
                                   const auto issue = CaptureActionRoutesDetail::startIssue(*action, CaptureActionRoutesDetail::projectLinks(catalog, projectID));
                                   Json project{{"projectId", projectID.toUpper().toStdString()},
                                                {"name", row.value(1).toString().toStdString()},
                                                {"eligible", !issue.has_value()}};
                                   if (issue)
                                       project["issue"] = *issue;
                                   projects.push_back(std::move(project));
                               }
                               return CaptureActionRoutesDetail::answerJSON(Json{{"projects", projects}});
                           });

    service.route<QString>(QStringLiteral("/api/v3/projects/<arg>/external-links"), M::Get,
                           [&service](const QString& projectID, const QHttpServerRequest& request) {
                               const auto account = authorizedUserID(service, request);
                               if (!account)
                                   return unauthorizedResponse();
                               QString error;
                               const auto page = pageRequest(QUrlQuery(request.url()), &error);
                               if (!page)
                                   return errorResponse(QHttpServerResponder::StatusCode::BadRequest, error);
                               // projectLinks returns a copy, so the links outlive the temporary
                               // catalog passed to it.
                               const Json links = CaptureActionRoutesDetail::projectLinks(CaptureActionRoutesDetail::catalog(service, *account), projectID);
                               Json items = Json::array();
                               for (qint64 i = page->offset; i < qint64(links.size()) && i < page->offset + page->limit; ++i)
                                   items.push_back(links[std::size_t(i)]);
                               // Receives the full number of links next to the page, since the
                               // items alone do not show whether more follow.
                               return CaptureActionRoutesDetail::answerJSON(pageJSON("links", std::move(items), *page, qint64(links.size())));
                           });

    service.route<>(QStringLiteral("/__local/capture-actions"), M::Put, [&service](const QHttpServerRequest& request) {
        try {
            const Json body = KestraneFoundation::parseJSON(request.body());
            const QString userID = KestraneFoundation::decodeMember<QString>(body, "userId", {});
            const Json actions = KestraneFoundation::decodeMember<Json>(body, "actions", {});
            // Starts as an object, not null, so a body without links stores an empty set. After
            // such a replacement the seeded links are gone, and actions with destinations report a
            // missing link in each project.
            Json links = Json::object();
            if (body.contains("links") && body["links"].is_object()) {
                // Lowers the project ids so that projectLinks finds them however the caller wrote
                // them. If two keys differ only in case, the later one in the iteration wins.
                for (auto it = body["links"].begin(); it != body["links"].end(); ++it)
                    links[QString::fromStdString(it.key()).toLower().toStdString()] = it.value();
            }
            // Runs after the body has been parsed and decoded, so a body that fails there leaves
            // the earlier catalog in place. Actions and links are replaced together in one
            // statement.
            service.database().run(QStringLiteral("INSERT OR REPLACE INTO capture_action_catalogs (account, actions, links) "
                                                  "VALUES (?, ?, ?)"),
                                   {userID, KestraneFoundation::serializeJSON(actions), KestraneFoundation::serializeJSON(links)});
            return jsonResponse(R"({"success":true})");
        } catch (const KestraneFoundation::JSONDecodingError& e) {
            return errorResponse(QHttpServerResponder::StatusCode::BadRequest, QString::fromUtf8(e.what()));
        }
    });
}

} // namespace KestraneLocalService
