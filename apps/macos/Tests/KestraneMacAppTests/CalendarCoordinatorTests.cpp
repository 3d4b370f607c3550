// The calendar coordinator: its prompt and match rules as tables, and its
// refresh loop, clock, failures and account boundary against a scripted
// service on loopback.
#include <KestraneMac/App/CalendarCoordinator.h>

#include <KestraneMacTestSupport/ArtifactAPITestSupport.h>
#include <KestraneMacTestSupport/CalendarTestSupport.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/ControllableSleeper.h>
#include <KestraneTestSupport/ManualClock.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using KestraneMac::CalendarCoordinator;
using KestraneMac::CalendarEvent;
using KestraneTestSupport::ScriptedResponse;

// The rule tables and the fixture's clock are built from this one UTC instant, so edges such as
// 900 s against 901 s are exact whatever the machine's time or zone.
const QDateTime calendarTestNoon(QDate(2026, 3, 6), QTime(12, 0), Qt::UTC);

using CalendarTestSupport::calendarEvent;
using CalendarTestSupport::calendarEventIDs;

// The default of two attendees matters: one attendee is too few for the prompt, so a case that
// leaves the count out qualifies on that point. An invalid QDateTime passed as the start plays the
// part of an unreadable one.
CalendarEvent calendarTestEvent(const QString& id, const QDateTime& start, std::int64_t attendees = 2, bool allDay = false)
{
    CalendarEvent event = calendarEvent(id, start, 30, attendees);
    event.title = QStringLiteral("Event ") + id;
    event.allDay = allDay;
    return event;
}

// Reduces the result to an id so that it compares with a plain string. An absent event becomes an
// empty optional, which equals no string, so the expectation fails instead of dereferencing
// nothing.
std::optional<QString> calendarTestID(const std::optional<CalendarEvent>& event)
{
    return event ? std::optional(event->eventId) : std::nullopt;
}

} // namespace

// The window is closed at both ends: an event qualifies while its start lies from 900 s before now
// to 60 s after it. The pairs 60/61 and 900/901 pin each end to the second, so changing a <= into
// a < in the rule breaks a row here.
TEST(CalendarCoordinatorRules, ThePromptOffersAnEventFromAMinuteBeforeUntilFifteenMinutesAfterItsStart)
{
    const QDateTime d = calendarTestNoon;
    struct Case {
        const char* name;
        CalendarEvent event;
        // Maps an event id to the instant its dismissal ends. A dismissal that ends exactly now is
        // already over, so {"a", d} still offers the event while {"a", d + 1 s} holds it back.
        std::map<QString, QDateTime> dismissed;
        bool offered;
    };
    const std::vector<Case> cases{
        {"starts in 60 s", calendarTestEvent("a", d.addSecs(60)), {}, true},
        {"starts in 61 s", calendarTestEvent("a", d.addSecs(61)), {}, false},
        {"started 900 s ago", calendarTestEvent("a", d.addSecs(-900)), {}, true},
        {"started 901 s ago", calendarTestEvent("a", d.addSecs(-901)), {}, false},
        {"one attendee", calendarTestEvent("a", d, 1), {}, false},
        {"two attendees", calendarTestEvent("a", d, 2), {}, true},
        {"all day", calendarTestEvent("a", d, 5, true), {}, false},
        {"unreadable start", calendarTestEvent("a", QDateTime()), {}, false},
        {"dismissal ending now", calendarTestEvent("a", d), {{"a", d}}, true},
        {"dismissal ending later", calendarTestEvent("a", d), {{"a", d.addSecs(1)}}, false},
        {"another event dismissed", calendarTestEvent("a", d), {{"b", d.addSecs(1800)}}, true},
    };
    for (const Case& c : cases) {
        // Each case passes a list of one event, so an empty result can come from nothing but that
        // event's own start, attendees, all-day flag or dismissal.
        const auto offered = CalendarCoordinator::scheduledPromptEvent({c.event}, d, c.dismissed);
        EXPECT_EQ(offered.has_value(), c.offered) << c.name;
    }

    // The first qualifying event in list (start) order wins.
    const std::vector<CalendarEvent> two{calendarTestEvent("early", d.addSecs(-300)), calendarTestEvent("late", d.addSecs(30))};
    // Both events qualify: one began 300 s ago, the other begins in 30 s. The result goes by
    // position in the list, not by which start is nearest to now, so callers depend on the list
    // being sorted.
    EXPECT_EQ(calendarTestID(CalendarCoordinator::scheduledPromptEvent(two, d, {})), QStringLiteral("early"));
}

