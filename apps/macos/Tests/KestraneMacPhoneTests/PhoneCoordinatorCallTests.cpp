/*
 * Drives a PhoneCoordinator through dials, parked calls taken over from the service, direct
 * inbound legs and stops, with the page, the HTTP service, the microphone prompt and the timers
 * scripted. Page events go in through reportCall and reportConnection, poll fetches the parked
 * calls, and the results are read from the phone's state, the page's recorded commands and the
 * recorded requests. Server scripts and logs outlast a step, so they are set anew or cleared
 * before the step whose effects are counted. Races are staged by holding a reply or the microphone
 * gate, acting meanwhile, then letting the suspended task run to its end.
 */
#include <KestraneMacTestSupport/PhoneCoordinatorFixture.h>

#include <KestraneTestSupport/QueuedEvents.h>

using namespace KestraneMac;
using namespace KestraneMacTests;
using KestraneTestSupport::runTask;
using KestraneTestSupport::ScriptedResponse;

namespace {

// The parent and call ids default to empty text, so a test that leaves them out reports a leg
// known only by its call control id. Fields not set here, such as sipFirst and callerNumber, keep
// the struct's defaults until a test fills them in.
TelnyxBridgeCallUpdate phoneCallUpdate(const char* state, const char* direction, const char* callControlId,
                                       const char* parent = "", const char* callId = "")
{
    TelnyxBridgeCallUpdate update;
    update.state = QString::fromLatin1(state);
    update.direction = QString::fromLatin1(direction);
    update.callControlId = QString::fromLatin1(callControlId);
    update.parentCallControlId = QString::fromLatin1(parent);
    update.callId = QString::fromLatin1(callId);
    return update;
}

// Scans in order because customHeaders is an array of name and value objects, not a map; the first
// match wins. A missing header gives "<absent>", so a failed comparison prints a readable text
// instead of stopping the test.
QString phoneHeader(const KestraneFoundation::Json& call, const char* name)
{
    for (const auto& header : call["customHeaders"]) {
        if (header["name"] == name)
            return QString::fromStdString(header["value"].get<std::string>());
    }
    return QStringLiteral("<absent>");
}

} // namespace

// Follows one call from the dial to the page's hangup: what the dial sends, what the phone shows
// before the page has said anything, and how later updates move the call on.
TEST_F(PhoneCoordinatorTest, AnOutboundCallGoesToTheRoutingAppWithItsHeaders)
{
    startConnected();
    // The two switches get opposite values, so the headers checked below, "false" for the analysis
    // and "true" for the recording, cannot pass if they are mixed up.
    phone->setAIEnabledForNextCall(false);
    phone->setSaveCallRecordings(true);
    // The stored number is written with spaces and the dialed one with brackets and a dash, so
    // finding Dana below depends on comparing normalized numbers, not equal texts.
    server.on("GET", "/api/v3/contacts", ScriptedResponse::json(200, R"({"contacts":[{"contactId":"c1","name":"Dana","phoneNumber":"415 555 0123"}]})"));
    runTask(phone->refreshContacts());
    // Empties the log of what connecting left there, so that the dial's one command is the whole
    // list and commands[0] is that command.
    page->commands.clear();
    runTask(phone->makeCall(QStringLiteral("(415) 555-0123")));
    ASSERT_EQ(page->names(), QStringList{"call"});
    const Json call = *page->commands[0].payload;
    // The page calls a SIP address, not the person. The number the user wanted travels in the
    // X-Destination header, normalized from (415) 555-0123 to +14155550123.
    EXPECT_EQ(call["destination"], "sip:gencred1@kestrane-local.sip.example");
    EXPECT_EQ(call["callerName"], "Ada Quinn");
    EXPECT_EQ(call["callerNumber"], "+14155550100");
    EXPECT_EQ(phoneHeader(call, "X-AI-Analysis"), "false");
    EXPECT_EQ(phoneHeader(call, "X-Record-Call"), "true");
    EXPECT_EQ(phoneHeader(call, "X-Destination"), "+14155550123");
    EXPECT_EQ(phoneHeader(call, "X-Kestrane-Caps"), "local-ringback");
    ASSERT_TRUE(phone->activeCall());
    EXPECT_EQ(phone->activeCall()->remoteNumber, "+14155550123");
    EXPECT_EQ(phone->activeCall()->displayName, "Dana");
    // No update has come from the page yet, so this is the phase that the dial itself set.
    EXPECT_EQ(phone->activeCall()->phase, CallPhase::requesting);
    EXPECT_FALSE(phone->activeCall()->aiEnabled);
    // Counts the activities held at this moment: one while the call runs, and 0 again after the
    // hangup at the end of the test.
    EXPECT_EQ(activities, 1);
    EXPECT_EQ(activityReasons, QStringList{"Kestrane call in progress"});

    // "trying" within 10 s disarms the watchdog; the call runs on until the page hangs up.
    reportCall(phoneCallUpdate("trying", "outbound", "v3:out-1", "", "call-1"));
    // Either sign will do that the newest wait is no longer a running watchdog: it has ended, or a
    // later wait of another length now stands last in the list.
    EXPECT_TRUE(eventually([&] { return sleeps.waits.back()->ended || sleeps.waits.back()->duration != PhoneCoordinator::dialWatchdog; }));
    reportCall(phoneCallUpdate("active", "outbound", "v3:out-1", "", "call-1"));
    ASSERT_TRUE(phone->activeCall()->connectedAt);
    const QDateTime connectedAt = *phone->activeCall()->connectedAt;
    // Time moves on before the hold and the second "active", so a second stamp would be five
    // seconds later and the comparison would fail.
    clock.advance(std::chrono::seconds(5));
    reportCall(phoneCallUpdate("held", "outbound", "v3:out-1", "", "call-1"));
    reportCall(phoneCallUpdate("active", "outbound", "v3:out-1", "", "call-1"));
    EXPECT_EQ(phone->activeCall()->connectedAt, connectedAt) << "stamped once";
    EXPECT_EQ(phone->activeCall()->callControlId, "v3:out-1");
    // Texts outside the page's states change nothing.
    for (const char* state : {"ended", "Hangup", ""})
        reportCall(phoneCallUpdate(state, "outbound", "v3:out-1"));
    EXPECT_EQ(phone->activeCall()->phase, CallPhase::active);
    // The call id is left out here; the call control id alone is enough to find the running call.
    reportCall(phoneCallUpdate("hangup", "outbound", "v3:out-1"));
    EXPECT_FALSE(phone->activeCall());
    EXPECT_EQ(callsEnded, 1);
    EXPECT_EQ(activities, 0);
}

