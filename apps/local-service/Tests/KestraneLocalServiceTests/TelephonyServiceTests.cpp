/*
 * Exercises the service's telephony from both ends: as the client that asks for credentials,
 * claims and rejects calls over HTTP, and as the call page that sends commands over a socket.
 * Tests arrange conditions through the local control routes, act through the client routes or page
 * commands, and read the outcome from the telephony state or the artifact list. Credentials link
 * the two ends, since a page must log in with a name and password from the token route before it
 * can place a call. A finished call then appears among the account's artifacts.
 */
#include "LocalServiceTestClient.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <QWebSocket>

using namespace KestraneLocalService;
using namespace KestraneLocalServiceTests;
using KestraneFoundation::Json;

namespace {

// Requests to the control and state routes name the account themselves, so these helpers fill in
// the fixture's user id.
class TelephonyServiceTest : public LocalServiceTest {
protected:
    Json state()
    {
        return client().get(QStringLiteral("/__local/telephony/state?userId=") + userId()).json;
    }
    // The kinds of the telephony log, in order.
    std::vector<std::string> logKinds()
    {
        std::vector<std::string> kinds;
        // The state is held in a named variable because the loop runs over a part of it; a
        // temporary would be destroyed before the loop's first step.
        const Json all = state();
        for (const Json& line : all["log"])
            kinds.push_back(line["kind"].get<std::string>());
        return kinds;
    }
    // Takes the body by value so that it can add the account without changing the caller's copy.
    // It expects 200, so requests meant to be refused go through client() directly.
    Json control(const QString& path, Json body)
    {
        body["userId"] = userId().toStdString();
        const auto reply = client().send("POST", path, body);
        EXPECT_EQ(reply.status, 200) << path.toStdString() << " " << reply.body.toStdString();
        return reply.json;
    }
};

// A stand-in page's socket: sends commands, collects the peer's messages.
class TelephonyTestPage : public ServiceSocket {
public:
    explicit TelephonyTestPage(const QUrl& base) : ServiceSocket(base, QStringLiteral("/__local/telephony")) {}
    void command(const std::string& name, Json payload = Json())
    {
        Json message{{"command", name}};
        // A command without an argument is sent with no payload key at all, not with a null one.
        if (!payload.is_null())
            message["payload"] = std::move(payload);
        send(message);
    }
    // Waits for a callUpdate message whose state is the one given, so a test can follow a call by
    // naming its states in order.
    Json waitForCallState(const std::string& state)
    {
        return waitFor("callUpdate", [&](const Json& m) { return m["state"] == state; });
    }
};

} // namespace

