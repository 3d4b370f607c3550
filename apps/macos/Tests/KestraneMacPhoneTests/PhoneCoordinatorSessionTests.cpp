/*
 * Runs the phone coordinator against scripted HTTP answers, a page that records the commands it is
 * sent, and a clock moved by hand. A session goes from fetching credentials to a connect command,
 * and presence requests begin once the page reports that it is connected. Page reports then drive
 * the call, the error message and the connection state, while contacts and the profile are fetched
 * beside them. Stopping has to undo all of this, even with a fetch or a connection wait still
 * open. Results that arrive asynchronously are polled for, and a request that must not happen is
 * checked after the event loop has had time to run.
 */
#include <KestraneMacTestSupport/PhoneCoordinatorFixture.h>

#include <KestraneTestSupport/QueuedEvents.h>

using namespace KestraneMac;
using namespace KestraneMacTests;
using KestraneTestSupport::runTask;
using KestraneTestSupport::ScriptedResponse;

TEST_F(PhoneCoordinatorTest, StartConnectsAnnouncesAndStopClearsTheSession)
{
    // The contacts answer is scripted before the start because starting loads the list by itself;
    // no refresh is asked for here.
    server.on("GET", "/api/v3/contacts", ScriptedResponse::json(200, R"({"contacts":[{"contactId":"c1","name":"Dana"}],"hasMore":false})"));
    make();
    phone->start();
    phone->start();
    ASSERT_TRUE(eventually([&] { return page->names().contains("connect"); }));
    // The fetched credentials reach the page as the payload of the first command, so the token
    // request must finish before the page can log in.
    EXPECT_EQ(page->commands.at(0).payload, (Json{{"login", "gencred1"}, {"password", "secret-1"}}));
    EXPECT_EQ(count("GET", "/telnyx/user-token"), 1) << "a second start does nothing";
    EXPECT_EQ(server.requests("GET", "/telnyx/user-token").at(0).rawTarget, "/telnyx/user-token?platform=desktop&deviceId=device-1&v3=true");
    ASSERT_TRUE(eventually([&] { return phone->readiness() && phone->contacts().size() == 1; }));

    // No presence before the page says it is connected.
    EXPECT_EQ(count("PUT", "/api/v3/telephony/desktop-presence"), 0);
    reportConnection(TelnyxConnectionState::connected());
    ASSERT_TRUE(eventually([&] { return count("PUT", "/api/v3/telephony/desktop-presence") == 1; }));
    const Json presence = body("PUT", "/api/v3/telephony/desktop-presence");
    EXPECT_EQ(presence["deviceId"], "device-1");
    EXPECT_EQ(presence["readinessState"], "ready");
    EXPECT_TRUE(presence["buildNumber"].is_number_integer());
    // The next one 20 s after the first.
    ASSERT_TRUE(runOut(PhoneCoordinator::presencePeriod));
    ASSERT_TRUE(eventually([&] { return count("PUT", "/api/v3/telephony/desktop-presence") == 2; }));

    // The connect command is already recorded. Clearing the list leaves only what the stop sends,
    // so the next check can compare the whole list, order included.
    page->commands.clear();
    phone->stop();
    // Checked without polling: both commands are sent before stop() returns, the hang-up ahead of
    // the disconnect.
    EXPECT_EQ(page->names(), (QStringList{"hangup", "disconnect"}));
    EXPECT_TRUE(phone->contacts().empty());
    EXPECT_FALSE(phone->readiness());
    EXPECT_FALSE(phone->credentials());
    EXPECT_FALSE(phone->isStarted());
    ASSERT_FALSE(profilesSeen.empty());
    // The stop also tells the profile's observer that the profile is gone, as a last report
    // without a value.
    EXPECT_EQ(profilesSeen.back(), std::nullopt);
    // The withdrawal is a network request that outlives the call to stop(), so unlike the cleared
    // state above it has to be waited for.
    ASSERT_TRUE(eventually([&] { return count("DELETE", "/api/v3/telephony/desktop-presence") == 1; }));
    EXPECT_EQ(body("DELETE", "/api/v3/telephony/desktop-presence")["readinessState"], "not_ready");

    // A phone that never started withdraws nothing but still resets its page.
    page->commands.clear();
    phone->stop();
    EXPECT_EQ(page->names(), (QStringList{"hangup", "disconnect"}));
    // A request that must not come cannot be waited for. The event loop runs for 50 ms instead,
    // and the count must still be 1 afterwards.
    QTest::qWait(50);
    EXPECT_EQ(count("DELETE", "/api/v3/telephony/desktop-presence"), 1);
}