// The loop first restores conditions under which a dial would go through, then a row breaks one of
// them. The promptsMicrophone column also pins the order of the checks: number and profile
// refusals come before the microphone prompt, page and routing refusals after it.
TEST_F(PhoneCoordinatorTest, EveryRefusalOfADialHasItsOwnText)
{
    // arrange may be empty, as in the first row, so the loop tests it before the call. It receives
    // the fixture as an argument, which lets the rows use lambdas without captures.
    struct Case {
        const char* name;
        std::function<void(PhoneCoordinatorTest&)> arrange;
        QString number;
        QString message;
        bool promptsMicrophone;
    };
    const std::vector<Case> cases{
        {"letters only", {}, "call me", "Enter a number to call.", false},
        {"profile unreadable",
         [](PhoneCoordinatorTest& t) { t.server.on("GET", "/api/v3/users/me", ScriptedResponse::json(500, R"({"message":"x"})")); },
         "4155550123", "Can't verify your current phone settings. Check your connection and try again.", false},
        {"unverified device number",
         [](PhoneCoordinatorTest& t) {
             Json p = validatedProfile();
             // The key is removed, not set to false: a profile that says nothing about the number
             // must count as unverified.
             p.erase("devicePhoneValidated");
             t.server.on("GET", "/api/v3/users/me", profileAnswer(p));
         },
         "4155550123", "Verify your phone number in the Kestrane mobile app before placing calls.", false},
        {"managed number not ready",
         [](PhoneCoordinatorTest& t) {
             Json p = validatedProfile();
             // Only the mode changes. The rest is the profile that lets the later rows get past
             // this check, so the refusal comes from the mode alone.
             p["phoneNumberMode"] = "kestrane_number";
             t.server.on("GET", "/api/v3/users/me", profileAnswer(p));
         },
         "4155550123", "Can't start call — your Kestrane number is not ready yet.", false},
        {"microphone denied", [](PhoneCoordinatorTest& t) { t.microphone = MacCapabilityRequestResult::denied; }, "4155550123",
         "Can't start call — microphone access is required. Enable Kestrane in System Settings.", true},
        {"microphone restricted", [](PhoneCoordinatorTest& t) { t.microphone = MacCapabilityRequestResult::restricted; },
         "4155550123", "Can't start call — microphone access is restricted on this Mac.", true},
        {"no microphone", [](PhoneCoordinatorTest& t) { t.microphone = MacCapabilityRequestResult::unavailable; }, "4155550123",
         "Can't start call — no microphone is available.", true},
        {"page cannot connect",
         [](PhoneCoordinatorTest& t) {
             // The page's own error text, harness_missing, is not shown to the user; the dial
             // reports its general connection text instead.
             t.page->answerConnect = TelnyxBridgeEvent{TelnyxBridgeEvent::Connection{TelnyxConnectionState::error(QStringLiteral("harness_missing"))}};
         },
         "4155550123", "Can't start call — phone is still connecting. Try again in a moment.", true},
        {"no routing",
         [](PhoneCoordinatorTest& t) {
             t.server.on("GET", "/telnyx/user-token", credentialsAnswer(""));
             // The page answers that it is connected, so the dial passes the connection check and
             // stops at the routing one.
             t.page->answerConnect = TelnyxBridgeEvent{TelnyxBridgeEvent::Connection{TelnyxConnectionState::connected()}};
         },
         "4155550123", "Can't start call — routing not provisioned yet. Try again in a moment.", true},
    };
    for (const auto& c : cases) {
        // The order matters: the usual answers first, then a new phone, then the row's change. If
        // arrange ran earlier, these lines would overwrite what it set up.
        server.on("GET", "/api/v3/users/me", profileAnswer(validatedProfile()));
        server.on("GET", "/telnyx/user-token", credentialsAnswer("kestrane-local"));
        microphone = MacCapabilityRequestResult::available;
        page->answerConnect.reset();
        page->commands.clear();
        make();
        microphonePrompts = 0;
        if (c.arrange)
            c.arrange(*this);
        runTask(phone->makeCall(c.number));
        EXPECT_EQ(phone->callErrorMessage(), c.message) << c.name;
        EXPECT_FALSE(page->names().contains("call")) << c.name;
        EXPECT_FALSE(phone->activeCall()) << c.name;
        // The counter was zeroed after the phone was made, so a value above 0 comes from this
        // row's dial.
        EXPECT_EQ(microphonePrompts > 0, c.promptsMicrophone) << c.name;
    }

    // With a call in progress, even an empty number is "already on a call".
    server.on("GET", "/telnyx/user-token", credentialsAnswer("kestrane-local"));
    // The last row left a scripted connect answer behind. It is dropped so that startConnected and
    // the next dial run under the usual conditions.
    page->answerConnect.reset();
    startConnected();
    runTask(phone->makeCall(QStringLiteral("4155550123")));
    ASSERT_TRUE(phone->activeCall());
    // A number without digits would otherwise give "Enter a number to call.", so the text below
    // shows that the running call is checked before the number.
    runTask(phone->makeCall(QString()));
    EXPECT_EQ(phone->callErrorMessage(), "You're already on a call.");
}

