/*
 * Checks the account side of the service over HTTP: profile, settings, directory, projects, tasks,
 * calendar and the links between artifacts and projects. The tests act as the signed-in user on
 * the /api paths, use the /__local paths to put state in place that a test needs, and read the
 * outcome back through /api. Expected counts build on what a new account starts with, one project
 * and two tasks, so a change to that starting data shifts numbers in several tests. Steps inside a
 * test build on earlier ones and cannot be reordered freely.
 */
#include "LocalServiceTestClient.h"

#include <KestraneFoundation/DateCoding.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

using namespace KestraneLocalService;
using namespace KestraneLocalServiceTests;
using KestraneFoundation::Json;

namespace {

// Adds nothing to the base fixture. Its own name groups these tests, and the unnamed namespace
// keeps the class local to this file.
class AccountServiceTest : public LocalServiceTest {};

} // namespace

TEST_F(AccountServiceTest, EndpointsNeedASignedInUser)
{
    for (const auto& [method, path] : std::vector<std::pair<QByteArray, QString>>{
             {"GET", "/api/v3/users/me"},
             {"GET", "/api/v3/projects"},
             {"PATCH", "/api/v3/tasks/x"},
             {"GET", "/api/v4/calendar/google"},
         }) {
        // An empty token is passed on purpose: calls that leave the argument out go through as the
        // signed-in test user. Task "x" does not exist, yet the answer is 401 and not 404, so the
        // sign-in is checked before the task is looked up.
        EXPECT_EQ(client().send(method, path, Json::object(), QString()).status, 401) << path.toStdString();
        EXPECT_EQ(client().send(method, path, Json::object(), QStringLiteral("not-a-token")).status, 401) << path.toStdString();
    }
}

TEST_F(AccountServiceTest, ProfileSettingsAndOrganizationSelection)
{
    const auto profile = client().get("/api/v3/users/me");
    ASSERT_EQ(profile.status, 200);
    const Json user = profile.json["user"];
    EXPECT_EQ(user["userId"], userId().toStdString());
    EXPECT_EQ(user["email"], "ada@example.com");
    EXPECT_EQ(user["name"], "Ada Quinn");
    EXPECT_TRUE(user.contains("organizationId"));
    EXPECT_FALSE(user.contains("phoneNumber")) << "absent members are left out";

    // The whole answer is compared, so a new recording flag or a changed default fails here. A
    // fresh account has both capture flags on and call recordings off.
    EXPECT_EQ(client().get("/api/v3/users/me/settings").json,
              Json::parse(R"({"settings":{"recording":{"saveCaptureRecordings":true,"playbackCaptureRecordings":true,"saveCallRecordings":false}}})"));
    // Tests switch the recording settings; a flag left out stays absent.
    ASSERT_EQ(client().send("PUT", "/__local/users/settings",
                            {{"userId", userId().toStdString()}, {"settings", {{"recording", {{"saveCallRecordings", true}}}}}})
                  .status,
              200);
    // The switch replaces the stored settings and does not merge into them: the two capture flags
    // from the default answer are gone because the request did not name them.
    EXPECT_EQ(client().get("/api/v3/users/me/settings").json, Json::parse(R"({"settings":{"recording":{"saveCallRecordings":true}}})"));
    client().send("PUT", "/__local/users/settings", {{"userId", userId().toStdString()}, {"settings", Json::object()}});
    // An empty settings object is kept as such. The defaults seen at the start of the test do not
    // come back.
    EXPECT_EQ(client().get("/api/v3/users/me/settings").json, Json::parse(R"({"settings":{}})"));

    ASSERT_EQ(client().send("PATCH", "/__local/users/profile",
                            {{"userId", userId().toStdString()}, {"phoneNumber", "+15550100"}, {"devicePhoneValidated", false}})
                  .status,
              200);
    const Json changed = client().get("/api/v3/users/me").json["user"];
    EXPECT_EQ(changed["phoneNumber"], "+15550100");
    // A false value is still sent. Only members without a value are left out, as the missing
    // phoneNumber showed before this change.
    EXPECT_EQ(changed["devicePhoneValidated"], false);

    const auto selection = client().get("/api/v3/project-organization");
    ASSERT_EQ(selection.status, 200);
    EXPECT_EQ(selection.json["activeProjectUnavailable"], false);
    const std::string active = selection.json["activeProjectId"];
    const auto projects = client().get("/api/v3/projects?limit=100").json["projects"];
    ASSERT_FALSE(projects.empty());
    // Projects list newest first, so the oldest one is at the back. This holds while the account's
    // projects fit on one page of 100.
    EXPECT_EQ(projects.back()["projectId"], active) << "the organisation's first project is the active one";

    // The request claims the project is available, but no project has the id "gone". The answer
    // below says unavailable, so the service works the flag out against the projects it knows and
    // does not just echo what was set.
    client().send("PUT", "/__local/project-organization",
                  {{"userId", userId().toStdString()}, {"activeProjectId", "gone"}, {"activeProjectUnavailable", false}});
    EXPECT_EQ(client().get("/api/v3/project-organization").json,
              Json::parse(R"({"activeProjectId":"gone","activeProjectUnavailable":true})"));
    // Leaving activeProjectId out clears the selection. With nothing selected nothing can be
    // missing, so the flag goes back to false and the id is absent from the answer.
    client().send("PUT", "/__local/project-organization", {{"userId", userId().toStdString()}, {"activeProjectUnavailable", false}});
    EXPECT_EQ(client().get("/api/v3/project-organization").json, Json::parse(R"({"activeProjectUnavailable":false})"));
}

