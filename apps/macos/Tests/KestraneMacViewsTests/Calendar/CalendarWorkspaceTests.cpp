// The calendar screen: its rules as tables, then the screen driven by object
// name over a coordinator of a scripted service on loopback, in US English in
// New York on a fixed wall clock, with a gallery of its states.
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneMac/App/CalendarCoordinator.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneDesignSystem/KestraneGoogleButton.h>
#include <KestraneDesignSystem/KestraneIconButton.h>
#include <KestraneMac/Networking/WebAuthenticationSession.h>
#include <KestraneMac/Views/Calendar/CalendarEventRow.h>
#include <KestraneMac/Views/Calendar/CalendarWorkspace.h>
#include <KestraneMac/Views/Calendar/GoogleCalendarConnection.h>

#include <KestraneMacTestSupport/ArtifactAPITestSupport.h>
#include <KestraneMacTestSupport/CalendarTestSupport.h>
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/ManualClock.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <climits>
#include <map>

#include <KestraneTestSupport/ScreenTestSupport.h>
#include <KestraneTestSupport/ScrolledListTestSupport.h>

#include <gtest/gtest.h>


namespace {

using KestraneMac::CalendarEvent;
using KestraneMac::CalendarEventRow;
using KestraneMac::CalendarWorkspace;
using KestraneMac::CapturePhase;
using KestraneTestSupport::ScriptedResponse;

// Checks the calendar screen on two levels. The rule tests call static functions of the workspace
// and its rows with tables of input, with no window. The screen tests build the real workspace
// over a coordinator that talks to a scripted server: a test sets the answers, shows or refreshes
// the screen, then reads widgets by object name. Answers must be set before the request that
// should meet them. The locale, zone and time fixed here are given to both levels, so day labels
// and clock times do not depend on the machine.
const QLocale calendarScreenLocale(QLocale::English, QLocale::UnitedStates);
// New York is five hours behind UTC on the fixed day and goes to four on Sunday 9 March, so events
// a few days ahead cross the change.
const QTimeZone calendarScreenZone("America/New_York");
// Friday 7 March 2025, 15:00 in New York.
const QDateTime calendarScreenNow(QDate(2025, 3, 7), QTime(20, 0), Qt::UTC);

using CalendarTestSupport::calendarEvent;
using CalendarTestSupport::calendarEventIDs;
using CalendarTestSupport::calendarTime;

} // namespace

TEST(CalendarWorkspaceRules, TheBodyFollowsTheCoordinatorAlone)
{
    using Body = CalendarWorkspace::Body;
    // While a refresh runs, having no events gives the checking body whether connected or not, and
    // having events keeps the list up. Without a refresh, the connection alone decides: leftover
    // events do not hide the connect card.
    const struct {
        bool refreshing, hasEvents, connected;
        Body body;
    } cases[] = {
        {true, false, false, Body::checking},   {true, false, true, Body::checking},
        {true, true, true, Body::connected},    {false, false, false, Body::connectCard},
        {false, true, false, Body::connectCard}, {false, false, true, Body::connected},
    };
    // The three flags are printed on failure as digits, so "101" means refreshing, no events,
    // connected.
    for (const auto& c : cases)
        EXPECT_EQ(CalendarWorkspace::body(c.refreshing, c.hasEvents, c.connected), c.body)
            << c.refreshing << c.hasEvents << c.connected;
}

