/*
 * Serves the project part of the account API from the database: listing and creating projects,
 * listing their members, artifacts and tasks, and linking or unlinking artifacts. Account handlers
 * that take a project id first check that the project belongs to the caller's organization,
 * because most of their later queries filter by project id alone. A change to a link is followed
 * by a new activity time on the project, a refresh of the artifact's projects and a published
 * account topic, in that order. A separate control route adds members without an account user. The
 * registration at the end binds each handler to its path and method.
 */
#include <KestraneLocalService/AccountChangeFeed.h>
#include <KestraneLocalService/AccountData.h>

#include <QSqlQuery>

namespace KestraneLocalService {

using namespace KestraneFoundation;
using Status = QHttpServerResponder::StatusCode;

// Builds the JSON of one project as the given viewer sees it, in a single query with subselects
// for the viewer's role and the counts. The result is empty both for an unknown id and for a
// project of another organization, so callers can't tell the two apart.
std::optional<Json> projectJSON(LocalService& service, const QString& projectId, const AccountUser& viewer)
{
    // The placeholders are bound in textual order: the viewer's id belongs to the role subselect,
    // which comes before the project and organization of the outer WHERE. A new placeholder in the
    // column list must keep its value ahead of those two.
    QSqlQuery q = service.database().run(
        QStringLiteral(
            "SELECT p.project_id, p.organization_id, p.creator_user_id, p.name, p.address_text, p.status, "
            "(SELECT role FROM project_members m WHERE m.project_id = p.project_id AND m.user_id = ?), "
            "(SELECT COUNT(*) FROM project_members m WHERE m.project_id = p.project_id), "
            "(SELECT COUNT(*) FROM project_artifact_links l WHERE l.project_id = p.project_id), "
            "(SELECT COUNT(*) FROM account_tasks t JOIN project_artifact_links l ON l.artifact_id = t.artifact_id "
            " WHERE l.project_id = p.project_id), "
            "p.latest_activity_at, p.archived_at, p.created_at, p.updated_at "
            "FROM projects p WHERE p.project_id = ? AND p.organization_id = ?"),
        {viewer.userId, projectId, viewer.organizationId});
    if (!q.next())
        return std::nullopt;
    // NULL when the viewer has no member row in this project; it then matches neither role name
    // below.
    const QVariant role = q.value(6);
    // The creator can manage the project whatever the member table says; others need the role
    // "owner" or "admin". A viewer with the role "editor" who did not create the project gets
    // false.
    const bool canManage = q.value(2).toString() == viewer.userId || role.toString() == QLatin1String("owner")
        || role.toString() == QLatin1String("admin");
    Json p = Json::object();
    p["projectId"] = q.value(0).toString().toStdString();
    p["organizationId"] = q.value(1).toString().toStdString();
    p["creatorUserId"] = q.value(2).toString().toStdString();
    p["name"] = q.value(3).toString().toStdString();
    putIfPresent(p, "addressText", q.value(4));
    p["status"] = q.value(5).toString().toStdString();
    putIfPresent(p, "viewerRole", role);
    p["canManage"] = canManage;
    p["memberCount"] = q.value(7).toLongLong();
    // Counts link rows, without looking at the artifacts behind them.
    p["artifactCount"] = q.value(8).toLongLong();
    // Counts tasks through the links, so a task belongs to a project by way of its artifact and
    // has no project column of its own here.
    p["taskCount"] = q.value(9).toLongLong();
    putIfPresent(p, "latestActivityAt", q.value(10));
    putIfPresent(p, "archivedAt", q.value(11));
    p["createdAt"] = q.value(12).toString().toStdString();
    p["updatedAt"] = q.value(13).toString().toStdString();
    return p;
}

namespace {

// Visibility goes by organization, not by membership: a user without a member row still sees the
// projects of their own organization.
bool projectVisible(LocalService& service, const QString& projectId, const AccountUser& user)
{
    return service.database()
        .scalar(QStringLiteral("SELECT 1 FROM projects WHERE project_id = ? AND organization_id = ?"),
                {projectId, user.organizationId})
        .has_value();
}

QHttpServerResponse projectNotFound() { return errorResponse(Status::NotFound, QStringLiteral("Project not found.")); }

// Moves the activity time and leaves updated_at as it was, so linking content does not count as an
// edit of the project itself.
void touchProject(LocalService& service, const QString& projectId)
{
    service.database().run(QStringLiteral("UPDATE projects SET latest_activity_at = ? WHERE project_id = ?"),
                           {nowText(), projectId});
}

// Answers one page of the organization's projects. The page is chosen by id first, and each id
// then goes through projectJSON, so a listed project has the same shape as a newly created one.
QHttpServerResponse listProjects(LocalService& service, const AccountUser& user, const QHttpServerRequest& request)
{
    QString error;
    // An empty result means the paging parameters were refused; the text placed in error becomes
    // the answer's message.
    const auto page = pageRequest(request.query(), &error);
    if (!page)
        return errorResponse(Status::BadRequest, error);
    // The total covers the whole organization and not just this page, so a client can work out how
    // many pages remain.
    const qint64 total = service.database()
                             .scalar(QStringLiteral("SELECT COUNT(*) FROM projects WHERE organization_id = ?"),
                                     {user.organizationId})
                             .value_or(0)
                             .toLongLong();
    // The highest seq comes first. With limit 20 and offset 40 the 40 projects with the highest
    // seq are passed over and the next 20 are returned.
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT project_id FROM projects WHERE organization_id = ? ORDER BY seq DESC LIMIT ? OFFSET ?"),
        {user.organizationId, page->limit, page->offset});
    Json items = Json::array();
    while (q.next()) {
        // A row that no longer yields a project is left out, so a page can hold fewer items than
        // its limit.
        if (auto project = projectJSON(service, q.value(0).toString(), user))
            items.push_back(std::move(*project));
    }
    return jsonResponse(serializeJSON(pageJSON("projects", std::move(items), *page, total)));
}

// Creates a project together with its first member, the caller as owner, and answers it in the
// same form the list uses.
QHttpServerResponse createProject(LocalService& service, const AccountUser& user, const QHttpServerRequest& request)
{
    const Json body = parseJSON(request.body());
    const auto name = decodeMember<QString>(body, "name", {});
    const auto address = decodeOptionalMember<QString>(body, "addressText", {});
    // Trimming serves this test alone. A name of three spaces is refused, while " Harbour " is
    // stored with its spaces.
    if (name.trimmed().isEmpty())
        return errorResponse(Status::BadRequest, QStringLiteral("Project name is required."));

    const QString projectId = newIdentifier();
    // One time is used for both rows, so created_at, updated_at, latest_activity_at and the
    // owner's added_at start out equal.
    const QString now = nowText();
    auto& db = service.database();
    // Both inserts share a transaction, so other readers see the project and its owner's member
    // row appear together.
    db.connection().transaction();
    db.run(QStringLiteral("INSERT INTO projects (project_id, organization_id, creator_user_id, name, address_text, status, "
                          "latest_activity_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'active', ?, ?, ?)"),
           {projectId, user.organizationId, user.userId, name, nullableText(address), now, now, now});
    // The member row holds its own copy of the user's name and email, and listMembers reads that
    // copy.
    db.run(QStringLiteral("INSERT INTO project_members (project_id, user_id, name, email, role, added_at) VALUES (?, ?, ?, ?, 'owner', ?)"),
           {projectId, user.userId, user.name, user.email, now});
    db.connection().commit();
    // The row was just inserted under the caller's organization, which is what projectJSON looks
    // for, so the result is dereferenced without a test.
    return jsonResponse(serializeJSON(Json{{"project", *projectJSON(service, projectId, user)}}), Status::Created);
}

QHttpServerResponse listMembers(LocalService& service, const AccountUser& user, const QString& projectId,
                                const QHttpServerRequest& request)
{
    // This check has to come first: the two queries below filter by project id alone and would
    // otherwise list members of another organization's project.
    if (!projectVisible(service, projectId, user))
        return projectNotFound();
    QString error;
    const auto page = pageRequest(request.query(), &error);
    if (!page)
        return errorResponse(Status::BadRequest, error);
    const qint64 total = service.database()
                             .scalar(QStringLiteral("SELECT COUNT(*) FROM project_members WHERE project_id = ?"), {projectId})
                             .value_or(0)
                             .toLongLong();
    // Ascending seq keeps the order of the rows steady from page to page, with the lowest seq
    // first.
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT user_id, name, email, role, added_at FROM project_members WHERE project_id = ? "
                       "ORDER BY seq LIMIT ? OFFSET ?"),
        {projectId, page->limit, page->offset});
    Json items = Json::array();
    while (q.next())
        items.push_back({{"userId", q.value(0).toString().toStdString()},
                         {"name", q.value(1).toString().toStdString()},
                         {"email", q.value(2).toString().toStdString()},
                         {"role", q.value(3).toString().toStdString()},
                         {"addedAt", q.value(4).toString().toStdString()}});
    return jsonResponse(serializeJSON(pageJSON("members", std::move(items), *page, total)));
}

