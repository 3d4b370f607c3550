// The assistant's skills, per account:
//   GET  /api/v4/assistant/skills[?projectId=]   personal and organization skills,
//        plus a reachable project's skills and its defaults (403 for another project)
//   POST /api/v4/assistant/skills                 create (422 invalid draft, 409 shortcut taken)
//   PUT  /api/v4/assistant/skills/{id}            update (404, 403, 409 stale revision, 422, 409)
//   POST /api/v4/assistant/skills/{id}/archive    {"expectedRevision"} (404, 403, 409)
// Controls for tests:
//   PATCH /__local/assistant/skills/{id} {name?, command?, description?, prompt?,
//         revision?, canEdit?}: a change made elsewhere; text changes raise the
//         revision unless one is given; canEdit null goes back to the usual rule
//   PUT   /__local/assistant/projects/{projectId}/default-skills {skillIds}
//   DELETE /__local/projects/{projectId}/members/{userId}
#include <KestraneLocalService/AccountData.h>

#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>

namespace KestraneLocalService {

using namespace KestraneFoundation;

namespace {

using Status = QHttpServerResponder::StatusCode;

// Read by position in readSkillRow, so a reordered or inserted column must be changed in both
// places. The list fills indexes 0 to 9, which puts the organization_id that visibleSkill appends
// at index 10.
const QString skillColumns = QStringLiteral(
    "skill_id, name, command, description, prompt, scope, project_id, revision, creator_user_id, can_edit");

// One row of assistant_skills as the checks and answers here use it. The organization is left out
// because only visibleSkill needs it, and that function reads it straight from the query.
struct StoredSkill {
    QString id;
    QString name;
    QString command;
    QString description;
    QString prompt;
    QString scope;
    // Set for project skills. createSkill clears it for personal and organization skills, and
    // skillJSON then leaves the member out.
    std::optional<QString> projectId;
    // Counts up from 1, the value createSkill inserts. A client sends back the number it last saw,
    // and changeRefused compares the two to detect a change made in between.
    qint64 revision = 0;
    QString creator;
    // Kept as a QVariant so that three states survive: null for the usual rule, 0 for locked, any
    // other number for editable. A plain bool would lose the null.
    QVariant canEditOverride;
};

// Expects the query to stand on a row already, so callers call next() first. Columns after the
// first ten are ignored, which lets a caller select more.
StoredSkill readSkillRow(const QSqlQuery& q)
{
    StoredSkill skill;
    skill.id = q.value(0).toString();
    skill.name = q.value(1).toString();
    skill.command = q.value(2).toString();
    skill.description = q.value(3).toString();
    skill.prompt = q.value(4).toString();
    skill.scope = q.value(5).toString();
    // A NULL column must stay an empty optional. Converted with toString it would become an empty
    // string that looks like a project id.
    if (!q.value(6).isNull())
        skill.projectId = q.value(6).toString();
    skill.revision = q.value(7).toLongLong();
    skill.creator = q.value(8).toString();
    skill.canEditOverride = q.value(9);
    return skill;
}

// The projects the account belongs to, in the order they were made.
std::vector<std::pair<QString, QString>> memberProjects(LocalService& service, const AccountUser& user)
{
    // Both conditions must hold: a membership row in a project of another organization doesn't
    // count. Every project rule in these routes rests on this query.
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT p.project_id, p.name FROM projects p JOIN project_members m ON m.project_id = p.project_id "
                       "WHERE m.user_id = ? AND p.organization_id = ? ORDER BY p.seq"),
        {user.userId, user.organizationId});
    std::vector<std::pair<QString, QString>> projects;
    while (q.next())
        projects.emplace_back(q.value(0).toString(), q.value(1).toString());
    return projects;
}

// Asks the database afresh on each call, so a membership removed through the control route takes
// effect at the next request.
bool isMemberProject(LocalService& service, const AccountUser& user, const QString& projectId)
{
    const auto projects = memberProjects(service, user);
    return std::any_of(projects.begin(), projects.end(), [&](const auto& p) { return p.first == projectId; });
}

