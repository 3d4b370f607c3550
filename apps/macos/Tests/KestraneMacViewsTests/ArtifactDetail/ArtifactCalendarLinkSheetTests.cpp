// The calendar-link sheet: which meetings it lists and how, driven by object
// name over a calendar whose service is a loopback server, a link that waits
// until the test answers it, and the shell's web sign-in whose browser is an
// opener that records the consent page.
#include <KestraneMac/App/CalendarCoordinator.h>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneDesignSystem/KestraneGoogleButton.h>
#include <KestraneMac/Networking/WebAuthenticationSession.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactCalendarLinkSheet.h>

#include <KestraneMacTestSupport/ArtifactAPITestSupport.h>
#include <KestraneMacTestSupport/CalendarTestSupport.h>
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>
#include <KestraneTestSupport/ScreenTestSupport.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneFoundation/TaskSet.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace ArtifactCalendarLinkSheetTests {

using namespace KestraneMac;
using CalendarTestSupport::calendarEvent;
using CalendarTestSupport::calendarEventIDs;
using KestraneTestSupport::ScriptedResponse;
using KestraneTestSupport::screenChild;
using Panel = ArtifactCalendarLinkSheet::Panel;

// Wednesday 4 March 2026, 09:00 UTC.
const QDateTime now(QDate(2026, 3, 4), QTime(9, 0), QTimeZone::utc());

// Without an id the note has no capture context at all. That is a different state from a context
// that lacks an event id, which the rules test has to build by hand.
Artifact linkedNote(std::optional<QString> eventID)
{
    Artifact artifact;
    artifact.artifactId = QStringLiteral("n1");
    artifact.title = QStringLiteral("Site walk");
    artifact.type = QStringLiteral("audio_recording");
    artifact.status = QStringLiteral("ready");
    if (eventID) {
        ArtifactCaptureContext context;
        context.calendarEventId = eventID;
        artifact.captureContext = context;
    }
    return artifact;
}