TEST(CalendarWorkspaceRules, VisibleEventsGroupByTheirStartDayWithLabels)
{
    const QDateTime now = calendarScreenNow;
    // Its start is readable and is right now, but the end is not, so nothing shows that it is
    // still going on. It is left out.
    CalendarEvent unreadableEnd = calendarEvent("unreadable-end", now, 30);
    unreadableEnd.endAt = "soon";
    // The opposite case: the end can be read and lies ahead, so the event stays even though its
    // day is unknown.
    CalendarEvent unreadableStart = calendarEvent("unreadable-start", now, 30);
    unreadableStart.startAt = "later";
    // Ran from 15:00 to 16:00 yesterday. Being marked all-day does not keep it listed past its
    // end.
    CalendarEvent allDayOver = calendarEvent("all-day-over", now.addDays(-1), 60);
    allDayOver.allDay = true;
    // The edges are close to now on purpose. "ended" ran from 14:00 to 14:59, one minute before
    // now, while "under-way" runs from 14:50 to 15:20. "multi-day" lasts 5,760 minutes from
    // Wednesday, so it is still on although it started before today.
    const std::vector<CalendarEvent> events{
        calendarEvent("multi-day", now.addDays(-2), 4 * 24 * 60), // started Wednesday, still on
        calendarEvent("ended", now.addSecs(-3600), 59),
        calendarEvent("under-way", now.addSecs(-600), 30),
        unreadableEnd,
        allDayOver,
        calendarEvent("tonight", now.addSecs(3 * 3600), 30), // 18:00 in New York, 23:00 UTC
        calendarEvent("late", now.addSecs(8 * 3600), 30),     // 23:00 in New York, the 8th in UTC
        calendarEvent("tomorrow", now.addDays(1), 30),
        calendarEvent("sunday", now.addDays(2), 30),
        unreadableStart,
    };
    const auto visible = CalendarWorkspace::visibleEvents(events, now);
    // An event is kept by its end, not its start, and the order it came in is preserved.
    EXPECT_EQ(calendarEventIDs(visible),
              (QStringList{"multi-day", "under-way", "tonight", "late", "tomorrow", "sunday", "unreadable-start"}));

    // Five days: Wednesday, today, tomorrow, Sunday, and one for the event whose start cannot be
    // read.
    const auto groups = CalendarWorkspace::groupedEvents(visible, calendarScreenZone);
    ASSERT_EQ(groups.size(), 5u);
    const QDate today(2025, 3, 7);
    QStringList labels;
    for (const auto& group : groups)
        labels << CalendarWorkspace::dayLabel(group.day, today, calendarScreenLocale, calendarScreenZone);
    EXPECT_EQ(labels.mid(0, 4), (QStringList{"Wednesday, Mar 5", "Today", "Tomorrow", "Sunday, Mar 9"}));
    // "late" starts at 04:00 on the 8th in UTC but at 23:00 on the 7th in New York. Grouping by
    // the UTC date would put it under Tomorrow.
    EXPECT_EQ(calendarEventIDs(groups[1].events), (QStringList{"under-way", "tonight", "late"}));
    EXPECT_EQ(calendarEventIDs(groups[4].events), QStringList{"unreadable-start"});
    // A day this far ahead sorts the unreadable start after every real one.
    EXPECT_GT(groups[4].day, QDate(9000, 1, 1));
}

TEST(CalendarWorkspaceRules, RowTextsForTimesPeopleAndPlaces)
{
    // The locale writes a narrow no-break space between the time and PM. An ordinary space looks
    // the same in a failure message but does not compare equal.
    const QString narrow = QString(QChar(0x202F));
    CalendarEvent timed = calendarEvent("timed", calendarScreenNow, 45, 0);
    CalendarEvent allDay = calendarEvent("all-day", calendarScreenNow, 24 * 60, 1);
    allDay.allDay = true;
    CalendarEvent unreadable = calendarEvent("unreadable", calendarScreenNow, 30, 12);
    unreadable.startAt = "tbd";
    unreadable.endAt = "tbd";
    // The timed event has no attendees and so no people text, rather than a zero. An all-day event
    // has no end time, and an unreadable time becomes a dash, also without an end.
    const struct {
        CalendarEvent event;
        QString time;
        std::optional<QString> end;
        std::optional<QString> people;
    } cases[] = {
        {timed, "3:00" + narrow + "PM", "3:45" + narrow + "PM", std::nullopt},
        {allDay, "All day", std::nullopt, "1 people"},
        {unreadable, QStringLiteral("\u2014"), std::nullopt, "12 people"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CalendarEventRow::timeText(c.event, calendarScreenLocale, calendarScreenZone), c.time) << c.event.eventId.toStdString();
        EXPECT_EQ(CalendarEventRow::endTimeText(c.event, calendarScreenLocale, calendarScreenZone), c.end) << c.event.eventId.toStdString();
        EXPECT_EQ(CalendarEventRow::attendeeText(c.event), c.people) << c.event.eventId.toStdString();
    }

    // A location that begins with lower-case "http" is left out of the row, even when it is not a
    // whole address, as with "http-room". Other text is shown as it came.
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> locations{
        {std::nullopt, std::nullopt},
        {"https://meet.example.com/abc", std::nullopt},
        {"http-room", std::nullopt},
        {"HTTPS://MEET.EXAMPLE.COM", "HTTPS://MEET.EXAMPLE.COM"},
        {"Room 4, Harbour Office", "Room 4, Harbour Office"},
    };
    // The same event is reused, its location replaced on each turn.
    for (const auto& [location, shown] : locations) {
        timed.location = location;
        EXPECT_EQ(CalendarEventRow::locationText(timed), shown) << location.value_or("none").toStdString();
    }

    timed.joinUrl = QUrl("https://meet.example.com/abc");
    // The title depends on the link alone: the all-day event has none and offers a plain capture.
    EXPECT_EQ(CalendarEventRow::captureTitle(timed), "Join & Capture");
    EXPECT_EQ(CalendarEventRow::captureTitle(allDay), "Capture");

    // A new capture may start when none is in progress: at the default phase, once the last one is
    // queued, or after it failed. Everything from asking for permissions to finalizing or
    // cancelling blocks it, a paused recording included.
    const std::vector<std::pair<CapturePhase, bool>> phases{
        {CapturePhase(), true},
        {CapturePhase{CapturePhase::Recording{calendarScreenNow, 0}}, false},
        {CapturePhase{CapturePhase::Paused{calendarScreenNow, calendarScreenNow, 0}}, false},
        {CapturePhase{CapturePhase::RequestingPermissions{}}, false},
        {CapturePhase{CapturePhase::Preparing{}}, false},
        {CapturePhase{CapturePhase::Finalizing{}}, false},
        {CapturePhase{CapturePhase::Cancelling{}}, false},
        {CapturePhase{CapturePhase::Queued{QUuid()}}, true},
        {CapturePhase{CapturePhase::Failed{"No microphone"}}, true},
    };
    // The index is printed because a phase has no short text of its own here.
    for (std::size_t i = 0; i < phases.size(); ++i)
        EXPECT_EQ(CalendarEventRow::capturesAllowed(phases[i].first), phases[i].second) << i;
}