// Decides in three steps: a stored override wins, then the creator may edit, then any member of a
// project skill's project. An organization skill without an override is therefore editable by its
// creator alone.
bool skillEditable(LocalService& service, const AccountUser& user, const StoredSkill& skill)
{
    // Comes before the creator check so that an override of 0 locks out even the creator, who then
    // gets a 403 from changeRefused.
    if (!skill.canEditOverride.isNull())
        return skill.canEditOverride.toInt() != 0;
    if (skill.creator == user.userId)
        return true;
    return skill.scope == QLatin1String("project") && skill.projectId && isMemberProject(service, user, *skill.projectId);
}

// The prefix keeps shortcuts of different scopes apart, since commandTaken allows the same command
// once per audience. For the command "recap" the results are /recap, /project/recap and
// /org/recap.
QString skillInvocation(const StoredSkill& skill)
{
    if (skill.scope == QLatin1String("project"))
        return QStringLiteral("/project/") + skill.command;
    if (skill.scope == QLatin1String("organization"))
        return QStringLiteral("/org/") + skill.command;
    return QLatin1Char('/') + skill.command;
}

// The answer depends on who asks: canEdit is worked out for this user, so the same skill can read
// true for one account and false for another. The result can't be shared between accounts.
Json skillJSON(LocalService& service, const AccountUser& user, const StoredSkill& skill)
{
    Json json = Json::object();
    json["id"] = skill.id.toStdString();
    json["name"] = skill.name.toStdString();
    json["command"] = skill.command.toStdString();
    json["description"] = skill.description.toStdString();
    json["prompt"] = skill.prompt.toStdString();
    json["scope"] = skill.scope.toStdString();
    if (skill.projectId)
        json["projectId"] = skill.projectId->toStdString();
    json["revision"] = skill.revision;
    json["canEdit"] = skillEditable(service, user, skill);
    json["invocation"] = skillInvocation(skill).toStdString();
    return json;
}

// A live skill this account can see: its own personal skills, its
// organization's, and those of projects it belongs to.
std::optional<StoredSkill> visibleSkill(LocalService& service, const AccountUser& user, const QString& skillId)
{
    // An archived skill is filtered out here, so updating it or archiving it a second time ends in
    // the same 404 as an unknown id.
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT ") + skillColumns
            + QStringLiteral(", organization_id FROM assistant_skills WHERE skill_id = ? AND archived_at IS NULL"),
        {skillId});
    if (!q.next())
        return std::nullopt;
    StoredSkill skill = readSkillRow(q);
    const QString organization = q.value(10).toString();
    // A skill of another audience gives the same empty result as a missing one, so the caller's
    // 404 doesn't reveal that the id exists.
    if (skill.scope == QLatin1String("personal") && skill.creator != user.userId)
        return std::nullopt;
    if (skill.scope == QLatin1String("organization") && organization != user.organizationId)
        return std::nullopt;
    // Membership is required of the creator too: someone removed from the project no longer
    // reaches the skills they made in it.
    if (skill.scope == QLatin1String("project") && !(skill.projectId && isMemberProject(service, user, *skill.projectId)))
        return std::nullopt;
    return skill;
}

// Counts Unicode code points rather than UTF-16 units. An emoji outside the basic plane counts as
// 1 here, where QString::size() would give 2, so the limits hold for characters of any script.
qsizetype scalarCount(const QString& text) { return text.toUcs4().size(); }

// The checks a client makes before saving a draft, made again here: a client
// is not trusted to have made them.
struct SkillText {
    QString name;
    QString command;
    QString description;
    QString prompt;
};