TEST(ArtifactCalendarLinkRules, UpcomingMeetingsAndTheirOrder)
{
    // The third argument is the length in minutes, so 30 means 1800 seconds. A start 1799 seconds
    // ago puts the end one second after now, and a start 1801 seconds ago puts it one second
    // before, which pins both sides of the cut-off.
    CalendarEvent endsSoon = calendarEvent(QStringLiteral("ends-in-1s"), now.addSecs(-1799), 30);
    CalendarEvent ended = calendarEvent(QStringLiteral("ended-1s-ago"), now.addSecs(-1801), 30);
    CalendarEvent later = calendarEvent(QStringLiteral("later"), now.addSecs(3600));
    CalendarEvent sameStart = calendarEvent(QStringLiteral("same-start"), now.addSecs(3600));
    CalendarEvent inProgress = calendarEvent(QStringLiteral("in-progress"), now.addSecs(-600), 60);
    CalendarEvent noStart = calendarEvent(QStringLiteral("no-start"), now.addSecs(7200));
    // Only the start is spoilt. The end stays as the helper made it, more than two hours after
    // now, so the event still passes the filter on the end and its place in the order can be
    // tested.
    noStart.startAt = QStringLiteral("soon");
    CalendarEvent noEnd = calendarEvent(QStringLiteral("no-end"), now.addSecs(600));
    // The start is readable and ahead of now, so if this event is left out, its end alone is the
    // reason.
    noEnd.endAt = QStringLiteral("2026-03-04 12:00");
    CalendarEvent fractional = calendarEvent(QStringLiteral("fractional"), now.addSecs(60));
    // Both times carry milliseconds. If the fraction could not be read, the unreadable end would
    // drop the event from the list, so the case covers the filter as well as the order. At 09:01
    // it belongs before "later", which starts at 10:00.
    fractional.startAt = QStringLiteral("2026-03-04T09:01:00.250Z");
    fractional.endAt = QStringLiteral("2026-03-04T09:31:00.250Z");

    struct Case {
        const char* name;
        std::vector<CalendarEvent> events;
        QStringList listed;
    };
    // Where the order is the point, the input mostly runs against the expected result, so
    // returning the events untouched would fail. The case with equal starts is the exception:
    // there the input order has to survive the sort.
    const std::vector<Case> cases{
        {"an event ending a second from now is kept, one ended a second ago is not", {ended, endsSoon},
         {QStringLiteral("ends-in-1s")}},
        {"an unreadable end is never listed", {noEnd, later}, {QStringLiteral("later")}},
        {"a meeting in progress sorts by its past start", {later, inProgress}, {QStringLiteral("in-progress"), QStringLiteral("later")}},
        {"an unreadable start goes after all others", {noStart, later, inProgress},
         {QStringLiteral("in-progress"), QStringLiteral("later"), QStringLiteral("no-start")}},
        {"equal starts keep the calendar's order", {sameStart, later}, {QStringLiteral("same-start"), QStringLiteral("later")}},
        {"fractional seconds are read", {later, fractional}, {QStringLiteral("fractional"), QStringLiteral("later")}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(calendarEventIDs(ArtifactCalendarLinkSheet::upcomingEvents(c.events, now)), c.listed) << c.name;
}

TEST(ArtifactCalendarLinkRules, PanelsRowTextsAndTheLinkedMeeting)
{
    struct PanelCase {
        bool refreshing, hasEvents, connected, hasUpcoming;
        Panel panel;
    };
    // Taken together the rows give an order of precedence. An upcoming meeting shows the list even
    // during a refresh; a refresh shows the loading panel while no events are held; otherwise the
    // connection decides between the empty panel and the one that offers to connect.
    const std::vector<PanelCase> panels{
        {true, false, false, false, Panel::loading},
        {true, false, true, false, Panel::loading},
        {true, true, true, false, Panel::empty}, // refreshing over past events only
        {true, true, false, false, Panel::notConnected},
        {false, false, false, false, Panel::notConnected},
        {false, false, true, false, Panel::empty},
        {false, true, true, true, Panel::list},
        {true, true, true, true, Panel::list},
    };
    // The four flags are printed in the order of the struct's fields, which is enough to find the
    // failing row because no two rows share the same flags.
    for (const PanelCase& c : panels)
        EXPECT_EQ(ArtifactCalendarLinkSheet::panel(c.refreshing, c.hasEvents, c.connected, c.hasUpcoming), c.panel)
            << c.refreshing << c.hasEvents << c.connected << c.hasUpcoming;

    // One is the sole count here with the singular; zero takes the plural, as 2 and 12 do.
    const std::vector<std::pair<std::int64_t, QString>> attendees{
        {0, QStringLiteral("0 attendees")}, {1, QStringLiteral("1 attendee")}, {2, QStringLiteral("2 attendees")}, {12, QStringLiteral("12 attendees")}};
    for (const auto& [count, text] : attendees)
        EXPECT_EQ(ArtifactCalendarLinkSheet::attendeeText(count), text);
    CalendarEvent one = calendarEvent(QStringLiteral("e1"), now);
    one.title = QStringLiteral("Roof review");
    one.attendeeCount = 1;
    EXPECT_EQ(ArtifactCalendarLinkSheet::accessibilityLabel(one), "Link Roof review, 1 attendees");

    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(ArtifactCalendarLinkSheet::dateText(one, us, QTimeZone::utc()), "Wed, Mar 4");
    // In early March Los Angeles is eight hours behind UTC, so 09:00 UTC is 01:00 there and the
    // date is still the 4th.
    EXPECT_EQ(ArtifactCalendarLinkSheet::dateText(one, us, QTimeZone("America/Los_Angeles")), "Wed, Mar 4");
    // Ten hours after now is 19:00 UTC, which is 04:00 the next morning in Tokyo. The date must
    // therefore come from the zone passed in and not from the UTC date of the event.
    EXPECT_EQ(ArtifactCalendarLinkSheet::dateText(calendarEvent(QStringLiteral("late"), now.addSecs(10 * 3600)), us,
                                                  QTimeZone("Asia/Tokyo")),
              "Thu, Mar 5");
    // An invalid QDateTime gives the event no readable start. Being an all-day meeting does not
    // make up for that: the date line stays empty.
    CalendarEvent allDay = calendarEvent(QStringLiteral("all"), QDateTime());
    allDay.allDay = true;
    EXPECT_EQ(ArtifactCalendarLinkSheet::dateText(allDay, us, QTimeZone::utc()), "") << "no start, no date line";

    struct LinkCase {
        const char* name;
        std::optional<QString> linkedID;
        bool linked;
    };
    const std::vector<LinkCase> links{
        {"the same id", QStringLiteral("e1"), true},
        {"another id", QStringLiteral("e2"), false},
        {"an id differing in letter case", QStringLiteral("E1"), false},
        {"no context", std::nullopt, false},
    };
    for (const LinkCase& c : links)
        EXPECT_EQ(ArtifactCalendarLinkSheet::isLinked(linkedNote(c.linkedID), one), c.linked) << c.name;
    // The table cannot express this state, because linkedNote leaves the whole context out when it
    // gets no id. Here the context is present and its event id is unset, and that must not count
    // as a match either.
    Artifact contextWithoutEvent = linkedNote(std::nullopt);
    contextWithoutEvent.captureContext = ArtifactCaptureContext{};
    EXPECT_FALSE(ArtifactCalendarLinkSheet::isLinked(contextWithoutEvent, one));
}

// ---- The sheet

class ArtifactCalendarLinkSheetTest : public KestraneMacTests::ArtifactAPITest {
protected:
    // The client belongs to the base fixture, so it exists before the calendar that is built on
    // it. The sheet is not made here, since tests have to script the server's answers before it
    // opens and refreshes.
    ArtifactCalendarLinkSheetTest() : calendar(client)
    {
        window.resize(300, 200);
        window.show();
        // Returning true tells the session that the page was opened. No browser starts: the
        // address is recorded, and the session stays waiting until a test delivers a callback or
        // cancels.
        session.setOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
        // A sign-in starts by asking the service for the consent address. This answer is scripted
        // for the whole fixture, so each test that connects gets the same address to look for.
        server.on("POST", QStringLiteral("/api/v4/calendar/google/oauth/start"),
                  ScriptedResponse::json(200, R"({"authorizationUrl":"https://accounts.example.com/consent?state=s1"})"));
    }
    // The sheet has to go before the window, calendar and session it was built with. Resetting it
    // in the destructor's body does this before the destruction of the members begins, whatever
    // their order of declaration.
    ~ArtifactCalendarLinkSheetTest() override { sheet.reset(); }

    // Scripts both requests of a refresh, the connection and the events. A later call takes over
    // from the earlier answers, which is how a test moves from a disconnected calendar to a
    // connected one. With holdEvents the connection is answered at once and the events wait for
    // releaseHeld, so the refresh can be seen half done.
    void answerCalendar(bool connected, const std::vector<CalendarEvent>& events, bool holdEvents = false)
    {
        server.on("GET", statusPath, ScriptedResponse::json(200, CalendarTestSupport::calendarConnectionBody(connected)));
        ScriptedResponse answer = ScriptedResponse::json(200, CalendarTestSupport::calendarEventsBody(events));
        if (holdEvents)
            answer.heldUntilReleased();
        server.on("GET", QStringLiteral("/api/v4/calendar/events"), answer);
    }

    ArtifactCalendarLinkSheet& open(Artifact artifact)
    {
        ArtifactCalendarLinkSheet::Operations operations;
        // Artifact and event are taken by value, so they live in the coroutine's own frame across
        // the wait. The captured pointer stays in the closure instead, so the stored operation has
        // to outlive a link that is still running.
        operations.link = [this](Artifact artifact, CalendarEvent event) -> QCoro::Task<bool> {
            // The attempt is logged before the gate, so a test can count the links that were
            // started while one of them is still waiting.
            log->add(QStringLiteral("link:") + artifact.artifactId + QLatin1Char(':') + event.eventId);
            co_await log->pass(QStringLiteral("link"));
            // The answer is read after the gate has opened, so a test may choose success or
            // failure while the link is held.
            co_return linkAnswer;
        };
        ArtifactCalendarLinkSeams seams;
        seams.webAuthentication = &session;
        seams.anchorWindow = [this] { return &window; };
        // A fixed clock, locale and time zone make the filter on ended meetings and the row texts
        // the same on whatever machine and day the test runs.
        seams.clock = [] { return now; };
        seams.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        seams.timeZone = QTimeZone::utc();
        sheet = std::make_unique<ArtifactCalendarLinkSheet>(std::move(artifact), calendar, std::move(operations), seams,
                                                            &window);
        // QDialog::open returns at once, so the test can go on to drive the sheet; exec would
        // block here until the sheet closed.
        sheet->open();
        return *sheet;
    }
    template <class T = QWidget>
    T* find(const QString& name) const
    {
        return screenChild<T>(*sheet, name);
    }
    bool shown(const QString& name) const { return KestraneTestSupport::screenShows(*sheet, name); }
    // qWaitFor keeps the event loop running while it polls, so network answers and suspended
    // coroutines can make progress. It gives up after ten seconds and returns false.
    bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }
    // Answers the held request once it has arrived.
    bool releaseWhenAsked(const QString& path, int asked)
    {
        // The count covers the requests to this path since the test began, not just new ones: a
        // test waiting for its second refresh passes 2.
        if (!waitFor([&] { return int(server.requests("GET", path).size()) >= asked; }))
            return false;
        server.releaseHeld();
        return true;
    }
    // Waits until the sheet's refresh has ended.
    bool refreshed() { return waitFor([&] { return !calendar.isRefreshing() && calendar.lastRefreshedAt(); }); }
    // With no alert the text is empty, so a comparison with an expected message fails cleanly
    // instead of following a null pointer.
    QString alertText() const { return sheet->alert() ? sheet->alert()->informativeText() : QString(); }
    // Runs the sheet's sign-in to its end, including the refresh that follows a success. A false
    // result means no sign-in was under way, which catches a click that started nothing.
    bool finishSignIn()
    {
        auto task = sheet->connection()->task();
        if (!task)
            return false;
        KestraneTestSupport::runTask(task->finished());
        return true;
    }

    const QString statusPath = QStringLiteral("/api/v4/calendar/google");
    CalendarCoordinator calendar;
    WebAuthenticationSession session;
    QWidget window;
    QList<QUrl> opened;
    MacAppModelTestSupport::Log log = std::make_shared<MacAppModelTestSupport::ModelEventLog>();
    bool linkAnswer = false;
    std::unique_ptr<ArtifactCalendarLinkSheet> sheet;
};

TEST_F(ArtifactCalendarLinkSheetTest, ListsTheMeetingsAndLinksOneAtATime)
{
    CalendarEvent standup = calendarEvent(QStringLiteral("standup"), now.addSecs(3600), 15, 1);
    standup.title = QStringLiteral("Standup");
    // It began ten minutes ago and lasts an hour, so it is in progress: still listed, and first
    // because its start is the earliest.
    CalendarEvent review = calendarEvent(QStringLiteral("review"), now.addSecs(-600), 60, 0);
    review.title = QStringLiteral("Roof review");
    // Without a start the helper has nothing to count the end from, so the end is set by hand to a
    // day after now. Otherwise the filter on the end would drop the meeting before its row could
    // be checked.
    CalendarEvent offsite = calendarEvent(QStringLiteral("offsite"), QDateTime());
    offsite.endAt = CalendarTestSupport::calendarTime(now.addDays(1));
    offsite.allDay = true;
    offsite.title = QStringLiteral("Offsite");
    CalendarEvent past = calendarEvent(QStringLiteral("past"), now.addSecs(-7200));
    // The events arrive in an order that is not the expected one, with an ended meeting among
    // them. Holding them gives the test time to look at the loading panel.
    answerCalendar(true, {past, standup, offsite, review}, true);

    open(linkedNote(QStringLiteral("standup")));
    // The refresh runs and the calendar holds nothing yet.
    ASSERT_TRUE(waitFor([&] { return sheet->shownPanel() == Panel::loading && calendar.isRefreshing(); }));
    EXPECT_TRUE(shown("calendarLink.loading"));
    EXPECT_EQ(find<QLabel>("calendarLink.loading.text")->text(), QStringLiteral("Loading upcoming meetings\u2026"));
    KestraneTestSupport::saveScreenImage(*sheet, "artifact-calendar-link-loading.png");
    ASSERT_TRUE(releaseWhenAsked(QStringLiteral("/api/v4/calendar/events"), 1));
    // The refresh flag is also false before a refresh has begun, so refreshed() asks for a time of
    // last refresh as well.
    ASSERT_TRUE(refreshed());
    ASSERT_EQ(sheet->shownPanel(), Panel::list);

    // Rows by start: the meeting in progress, the standup, then the all-day one without a start.
    QStringList order;
    for (auto* row : find<QWidget>("calendarLink.list")->findChildren<QAbstractButton*>()) {
        // The prefix "calendarLink.event." has 19 characters, so mid(19) leaves the bare event id.
        // The filter on names skips other buttons inside the list.
        if (row->objectName().startsWith(QLatin1String("calendarLink.event.")))
            order << row->objectName().mid(19);
    }
    EXPECT_EQ(order, (QStringList{"review", "standup", "offsite"}));
    struct RowCase {
        QString id, time, date, attendees, state;
    };
    // The times follow from the fixed clock: 09:00 less ten minutes is 8:50, and plus an hour is
    // 10:00. The character before AM is a narrow no-break space, as Qt's locale data for US
    // English has it, so a plain space would not match.
    const std::vector<RowCase> rows{
        {"review", QStringLiteral("8:50\u202FAM"), "Wed, Mar 4", "0 attendees", "choose"},
        {"standup", QStringLiteral("10:00\u202FAM"), "Wed, Mar 4", "1 attendee", "linked"},
        {"offsite", "All day", "", "2 attendees", "choose"},
    };
    for (const RowCase& c : rows) {
        const QString name = QStringLiteral("calendarLink.event.") + c.id;
        EXPECT_EQ(find<QLabel>(name + ".time")->text(), c.time) << c.id.toStdString();
        EXPECT_EQ(find<QLabel>(name + ".date")->text(), c.date) << c.id.toStdString();
        EXPECT_EQ(find<QLabel>(name + ".attendees")->text(), c.attendees) << c.id.toStdString();
        EXPECT_EQ(find(name + ".state")->property("stateKind").toString(), c.state) << c.id.toStdString();
    }
    EXPECT_EQ(find(QStringLiteral("calendarLink.event.standup.state"))->accessibleName(), "Currently linked");
    EXPECT_EQ(find(QStringLiteral("calendarLink.event.standup"))->accessibleName(), "Link Standup, 1 attendees");
    KestraneTestSupport::saveScreenImage(*sheet, "artifact-calendar-link-list.png");

    // The linked meeting can be chosen again; while its link runs nothing else can be.
    log->hold(QStringLiteral("link"));
    QTest::mouseClick(find<QAbstractButton>("calendarLink.event.standup"), Qt::LeftButton);
    // The click only starts the link. Once the log reports it waiting at the gate, the sheet is
    // certain to be in its linking state and can be examined.
    ASSERT_TRUE(waitFor([&] { return log->isWaiting(QStringLiteral("link")); }));
    EXPECT_EQ(sheet->linkingEventID(), QStringLiteral("standup"));
    EXPECT_EQ(find(QStringLiteral("calendarLink.event.standup.state"))->property("stateKind").toString(), "linking");
    // The row being linked is disabled like the others, so neither a second click on it nor one on
    // another row can start a further link.
    for (const QString& id : {QStringLiteral("review"), QStringLiteral("standup"), QStringLiteral("offsite")})
        EXPECT_FALSE(find<QAbstractButton>(QStringLiteral("calendarLink.event.") + id)->isEnabled()) << id.toStdString();
    // Qt ignores a click on a disabled button. The proof comes below, where the log must still
    // hold a single link.
    QTest::mouseClick(find<QAbstractButton>("calendarLink.event.review"), Qt::LeftButton);
    KestraneTestSupport::saveScreenImage(*sheet, "artifact-calendar-link-linking.png");

    // A failed link leaves the sheet open with every row enabled and no calendar alert.
    linkAnswer = false;
    log->release(QStringLiteral("link"));
    ASSERT_TRUE(waitFor([&] { return !sheet->linkingEventID(); }));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->alert());
    EXPECT_TRUE(find<QAbstractButton>("calendarLink.event.review")->isEnabled());
    EXPECT_EQ(log->events, QStringList{"link:n1:standup"}) << "one link while one ran";

    // A link that succeeds closes the sheet.
    log->gates.clear();
    // With the gates cleared the next link runs straight through, so the test has nothing to
    // release.
    linkAnswer = true;
    QTest::mouseClick(find<QAbstractButton>("calendarLink.event.review"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(log->events.last(), "link:n1:review");
}

TEST_F(ArtifactCalendarLinkSheetTest, OnlyPastMeetingsShowTheEmptyPanelAndNoRowIsMarked)
{
    answerCalendar(true, {calendarEvent(QStringLiteral("past"), now.addSecs(-7200))});
    // The note is linked to the very meeting that has ended. The link does not bring the meeting
    // back into the list.
    open(linkedNote(QStringLiteral("past")));
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(sheet->shownPanel(), Panel::empty);
    EXPECT_TRUE(shown("calendarLink.empty"));
    KestraneTestSupport::saveScreenImage(*sheet, "artifact-calendar-link-empty.png");

    // While another refresh runs over those past events the panel stays.
    server.on("GET", QStringLiteral("/api/v4/calendar/events"),
              ScriptedResponse::json(200, CalendarTestSupport::calendarEventsBody({})).heldUntilReleased());
    // The keeper holds the task of the second refresh, so the test can look at the sheet while it
    // runs instead of waiting for its end.
    KestraneFoundation::TaskSet keeper;
    keeper.keep(calendar.refresh(true));
    ASSERT_TRUE(waitFor([&] { return calendar.isRefreshing(); }));
    // The past event is still held, so this is the state "refreshing, has events, connected, none
    // upcoming", which gives the empty panel and not the loading one.
    EXPECT_EQ(sheet->shownPanel(), Panel::empty);
    // The first request came from the sheet's own refresh on opening, so the held one is the
    // second.
    ASSERT_TRUE(releaseWhenAsked(QStringLiteral("/api/v4/calendar/events"), 2));
    // The refresh has to end here, before the keeper leaves scope with the task still unfinished.
    ASSERT_TRUE(waitFor([&] { return !calendar.isRefreshing(); }));
}

TEST_F(ArtifactCalendarLinkSheetTest, ConnectingCancelledOrFailedOrDone)
{
    answerCalendar(false, {});
    open(linkedNote(std::nullopt));
    ASSERT_TRUE(refreshed());
    ASSERT_EQ(sheet->shownPanel(), Panel::notConnected);
    // The button is looked up at each use, so the test does not depend on the sheet keeping one
    // button object through the changes of state.
    auto connectButton = [&] { return find<KestraneGoogleButton>("calendarLink.connect"); };
    EXPECT_FALSE(shown("calendarLink.connectCancel"));
    KestraneTestSupport::saveScreenImage(*sheet, "artifact-calendar-link-connect.png");

    // The user gives up the waiting sign-in: no alert, the button is idle again.
    QTest::mouseClick(connectButton(), Qt::LeftButton);
    // A wait is needed because the click first fetches the consent address from the server; the
    // session begins to wait after that answer has arrived.
    ASSERT_TRUE(waitFor([&] { return session.isWaiting(); }));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://accounts.example.com/consent?state=s1"))});
    EXPECT_TRUE(sheet->isSigningIn());
    EXPECT_TRUE(connectButton()->isLoading());
    EXPECT_EQ(connectButton()->shownTitle(), QStringLiteral("Connecting\u2026"));
    ASSERT_TRUE(shown("calendarLink.connectCancel"));
    KestraneTestSupport::saveScreenImage(*sheet, "artifact-calendar-link-connecting.png");
    QTest::mouseClick(find<QPushButton>("calendarLink.connectCancel"), Qt::LeftButton);
    ASSERT_TRUE(finishSignIn());
    EXPECT_FALSE(session.isWaiting());
    EXPECT_FALSE(connectButton()->isLoading());
    EXPECT_FALSE(shown("calendarLink.connectCancel"));
    EXPECT_FALSE(calendar.errorMessage());
    EXPECT_FALSE(sheet->alert());

    // Callback outcomes.
    struct Case {
        const char* callback;
        std::optional<QString> alert;
    };
    // Cancelling on the consent page counts as the user's own choice and shows nothing. A refusal
    // and a callback without a result both count as failures and share one message.
    const std::vector<Case> cases{
        {"dravenlok://auth/sso/callback?result=cancelled", std::nullopt},
        {"dravenlok://auth/sso/callback?result=denied", QStringLiteral("Google Calendar could not be connected. Please try again.")},
        {"dravenlok://auth/sso/callback?other=1", QStringLiteral("Google Calendar could not be connected. Please try again.")},
    };
    for (const Case& c : cases) {
        // The number of status requests before the attempt is the baseline: a sign-in that does
        // not succeed must leave it unchanged.
        const int statusReads = int(server.requests("GET", statusPath).size());
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return session.isWaiting(); })) << c.callback;
        ASSERT_TRUE(session.deliverCallback(QUrl(QString::fromLatin1(c.callback))));
        ASSERT_TRUE(finishSignIn());
        EXPECT_EQ(int(server.requests("GET", statusPath).size()), statusReads) << c.callback << ": no refresh";
        EXPECT_EQ(calendar.errorMessage(), c.alert) << c.callback;
        if (c.alert) {
            ASSERT_TRUE(sheet->alert()) << c.callback;
            EXPECT_EQ(sheet->alert()->text(), "Calendar");
            EXPECT_EQ(alertText(), *c.alert);
            KestraneTestSupport::saveScreenImage(*sheet->alert(), "artifact-calendar-link-alert.png");
            QTest::mouseClick(screenChild<QPushButton>(*sheet->alert(), QStringLiteral("calendarLink.alert.ok")),
                              Qt::LeftButton);
            EXPECT_FALSE(calendar.errorMessage()) << "OK clears the text";
            // The text is cleared within the click, while the alert itself may take a turn of the
            // event loop to go, hence the wait. It has to be gone before the next case clicks the
            // button behind it.
            ASSERT_TRUE(waitFor([&] { return !sheet->alert(); }));
        }
        EXPECT_FALSE(connectButton()->isLoading());
    }

    // Success refreshes the calendar and the sheet goes on to the meetings.
    answerCalendar(true, {calendarEvent(QStringLiteral("standup"), now.addSecs(3600))});
    QTest::mouseClick(connectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return session.isWaiting(); }));
    ASSERT_TRUE(session.deliverCallback(QUrl(QStringLiteral("dravenlok://auth/sso/callback?result=success"))));
    ASSERT_TRUE(finishSignIn());
    // No further wait is needed, because the sign-in's task ends after the refresh it starts. The
    // new answers had to be scripted before the click for that refresh to read them.
    EXPECT_EQ(sheet->shownPanel(), Panel::list);
    EXPECT_TRUE(shown("calendarLink.event.standup"));
    EXPECT_TRUE(sheet->isVisible()) << "connecting never closes the sheet";
}