// The page stays silent after the dial. When the watchdog runs out, the phone ends the call, drops
// the page's connection and asks for credentials again, so that the next try starts from a new
// connection.
TEST_F(PhoneCoordinatorTest, ADialThatMakesNoProgressResetsThePage)
{
    startConnected();
    // The second argument is the display name. An empty one counts as given, unlike the first
    // test's dial, which leaves it out and gets its name from the contacts.
    runTask(phone->makeCall(QStringLiteral("+44 20 7946 0958"), QString()));
    // The spaces go and the leading plus stays, so no +1 is put in front as it is for a ten-digit
    // number.
    EXPECT_EQ(phone->activeCall()->remoteNumber, "+442079460958");
    EXPECT_EQ(phone->activeCall()->displayName, QString()) << "an empty name given is kept";
    // Taken before the timeout, so that the check at the end measures one more request, however
    // many the connection had already needed.
    const int logins = count("GET", "/telnyx/user-token");
    page->commands.clear();
    ASSERT_TRUE(runOut(PhoneCoordinator::dialWatchdog));
    ASSERT_TRUE(eventually([&] { return !phone->activeCall(); }));
    // Only the first two commands are compared, because the phone goes on to connect again and may
    // already have added others.
    EXPECT_EQ(page->names().mid(0, 2), (QStringList{"hangup", "disconnect"}));
    EXPECT_EQ(phone->connectionState(), TelnyxConnectionState::idle());
    EXPECT_EQ(phone->callErrorMessage(), "Couldn't start the call — the phone connection was reset. Please try again.");
    ASSERT_TRUE(eventually([&] { return count("GET", "/telnyx/user-token") == logins + 1; }));
    EXPECT_EQ(activities, 0);
}

