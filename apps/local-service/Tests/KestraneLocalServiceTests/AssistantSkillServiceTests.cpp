/*
 * Tests the routes for assistant skills: listing, creating, updating and archiving, and who may do
 * which. The fixture looks up the first user's project, and the tests combine its helpers to build
 * a draft, post it and read listings as either of two accounts. Many checks depend on the skill's
 * revision, which an accepted update moves on and which the next change has to name. The /__local
 * routes and one direct database insert arrange states that the tests do not reach through the
 * skill routes themselves.
 */
#include "LocalServiceTestClient.h"

#include <gtest/gtest.h>

#include <QSqlQuery>

using namespace KestraneLocalServiceTests;
using KestraneFoundation::Json;

namespace {

const QString skillsPath = QStringLiteral("/api/v4/assistant/skills");

// Adds to the service fixture a known project, a draft builder and a second account. The helpers
// run as the client's default account unless a token is passed.
class AssistantSkillServiceTest : public LocalServiceTest {
protected:
    void SetUp() override
    {
        LocalServiceTest::SetUp();
        const auto projects = client().get(skillsPath).json["projects"];
        // The project's id is needed by nearly every test here. A fatal failure in SetUp keeps
        // GoogleTest from running the test body, so no test goes on with an empty id.
        ASSERT_EQ(projects.size(), 1u) << "the organisation's first project, which the first user owns";
        project = QString::fromStdString(projects[0]["id"].get<std::string>());
    }

    // Builds a body that is valid except for what the caller changes, which lets a test case spoil
    // one field at a time. The projectId field is left out entirely, not sent as null, when none
    // is given.
    static Json draft(const char* command, const char* scope = "personal", std::optional<QString> projectId = std::nullopt)
    {
        Json body{{"name", "Summary"}, {"command", command}, {"description", ""}, {"prompt", "Summarise the notes."}, {"scope", scope}};
        if (projectId)
            body["projectId"] = projectId->toStdString();
        return body;
    }
    // Posts a draft that is expected to be accepted and returns the skill from the answer. The 201
    // check does not stop the test, so a refusal shows up here first with the service's reply.
    Json create(const Json& body)
    {
        const auto reply = client().post(skillsPath, body);
        EXPECT_EQ(reply.status, 201) << reply.body.toStdString();
        return reply.json["skill"];
    }
    static QString idOf(const Json& skill) { return QString::fromStdString(skill["id"].get<std::string>()); }
    // Signs the organisation's second account in; its token.
    QString signInBen()
    {
        // The empty QString sends the login without a token. The request that follows uses the new
        // token once, so a failed sign-in is noticed here and not in a later check.
        const auto login = client().send("POST", QStringLiteral("/api/auth/login"),
                                         {{"username", "ben@example.com"}, {"password", "ben-password"}}, QString());
        const QString token = QString::fromStdString(login.json["token"].get<std::string>());
        EXPECT_EQ(client().send("GET", QStringLiteral("/api/v3/users/me"), nullptr, token).status, 200);
        return token;
    }
    // Returns the invocations in the order the service lists them, so comparisons check the order
    // too. No token means the default account, while an empty string as token means no sign-in.
    std::vector<std::string> commands(const QString& target, std::optional<QString> token = std::nullopt)
    {
        std::vector<std::string> result;
        const auto reply = client().send("GET", target, nullptr, token);
        for (const auto& skill : reply.json["skills"])
            result.push_back(skill["invocation"]);
        return result;
    }