TEST_F(ArtifactCalendarLinkSheetTest, ATextHeldBeforeOpeningShowsAtOnceAndAFailedRefreshShowsItsOwn)
{
    calendar.setErrorMessage(QStringLiteral("Set by the calendar screen"));
    // The failing answer is held, so the text from before the opening can be checked before the
    // refresh replaces it.
    server.on("GET", statusPath, ScriptedResponse::json(500, R"({"error":"Calendar is down"})").heldUntilReleased());
    open(linkedNote(std::nullopt));
    ASSERT_TRUE(sheet->alert());
    EXPECT_EQ(alertText(), "Set by the calendar screen");

    // The sheet's refresh fails: its description replaces the text.
    ASSERT_TRUE(releaseWhenAsked(statusPath, 1));
    ASSERT_TRUE(waitFor([&] { return !calendar.isRefreshing(); }));
    ASSERT_TRUE(calendar.errorMessage());
    // The wording of the failure is left open. What counts is that it is no longer the old text
    // and that the sheet shows exactly what the coordinator holds.
    EXPECT_NE(*calendar.errorMessage(), "Set by the calendar screen");
    EXPECT_EQ(alertText(), *calendar.errorMessage());
    // Closing it in another way also clears the text.
    sheet->alert()->reject();
    EXPECT_FALSE(calendar.errorMessage());
    EXPECT_EQ(sheet->shownPanel(), Panel::notConnected) << "the coordinator kept no connection";

    // A successful refresh clears a text set meanwhile.
    calendar.setErrorMessage(QStringLiteral("Another screen"));
    // The sheet follows the coordinator while it is open: a text set from elsewhere brings up an
    // alert at once.
    ASSERT_TRUE(sheet->alert());
    answerCalendar(false, {});
    KestraneTestSupport::runTask(calendar.refresh(false));
    EXPECT_FALSE(calendar.errorMessage());
    ASSERT_TRUE(waitFor([&] { return !sheet->alert(); }));
}

