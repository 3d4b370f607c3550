/*
 * Drives the account client's project, artifact link and Google calendar calls against a scripted
 * HTTP server and checks both directions of the traffic. A test scripts answers with server.on,
 * runs a client call to its end, compares the value or the thrown KestraneAPIError, and then reads
 * the recorded requests. Scripted lists are used up in order, so the order of the calls decides
 * which answer a call meets. Scripting a route again takes the place of what was there, and the
 * request log grows until clearRequests.
 */
#include "AccountEndpointFixture.h"
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/CalendarRecords.h>
#include <KestraneMac/Models/KestraneProject.h>
#include <KestraneMac/Models/TaskRecords.h>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneFoundation;
using namespace KestraneTestSupport;

namespace {

// Builds a complete project, so that a test can spoil one field and know that this field alone
// causes the failure. The id also goes into the name.
Json projectJSON(const std::string& id)
{
    return {{"projectId", id},  {"organizationId", "o1"}, {"creatorUserId", "u1"}, {"name", "Project " + id},
            {"status", "active"}, {"canManage", true},       {"memberCount", 1},        {"artifactCount", 0},
            {"taskCount", 0},     {"createdAt", "2025-01-01T00:00:00Z"}, {"updatedAt", "2025-01-01T00:00:00Z"}};
}

// Makes a page of n projects with running ids: first 100 and n 5 give p100 to p104. A literal 0 as
// the first argument could also convert to the const char* of the other overload, but int is the
// exact match and wins.
ScriptedResponse projectPage(int first, int n, bool hasMore, std::optional<std::string> cursor)
{
    Json projects = Json::array();
    for (int i = 0; i < n; ++i)
        projects.push_back(projectJSON("p" + std::to_string(first + i)));
    // The total stays at 2000 whatever the page holds. The 105-project listing below still ends,
    // so paging must follow hasMore and the cursor, not this count.
    Json page = {{"projects", projects}, {"totalCount", 2000}, {"hasMore", hasMore}};
    // Without a value the key is left out altogether, while an empty string is sent as
    // "cursor":"". The listing cases need both forms.
    if (cursor)
        page["cursor"] = *cursor;
    return ScriptedResponse::json(200, serializeJSON(page));
}

// The same envelope for other kinds of item, with the array's name given as key. Here the cursor
// may be omitted, which suits a last page.
ScriptedResponse projectPage(const char* key, Json items, bool hasMore, std::optional<std::string> cursor = std::nullopt)
{
    Json body = {{key, std::move(items)}, {"totalCount", 10}, {"hasMore", hasMore}};
    if (cursor)
        body["cursor"] = *cursor;
    return ScriptedResponse::json(200, serializeJSON(body));
}

} // namespace