namespace {

// Fixture for the screen tests. The base class supplies the scripted server and the client; this
// adds the app model, the coordinator and the sign-in session that the workspace is built on.
class CalendarWorkspaceTest : public KestraneMacTests::ArtifactAPITest {
protected:
    // The server and client belong to the base class, so they are ready when the harness and
    // coordinator are built from them.
    CalendarWorkspaceTest() : harness(server.baseURL()), calendar(client)
    {
        clock.set(calendarScreenNow);
        // Reports that the consent page was opened without opening one. Nothing ever comes back,
        // so a sign-in stays pending until the test cancels it.
        session.setOpener([this](const QUrl&) { return true; });
        answerNotConnected();
    }

    // The answer each test starts with. Setting another for the same route replaces it for later
    // requests.
    void answerNotConnected()
    {
        server.on("GET", statusPath,
                  ScriptedResponse::json(200, R"({"connected":false,"provider":"google","status":"not_connected"})"));
    }
    // Sets both routes together, since a connected account is followed by its events. Without an
    // address the status still says connected, and the screen has to name the account some other
    // way.
    void answerConnected(const std::vector<CalendarEvent>& events, bool withEmail = true)
    {
        server.on("GET", statusPath,
                  ScriptedResponse::json(200, CalendarTestSupport::calendarConnectionBody(
                                                  true, withEmail ? std::optional(QStringLiteral("pat@example.com")) : std::nullopt)));
        server.on("GET", eventsPath, ScriptedResponse::json(200, CalendarTestSupport::calendarEventsBody(events)));
    }

    // The screen, shown, after its own first refresh.
    CalendarWorkspace& show()
    {
        // The workspace gets its time, locale and zone from here instead of from the system.
        CalendarWorkspace::Seams seams{clock.clock(), calendarScreenLocale, calendarScreenZone};
        workspace = std::make_unique<CalendarWorkspace>(*harness.model, calendar, session, seams);
        workspace->resize(900, 760);
        workspace->show();
        // Before the first refresh begins, "not refreshing" is already true, so the wait also asks
        // for a request to have reached the server. This is an EXPECT because a fatal assertion
        // cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !calendar.isRefreshing() && !server.requests().isEmpty(); }, 10000));
        return *workspace;
    }
    // Refreshes through the coordinator and not the button; callers read the rows straight
    // afterwards.
    void refresh() { KestraneTestSupport::runTask(calendar.refresh(false)); }

