// The calendar end to end, in the application as main() builds it, against
// the built local service: Google Calendar connected through the service's
// consent page, the upcoming meetings by day on the calendar screen, a row
// starting a capture (on PulseAudio null sinks), a meeting about to start
// offered by the model, the status menu and the floating prompt, and
// disconnecting.
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneMacTestSupport/APITestSupport.h>
#include <KestraneMacTestSupport/CalendarTestSupport.h>
#include <KestraneMacTestSupport/GoogleSignInTestSupport.h>
#include <KestraneMacTestSupport/ShellTestSupport.h>

#include <KestraneMac/App/CalendarCoordinator.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Shell/DesktopPanelBridge.h>
#include <KestraneMac/Shell/KestraneAppDelegate.h>
#include <KestraneMac/Shell/KestraneApplicationShell.h>
#include <KestraneMac/Shell/MenuBarStatusView.h>
#include <KestraneMac/Views/Calendar/CalendarWorkspace.h>
#include <KestraneMac/Views/Calendar/GoogleCalendarConnection.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QDir>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using KestraneTestSupport::runTask;
using Json = KestraneFoundation::Json;


} // namespace

TEST(CalendarEndToEnd, ConnectsListsCapturesOffersTheNextMeetingAndDisconnects)
{
    KestraneTestSupport::TemporaryFolder data;
    auto service = KestraneMacTests::localService(data.path());
    ASSERT_TRUE(service->start());
    ShellTestSupport::ShellTestRig rig(QStringLiteral("calendar"), QStringLiteral("Calendar Test Mic"));
    ASSERT_TRUE(rig.microphoneSink.isLoaded());
    auto options = rig.options(service->url(), QStringLiteral("com.kestrane.mac.test.calendar"));
    {
        KestraneMac::KestraneApplicationShell shell(std::move(options));
        // Signing in starts the calendar, which finds nothing connected.
        ASSERT_TRUE(ShellTestSupport::ShellTestRig::launchSignedIn(shell, service->initialPassword()));
        KestraneMac::MacAppModel& model = shell.model();
        KestraneMac::CalendarCoordinator& calendar = shell.graph().calendar();
        ASSERT_TRUE(ShellTestSupport::eventually([&] { return calendar.connection().status == QStringLiteral("not_connected"); }));
        EXPECT_TRUE(calendar.isStarted());

        // The browser stands in: it follows the consent page's "Allow" and
        // the desktop hands the service's callback to the application.
        QNetworkAccessManager browser;
        GoogleSignInTestSupport::followConsentPage(shell.webAuthentication(), browser, QStringLiteral("allow"),
                                                   [&shell](const QUrl& callback) { shell.openURL(callback); });
        KestraneMac::CalendarWorkspace screen(model, calendar, shell.webAuthentication());
        screen.resize(900, 760);
        screen.show();
        ASSERT_TRUE(ShellTestSupport::eventually([&] { return screen.shownBody() == KestraneMac::CalendarWorkspace::Body::connectCard && !calendar.isRefreshing(); }));
        QTest::mouseClick(screen.findChild<QAbstractButton*>(QStringLiteral("calendar.connect")), Qt::LeftButton);
        ASSERT_TRUE(ShellTestSupport::eventually([&] { return calendar.connection().connected && !calendar.events().empty(); }));
        EXPECT_FALSE(screen.connection().isAuthenticating());
        EXPECT_FALSE(calendar.errorMessage());
        EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("calendar.account"))->text(), QStringLiteral("local@kestrane.test"));

        // The meetings the test places: one starting in half a minute with
        // three people and a link, one tomorrow without a link.
        const Json who = KestraneFoundation::parseJSON(runTask(
            shell.graph().api().requestData(QStringLiteral("/__local/whoami"), "GET", std::nullopt, KestraneMac::APIRequestOptions())));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        KestraneMac::CalendarEvent standup = CalendarTestSupport::calendarEvent(QStringLiteral("harbour-standup"), now.addSecs(30), 30, 3);
        standup.title = QStringLiteral("Harbour standup");
        standup.joinUrl = QUrl(QStringLiteral("https://meet.example.com/harbour"));
        KestraneMac::CalendarEvent walk = CalendarTestSupport::calendarEvent(QStringLiteral("site-walk"), now.addDays(1), 60, 1);
        walk.title = QStringLiteral("Site walk");
        walk.location = QStringLiteral("North gate");
        Json events = Json::array();
        for (const auto& event : {walk, standup})
            events.push_back(KestraneFoundation::encodeJSON(event));
        KestraneMac::APIRequestOptions control;
        control.requiresAuth = false;
        runTask(shell.graph().api().requestData(
            QStringLiteral("/__local/calendar/google"), "POST",
            KestraneFoundation::serializeJSON(Json{{"userId", who.at("sub")}, {"connected", true},
                                                   {"email", "local@kestrane.test"}, {"events", events}}),
            control));
        QTest::mouseClick(screen.findChild<QAbstractButton*>(QStringLiteral("calendar.refresh")), Qt::LeftButton);
        ASSERT_TRUE(ShellTestSupport::eventually([&] { return CalendarTestSupport::calendarEventIDs(calendar.events()) == QStringList{"harbour-standup", "site-walk"}; }));

        // Listed by day, in start order.
        QStringList headings;
        for (QLabel* heading : screen.findChildren<QLabel*>(QStringLiteral("calendar.dayHeading")))
            headings << heading->text();
        // Two days, unless the standup itself falls just after midnight.
        const bool sameDay = standup.startDate()->toLocalTime().date() == walk.startDate()->toLocalTime().date();
        ASSERT_EQ(headings.size(), sameDay ? 1 : 2);
        EXPECT_EQ(headings.last(), QStringLiteral("TOMORROW"));
        ASSERT_TRUE(screen.findChild<QWidget*>(QStringLiteral("calendar.event.harbour-standup")));
        EXPECT_EQ(KestraneMac::KestraneMnemonicText::shown(screen.findChild<QWidget*>(QStringLiteral("calendar.event.harbour-standup"))
                      ->findChild<QPushButton*>(QStringLiteral("calendar.event.capture"))->text()),
                  QStringLiteral("Join & Capture"));
        EXPECT_TRUE(screen.grab().save(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("calendar-end-to-end.png"))));

        // The meeting about to start is the model's candidate, in the status
        // menu and in the floating prompt.
        const auto candidate = model.meetingCandidate();
        ASSERT_TRUE(candidate);
        EXPECT_EQ(candidate->calendarEventID, QStringLiteral("harbour-standup"));
        EXPECT_EQ(candidate->title, QStringLiteral("Harbour standup"));
        EXPECT_TRUE(candidate->isScheduled);
        ASSERT_TRUE(ShellTestSupport::eventually([&] { return shell.panels().meetingPromptSignature() == QStringLiteral("google-calendar|harbour-standup"); }));
        ASSERT_TRUE(shell.panels().meetingPanel());
        shell.openStatusMenu();
        ASSERT_TRUE(shell.statusView());
        EXPECT_TRUE(shell.statusView()->findChild<QWidget*>(QStringLiteral("menuBarMeeting-harbour-standup")));
        EXPECT_TRUE(shell.statusView()->findChild<QWidget*>(QStringLiteral("menuBarMeeting-site-walk")));
        shell.statusView()->hide();

        // Dismissing the prompt mutes that meeting for half an hour.
        model.dismissMeeting(*candidate);
        EXPECT_FALSE(model.meetingCandidate());
        ASSERT_TRUE(ShellTestSupport::eventually([&] { return shell.panels().meetingPromptSignature().isEmpty(); }));

        // A row's button starts a capture of its meeting (in person: no link).
        QTest::mouseClick(screen.findChild<QWidget*>(QStringLiteral("calendar.event.site-walk"))
                              ->findChild<QPushButton*>(QStringLiteral("calendar.event.capture")),
                          Qt::LeftButton);
        ASSERT_TRUE(ShellTestSupport::eventually([&] { return shell.graph().capture().phase().is<KestraneMac::CapturePhase::Recording>(); }));
        EXPECT_EQ(shell.graph().capture().title(), QStringLiteral("Site walk"));
        EXPECT_EQ(shell.graph().capture().mode(), KestraneMac::CaptureMode::inPerson);
        ASSERT_TRUE(shell.graph().capture().captureContext());
        EXPECT_EQ(shell.graph().capture().captureContext()->calendarEventId, QStringLiteral("site-walk"));
        EXPECT_TRUE(model.isMeetingWorkspacePresented());
        // While it records, no row starts another.
        EXPECT_FALSE(screen.findChild<QWidget*>(QStringLiteral("calendar.event.harbour-standup"))
                         ->findChild<QPushButton*>(QStringLiteral("calendar.event.capture"))->isEnabled());
        runTask(model.cancelCapture());

        // Disconnecting returns the screen to the connection.
        QTest::mouseClick(screen.findChild<QAbstractButton*>(QStringLiteral("calendar.disconnect")), Qt::LeftButton);
        ASSERT_TRUE(ShellTestSupport::eventually([&] { return screen.shownBody() == KestraneMac::CalendarWorkspace::Body::connectCard; }));
        EXPECT_TRUE(calendar.events().empty());
        EXPECT_FALSE(calendar.connection().connected);
        EXPECT_FALSE(model.meetingCandidate());

        // Signing out stops the calendar.
        runTask(model.logout());
        EXPECT_FALSE(calendar.isStarted());
        EXPECT_EQ(calendar.connection().status, QStringLiteral("not_connected"));
    }
}