TEST_F(AccountServiceTest, DirectorySearch)
{
    const auto all = client().get("/api/v3/users/directory");
    ASSERT_EQ(all.status, 200);
    EXPECT_EQ(all.json["users"].size(), 5u) << "the organisation's accounts and its seeded colleagues";
    EXPECT_EQ(all.json["totalCount"], all.json["users"].size());

    // The query is already percent-encoded, as it goes into the URL unchanged. The names are
    // compared as an ordered list, so a case also fixes the order of the results.
    struct Case {
        const char* query;
        std::vector<std::string> names;
    };
    // The search is a case-blind substring match over name and email, and spaces count. One space
    // finds the four accounts with a first and a last name but not "ben", while two spaces find
    // nobody, so the text is not trimmed. "BEN@" can only match an email. The last two cases
    // decode to an ampersand and to quotes with SQL words, which must be taken as plain text and
    // match nothing.
    const Case cases[] = {
        {"?search=DANA", {"Dana Whitfield"}},
        {"?search=ortega%40example", {"Marcus Ortega"}},
        {"?search=%20", {"Ada Quinn", "Dana Whitfield", "Marcus Ortega", "Priya Raman"}},
        {"?search=BEN%40", {"ben"}},
        {"?search=%20%20", {}},
        {"?search=a%26b", {}},
        {"?search=%27%20OR%201%3D1%20--", {}},
    };
    for (const auto& c : cases) {
        const auto found = client().get(QStringLiteral("/api/v3/users/directory") + QString::fromLatin1(c.query));
        ASSERT_EQ(found.status, 200) << c.query;
        std::vector<std::string> names;
        for (const auto& u : found.json["users"])
            names.push_back(u["name"]);
        EXPECT_EQ(names, c.names) << c.query;
    }
    // An empty search means no filter, unlike the search for two spaces above, which is a filter
    // that nothing passes.
    EXPECT_EQ(client().get("/api/v3/users/directory?search=").json["users"].size(), all.json["users"].size());
}