TEST_F(TelephonyServiceTest, CredentialsReadinessPresenceAndContacts)
{
    EXPECT_EQ(client().get("/telnyx/user-token?platform=desktop&deviceId=d1").status, 400) << "v3 is required";
    // The device id is percent-encoded in the query and must come back decoded, with its space.
    const auto first = client().get("/telnyx/user-token?platform=desktop&deviceId=d%201&v3=true");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.json["deviceId"], "d 1");
    EXPECT_EQ(first.json["routingAppSipSubdomain"], "kestrane-local");
    EXPECT_TRUE(first.json.contains("phoneNumber"));
    const auto again = client().get("/telnyx/user-token?platform=desktop&deviceId=d%201&v3=true");
    EXPECT_EQ(again.json["sipUsername"], first.json["sipUsername"]) << "one login per device";
    // The log keeps the device, never the password.
    EXPECT_EQ(state()["log"][0]["detail"], Json::parse(R"({"deviceId":"d 1"})"));
    // The whole state is searched as text, so the password may not turn up in any field, not only
    // in the log.
    EXPECT_EQ(state().dump().find(first.json["sipPassword"].get<std::string>()), std::string::npos);

    // The comparison is exact: while the line is fully ready, the answer has no issues key.
    EXPECT_EQ(client().get("/api/v3/telnyx/readiness?platform=desktop&deviceId=d1").json,
              Json::parse(R"({"ready":true,"inboundReady":true,"outboundReady":true})"));
    // Only the named fields change, so inboundReady is still true in the next answer. The null
    // takes the subdomain away, and the token answer then leaves the key out.
    control("/__local/telephony/line", {{"outboundReady", false}, {"issues", {"no routing"}}, {"routingAppSipSubdomain", nullptr}});
    EXPECT_EQ(client().get("/api/v3/telnyx/readiness?platform=desktop&deviceId=d1").json,
              Json::parse(R"({"ready":true,"inboundReady":true,"outboundReady":false,"issues":["no routing"]})"));
    EXPECT_FALSE(client().get("/telnyx/user-token?platform=desktop&deviceId=d1&v3=true").json.contains("routingAppSipSubdomain"));

    const Json presence{{"deviceId", "d1"}, {"appVersion", "1.0"}, {"buildNumber", 7}, {"readinessState", "ready"}};
    EXPECT_EQ(client().send("PUT", "/api/v3/telephony/desktop-presence", presence).status, 200);
    EXPECT_EQ(state()["presence"][0]["readinessState"], "ready");
    // The two methods accept different states: PUT refuses not_ready, and DELETE takes the same
    // body.
    Json withdrawal = presence;
    withdrawal["readinessState"] = "not_ready";
    EXPECT_EQ(client().send("PUT", "/api/v3/telephony/desktop-presence", withdrawal).status, 400);
    EXPECT_EQ(client().send("DELETE", "/api/v3/telephony/desktop-presence", withdrawal).status, 200);
    // Withdrawing does not remove the entry; it stays in the state and now reads not_ready.
    EXPECT_EQ(state()["presence"][0]["readinessState"], "not_ready");
    // The same body passed a moment ago with the number 7, so the refusal is due to the build
    // number being text.
    withdrawal["buildNumber"] = "7";
    EXPECT_EQ(client().send("DELETE", "/api/v3/telephony/desktop-presence", withdrawal).status, 400);

    // Contacts page by cursor at up to 200 a page.
    Json contacts = Json::array();
    // 450 contacts make pages of 200, 200 and 50, which gives a full page with more to come and a
    // short last one.
    for (int i = 0; i < 450; ++i)
        contacts.push_back({{"contactId", "c" + std::to_string(i)}, {"name", "N" + std::to_string(i)}});
    // Sent directly because this route takes PUT, while control() posts.
    client().send("PUT", "/__local/telephony/contacts", {{"userId", userId().toStdString()}, {"contacts", contacts}});
    const auto page1 = client().get("/api/v3/contacts?limit=200");
    EXPECT_EQ(page1.json["contacts"].size(), 200u);
    EXPECT_EQ(page1.json["hasMore"], true);
    // The cursor acts as an offset: 400 skips the first two pages, leaving 450 - 400 = 50 contacts
    // and nothing after them.
    const auto page3 = client().get(QStringLiteral("/api/v3/contacts?limit=200&cursor=400"));
    EXPECT_EQ(page3.json["contacts"].size(), 50u);
    EXPECT_EQ(page3.json["hasMore"], false);
}