// This rule differs from the prompt's in two ways. The future end is closed at now itself, so an
// event starting in 1 s is offered by the prompt but not matched to a capture. Attendees do not
// count, so a meeting with one attendee still matches.
TEST(CalendarCoordinatorRules, ACaptureMatchesTheTimedEventThatStartedAtMostFifteenMinutesEarlier)
{
    const QDateTime d = calendarTestNoon;
    struct Case {
        const char* name;
        CalendarEvent event;
        bool matched;
    };
    const std::vector<Case> cases{
        {"starts now", calendarTestEvent("a", d), true},
        {"started 900 s ago", calendarTestEvent("a", d.addSecs(-900)), true},
        {"started 901 s ago", calendarTestEvent("a", d.addSecs(-901)), false},
        {"starts in 1 s", calendarTestEvent("a", d.addSecs(1)), false},
        {"one attendee", calendarTestEvent("a", d, 1), true},
        {"all day", calendarTestEvent("a", d, 2, true), false},
        {"unreadable start", calendarTestEvent("a", QDateTime()), false},
    };
    // The instant passed in is the capture's own moment, and the event's start is measured back
    // from it.
    for (const Case& c : cases)
        EXPECT_EQ(CalendarCoordinator::calendarMatch(std::vector{c.event}, d).has_value(), c.matched) << c.name;
}

TEST(CalendarCoordinatorRules, EventsAreOrderedByStartWithUnreadableStartsLast)
{
    const QDateTime ten(QDate(2026, 3, 6), QTime(10, 0), Qt::UTC);
    // The answer comes unsorted, with the unreadable start in second place, so it has to move
    // behind every dated event. A and B tie at 10:00 and come out with A first.
    const std::vector<CalendarEvent> answered{calendarTestEvent("half-past", ten.addSecs(1800)),
                                              calendarTestEvent("unreadable", QDateTime()),
                                              calendarTestEvent("A", ten), calendarTestEvent("B", ten)};
    EXPECT_EQ(calendarEventIDs(CalendarCoordinator::sortedEvents(answered)),
              (QStringList{"A", "B", "half-past", "unreadable"}));
}

namespace {

// A coordinator over a signed-in client of the loopback server, on a manual
// wall clock and a sleeper the test lets run out.
class CalendarCoordinatorTest : public KestraneMacTests::ArtifactAPITest {
protected:
    // The clock is set before the coordinator is built, so whatever the coordinator reads from it,
    // at construction or later, is noon and not the manual clock's own initial value.
    CalendarCoordinatorTest()
    {
        clock.set(calendarTestNoon);
        coordinator = std::make_unique<CalendarCoordinator>(
            client, CalendarCoordinator::Environment{clock.clock(), sleeper.sleeper()});
    }