// Pages in memory, unlike the other lists. Whether a link still has an artifact is known only
// after linkedArtifactJSON has been asked, so SQL LIMIT and OFFSET would count links that are then
// dropped, giving short pages and a total that is too high. The cost is that each request builds
// the JSON of every linked artifact.
QHttpServerResponse listArtifacts(LocalService& service, const AccountUser& user, const QString& projectId,
                                  const QHttpServerRequest& request)
{
    if (!projectVisible(service, projectId, user))
        return projectNotFound();
    QString error;
    const auto page = pageRequest(request.query(), &error);
    if (!page)
        return errorResponse(Status::BadRequest, error);
    // Links whose artifact has since been deleted are skipped.
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT artifact_id FROM project_artifact_links WHERE project_id = ? ORDER BY seq DESC"), {projectId});
    std::vector<Json> artifacts;
    while (q.next()) {
        if (auto artifact = linkedArtifactJSON(service, q.value(0).toString()))
            artifacts.push_back(std::move(*artifact));
    }
    Json items = Json::array();
    // Both bounds are needed. With 25 artifacts, offset 20 and limit 10 the loop runs from 20 to
    // 24 and yields five items; with offset 30 it does not run, and the answer is an empty page
    // that still reports 25 in total.
    for (qint64 i = page->offset; i < static_cast<qint64>(artifacts.size()) && i < page->offset + page->limit; ++i)
        items.push_back(artifacts[static_cast<std::size_t>(i)]);
    return jsonResponse(serializeJSON(pageJSON("artifacts", std::move(items), *page, static_cast<qint64>(artifacts.size()))));
}