// Each part suspends a dial at a wait, changes the phone's state from outside and lets the dial go
// on. The dial has to look at the state again after the wait; what it checked before may no longer
// hold.
TEST_F(PhoneCoordinatorTest, AStopDuringADialEndsItSilently)
{
    startConnected();
    // The dial's microphone request stays open until release is called, which leaves room for the
    // stop in between.
    microphoneGate = std::make_shared<CapabilityTestSupport::CapabilityStoreGate>();
    auto dial = phone->makeCall(QStringLiteral("4155550123"));
    ASSERT_TRUE(eventually([&] { return microphonePrompts == 1; }));
    phone->stop();
    // Cleared after the stop, so the empty log checked below covers only what the released dial
    // sends, not the stop's own commands.
    page->commands.clear();
    microphoneGate->release();
    runTask(std::move(dial));
    EXPECT_FALSE(phone->callErrorMessage());
    EXPECT_TRUE(page->commands.empty());

    // A stop while the dial waits for the page to connect (signing out): no
    // text is left for the sign-in screen or the next account.
    make();
    phone->start();
    ASSERT_TRUE(eventually([&] { return page->names().contains("connect"); }));
    reportConnection(TelnyxConnectionState::connecting());
    // This part must not halt at the prompt: the dial has to get past it to reach the wait for the
    // connection.
    microphoneGate.reset();
    // Waits of this length may exist already, so the dial's own wait is recognized by the count
    // going up by one.
    const int limits = waitsOf(PhoneCoordinator::connectionWaitLimit);
    auto connecting = phone->makeCall(QStringLiteral("4155550123"));
    ASSERT_TRUE(eventually([&] { return waitsOf(PhoneCoordinator::connectionWaitLimit) == limits + 1; }));
    phone->stop();
    runTask(std::move(connecting));
    EXPECT_FALSE(phone->callErrorMessage());
    EXPECT_FALSE(phone->activeCall());

    // A parked call offered while the prompt is open: "already on a call" after it.
    make();
    phone->start();
    ASSERT_TRUE(eventually([&] { return page->names().contains("connect"); }));
    reportConnection(TelnyxConnectionState::connected());
    // The previous gate is gone, so a new one holds this dial. The counter still includes the
    // earlier prompts and is zeroed on the next line, so that 1 means this prompt.
    microphoneGate = std::make_shared<CapabilityTestSupport::CapabilityStoreGate>();
    microphonePrompts = 0;
    auto second = phone->makeCall(QStringLiteral("4155550123"));
    ASSERT_TRUE(eventually([&] { return microphonePrompts == 1; }));
    server.on("GET", "/api/v3/calls/pending", ScriptedResponse::json(200, R"({"calls":[{"callControlId":"p1"}]})"));
    poll();
    ASSERT_TRUE(phone->pendingIncomingCall());
    microphoneGate->release();
    runTask(std::move(second));
    EXPECT_EQ(phone->callErrorMessage(), "You're already on a call.");
}

// The phone remembers which ids it has offered. Traced over the polls: the list p1, p2 offers p1;
// after the decline the same list offers p2; a failed request keeps p2; a list without p2
// withdraws it; and p2, p1 then offers nothing, since both have had their turn.
TEST_F(PhoneCoordinatorTest, ThePollOffersEachParkedCallOnce)
{
    startConnected();
    server.on("GET", "/api/v3/contacts", ScriptedResponse::json(200, R"({"contacts":[{"contactId":"c1","name":"Dana","phoneNumber":"4155550134"}]})"));
    runTask(phone->refreshContacts());
    server.on("GET", "/api/v3/calls/pending",
              ScriptedResponse::json(200, R"({"calls":[{"callControlId":"p1","from":"+14155550134"},{"callControlId":"p2"}]})"));
    poll();
    ASSERT_TRUE(phone->pendingIncomingCall());
    // The contact is stored as 4155550134 and the caller arrives as +14155550134, so the name
    // again depends on normalized numbers.
    EXPECT_EQ(*phone->pendingIncomingCall(), (MacPendingIncomingCall{"p1", "+14155550134", QStringLiteral("Dana")}));

    // Declined but still listed first: the next call is offered on the next pass.
    runTask(phone->declinePendingCall());
    EXPECT_EQ(body("POST", "/api/v3/push/call-reject"), Json::parse(R"({"callControlId":"p1","device":"web","intent":"decline"})"));
    poll();
    ASSERT_TRUE(phone->pendingIncomingCall());
    // The service gave no "from" for p2: the number falls back to "Unknown", and the name is
    // absent, not empty.
    EXPECT_EQ(*phone->pendingIncomingCall(), (MacPendingIncomingCall{"p2", "Unknown", std::nullopt}));

    // A failed request leaves the offer; the service dropping the call withdraws it.
    server.on("GET", "/api/v3/calls/pending", ScriptedResponse::json(500, R"({"message":"x"})"));
    poll();
    EXPECT_TRUE(phone->pendingIncomingCall());
    // p1 is still listed, but it was declined, so it does not step into the place of the withdrawn
    // p2.
    server.on("GET", "/api/v3/calls/pending", ScriptedResponse::json(200, R"({"calls":[{"callControlId":"p1"}]})"));
    poll();
    EXPECT_FALSE(phone->pendingIncomingCall());
    server.on("GET", "/api/v3/calls/pending", ScriptedResponse::json(200, R"({"calls":[{"callControlId":"p2"},{"callControlId":"p1"}]})"));
    poll();
    EXPECT_FALSE(phone->pendingIncomingCall()) << "offered once per start";

    // While a call runs and nothing is offered, nobody asks.
    runTask(phone->makeCall(QStringLiteral("4155550123")));
    // Taken after the dial has started, so that only the next poll could raise it.
    const int asked = count("GET", "/api/v3/calls/pending");
    poll();
    EXPECT_EQ(count("GET", "/api/v3/calls/pending"), asked);
}