TEST_F(AccountServiceTest, ProjectsPageCreateAndMembers)
{
    // With the project the account starts with, this makes 105: one full page of 100 and a second
    // page of 5. The names run from 0 to 103, so "Project 103" is the newest.
    for (int i = 0; i < 104; ++i)
        ASSERT_EQ(client().post("/api/v3/projects", {{"name", QStringLiteral("Project %1").arg(i).toStdString()}}).status, 201);

    const auto first = client().get("/api/v3/projects?limit=100");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.json["projects"].size(), 100u);
    EXPECT_EQ(first.json["totalCount"], 105);
    EXPECT_EQ(first.json["hasMore"], true);
    EXPECT_EQ(first.json["projects"][0]["name"], "Project 103") << "newest first";
    const std::string cursor = first.json["cursor"];
    // The cursor goes back exactly as it was received. The last page carries no cursor, so a
    // client has to stop on hasMore or on the missing member, and a cursor the service cannot read
    // gets a 400 and not the first page.
    const auto second = client().get(QStringLiteral("/api/v3/projects?limit=100&cursor=") + QString::fromStdString(cursor));
    EXPECT_EQ(second.json["projects"].size(), 5u);
    EXPECT_EQ(second.json["hasMore"], false);
    EXPECT_FALSE(second.json.contains("cursor"));
    EXPECT_EQ(client().get("/api/v3/projects?cursor=banana").status, 400);

    const auto created = client().post("/api/v3/projects", {{"name", "Harbour"}, {"addressText", ""}});
    ASSERT_EQ(created.status, 201);
    const Json project = created.json["project"];
    // An address sent as an empty string is kept and returned as one. The "Bare" project below
    // sends none and gets no such member, so empty and absent stay different.
    EXPECT_EQ(project["addressText"], "");
    EXPECT_EQ(project["status"], "active");
    EXPECT_EQ(project["viewerRole"], "owner");
    EXPECT_EQ(project["canManage"], true);
    EXPECT_EQ(project["creatorUserId"], userId().toStdString());
    EXPECT_EQ(project["memberCount"], 1);
    EXPECT_FALSE(client().post("/api/v3/projects", {{"name", "Bare"}}).json["project"].contains("addressText"));
    // A name of blanks counts as missing, so it is refused just like the request below that has no
    // name at all.
    EXPECT_EQ(client().post("/api/v3/projects", {{"name", "   "}}).status, 400);
    EXPECT_EQ(client().post("/api/v3/projects", {{"addressText", "x"}}).status, 400);

    const QString projectId = QString::fromStdString(project["projectId"]);
    const auto members = client().get("/api/v3/projects/" + projectId + "/members?limit=100");
    ASSERT_EQ(members.status, 200);
    // The creator is entered as the owner at creation, so a new project already has one member and
    // its memberCount starts at 1.
    ASSERT_EQ(members.json["members"].size(), 1u);
    EXPECT_EQ(members.json["members"][0]["role"], "owner");
    EXPECT_EQ(client().get("/api/v3/projects/unknown/members").status, 404);

    // The test control adds people, who count and list after the owner.
    const auto added = client().post("/__local/projects/" + projectId + "/members",
                                     {{"name", "Rosa Diaz"}, {"email", "rosa@example.com"}, {"role", "editor"}});
    ASSERT_EQ(added.status, 201);
    // Without a userId in the request the service makes one up. The next request brings its own,
    // "user-lee", which must come back unchanged in the list.
    EXPECT_FALSE(added.json["member"]["userId"].get<std::string>().empty());
    ASSERT_EQ(client()
                  .post("/__local/projects/" + projectId + "/members",
                        {{"name", "Lee Park"}, {"email", "lee@example.com"}, {"role", "viewer"}, {"userId", "user-lee"}})
                  .status,
              201);
    const auto listed = client().get("/api/v3/projects/" + projectId + "/members?limit=100");
    ASSERT_EQ(listed.json["members"].size(), 3u);
    EXPECT_EQ(listed.json["members"][1]["name"], "Rosa Diaz");
    EXPECT_EQ(listed.json["members"][1]["role"], "editor");
    EXPECT_EQ(listed.json["members"][2]["userId"], "user-lee");
    EXPECT_EQ(listed.json["members"][2]["email"], "lee@example.com");
    // The answer is kept for the loop: a range over a part of a temporary
    // outlives the temporary.
    const auto projects = client().get("/api/v3/projects?limit=100");
    // Only "Bare" was created after "Harbour", so "Harbour" is near the top of this first page
    // although the account now has more than 100 projects. Its count is 3: the owner and the two
    // people added.
    for (const Json& listedProject : projects.json["projects"]) {
        if (listedProject["projectId"] == projectId.toStdString()) {
            EXPECT_EQ(listedProject["memberCount"], 3);
        }
    }
    // The control checks its input like a public endpoint: an unknown project is a 404, and a
    // person without an email and a role is a 400.
    EXPECT_EQ(client().post("/__local/projects/unknown/members", {{"name", "X"}, {"email", "x@example.com"}, {"role", "viewer"}}).status, 404);
    EXPECT_EQ(client().post("/__local/projects/" + projectId + "/members", {{"name", "No role"}}).status, 400);
}