// The braces fill SkillText by position, so the order here must match the order of its members.
// All four are strings, and a swap would compile without complaint.
SkillText readSkillText(const Json& body)
{
    return {decodeMember<QString>(body, "name", {}), decodeMember<QString>(body, "command", {}),
            decodeMember<QString>(body, "description", {}), decodeMember<QString>(body, "prompt", {})};
}

// Returns the first problem found, as text ready for the 422 answer, or nothing when the draft is
// acceptable. It needs no database; whether the shortcut is free is checked afterwards by
// commandTaken.
std::optional<QString> draftProblem(const SkillText& text)
{
    const auto& [name, command, description, prompt] = text;
    // One letter plus up to 47 further characters makes the limit of 48. \z matches only at the
    // very end, whereas $ would also accept a trailing newline. "a" and "q3-recap" pass; "3q" and
    // "Recap" don't.
    static const QRegularExpression commandPattern(QStringLiteral("\\A[a-z][a-z0-9-]{0,47}\\z"));
    // Trimming is used only to refuse a name made of blanks. The length is taken from the
    // untrimmed text, which is also what gets stored, so surrounding spaces count towards the 100.
    if (name.trimmed().isEmpty() || scalarCount(name) > 100)
        return QStringLiteral("A name of 1 to 100 characters is required.");
    if (!commandPattern.match(command).hasMatch())
        return QStringLiteral("The shortcut must start with a lower-case letter and hold at most 48 lower-case letters, digits or hyphens.");
    // An empty description is accepted, unlike an empty name or empty instructions.
    if (scalarCount(description) > 300)
        return QStringLiteral("The description must be 300 characters or fewer.");
    if (prompt.trimmed().isEmpty() || scalarCount(prompt) > 16000)
        return QStringLiteral("Instructions of 1 to 16,000 characters are required.");
    return std::nullopt;
}

// Whether another live skill of the same audience already answers to the shortcut.
bool commandTaken(LocalService& service, const AccountUser& user, const QString& scope,
                  const std::optional<QString>& projectId, const QString& command,
                  const std::optional<QString>& exceptSkillId)
{
    QString audience;
    // Values are bound by position, so they must be added in the order their question marks
    // appear: scope, command, the excepted id if there is one, then the audience.
    QVariantList values{scope, command};
    // An update passes its own id here. Without the exception, saving a skill with its shortcut
    // unchanged would collide with itself and answer 409.
    if (exceptSkillId) {
        audience = QStringLiteral("skill_id <> ? AND ");
        values << *exceptSkillId;
    }
    // The audience is the creator for a personal skill, the project for a project skill and
    // otherwise the organization. Two users can both own a personal "recap", but one project can't
    // hold two.
    if (scope == QLatin1String("personal")) {
        audience += QStringLiteral("creator_user_id = ?");
        values << user.userId;
    } else if (scope == QLatin1String("project")) {
        audience += QStringLiteral("project_id = ?");
        values << projectId.value_or(QString());
    } else {
        audience += QStringLiteral("organization_id = ?");
        values << user.organizationId;
    }
    // Archived rows are left out of the search, so archiving a skill frees its shortcut. The table
    // has no unique constraint on the command; this query is what keeps shortcuts distinct.
    return service.database()
        .scalar(QStringLiteral("SELECT 1 FROM assistant_skills WHERE scope = ? AND command = ? AND archived_at IS NULL AND ")
                    + audience,
                values)
        .has_value();
}

// Finds the row whatever its audience and even when archived. The account routes use it only to
// read back a row they have just written; to look up an id from a request they go through
// visibleSkill.
std::optional<StoredSkill> skillByID(LocalService& service, const QString& skillId)
{
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT ") + skillColumns + QStringLiteral(" FROM assistant_skills WHERE skill_id = ?"), {skillId});
    if (!q.next())
        return std::nullopt;
    return readSkillRow(q);
}

