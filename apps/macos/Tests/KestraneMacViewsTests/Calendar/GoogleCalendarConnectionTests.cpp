// Connecting Google Calendar with the shell's web sign-in, whose browser is
// replaced by an opener that records the consent page it was given.
#include <KestraneMac/App/CalendarCoordinator.h>
#include <KestraneMac/Networking/WebAuthenticationSession.h>
#include <KestraneMac/Views/Calendar/GoogleCalendarConnection.h>

#include <KestraneMacTestSupport/ArtifactAPITestSupport.h>

#include <KestraneDocuments/Support/LifecycleTask.h>

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using KestraneMac::GoogleCalendarConnection;
using KestraneTestSupport::ScriptedResponse;

// Runs a calendar connection through its web sign-in against a scripted server. The flow asks the
// server for a consent page, hands it to an opener, waits in the session for a callback URL, and
// then either refreshes the calendar, sets an error message or ends silently. The fixture holds
// the calendar, session and connection together with two switches, one for whether a window exists
// and one for whether the opener succeeds. Flow tests start the sign-in, deliver a callback or
// cancel where one is waiting, and run the connection's task to its end before they check the
// result. Requests to the status path are counted to tell whether a refresh took place.
const QString calendarConsentPage = QStringLiteral("https://accounts.example.com/consent?state=s1");

class GoogleCalendarConnectionTest : public KestraneMacTests::ArtifactAPITest {
protected:
    // The connection is built from the calendar and the session, so both are declared before it:
    // members are initialised in declaration order, whatever this list says.
    GoogleCalendarConnectionTest() : calendar(client), connection(calendar, session)
    {
        window.resize(200, 100);
        // The window switch is read each time the anchor is asked for, so a test can take the
        // window away between two sign-ins of the same connection.
        connection.setAnchorWindow([this] { return hasWindow ? &window : nullptr; });
        // The page is recorded before the answer is given, so a refused opening still counts in
        // the list of opened pages.
        session.setOpener([this](const QUrl& url) {
            opened << url;
            return openerAnswers;
        });
        // The address in this answer must stay equal to calendarConsentPage, because the success
        // test compares the page the opener received with that constant.
        server.on("POST", QStringLiteral("/api/v4/calendar/google/oauth/start"),
                  ScriptedResponse::json(200, R"({"authorizationUrl":"https://accounts.example.com/consent?state=s1"})"));
        server.on("GET", statusPath,
                  ScriptedResponse::json(200, R"({"connected":true,"provider":"google","email":"pat@example.com","status":"connected"})"));
        server.on("GET", QStringLiteral("/api/v4/calendar/events"),
                  ScriptedResponse::json(200, R"({"events":[],"syncedAt":"2026-03-06T12:00:00Z"})"));
    }

    // Starts the flow and waits until the sign-in waits for its callback.
    void startAndWait()
    {
        // The call returns before the consent page has arrived. The wait runs the event loop until
        // the session is waiting and ends as soon as it is; the ten seconds are only an upper
        // limit.
        connection.connectGoogleCalendar();
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.isWaiting(); }, 10000));
        EXPECT_TRUE(connection.isAuthenticating());
        EXPECT_EQ(connection.anchor(), &window);
    }
    void finish()
    {
        // Stops here when no flow was started, since the next line dereferences the task.
        ASSERT_TRUE(connection.task());
        KestraneTestSupport::runTask(connection.task()->finished());
    }
    // The count runs over the whole test and is not reset between sign-ins, so one check after a
    // loop covers every pass.
    int statusReads() { return int(server.requests("GET", statusPath).size()); }

    const QString statusPath = QStringLiteral("/api/v4/calendar/google");
    KestraneMac::CalendarCoordinator calendar;
    KestraneMac::WebAuthenticationSession session;
    GoogleCalendarConnection connection;
    QWidget window;
    bool hasWindow = true;
    bool openerAnswers = true;
    QList<QUrl> opened;
};

} // namespace

TEST(GoogleCalendarConnectionOutcome, TheLastResultItemDecidesAndAnythingUnreadableIsAProviderError)
{
    // Keys and values are matched with their case kept, and percent escapes are decoded:
    // "result=access%20denied" gives "access denied". An empty value, a key without a value and a
    // missing key all give "provider_error".
    const std::vector<std::pair<const char*, const char*>> cases{
        {"dravenlok://auth/sso/callback?result=success", "success"},
        {"dravenlok://auth/sso/callback?result=success&result=cancelled", "cancelled"},
        {"dravenlok://auth/sso/callback?result=cancelled&other=1", "cancelled"},
        {"dravenlok://auth/sso/callback?result=Success", "Success"},
        {"dravenlok://auth/sso/callback?result=", "provider_error"},
        {"dravenlok://auth/sso/callback?result", "provider_error"},
        {"dravenlok://auth/sso/callback?other=success", "provider_error"},
        {"dravenlok://auth/sso/callback", "provider_error"},
        {"dravenlok://auth/sso/callback?result=access%20denied", "access denied"},
    };
    for (const auto& [url, outcome] : cases)
        EXPECT_EQ(GoogleCalendarConnection::outcome(QUrl(QString::fromLatin1(url))), QString::fromLatin1(outcome)) << url;
}