    // Scripts both halves of a successful refresh: the status that says connected, then the
    // events. Calling it again, or calling server.on for one of these paths, replaces the earlier
    // answer, which is how the tests change the service's mind between refreshes.
    void answerConnected(const std::vector<CalendarEvent>& events)
    {
        server.on("GET", statusPath, ScriptedResponse::json(200, CalendarTestSupport::calendarConnectionBody(true)));
        server.on("GET", eventsPath, ScriptedResponse::json(200, CalendarTestSupport::calendarEventsBody(events)));
    }
    // Counts what the server has recorded since the test began, so expectations are running totals
    // and not counts per refresh. The method matters because disconnecting sends DELETE to the
    // same path that the status is read from.
    int requests(const QString& path, const QByteArray& method = "GET") { return int(server.requests(method, path).size()); }
    // Runs one refresh to its end before returning. A test that has to act while a refresh is
    // under way calls the coordinator directly and keeps the task.
    void refresh(bool silently) { KestraneTestSupport::runTask(coordinator->refresh(silently)); }

    const QString statusPath = QStringLiteral("/api/v4/calendar/google");
    const QString eventsPath = QStringLiteral("/api/v4/calendar/events");
    KestraneTestSupport::ManualClock clock;
    KestraneTestSupport::ControllableSleeper sleeper;
    // Declared after the clock and the sleeper so that it is destroyed before them: members go in
    // reverse order, and the coordinator's environment is made from both.
    std::unique_ptr<CalendarCoordinator> coordinator;
};

} // namespace

// Until a first answer arrives the connection is loading(), whereas stop() leaves notConnected().
// Nothing has been requested at this point, so the refreshing flag is down even though the
// connection reads as loading.
TEST_F(CalendarCoordinatorTest, ANewCoordinatorIsLoadingWithNothingToOffer)
{
    EXPECT_EQ(coordinator->connection(), KestraneMac::CalendarConnection::loading());
    EXPECT_TRUE(coordinator->events().empty());
    EXPECT_FALSE(coordinator->isRefreshing());
    EXPECT_FALSE(coordinator->errorMessage());
    EXPECT_FALSE(coordinator->lastRefreshedAt());
    EXPECT_FALSE(coordinator->scheduledPromptCandidate());
    EXPECT_FALSE(coordinator->isStarted());
}

