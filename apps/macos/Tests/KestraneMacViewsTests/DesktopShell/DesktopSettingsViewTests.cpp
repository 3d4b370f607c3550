// The settings page over the application model, an update coordinator of a
// build without a channel and no calendar: the calendar text as a table, then
// the page's cards by object name, with a gallery picture.
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Models/DesktopNavigation.h>
#include <KestraneMac/Updates/KestraneUpdateCoordinator.h>
#include <KestraneMac/Views/DesktopShell/DesktopSettingsView.h>

#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/ScreenTestSupport.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QTest>

#include <gtest/gtest.h>

using KestraneMac::CalendarConnection;
using KestraneMac::DesktopSettingsView;

// Checks the calendar status rule on plain values, then the whole settings page over a model
// harness. The tests change the model through its setters and read the labels and cards straight
// afterwards by object name, so the page has to follow the model without being rebuilt. The
// fixture's show() builds the page and must run before any lookup, since the lookups dereference
// the view.
TEST(DesktopSettingsRules, CalendarStatusText)
{
    CalendarConnection connection = CalendarConnection::notConnected();
    EXPECT_EQ(DesktopSettingsView::calendarStatusText(connection), "Connect to see upcoming meetings and reminders.");
    connection.email = QStringLiteral("ana@example.com"); // not connected: the address is not shown
    EXPECT_EQ(DesktopSettingsView::calendarStatusText(connection), "Connect to see upcoming meetings and reminders.");
    // Once connected, the address is the status. Clearing it below while still connected gives the
    // general sentence, so a connection without an address never shows an empty line.
    connection.connected = true;
    EXPECT_EQ(DesktopSettingsView::calendarStatusText(connection), "ana@example.com");
    connection.email.reset();
    EXPECT_EQ(DesktopSettingsView::calendarStatusText(connection), "Upcoming meetings are synced.");
}

namespace {

class DesktopSettingsViewTest : public ::testing::Test {
protected:
    // A disabled channel is what makes the updates card say that updates are off for this build.
    DesktopSettingsViewTest() : updates(KestraneMac::KestraneUpdateChannel::disabled, [] { return true; }) {}
    KestraneMac::MacAppModel& model() { return *harness.model; }

    DesktopSettingsView& show()
    {
        // The seams put fixed texts and a counter in place of the real version lines and the quit
        // action, so the expected strings do not depend on the build and nothing can end the test
        // process.
        DesktopSettingsView::Seams seams;
        seams.requestQuit = [this] { ++quits; };
        seams.versionLine = [] { return QStringLiteral("Kestrane 2.3 \u00b7 Production API"); };
        seams.buildInformation = [] { return QStringLiteral("Version 2.3 (41) \u00b7 Production API \u00b7 Disabled updates"); };
        // The null argument is the absent calendar, which leaves the calendar card in its
        // disconnected state. The fixture owns the view, so the returned reference is good until
        // the next show() or the end of the test.
        view = std::make_unique<DesktopSettingsView>(model(), updates, nullptr, seams);
        view->resize(900, 1400);
        view->show();
        QApplication::processEvents();
        return *view;
    }
    template <class T = QWidget>
    T* find(const QString& name) const
    {
        return KestraneTestSupport::screenChild<T>(*view, name);
    }
    bool shown(const QString& name) const { return KestraneTestSupport::screenShows(*view, name); }
    // Lists the visible cards from top to bottom by walking the column's layout, whose item order
    // is the order on screen. The 14 characters of "settings.card." are cut off, so
    // "settings.card.audio" becomes "audio".
    QStringList cardsInOrder() const
    {
        QStringList keys;
        QWidget* column = find(QStringLiteral("settings.column"));
        for (int i = 0; i < column->layout()->count(); ++i) {
            // Layout items that are spacers or nested layouts have no widget and give null here,
            // hence the check before the visibility test.
            QWidget* widget = column->layout()->itemAt(i)->widget();
            if (widget && widget->isVisible() && widget->objectName().startsWith(QStringLiteral("settings.card.")))
                keys << widget->objectName().mid(14);
        }
        return keys;
    }

    // The harness and the coordinator come before the view so that they outlive it: members are
    // destroyed in reverse order, and the page goes while its model still exists.
    MacAppModelTestSupport::ModelHarness harness;
    KestraneMac::KestraneUpdateCoordinator updates;
    std::unique_ptr<DesktopSettingsView> view;
    int quits = 0;
};

KestraneMac::Artifact archivedNote(const QString& id)
{
    // The "archived" entry is what puts a note on the archived card; the live note in the test is
    // made by the same helper without it and stays off the card.
    auto note = MacAppModelTestSupport::modelArtifact(id, QStringLiteral("audio_recording"), QStringLiteral("2025-03-05T15:00:00Z"),
                                                      {QStringLiteral("archived")});
    note.title = QStringLiteral("Site walk ") + id + QStringLiteral(" with a title long enough to be cut at the card's edge");
    return note;
}

} // namespace