TEST_F(GoogleCalendarConnectionTest, ASuccessfulCallbackRefreshesTheCalendarOnce)
{
    // An older message is put in place so the test can tell when it goes: it must survive the
    // start and vanish with the refresh.
    calendar.setErrorMessage(QStringLiteral("earlier"));
    startAndWait();
    ASSERT_EQ(opened, QList<QUrl>{QUrl(calendarConsentPage)});
    // Starting shows nothing and clears nothing.
    EXPECT_EQ(calendar.errorMessage(), QStringLiteral("earlier"));
    EXPECT_EQ(statusReads(), 0);

    ASSERT_TRUE(session.deliverCallback(QUrl(QStringLiteral("dravenlok://auth/sso/callback?result=success"))));
    finish();
    EXPECT_FALSE(connection.isAuthenticating());
    // One status request means that the callback caused exactly one refresh; the connected state
    // checked next comes from the scripted status answer.
    EXPECT_EQ(statusReads(), 1);
    EXPECT_TRUE(calendar.connection().connected);
    // The non-silent refresh cleared the old text.
    EXPECT_FALSE(calendar.errorMessage());
}

TEST_F(GoogleCalendarConnectionTest, OtherOutcomesRefreshNothing)
{
    // An empty optional means that no message may appear. That holds for a cancelled outcome; the
    // others show the general text. "SUCCESS" is among them because the outcome keeps its case and
    // so does not equal "success".
    const std::vector<std::pair<const char*, std::optional<QString>>> cases{
        {"result=success&result=cancelled", std::nullopt},
        {"result=cancelled", std::nullopt},
        {"result=", QStringLiteral("Google Calendar could not be connected. Please try again.")},
        {"other=1", QStringLiteral("Google Calendar could not be connected. Please try again.")},
        {"result=SUCCESS", QStringLiteral("Google Calendar could not be connected. Please try again.")},
        {"result=provider_error", QStringLiteral("Google Calendar could not be connected. Please try again.")},
    };
    for (const auto& [query, message] : cases) {
        // Clears the text of the previous case, which would otherwise let a case pass on an old
        // message. The same connection serves each pass, so a finished sign-in must leave it ready
        // for the next.
        calendar.setErrorMessage(std::nullopt);
        startAndWait();
        ASSERT_TRUE(session.deliverCallback(QUrl(QStringLiteral("dravenlok://auth/sso/callback?") + QString::fromLatin1(query))));
        finish();
        EXPECT_FALSE(connection.isAuthenticating()) << query;
        EXPECT_EQ(calendar.errorMessage(), message) << query;
    }
    EXPECT_EQ(statusReads(), 0);
}

TEST_F(GoogleCalendarConnectionTest, TheUsersCancelEndsTheSignInWithoutAMessage)
{
    calendar.setErrorMessage(QStringLiteral("earlier"));
    startAndWait();
    // Cancelling is followed by running the task to its end, so the checks below see the state
    // after the flow has wound up.
    connection.cancel();
    finish();
    EXPECT_FALSE(connection.isAuthenticating());
    EXPECT_FALSE(connection.anchor());
    EXPECT_FALSE(session.isWaiting());
    EXPECT_EQ(calendar.errorMessage(), QStringLiteral("earlier"));
    // A late callback finds no sign-in.
    EXPECT_FALSE(session.deliverCallback(QUrl(QStringLiteral("dravenlok://auth/sso/callback?result=success"))));
    EXPECT_EQ(statusReads(), 0);
}

TEST_F(GoogleCalendarConnectionTest, FailuresBeforeTheSignInShowWhatFailed)
{
    // The browser cannot be opened.
    openerAnswers = false;
    // The session never comes to wait when the opening fails, so startAndWait would time out here;
    // the task is run to its end directly.
    connection.connectGoogleCalendar();
    finish();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(connection.isAuthenticating());
    EXPECT_EQ(calendar.errorMessage(), QStringLiteral("Google Calendar sign-in could not be opened."));

    // No window to anchor it to: no sign-in at all.
    openerAnswers = true;
    hasWindow = false;
    connection.connectGoogleCalendar();
    finish();
    // Still one page from the first part: without a window the flow ends before it reaches the
    // opener. The refused request below leaves the count at one as well.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(connection.isAuthenticating());
    EXPECT_EQ(calendar.errorMessage(), QStringLiteral("Google Calendar sign-in could not find an active Kestrane window."));

    // The service refuses the consent page.
    hasWindow = true;
    server.on("POST", QStringLiteral("/api/v4/calendar/google/oauth/start"),
              ScriptedResponse::json(503, R"({"message":"Calendar connections are paused."})"));
    connection.connectGoogleCalendar();
    finish();
    EXPECT_EQ(opened.size(), 1);
    // The text is the "message" field of the 503 answer, shown as the server sent it.
    EXPECT_EQ(calendar.errorMessage(), QStringLiteral("Calendar connections are paused."));
    EXPECT_EQ(statusReads(), 0);
}

TEST_F(GoogleCalendarConnectionTest, WithoutAnActiveWindowTheFirstVisibleOneIsTheAnchor)
{
    // Created first and never shown, so a search that ignored visibility could come upon it before
    // the shown one.
    QWidget hidden;
    QWidget shown;
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    QWidget* anchor = GoogleCalendarConnection::defaultAnchorWindow();
    ASSERT_TRUE(anchor);
    EXPECT_TRUE(anchor->isVisible());
    // Whether a new window becomes active depends on the platform. With an active window the
    // anchor may be that one, so the exact choice is checked only when there is none.
    if (!QApplication::activeWindow()) {
        EXPECT_EQ(anchor, &shown);
    }
    shown.hide();
    if (!QApplication::activeWindow()) {
        // Only the hidden widget is ruled out; no anchor at all, or another visible window, is
        // accepted.
        EXPECT_NE(GoogleCalendarConnection::defaultAnchorWindow(), &shown);
    }
}