TEST_F(AccountEndpointTest, ProjectListingPagesAndStops)
{
    // The first cursor holds an "&" on purpose: put into the query unescaped, it would split into
    // a second parameter.
    server.on("GET", "/api/v3/projects", std::vector{projectPage(0, 100, true, "c&1"), projectPage(100, 5, false, std::nullopt)});
    const auto projects = run(client.listProjects());
    ASSERT_EQ(projects.size(), 105u);
    // Index 104 is the fifth project of the second page, 100 + 4, so this shows that the pages are
    // joined in order.
    EXPECT_EQ(projects[104].projectId, "p104");
    EXPECT_EQ(targets("GET", "/api/v3/projects"), (QStringList{"/api/v3/projects?limit=100", "/api/v3/projects?limit=100&cursor=c%261"}));

    struct Case {
        const char* name;
        std::vector<ScriptedResponse> pages;
        int requests;
        std::size_t items;
    };
    std::vector<ScriptedResponse> full;
    // Twelve full pages with distinct cursors and hasMore always true: nothing in the answers
    // stops the listing, only the client's own cap. Two pages more than the cap are scripted so
    // that an eleventh request would find data and be noticed.
    for (int p = 0; p < 12; ++p)
        full.push_back(projectPage(p * 100, 100, true, "c" + std::to_string(p)));
    // Each case still claims hasMore on the page where the listing must end. With a repeated
    // cursor, page one gives "x", the request for "x" gives "x" again, and the client stops after
    // 2 requests with 3 + 3 items, keeping the duplicates. The sequence a, b, a shows that all
    // earlier cursors must be remembered, since a comparison with the last one would go on to a
    // fourth request. The cap gives 10 * 100 = 1000.
    const std::vector<Case> cases{
        {"an empty cursor ends the listing", {projectPage(0, 3, true, ""), projectPage(0, 3, true, "")}, 1, 3},
        {"a repeated cursor ends the listing", {projectPage(0, 3, true, "x"), projectPage(0, 3, true, "x"), projectPage(0, 3, false, std::nullopt)}, 2, 6},
        {"a cursor from two pages back ends it", {projectPage(0, 1, true, "a"), projectPage(1, 1, true, "b"), projectPage(2, 1, true, "a"), projectPage(3, 1, false, std::nullopt)}, 3, 3},
        {"the cap holds", full, 10, 1000},
    };
    for (const auto& c : cases) {
        // The log must be emptied before each case, or the request counts would add up across
        // cases.
        server.clearRequests();
        server.on("GET", "/api/v3/projects", c.pages);
        EXPECT_EQ(run(client.listProjects()).size(), c.items) << c.name;
        EXPECT_EQ(server.requests("GET", "/api/v3/projects").size(), c.requests) << c.name;
    }

    // A project the record cannot read fails the page, and a failed third page the listing.
    Json broken = projectJSON("bad");
    // A count with a fraction is valid JSON but no integer, so the failure comes from reading the
    // record and not from parsing the body.
    broken["memberCount"] = 2.5;
    server.on("GET", "/api/v3/projects",
              ScriptedResponse::json(200, serializeJSON(Json{{"projects", Json::array({broken})}, {"totalCount", 1}, {"hasMore", false}})));
    EXPECT_EQ(apiError([&] { run(client.listProjects()); }), KestraneAPIError::invalidResponse());
    // The 200 projects already read are dropped: the caller gets the error of the third page, not
    // a partial list.
    server.on("GET", "/api/v3/projects",
              std::vector{projectPage(0, 100, true, "a"), projectPage(100, 100, true, "b"), ScriptedResponse::json(500, "")});
    EXPECT_EQ(apiError([&] { run(client.listProjects()); }).statusCode(), 500);
}

TEST_F(AccountEndpointTest, ProjectArtifactsTasksAndMembers)
{
    // The blank and the slash test the escaping. Routes are scripted and looked up by the decoded
    // path, while targets returns what was sent, so the two spellings below differ on purpose.
    const QString id = QStringLiteral("p 1/x");
    const QString encoded = QStringLiteral("/api/v3/projects/p%201%2Fx");
    // An empty last page adds nothing and is no error, so the listing ends with the single
    // artifact of the first page.
    server.on("GET", "/api/v3/projects/p 1/x/artifacts",
              std::vector{projectPage("artifacts", Json::array({minimalArtifactJSON()}), true, "n"), projectPage("artifacts", Json::array(), false)});
    server.on("GET", "/api/v3/projects/p 1/x/tasks",
              projectPage("tasks", Json::parse(R"([{"taskId":"t1","title":"A","completed":false,"createdAt":"c","updatedAt":"u"}])"), false));
    server.on("GET", "/api/v3/projects/p 1/x/members",
              projectPage("members", Json::parse(R"([{"userId":"u1","name":"Ada","email":"ada@example.com","role":"owner","addedAt":"a"}])"), false));

    const auto artifacts = run(client.listProjectArtifacts(id));
    ASSERT_EQ(artifacts.size(), 1u);
    EXPECT_EQ(artifacts[0].artifactId, "a1");
    EXPECT_EQ(run(client.listProjectTasks(id)).at(0).taskId, "t1");
    EXPECT_EQ(run(client.listProjectMembers(id)).at(0).role, "owner");

    // Raw targets are compared because the decoded path cannot show whether the slash in the id
    // went out as %2F or as a separator.
    EXPECT_EQ(targets("GET", "/api/v3/projects/p 1/x/artifacts"),
              (QStringList{encoded + "/artifacts?limit=100", encoded + "/artifacts?limit=100&cursor=n"}));
    EXPECT_EQ(targets("GET", "/api/v3/projects/p 1/x/tasks"), QStringList{encoded + "/tasks?limit=100"});
    EXPECT_EQ(targets("GET", "/api/v3/projects/p 1/x/members"), QStringList{encoded + "/members?limit=100"});

    // Clearing first makes the empty log below speak for the null identifier alone. The client has
    // to refuse it before it builds a request.
    server.clearRequests();
    EXPECT_EQ(apiError([&] { run(client.listProjectMembers(QString())); }), KestraneAPIError::invalidResponse());
    EXPECT_TRUE(server.requests().isEmpty()) << "nothing is sent for an identifier that is no segment";
}