// Lists the tasks of the artifacts linked to the project. The tasks are reached through the link
// table, so unlinking an artifact also takes its tasks out of this list.
QHttpServerResponse listProjectTasks(LocalService& service, const AccountUser& user, const QString& projectId,
                              const QHttpServerRequest& request)
{
    if (!projectVisible(service, projectId, user))
        return projectNotFound();
    QString error;
    const auto page = pageRequest(request.query(), &error);
    if (!page)
        return errorResponse(Status::BadRequest, error);
    // Shared by the count and the page query so that both speak of the same rows; a condition
    // added here changes the two together.
    const QString from = QStringLiteral(" FROM account_tasks t JOIN project_artifact_links l ON l.artifact_id = t.artifact_id "
                                        "WHERE l.project_id = ?");
    const qint64 total =
        service.database().scalar(QStringLiteral("SELECT COUNT(*)") + from, {projectId}).value_or(0).toLongLong();
    // The task id breaks ties between equal creation times. Without it, tasks created at the same
    // moment could change places between two requests and be repeated or missed across pages.
    QSqlQuery q = service.database().run(QStringLiteral("SELECT t.task_id") + from + QStringLiteral(" ORDER BY t.created_at DESC, t.task_id LIMIT ? OFFSET ?"),
                                         {projectId, page->limit, page->offset});
    Json items = Json::array();
    while (q.next()) {
        if (auto task = taskJSON(service, q.value(0).toString()))
            items.push_back(std::move(*task));
    }
    return jsonResponse(serializeJSON(pageJSON("tasks", std::move(items), *page, total)));
}

