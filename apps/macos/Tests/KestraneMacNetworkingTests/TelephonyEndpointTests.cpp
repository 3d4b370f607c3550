/*
 * Checks the telephony calls of the account client against a scripted server: credentials,
 * readiness, pending calls, bridge and reject messages, desktop presence and contacts. The first
 * test fixes paths, queries and bodies. The second covers the retry rule of bridgeReady, where a
 * request without an answer is repeated but an HTTP error is final, and a stop ends the waiting.
 * The last follows contact pages through their cursors up to a cap. The tests share the fixture's
 * client and server, whose recorded requests are cleared before parts that count them again.
 */
#include "AccountEndpointFixture.h"

#include <KestraneMac/Models/TelephonyRecords.h>

#include <KestraneTestSupport/MessageLog.h>
#include <KestraneTestSupport/QueuedEvents.h>

#include <QElapsedTimer>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneFoundation;
using namespace KestraneTestSupport;

namespace {

// An ID and a name are all a contact needs to decode.
Json telephonyContactJSON(int n)
{
    return {{"contactId", "c" + std::to_string(n)}, {"name", "Person " + std::to_string(n)}};
}

// A page of n contacts numbered from first; hasMore and cursor left out when absent.
ScriptedResponse telephonyContactPage(int first, int n, std::optional<bool> hasMore, std::optional<std::string> cursor)
{
    Json contacts = Json::array();
    for (int i = 0; i < n; ++i)
        contacts.push_back(telephonyContactJSON(first + i));
    Json page = {{"contacts", contacts}};
    // hasMore is a member of each page, as JSON null when no value is given, whereas a cursor that
    // is not given has no key.
    if (hasMore)
        page["hasMore"] = *hasMore;
    else
        page["hasMore"] = nullptr;
    if (cursor)
        page["cursor"] = *cursor;
    return ScriptedResponse::json(200, serializeJSON(page));
}

// Parsing the body lets a test look at single members without fixing the whole text.
Json telephonyBody(const RecordedRequest& request) { return parseJSON(request.body); }

} // namespace