TEST_F(AccountEndpointTest, CreatingAProject)
{
    // One scripted answer serves all three creations. The project sits under a "project" key,
    // which the client requires.
    server.on("POST", "/api/v3/projects", ScriptedResponse::json(201, serializeJSON(Json{{"project", projectJSON("new")}})));
    EXPECT_EQ(run(client.createProject(QStringLiteral(" Harbour "), std::nullopt)).projectId, "new");
    run(client.createProject(QStringLiteral("Harbour"), QString()));
    run(client.createProject(QStringLiteral("Harbour"), QStringLiteral("1 Quay St")));
    const auto sent = server.requests("POST", "/api/v3/projects");
    ASSERT_EQ(sent.size(), 3);
    // The bodies are compared as text, so key order counts too. No address leaves addressText out,
    // a null QString sends it as "", and the blanks around the name are kept.
    EXPECT_EQ(sent[0].body, R"({"name":" Harbour "})");
    EXPECT_EQ(sent[1].body, R"({"name":"Harbour","addressText":""})");
    EXPECT_EQ(sent[2].body, R"({"name":"Harbour","addressText":"1 Quay St"})");

    // The same project without its "project" wrapper is refused, even with status 201.
    server.on("POST", "/api/v3/projects", ScriptedResponse::json(201, serializeJSON(projectJSON("bare"))));
    EXPECT_EQ(apiError([&] { run(client.createProject(QStringLiteral("x"), std::nullopt)); }), KestraneAPIError::invalidResponse());
}

TEST_F(AccountEndpointTest, LinkingAndUnlinkingArtifacts)
{
    // Two answers for two calls: the first carries the link, the second only reports success.
    server.on("PUT", "/api/v3/projects/p1/artifacts",
              std::vector{ScriptedResponse::json(200, R"({"link":{"projectId":"p1","artifactId":"a 1","source":"manual","linkedAt":"t"}})"),
                          ScriptedResponse::json(200, R"({"success":true})")});
    run(client.linkArtifact(QStringLiteral("a 1"), QStringLiteral("p1")));
    const auto link = server.requests("PUT", "/api/v3/projects/p1/artifacts");
    ASSERT_EQ(link.size(), 1);
    EXPECT_EQ(link[0].body, R"({"useProjectPreferences":true,"artifactId":"a 1"})");
    EXPECT_EQ(apiError([&] { run(client.linkArtifact(QStringLiteral("a 1"), QStringLiteral("p1"))); }),
              KestraneAPIError::invalidResponse())
        << "an answer without the link fails although the service may have linked";

    struct Case {
        const char* name;
        ScriptedResponse answer;
        std::optional<KestraneAPIError> error;
    };
    // A 200 answer is not enough for a removal: success must be present and true. False becomes a
    // serverMessage with the service's text, or with a fixed sentence if there is none, while a
    // missing success is an invalidResponse. An HTTP refusal keeps its status and its detail.
    const std::vector<Case> cases{
        {"removed", ScriptedResponse::json(200, R"({"success":true,"projectId":"p1","artifactId":"a 1"})"), std::nullopt},
        {"not removed, with the service's message",
         ScriptedResponse::json(200, R"({"success":false,"projectId":"p1","artifactId":"a 1","message":"This note is not in the project."})"),
         KestraneAPIError::serverMessage("This note is not in the project.")},
        {"not removed, without a message", ScriptedResponse::json(200, R"({"success":false,"projectId":"p1","artifactId":"a 1"})"),
         KestraneAPIError::serverMessage("The note could not be removed from the project.")},
        {"an answer without success", ScriptedResponse::json(200, R"({"projectId":"p1","artifactId":"a 1"})"),
         KestraneAPIError::invalidResponse()},
        {"refused", ScriptedResponse::json(404, R"({"detail":"Project not found."})"), KestraneAPIError::httpError(404, "Project not found.")},
    };
    for (const auto& c : cases) {
        server.on("DELETE", "/api/v3/projects/p1/artifacts/a 1", c.answer);
        if (c.error)
            EXPECT_EQ(apiError([&] { run(client.unlinkArtifact(QStringLiteral("a 1"), QStringLiteral("p1"))); }), *c.error) << c.name;
        else
            EXPECT_NO_THROW(run(client.unlinkArtifact(QStringLiteral("a 1"), QStringLiteral("p1")))) << c.name;
    }
    // The log holds the removals of all the cases. Their requests are alike, so looking at the
    // first is enough for the escaped id and the empty body.
    const auto removals = server.requests("DELETE", "/api/v3/projects/p1/artifacts/a 1");
    ASSERT_FALSE(removals.isEmpty());
    EXPECT_EQ(removals[0].rawTarget, "/api/v3/projects/p1/artifacts/a%201");
    EXPECT_TRUE(removals[0].body.isEmpty());
}