QHttpServerResponse listSkills(LocalService& service, const AccountUser& user, const QHttpServerRequest& request)
{
    const QUrlQuery query = request.query();
    std::optional<QString> projectId;
    // A present but empty projectId still counts as asking for a project and goes through the
    // membership check, while a missing one skips it. FullyDecoded turns percent escapes back into
    // the characters of the id.
    if (query.hasQueryItem(QStringLiteral("projectId")))
        projectId = query.queryItemValue(QStringLiteral("projectId"), QUrl::FullyDecoded);
    const auto projects = memberProjects(service, user);
    // Must come before the skills query, which selects by project id without looking at
    // membership.
    if (projectId && !isMemberProject(service, user, *projectId))
        return errorResponse(Status::Forbidden, QStringLiteral("You don't have access to this project."));

    // Personal first, then the project's, then the organization's.
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT ") + skillColumns + QStringLiteral(", organization_id FROM assistant_skills WHERE archived_at IS NULL AND ("
                                                                  "(scope = 'personal' AND creator_user_id = ?) OR "
                                                                  "(scope = 'project' AND project_id = ?) OR "
                                                                  "(scope = 'organization' AND organization_id = ?)) "
                                                                  "ORDER BY CASE scope WHEN 'personal' THEN 0 WHEN 'project' THEN 1 ELSE 2 END, seq"),
        {user.userId, projectId ? QVariant(*projectId) : QVariant(QMetaType(QMetaType::QString)), user.organizationId});
    // Without a projectId a null is bound, and in SQL a comparison with NULL is never true, so the
    // project branch yields no rows. Within each scope, seq keeps the order in which the skills
    // were made.
    Json skills = Json::array();
    while (q.next())
        skills.push_back(skillJSON(service, user, readSkillRow(q)));

    Json projectList = Json::array();
    for (const auto& [id, name] : projects)
        projectList.push_back({{"id", id.toStdString()}, {"name", name.toStdString()}});

    Json body = Json::object();
    body["skills"] = std::move(skills);
    body["projects"] = std::move(projectList);
    // Left out for an account without an organization, so a client sees a missing member rather
    // than an empty id.
    if (!user.organizationId.isEmpty())
        body["organizationId"] = user.organizationId.toStdString();
    // defaultSkillIds appears only when a project was asked for; an empty array then means the
    // project has no live defaults. The join drops ids that are archived or match no skill, and
    // ORDER BY position copes with the gaps.
    if (projectId) {
        QSqlQuery d = service.database().run(
            QStringLiteral("SELECT d.skill_id FROM assistant_skill_defaults d JOIN assistant_skills s ON s.skill_id = d.skill_id "
                           "WHERE d.project_id = ? AND s.archived_at IS NULL ORDER BY d.position"),
            {*projectId});
        Json defaults = Json::array();
        while (d.next())
            defaults.push_back(d.value(0).toString().toStdString());
        body["defaultSkillIds"] = std::move(defaults);
    }
    return jsonResponse(serializeJSON(body));
}