TEST_F(AccountServiceTest, TasksCompleteReopenAssignAndClear)
{
    const auto listed = client().get("/api/v3/tasks?limit=100");
    ASSERT_EQ(listed.status, 200);
    ASSERT_EQ(listed.json["tasks"].size(), 2u) << "a new user starts with sample tasks";
    const QString taskId = QString::fromStdString(listed.json["tasks"][0]["taskId"]);

    // A completion time sent by the client is stored as given and not replaced by the service's
    // clock.
    const auto done = client().send("PATCH", "/api/v3/tasks/" + taskId, {{"completed", true}, {"completedAt", "2025-03-14T09:26:53Z"}});
    ASSERT_EQ(done.status, 200);
    EXPECT_EQ(done.json["task"]["completed"], true);
    EXPECT_EQ(done.json["task"]["completedAt"], "2025-03-14T09:26:53Z");

    const auto reopened = client().send("PATCH", "/api/v3/tasks/" + taskId, {{"completed", false}});
    EXPECT_EQ(reopened.json["task"]["completed"], false);
    // Reopening also removes the time, so completedAt is present only while the task is completed.
    EXPECT_FALSE(reopened.json["task"].contains("completedAt"));

    const auto stamped = client().send("PATCH", "/api/v3/tasks/" + taskId, {{"completed", true}});
    // No time was sent with this completion, so the service stamps its own. The value depends on
    // the clock, which is why the test only asks that it parses.
    EXPECT_TRUE(KestraneFoundation::parseISO8601(QString::fromStdString(stamped.json["task"]["completedAt"])));

    const auto assigned = client().send("PATCH", "/api/v3/tasks/" + taskId, {{"assigneePersonId", "person-1"}});
    EXPECT_EQ(assigned.json["task"]["assigneePersonId"], "person-1");
    EXPECT_EQ(assigned.json["task"]["completed"], true) << "assigning leaves completion alone";
    // An explicit null clears the assignee, while a member that is left out means no change.
    // Parsing the text makes it plain that the member is present and null.
    const auto cleared = client().send("PATCH", "/api/v3/tasks/" + taskId, Json::parse(R"({"assigneePersonId":null})"));
    EXPECT_FALSE(cleared.json["task"].contains("assigneePersonId"));

    // A patch has to change something and its values have to be valid: an empty object, a string
    // in place of a boolean and a time that does not parse are all refused with 400. The 404 comes
    // only for a valid patch to an unknown task.
    EXPECT_EQ(client().send("PATCH", "/api/v3/tasks/" + taskId, Json::object()).status, 400);
    EXPECT_EQ(client().send("PATCH", "/api/v3/tasks/" + taskId, {{"completed", "yes"}}).status, 400);
    EXPECT_EQ(client().send("PATCH", "/api/v3/tasks/" + taskId, {{"completed", true}, {"completedAt", "soon"}}).status, 400);
    EXPECT_EQ(client().send("PATCH", "/api/v3/tasks/nope", {{"completed", true}}).status, 404);
}