// Links an artifact to a project and answers the stored link. The project must be in the caller's
// organization and the artifact must be the caller's own; either failure is a 404 with its own
// message. The body is decoded before these checks.
QHttpServerResponse linkArtifact(LocalService& service, const AccountUser& user, const QString& projectId,
                                 const QHttpServerRequest& request)
{
    const Json body = parseJSON(request.body());
    const auto artifactId = decodeMember<QString>(body, "artifactId", {});
    const bool useProjectPreferences = decodeOptionalMember<bool>(body, "useProjectPreferences", {}).value_or(false);
    if (!projectVisible(service, projectId, user))
        return projectNotFound();
    if (!userOwnsArtifact(service, user, artifactId))
        return errorResponse(Status::NotFound, QStringLiteral("Artifact not found."));

    // Linking again keeps the first link and answers it.
    service.database().run(QStringLiteral("INSERT OR IGNORE INTO project_artifact_links (project_id, artifact_id, source, linked_at) "
                                          "VALUES (?, ?, ?, ?)"),
                           {projectId, artifactId,
                            useProjectPreferences ? QStringLiteral("project_preferences") : QStringLiteral("manual"), nowText()});
    // From here on the steps run whether or not the insert added a row.
    touchProject(service, projectId);
    updateArtifactProjects(service, artifactId);
    publishAccountTopics(service, user.userId, {QStringLiteral("projectContent")});
    // Read back instead of built from the request, because an earlier link may have won. If the
    // artifact was first linked as "manual" and is linked again with useProjectPreferences true,
    // the answer still says "manual" with the first time.
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT source, linked_at FROM project_artifact_links WHERE project_id = ? AND artifact_id = ?"),
        {projectId, artifactId});
    q.next();
    Json link = {{"projectId", projectId.toStdString()},
                 {"artifactId", artifactId.toStdString()},
                 {"source", q.value(0).toString().toStdString()},
                 {"linkedAt", q.value(1).toString().toStdString()}};
    return jsonResponse(serializeJSON(Json{{"link", link}}));
}

// Removes a link. The project must be visible to the caller, but the artifact's owner is not
// checked here, unlike in linkArtifact.
QHttpServerResponse unlinkArtifact(LocalService& service, const AccountUser& user, const QString& projectId,
                                   const QString& artifactId)
{
    if (!projectVisible(service, projectId, user))
        return projectNotFound();
    QSqlQuery q = service.database().run(
        QStringLiteral("DELETE FROM project_artifact_links WHERE project_id = ? AND artifact_id = ?"), {projectId, artifactId});
    // No deleted row means there was no such link. That is answered as success false with a
    // message, not as an error status, so repeating a removal does no harm.
    const bool removed = q.numRowsAffected() > 0;
    Json body = {{"success", removed}, {"projectId", projectId.toStdString()}, {"artifactId", artifactId.toStdString()}};
    // Activity time, artifact projects and the published topic change only after a real removal,
    // so a repeated request does not notify anyone.
    if (removed) {
        touchProject(service, projectId);
        updateArtifactProjects(service, artifactId);
        publishAccountTopics(service, user.userId, {QStringLiteral("projectContent")});
    } else {
        body["message"] = "This note is not in the project.";
    }
    return jsonResponse(serializeJSON(body));
}

