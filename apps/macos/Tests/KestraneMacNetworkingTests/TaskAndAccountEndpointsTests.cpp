/*
 * Runs the account client's task, profile, settings, directory and project selection calls against
 * a scripted local server and checks both what goes out and what comes back. The helpers build
 * task JSON and pages of it. Each test scripts a route with server.on, runs the client call, then
 * compares the decoded result or thrown error and the recorded requests. Scripted lists are served
 * one answer per request, while a single answer serves repeated requests. The recorded requests
 * pile up on the shared server, so a test that counts them in several parts clears them in
 * between.
 */
#include "AccountEndpointFixture.h"

#include <KestraneMac/Models/KestraneProject.h>
#include <KestraneMac/Models/TaskRecords.h>
#include <KestraneMac/Models/UserProfile.h>
#include <KestraneMac/Models/UserSettingsResponse.h>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneFoundation;
using namespace KestraneTestSupport;

namespace {

// Holds enough members for a task to decode. Tests add to it or erase from it: completedAt is
// absent here, and erasing createdAt makes the answer invalid.
Json taskJSON(const std::string& id)
{
    return {{"taskId", id}, {"title", "Call " + id}, {"completed", false}, {"createdAt", "2025-01-01T00:00:00Z"},
            {"updatedAt", "2025-01-01T00:00:00Z"}};
}

// One page of n tasks numbered from first; cursor: absent when nullopt, else
// the text, or JSON null for "<null>".
ScriptedResponse taskPage(int first, int n, bool hasMore, std::optional<std::string> cursor)
{
    // Starting from an explicit array makes a page of no tasks serialize as [] and not as null.
    Json tasks = Json::array();
    for (int i = 0; i < n; ++i)
        tasks.push_back(taskJSON("t" + std::to_string(first + i)));
    // totalCount stays at 5000 whatever the page holds. A listing that ends after 3 tasks
    // therefore shows that paging does not wait for this total.
    Json page = {{"tasks", tasks}, {"totalCount", 5000}, {"hasMore", hasMore}};
    if (cursor)
        page["cursor"] = *cursor == "<null>" ? Json(nullptr) : Json(*cursor);
    return ScriptedResponse::json(200, serializeJSON(page));
}

} // namespace

TEST_F(AccountEndpointTest, TaskListingAsksWithLimitArtifactAndCursor)
{
    // The cursor holds a space, so the second request shows that it is percent-encoded: "c 1" goes
    // out as c%201. The first request carries neither a cursor nor an artifact ID.
    server.on("GET", "/api/v3/tasks", std::vector{taskPage(0, 2, true, "c 1"), taskPage(2, 1, false, std::nullopt)});
    const auto all = run(client.listTasks(std::nullopt));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].taskId, "t0");
    EXPECT_EQ(all[2].taskId, "t2");
    EXPECT_EQ(targets("GET", "/api/v3/tasks"), (QStringList{"/api/v3/tasks?limit=100", "/api/v3/tasks?limit=100&cursor=c%201"}));

    // Without this the target list below would still begin with the two requests of the first
    // listing.
    server.clearRequests();
    // The plus sign must go out as %2B, since a bare + in a query is often read as a space. The
    // artifact filter has to be repeated on the second page as well.
    server.on("GET", "/api/v3/tasks", std::vector{taskPage(0, 1, true, "n+1"), taskPage(1, 1, false, std::nullopt)});
    run(client.listTasks(QStringLiteral("a b&c")));
    EXPECT_EQ(targets("GET", "/api/v3/tasks"), (QStringList{"/api/v3/tasks?limit=100&artifactId=a%20b%26c",
                                                            "/api/v3/tasks?limit=100&artifactId=a%20b%26c&cursor=n%2B1"}));

    // An empty artifact ID is still sent.
    server.clearRequests();
    server.on("GET", "/api/v3/tasks", taskPage(0, 0, false, std::nullopt));
    EXPECT_TRUE(run(client.listTasks(QString())).empty());
    EXPECT_EQ(targets("GET", "/api/v3/tasks"), QStringList{"/api/v3/tasks?limit=100&artifactId="});
}