// The loop is refresh, wait 300 s, refresh again. The test steers it through the sleeper: a new
// entry among the waits means the refresh before it has finished, and releasing a wait starts the
// next one.
TEST_F(CalendarCoordinatorTest, StartingRefreshesAtOnceThenEveryFiveMinutesInOneLoop)
{
    // The later event is listed first, so the order checked below shows that a refresh stores its
    // events sorted by start.
    answerConnected({calendarTestEvent("later", calendarTestNoon.addSecs(3600)), calendarTestEvent("soon", calendarTestNoon.addSecs(30))});
    coordinator->setErrorMessage(QStringLiteral("old"));
    coordinator->start();
    // A second start while started must not add a second loop. If it did, the request counts of 1
    // and the single recorded wait below would double.
    coordinator->start();
    // The loop asks for a wait after its refresh is over, so once one is pending the counts and
    // the stored state below are settled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sleeper.pending() != nullptr; }, 10000));
    EXPECT_EQ(requests(statusPath), 1);
    EXPECT_EQ(requests(eventsPath), 1);
    EXPECT_EQ(calendarEventIDs(coordinator->events()), (QStringList{"soon", "later"}));
    EXPECT_EQ(coordinator->lastRefreshedAt(), calendarTestNoon);
    EXPECT_EQ(coordinator->connection().email, QStringLiteral("pat@example.com"));
    // The first refresh is not silent: it clears the old text.
    EXPECT_FALSE(coordinator->errorMessage());
    // One wait of 300 s and no others: the five-second movement of now does not pass through this
    // sleeper.
    ASSERT_EQ(sleeper.durations(), (std::vector<std::chrono::milliseconds>{std::chrono::seconds(300)}));

    // The event starting in 30 s is offered as the scheduled meeting.
    const auto candidate = coordinator->scheduledPromptCandidate();
    ASSERT_TRUE(candidate);
    // The signature is a fixed prefix, a bar and the event id, so the same event gives the same
    // signature from one refresh to the next.
    EXPECT_EQ(candidate->signature, QStringLiteral("google-calendar|soon"));
    EXPECT_EQ(candidate->applicationName, QStringLiteral("Google Calendar"));
    EXPECT_EQ(candidate->title, QStringLiteral("Event soon"));
    EXPECT_EQ(candidate->calendarEventID, QStringLiteral("soon"));
    EXPECT_EQ(candidate->startAt, calendarTestNoon.addSecs(30));
    EXPECT_TRUE(candidate->isScheduled);

    // The next refresh comes when the wait runs out, and is silent.
    server.on("GET", statusPath, ScriptedResponse::json(503, R"({"message":"Calendar resting"})"));
    // Moving the clock does not end the wait; releaseNext does that. The clock goes to 12:05
    // first, so a refresh that wrongly recorded itself as successful would be seen in
    // lastRefreshedAt below.
    clock.advance(std::chrono::minutes(5));
    ASSERT_TRUE(sleeper.releaseNext());
    // The second wait shows that the loop survives a failed refresh: it reports nothing, keeps
    // what it had and goes back to sleep for the next turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sleeper.waits.size() == 2; }, 10000));
    EXPECT_EQ(requests(statusPath), 2);
    EXPECT_FALSE(coordinator->errorMessage());
    EXPECT_EQ(calendarEventIDs(coordinator->events()), (QStringList{"soon", "later"}));
    EXPECT_EQ(coordinator->lastRefreshedAt(), calendarTestNoon);
    EXPECT_FALSE(coordinator->isRefreshing());

    // Stop ends the loop's wait; a new start refreshes at once, not silently.
    coordinator->stop();
    // The wait is ended from the event loop some time after stop() returns, so it is polled for
    // and not checked at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sleeper.waits.back()->ended; }, 10000));
    EXPECT_FALSE(coordinator->isStarted());
    answerConnected({});
    coordinator->setErrorMessage(QStringLiteral("kept until the next refresh"));
    coordinator->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sleeper.waits.size() == 3; }, 10000));
    // The running total of three is the first start, the periodic refresh that got 503, and this
    // restart. The restart did not have to wait out the rest of the old five minutes.
    EXPECT_EQ(requests(statusPath), 3);
    EXPECT_FALSE(coordinator->errorMessage());
}

// The tick runs in real time, while the value it publishes is read from the manual clock. This
// test therefore takes real seconds to run, and its timeouts must stay longer than the five-second
// period.
TEST_F(CalendarCoordinatorTest, TheClockMovesNowEveryFiveSecondsWhileStarted)
{
    server.on("GET", statusPath, ScriptedResponse::json(200, CalendarTestSupport::calendarConnectionBody(false)));
    coordinator->start();
    EXPECT_EQ(coordinator->now(), calendarTestNoon);
    QSignalSpy moved(coordinator.get(), &CalendarCoordinator::nowChanged);
    // Seven seconds is deliberately not a multiple of five: now has to become the clock's reading
    // of 12:00:07, which adding five seconds per tick would not give.
    clock.advance(std::chrono::seconds(7));
    ASSERT_TRUE(moved.wait(15000));
    EXPECT_EQ(coordinator->now(), calendarTestNoon.addSecs(7));

    coordinator->stop();
    clock.advance(std::chrono::seconds(7));
    // Six seconds is longer than one period, and the clock has already moved on, so a tick that
    // outlived stop() would emit here.
    EXPECT_FALSE(moved.wait(6000));
    EXPECT_EQ(coordinator->now(), calendarTestNoon.addSecs(7));
}