TEST_F(TelephonyServiceTest, ParkedCallsAreClaimedOnceAndReleasedByRejects)
{
    // One call is parked with a caller number and one without. The pending list gives them in that
    // order and leaves out from where there was none.
    const QString parked = QString::fromStdString(control("/__local/telephony/park", {{"from", "+14155550134"}})["callControlId"]);
    const QString other = QString::fromStdString(control("/__local/telephony/park", Json::object())["callControlId"]);
    const auto pending = client().get("/api/v3/calls/pending").json["calls"];
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0]["from"], "+14155550134");
    EXPECT_FALSE(pending[1].contains("from"));

    // The attempt id tells a repeat from a rival: the same claim sent twice succeeds both times,
    // while a2 on the call held by a1 gets 409.
    const Json claim{{"callControlId", parked.toStdString()}, {"platform", "web"}, {"device", "web"}, {"bridgeAttemptId", "a1"}};
    EXPECT_EQ(client().post("/api/v3/push/bridge-ready", claim).status, 200);
    EXPECT_EQ(client().post("/api/v3/push/bridge-ready", claim).status, 200) << "a replay of the attempt";
    Json rival = claim;
    rival["bridgeAttemptId"] = "a2";
    EXPECT_EQ(client().post("/api/v3/push/bridge-ready", rival).status, 409);
    EXPECT_EQ(client().get("/api/v3/calls/pending").json["calls"].size(), 1u) << "a claimed call is no longer offered";

    // Only the attempt that holds the claim can abort it, so a2 is refused and a1 then succeeds.
    EXPECT_EQ(client().post("/api/v3/push/call-reject", {{"callControlId", parked.toStdString()}, {"device", "web"},
                                                         {"intent", "abort_bridge"}, {"bridgeAttemptId", "a2"}})
                  .status,
              409);
    EXPECT_EQ(client().post("/api/v3/push/call-reject", {{"callControlId", parked.toStdString()}, {"device", "web"},
                                                         {"intent", "abort_bridge"}, {"bridgeAttemptId", "a1"}})
                  .status,
              200);
    // Declining a call that nobody has claimed needs no attempt id.
    EXPECT_EQ(client().post("/api/v3/push/call-reject", {{"callControlId", other.toStdString()}, {"device", "web"}, {"intent", "decline"}})
                  .status,
              200);
    // The aborted call does not return to the list: giving up a claim ends the offer and does not
    // open it to others.
    EXPECT_TRUE(client().get("/api/v3/calls/pending").json["calls"].empty());
    EXPECT_EQ(client().post("/api/v3/push/call-reject", {{"callControlId", "nope"}, {"device", "web"}, {"intent", "decline"}}).status, 404);
    // The id x is unknown as well, yet the answer is 400 and not 404, so the intent is judged
    // before the call is looked up.
    EXPECT_EQ(client().post("/api/v3/push/call-reject", {{"callControlId", "x"}, {"device", "web"}, {"intent", "maybe"}}).status, 400);
    EXPECT_EQ(client().post("/api/v3/push/bridge-ready", claim).json["success"], true) << "the replay still answers alike";
    const QString third = QString::fromStdString(control("/__local/telephony/park", Json::object())["callControlId"]);
    control("/__local/telephony/unpark", {{"callControlId", third.toStdString()}});
    EXPECT_TRUE(client().get("/api/v3/calls/pending").json["calls"].empty());
    // The log also records refused claims: four were sent, the rival among them, and four are
    // listed. Five rejects were sent and four are listed. Parking, unparking and reading the
    // pending list add no entries.
    EXPECT_EQ(logKinds(), (std::vector<std::string>{"bridge-ready", "bridge-ready", "bridge-ready", "call-reject", "call-reject",
                                                    "call-reject", "call-reject", "bridge-ready"}));
}