TEST_F(AccountEndpointTest, TaskListingStopsWhereItShould)
{
    // One row of the table: the answers in the order they are served, how many requests the
    // listing may make, and how many tasks it must return. Many rows script more pages than they
    // expect to be fetched, so that a listing that runs on gives a different count.
    struct Case {
        const char* name;
        std::vector<ScriptedResponse> pages;
        int requests;
        std::size_t items;
    };
    // Eleven pages of 100 are scripted although ten reach the cap of 1,000. An eleventh request
    // would yield 1,100 tasks.
    std::vector<ScriptedResponse> tenFull;
    for (int p = 0; p < 11; ++p)
        tenFull.push_back(taskPage(p * 100, 100, true, "c" + std::to_string(p)));
    // Each empty page has a new cursor, e0 to e149, so the rule against repeated cursors cannot be
    // what ends this listing. It must stop after ten requests.
    std::vector<ScriptedResponse> endlessEmpty;
    for (int p = 0; p < 150; ++p)
        endlessEmpty.push_back(taskPage(0, 0, true, "e" + std::to_string(p)));

    // Small pages are no reason to stop short of the cap.
    std::vector<ScriptedResponse> smallPages;
    // 250 pages of five offer 1,250 tasks; the cap is met after 200 requests, since 200 * 5 =
    // 1,000. The limit that ends the endless empty pages at ten must therefore not count pages
    // that bring tasks.
    for (int p = 0; p < 250; ++p)
        smallPages.push_back(taskPage(p * 5, 5, true, "s" + std::to_string(p)));

    std::vector<Case> cases;
    cases.push_back({"first page is the last", {taskPage(0, 3, false, std::nullopt)}, 1, 3});
    cases.push_back({"empty last page", {taskPage(0, 0, false, std::nullopt)}, 1, 0});
    cases.push_back({"more without a cursor", {taskPage(0, 2, true, std::nullopt)}, 1, 2});
    cases.push_back({"more with a null cursor", {taskPage(0, 2, true, "<null>")}, 1, 2});
    // hasMore decides before the cursor does: with false, the second page is not fetched, although
    // c1 could be followed.
    cases.push_back({"no more despite a cursor", {taskPage(0, 2, false, "c1"), taskPage(2, 2, false, std::nullopt)}, 1, 2});
    // An empty cursor counts as none. Sending it could only ask for the first page again.
    cases.push_back({"more with an empty cursor", {taskPage(0, 2, true, ""), taskPage(0, 2, true, "")}, 1, 2});
    // The first c1 is followed, and the second page hands out c1 again. Following it once more
    // could loop forever, so the listing ends with 2 + 2 tasks.
    cases.push_back({"a cursor given twice", {taskPage(0, 2, true, "c1"), taskPage(2, 2, true, "c1"), taskPage(4, 2, false, std::nullopt)}, 2, 4});
    cases.push_back({"ten full pages", tenFull, 10, 1000});
    // The cap is tested between pages and does not trim: 950 is below 1,000, so one more page is
    // fetched, and all 1,050 tasks are returned.
    cases.push_back({"950 then a full page", {taskPage(0, 950, true, "c1"), taskPage(950, 100, true, "c2"), taskPage(0, 1, false, std::nullopt)}, 2, 1050});
    cases.push_back({"endless empty pages", endlessEmpty, 10, 0});
    // An empty page in between does not end the listing as long as its cursor is new: 0 + 3 + 0 +
    // 2 tasks over four requests.
    cases.push_back({"empty pages between full ones", {taskPage(0, 0, true, "e1"), taskPage(0, 3, true, "e2"),
                                                       taskPage(0, 0, true, "e3"), taskPage(3, 2, false, std::nullopt)}, 4, 5});
    cases.push_back({"pages of five up to the cap", smallPages, 200, 1000});
    for (auto& c : cases) {
        server.clearRequests();
        // Setting the route again replaces the earlier script, so pages the previous case left
        // unfetched do not leak into this one.
        server.on("GET", "/api/v3/tasks", c.pages);
        const auto tasks = run(client.listTasks(std::nullopt));
        EXPECT_EQ(tasks.size(), c.items) << c.name;
        EXPECT_EQ(server.requests("GET", "/api/v3/tasks").size(), c.requests) << c.name;
    }
}