TEST_F(DesktopSettingsViewTest, CardsInOrderAndTheOlderRecordingsCardOnlyWhileCapturesAreUnassigned)
{
    show();
    EXPECT_EQ(find<QLabel>("settings.title")->text(), "Settings");
    EXPECT_EQ(cardsInOrder(), (QStringList{"permissions", "audio", "calendar", "updates", "archived", "account"}));
    // The flag is raised on the page already shown, and the card has to appear between permissions
    // and audio without events being processed first.
    model().setHasUnassignedCaptures(true);
    EXPECT_EQ(cardsInOrder(), (QStringList{"permissions", "older", "audio", "calendar", "updates", "archived", "account"}));
    EXPECT_EQ(find<QLabel>("settings.version")->text(), "Kestrane 2.3 \u00b7 Production API");
    EXPECT_EQ(find<QLabel>("settings.updates.version")->text(), "Version 2.3 (41) \u00b7 Production API \u00b7 Disabled updates");
    EXPECT_EQ(find<QLabel>("settings.updates.status")->text(), "Updates are disabled for this build.");
}

TEST_F(DesktopSettingsViewTest, CalendarAccountAndArchivedCards)
{
    show();
    // Disconnected: the primary Set Up, which switches the window to the calendar.
    EXPECT_EQ(find<QLabel>("settings.calendar.title")->text(), "Google Calendar");
    EXPECT_EQ(find<QLabel>("settings.calendar.status")->text(), "Connect to see upcoming meetings and reminders.");
    EXPECT_FALSE(shown("settings.calendar.view"));
    int changes = 0;
    // Counts published destination changes. The first Set Up click moves the model to the calendar
    // and makes it 1; the second asks for the destination already set and must leave it at 1.
    QObject::connect(&model(), &KestraneMac::MacAppModel::destinationChanged, [&] { ++changes; });
    QTest::mouseClick(find<QAbstractButton>("settings.calendar.setup"), Qt::LeftButton);
    EXPECT_EQ(model().destination(), KestraneMac::DesktopDestination::calendar);
    QTest::mouseClick(find<QAbstractButton>("settings.calendar.setup"), Qt::LeftButton);
    EXPECT_EQ(changes, 1) << "already on the calendar: nothing published";

    // Without a profile.
    EXPECT_EQ(find<QLabel>("settings.account.name")->text(), "Kestrane");
    EXPECT_EQ(find<QLabel>("settings.account.email")->text(), "");
    KestraneMac::UserProfile profile;
    profile.name = QStringLiteral("Ana Ruiz");
    profile.email = QStringLiteral("ana@example.com");
    model().setProfile(profile);
    EXPECT_EQ(find<QLabel>("settings.account.name")->text(), "Ana Ruiz");
    EXPECT_EQ(find<QLabel>("settings.account.email")->text(), "ana@example.com");

    EXPECT_TRUE(shown("settings.archived.empty"));
    // Four notes go in and three are archived, so the rows are a, b and c. The live note sits
    // between them to show that it is filtered out, not cut off at the end.
    model().setArtifacts({archivedNote("a"), archivedNote("b"), MacAppModelTestSupport::modelArtifact("live", "audio_recording",
                                                                                                       "2025-03-05T15:00:00Z"),
                          archivedNote("c")});
    EXPECT_FALSE(shown("settings.archived.empty"));
    for (const char* id : {"settings.archived.a", "settings.archived.b", "settings.archived.c"}) {
        ASSERT_TRUE(shown(id)) << id;
        // Every archived row names its button the same, so the search is made inside the row and
        // not over the page.
        EXPECT_TRUE(KestraneTestSupport::screenShows(*find(id), "settings.archived.restore")) << id;
    }
    // Asks for no widget at all, which is stronger than a hidden one.
    EXPECT_FALSE(find("settings.archived.live"));
    // Restoring a note this account did not make changes nothing and says nothing.
    QTest::mouseClick(KestraneTestSupport::screenChild<QAbstractButton>(*find("settings.archived.a"), "settings.archived.restore"),
                      Qt::LeftButton);
    // Restoring may continue in queued events. Draining them first gives a change or an alert time
    // to show up, so the two checks below do not pass merely by running too early.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_EQ(model().archivedArtifacts().size(), 3u);
    EXPECT_TRUE(harness.alerts.isEmpty());
    KestraneTestSupport::saveScreenImage(*view, QStringLiteral("settings.png"));
}