TEST_F(AccountServiceTest, TasksListByArtifactWithPaging)
{
    // Three tasks against a limit of 2 give a page of 2 and a rest of 1. The space in "art 1"
    // checks that the filter is decoded from %20 before it is compared.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(client().post("/__local/tasks", {{"userId", userId().toStdString()}, {"title", "A"}, {"artifactId", "art 1"}}).status,
                  201);
    const auto page = client().get("/api/v3/tasks?limit=2&artifactId=art%201");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.json["tasks"].size(), 2u);
    // The total counts the tasks that match the filter and neither the page size nor the account's
    // two sample tasks, which belong to another artifact or to none.
    EXPECT_EQ(page.json["totalCount"], 3);
    EXPECT_EQ(page.json["hasMore"], true);
    // The filter is sent again along with the cursor, so both pages are asked for with the same
    // query.
    const auto rest = client().get(QStringLiteral("/api/v3/tasks?limit=2&artifactId=art%201&cursor=")
                                   + QString::fromStdString(page.json["cursor"]));
    EXPECT_EQ(rest.json["tasks"].size(), 1u);
    EXPECT_EQ(rest.json["hasMore"], false);
    // An empty artifactId is still a filter and matches no task. Leaving it out lists everything:
    // the two sample tasks and the three created here.
    EXPECT_EQ(client().get("/api/v3/tasks?limit=100&artifactId=").json["tasks"].size(), 0u);
    EXPECT_EQ(client().get("/api/v3/tasks?limit=100").json["tasks"].size(), 5u);
}

TEST_F(AccountServiceTest, CalendarConnectionThroughTheConsentPage)
{
    const auto status = client().get("/api/v4/calendar/google");
    EXPECT_EQ(status.json, Json::parse(R"({"connected":false,"provider":"google","status":"not_connected"})"));
    // Without a connection the events endpoint answers 409 and not an empty list, so a client can
    // tell "not connected" from "nothing planned".
    EXPECT_EQ(client().get("/api/v4/calendar/events").status, 409);

    // Starts a consent flow and returns the page the user would open in a browser. EXPECT is used
    // since gtest's ASSERT macros return without a value and so cannot stand in a lambda that
    // returns one.
    auto startFlow = [&] {
        const auto start = client().send("POST", "/api/v4/calendar/google/oauth/start");
        EXPECT_EQ(start.status, 200);
        const QUrl url(QString::fromStdString(start.json["authorizationUrl"]));
        EXPECT_EQ(url.host(), "127.0.0.1");
        return url;
    };
    // Acts as the button on the consent page. It keeps the query of the page, which ties the
    // answer to the flow that was started, adds the decision and returns the address the redirect
    // points to.
    auto complete = [&](const QUrl& page, const char* decision) {
        QUrl complete = page;
        complete.setPath("/__local/calendar/google/authorize/complete");
        QUrlQuery query(page);
        query.addQueryItem("decision", decision);
        complete.setQuery(query);
        const auto answer = client().getAbsolute(complete);
        EXPECT_EQ(answer.status, 302);
        return QUrl(QString::fromUtf8(answer.header("location")));
    };
    // Loads the consent page first, as a browser would, and then decides. The two steps are
    // separate so that a used link can be answered again without the page, which would no longer
    // load with 200.
    auto decide = [&](const QUrl& page, const char* decision) {
        const auto shown = client().getAbsolute(page);
        EXPECT_EQ(shown.status, 200);
        EXPECT_TRUE(shown.body.contains("Connect Google Calendar"));
        EXPECT_TRUE(shown.body.contains("decision=allow"));
        return complete(page, decision);
    };

    // Refusing still ends in a redirect to the app, with the outcome in the result parameter, and
    // leaves the calendar unconnected. The next attempt needs a new flow.
    const QUrl denied = decide(startFlow(), "deny");
    EXPECT_EQ(denied.scheme(), "dravenlok");
    EXPECT_EQ(QUrlQuery(denied).queryItemValue("result"), "cancelled");
    EXPECT_EQ(client().get("/api/v4/calendar/google").json["connected"], false);

    const QUrl page = startFlow();
    const QUrl allowed = decide(page, "allow");
    EXPECT_EQ(allowed.toString(QUrl::RemoveQuery), "dravenlok://auth/sso/callback");
    EXPECT_EQ(QUrlQuery(allowed).queryItemValue("result"), "success");
    // A consent link works once.
    EXPECT_EQ(client().getAbsolute(page).status, 400);
    // Deciding again on the used link still redirects, so the app hears about it, but with an
    // error as the result. The connection made by the first answer stays, as the checks below
    // show.
    EXPECT_EQ(QUrlQuery(complete(page, "allow")).queryItemValue("result"), "provider_error");

    const auto connected = client().get("/api/v4/calendar/google").json;
    EXPECT_EQ(connected["connected"], true);
    EXPECT_EQ(connected["status"], "connected");
    EXPECT_EQ(connected["email"], client().get("/api/v3/users/me").json["user"]["email"]);

    const auto events = client().get("/api/v4/calendar/events");
    ASSERT_EQ(events.status, 200);
    ASSERT_EQ(events.json["events"].size(), 3u);
    EXPECT_TRUE(KestraneFoundation::parseISO8601(QString::fromStdString(events.json["syncedAt"])));
    QDateTime previous;
    for (const auto& e : events.json["events"]) {
        const auto start = KestraneFoundation::parseISO8601(QString::fromStdString(e["startAt"]));
        ASSERT_TRUE(start);
        // The default QDateTime is invalid, which lets the first event through without a
        // comparison. Equal start times are allowed.
        EXPECT_TRUE(!previous.isValid() || previous <= *start) << "ordered by start";
        previous = *start;
    }

    const auto disconnected = client().send("DELETE", "/api/v4/calendar/google");
    // Disconnecting brings back exactly the status a new account has, with no email left in it,
    // and the events are refused again.
    EXPECT_EQ(disconnected.json, Json::parse(R"({"connected":false,"provider":"google","status":"not_connected"})"));
    EXPECT_EQ(client().get("/api/v4/calendar/events").status, 409);
}