// The phone tells the page to answer the next leg by itself, claims the parked call under a new
// attempt id, and recognizes the transferred leg by its parent id, p1. The claim's reply is held
// throughout to show that the leg's answer is what completes the take-over.
TEST_F(PhoneCoordinatorTest, ATakeOverSucceedsWhenTheTransferredLegAnswers)
{
    startConnected();
    server.on("GET", "/api/v3/calls/pending", ScriptedResponse::json(200, R"({"calls":[{"callControlId":"p1","from":"+14155550188"}]})"));
    poll();
    server.on("POST", "/api/v3/push/bridge-ready", ScriptedResponse::json(200, R"({"success":true})").heldUntilReleased());
    page->commands.clear();
    auto accepting = phone->acceptPendingCall();
    ASSERT_TRUE(eventually([&] { return count("POST", "/api/v3/push/bridge-ready") == 1; }));
    EXPECT_TRUE(phone->isBridging());
    EXPECT_FALSE(phone->pendingIncomingCall());
    // Auto-answer is already on when the claim has reached the service. It has to be, because the
    // leg can arrive before the claim's reply, as it does below.
    EXPECT_EQ(page->calls(), QStringList{"setAutoAnswerNext(true)"});
    const Json claim = body("POST", "/api/v3/push/bridge-ready");
    EXPECT_EQ(claim["callControlId"], "p1");
    const QString attempt = QString::fromStdString(claim["bridgeAttemptId"].get<std::string>());
    // The attempt id goes out in upper case; the comparison is case-sensitive, so a lower-case
    // letter in it would fail here.
    EXPECT_EQ(attempt, attempt.toUpper());
    // The offer has already become an active call, which is what lets the user hang up while the
    // take-over is still under way.
    EXPECT_EQ(phone->activeCall()->phase, CallPhase::trying);

    // The transferred leg arrives and answers before the service's answer does.
    reportCall(phoneCallUpdate("ringing", "inbound", "v3:in-1", "p1", "call-9"));
    EXPECT_FALSE(phone->isDirectInboundRinging()) << "a take-over rings, not a direct call";
    reportCall(phoneCallUpdate("active", "inbound", "v3:in-1", "p1", "call-9"));
    // Must finish while the claim's reply is still held. Releasing the reply first would no longer
    // show that the leg alone is enough.
    runTask(std::move(accepting));
    server.releaseHeld();
    EXPECT_FALSE(phone->isBridging());
    EXPECT_FALSE(phone->callErrorMessage());
    EXPECT_EQ(phone->activeCall()->callControlId, "v3:in-1");
    EXPECT_TRUE(phone->activeCall()->connectedAt);
    EXPECT_EQ(count("POST", "/api/v3/push/call-reject"), 0);

    // The AI switch names the live leg; a failure restores it.
    server.on("POST", "/telnyx/call-control/set-ai", ScriptedResponse::json(500, R"({"message":"no"})"));
    // The starting value is read, not assumed. If it is true, the request must carry false and the
    // call must show true again after the 500.
    const bool before = phone->activeCall()->aiEnabled;
    runTask(phone->toggleAI());
    EXPECT_EQ(body("POST", "/telnyx/call-control/set-ai"), (Json{{"callControlId", "v3:in-1"}, {"aiEnabled", !before}}));
    EXPECT_EQ(phone->activeCall()->aiEnabled, before);
    EXPECT_EQ(phone->callErrorMessage(), "Couldn't update AI for this call.");
}