TEST_F(PhoneCoordinatorTest, TheAIDefaultIsReadAndWrittenBack)
{
    // The settings file keeps no types: after a restart a Boolean comes back as its text.
    const std::pair<QVariant, bool> cases[] = {
        {QVariant(), true},
        {QVariant(false), false},
        {QVariant(true), true},
        {QVariant(QStringLiteral("false")), false},
        {QVariant(QStringLiteral("true")), true},
        {QVariant(QStringLiteral("off")), true},
        {QVariant(QStringLiteral("")), true},
        {QVariant(0), true},
    };
    // Only a Boolean or the texts "true" and "false" are taken as a stored choice; anything else
    // falls back to true. The number 0 therefore gives true, although a plain QVariant conversion
    // to bool would give false.
    for (const auto& [stored, expected] : cases) {
        // An invalid QVariant stands for a missing key, so the key is removed rather than written
        // with an empty value.
        if (stored.isValid())
            settings->setValue(PhoneCoordinator::aiEnabledDefaultKey, stored);
        else
            settings->remove(PhoneCoordinator::aiEnabledDefaultKey);
        make();
        EXPECT_EQ(phone->aiEnabledForNextCall(), expected) << stored.toString().toStdString();
    }
    // The last row left the phone at true, so the first call below is a change and the second is
    // not: one signal for two calls.
    QSignalSpy changes(phone.get(), &PhoneCoordinator::aiEnabledForNextCallChanged);
    phone->setAIEnabledForNextCall(false);
    phone->setAIEnabledForNextCall(false);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(settings->value(PhoneCoordinator::aiEnabledDefaultKey), QVariant(false));

    // The user's "off" survives a restart: a new settings object over the same file.
    settings->sync();
    // The sync before this puts the value in the file, and the next make() builds a phone that
    // reads it back through the new object.
    settings = std::make_shared<QSettings>(settings->fileName(), QSettings::IniFormat);
    make();
    EXPECT_FALSE(phone->aiEnabledForNextCall());
    phone->setAIEnabledForNextCall(true);
    // Reading true at the end shows that the stored false was overwritten. Had it stayed in the
    // file, the new phone would have read false, as it did just above.
    settings->sync();
    settings = std::make_shared<QSettings>(settings->fileName(), QSettings::IniFormat);
    make();
    EXPECT_TRUE(phone->aiEnabledForNextCall());
}

TEST_F(PhoneCoordinatorTest, ProfileRefreshesShareOneFetchAndHonourFreshness)
{
    make();
    // Holding the answer keeps the first fetch open while the second caller arrives. With an
    // immediate answer the two calls could run one after the other and prove nothing about
    // sharing.
    server.on("GET", "/api/v3/users/me", profileAnswer(validatedProfile()).heldUntilReleased());
    auto first = phone->refreshedProfile(true);
    auto second = phone->refreshedProfile(true);
    ASSERT_TRUE(server.waitForRequests(1));
    server.releaseHeld();
    EXPECT_EQ(runTask(std::move(first)).name, "Ada Quinn");
    EXPECT_EQ(runTask(std::move(second)).name, "Ada Quinn");
    EXPECT_EQ(count("GET", "/api/v3/users/me"), 1);
    EXPECT_EQ(profilesSeen.size(), 2u);

    server.on("GET", "/api/v3/users/me", profileAnswer(validatedProfile()));
    // The limit is exclusive: at 29 s the unforced refresh is served from the stored profile, and
    // at exactly 30 s it fetches, taking the count from 1 to 2. Passing true skips this age check.
    clock.advance(std::chrono::seconds(29));
    runTask(phone->refreshedProfile(false));
    EXPECT_EQ(count("GET", "/api/v3/users/me"), 1) << "fresh for 30 s";
    clock.advance(std::chrono::seconds(1));
    runTask(phone->refreshedProfile(false));
    EXPECT_EQ(count("GET", "/api/v3/users/me"), 2);

    // A stop while fetching: the caller fails and nothing is stored.
    server.on("GET", "/api/v3/users/me", profileAnswer(validatedProfile()).heldUntilReleased());
    auto late = phone->refreshedProfile(true);
    // The third request must have reached the server before the stop, so that the stop falls in
    // the middle of the fetch and not ahead of it.
    ASSERT_TRUE(eventually([&] { return count("GET", "/api/v3/users/me") == 3; }));
    phone->stop();
    server.releaseHeld();
    EXPECT_THROW(runTask(std::move(late)), std::exception);
    EXPECT_FALSE(phone->profile());
}

