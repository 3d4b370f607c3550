// The update coordinator over a fake updater: channel rule, status
// transitions, settings mirroring, and the relaunch held while quitting is unsafe.
#include <KestraneMac/Updates/AppcastFeed.h>
#include <KestraneMac/Updates/KestraneUpdateCoordinator.h>
#include <KestraneMacTestSupport/UpdaterTestSupport.h>
#include <KestraneSupport/KestraneLog.h>
#include <KestraneTestSupport/MessageLog.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace KestraneUpdateCoordinatorTests {

using KestraneMac::KestraneUpdateChannel;
using KestraneMac::KestraneUpdateCoordinator;
using KestraneMac::KestraneUpdateStatus;
using KestraneMac::UpdaterError;
namespace UpdaterErrors = KestraneMac::UpdaterErrors;

using UpdateCoordinatorFakeBackend = KestraneMacTests::FakeUpdaterBackend;

// Runs the update coordinator against a fake updater, and checks the channel and appcast rules
// directly without one. The harness gives the coordinator two callbacks: one answers whether
// quitting is safe, the other makes the fake and keeps a raw pointer to it. Tests call start,
// settle so that queued setting refreshes arrive, then play the updater by calling the
// coordinator's callbacks themselves. Results are read from the status, the signal spies, the log
// and the fake's counters.
struct UpdateCoordinatorHarness {
    explicit UpdateCoordinatorHarness(KestraneUpdateChannel channel = KestraneUpdateChannel::dev)
        : coordinator(channel, [this] { return safe; },
                      [this](KestraneMac::UpdaterDelegate&) {
                          // Counted so that a test can show the factory ran once after two starts,
                          // or not at all for the disabled channel.
                          ++backendsMade;
                          auto made = std::make_unique<UpdateCoordinatorFakeBackend>();
                          // The pointer is taken before ownership leaves with the return value, so
                          // it is good only while the coordinator keeps the backend.
                          backend = made.get();
                          return made;
                      })
    {
    }
    // Lets the queued setting refreshes run.
    void settle() { QCoreApplication::processEvents(); }

    // Read through the captured this on each call, so a test can flip it after construction and
    // the coordinator's next question gets the new answer.
    bool safe = true;
    int backendsMade = 0;
    // Stays null until the factory runs; tests of the disabled channel must not dereference it.
    UpdateCoordinatorFakeBackend* backend = nullptr;
    // Declared last because its callbacks use the members above: they are initialised before it
    // and outlive it on destruction.
    KestraneUpdateCoordinator coordinator;
};