// However a take-over fails, the page's auto-answer must be switched off, or it could pick up an
// unrelated call, and the service must be told through call-reject. A refused claim is given up
// with the intent "decline"; a timeout sends "abort_bridge" with the attempt id of its claim.
TEST_F(PhoneCoordinatorTest, ATakeOverThatFailsTimesOutOrIsHungUpLeavesNothingArmed)
{
    startConnected();
    // The logs are emptied after the offer, so the counts and request bodies of a part belong to
    // that part alone.
    auto offer = [&](const char* id) {
        offerParkedCall(id);
        page->commands.clear();
        server.clearRequests();
    };

    // The service refuses the claim.
    offer("p1");
    server.on("POST", "/api/v3/push/bridge-ready", ScriptedResponse::json(409, R"({"message":"taken"})"));
    runTask(phone->acceptPendingCall());
    EXPECT_EQ(page->calls(), (QStringList{"setAutoAnswerNext(true)", "setAutoAnswerNext(false)"}));
    EXPECT_FALSE(phone->activeCall());
    EXPECT_EQ(phone->callErrorMessage(), "Couldn't connect the call. It will go to voicemail.");
    EXPECT_EQ(body("POST", "/api/v3/push/call-reject"), Json::parse(R"({"callControlId":"p1","device":"web","intent":"decline"})"));
    EXPECT_EQ(activities, 0);

    // The transfer never arrives.
    offer("p2");
    server.on("POST", "/api/v3/push/bridge-ready", ScriptedResponse::json(200, R"({"success":true})"));
    // The accepted claim lets this task end although no leg has come. The take-over stays open,
    // and the bridge timeout is what closes it.
    runTask(phone->acceptPendingCall());
    const QString attempt = QString::fromStdString(body("POST", "/api/v3/push/bridge-ready")["bridgeAttemptId"].get<std::string>());
    ASSERT_TRUE(runOut(PhoneCoordinator::bridgeTimeout));
    ASSERT_TRUE(eventually([&] { return count("POST", "/api/v3/push/call-reject") == 1; }));
    EXPECT_EQ(body("POST", "/api/v3/push/call-reject"),
              (Json{{"callControlId", "p2"}, {"device", "web"}, {"intent", "abort_bridge"}, {"bridgeAttemptId", attempt.toStdString()}}));
    EXPECT_EQ(page->calls().last(), "setAutoAnswerNext(false)");
    EXPECT_EQ(phone->callErrorMessage(), "Call connection timed out. Please try again.");
    EXPECT_FALSE(phone->isBridging());

    // The user hangs up while the take-over runs.
    offer("p3");
    // The success scripted for p2 still stands, so this claim is accepted too and the hang-up
    // meets an open take-over.
    runTask(phone->acceptPendingCall());
    const QString third = QString::fromStdString(body("POST", "/api/v3/push/bridge-ready")["bridgeAttemptId"].get<std::string>());
    const int ended = callsEnded;
    phone->hangup();
    // Skips the first entry, the setAutoAnswerNext(true) that the accept sent.
    EXPECT_EQ(page->calls().mid(1), (QStringList{"hangup()", "setAutoAnswerNext(false)"}));
    EXPECT_EQ(callsEnded, ended + 1);
    ASSERT_TRUE(eventually([&] { return count("POST", "/api/v3/push/call-reject") == 1; }));
    EXPECT_EQ(body("POST", "/api/v3/push/call-reject")["bridgeAttemptId"], third.toStdString());
    // Its timeout, had it fired, finds nothing to do.
    runTask(phone->handleBridgeTimeout(QStringLiteral("p3")));
    EXPECT_EQ(count("POST", "/api/v3/push/call-reject"), 1);
}

// A's claim fails only after A was hung up and B was accepted. A's cleanup must notice that the
// take-over under way is no longer its own; otherwise it would switch off B's auto-answer, stop
// B's timer and show an error over B's call.
TEST_F(PhoneCoordinatorTest, ALateFailureOfAnAbandonedTakeOverLeavesTheNextOneAlone)
{
    startConnected();
    // Both ways of giving up a call use the same path, so they are told apart by intent. The
    // comparison adds 1 for a match and 0 otherwise.
    auto rejects = [&](const char* intent) {
        int n = 0;
        for (int i = 0; i < count("POST", "/api/v3/push/call-reject"); ++i)
            n += body("POST", "/api/v3/push/call-reject", i)["intent"] == intent;
        return n;
    };
    // A wait that was called off can still stand in the list, as A's may, so being listed is not
    // enough: the wait must be neither ended nor asked to stop.
    auto bridgeTimerArmed = [&] {
        return std::any_of(sleeps.waits.begin(), sleeps.waits.end(), [](const auto& wait) {
            return wait->duration == PhoneCoordinator::bridgeTimeout && !wait->stop.stop_requested() && !wait->ended;
        });
    };

    // A's claim is still out when the user hangs up.
    offerParkedCall("pA");
    server.on("POST", "/api/v3/push/bridge-ready", ScriptedResponse::json(409, R"({"message":"taken"})").heldUntilReleased());
    auto acceptingA = phone->acceptPendingCall();
    ASSERT_TRUE(eventually([&] { return count("POST", "/api/v3/push/bridge-ready") == 1; }));
    phone->hangup();
    ASSERT_TRUE(eventually([&] { return rejects("abort_bridge") == 1; }));

    // B is taken over and waits for its transferred leg.
    offerParkedCall("pB");
    // Applies to B's claim. A's request has already been matched to the held 409 and keeps that
    // answer.
    server.on("POST", "/api/v3/push/bridge-ready", ScriptedResponse::json(200, R"({"success":true})"));
    page->commands.clear();
    runTask(phone->acceptPendingCall());
    ASSERT_TRUE(phone->isBridging());
    ASSERT_EQ(page->calls(), QStringList{"setAutoAnswerNext(true)"});
    ASSERT_TRUE(bridgeTimerArmed());

    // A's answer comes back now, a failure.
    server.releaseHeld();
    runTask(std::move(acceptingA));
    EXPECT_EQ(page->calls(), QStringList{"setAutoAnswerNext(true)"}) << "B's auto-answer stays";
    EXPECT_TRUE(bridgeTimerArmed()) << "B's timeout stays";
    EXPECT_FALSE(phone->callErrorMessage());
    EXPECT_TRUE(phone->isBridging());
    ASSERT_TRUE(phone->activeCall());
    EXPECT_EQ(phone->activeCall()->callControlId, "pB");
    EXPECT_EQ(rejects("decline"), 0) << "A was given up once, by the hang-up";

    // B's own timeout still ends B.
    ASSERT_TRUE(runOut(PhoneCoordinator::bridgeTimeout));
    ASSERT_TRUE(eventually([&] { return phone->callErrorMessage() == QStringLiteral("Call connection timed out. Please try again."); }));
    EXPECT_FALSE(phone->isBridging());
}