TEST_F(CalendarCoordinatorTest, ARefreshAskedForWhileOneRunsReturnsAtOnce)
{
    // Holding the status answer parks the first refresh in the middle of its work, with its flag
    // up, for as long as the test needs.
    server.on("GET", statusPath, ScriptedResponse::json(200, CalendarTestSupport::calendarConnectionBody(true)).heldUntilReleased());
    server.on("GET", eventsPath, ScriptedResponse::json(200, CalendarTestSupport::calendarEventsBody({calendarTestEvent("a", calendarTestNoon)})));
    QSignalSpy refreshing(coordinator.get(), &CalendarCoordinator::isRefreshingChanged);
    // The task starts on the call and is kept, so that it can be run to its end once the server
    // lets go of the answer.
    auto first = coordinator->refresh(false);
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(coordinator->isRefreshing());
    // This would not return if the second refresh waited for the first, because the first cannot
    // finish until releaseHeld below.
    refresh(true);
    // The refresh that was turned away must leave the flag alone; it belongs to the one still
    // running.
    EXPECT_TRUE(coordinator->isRefreshing());
    EXPECT_EQ(requests(statusPath), 1);
    server.releaseHeld();
    KestraneTestSupport::runTask(std::move(first));
    EXPECT_FALSE(coordinator->isRefreshing());
    // Two changes, up and down, both from the first refresh. The skipped one emits nothing.
    EXPECT_EQ(refreshing.count(), 2);
    EXPECT_EQ(requests(statusPath), 1);
    EXPECT_EQ(calendarEventIDs(coordinator->events()), QStringList{"a"});
}

TEST_F(CalendarCoordinatorTest, ACalendarThatIsNotConnectedEmptiesTheEventsWithoutAskingForThem)
{
    answerConnected({calendarTestEvent("a", calendarTestNoon)});
    refresh(false);
    ASSERT_EQ(coordinator->events().size(), 1u);
    server.on("GET", statusPath, ScriptedResponse::json(200, CalendarTestSupport::calendarConnectionBody(false)));
    clock.advance(std::chrono::minutes(1));
    refresh(false);
    EXPECT_TRUE(coordinator->events().empty());
    EXPECT_FALSE(coordinator->connection().connected);
    // A status of not connected counts as a completed refresh, so the time moves on to 12:01.
    EXPECT_EQ(coordinator->lastRefreshedAt(), calendarTestNoon.addSecs(60));
    // The one events request comes from the first refresh. The second stopped after reading the
    // status.
    EXPECT_EQ(requests(eventsPath), 1);
}

TEST_F(CalendarCoordinatorTest, FailuresShowOnlyWhenNotSilentAndKeepTheEvents)
{
    answerConnected({calendarTestEvent("a", calendarTestNoon)});
    refresh(false);

    // The events call fails: the status just read stays, so do the events.
    server.on("GET", statusPath, ScriptedResponse::json(200, CalendarTestSupport::calendarConnectionBody(true, QStringLiteral("new@example.com"))));
    server.on("GET", eventsPath, ScriptedResponse::json(500, R"({"message":"Events are unavailable."})"));
    clock.advance(std::chrono::minutes(1));
    refresh(false);
    EXPECT_EQ(coordinator->errorMessage(), QStringLiteral("Events are unavailable."));
    EXPECT_EQ(coordinator->connection().email, QStringLiteral("new@example.com"));
    EXPECT_EQ(calendarEventIDs(coordinator->events()), QStringList{"a"});
    // The clock stands at 12:01, but the time stays at noon because a refresh counts when both
    // calls succeed, not when the status alone does.
    EXPECT_EQ(coordinator->lastRefreshedAt(), calendarTestNoon);
    EXPECT_FALSE(coordinator->isRefreshing());

    // A dropped connection while silent leaves the text; a silent success too.
    server.on("GET", statusPath, ScriptedResponse::dropped());
    refresh(true);
    EXPECT_EQ(coordinator->errorMessage(), QStringLiteral("Events are unavailable."));
    // A silent refresh still stores its result, so the events empty while the old error text
    // stays. The refresh that is not silent, further down, is what clears the text.
    answerConnected({});
    refresh(true);
    EXPECT_EQ(coordinator->errorMessage(), QStringLiteral("Events are unavailable."));
    EXPECT_TRUE(coordinator->events().empty());
    refresh(false);
    EXPECT_FALSE(coordinator->errorMessage());
}