// Checks run from the draft's text to its sharing to the shortcut, and the first failure decides
// the answer. The sharing must be settled before commandTaken, which picks its audience from the
// scope and project.
QHttpServerResponse createSkill(LocalService& service, const AccountUser& user, const QHttpServerRequest& request)
{
    const Json body = parseJSON(request.body());
    const SkillText text = readSkillText(body);
    const auto scope = decodeMember<QString>(body, "scope", {});
    auto projectId = decodeOptionalMember<QString>(body, "projectId", {});

    if (const auto problem = draftProblem(text))
        return errorResponse(Status::UnprocessableEntity, *problem);
    if (scope == QLatin1String("project")) {
        if (!projectId || !isMemberProject(service, user, *projectId))
            return errorResponse(Status::UnprocessableEntity, QStringLiteral("Choose one of your projects."));
    } else if (scope == QLatin1String("personal") || (scope == QLatin1String("organization") && !user.organizationId.isEmpty())) {
        // A project id sent along with another scope is dropped rather than refused, so it is
        // neither stored nor returned.
        projectId.reset();
    } else {
        return errorResponse(Status::UnprocessableEntity, QStringLiteral("Unknown sharing."));
    }
    if (commandTaken(service, user, scope, projectId, text.command, std::nullopt))
        return errorResponse(Status::Conflict, QStringLiteral("That shortcut is already in use."));

    const QString skillId = newIdentifier();
    const QString now = nowText();
    // Revision starts at 1, and can_edit and archived_at are not named, so they begin as NULL: the
    // usual editing rule applies and the skill is live.
    service.database().run(
        QStringLiteral("INSERT INTO assistant_skills (skill_id, organization_id, creator_user_id, scope, project_id, name, "
                       "command, description, prompt, revision, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)"),
        {skillId, user.organizationId, user.userId, scope, nullableText(projectId), text.name, text.command, text.description,
         text.prompt, now, now});
    // The row is read back, so the answer shows what was stored, including the starting revision.
    // The dereference relies on the insert just above having made the row.
    return jsonResponse(serializeJSON(Json{{"skill", skillJSON(service, user, *skillByID(service, skillId))}}), Status::Created);
}

// The checks an update and an archive share: known, editable and current.
std::optional<QHttpServerResponse> changeRefused(LocalService& service, const AccountUser& user,
                                                 const std::optional<StoredSkill>& skill, std::optional<qint64> expectedRevision)
{
    // The order matters: a skill the user can't see is a 404 before anything is said about rights,
    // and someone without the right to edit gets a 403 before learning that the revision is stale.
    if (!skill)
        return errorResponse(Status::NotFound, QStringLiteral("Skill not found."));
    if (!skillEditable(service, user, *skill))
        return errorResponse(Status::Forbidden, QStringLiteral("You can't edit this skill."));
    // An absent expected revision compares unequal to any number, so leaving it out is a conflict
    // too. With revision 4 stored, 4 passes while 3, 5 or nothing gives 409.
    if (expectedRevision != skill->revision)
        return errorResponse(Status::Conflict, QStringLiteral("This skill has a newer version."));
    return std::nullopt;
}

QHttpServerResponse updateSkill(LocalService& service, const AccountUser& user, const QString& skillId,
                                const QHttpServerRequest& request)
{
    const Json body = parseJSON(request.body());
    const SkillText text = readSkillText(body);
    const auto expectedRevision = decodeOptionalMember<qint64>(body, "expectedRevision", {});

    const auto skill = visibleSkill(service, user, skillId);
    // The response is moved out because QHttpServerResponse can't be copied.
    if (auto refused = changeRefused(service, user, skill, expectedRevision))
        return std::move(*refused);
    if (const auto problem = draftProblem(text))
        return errorResponse(Status::UnprocessableEntity, *problem);
    // Sharing is fixed when a skill is made; only its text changes here.
    if (commandTaken(service, user, skill->scope, skill->projectId, text.command, skillId))
        return errorResponse(Status::Conflict, QStringLiteral("That shortcut is already in use."));
    // The revision is raised in the statement itself: a client that sent 4 gets 5 back and must
    // send 5 next time. A second client still holding 4 is then refused by changeRefused.
    service.database().run(
        QStringLiteral("UPDATE assistant_skills SET name = ?, command = ?, description = ?, prompt = ?, revision = revision + 1, "
                       "updated_at = ? WHERE skill_id = ?"),
        {text.name, text.command, text.description, text.prompt, nowText(), skillId});
    return jsonResponse(serializeJSON(Json{{"skill", skillJSON(service, user, *skillByID(service, skillId))}}));
}