TEST_F(AccountEndpointTest, TelephonyPathsBodiesAndAnswers)
{
    server.on("GET", "/telnyx/user-token", ScriptedResponse::json(200, R"({"sipUsername":"u","sipPassword":"p"})"));
    server.on("GET", "/api/v3/telnyx/readiness", ScriptedResponse::json(200, R"({"ready":true,"issues":["x"]})"));
    server.on("GET", "/api/v3/calls/pending", ScriptedResponse::json(200, R"({"calls":[{"callControlId":"cc"}]})"));
    // The upper-case letters matter: the ID must reach the query as written, not lowered.
    const QString device = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000F");
    EXPECT_EQ(run(client.telnyxCredentials(device)).sipUsername, "u");
    EXPECT_EQ(run(client.telnyxReadiness(device)).issues, std::vector<QString>{"x"});
    EXPECT_EQ(run(client.pendingCalls()).calls.at(0).callControlId, "cc");
    // Unencoded, this ID would end at the ampersand and add a v3=false of its own. As %26 and %3D
    // it stays one value, and v3=true remains the only such parameter.
    run(client.telnyxCredentials(QStringLiteral("my device&v3=false")));
    EXPECT_EQ(targets("GET", "/telnyx/user-token"),
              (QStringList{"/telnyx/user-token?platform=desktop&deviceId=0A1B2C3D-0000-4000-8000-00000000000F&v3=true",
                           "/telnyx/user-token?platform=desktop&deviceId=my%20device%26v3%3Dfalse&v3=true"}));
    // Readiness takes the same platform and device as the token request but no v3 parameter.
    EXPECT_EQ(targets("GET", "/api/v3/telnyx/readiness"),
              QStringList{"/api/v3/telnyx/readiness?platform=desktop&deviceId=0A1B2C3D-0000-4000-8000-00000000000F"});
    for (const char* path : {"/telnyx/user-token", "/api/v3/calls/pending"})
        EXPECT_TRUE(server.requests("GET", QString::fromLatin1(path)).at(0).header("authorization").startsWith("Bearer "));

    // Answers whose verdict is "false" still count as answers.
    const auto refused = ScriptedResponse::json(200, R"({"success":false,"message":"no"})");
    // All the routes share the refusing answer, so the calls below also show that success:false is
    // returned to the caller and not thrown as an error.
    for (const char* path : {"/api/v3/push/bridge-ready", "/api/v3/push/call-reject", "/telnyx/call-control/set-ai"})
        server.on("POST", QString::fromLatin1(path), refused);
    server.on("PUT", "/api/v3/telephony/desktop-presence", refused);
    server.on("DELETE", "/api/v3/telephony/desktop-presence", refused);

    EXPECT_EQ(run(client.bridgeReady(QStringLiteral("cc"), QStringLiteral("b1"))).success, false);
    run(client.rejectCall(QStringLiteral("cc"), QStringLiteral("decline"), std::nullopt));
    run(client.rejectCall(QStringLiteral("cc"), QStringLiteral("abort_bridge"), QStringLiteral("b1")));
    run(client.setCallAI(QStringLiteral("cc"), false));
    run(client.updateDesktopPresence(DesktopPresenceRequest{device, "2.0", 7, "ready"}));
    // Only the device is passed in. The client fills in the rest of the DELETE body itself, as the
    // checks on the withdrawal show.
    run(client.deleteDesktopPresence(device));

    // These messages name "web" as platform and device, although the token and readiness queries
    // say "desktop".
    EXPECT_EQ(telephonyBody(server.requests("POST", "/api/v3/push/bridge-ready").at(0)),
              Json::parse(R"({"callControlId":"cc","platform":"web","device":"web","bridgeAttemptId":"b1"})"));
    const auto rejects = server.requests("POST", "/api/v3/push/call-reject");
    // Compared as raw text, which also fixes the order of the members and shows that an absent
    // bridge attempt leaves its key out rather than sending null.
    EXPECT_EQ(QString::fromUtf8(rejects.at(0).body), R"({"callControlId":"cc","device":"web","intent":"decline"})");
    EXPECT_EQ(telephonyBody(rejects.at(1))["bridgeAttemptId"], "b1");
    EXPECT_EQ(rejects.at(0).header("content-type"), "application/json");
    EXPECT_EQ(telephonyBody(server.requests("POST", "/telnyx/call-control/set-ai").at(0)),
              Json::parse(R"({"callControlId":"cc","aiEnabled":false})"));
    EXPECT_EQ(telephonyBody(server.requests("PUT", "/api/v3/telephony/desktop-presence").at(0))["buildNumber"], 7);
    const auto withdrawal = telephonyBody(server.requests("DELETE", "/api/v3/telephony/desktop-presence").at(0));
    EXPECT_EQ(withdrawal["readinessState"], "not_ready");
    EXPECT_EQ(withdrawal["deviceId"], device.toStdString());
    EXPECT_EQ(withdrawal["appVersion"], KestraneAPIClient::appVersion().toStdString());
    // Only the type is checked; the value is the client's own build number.
    EXPECT_TRUE(withdrawal["buildNumber"].is_number_integer());

    // A pending call without callControlId makes the whole answer invalid.
    server.on("GET", "/api/v3/calls/pending", ScriptedResponse::json(200, R"({"calls":[{"from":"+1"}]})"));
    EXPECT_EQ(apiError([&] { run(client.pendingCalls()); }), KestraneAPIError::invalidResponse());
}