// Both ways of having no usable session lead to the callback, even on a silent refresh, and remove
// any older error text. The first half needs the stored session, so the keychain is cleared after
// it.
TEST_F(CalendarCoordinatorTest, ARejectedOrMissingSessionAsksForSignInOnceInsteadOfShowingAnError)
{
    int signIns = 0;
    coordinator->onAuthenticationRequired = [&]() -> QCoro::Task<void> {
        ++signIns;
        // The callback has to return a task, and co_return is what makes this lambda a coroutine
        // that produces one.
        co_return;
    };
    // Rejected even after the session was renewed.
    answerRefresh();
    server.on("GET", statusPath, ScriptedResponse::json(401, R"({"message":"Unauthorized"})"));
    coordinator->setErrorMessage(QStringLiteral("earlier"));
    refresh(true);
    EXPECT_EQ(signIns, 1);
    EXPECT_FALSE(coordinator->errorMessage());
    EXPECT_FALSE(coordinator->isRefreshing());

    // No stored session at all.
    KestraneMacTests::clearTestKeychain(*store);
    coordinator->setErrorMessage(QStringLiteral("earlier"));
    refresh(false);
    EXPECT_EQ(signIns, 2);
    EXPECT_FALSE(coordinator->errorMessage());

    // Without a callback the text is only cleared.
    coordinator->onAuthenticationRequired = nullptr;
    coordinator->setErrorMessage(QStringLiteral("earlier"));
    refresh(false);
    EXPECT_FALSE(coordinator->errorMessage());
    EXPECT_FALSE(coordinator->isRefreshing());
}

TEST_F(CalendarCoordinatorTest, DisconnectTakesTheServicesAnswerAndAFailureKeepsEverything)
{
    answerConnected({calendarTestEvent("a", calendarTestNoon)});
    refresh(false);
    coordinator->dismissUntil(QStringLiteral("a"), calendarTestNoon.addSecs(1800));
    int signIns = 0;
    coordinator->onAuthenticationRequired = [&]() -> QCoro::Task<void> {
        ++signIns;
        co_return;
    };

    // Rejected even with a renewed session: an error like any other here.
    answerRefresh();
    server.on("DELETE", statusPath, ScriptedResponse::json(401, R"({"message":"Not yours to disconnect."})"));
    KestraneTestSupport::runTask(coordinator->disconnect());
    EXPECT_EQ(coordinator->errorMessage(), QStringLiteral("Not yours to disconnect."));
    EXPECT_EQ(signIns, 0);
    EXPECT_TRUE(coordinator->connection().connected);
    EXPECT_EQ(coordinator->events().size(), 1u);
    // The dismissal must survive a failed disconnect along with the events; otherwise a dismissed
    // event would be offered again.
    EXPECT_EQ(coordinator->dismissedUntil().size(), 1u);

    server.on("DELETE", statusPath, ScriptedResponse::json(200, CalendarTestSupport::calendarConnectionBody(false)));
    KestraneTestSupport::runTask(coordinator->disconnect());
    // The status is taken from the body of the service's DELETE answer, so no further status
    // request is needed.
    EXPECT_EQ(coordinator->connection().status, QStringLiteral("not_connected"));
    EXPECT_TRUE(coordinator->events().empty());
    EXPECT_TRUE(coordinator->dismissedUntil().empty());
    // Disconnecting leaves the text for the user to acknowledge.
    EXPECT_EQ(coordinator->errorMessage(), QStringLiteral("Not yours to disconnect."));
}

