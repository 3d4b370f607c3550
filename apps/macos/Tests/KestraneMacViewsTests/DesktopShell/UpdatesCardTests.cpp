// The settings screen's updates card over a real update coordinator and a
// fake updater: its status texts as a table, then the card by object name.
#include <KestraneMac/Updates/KestraneUpdateCoordinator.h>
#include <KestraneMac/Views/DesktopShell/UpdatesCard.h>

#include <KestraneMacTestSupport/UpdaterTestSupport.h>

#include <KestraneTestSupport/ScreenTestSupport.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using KestraneMac::KestraneUpdateChannel;
using KestraneMac::KestraneUpdateCoordinator;
using KestraneMac::KestraneUpdateStatus;
using KestraneMac::UpdatesCard;

// Calls the card's static rules with a status alone, so no coordinator or widget is needed. Of the
// seven statuses in the table only checking and downloading show progress; a downloaded update
// that waits for a quit does not.
TEST(UpdatesCardRules, StatusTextsAndTheIndicator)
{
    const struct {
        KestraneUpdateStatus status;
        const char* text;
        bool progress;
    } cases[] = {
        {KestraneUpdateStatus::disabled, "Updates are disabled for this build.", false},
        {KestraneUpdateStatus::idle, "Kestrane checks for updates every 24 hours.", false},
        {KestraneUpdateStatus::checking, "Checking for updates\u2026", true},
        {KestraneUpdateStatus::downloading, "Downloading update\u2026", true},
        {KestraneUpdateStatus::readyToInstall, "Update downloaded. It will install when you quit Kestrane.", false},
        {KestraneUpdateStatus::waitingForSafeQuit, "Update ready. Finish the capture or call, then quit Kestrane to install.",
         false},
        {KestraneUpdateStatus::failed, "The update could not be completed. Kestrane will try again later.", false},
    };
    for (const auto& c : cases) {
        // The ellipsis in two of the texts takes three bytes in UTF-8, so the literals are decoded
        // as UTF-8; read as Latin-1 it would become three characters and the comparison would
        // fail.
        EXPECT_EQ(UpdatesCard::statusText(c.status), QString::fromUtf8(c.text));
        EXPECT_EQ(UpdatesCard::showsProgress(c.status), c.progress) << c.text;
    }
}

namespace {

// Declaration order matters here. The callbacks given to the coordinator and the card capture this
// and use backend and version, so those two are initialised first; the card, built on the
// coordinator, comes last and is destroyed before it.
struct UpdatesCardHarness {
    explicit UpdatesCardHarness(KestraneUpdateChannel channel)
        : coordinator(channel, [] { return true; },
                      [this](KestraneMac::UpdaterDelegate&) {
                          auto made = std::make_unique<KestraneMacTests::FakeUpdaterBackend>();
                          // The pointer is taken before made is returned and its ownership leaves
                          // this lambda; from then on the tests use it to drive and inspect the
                          // updater.
                          backend = made.get();
                          return made;
                      })
        , card(coordinator, [this] { return version; })
    {
        // The coordinator is started and its queued events are run before the card is shown, so
        // the first texts a test reads are those of a settled coordinator.
        coordinator.start();
        QCoreApplication::processEvents();
        card.resize(520, 90);
        card.show();
    }
    template <class T>
    T* child(const char* name)
    {
        return KestraneTestSupport::screenChild<T>(card, QString::fromLatin1(name));
    }

    QString version = QStringLiteral("Version 2.3 (41) \u00b7 Production API \u00b7 Production updates");
    // Stays null until the coordinator asks for an updater, which it does not do for the disabled
    // channel; a test must check it before using it.
    KestraneMacTests::FakeUpdaterBackend* backend = nullptr;
    KestraneUpdateCoordinator coordinator;
    UpdatesCard card;
};

} // namespace

// One card is walked through idle, checking and downloaded. The steps build on each other: the
// progress bar hidden after the download is the one the check brought up.
TEST(UpdatesCardView, FollowsTheCoordinatorAndAsksItToCheckAndToDownload)
{
    UpdatesCardHarness h(KestraneUpdateChannel::dev);
    ASSERT_TRUE(h.backend);
    EXPECT_EQ(h.child<QLabel>("settings.updates.status")->text(), "Kestrane checks for updates every 24 hours.");
    EXPECT_EQ(h.child<QLabel>("settings.updates.version")->text(), h.version);
    EXPECT_FALSE(h.child<QProgressBar>("settings.updates.progress")->isVisible());
    auto* automatic = h.child<QCheckBox>("settings.updates.automatic");
    EXPECT_TRUE(automatic->isEnabled());
    EXPECT_FALSE(automatic->isChecked());

    // A click has to pass through to the updater's own setting as well as tick the box, so both
    // ends are checked.
    QTest::mouseClick(automatic, Qt::LeftButton);
    EXPECT_TRUE(h.backend->automatic);
    EXPECT_TRUE(automatic->isChecked());

    auto* check = h.child<QPushButton>("settings.updates.check");
    ASSERT_TRUE(check->isEnabled());
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(h.backend->userChecks, 1);
    // Read straight after the click with no turn of the event loop, so the new status must reach
    // the label within the click itself.
    EXPECT_EQ(h.child<QLabel>("settings.updates.status")->text(), "Checking for updates\u2026");
    auto* progress = h.child<QProgressBar>("settings.updates.progress");
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->accessibleName(), "Checking for updates\u2026");
    KestraneTestSupport::saveScreenImage(h.card, QStringLiteral("settings-updates-checking.png"));

    // "Check Now" follows the updater, whatever the status (its reports
    // reach the coordinator through the event loop).
    h.backend->report(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !check->isEnabled(); }, 10000));
    // Called on the coordinator directly, so the card can be checked at once. The button is still
    // disabled here from the report above.
    h.coordinator.didDownloadUpdate();
    EXPECT_EQ(h.child<QLabel>("settings.updates.status")->text(), "Update downloaded. It will install when you quit Kestrane.");
    EXPECT_FALSE(progress->isVisible());
    // The status is still that of a downloaded update, yet the button comes back: it depends on
    // the updater's report and not on the status.
    h.backend->report(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return check->isEnabled(); }, 10000));
}

// With the disabled channel the card still shows its status, but the switch is disabled.
TEST(UpdatesCardView, ABuildWithoutAChannelCannotChangeTheSwitch)
{
    UpdatesCardHarness h(KestraneUpdateChannel::disabled);
    EXPECT_EQ(h.child<QLabel>("settings.updates.status")->text(), "Updates are disabled for this build.");
    auto* automatic = h.child<QCheckBox>("settings.updates.automatic");
    EXPECT_FALSE(automatic->isEnabled());
    // The updater must be missing even after this click, so neither starting the coordinator nor
    // asking for a check creates one.
    QTest::mouseClick(h.child<QPushButton>("settings.updates.check"), Qt::LeftButton);
    EXPECT_FALSE(h.backend) << "no updater is made for a build without a channel";
    KestraneTestSupport::saveScreenImage(h.card, QStringLiteral("settings-updates-disabled.png"));
}