// Archiving marks the row instead of deleting it. The list, visibleSkill and commandTaken all skip
// rows with archived_at set. The text isn't needed, only the expected revision.
QHttpServerResponse archiveSkill(LocalService& service, const AccountUser& user, const QString& skillId,
                                 const QHttpServerRequest& request)
{
    const Json body = parseJSON(request.body());
    const auto expectedRevision = decodeMember<qint64>(body, "expectedRevision", {});
    if (auto refused = changeRefused(service, user, visibleSkill(service, user, skillId), expectedRevision))
        return std::move(*refused);
    service.database().run(QStringLiteral("UPDATE assistant_skills SET archived_at = ?, updated_at = ? WHERE skill_id = ?"),
                           {nowText(), nowText(), skillId});
    return jsonResponse(R"({"success":true})");
}

// Plays the part of another client. It looks the skill up without an account and skips the
// audience, editing and revision checks, so a test can make a client's copy stale or take away its
// right to edit.
QHttpServerResponse changeSkillElsewhere(LocalService& service, const QString& skillId, const Json& body)
{
    const auto skill = skillByID(service, skillId);
    if (!skill)
        return errorResponse(Status::NotFound, QStringLiteral("Skill not found."));
    // Column names come from this fixed table, never from the request.
    const std::pair<const char*, const char*> textColumns[] = {
        {"name", "name"}, {"command", "command"}, {"description", "description"}, {"prompt", "prompt"}};
    bool textChanged = false;
    for (const auto& [key, column] : textColumns) {
        // Only members present in the body are written; the others keep their stored text.
        if (!body.contains(key))
            continue;
        service.database().run(QStringLiteral("UPDATE assistant_skills SET %1 = ? WHERE skill_id = ?").arg(QLatin1String(column)),
                               {decodeMember<QString>(body, key, {}), skillId});
        textChanged = true;
    }
    const auto revision = decodeOptionalMember<qint64>(body, "revision", {});
    // The fallback counts from the revision read before any writes, so several text members in one
    // request raise it once: a new name and prompt take 4 to 5. A given revision is stored as it
    // is, even without a text change or when lower.
    if (revision || textChanged)
        service.database().run(QStringLiteral("UPDATE assistant_skills SET revision = ? WHERE skill_id = ?"),
                               {revision.value_or(skill->revision + 1), skillId});
    // contains separates a missing member, which leaves the override alone, from an explicit null,
    // which stores NULL and brings back the creator and membership rule of skillEditable.
    if (body.contains("canEdit")) {
        const auto canEdit = decodeOptionalMember<bool>(body, "canEdit", {});
        service.database().run(QStringLiteral("UPDATE assistant_skills SET can_edit = ? WHERE skill_id = ?"),
                               {canEdit ? QVariant(*canEdit ? 1 : 0) : QVariant(QMetaType(QMetaType::Int)), skillId});
    }
    return jsonResponse(serializeJSON(Json{{"revision", skillByID(service, skillId)->revision}}));
}

// Replaces the project's whole list; an empty skillIds clears it. The ids aren't checked here,
// since listSkills shows only those that match a live skill.
QHttpServerResponse setProjectDefaults(LocalService& service, const QString& projectId, const Json& body)
{
    const auto skillIds = decodeMember<std::vector<QString>>(body, "skillIds", {});
    auto& db = service.database();
    db.connection().transaction();
    // The old rows must go first: the primary key is project and position, and new positions start
    // again at 0. The surrounding transaction makes the removal and the inserts take effect
    // together.
    db.run(QStringLiteral("DELETE FROM assistant_skill_defaults WHERE project_id = ?"), {projectId});
    int position = 0;
    for (const QString& skillId : skillIds)
        db.run(QStringLiteral("INSERT INTO assistant_skill_defaults (project_id, position, skill_id) VALUES (?, ?, ?)"),
               {projectId, position++, skillId});
    db.connection().commit();
    return jsonResponse(R"({"success":true})");
}

// Controls answer 400 for a body they cannot read.
template <typename Produce>
QHttpServerResponse skillControl(Produce produce)
{
    try {
        return produce();
    } catch (const std::exception& e) {
        return errorResponse(Status::BadRequest, QString::fromUtf8(e.what()));
    }
}

} // namespace