TEST_F(AccountServiceTest, CalendarStateSwitchedByTests)
{
    // One event ended a day ago and one starts in an hour. Both are far enough from the present
    // that the time the test takes cannot move either across the line.
    const QString past = KestraneFoundation::formatISO8601(QDateTime::currentDateTimeUtc().addDays(-1));
    const QString later = KestraneFoundation::formatISO8601(QDateTime::currentDateTimeUtc().addSecs(3600));
    const Json body = {{"userId", userId().toStdString()},
                       {"connected", true},
                       {"email", "someone@example.com"},
                       {"error", "token_expiring"},
                       {"events", Json::array({
                                      {{"eventId", "late"}, {"title", "Later"}, {"startAt", later.toStdString()},
                                       {"endAt", later.toStdString()}, {"allDay", false}, {"attendeeCount", 2}},
                                      {{"eventId", "over"}, {"title", "Over"}, {"startAt", past.toStdString()},
                                       {"endAt", past.toStdString()}, {"allDay", false}, {"attendeeCount", 0}},
                                  })}};
    // The control sets connection, email, error and events in one request, without a consent flow.
    ASSERT_EQ(client().post("/__local/calendar/google", body).status, 200);
    // The connection and the error are independent: an expiring token is reported next to a status
    // that still reads connected.
    EXPECT_EQ(client().get("/api/v4/calendar/google").json,
              Json::parse(R"({"connected":true,"provider":"google","email":"someone@example.com","status":"connected","error":"token_expiring"})"));
    const auto events = client().get("/api/v4/calendar/events").json["events"];
    ASSERT_EQ(events.size(), 1u) << "events that are over are not upcoming";
    EXPECT_EQ(events[0]["eventId"], "late");
    EXPECT_EQ(events[0]["attendeeCount"], 2);
}