    template <class T = QWidget>
    T* find(const QString& name) const
    {
        return KestraneTestSupport::screenChild<T>(*workspace, name);
    }
    // True for a widget on show, where find() also returns hidden ones.
    bool shown(const QString& name) const { return KestraneTestSupport::screenShows(*workspace, name); }
    // The day headings share one object name, so they are collected as a list and not looked up
    // singly.
    QStringList headings() const
    {
        QStringList texts;
        for (QLabel* label : workspace->findChildren<QLabel*>("calendar.dayHeading"))
            texts << label->text();
        return texts;
    }
    // The list is empty when the row lacks that label and also when there is no such row. A test
    // that expects an empty list should therefore show elsewhere that the row exists.
    QStringList rowTexts(const QString& eventID, const QString& part) const
    {
        QStringList texts;
        if (auto* row = find(QStringLiteral("calendar.event.") + eventID)) {
            for (QLabel* label : row->findChildren<QLabel*>(part))
                texts << label->text();
        }
        return texts;
    }
    void save(const QString& name) { KestraneTestSupport::saveScreenImage(*workspace, name); }

    // Initialised before the constructor's body runs, which already needs it for the first answer.
    const QString statusPath = QStringLiteral("/api/v4/calendar/google");
    const QString eventsPath = QStringLiteral("/api/v4/calendar/events");
    MacAppModelTestSupport::ModelHarness harness;
    KestraneTestSupport::ManualClock clock;
    KestraneMac::CalendarCoordinator calendar;
    KestraneMac::WebAuthenticationSession session;
    // Declared last so that it is destroyed first: it was built over the model, coordinator and
    // session above.
    std::unique_ptr<CalendarWorkspace> workspace;
};

} // namespace

TEST_F(CalendarWorkspaceTest, ShowingTheScreenRefreshesAndOffersTheConnection)
{
    show();
    // Showing the screen asks for the status once, without any click.
    EXPECT_EQ(server.requests("GET", statusPath).size(), 1);
    EXPECT_EQ(workspace->shownBody(), CalendarWorkspace::Body::connectCard);
    EXPECT_TRUE(shown("calendar.connectCard"));
    EXPECT_FALSE(shown("calendar.account"));
    EXPECT_FALSE(shown("calendar.refresh"));
    auto* connect = find<KestraneMac::KestraneGoogleButton>("calendar.connect");
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->shownTitle(), "Connect Google Calendar");

    // Connecting: the button is busy and the card offers to cancel.
    server.on("POST", QStringLiteral("/api/v4/calendar/google/oauth/start"),
              ScriptedResponse::json(200, R"({"authorizationUrl":"https://accounts.example.com/consent"})"));
    // The start route hands back a consent address, the opener accepts it, and the sign-in then
    // waits.
    QTest::mouseClick(connect, Qt::LeftButton);
    // Holds until cancelled, so the busy state below can be looked at without racing it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->connection().isAuthenticating(); }, 10000));
    EXPECT_TRUE(connect->isLoading());
    EXPECT_EQ(connect->shownTitle(), "Connecting\u2026");
    EXPECT_FALSE(connect->isEnabled());
    save("calendar-connecting.png");
    auto* cancel = find<QPushButton>("calendar.connectCancel");
    ASSERT_TRUE(cancel && cancel->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->connection().isAuthenticating(); }, 10000));
    EXPECT_FALSE(connect->isLoading());
    EXPECT_FALSE(cancel->isVisible());
    // Giving up on the sign-in is the user's choice and must not show as an error.
    EXPECT_FALSE(calendar.errorMessage());
}

TEST_F(CalendarWorkspaceTest, RefreshingWithNothingListedChecksAndWithEventsKeepsTheList)
{
    // The answer is held back so that the refresh stays open while the checking body is examined.
    server.on("GET", statusPath,
              ScriptedResponse::json(200, R"({"connected":true,"provider":"google","status":"connected"})").heldUntilReleased());
    // Built by hand because show() waits for the refresh to finish, which cannot happen while the
    // answer is held.
    CalendarWorkspace::Seams seams{clock.clock(), calendarScreenLocale, calendarScreenZone};
    workspace = std::make_unique<CalendarWorkspace>(*harness.model, calendar, session, seams);
    workspace->resize(900, 760);
    workspace->show();
    ASSERT_TRUE(server.waitForRequests(1));
    // Refreshing with nothing listed yet: the first row of the body table, seen on the real
    // screen.
    EXPECT_EQ(workspace->shownBody(), CalendarWorkspace::Body::checking);
    EXPECT_TRUE(shown("calendar.checking"));
    save("calendar-checking.png");
    // The events must have an answer before the held status is released, because the coordinator
    // asks for them next.
    answerConnected({calendarEvent("Standup", calendarScreenNow.addSecs(3600), 15)}, false);
    server.releaseHeld();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calendar.isRefreshing(); }, 10000));
    EXPECT_EQ(workspace->shownBody(), CalendarWorkspace::Body::connected);
    // Without an address the account reads as the calendar.
    EXPECT_EQ(find<QLabel>("calendar.account")->text(), "Google Calendar");

    // A refresh with events listed keeps them; only the button is busy.
    server.on("GET", statusPath,
              ScriptedResponse::json(200, R"({"connected":true,"provider":"google","status":"connected"})").heldUntilReleased());
    auto* refresh = find<KestraneMac::KestraneIconButton>("calendar.refresh");
    QTest::mouseClick(refresh, Qt::LeftButton);
    // The second status request proves that the click started a new refresh. Its answer is held,
    // so the list and the button can be compared while it runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests("GET", statusPath).size() == 2; }, 10000));
    EXPECT_TRUE(calendar.isRefreshing());
    EXPECT_TRUE(refresh->isLoading());
    EXPECT_FALSE(refresh->isEnabled());
    // Unlike the first refresh, this one has events to show, so the body does not go back to
    // checking.
    EXPECT_TRUE(shown("calendar.event.Standup"));
    server.releaseHeld();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calendar.isRefreshing(); }, 10000));
    EXPECT_FALSE(refresh->isLoading());
}