// A connected report counts as the first sign of life, and the limit is inclusive: 25,000 ms later
// the connection is live, 25,001 ms later it is not. A good heartbeat renews it at the current
// clock time.
TEST_F(PhoneCoordinatorTest, LivenessFollowsHeartbeats)
{
    make();
    EXPECT_FALSE(phone->isConnectionLive());
    reportConnection(TelnyxConnectionState::connected());
    EXPECT_TRUE(phone->isConnectionLive());
    clock.advance(std::chrono::milliseconds(25'000));
    EXPECT_TRUE(phone->isConnectionLive()) << "25 s is still live";
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(phone->isConnectionLive());
    report(TelnyxBridgeEvent::Heartbeat{true});
    EXPECT_TRUE(phone->isConnectionLive());
    // A heartbeat that carries false ends liveness at once, without waiting for the limit. The
    // connection state stays connected, so the two answers can differ and callers must not take
    // one for the other.
    report(TelnyxBridgeEvent::Heartbeat{false});
    EXPECT_FALSE(phone->isConnectionLive());
    EXPECT_EQ(phone->connectionState(), TelnyxConnectionState::connected());
    reportConnection(TelnyxConnectionState::reconnecting());
    EXPECT_FALSE(phone->isConnectionLive());
}

TEST_F(PhoneCoordinatorTest, ConnectionWaitersAreReleasedOnceAndNeverHang)
{
    make();
    reportConnection(TelnyxConnectionState::connecting());
    auto a = phone->connectIfNeeded();
    auto b = phone->connectIfNeeded();
    auto c = phone->connectIfNeeded();
    // Gives the event loop time to send a login if one of the three callers had started one; they
    // should all wait for the attempt already under way.
    QTest::qWait(20);
    EXPECT_EQ(count("GET", "/telnyx/user-token"), 0) << "no login while the page connects";
    reportConnection(TelnyxConnectionState::connected());
    EXPECT_TRUE(runTask(std::move(a)));
    EXPECT_TRUE(runTask(std::move(b)));
    EXPECT_TRUE(runTask(std::move(c)));

    // Settling badly releases with false.
    reportConnection(TelnyxConnectionState::connecting());
    auto failing = phone->connectIfNeeded();
    reportConnection(TelnyxConnectionState::error(QStringLiteral("unknown")));
    EXPECT_FALSE(runTask(std::move(failing)));

    // A page that fails the login at once is no reason to wait.
    page->answerConnect = TelnyxBridgeEvent{TelnyxBridgeEvent::Connection{TelnyxConnectionState::error(QStringLiteral("harness_missing"))}};
    // The connection is in error from the step before, so this call starts a new attempt, and the
    // page answers its connect command with another error. The result is false without any waiting
    // limit being run out.
    EXPECT_FALSE(runTask(phone->connectIfNeeded()));
    // The cases below need a page that leaves the connect command unanswered.
    page->answerConnect.reset();

    // A page that never answers releases its callers after 20 s, or at stop().
    auto timedOut = phone->connectIfNeeded();
    ASSERT_TRUE(runOut(PhoneCoordinator::connectionWaitLimit));
    EXPECT_FALSE(runTask(std::move(timedOut)));
    // Waits begun earlier are counted first, so that the new one can be recognised. The stop must
    // come after that wait has begun, or it would not show that a waiting caller is released.
    const int limitsBefore = waitsOf(PhoneCoordinator::connectionWaitLimit);
    auto stopped = phone->connectIfNeeded();
    ASSERT_TRUE(eventually([&] { return waitsOf(PhoneCoordinator::connectionWaitLimit) == limitsBefore + 1; }));
    phone->stop();
    EXPECT_FALSE(runTask(std::move(stopped)));

    // A credential failure is logged and ends the attempt.
    server.on("GET", "/telnyx/user-token", ScriptedResponse::json(500, R"({"message":"down"})"));
    // The server's 500 is turned into a plain false; the caller sees no exception.
    EXPECT_FALSE(runTask(phone->connectIfNeeded()));
}

TEST_F(PhoneCoordinatorTest, PageReportsChangeTheCallAndTheConnection)
{
    startConnected();
    // Mute without a call changes nothing.
    report(TelnyxBridgeEvent::MuteState{true});
    EXPECT_FALSE(phone->activeCall());

    // Inbound, ringing and marked sipFirst: together these make the call count as a direct one
    // ringing here, which is checked below.
    TelnyxBridgeCallUpdate ringing;
    ringing.callId = QStringLiteral("call-1");
    ringing.callControlId = QStringLiteral("cc-1");
    ringing.state = QStringLiteral("ringing");
    ringing.direction = QStringLiteral("inbound");
    ringing.callerNumber = QStringLiteral("+14155550134");
    ringing.sipFirst = true;
    reportCall(ringing);
    ASSERT_TRUE(phone->activeCall());
    EXPECT_TRUE(phone->isDirectInboundRinging());
    // The same report that was ignored without a call now mutes the one that exists.
    report(TelnyxBridgeEvent::MuteState{true});
    EXPECT_TRUE(phone->activeCall()->isMuted);

    // An ordinary call error ends the call and sets a message but leaves the connection alone,
    // unlike "not_connected" below, which also drops the connection to idle and logs in again.
    report(TelnyxBridgeEvent::CallError{QStringLiteral("busy")});
    EXPECT_FALSE(phone->activeCall());
    EXPECT_EQ(phone->callErrorMessage(), "Call failed — please try again.");
    EXPECT_EQ(phone->connectionState(), TelnyxConnectionState::connected());

    const int logins = count("GET", "/telnyx/user-token");
    report(TelnyxBridgeEvent::CallError{QStringLiteral("not_connected")});
    EXPECT_EQ(phone->connectionState(), TelnyxConnectionState::idle());
    EXPECT_EQ(phone->callErrorMessage(), "Phone connection was asleep — reconnecting. Please try your call again.");
    ASSERT_TRUE(eventually([&] { return count("GET", "/telnyx/user-token") == logins + 1; }));

    // The connection is restored first, so that the check below can show that a microphone error
    // leaves it connected.
    reportConnection(TelnyxConnectionState::connected());
    report(TelnyxBridgeEvent::UserMediaError{});
    EXPECT_EQ(phone->callErrorMessage(), "Can't start call — microphone access is required.");
    EXPECT_EQ(phone->connectionState(), TelnyxConnectionState::connected());

    // The page going idle withdraws the presence.
    reportConnection(TelnyxConnectionState::idle());
    ASSERT_TRUE(eventually([&] { return count("DELETE", "/api/v3/telephony/desktop-presence") == 1; }));
}

TEST_F(PhoneCoordinatorTest, ContactsAndUserNumber)
{
    make();
    phone->start();
    server.on("GET", "/api/v3/contacts",
              ScriptedResponse::json(200, R"({"contacts":[{"contactId":"c1","name":"Old","phoneNumber":"4155550134","phoneNumbers":[]},
                                               {"contactId":"c2","name":"Dana","phoneNumber":"(415) 555-0134"}],"hasMore":false})"));
    runTask(phone->refreshContacts());
    // Both contacts hold the same digits. The first has a list of numbers, and that list is used
    // even though it is empty, so its single number is not tried. The second has no list, so
    // "(415) 555-0134" is compared and matches +14155550134.
    EXPECT_EQ(phone->contactName(QStringLiteral("+14155550134")), "Dana") << "an empty list of numbers never matches";
    QSignalSpy contactChanges(phone.get(), &PhoneCoordinator::contactsChanged);
    runTask(phone->refreshContacts());
    EXPECT_EQ(contactChanges.count(), 0) << "an equal list is no change";

    // A failure keeps the list; a list arriving after a stop is dropped.
    server.on("GET", "/api/v3/contacts", ScriptedResponse::json(500, R"({"message":"down"})"));
    runTask(phone->refreshContacts());
    EXPECT_EQ(phone->contacts().size(), 2u);
    server.on("GET", "/api/v3/contacts",
              ScriptedResponse::json(200, R"({"contacts":[{"contactId":"c9","name":"Late"}],"hasMore":false})").heldUntilReleased());
    const int asked = count("GET", "/api/v3/contacts");
    auto late = phone->refreshContacts();
    // The request must be open before the stop; only then is the released answer one that arrives
    // too late.
    ASSERT_TRUE(eventually([&] { return count("GET", "/api/v3/contacts") == asked + 1; }));
    phone->stop();
    server.releaseHeld();
    runTask(std::move(late));
    EXPECT_TRUE(phone->contacts().empty());

    struct Case {
        const char* name;
        Json profile;
        std::optional<QString> display;
    };
    // In managed mode the profile's own number wins whenever the field is present, even if empty,
    // and the credentials' number serves only when it is absent. In any other mode the device
    // number is shown. +14155550111 is displayed as (415) 555-0111.
    const std::vector<Case> cases{
        {"managed number from the credentials", {{"phoneNumberMode", "kestrane_number"}}, "(415) 555-0199"},
        {"an empty managed number shows nothing", {{"phoneNumberMode", "kestrane_number"}, {"phoneNumber", ""}}, std::nullopt},
        {"the profile's managed number", {{"phoneNumberMode", "kestrane_number"}, {"phoneNumber", "+14155550111"}}, "(415) 555-0111"},
        {"the device number otherwise", {{"devicePhoneNumber", "+14155550100"}}, "(415) 555-0100"},
        {"an empty device number", {{"devicePhoneNumber", ""}}, std::nullopt},
    };
    phone->start();
    // The stop above cleared the credentials, and the first case takes its number from them, so
    // they must be back before the loop.
    ASSERT_TRUE(eventually([&] { return phone->credentials().has_value(); }));
    for (const auto& c : cases) {
        Json user{{"userId", "user-1"}, {"email", "a@example.com"}, {"name", "Ada"}};
        user.update(c.profile);
        server.on("GET", "/api/v3/users/me", profileAnswer(user));
        // The refresh is forced because the profile of the previous case would still be fresh and
        // would be returned instead.
        runTask(phone->refreshedProfile(true));
        EXPECT_EQ(phone->userNumberDisplay(), c.display) << c.name;
    }
}

// A withdrawal stops the heartbeats until the phone is resumed (a sign-out
// that could not remove the session); once stopped, the page's own report of
// the disconnect the stop asked for withdraws nothing again.
TEST_F(PhoneCoordinatorTest, AWithdrawnPresenceIsResumedOrStaysWithdrawnOnce)
{
    startConnected();
    ASSERT_TRUE(eventually([&] { return count("PUT", "/api/v3/telephony/desktop-presence") == 1; }));
    // The task ends only after the DELETE has been made, so the count is checked at once, without
    // polling.
    runTask(phone->withdrawPresence());
    EXPECT_EQ(count("DELETE", "/api/v3/telephony/desktop-presence"), 1);
    EXPECT_EQ(body("DELETE", "/api/v3/telephony/desktop-presence")["readinessState"], "not_ready");

    phone->resumePresence();
    // The second heartbeat comes without running out a presence period, so resuming announces the
    // phone again straight away.
    ASSERT_TRUE(eventually([&] { return count("PUT", "/api/v3/telephony/desktop-presence") == 2; }));
    EXPECT_TRUE(phone->isStarted());

    runTask(phone->withdrawPresence());
    EXPECT_EQ(count("DELETE", "/api/v3/telephony/desktop-presence"), 2);
    phone->stop();
    reportConnection(TelnyxConnectionState::idle());
    // Queued events are delivered first and then the loop runs on for 50 ms, which gives a third
    // DELETE the chance to show itself before the count is checked.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    QTest::qWait(50);
    EXPECT_EQ(count("DELETE", "/api/v3/telephony/desktop-presence"), 2) << "withdrawn once, before the stop";
}