// Creates the tables, then binds the routes. The handlers capture the service by reference, so it
// must outlive them.
void registerAssistantSkillRoutes(LocalService& service)
{
    QString error;
    // Runs before any route is added because the handlers assume that both tables exist. IF NOT
    // EXISTS keeps the rows of a data folder that already has them.
    const bool ok = service.database().ensureSchema(
        {
            QStringLiteral("CREATE TABLE IF NOT EXISTS assistant_skills (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "skill_id TEXT NOT NULL UNIQUE, organization_id TEXT NOT NULL, creator_user_id TEXT NOT NULL, "
                           "scope TEXT NOT NULL, project_id TEXT, name TEXT NOT NULL, command TEXT NOT NULL, "
                           "description TEXT NOT NULL, prompt TEXT NOT NULL, revision INTEGER NOT NULL, can_edit INTEGER, "
                           "archived_at TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS assistant_skill_defaults (project_id TEXT NOT NULL, "
                           "position INTEGER NOT NULL, skill_id TEXT NOT NULL, PRIMARY KEY (project_id, position))"),
        },
        &error);
    // A failed schema ends the process through qFatal instead of leaving routes that would fail on
    // each request.
    if (!ok)
        qFatal("local service skills schema failed; error=%s", qPrintable(error));

    using Method = QHttpServerRequest::Method;
    const QString base = QStringLiteral("/api/v4/assistant/skills");
    userRoute<>(service, base, Method::Get, [&service](const AccountUser& user, const QHttpServerRequest& request) {
        return listSkills(service, user, request);
    });
    userRoute<>(service, base, Method::Post, [&service](const AccountUser& user, const QHttpServerRequest& request) {
        return createSkill(service, user, request);
    });
    // Each <arg> in a path needs one type in the template list, and the handler receives the
    // values in path order, before the request.
    userRoute<QString>(service, base + QStringLiteral("/<arg>"), Method::Put,
                       [&service](const AccountUser& user, const QString& skillId, const QHttpServerRequest& request) {
                           return updateSkill(service, user, skillId, request);
                       });
    userRoute<QString>(service, base + QStringLiteral("/<arg>/archive"), Method::Post,
                       [&service](const AccountUser& user, const QString& skillId, const QHttpServerRequest& request) {
                           return archiveSkill(service, user, skillId, request);
                       });

    // The control routes are added with service.route, whose handlers receive no account, so they
    // act on any skill or project by its id.
    service.route<QString>(QStringLiteral("/__local/assistant/skills/<arg>"), Method::Patch,
                           [&service](const QString& skillId, const QHttpServerRequest& request) {
                               return skillControl([&] { return changeSkillElsewhere(service, skillId, parseJSON(request.body())); });
                           });
    service.route<QString>(QStringLiteral("/__local/assistant/projects/<arg>/default-skills"), Method::Put,
                           [&service](const QString& projectId, const QHttpServerRequest& request) {
                               return skillControl([&] { return setProjectDefaults(service, projectId, parseJSON(request.body())); });
                           });
    service.route<QString, QString>(QStringLiteral("/__local/projects/<arg>/members/<arg>"), Method::Delete,
                                    [&service](const QString& projectId, const QString& userId, const QHttpServerRequest&) {
                                        // Removing the row changes what the account sees at its
                                        // next request: the project leaves its list, asking for it
                                        // gives 403, and its skills answer 404. A delete that
                                        // touches no row is reported as 404.
                                        const QSqlQuery q = service.database().run(
                                            QStringLiteral("DELETE FROM project_members WHERE project_id = ? AND user_id = ?"),
                                            {projectId, userId});
                                        if (q.numRowsAffected() == 0)
                                            return errorResponse(Status::NotFound, QStringLiteral("Not a member."));
                                        return jsonResponse(R"({"success":true})");
                                    });
}

} // namespace KestraneLocalService