// The checks follow stop() with no waiting in between, so the account's data has to be gone by the
// time stop() returns. The last refresh time and the error text are not treated as the account's
// data and stay.
TEST_F(CalendarCoordinatorTest, StopForgetsTheAccountButKeepsTheErrorText)
{
    answerConnected({calendarTestEvent("a", calendarTestNoon)});
    refresh(false);
    coordinator->dismissUntil(QStringLiteral("a"), calendarTestNoon.addSecs(1800));
    coordinator->setErrorMessage(QStringLiteral("shown"));
    coordinator->stop();
    EXPECT_EQ(coordinator->connection(), KestraneMac::CalendarConnection::notConnected());
    EXPECT_TRUE(coordinator->events().empty());
    EXPECT_TRUE(coordinator->dismissedUntil().empty());
    EXPECT_EQ(coordinator->errorMessage(), QStringLiteral("shown"));
    EXPECT_EQ(coordinator->lastRefreshedAt(), calendarTestNoon);
    // Looking up no id and looking up an id that has been forgotten both give nothing.
    EXPECT_FALSE(coordinator->event(std::nullopt));
    EXPECT_FALSE(coordinator->event(QStringLiteral("a")));
}

// stop() draws a line between accounts. Work begun before it may still be waiting on the network,
// and must neither write its result afterwards nor hold the refreshing flag against the account
// that follows.
TEST_F(CalendarCoordinatorTest, WorkOfTheAccountBeforeStopWritesNothingAndDoesNotBlockTheNextRefresh)
{
    // A refresh held at the events call, and a disconnect held too.
    server.on("GET", statusPath, ScriptedResponse::json(200, CalendarTestSupport::calendarConnectionBody(true, QStringLiteral("first@example.com"))));
    server.on("GET", eventsPath, ScriptedResponse::json(200, CalendarTestSupport::calendarEventsBody({calendarTestEvent("first", calendarTestNoon)})).heldUntilReleased());
    server.on("DELETE", statusPath, ScriptedResponse::json(500, R"({"message":"Disconnect failed"})").heldUntilReleased());
    auto refreshing = coordinator->refresh(false);
    auto disconnecting = coordinator->disconnect();
    // Both requests have to be parked at the server before stop() is called, or the test would not
    // show what happens to answers already on their way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests(eventsPath) == 1 && requests(statusPath, "DELETE") == 1; }, 10000));
    ASSERT_TRUE(coordinator->isRefreshing());

    coordinator->stop();
    // The flag drops at once although the held request is still open. If it waited for that
    // request, the refresh below would be turned away as a duplicate.
    EXPECT_FALSE(coordinator->isRefreshing());

    // The next account's first refresh is not skipped.
    server.on("GET", statusPath,
              ScriptedResponse::json(200, R"({"connected":false,"provider":"google","status":"second_account"})"));
    refresh(false);
    // One status request per account. The second account is not connected, so it never reaches the
    // events route, which is still scripted to hold its answer.
    EXPECT_EQ(requests(statusPath), 2);
    EXPECT_EQ(coordinator->connection().status, QStringLiteral("second_account"));

    // The first account's answers arrive late and write nothing.
    QSignalSpy events(coordinator.get(), &CalendarCoordinator::eventsChanged);
    QSignalSpy errors(coordinator.get(), &CalendarCoordinator::errorMessageChanged);
    QSignalSpy connections(coordinator.get(), &CalendarCoordinator::connectionChanged);
    QSignalSpy flags(coordinator.get(), &CalendarCoordinator::isRefreshingChanged);
    server.releaseHeld();
    KestraneTestSupport::runTask(std::move(refreshing));
    KestraneTestSupport::runTask(std::move(disconnecting));
    // Counts cannot be negative, so a sum of zero means that none of the four signals was emitted,
    // neither for the late event list nor for the failed disconnect.
    EXPECT_EQ(events.count() + errors.count() + connections.count() + flags.count(), 0);
    EXPECT_TRUE(coordinator->events().empty());
    EXPECT_FALSE(coordinator->errorMessage());
    EXPECT_EQ(coordinator->connection().status, QStringLiteral("second_account"));
}