TEST_F(TelephonyServiceTest, ThePeerCarriesACallFromLoginToItsRecording)
{
    const Json credentials = client().get("/telnyx/user-token?platform=desktop&deviceId=d1&v3=true").json;
    // The call page must be present in the data folder of a running service.
    ASSERT_TRUE(QFile::exists(QDir(service().options().dataDirectory)
                                  .filePath("call-bridge-resources/KestraneMac_KestraneMac.bundle/CallBridge/call-bridge.html")));
    TelephonyTestPage page(service().url());
    // A failed login leaves the socket usable, so the right password is sent on the same
    // connection next.
    page.command("connect", {{"login", credentials["sipUsername"]}, {"password", "wrong"}});
    EXPECT_EQ(page.waitFor("connection", [](const Json& m) { return m["state"] == "error"; })["reason"], "login_failed");
    page.command("connect", {{"login", credentials["sipUsername"]}, {"password", credentials["sipPassword"]}});
    page.waitFor("connection", [](const Json& m) { return m["state"] == "connected"; });
    EXPECT_EQ(page.waitFor("heartbeat")["connected"], true);

    const Json headers = Json::parse(R"([{"name":"X-AI-Analysis","value":"true"},{"name":"X-Record-Call","value":"true"},
        {"name":"X-Destination","value":"+14155550134"},{"name":"X-Kestrane-Caps","value":"local-ringback"}])");
    const std::string sipUser = credentials["sipUsername"];
    // This destination has the right login but another domain. The call accepted below uses
    // kestrane-local, the subdomain the token route gives out.
    page.command("call", {{"destination", "sip:" + sipUser + "@elsewhere.sip.example"}, {"customHeaders", headers}});
    EXPECT_EQ(page.waitFor("callError")["reason"], "invalid_destination");

    // The hold is set before the call is placed, so that the call waits in requesting while it is
    // examined; releasing it lets trying, ringing and active follow.
    control("/__local/telephony/peer", {{"action", "holdRequesting"}, {"hold", true}});
    page.command("call", {{"destination", "sip:" + sipUser + "@kestrane-local.sip.example"}, {"callerName", "Ada"},
                          {"callerNumber", "+14155550100"}, {"customHeaders", headers}});
    const Json requesting = page.waitForCallState("requesting");
    EXPECT_EQ(requesting["direction"], "outbound");
    EXPECT_FALSE(requesting["callControlId"].get<std::string>().empty());
    control("/__local/telephony/peer", {{"action", "holdRequesting"}, {"hold", false}});
    page.waitForCallState("trying");
    page.waitForCallState("ringing");
    page.waitForCallState("active");
    page.command("dtmf", "5");
    page.command("setMute", true);
    EXPECT_EQ(page.waitFor("muteState")["isMuted"], true);
    const std::string id = requesting["callControlId"];
    // The id must be that of the call in progress; any other text is answered with 404.
    EXPECT_EQ(client().post("/telnyx/call-control/set-ai", {{"callControlId", id}, {"aiEnabled", true}}).status, 200);
    EXPECT_EQ(client().post("/telnyx/call-control/set-ai", {{"callControlId", "other"}, {"aiEnabled", true}}).status, 404);
    page.command("hangup");
    page.waitForCallState("hangup");

    // The first entry is the call just ended, with its digit and headers, and not the one refused
    // for its destination.
    const Json call = state()["calls"][0];
    EXPECT_EQ(call["dtmf"], "5");
    EXPECT_EQ(call["headers"]["X-Destination"], "+14155550134");
    EXPECT_EQ(call["headers"]["X-Kestrane-Caps"], "local-ringback");
    const auto artifacts = client().get("/api/v3/artifacts?limit=100").json["artifacts"];
    const auto recording = std::find_if(artifacts.begin(), artifacts.end(), [](const Json& a) { return a["type"] == "call_recording"; });
    ASSERT_NE(recording, artifacts.end());
    EXPECT_EQ((*recording)["source"], "outbound_call");
    // The recording's number comes from the X-Destination header, as the SIP destination holds
    // only the login name.
    EXPECT_EQ((*recording)["phoneNumber"], "+14155550134");
    EXPECT_EQ((*recording)["contactName"], "Dana Whitfield");
    EXPECT_TRUE((*recording)["processing"].contains("summary"));

    // A claimed parked call arrives on the page as a leg of its own, answered while armed.
    page.command("setAutoAnswerNext", true);
    const std::string parked = control("/__local/telephony/park", {{"from", "+14155550188"}})["callControlId"];
    client().post("/api/v3/push/bridge-ready",
                  {{"callControlId", parked}, {"platform", "web"}, {"device", "web"}, {"bridgeAttemptId", "b1"}});
    const Json ringing = page.waitForCallState("ringing");
    // The leg has a parent id that leads back to the parked call, while the caller's number is
    // carried over from it.
    EXPECT_EQ(ringing["parentCallControlId"], parked);
    EXPECT_EQ(ringing["direction"], "inbound");
    EXPECT_EQ(ringing["callerNumber"], "+14155550188");
    page.waitForCallState("active");
    // This hangup comes from the other party, unlike the page's own hangup command above, and the
    // page must learn of it in the same way.
    control("/__local/telephony/peer", {{"action", "hangup"}});
    page.waitForCallState("hangup");

    // A direct leg rings until answered or declined.
    const std::string direct = control("/__local/telephony/peer", {{"action", "ringDirect"}, {"from", "+14155550161"}})["callControlId"];
    EXPECT_EQ(page.waitForCallState("ringing")["sipFirst"], true);
    EXPECT_EQ(client().post("/api/v3/push/call-reject", {{"callControlId", direct}, {"device", "web"}, {"intent", "decline"}}).status, 200);
    page.waitForCallState("hangup");

    control("/__local/telephony/peer", {{"action", "closeSocket"}});
    // qWaitFor keeps the event loop running for up to 10 seconds; a plain sleep would keep the
    // socket from noticing that it was closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.socket.state() == QAbstractSocket::UnconnectedState; }, 10000));
}