TEST_F(AccountEndpointTest, AFailedPageFailsTheWholeListing)
{
    // The 100 tasks of the first page are not returned as a partial result; the error of the
    // second page, with the message from its body, is what the caller gets.
    server.on("GET", "/api/v3/tasks",
              std::vector{taskPage(0, 100, true, "c1"), ScriptedResponse::json(503, R"({"message":"try later"})")});
    EXPECT_EQ(apiError([&] { run(client.listTasks(std::nullopt)); }), KestraneAPIError::httpError(503, "try later"));

    // One task without createdAt spoils the answer even though its neighbour t1 is complete. Bad
    // entries are not skipped.
    Json broken = taskJSON("t9");
    broken.erase("createdAt");
    server.on("GET", "/api/v3/tasks",
              ScriptedResponse::json(200, serializeJSON(Json{{"tasks", Json::array({taskJSON("t1"), broken})}, {"totalCount", 2}, {"hasMore", false}})));
    EXPECT_EQ(apiError([&] { run(client.listTasks(std::nullopt)); }), KestraneAPIError::invalidResponse());
}

TEST_F(AccountEndpointTest, CompletingReopeningAndAssigningTasks)
{
    // The ID has a space in it so that the path encoding shows. The server's routes are matched on
    // the decoded path, while rawTarget keeps what was sent.
    Json done = taskJSON("t 1");
    done["completed"] = true;
    done["completedAt"] = "2025-03-14T09:26:53Z";
    // This one answer serves all five PATCH requests below. It says "completed" for the reopening
    // too, so after the first call only the requests are checked.
    server.on("PATCH", "/api/v3/tasks/t 1", ScriptedResponse::json(200, serializeJSON(Json{{"task", done}})));

    const auto completed = run(client.updateTask(QStringLiteral("t 1"), true));
    EXPECT_TRUE(completed.completed);
    EXPECT_EQ(completed.completedAt, QString("2025-03-14T09:26:53Z"));
    run(client.updateTask(QStringLiteral("t 1"), false));
    run(client.updateTaskAssignee(QStringLiteral("t 1"), QStringLiteral("person-7")));
    // No assignee and an empty assignee are two different requests: nullopt goes out as JSON null,
    // a null QString as an empty string.
    run(client.updateTaskAssignee(QStringLiteral("t 1"), std::nullopt));
    run(client.updateTaskAssignee(QStringLiteral("t 1"), QString()));

    const auto sent = server.requests("PATCH", "/api/v3/tasks/t 1");
    ASSERT_EQ(sent.size(), 5);
    EXPECT_EQ(sent[0].rawTarget, "/api/v3/tasks/t%201");
    // Done: the clock's time in UTC, whole seconds, "Z".
    EXPECT_EQ(sent[0].body, R"({"completed":true,"completedAt":"2025-03-14T09:26:53Z"})");
    // Reopening sends no completedAt at all, not even null.
    EXPECT_EQ(sent[1].body, R"({"completed":false})");
    EXPECT_EQ(sent[2].body, R"({"assigneePersonId":"person-7"})");
    EXPECT_EQ(sent[3].body, R"({"assigneePersonId":null})");
    EXPECT_EQ(sent[4].body, R"({"assigneePersonId":""})");
    for (const auto& r : sent)
        EXPECT_EQ(r.header("content-type"), "application/json");

    // The same task that would do inside {"task": ...} is given bare here, and must be refused.
    server.on("PATCH", "/api/v3/tasks/t2", ScriptedResponse::json(200, serializeJSON(taskJSON("t2"))));
    EXPECT_EQ(apiError([&] { run(client.updateTask(QStringLiteral("t2"), true)); }), KestraneAPIError::invalidResponse())
        << "the answer must be wrapped";
}