TEST_F(AccountEndpointTest, BridgeReadyRetriesOnlyTransportFailures)
{
    // A short timeout keeps the test quick: each held answer costs 300 ms before the client gives
    // up on that attempt.
    client.setRequestTimeout(std::chrono::milliseconds(300));
    const auto ok = ScriptedResponse::json(200, R"({"success":true})");
    auto timeout = ScriptedResponse::json(200, "{}").heldUntilReleased();

    // Two attempts time out and the third succeeds. With the waits this takes about 300 + 250 +
    // 300 + 750 = 1,600 ms; the bound below counts the waits alone.
    server.on("POST", "/api/v3/push/bridge-ready", std::vector{timeout, timeout, ok});
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(run(client.bridgeReady(QStringLiteral("cc"), QStringLiteral("b1"))).success, true);
    // The waits of 0.25 and 0.75 s between the attempts at least.
    EXPECT_GE(waited.elapsed(), 1000);
    const auto attempts = server.requests("POST", "/api/v3/push/bridge-ready");
    ASSERT_EQ(attempts.size(), 3);
    // A retry must repeat the same bridge attempt, so the body may not change between tries.
    EXPECT_EQ(attempts[0].body, attempts[2].body);
    server.releaseHeld();

    server.clearRequests();
    // A 409 is an answer from the service and no transport failure, so it is passed on after one
    // request.
    server.on("POST", "/api/v3/push/bridge-ready", ScriptedResponse::json(409, R"({"message":"taken"})"));
    EXPECT_EQ(apiError([&] { run(client.bridgeReady(QStringLiteral("cc"), QStringLiteral("b1"))); }),
              KestraneAPIError::httpError(409, "taken"));
    EXPECT_EQ(server.requests("POST", "/api/v3/push/bridge-ready").size(), 1);

    server.clearRequests();
    // The connection is cut without an answer each time. After the last attempt the caller sees
    // networkUnavailable.
    server.on("POST", "/api/v3/push/bridge-ready", ScriptedResponse::dropped());
    EXPECT_EQ(apiError([&] { run(client.bridgeReady(QStringLiteral("cc"), QStringLiteral("b1"))); }),
              KestraneAPIError::networkUnavailable());
    // Three attempts; Qt may send a request cut on a reused connection once more itself.
    EXPECT_GE(server.requests("POST", "/api/v3/push/bridge-ready").size(), 3);
    // Six is three attempts, each sent twice at most.
    EXPECT_LE(server.requests("POST", "/api/v3/push/bridge-ready").size(), 6);

    // A stop during the wait ends it with the cancellation, and nothing more
    // is sent. The stop lands as the service drops the connection: the drop,
    // on its way by then, never ends the stopped reply a second time.
    server.clearRequests();
    // Set up before the call so that it catches messages from the whole run. The route still drops
    // its connections, as scripted above.
    MessageLog messages;
    std::stop_source stop;
    bool cancelled = false;
    auto task = [&]() -> QCoro::Task<void> {
        try {
            RequestContext context{stop.get_token(), std::nullopt};
            co_await client.bridgeReady(QStringLiteral("cc"), QStringLiteral("b1"), context);
        } catch (const CancellationError&) {
            cancelled = true;
        }
    }();
    // The stop may come only after the first attempt has reached the server; otherwise nothing
    // might be sent and the count of one below would fail.
    ASSERT_TRUE(server.waitForRequests(1));
    stop.request_stop();
    runTask(std::move(task));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(server.requests("POST", "/api/v3/push/bridge-ready").size(), 1);
    // Lets the late connection drop be delivered first. Reading the log earlier could miss the
    // message it would cause.
    waitForQueuedEvents();
    for (const auto& line : messages.lines())
        EXPECT_FALSE(line.text.contains(QStringLiteral("must only be called once"))) << line.text.toStdString();
}

TEST_F(AccountEndpointTest, ContactsArePagedUntilTheyEnd)
{
    struct Case {
        const char* name;
        std::vector<ScriptedResponse> pages;
        int requests;
        std::size_t contacts;
    };
    // Seven pages of 200 are offered, but five reach 1,000, so two are left to expose a listing
    // that runs past the cap.
    std::vector<ScriptedResponse> full;
    for (int p = 0; p < 7; ++p)
        full.push_back(telephonyContactPage(p * 200, 200, true, "c" + std::to_string(p)));
    // Going on needs both hasMore true and a cursor: the first two cases stop in spite of c1, the
    // third in spite of hasMore. The case "two pages" has to stay last, because the check after
    // the loop reads its requests.
    const std::vector<Case> cases{
        {"hasMore absent", {telephonyContactPage(0, 3, std::nullopt, "c1")}, 1, 3},
        {"hasMore false", {telephonyContactPage(0, 3, false, "c1")}, 1, 3},
        {"no cursor", {telephonyContactPage(0, 3, true, std::nullopt)}, 1, 3},
        {"full pages up to 1,000", full, 5, 1000},
        {"two pages", {telephonyContactPage(0, 2, true, "n+1"), telephonyContactPage(2, 1, false, std::nullopt)}, 2, 3},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        server.on("GET", "/api/v3/contacts", c.pages);
        EXPECT_EQ(run(client.listContacts(200)).size(), c.contacts) << c.name;
        EXPECT_EQ(server.requests("GET", "/api/v3/contacts").size(), c.requests) << c.name;
    }
    // The requests were cleared before each case, so these are the ones of the last case alone.
    // Its cursor n+1 goes out as n%2B1.
    EXPECT_EQ(targets("GET", "/api/v3/contacts"),
              (QStringList{"/api/v3/contacts?limit=200", "/api/v3/contacts?limit=200&cursor=n%2B1"}));

    // 400 contacts have been read when the third page fails; they are dropped and the error is
    // thrown.
    server.on("GET", "/api/v3/contacts",
              std::vector{telephonyContactPage(0, 200, true, "a"), telephonyContactPage(200, 200, true, "b"),
                          ScriptedResponse::json(500, R"({"message":"down"})")});
    EXPECT_EQ(apiError([&] { run(client.listContacts(200)); }), KestraneAPIError::httpError(500, "down"));
}