TEST_F(AccountEndpointTest, GoogleCalendarStatusConnectEventsAndDisconnect)
{
    server.on("GET", "/api/v4/calendar/google",
              ScriptedResponse::json(200, R"({"connected":true,"provider":"google","email":"ada@example.com","status":"connected"})"));
    // The null error must read as no error at all, because the result is compared as a whole with
    // notConnected().
    server.on("DELETE", "/api/v4/calendar/google",
              ScriptedResponse::json(200, R"({"connected":false,"provider":"google","status":"not_connected","error":null})"));
    const auto status = run(client.googleCalendarStatus());
    EXPECT_TRUE(status.connected);
    EXPECT_EQ(status.email, QString("ada@example.com"));
    EXPECT_EQ(run(client.disconnectGoogleCalendar()), CalendarConnection::notConnected());

    // Three answers for the three calls below: a usable address, none, and one that is no valid
    // URL because of the blank in its host. The last two must both end as invalidResponse.
    server.on("POST", "/api/v4/calendar/google/oauth/start",
              std::vector{ScriptedResponse::json(200, R"({"authorizationUrl":"https://accounts.example.com/o/auth?state=a%20b"})"),
                          ScriptedResponse::json(200, R"({})"), ScriptedResponse::json(200, R"({"authorizationUrl":"http://bad host/"})")});
    EXPECT_EQ(run(client.startGoogleCalendarOAuth()), QUrl("https://accounts.example.com/o/auth?state=a%20b"));
    EXPECT_EQ(apiError([&] { run(client.startGoogleCalendarOAuth()); }), KestraneAPIError::invalidResponse());
    EXPECT_EQ(apiError([&] { run(client.startGoogleCalendarOAuth()); }), KestraneAPIError::invalidResponse());
    const auto start = server.requests("POST", "/api/v4/calendar/google/oauth/start");
    ASSERT_FALSE(start.isEmpty());
    EXPECT_TRUE(start[0].body.isEmpty());
    // With no body there must be no content type either.
    EXPECT_FALSE(start[0].hasHeader("content-type"));
    EXPECT_EQ(start[0].rawTarget, "/api/v4/calendar/google/oauth/start");

    // An empty event list is a valid answer, but syncedAt is required: the second answer differs
    // only in lacking it and is refused.
    server.on("GET", "/api/v4/calendar/events",
              std::vector{ScriptedResponse::json(200, R"({"events":[],"syncedAt":"2025-03-14T09:00:00Z"})"),
                          ScriptedResponse::json(200, R"({"events":[]})")});
    const auto events = run(client.upcomingCalendarEvents());
    EXPECT_TRUE(events.events.empty());
    EXPECT_EQ(events.syncedAt, "2025-03-14T09:00:00Z");
    EXPECT_EQ(apiError([&] { run(client.upcomingCalendarEvents()); }), KestraneAPIError::invalidResponse());
}