TEST_F(AccountEndpointTest, ACompletionRetriedAfterRefreshSendsTheSameTime)
{
    // The first PATCH is answered with 401, which makes the client fetch a new token here and send
    // the PATCH again.
    server.on("POST", "/api/auth/refresh",
              ScriptedResponse::json(200, serializeJSON(Json{{"token", idToken("user-1", "2").toStdString()}, {"expiresIn", 3600}})));
    server.on("PATCH", "/api/v3/tasks/t1",
              std::vector{ScriptedResponse::json(401, R"({"message":"expired"})"),
                          ScriptedResponse::json(200, serializeJSON(Json{{"task", taskJSON("t1")}}))});
    // A QCoro task starts running when it is called, so the completion time is taken before the
    // clock moves on. Reading the clock anew for the retry would make the second body five seconds
    // later than the first.
    auto task = client.updateTask(QStringLiteral("t1"), true);
    clock.advance(std::chrono::seconds(5));
    run(std::move(task));
    const auto sent = server.requests("PATCH", "/api/v3/tasks/t1");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].body, sent[1].body);
}

TEST_F(AccountEndpointTest, ProfileSettingsDirectoryAndOrganizationSelection)
{
    // The unknown member "extra" is ignored and a missing avatar reads as absent.
    server.on("GET", "/api/v3/users/me",
              ScriptedResponse::json(200, R"({"user":{"userId":"u1","email":"ada@example.com","name":"Ada","phoneNumberMode":"kestrane_number"},"extra":1})"));
    const auto profile = run(client.userProfile());
    EXPECT_EQ(profile.userId, "u1");
    EXPECT_EQ(profile.phoneNumberMode, QString("kestrane_number"));
    EXPECT_FALSE(profile.avatar);
    server.on("GET", "/api/v3/users/me", ScriptedResponse::json(200, R"({"userId":"u1","email":"ada@example.com","name":"Ada"})"));
    EXPECT_EQ(apiError([&] { run(client.userProfile()); }), KestraneAPIError::invalidResponse()) << "the envelope is required";

    // The recording group may be missing as a whole, or hold only one of its switches; both
    // answers decode.
    server.on("GET", "/api/v3/users/me/settings", std::vector{ScriptedResponse::json(200, R"({"settings":{}})"),
                                                              ScriptedResponse::json(200, R"({"settings":{"recording":{"saveCallRecordings":true}}})")});
    EXPECT_FALSE(run(client.userSettings()).settings.recording);
    const auto partial = run(client.userSettings());
    ASSERT_TRUE(partial.settings.recording);
    EXPECT_EQ(partial.settings.recording->saveCallRecordings, true);
    EXPECT_FALSE(partial.settings.recording->saveCaptureRecordings);

    server.on("GET", "/api/v3/users/directory",
              ScriptedResponse::json(200, R"({"users":[{"userId":"u2","name":"Ben","email":"ben@example.com"}],"totalCount":1})"));
    // No search text and an empty one both leave the query out, unlike the artifact ID of the task
    // listing. Two spaces are sent as they are, untrimmed.
    EXPECT_EQ(run(client.organizationDirectory(std::nullopt)).users.size(), 1u);
    run(client.organizationDirectory(QString()));
    run(client.organizationDirectory(QStringLiteral("  ")));
    run(client.organizationDirectory(QStringLiteral("a&b+c=d#")));
    EXPECT_EQ(targets("GET", "/api/v3/users/directory"),
              (QStringList{"/api/v3/users/directory", "/api/v3/users/directory", "/api/v3/users/directory?search=%20%20",
                           "/api/v3/users/directory?search=a%26b%2Bc%3Dd%23"}));
    // An empty user list is fine in itself; the missing totalCount makes this answer invalid.
    server.on("GET", "/api/v3/users/directory", ScriptedResponse::json(200, R"({"users":[]})"));
    EXPECT_EQ(apiError([&] { run(client.organizationDirectory(std::nullopt)); }), KestraneAPIError::invalidResponse());

    // activeProjectUnavailable is required and activeProjectId is optional, so the first answer
    // decodes and the second does not.
    server.on("GET", "/api/v3/project-organization", std::vector{ScriptedResponse::json(200, R"({"activeProjectUnavailable":false})"),
                                                                 ScriptedResponse::json(200, R"({"activeProjectId":"p1"})")});
    const auto selection = run(client.projectOrganizationSelection());
    EXPECT_FALSE(selection.activeProjectId);
    EXPECT_EQ(apiError([&] { run(client.projectOrganizationSelection()); }), KestraneAPIError::invalidResponse());
}