TEST_F(CalendarWorkspaceTest, ConnectedEventsListByDayWithTheirTimesAndTheCaptureButton)
{
    // 15:30 to 16:30 with four people. The link is given as the location too, which tests that the
    // row does not print it.
    CalendarEvent review = calendarEvent("Design review", calendarScreenNow.addSecs(1800), 60, 4);
    review.joinUrl = QUrl("https://meet.example.com/review");
    review.location = "https://meet.example.com/review";
    CalendarEvent walk = calendarEvent("Site walk", calendarScreenNow.addDays(1), 90, 0);
    walk.location = "North gate";
    CalendarEvent pour = calendarEvent("Concrete pour", calendarScreenNow.addDays(2), 30, 1);
    pour.allDay = true;
    // Moves the end to the following day, as befits an event that lasts the whole of its day.
    pour.endAt = calendarTime(calendarScreenNow.addDays(3));
    // "Ended" ran from 13:00 to 14:00, so it is sent by the server but must get no row.
    answerConnected({calendarEvent("Ended", calendarScreenNow.addSecs(-7200), 60), review, walk, pour});
    show();
    EXPECT_EQ(workspace->shownBody(), CalendarWorkspace::Body::connected);
    EXPECT_EQ(find<QLabel>("calendar.account")->text(), "pat@example.com");
    // The screen shows the day labels in capitals, while dayLabel() itself returns "Today".
    EXPECT_EQ(headings(), (QStringList{"TODAY", "TOMORROW", "SUNDAY, MAR 9"}));
    EXPECT_FALSE(find("calendar.event.Ended"));

    const QString narrow = QString(QChar(0x202F));
    // The time labels use the locale's narrow space, as in the row text rules.
    EXPECT_EQ(rowTexts("Design review", "calendar.event.time"), QStringList{"3:30" + narrow + "PM"});
    EXPECT_EQ(rowTexts("Design review", "calendar.event.endTime"), QStringList{"4:30" + narrow + "PM"});
    EXPECT_EQ(rowTexts("Design review", "calendar.event.attendees"), QStringList{"4 people"});
    EXPECT_TRUE(rowTexts("Design review", "calendar.event.location").isEmpty());
    // Zero attendees gives no label at all. The location check below proves that the row itself is
    // there.
    EXPECT_TRUE(rowTexts("Site walk", "calendar.event.attendees").isEmpty());
    EXPECT_EQ(rowTexts("Site walk", "calendar.event.location"), QStringList{"North gate"});
    EXPECT_EQ(rowTexts("Concrete pour", "calendar.event.time"), QStringList{"All day"});
    EXPECT_TRUE(rowTexts("Concrete pour", "calendar.event.endTime").isEmpty());

    // Every row's button has the same object name, so the search goes to the event's row first. It
    // is looked up anew on each call, so no pointer is kept across a change.
    auto captureButton = [&](const QString& id) {
        return find(QStringLiteral("calendar.event.") + id)->findChild<QPushButton*>("calendar.event.capture");
    };
    // Qt takes "&" in a button's text as a shortcut marker, so the raw text is not what the user
    // sees. The plain "Capture" below has none and can be compared directly.
    EXPECT_EQ(KestraneMac::KestraneMnemonicText::shown(captureButton("Design review")->text()), "Join & Capture");
    EXPECT_EQ(captureButton("Site walk")->text(), "Capture");
    save("calendar-events.png");

    // While a capture records every row's button is disabled; queued again, enabled.
    harness.capture->setPhase(CapturePhase{CapturePhase::Recording{calendarScreenNow, 0}});
    // Read right after the phase is set: the rows follow the capture at once, with no refresh.
    EXPECT_FALSE(captureButton("Design review")->isEnabled());
    EXPECT_FALSE(captureButton("Site walk")->isEnabled());
    harness.capture->setPhase(CapturePhase{CapturePhase::Queued{QUuid::createUuid()}});
    EXPECT_TRUE(captureButton("Site walk")->isEnabled());

    // The button joins first when there is a link.
    QTest::mouseClick(captureButton("Design review"), Qt::LeftButton);
    // The harness records addresses in place of opening them.
    ASSERT_EQ(harness.openedURLs.size(), 1u);
    EXPECT_EQ(harness.openedURLs.front(), QUrl("https://meet.example.com/review"));
    QTest::mouseClick(captureButton("Site walk"), Qt::LeftButton);
    // Still one: an event without a link starts its capture without opening anything.
    EXPECT_EQ(harness.openedURLs.size(), 1u);
}