// A stop differs from a hang-up here: it switches the page's auto-answer off, but sends no
// call-reject and leaves no text.
TEST_F(PhoneCoordinatorTest, AStopCallsOffAClaimInFlightWithoutAWord)
{
    startConnected();
    server.on("GET", "/api/v3/calls/pending", ScriptedResponse::json(200, R"({"calls":[{"callControlId":"p1"}]})"));
    poll();
    server.on("POST", "/api/v3/push/bridge-ready", ScriptedResponse::json(200, R"({"success":true})").heldUntilReleased());
    auto accepting = phone->acceptPendingCall();
    ASSERT_TRUE(eventually([&] { return count("POST", "/api/v3/push/bridge-ready") == 1; }));
    phone->stop();
    runTask(std::move(accepting));
    server.releaseHeld();
    // Something that must not happen cannot be waited for, so the event loop runs for a short
    // while to give a late rejection or text the chance to appear.
    QTest::qWait(50);
    EXPECT_FALSE(phone->callErrorMessage());
    EXPECT_EQ(count("POST", "/api/v3/push/call-reject"), 0);
    EXPECT_TRUE(page->calls().contains("setAutoAnswerNext(false)"));
}

// The first update after a dial ties the call to its leg, here v3:out-2 and call-2. From then on
// an update counts only if it names that leg, so the hangup for v3:out-1 and call-1 changes
// nothing.
TEST_F(PhoneCoordinatorTest, UpdatesOfAnotherLegLeaveTheCallAlone)
{
    startConnected();
    runTask(phone->makeCall(QStringLiteral("4155550123")));
    reportCall(phoneCallUpdate("active", "outbound", "v3:out-2", "", "call-2"));
    // A late hang-up of an earlier call names other legs.
    reportCall(phoneCallUpdate("hangup", "outbound", "v3:out-1", "", "call-1"));
    ASSERT_TRUE(phone->activeCall());
    EXPECT_EQ(callsEnded, 0);
    // With no call control id, the call id call-2 has to be enough to match.
    reportCall(phoneCallUpdate("hangup", "outbound", "", "", "call-2"));
    EXPECT_FALSE(phone->activeCall());

    // A direct call that still rings is declined when hung up; an answered one is not.
    TelnyxBridgeCallUpdate direct = phoneCallUpdate("ringing", "inbound", "v3:in-7", "", "call-7");
    direct.sipFirst = true;
    direct.callerNumber = QStringLiteral("+14155550161");
    reportCall(direct);
    EXPECT_TRUE(phone->isDirectInboundRinging());
    EXPECT_EQ(phone->activeCall()->callControlId, "call-7") << "a direct leg's own id stays out";
    page->commands.clear();
    runTask(phone->answerDirectCall());
    // Answering only sends a command. No "active" comes back from the page, so the call still
    // counts as ringing and the hang-up below declines it.
    EXPECT_EQ(page->names(), QStringList{"answer"});
    phone->hangup();
    ASSERT_TRUE(eventually([&] { return count("POST", "/api/v3/push/call-reject") == 1; }));
    EXPECT_EQ(body("POST", "/api/v3/push/call-reject")["intent"], "decline");
    runTask(phone->answerDirectCall());
    EXPECT_EQ(phone->callErrorMessage(), "Call is no longer available.");

    // Mute asks the page; the page's word changes the call.
    runTask(phone->makeCall(QStringLiteral("4155550123")));
    ASSERT_TRUE(phone->activeCall()) << phone->callErrorMessageText().toStdString();
    page->commands.clear();
    phone->toggleMute();
    phone->toggleMute();
    // The page confirms neither request, so the phone still holds the call as unmuted and the
    // second toggle asks for true again, not false.
    EXPECT_EQ(page->calls(), (QStringList{"setMute(true)", "setMute(true)"}));
    phone->sendDTMF(QStringLiteral("5"));
    EXPECT_EQ(page->calls().last(), "dtmf(\"5\")");
    // Before the page names the leg, the AI switch has nothing to switch.
    runTask(phone->toggleAI());
    EXPECT_EQ(count("POST", "/telnyx/call-control/set-ai"), 0);
}