TEST_F(TelephonyServiceTest, EveryEndedCallIsListedAndKeepsItsRecordingOnlyWhenAsked)
{
    const Json credentials = client().get("/telnyx/user-token?platform=desktop&deviceId=d1&v3=true").json;
    TelephonyTestPage page(service().url());
    page.command("connect", {{"login", credentials["sipUsername"]}, {"password", credentials["sipPassword"]}});
    page.waitFor("connection", [](const Json& m) { return m["state"] == "connected"; });
    const std::string sipUser = credentials["sipUsername"];

    // Each case has its own number, by which its artifact is found again once earlier cases have
    // left theirs in the list.
    struct Case {
        const char* number;
        // Text and not a bool, since it is sent as a header value.
        const char* recordCall;
        // When false, the call is held in requesting and hung up there, which makes its status
        // missed.
        bool answered;
        const char* status;
        bool keepsRecording;
        const char* title; // the number as Recents shows it
    };
    // The titles show the number formatting: +12531552171 loses its +1 and becomes (253) 155-2171,
    // while the +44 number is shown unchanged.
    const Case cases[] = {
        {"+12531552171", "false", true, "ready", false, "Call with (253) 155-2171"},
        {"+12531552172", "true", true, "ready", true, "Call with (253) 155-2172"},
        {"+442071838750", "false", false, "missed", false, "Call with +442071838750"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const Json headers = Json::array({Json{{"name", "X-AI-Analysis"}, {"value", "false"}},
                                          Json{{"name", "X-Record-Call"}, {"value", c.recordCall}},
                                          Json{{"name", "X-Destination"}, {"value", c.number}}});
        if (!c.answered)
            control("/__local/telephony/peer", {{"action", "holdRequesting"}, {"hold", true}});
        page.command("call", {{"destination", "sip:" + sipUser + "@kestrane-local.sip.example"}, {"customHeaders", headers}});
        // The hangup must wait for the expected state: sent too early, an answered case could end
        // before it became active.
        page.waitForCallState(c.answered ? "active" : "requesting");
        page.command("hangup");
        page.waitForCallState("hangup");
        // The hold is a setting of the peer and not of one call, so it is lifted again; otherwise
        // a case added after this one would never become active.
        if (!c.answered)
            control("/__local/telephony/peer", {{"action", "holdRequesting"}, {"hold", false}});

        const auto artifacts = client().get("/api/v3/artifacts?limit=100").json["artifacts"];
        const auto call = std::find_if(artifacts.begin(), artifacts.end(), [&](const Json& a) {
            // value() with a default is needed because an artifact may have no phoneNumber; the
            // type is tested first.
            return a["type"] == "call_recording" && a.value("phoneNumber", std::string()) == c.number;
        });
        ASSERT_NE(call, artifacts.end());
        EXPECT_EQ((*call)["source"], "outbound_call");
        EXPECT_EQ((*call)["status"], c.status);
        // Only the case that sent true for X-Record-Call keeps its recording, but all three calls
        // must be listed.
        EXPECT_EQ((*call)["shouldSaveRecording"], c.keepsRecording);
        EXPECT_EQ((*call)["title"], c.title);
    }
}