TEST_F(CalendarWorkspaceTest, NothingLeftToShowIsTheEmptyCardAndDisconnectReturnsToTheConnection)
{
    answerConnected({calendarEvent("Ended", calendarScreenNow.addSecs(-7200), 60)});
    show();
    // The coordinator keeps the ended event; it is the screen that drops it by the clock. The
    // connected body therefore shows the empty card although the list is not empty.
    EXPECT_EQ(calendar.events().size(), 1u);
    EXPECT_TRUE(shown("calendar.empty"));
    EXPECT_TRUE(headings().isEmpty());
    save("calendar-empty.png");

    // Disconnecting uses the status path with DELETE, and its reply already carries the new state.
    server.on("DELETE", statusPath,
              ScriptedResponse::json(200, R"({"connected":false,"provider":"google","status":"not_connected"})"));
    QTest::mouseClick(find<QPushButton>("calendar.disconnect"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->shownBody() == CalendarWorkspace::Body::connectCard; }, 10000));
    EXPECT_TRUE(shown("calendar.connectCard"));
    EXPECT_FALSE(shown("calendar.account"));
    save("calendar-not-connected.png");
}

TEST_F(CalendarWorkspaceTest, TheAlertShowsTheCalendarsErrorAndClosingItClearsIt)
{
    answerConnected({calendarEvent("Standup", calendarScreenNow.addSecs(3600), 15)});
    show();
    // Makes the disconnect fail, with a message for the user in the reply.
    server.on("DELETE", statusPath, ScriptedResponse::json(500, R"({"message":"The calendar could not be disconnected."})"));
    QTest::mouseClick(find<QPushButton>("calendar.disconnect"), Qt::LeftButton);
    // The alert appears once the reply has been handled, so both its existence and its visibility
    // are waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->alert() && workspace->alert()->isVisible(); }, 10000));
    // The fixed heading is the text; the server's own words go into the informative text.
    EXPECT_EQ(workspace->alert()->text(), "Calendar");
    EXPECT_EQ(workspace->alert()->informativeText(), "The calendar could not be disconnected.");
    // The connected state stays.
    EXPECT_TRUE(shown("calendar.event.Standup"));
    save("calendar-alert.png");
    // The alert is a window of its own and is not part of the workspace's picture, so it is
    // grabbed separately and saved beside the test program.
    workspace->alert()->grab().save(QDir(QCoreApplication::applicationDirPath()).filePath("calendar-alert-dialog.png"));

    QTest::mouseClick(workspace->alert()->findChild<QPushButton*>("calendar.alert.ok"), Qt::LeftButton);
    // The message is cleared at once, while the alert object may take a few more turns to go away.
    EXPECT_FALSE(calendar.errorMessage());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->alert(); }, 10000));

    // Closed any other way, the message is acknowledged too.
    calendar.setErrorMessage(QStringLiteral("Events are unavailable."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->alert() && workspace->alert()->isVisible(); }, 10000));
    // Closes it without the OK button. The message has to be cleared here as well, or the
    // coordinator would keep an error the user has already dismissed.
    workspace->alert()->reject();
    EXPECT_FALSE(calendar.errorMessage());
}