    QString project;
};

// Gives the same shortcut to three skills, one for each scope, and checks which of them a listing
// contains. The scopes do not collide because each has its own prefix: /sum, /project/sum and
// /org/sum.
TEST_F(AssistantSkillServiceTest, ListsTheAccountsSkillsWithInvocationsProjectsAndDefaults)
{
    const Json personal = create(draft("sum"));
    EXPECT_EQ(personal["revision"], 1);
    EXPECT_EQ(personal["canEdit"], true);
    EXPECT_EQ(personal["invocation"], "/sum");
    EXPECT_FALSE(personal.contains("projectId"));
    const Json shared = create(draft("sum", "project", project));
    EXPECT_EQ(shared["invocation"], "/project/sum");
    EXPECT_EQ(shared["projectId"], project.toStdString());
    // A project is sent along on purpose; the service must drop it for this scope instead of
    // storing it.
    const Json org = create(draft("sum", "organization", project));
    EXPECT_EQ(org["invocation"], "/org/sum");
    EXPECT_FALSE(org.contains("projectId")) << "an organization skill belongs to no project";

    const auto plain = client().get(skillsPath);
    ASSERT_EQ(plain.status, 200);
    // Without a project in the query, the project's skill is missing from the list. Naming the
    // project below puts it between the personal and the organization's one.
    EXPECT_EQ(commands(skillsPath), (std::vector<std::string>{"/sum", "/org/sum"}));
    EXPECT_EQ(plain.json["organizationId"], "local-organization");
    EXPECT_FALSE(plain.json.contains("defaultSkillIds")) << "defaults belong to a named project";
    EXPECT_EQ(plain.json["projects"][0]["name"], "North Yard Renovation");

    const QString inProject = skillsPath + QStringLiteral("?projectId=") + project;
    EXPECT_EQ(commands(inProject), (std::vector<std::string>{"/sum", "/project/sum", "/org/sum"}));
    EXPECT_EQ(client().get(inProject).json["defaultSkillIds"], Json::array());
    // The defaults are set through a local control route, then read back through the ordinary
    // listing.
    ASSERT_EQ(client().send("PUT", QStringLiteral("/__local/assistant/projects/%1/default-skills").arg(project),
                            {{"skillIds", {idOf(shared).toStdString()}}})
                  .status,
              200);
    EXPECT_EQ(client().get(inProject).json["defaultSkillIds"], Json::array({idOf(shared).toStdString()}));

    // Another account of the organisation sees only the organization's skill,
    // and not the project it does not belong to.
    const QString ben = signInBen();
    EXPECT_EQ(commands(skillsPath, ben), (std::vector<std::string>{"/org/sum"}));
    EXPECT_EQ(client().send("GET", skillsPath, nullptr, ben).json["projects"], Json::array());
    // Naming a project one does not belong to gives 403, and so does naming one that does not
    // exist on the next line.
    EXPECT_EQ(client().send("GET", inProject, nullptr, ben).status, 403);
    EXPECT_EQ(client().get(skillsPath + QStringLiteral("?projectId=not-a-project")).status, 403);
    EXPECT_EQ(client().send("GET", skillsPath, nullptr, QString()).status, 401);
}

// Posts a table of drafts and compares the status. A taken shortcut gives 409, a field with an
// unacceptable value 422, and a missing field 400.
TEST_F(AssistantSkillServiceTest, CreateChecksTheDraftAndTheShortcut)
{
    // These two skills occupy "sum" in the personal and project scopes, which the first two rows
    // of the table run into.
    create(draft("sum"));
    create(draft("sum", "project", project));
    const QString longName(101, QLatin1Char('n'));
    struct Case {
        const char* what;
        Json body;
        int status;
    };
    // The rows run in order against one service, and accepted ones leave a skill behind. The
    // rejected drafts mostly use other shortcuts than "sum", so that they fail for the reason
    // named and not with a 409.
    const Case cases[] = {
        {"a personal shortcut taken", draft("sum"), 409},
        {"a project shortcut taken in that project", draft("sum", "project", project), 409},
        {"the same shortcut for the organization", draft("sum", "organization"), 201},
        {"upper case shortcut", draft("Sum"), 422},
        {"shortcut starting with a digit", draft("1a"), 422},
        {"empty shortcut", draft(""), 422},
        {"49-letter shortcut", draft("abcdefghijabcdefghijabcdefghijabcdefghijabcdefghi"), 422},
        {"blank name", [] { auto b = draft("a"); b["name"] = " \n "; return b; }(), 422},
        {"101-scalar name", [&] { auto b = draft("b"); b["name"] = longName.toStdString(); return b; }(), 422},
        {"blank instructions", [] { auto b = draft("c"); b["prompt"] = "  "; return b; }(), 422},
        {"301-scalar description", [] { auto b = draft("d"); b["description"] = std::string(301, 'x'); return b; }(), 422},
        {"project sharing without a project", draft("e", "project"), 422},
        {"project sharing with a project not the account's", draft("e", "project", QStringLiteral("not-mine")), 422},
        {"an unknown sharing", draft("e", "team"), 422},
        {"a body without a prompt", Json{{"name", "x"}, {"command", "x"}, {"description", ""}, {"scope", "personal"}}, 400},
        {"a trailing hyphen", draft("sum-"), 201},
    };
    // EXPECT lets the loop go on after a wrong row, and the label tells which one it was.
    for (const auto& c : cases) {
        const auto reply = client().post(skillsPath, c.body);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body.toStdString();
    }
}

// Carries one skill through update, outside change and archive, then uses a second skill to test
// who may edit. The revision numbers are those reached at each step, so adding or moving a step
// means adjusting the ones after it.
TEST_F(AssistantSkillServiceTest, UpdateAndArchiveCheckRevisionEditabilityAndExistence)
{
    const Json skill = create(draft("sum", "project", project));
    const QString id = idOf(skill);
    const QString path = skillsPath + QLatin1Char('/') + id;
    // The draft asks for "personal" although the skill belongs to the project. The update is
    // accepted, but the scope and project must stay, so the new shortcut still reads
    // /project/summary.
    Json update = draft("summary", "personal");
    update["expectedRevision"] = 1;
    update["name"] = "Project summary";

    const auto updated = client().send("PUT", path, update);
    ASSERT_EQ(updated.status, 200) << updated.body.toStdString();
    EXPECT_EQ(updated.json["skill"]["revision"], 2);
    EXPECT_EQ(updated.json["skill"]["scope"], "project") << "sharing stays as made";
    EXPECT_EQ(updated.json["skill"]["projectId"], project.toStdString());
    EXPECT_EQ(updated.json["skill"]["invocation"], "/project/summary");

    // A change made elsewhere moves the revision on.
    ASSERT_EQ(client().send("PATCH", QStringLiteral("/__local/assistant/skills/") + id, {{"prompt", "Changed elsewhere."}}).json["revision"], 3);
    // Starts at revision 1. It occupies the shortcut "other" for the table below and later serves
    // for the editing rights.
    const Json other = create(draft("other", "project", project));

    struct Case {
        const char* what;
        QByteArray method;
        QString target;
        Json body;
        int status;
    };
    // An update body with the given expected revision; its shortcut defaults to the one the skill
    // already has, so that alone causes no conflict.
    auto revised = [&](int revision, const char* command = "summary") {
        Json b = draft(command);
        b["expectedRevision"] = revision;
        return b;
    };
    // The order of the rows matters. The skill enters at revision 3 and the refused rows leave it
    // there; the accepted update makes it 4, which the archive has to name. After that the skill
    // counts as unknown, so even the right revision gives 404.
    const Case cases[] = {
        {"update at a stale revision", "PUT", path, revised(2), 409},
        {"update without a revision", "PUT", path, draft("summary"), 409},
        {"update to a shortcut taken in the project", "PUT", path, revised(3, "other"), 409},
        {"update with an invalid shortcut", "PUT", path, revised(3, "Bad"), 422},
        {"update of an unknown skill", "PUT", skillsPath + QStringLiteral("/0E000000-0000-4000-8000-000000000001"), revised(1), 404},
        {"archive at a stale revision", "POST", path + QStringLiteral("/archive"), Json{{"expectedRevision", 2}}, 409},
        {"archive of an unknown skill", "POST", skillsPath + QStringLiteral("/nope/archive"), Json{{"expectedRevision", 1}}, 404},
        {"update at the current revision", "PUT", path, revised(3), 200},
        {"archive at the current revision", "POST", path + QStringLiteral("/archive"), Json{{"expectedRevision", 4}}, 200},
        {"update after the archive", "PUT", path, revised(4), 404},
        {"archive again", "POST", path + QStringLiteral("/archive"), Json{{"expectedRevision", 4}}, 404},
    };
    for (const auto& c : cases) {
        const auto reply = client().send(c.method, c.target, c.body);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body.toStdString();
    }
    EXPECT_EQ(commands(skillsPath + QStringLiteral("?projectId=") + project), (std::vector<std::string>{"/project/other"}))
        << "an archived skill leaves every listing";
    create(draft("summary", "project", project)); // its shortcut is free again

    // Editability: the service's word first, then creator and project members.
    const QString otherPath = skillsPath + QLatin1Char('/') + idOf(other);
    // The local route overrides the editing right although the account created the skill.
    client().send("PATCH", QStringLiteral("/__local/assistant/skills/") + idOf(other), {{"canEdit", false}});
    // The project now also holds the new "summary" skill, so this check relies on "other" being
    // listed first.
    EXPECT_EQ(client().get(skillsPath + QStringLiteral("?projectId=") + project).json["skills"][0]["canEdit"], false);
    // Revision 1 is current, so the 403 comes from the editing right and not from a stale
    // revision.
    EXPECT_EQ(client().send("PUT", otherPath, revised(1, "other")).status, 403);
    EXPECT_EQ(client().send("POST", otherPath + QStringLiteral("/archive"), Json{{"expectedRevision", 1}}).status, 403);
    // Setting null removes the override, and the rules about creator and members apply again.
    client().send("PATCH", QStringLiteral("/__local/assistant/skills/") + idOf(other), {{"canEdit", nullptr}});

    const QString ben = signInBen();
    EXPECT_EQ(client().send("PUT", otherPath, revised(1, "other"), ben).status, 404) << "not a member: not known";
    // Membership is written straight into the database. The statement needs the id user-ben, which
    // has to be that of the account signed in above.
    service().database().run(QStringLiteral("INSERT INTO project_members (project_id, user_id, name, email, role, added_at) "
                                            "VALUES (?, 'user-ben', 'ben', 'ben@example.com', 'member', '2024-01-01T00:00:00Z')"),
                             {project});
    const auto asMember = client().send("GET", skillsPath + QStringLiteral("?projectId=") + project, nullptr, ben);
    ASSERT_EQ(asMember.status, 200);
    EXPECT_EQ(asMember.json["skills"][0]["canEdit"], true) << "project members may edit the project's skills";
    // Revision 1 is still accepted, so changing canEdit did not move the revision on, unlike the
    // change to the prompt earlier.
    EXPECT_EQ(client().send("PUT", otherPath, revised(1, "other"), ben).status, 200);

    // Taken out of the project, the account no longer reaches it or its skills.
    ASSERT_EQ(client().send("DELETE", QStringLiteral("/__local/projects/%1/members/user-ben").arg(project)).status, 200);
    // Naming the project gives 403, while the skill inside it gives 404. The update carries
    // revision 2, the current one after the member's change, so staleness is not what refuses it.
    EXPECT_EQ(client().send("GET", skillsPath + QStringLiteral("?projectId=") + project, nullptr, ben).status, 403);
    EXPECT_EQ(client().send("PUT", otherPath, revised(2, "other"), ben).status, 404);
}

// Checks from the second account that a personal skill is neither listed nor reachable by its id,
// and that its shortcut stays free for others.
TEST_F(AssistantSkillServiceTest, PersonalSkillsAreTheirOwnersAlone)
{
    const Json mine = create(draft("sum"));
    const QString ben = signInBen();
    EXPECT_EQ(commands(skillsPath, ben), std::vector<std::string>{});
    Json update = draft("sum");
    // The revision is the right one, so the 404 can only come from the skill belonging to someone
    // else.
    update["expectedRevision"] = 1;
    EXPECT_EQ(client().send("PUT", skillsPath + QLatin1Char('/') + idOf(mine), update, ben).status, 404);
    // Each account has its own personal shortcuts.
    EXPECT_EQ(client().send("POST", skillsPath, draft("sum"), ben).status, 201);
    // The list holds just the account's own skill, although the first user has one with the same
    // shortcut.
    EXPECT_EQ(commands(skillsPath, ben), std::vector<std::string>{"/sum"});
}

} // namespace