TEST_F(ArtifactCalendarLinkSheetTest, WithoutASignInConnectingSaysItCouldNotBeOpened)
{
    answerCalendar(false, {});
    ArtifactCalendarLinkSheet::Operations operations;
    // The seams are left at their defaults, so the sheet has no web sign-in to use, and the
    // operations are empty because no meeting is linked here.
    sheet = std::make_unique<ArtifactCalendarLinkSheet>(linkedNote(std::nullopt), calendar, std::move(operations),
                                                        ArtifactCalendarLinkSeams{}, &window);
    sheet->open();
    ASSERT_TRUE(refreshed());
    QTest::mouseClick(find<KestraneGoogleButton>("calendarLink.connect"), Qt::LeftButton);
    // The message is there right after the click: without a sign-in nothing is sent and there is
    // nothing to wait for.
    EXPECT_EQ(calendar.errorMessage(), "Google Calendar sign-in could not be opened.");
    EXPECT_EQ(alertText(), "Google Calendar sign-in could not be opened.");
}

TEST_F(ArtifactCalendarLinkSheetTest, ClosingDuringTheSignInLetsItsEndStillRefresh)
{
    answerCalendar(false, {});
    open(linkedNote(std::nullopt));
    ASSERT_TRUE(refreshed());
    QTest::mouseClick(find<KestraneGoogleButton>("calendarLink.connect"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return session.isWaiting(); }));
    // The task is taken while the sheet exists. After the reset below, finishSignIn could no
    // longer be used, since it reaches the task through the sheet.
    auto task = sheet->connection()->task();
    QTest::mouseClick(find<QPushButton>("calendarLink.close"), Qt::LeftButton);
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    sheet.reset();
    EXPECT_TRUE(session.isWaiting()) << "closing does not end the sign-in";

    answerCalendar(true, {});
    const int statusReads = int(server.requests("GET", statusPath).size());
    ASSERT_TRUE(session.deliverCallback(QUrl(QStringLiteral("dravenlok://auth/sso/callback?result=success"))));
    KestraneTestSupport::runTask(task->finished());
    // Exactly one more status request shows that the sign-in's end refreshed the calendar once,
    // although the sheet that began it is gone.
    EXPECT_EQ(int(server.requests("GET", statusPath).size()), statusReads + 1);
    EXPECT_TRUE(calendar.connection().connected);
}

} // namespace ArtifactCalendarLinkSheetTests