// A text of a session that a stop ended (a sign-out) is neither kept nor set
// late: not by a stop, not by what finishes after it, so the sign-in screen
// and the next account never show it.
TEST_F(PhoneCoordinatorTest, NoCallTextOutlivesTheSessionItBelongsTo)
{
    // The stop itself clears what was shown.
    startConnected();
    // Spaces hold no digits, so the dial is refused and leaves a text for the stop to clear.
    runTask(phone->makeCall(QStringLiteral("  ")));
    ASSERT_EQ(phone->callErrorMessage(), "Enter a number to call.");
    phone->stop();
    EXPECT_FALSE(phone->callErrorMessage());

    // The value names the wait in which the stop arrives: the microphone prompt for the first
    // three, the held reply to the AI request for the last.
    enum class Path { refusedMicrophone, parkedCallAfterThePrompt, directCallAfterThePrompt, failedAISwitch };
    for (const Path path : {Path::refusedMicrophone, Path::parkedCallAfterThePrompt, Path::directCallAfterThePrompt,
                            Path::failedAISwitch}) {
        SCOPED_TRACE(static_cast<int>(path));
        // Undoes what an earlier round leaves behind: the closed or used gate, the denied
        // microphone and the parked call that the service would still list.
        microphoneGate.reset();
        microphone = MacCapabilityRequestResult::available;
        server.on("POST", "/telnyx/call-control/set-ai", ScriptedResponse::json(200, R"({"success":true})"));
        server.on("GET", "/api/v3/calls/pending", ScriptedResponse::json(200, R"({"calls":[]})"));
        // The last phone's waits end with it; only this one's are run out.
        sleeps.waits.clear();
        startConnected();
        microphonePrompts = 0;
        // The task is created inside the switch but must live on past the stop and the restart, so
        // it is kept here until runTask takes it.
        std::optional<QCoro::Task<void>> running;
        switch (path) {
        case Path::refusedMicrophone:
            microphone = MacCapabilityRequestResult::denied;
            // Installed before the dial, so that the denial is delivered only on release, when the
            // session that asked is already over.
            microphoneGate = std::make_shared<CapabilityTestSupport::CapabilityStoreGate>();
            running.emplace(phone->makeCall(QStringLiteral("4155550123")));
            break;
        case Path::parkedCallAfterThePrompt:
            offerParkedCall("p1");
            microphoneGate = std::make_shared<CapabilityTestSupport::CapabilityStoreGate>();
            running.emplace(phone->acceptPendingCall());
            break;
        case Path::directCallAfterThePrompt:
            reportCall(phoneCallUpdate("ringing", "inbound", "v3:in-7", "", "call-7"));
            ASSERT_TRUE(phone->isDirectInboundRinging());
            microphoneGate = std::make_shared<CapabilityTestSupport::CapabilityStoreGate>();
            running.emplace(phone->answerDirectCall());
            break;
        case Path::failedAISwitch:
            // No gate is set on this path, so the dial completes. The update after it gives the
            // call the control id without which the AI switch sends nothing.
            runTask(phone->makeCall(QStringLiteral("4155550123")));
            reportCall(phoneCallUpdate("active", "outbound", "v3:out-1", "", "call-1"));
            ASSERT_EQ(phone->activeCall()->callControlId, "v3:out-1");
            server.on("POST", "/telnyx/call-control/set-ai", ScriptedResponse::json(500, R"({"message":"no"})").heldUntilReleased());
            running.emplace(phone->toggleAI());
            ASSERT_TRUE(eventually([&] { return count("POST", "/telnyx/call-control/set-ai") == 1; }));
            break;
        }
        // The AI path has already waited for its request. For the others, a count of 1 means that
        // the task is suspended inside the prompt.
        if (path != Path::failedAISwitch) {
            ASSERT_TRUE(eventually([&] { return microphonePrompts == 1; }));
        }
        // Stop, start, and only then release: the old task resumes while a new session is open, so
        // a phone that checked merely whether it is started would let the old text through.
        phone->stop();
        // Signed in again, as this account or another.
        phone->start();
        if (microphoneGate)
            microphoneGate->release();
        if (path == Path::failedAISwitch)
            server.releaseHeld();
        runTask(std::move(*running));
        // Lets events still queued by the finished task run, so that a text set late would be seen
        // by the check below.
        ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
        EXPECT_FALSE(phone->callErrorMessage()) << phone->callErrorMessage().value_or(QString()).toStdString();
        EXPECT_FALSE(phone->activeCall());
        phone->stop();
        server.clearRequests();
    }
}