// POST /__local/projects/<projectId>/members {name, email, role, userId?}: a
// person added to the project as its owner would add them; a new user id
// when none is given.
QHttpServerResponse addMemberControl(LocalService& service, const QString& projectId, const QHttpServerRequest& request)
{
    // Covers parsing and decoding alike: a JSONDecodingError from any of the members below becomes
    // a 400 with the decoder's own text.
    try {
        const Json body = parseJSON(request.body());
        // There is no account user on this route, so the project is looked up by id alone,
        // whatever its organization.
        if (!service.database().scalar(QStringLiteral("SELECT 1 FROM projects WHERE project_id = ?"), {projectId}))
            return projectNotFound();
        const QString memberId = decodeOptionalMember<QString>(body, "userId", {}).value_or(newIdentifier());
        // The answer and the inserted row are both taken from this object, so the generated id and
        // the time the caller reads are the ones stored.
        Json member{{"userId", memberId.toStdString()},
                    {"name", decodeMember<QString>(body, "name", {}).toStdString()},
                    {"email", decodeMember<QString>(body, "email", {}).toStdString()},
                    {"role", decodeMember<QString>(body, "role", {}).toStdString()},
                    {"addedAt", nowText().toStdString()}};
        service.database().run(
            QStringLiteral("INSERT INTO project_members (project_id, user_id, name, email, role, added_at) VALUES (?, ?, ?, ?, ?, ?)"),
            {projectId, memberId, QString::fromStdString(member["name"]), QString::fromStdString(member["email"]),
             QString::fromStdString(member["role"]), QString::fromStdString(member["addedAt"])});
        return jsonResponse(serializeJSON(Json{{"member", member}}), Status::Created);
    } catch (const JSONDecodingError& e) {
        return errorResponse(Status::BadRequest, QString::fromUtf8(e.what()));
    }
}

} // namespace

// Binds the handlers above to their paths. The lambdas hold the service by reference, so it has to
// outlive the routes registered on it. Each <arg> in a path needs a matching template argument,
// and the values reach the lambda in path order, after the user and before the request.
void registerProjectRoutes(LocalService& service)
{
    using Method = QHttpServerRequest::Method;
    userRoute<>(service, QStringLiteral("/api/v3/projects"), Method::Get,
                [&service](const AccountUser& user, const QHttpServerRequest& request) {
                    return listProjects(service, user, request);
                });
    userRoute<>(service, QStringLiteral("/api/v3/projects"), Method::Post,
                [&service](const AccountUser& user, const QHttpServerRequest& request) {
                    return createProject(service, user, request);
                });
    userRoute<QString>(service, QStringLiteral("/api/v3/projects/<arg>/members"), Method::Get,
                       [&service](const AccountUser& user, const QString& projectId, const QHttpServerRequest& request) {
                           return listMembers(service, user, projectId, request);
                       });
    userRoute<QString>(service, QStringLiteral("/api/v3/projects/<arg>/artifacts"), Method::Get,
                       [&service](const AccountUser& user, const QString& projectId, const QHttpServerRequest& request) {
                           return listArtifacts(service, user, projectId, request);
                       });
    userRoute<QString>(service, QStringLiteral("/api/v3/projects/<arg>/artifacts"), Method::Put,
                       [&service](const AccountUser& user, const QString& projectId, const QHttpServerRequest& request) {
                           return linkArtifact(service, user, projectId, request);
                       });
    // Two <arg> parts, hence two QString arguments: for /projects/p1/artifacts/a7 the lambda gets
    // "p1" as the project and "a7" as the artifact. Swapping the parameters would still compile.
    userRoute<QString, QString>(service, QStringLiteral("/api/v3/projects/<arg>/artifacts/<arg>"), Method::Delete,
                                [&service](const AccountUser& user, const QString& projectId, const QString& artifactId,
                                           const QHttpServerRequest&) {
                                    return unlinkArtifact(service, user, projectId, artifactId);
                                });
    userRoute<QString>(service, QStringLiteral("/api/v3/projects/<arg>/tasks"), Method::Get,
                       [&service](const AccountUser& user, const QString& projectId, const QHttpServerRequest& request) {
                           return listProjectTasks(service, user, projectId, request);
                       });
    // Registered through service.route and not userRoute, so the handler receives no account user.
    service.route<QString>(QStringLiteral("/__local/projects/<arg>/members"), Method::Post,
                           [&service](const QString& projectId, const QHttpServerRequest& request) {
                               return addMemberControl(service, projectId, request);
                           });
}

} // namespace KestraneLocalService