TEST_F(AccountServiceTest, ArtifactsLinkedToProjectsWithTheirTasks)
{
    const auto created = client().post("/api/v3/artifacts", Json::parse(R"({"type":"note","source":"desktop_capture","title":"Site walk",
        "tags":[],"shouldSaveRecording":true,"titleSource":"user","deferProcessing":true})"));
    ASSERT_EQ(created.status, 201) << created.body.toStdString();
    const QString artifactId = QString::fromStdString(created.json["artifact"]["artifactId"]);
    const QString projectId = QString::fromStdString(client().post("/api/v3/projects", {{"name", "Harbour"}}).json["project"]["projectId"]);
    const QString base = "/api/v3/projects/" + projectId;

    // The task and project counts checked further down all follow from this one link.
    const auto linked = client().send("PUT", base + "/artifacts", {{"useProjectPreferences", true}, {"artifactId", artifactId.toStdString()}});
    ASSERT_EQ(linked.status, 200) << linked.body.toStdString();
    EXPECT_EQ(linked.json["link"]["projectId"], projectId.toStdString());
    EXPECT_EQ(linked.json["link"]["artifactId"], artifactId.toStdString());
    EXPECT_TRUE(linked.json["link"].contains("linkedAt"));
    // Linking again answers the same link.
    EXPECT_EQ(client().send("PUT", base + "/artifacts", {{"useProjectPreferences", true}, {"artifactId", artifactId.toStdString()}}).json,
              linked.json);
    EXPECT_EQ(client().send("PUT", base + "/artifacts", {{"useProjectPreferences", true}, {"artifactId", "unknown"}}).status, 404);
    EXPECT_EQ(client().send("PUT", "/api/v3/projects/unknown/artifacts", {{"artifactId", artifactId.toStdString()}}).status, 404);

    const auto artifacts = client().get(base + "/artifacts?limit=100");
    ASSERT_EQ(artifacts.json["artifacts"].size(), 1u);
    EXPECT_EQ(artifacts.json["artifacts"][0]["artifactId"], artifactId.toStdString());
    EXPECT_EQ(artifacts.json["artifacts"][0]["projects"][0]["projectId"], projectId.toStdString()) << "the artifact names its project";

    // A person of the artifact becomes the task's assignee by name.
    const auto person = client().post("/api/v3/artifacts/" + artifactId + "/people", {{"name", "Ana Lima"}});
    ASSERT_EQ(person.status, 201);
    const auto task = client().post("/__local/tasks", {{"userId", userId().toStdString()}, {"title", "Order rebar"},
                                                       {"artifactId", artifactId.toStdString()}});
    const QString taskId = QString::fromStdString(task.json["task"]["taskId"]);
    EXPECT_EQ(task.json["task"]["artifact"]["title"], "Site walk");
    // Only the person's id is sent. The service finds the name through the artifact's people and
    // returns it as assignedTo.
    const auto assigned = client().send("PATCH", "/api/v3/tasks/" + taskId, {{"assigneePersonId", person.json["personId"]}});
    EXPECT_EQ(assigned.json["task"]["assignedTo"], "Ana Lima");

    // The task was never added to the project itself. It shows up here because its artifact is
    // linked, and the same path gives the project its taskCount of 1.
    const auto tasks = client().get(base + "/tasks?limit=100");
    ASSERT_EQ(tasks.json["tasks"].size(), 1u);
    EXPECT_EQ(tasks.json["tasks"][0]["taskId"], taskId.toStdString());
    // "Harbour" was created last, and projects list newest first, so it is at index 0.
    const auto project = client().get("/api/v3/projects?limit=100").json["projects"][0];
    EXPECT_EQ(project["artifactCount"], 1);
    EXPECT_EQ(project["taskCount"], 1);

    const auto unlinked = client().send("DELETE", base + "/artifacts/" + artifactId);
    EXPECT_EQ(unlinked.json, Json({{"success", true}, {"projectId", projectId.toStdString()}, {"artifactId", artifactId.toStdString()}}));
    EXPECT_TRUE(client().get(base + "/artifacts").json["artifacts"].empty());
    // Once its last link is gone the artifact leaves the projects member out and does not send an
    // empty list.
    EXPECT_FALSE(client().get("/api/v3/artifacts/" + artifactId).json["artifact"].contains("projects"));
    const auto again = client().send("DELETE", base + "/artifacts/" + artifactId);
    // Removing a link that is already gone is not an HTTP error. The status stays 200, and only
    // success and the message tell the two cases apart.
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.json["success"], false);
    EXPECT_EQ(again.json["message"], "This note is not in the project.");
}