TEST(UpdateChannel, InformationValueNamesTheChannelAfterLowerCasing)
{
    // The match is exact once the case is folded: "DEV" gives dev, but " dev" and "production "
    // keep their spaces and fall to disabled. Values that are not strings, an empty string and
    // unknown names end there too, so a bad setting turns updates off instead of picking a
    // channel.
    const std::vector<std::pair<QVariant, KestraneUpdateChannel>> cases{
        {QVariant(), KestraneUpdateChannel::disabled},
        {QVariant(5), KestraneUpdateChannel::disabled},
        {QVariant(true), KestraneUpdateChannel::disabled},
        {QVariant(QStringLiteral("dev")), KestraneUpdateChannel::dev},
        {QVariant(QStringLiteral("DEV")), KestraneUpdateChannel::dev},
        {QVariant(QStringLiteral("Production")), KestraneUpdateChannel::production},
        {QVariant(QStringLiteral(" dev")), KestraneUpdateChannel::disabled},
        {QVariant(QStringLiteral("production ")), KestraneUpdateChannel::disabled},
        {QVariant(QStringLiteral("staging")), KestraneUpdateChannel::disabled},
        {QVariant(QStringLiteral("disabled")), KestraneUpdateChannel::disabled},
        {QVariant(QString()), KestraneUpdateChannel::disabled},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(KestraneMac::KestraneUpdateChannels::fromInformationValue(value), expected) << value.toString().toStdString();
    // The raw parser does not fold case. "Dev" is refused here, so the lower-casing has to happen
    // in fromInformationValue before a name is looked up.
    EXPECT_EQ(KestraneMac::updateChannelFromRawValue(QStringLiteral("Dev")), std::nullopt);
}

TEST(UpdateChannel, FeedsLiveOnTheUpdateHostUnderTheChannelsPath)
{
    namespace C = KestraneMac::KestraneUpdateChannels;
    const QUrl host(QStringLiteral("https://updates.example.test"));
    // The path is built as macos, then the channel's name, then appcast.xml, so two channels on
    // one host never share a feed.
    EXPECT_EQ(C::feedURL(KestraneUpdateChannel::dev, host)->toString(),
              QStringLiteral("https://updates.example.test/macos/dev/appcast.xml"));
    EXPECT_EQ(C::feedURL(KestraneUpdateChannel::production, host)->toString(),
              QStringLiteral("https://updates.example.test/macos/production/appcast.xml"));
    // No address at all for the disabled channel, even though a valid host is given.
    EXPECT_EQ(C::feedURL(KestraneUpdateChannel::disabled, host), std::nullopt);

    // The environment's host first; plain HTTP only to this machine.
    EXPECT_EQ(C::updateHost(QStringLiteral("http://127.0.0.1:8123"), QStringLiteral("https://u.example.test")),
              QUrl(QStringLiteral("http://127.0.0.1:8123")));
    // A refused first candidate does not end the search: the plain HTTP host is passed over and
    // the second candidate is used.
    EXPECT_EQ(C::updateHost(QStringLiteral("http://updates.example.test"), QStringLiteral("https://u.example.test")),
              QUrl(QStringLiteral("https://u.example.test")));
    // The second candidate is held to the same rule, so plain HTTP to a remote host leaves no host
    // rather than an unencrypted one.
    EXPECT_EQ(C::updateHost(std::nullopt, QStringLiteral("http://updates.example.test")), std::nullopt);
    EXPECT_EQ(C::updateHost(std::nullopt, std::nullopt), std::nullopt);
}

TEST(UpdateCoordinator, DisabledChannelStaysInertAndNeverMakesAnUpdater)
{
    UpdateCoordinatorHarness h(KestraneUpdateChannel::disabled);
    EXPECT_EQ(h.coordinator.status(), KestraneUpdateStatus::disabled);
    h.coordinator.start();
    h.coordinator.checkForUpdates();
    // With no updater to hold the setting, the write is dropped: the getter below still answers
    // false.
    h.coordinator.setAutomaticallyDownloadsUpdates(true);
    h.settle();
    EXPECT_EQ(h.backendsMade, 0);
    EXPECT_EQ(h.coordinator.status(), KestraneUpdateStatus::disabled);
    EXPECT_FALSE(h.coordinator.canCheckForUpdates());
    EXPECT_FALSE(h.coordinator.automaticallyDownloadsUpdates());
    EXPECT_FALSE(h.coordinator.hasStarted());
    EXPECT_EQ(h.coordinator.feedURLString(), std::nullopt);
}

TEST(UpdateCoordinator, StartsOnceAndMirrorsTheUpdatersSettings)
{
    UpdateCoordinatorHarness h;
    EXPECT_EQ(h.coordinator.status(), KestraneUpdateStatus::idle);
    EXPECT_FALSE(h.coordinator.canCheckForUpdates());
    // Attached before start so that it sees the change from false to true that the first refresh
    // brings.
    QSignalSpy canCheck(&h.coordinator, &KestraneUpdateCoordinator::canCheckForUpdatesChanged);
    h.coordinator.start();
    h.coordinator.start();
    h.settle();
    EXPECT_EQ(h.backendsMade, 1);
    EXPECT_EQ(h.backend->starts, 1);
    EXPECT_TRUE(h.coordinator.canCheckForUpdates());
    // Two starts still give one backend, one startUpdater and one change signal.
    EXPECT_EQ(canCheck.count(), 1);

    // The updater's reports arrive as queued refreshes.
    h.backend->report(false);
    // The coordinator answers from its own copy of the setting. The fake already says false, but
    // the copy stays true until the event loop runs the refresh.
    EXPECT_TRUE(h.coordinator.canCheckForUpdates());
    h.settle();
    EXPECT_FALSE(h.coordinator.canCheckForUpdates());
    h.backend->report(false);
    h.settle();
    // One signal for the rise after start and one for the first report of false. The repeated
    // false changes nothing and so adds none.
    EXPECT_EQ(canCheck.count(), 2);

    QSignalSpy automatic(&h.coordinator, &KestraneUpdateCoordinator::automaticallyDownloadsUpdatesChanged);
    h.coordinator.setAutomaticallyDownloadsUpdates(true);
    // The setter reaches the updater and the coordinator's own copy at once, before any events
    // run. Settling afterwards finds the same value, so the count stays at one signal.
    EXPECT_TRUE(h.backend->automatic);
    EXPECT_TRUE(h.coordinator.automaticallyDownloadsUpdates());
    h.settle();
    EXPECT_EQ(automatic.count(), 1);
}

TEST(UpdateCoordinator, UserCheckRunsOnlyWhenTheUpdaterCanCheck)
{
    UpdateCoordinatorHarness h;
    h.coordinator.checkForUpdates(); // not started: cannot check yet
    EXPECT_EQ(h.coordinator.status(), KestraneUpdateStatus::idle);
    h.coordinator.start();
    h.backend->report(false);
    // The check is gated on the mirrored value, so the report has to be settled before the call;
    // without this the coordinator would still believe it can check.
    h.settle();
    h.coordinator.checkForUpdates();
    EXPECT_EQ(h.coordinator.status(), KestraneUpdateStatus::idle);
    // A refused check must not reach the updater either; an unchanged status alone would not show
    // that.
    EXPECT_EQ(h.backend->userChecks, 0);
    h.backend->report(true);
    h.settle();
    h.coordinator.checkForUpdates();
    EXPECT_EQ(h.coordinator.status(), KestraneUpdateStatus::checking);
    EXPECT_EQ(h.backend->userChecks, 1);
}

TEST(UpdateCoordinator, StatusFollowsTheUpdatersCallbacks)
{
    const auto ours = [](int code) { return UpdaterErrors::make(code, QStringLiteral("UpdaterError"), {}); };
    // Carries code 1001, the same number that means a harmless end in the updater's own domain, to
    // show that the domain is compared as well as the code.
    const UpdaterError foreign{QStringLiteral("NSURLErrorDomain"), 1001, QStringLiteral("URLError"), {}};
    struct Case {
        const char* name;
        KestraneUpdateStatus from;
        std::function<void(KestraneUpdateCoordinator&)> event;
        KestraneUpdateStatus to;
    };
    // Each row gives a starting status, one event and the status expected after it. Aborts with
    // codes 1001, 4007 and 4008 in the updater's domain return to idle, even from failed; any
    // other abort here fails. A finished cycle without an error only clears checking, so a running
    // download or an earlier failure survives it. A finish with an error leaves the status alone,
    // because the abort callback is what reports failures.
    const std::vector<Case> cases{
        {"valid update found", KestraneUpdateStatus::idle, [](auto& c) { c.validUpdateFound(); }, KestraneUpdateStatus::downloading},
        {"will download", KestraneUpdateStatus::checking, [](auto& c) { c.willDownloadUpdate(); }, KestraneUpdateStatus::downloading},
        {"did download", KestraneUpdateStatus::downloading, [](auto& c) { c.didDownloadUpdate(); }, KestraneUpdateStatus::readyToInstall},
        {"download failed", KestraneUpdateStatus::downloading, [&](auto& c) { c.downloadFailed(ours(2001)); }, KestraneUpdateStatus::failed},
        {"install on quit", KestraneUpdateStatus::downloading,
         [](auto& c) { EXPECT_FALSE(c.willInstallUpdateOnQuit([] {})); }, KestraneUpdateStatus::readyToInstall},
        {"no update found", KestraneUpdateStatus::checking, [&](auto& c) { c.updateCycleAborted(ours(1001)); }, KestraneUpdateStatus::idle},
        {"installation cancelled", KestraneUpdateStatus::failed, [&](auto& c) { c.updateCycleAborted(ours(4007)); }, KestraneUpdateStatus::idle},
        {"authorise later", KestraneUpdateStatus::checking, [&](auto& c) { c.updateCycleAborted(ours(4008)); }, KestraneUpdateStatus::idle},
        {"other code", KestraneUpdateStatus::checking, [&](auto& c) { c.updateCycleAborted(ours(1002)); }, KestraneUpdateStatus::failed},
        {"other domain", KestraneUpdateStatus::checking, [&](auto& c) { c.updateCycleAborted(foreign); }, KestraneUpdateStatus::failed},
        {"finished after a check", KestraneUpdateStatus::checking, [](auto& c) { c.updateCycleFinished(std::nullopt); }, KestraneUpdateStatus::idle},
        {"finished while downloading", KestraneUpdateStatus::downloading, [](auto& c) { c.updateCycleFinished(std::nullopt); }, KestraneUpdateStatus::downloading},
        {"finished after a failure", KestraneUpdateStatus::failed, [](auto& c) { c.updateCycleFinished(std::nullopt); }, KestraneUpdateStatus::failed},
        {"finished with an error", KestraneUpdateStatus::checking, [&](auto& c) { c.updateCycleFinished(ours(1002)); }, KestraneUpdateStatus::checking},
        {"extraction is log only", KestraneUpdateStatus::downloading, [](auto& c) { c.willExtractUpdate(); c.didExtractUpdate(); c.willInstallUpdate(); c.appcastLoaded(); }, KestraneUpdateStatus::downloading},
    };
    for (const auto& test : cases) {
        // A new harness for each row, so no status or setting carries over from the row before.
        UpdateCoordinatorHarness h;
        h.coordinator.start();
        // Needed before checkForUpdates below, which does nothing until the refreshed setting says
        // that the updater can check.
        h.settle();
        // Reach the starting status through the same callbacks.
        if (test.from == KestraneUpdateStatus::checking)
            h.coordinator.checkForUpdates();
        else if (test.from == KestraneUpdateStatus::downloading)
            h.coordinator.validUpdateFound();
        else if (test.from == KestraneUpdateStatus::failed)
            h.coordinator.downloadFailed(ours(2001));
        // Confirms the setup before the event is sent, so a wrong start is not mistaken for a
        // wrong transition. An ASSERT leaves the whole test, so later rows do not run after a
        // failure here.
        ASSERT_EQ(h.coordinator.status(), test.from) << test.name;
        test.event(h.coordinator);
        EXPECT_EQ(h.coordinator.status(), test.to) << test.name;
    }
}

TEST(UpdateCoordinator, BenignAbortRefreshesTheSettings)
{
    UpdateCoordinatorHarness h;
    h.coordinator.start();
    h.settle();
    // Set directly on the fake, so no refresh is queued.
    h.backend->canCheck = false; // changed without a report
    h.coordinator.updateCycleAborted(UpdaterErrors::make(UpdaterErrors::noUpdate, QStringLiteral("UpdaterError"), {}));
    // There is no settle before this line: the abort itself must re-read the settings, and do so
    // before it returns.
    EXPECT_FALSE(h.coordinator.canCheckForUpdates());
}

// A check that finds no newer build succeeded; only a real failure says otherwise.
TEST(UpdateCoordinator, FinishedCheckLogsSuccessUnlessItFailed)
{
    const auto ours = [](int code) { return UpdaterErrors::make(code, QStringLiteral("UpdaterError"), {}); };
    // The last row pairs the noUpdate code with a foreign domain and expects false, so the logged
    // result cannot rest on the code alone.
    const std::vector<std::pair<std::optional<UpdaterError>, const char*>> cases{
        {std::nullopt, "true"},
        {ours(UpdaterErrors::noUpdate), "true"},
        {ours(1002), "false"},
        {UpdaterError{QStringLiteral("NSURLErrorDomain"), UpdaterErrors::noUpdate, QStringLiteral("URLError"), {}}, "false"},
    };
    for (const auto& [error, succeeded] : cases) {
        UpdateCoordinatorHarness h;
        h.coordinator.start();
        h.settle();
        h.coordinator.checkForUpdates();
        KestraneTestSupport::MessageLog log(KestraneLog::updates().categoryName());
        // A check that finds nothing is reported twice, first as an abort and then as a finish
        // with the same error. The abort is what brings the status back to idle, since finishing
        // with an error does not move it.
        if (error && error->code == UpdaterErrors::noUpdate && error->domain == UpdaterErrors::domain)
            h.coordinator.updateCycleAborted(*error);
        h.coordinator.updateCycleFinished(error);
        EXPECT_TRUE(log.contains(QStringLiteral("Update check finished; succeeded=%1").arg(QLatin1String(succeeded))))
            << succeeded << "\n" << log.text().toStdString();
        // Rows that log false are left out, because they send no abort and a finish with an error
        // leaves the status at checking.
        if (!error || std::string(succeeded) == "true") {
            EXPECT_EQ(h.coordinator.status(), KestraneUpdateStatus::idle) << log.text().toStdString();
        }
    }
}

TEST(UpdateCoordinator, RelaunchIsHeldWhileQuittingIsUnsafeAndResumedByTheNextSafeQuit)
{
    UpdateCoordinatorHarness h;
    h.coordinator.start();
    h.settle();
    // Puts the status at readyToInstall, the value it must return to once the held relaunch has
    // run.
    h.coordinator.didDownloadUpdate();

    int firstRelaunches = 0;
    int secondRelaunches = 0;
    h.safe = false;
    // True tells the updater to wait; the coordinator keeps the handler to call later.
    EXPECT_TRUE(h.coordinator.shouldPostponeRelaunch([&] { ++firstRelaunches; }));
    EXPECT_EQ(h.coordinator.status(), KestraneUpdateStatus::waitingForSafeQuit);
    // A second postponement replaces the first without running it.
    EXPECT_TRUE(h.coordinator.shouldPostponeRelaunch([&] { ++secondRelaunches; }));

    // Still recording: the quit is refused and everything stays held.
    EXPECT_FALSE(h.coordinator.resumePostponedRelaunchIfNeeded());
    EXPECT_EQ(h.coordinator.status(), KestraneUpdateStatus::waitingForSafeQuit);
    EXPECT_TRUE(h.coordinator.holdsPostponedRelaunch());

    h.safe = true;
    // True means that a held relaunch was run by this call. The handler runs before the call
    // returns, as the counters below show.
    EXPECT_TRUE(h.coordinator.resumePostponedRelaunchIfNeeded());
    EXPECT_EQ(h.coordinator.status(), KestraneUpdateStatus::readyToInstall);
    EXPECT_EQ(firstRelaunches, 0);
    EXPECT_EQ(secondRelaunches, 1);
    // The handler is given up when it runs, so a second safe quit finds nothing held and cannot
    // relaunch twice.
    EXPECT_FALSE(h.coordinator.resumePostponedRelaunchIfNeeded());
    EXPECT_EQ(secondRelaunches, 1);

    // Safe from the start: not postponed, nothing kept.
    int immediate = 0;
    EXPECT_FALSE(h.coordinator.shouldPostponeRelaunch([&] { ++immediate; }));
    EXPECT_FALSE(h.coordinator.holdsPostponedRelaunch());
    // When the relaunch is not postponed the updater carries on by itself, so the coordinator must
    // not call the handler as well.
    EXPECT_EQ(immediate, 0);
}

TEST(UpdateCoordinator, StatusChangesNotifyOnlyRealChanges)
{
    UpdateCoordinatorHarness h;
    h.coordinator.start();
    h.settle();
    QSignalSpy status(&h.coordinator, &KestraneUpdateCoordinator::statusChanged);
    // Both callbacks lead to downloading: the first changes the status from idle, the second sets
    // the value it already has and stays silent.
    h.coordinator.validUpdateFound();
    h.coordinator.willDownloadUpdate();
    EXPECT_EQ(status.count(), 1);
}

TEST(AppcastFeedRules, VersionsCompareNumerically)
{
    // Parts are compared as numbers, so 1.10 is above 1.9 because 10 is above 9, where comparing
    // text would say the opposite. A missing part counts as zero, which makes 2 equal to 2.0 and
    // 2.0.1 greater than 2. A part that is not a number also counts as zero, so 1.a equals 1.0.
    const std::vector<std::tuple<QString, QString, int>> cases{
        {"1.10", "1.9", 1}, {"2", "2.0", 0}, {"2.0.1", "2", 1}, {"10", "9", 1},
        {"1.2.3", "1.2.4", -1}, {"7", "7", 0}, {"1.a", "1.0", 0}, {"100", "20", 1},
    };
    for (const auto& [left, right, expected] : cases) {
        EXPECT_EQ(KestraneMac::AppcastFeed::compareVersions(left, right), expected)
            << left.toStdString() << " vs " << right.toStdString();
        // Swapping the sides must flip the sign, and equal versions stay at zero both ways.
        EXPECT_EQ(KestraneMac::AppcastFeed::compareVersions(right, left), -expected);
    }
}

TEST(AppcastFeedRules, ParsesItemsAndPicksTheNewestNewerOne)
{
    // Five items, of which three are usable. Versions 12 and 13 are the highest but lack a
    // signature or a length, so if either got through, it would win the choice below. The last
    // item carries its version as an attribute of the enclosure instead of as an element.
    const QByteArray document = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:k="https://kestrane.com/xml-namespaces/updates">
 <channel><title>Kestrane dev</title>
  <item><title>Kestrane 1.9</title><k:version>9</k:version><k:shortVersionString>1.9</k:shortVersionString>
   <enclosure url="downloads/a.tar.gz" length="120" k:edSignature="c2ln"/></item>
  <item><title>Kestrane 1.10</title><k:version>10</k:version>
   <enclosure url="https://cdn.example.test/b.tar.gz" length="130" k:edSignature="c2ln"/></item>
  <item><title>unsigned</title><k:version>12</k:version><enclosure url="c.tar.gz" length="10"/></item>
  <item><title>no length</title><k:version>13</k:version><enclosure url="d.tar.gz" k:edSignature="c2ln"/></item>
  <item><title>attributes</title><enclosure url="e.tar.gz" length="5" k:version="8" k:edSignature="c2ln"/></item>
 </channel></rss>)";
    const QUrl feed(QStringLiteral("http://127.0.0.1:9/macos/dev/appcast.xml"));
    const auto items = KestraneMac::AppcastFeed::parse(document, feed);
    // Stops the test on a wrong count, since the lines below index the items directly.
    ASSERT_EQ(items.size(), 3u);
    // A relative download address is resolved against the feed's own address: appcast.xml is
    // replaced by downloads/a.tar.gz under the same folder.
    EXPECT_EQ(items[0].downloadURL, QUrl(QStringLiteral("http://127.0.0.1:9/macos/dev/downloads/a.tar.gz")));
    EXPECT_EQ(items[0].length, 120);
    EXPECT_EQ(items[0].shortVersionString, QStringLiteral("1.9"));
    EXPECT_EQ(items[1].version, QStringLiteral("10"));
    EXPECT_EQ(items[2].version, QStringLiteral("8"));

    EXPECT_EQ(KestraneMac::AppcastFeed::bestUpdate(items, QStringLiteral("1"))->version, QStringLiteral("10"));
    // Both the choice and the comparison are numeric; as text, "9" would sort above "10" and no
    // update would be offered.
    EXPECT_EQ(KestraneMac::AppcastFeed::bestUpdate(items, QStringLiteral("9"))->version, QStringLiteral("10"));
    // An equal version is not an update, so with 10 installed nothing is left to offer.
    EXPECT_EQ(KestraneMac::AppcastFeed::bestUpdate(items, QStringLiteral("10")), std::nullopt);

    // Broken XML, a different root element and empty input all throw, so a bad answer is not
    // mistaken for a feed without updates.
    EXPECT_THROW(KestraneMac::AppcastFeed::parse("<rss><channel>", feed), std::runtime_error);
    EXPECT_THROW(KestraneMac::AppcastFeed::parse("<html/>", feed), std::runtime_error);
    EXPECT_THROW(KestraneMac::AppcastFeed::parse("", feed), std::runtime_error);
}

} // namespace KestraneUpdateCoordinatorTests