// A long week of meetings: only the rows in view, and a screenful below,
// are made; scrolling makes the rest, under the same day headings in the
// calendar's order.
TEST_F(CalendarWorkspaceTest, ManyEventsAreMadeAsTheyScrollIntoView)
{
    std::vector<CalendarEvent> events;
    QStringList ids;
    // One meeting every 36 minutes, the first at 15:36 today. The last comes 7,200 minutes, or
    // five days, after now, which spreads them over six calendar days.
    for (int i = 1; i <= 200; ++i) {
        // Padded to three digits, so the names run from "Meeting 001" to "Meeting 200".
        const QString id = QStringLiteral("Meeting %1").arg(i, 3, 10, QLatin1Char('0'));
        events.push_back(calendarEvent(id, calendarScreenNow.addSecs(i * 36 * 60), 30));
        ids << id;
    }
    answerConnected(events);
    show();
    ASSERT_EQ(workspace->shownBody(), CalendarWorkspace::Body::connected);
    // Counts row widgets that exist, seen or not, which is what making rows on demand should keep
    // low.
    auto rowsMade = [&] { return int(workspace->findChildren<CalendarEventRow*>().size()); };
    EXPECT_GT(rowsMade(), 0);
    // A loose bound: far below 200, with room for differences in font and row height.
    EXPECT_LE(rowsMade(), 60);
    EXPECT_TRUE(shown("calendar.event.Meeting 001"));

    auto* scroll = find<QScrollArea>("calendar.scroll");
    ASSERT_TRUE(scroll);
    // To the end of what is laid out, as often as the column grows.
    const auto scrollToEnd = [&] {
        // Delivers waiting layout requests now. Otherwise maximum() would still describe the
        // column before the newest rows were added.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    };
    const int before = rowsMade();
    scrollToEnd();
    EXPECT_GT(rowsMade(), before);
    // Each jump to the end makes more rows and moves the end further down. The limit on turns
    // makes a list that stops growing fail at the assertion below, not loop forever.
    for (int turn = 0; turn < 200 && rowsMade() < 200; ++turn)
        scrollToEnd();
    ASSERT_EQ(rowsMade(), 200);

    EXPECT_EQ(headings(), (QStringList{"TODAY", "TOMORROW", "SUNDAY, MAR 9", "MONDAY, MAR 10", "TUESDAY, MAR 11",
                                       "WEDNESDAY, MAR 12"}));
    // Top to bottom: each heading over its day's rows, in the calendar's order.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Headings and rows go into one list with their vertical position, so sorting gives the order
    // seen on the page whatever order the widgets were made in.
    std::vector<std::pair<int, QString>> placed;
    // Drops the 15 characters of "calendar.event." and leaves the event's ID.
    for (auto* row : workspace->findChildren<CalendarEventRow*>())
        placed.emplace_back(row->mapTo(workspace.get(), QPoint()).y(), row->objectName().mid(15));
    for (QLabel* heading : workspace->findChildren<QLabel*>("calendar.dayHeading"))
        placed.emplace_back(heading->mapTo(workspace.get(), QPoint()).y(), heading->text());
    std::sort(placed.begin(), placed.end());
    QStringList order;
    for (const auto& [y, text] : placed)
        order << text;
    // The expected page is built from the events themselves: the IDs in order, with a heading put
    // in wherever the New York date changes.
    QStringList expected = ids;
    expected.prepend("TODAY");
    // Friday 15:36 to Wednesday 15:00, New York time: the first row of each
    // day after today starts past midnight.
    int inserted = 0;
    const QStringList later{"TOMORROW", "SUNDAY, MAR 9", "MONDAY, MAR 10", "TUESDAY, MAR 11", "WEDNESDAY, MAR 12"};
    for (std::size_t i = 1; i < events.size(); ++i) {
        // Dates are taken in New York time. In UTC the day would change during the evening and the
        // headings would land among the wrong rows.
        const QDate previous = events[i - 1].startDate()->toTimeZone(calendarScreenZone).date();
        const QDate day = events[i].startDate()->toTimeZone(calendarScreenZone).date();
        if (day != previous) {
            // Two shifts are added to the index: one for "TODAY" at the front and one for each
            // heading already put in. Meeting 015 starts at midnight and has index 14, so
            // "TOMORROW" goes in at 14 + 1 + 0 = 15, just before it.
            expected.insert(qsizetype(i) + 1 + inserted, later[inserted]);
            ++inserted;
        }
    }
    // Five changes of day, which together with today make the six headings checked above.
    EXPECT_EQ(inserted, 5);
    EXPECT_EQ(order, expected);

    // A refresh that brings a changed meeting keeps the page where it was.
    QScrollBar* bar = scroll->verticalScrollBar();
    const int place = bar->maximum() / 2;
    // The place must be well down the page, because a list that jumped back to the top could
    // otherwise go unnoticed.
    ASSERT_GT(place, 1000);
    bar->setValue(place);
    // The title changes but the ID does not, so the row is still found under its old name.
    events[100].title = QStringLiteral("Moved to the site office");
    answerConnected(events);
    refresh();
    EXPECT_EQ(rowTexts(events[100].eventId, QStringLiteral("calendar.event.title")), QStringList{events[100].title});
    // Checked twice: right after the refresh, then after the pending layout has run, since either
    // could move the bar.
    EXPECT_EQ(bar->value(), place);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(bar->value(), place);
}

// A refresh that brings a meeting above the ones in view (booked for the
// next minutes) leaves those where they are on the page, and the capture
// button focused in one of them keeps the focus with its meeting.
TEST_F(CalendarWorkspaceTest, AMeetingComingAboveLeavesTheMeetingsInViewWhereTheyAre)
{
    // One meeting an hour from 16:00 today, which leaves a gap before the first for the meeting
    // added later.
    std::vector<CalendarEvent> events;
    for (int i = 1; i <= 40; ++i)
        events.push_back(calendarEvent(QStringLiteral("Meeting %1").arg(i, 2, 10, QLatin1Char('0')),
                                       calendarScreenNow.addSecs(i * 3600), 30));
    answerConnected(events);
    show();
    ASSERT_EQ(workspace->shownBody(), CalendarWorkspace::Body::connected);
    // A widget has keyboard focus only in the active window, so the focus checks below depend on
    // this.
    workspace->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(workspace.get()));
    auto* scroll = find<QScrollArea>("calendar.scroll");
    ASSERT_TRUE(scroll);
    // Far enough down that the first meeting is out of view, which is asserted below.
    ASSERT_TRUE(KestraneTestSupport::scrollListTo(*scroll, 1500));
    // The meetings' rows by their places in the view, from its top.
    const auto places = [&] {
        // Positions are read only after layouts have settled, both before and after the refresh,
        // or the two could not be compared.
        KestraneTestSupport::settleLayouts();
        std::map<QString, int> placed;
        for (auto* row : workspace->findChildren<CalendarEventRow*>()) {
            // Rows that are hidden have no meaningful place, so they are left out.
            if (row->isVisibleTo(workspace.get()))
                placed[row->objectName()] = row->mapTo(scroll->viewport(), QPoint(0, 0)).y();
        }
        return placed;
    };
    QString inView;
    int offset = INT_MAX;
    // Finds the topmost row that is at least partly in view. With rows 90 high at -130, -40 and
    // 50, the first ends at -40 and is passed over, the second ends at 50 and is taken with offset
    // -40, and the third lies lower. The map runs in name order, so positions have to be compared.
    for (const auto& [name, top] : places()) {
        auto* row = find(name);
        if (top + row->height() > 0 && top < offset) {
            inView = name;
            offset = top;
        }
    }
    ASSERT_FALSE(inView.isEmpty());
    // If the first meeting were still in view, the new one would not come in above the visible
    // rows and the test would prove nothing.
    ASSERT_NE(inView, QStringLiteral("calendar.event.Meeting 01")) << "scrolled down the list";
    auto* capture = find(inView)->findChild<QPushButton*>("calendar.event.capture");
    ASSERT_TRUE(capture && capture->isEnabled());
    // Focus is put inside the row whose position is followed, so one refresh tests both.
    capture->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(capture->hasFocus());

    // Starts at 15:10, before all the others, so its row goes in at the top of today.
    events.insert(events.begin(), calendarEvent(QStringLiteral("Quick call"), calendarScreenNow.addSecs(600), 15));
    answerConnected(events);
    refresh();
    QCoreApplication::processEvents();
    ASSERT_TRUE(find(QStringLiteral("calendar.event.Quick call")));
    // Measured from the top of the view, not of the page. The rows below the new one have moved
    // down the page, so the scroll position has to move with them to give the same offset.
    EXPECT_EQ(places()[inView], offset);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->objectName(), "calendar.event.capture");
    ASSERT_TRUE(find(inView));
    // The object name above fits any row's button. Looking for the focused widget inside this
    // meeting's row tells whether it is the right one.
    EXPECT_TRUE(find(inView)->isAncestorOf(focused)) << "the focus stays with its meeting";
}
