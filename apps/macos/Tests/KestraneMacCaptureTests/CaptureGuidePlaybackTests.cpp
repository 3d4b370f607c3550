/*
 * Drives the capture guide's source playback through a fake player, and checks the change signals
 * of its view model. The fake shares a log with the test: the playback writes seeks, plays and
 * pauses into it, and the test calls back through its completion, tick and ended hooks, so no real
 * media or clock is involved. A play call first seeks and reports loading; playing begins once the
 * test runs the stored completion. Permission is asked for again on later calls, which lets a test
 * change it midway.
 */
#include <KestraneMacTestSupport/CaptureGuidePlayerTestSupport.h>

#include <KestraneMac/Capture/CaptureGuideSourcePlayback.h>
#include <KestraneMac/Models/CaptureGuideSnapshot.h>
#include <KestraneMac/Models/CaptureGuideViewModel.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace KestraneMacTests {

using namespace KestraneMac;
using Permission = KestraneDocuments::RecordingPlaybackPermission;

namespace {

// The log and permission are declared before the playback because its callbacks and the fake
// player refer to them; members are destroyed in reverse order, so both outlive the playback.
struct CaptureGuidePlaybackFixture {
    CaptureGuideFakePlayer::Log log;
    Permission permission = Permission{true, 1};
    CaptureGuideSourcePlayback playback{[this](const QUrl& url) {
        ++log.created;
        log.url = url;
        return std::make_unique<CaptureGuideFakePlayer>(log);
    }};
    // The provider reads the field at call time, so assigning to permission in a test takes effect
    // at the next check without installing a new provider.
    CaptureGuidePlaybackFixture() { playback.setPermission([this] { return permission; }); }

    // Builds a source that passes the address check and ends at 20000 ms, leaving a test to vary
    // the id and the two start values.
    static CaptureGuideSource audio(const QString& id, std::optional<qint64> start, std::optional<qint64> playbackStart = std::nullopt)
    {
        CaptureGuideSource s;
        s.sourceId = id;
        s.sourceKind = QStringLiteral("transcript");
        s.url = QStringLiteral("https://media.example.com/a.wav");
        s.startMs = start;
        s.playbackStartMs = playbackStart;
        s.endMs = 20000;
        return s;
    }
};

} // namespace

// No permission provider is installed here, so play is refused before a player is created, and it
// leaves neither a source nor a message.
TEST(CaptureGuidePlayback, TheInitialProviderRefusesEverything)
{
    CaptureGuideFakePlayer::Log log;
    CaptureGuideSourcePlayback playback([&log](const QUrl&) { return std::make_unique<CaptureGuideFakePlayer>(log); });
    playback.play(CaptureGuidePlaybackFixture::audio(QStringLiteral("s"), 0));
    EXPECT_FALSE(playback.sourceID());
    EXPECT_FALSE(playback.message());
    EXPECT_EQ(log.created, 0);
}

TEST(CaptureGuidePlayback, StartsAtTheRightPlaceAndPausesAfterTheEnd)
{
    struct Case {
        std::optional<qint64> start;
        std::optional<qint64> playbackStart;
        qint64 expected;
    };
    // The playback start wins over the start, and zero is used when both are absent. The first
    // case therefore seeks to 12000 ms, passed to the player as 12.0 seconds.
    for (const auto& c : {Case{10000, 12000, 12000}, Case{10000, std::nullopt, 10000}, Case{std::nullopt, std::nullopt, 0}}) {
        CaptureGuidePlaybackFixture f;
        f.playback.play(CaptureGuidePlaybackFixture::audio(QStringLiteral("s"), c.start, c.playbackStart));
        EXPECT_EQ(f.playback.currentMs(), c.expected);
        // This must be an assertion that stops the test, since the next line indexes the first
        // seek.
        ASSERT_EQ(f.log.seeks.size(), 1u);
        EXPECT_DOUBLE_EQ(f.log.seeks[0], static_cast<double>(c.expected) / 1000.0);
        EXPECT_TRUE(f.playback.isLoading());
        EXPECT_FALSE(f.playback.isPlaying());
    }

    CaptureGuidePlaybackFixture f;
    f.playback.play(CaptureGuidePlaybackFixture::audio(QStringLiteral("s"), 10000));
    f.log.completion();
    EXPECT_TRUE(f.playback.isPlaying());
    EXPECT_FALSE(f.playback.isLoading());
    EXPECT_EQ(f.log.plays, 1);
    f.log.waiting = true;
    // The source ends at 20000 ms, yet playback runs on until 21500 ms. 21.4999 s is 21499.9 ms
    // and is cut to 21499, one short of the stop; rounding up would end playback here. Waiting
    // shows as loading without clearing the playing state.
    f.log.tick(21.4999);
    EXPECT_TRUE(f.playback.isLoading());
    EXPECT_EQ(f.playback.currentMs(), 21499);
    EXPECT_TRUE(f.playback.isPlaying());
    // A position that is not a number is ignored, so the last valid time stays.
    f.log.tick(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(f.playback.currentMs(), 21499);
    f.log.waiting = false;
    f.log.tick(21.5);
    EXPECT_FALSE(f.playback.isPlaying());
    EXPECT_EQ(f.log.pauses, 1);
    // Reaching the end pauses but keeps the player loaded.
    EXPECT_TRUE(f.playback.hasPlayer());

    // Without an end the item's end notification stops it.
    auto open = CaptureGuidePlaybackFixture::audio(QStringLiteral("t"), 0);
    open.endMs.reset();
    f.playback.play(open);
    f.log.completion();
    f.log.tick(600.0);
    EXPECT_TRUE(f.playback.isPlaying());
    f.log.ended();
    EXPECT_FALSE(f.playback.isPlaying());
}

TEST(CaptureGuidePlayback, ReplayAndResumeFollowThePermission)
{
    CaptureGuidePlaybackFixture f;
    const auto source = CaptureGuidePlaybackFixture::audio(QStringLiteral("s"), 1000);
    f.playback.play(source);
    f.log.completion();
    f.log.tick(5.0);
    f.playback.pause();
    EXPECT_FALSE(f.playback.isPlaying());
    // The same source, same permission: continues where it was.
    f.playback.play(source);
    EXPECT_TRUE(f.playback.isPlaying());
    EXPECT_EQ(f.playback.currentMs(), 5000);
    EXPECT_EQ(f.log.created, 1);
    // A changed revision starts over.
    f.permission.revision = 2;
    f.playback.play(source);
    EXPECT_EQ(f.log.created, 2);
    EXPECT_EQ(f.playback.currentMs(), 1000);
    f.log.completion();
    f.playback.pause();
    f.playback.resume();
    EXPECT_TRUE(f.playback.isPlaying());
    f.permission.revision = 3;
    // Unlike play, resume does not start over under a changed revision: it drops both the source
    // and the player.
    f.playback.resume();
    EXPECT_FALSE(f.playback.sourceID());
    EXPECT_FALSE(f.playback.hasPlayer());

    // A permission changed before the seek completes leaves the player paused and loaded.
    f.playback.play(source);
    // Copied because the next player's seek replaces the completion held in the shared log, and
    // the old one is called again below.
    auto completion = f.log.completion;
    f.permission = Permission{true, 4};
    completion();
    EXPECT_FALSE(f.playback.isPlaying());
    EXPECT_TRUE(f.playback.hasPlayer());
    // A late completion of a replaced player starts nothing.
    f.playback.play(CaptureGuidePlaybackFixture::audio(QStringLiteral("other"), 0));
    EXPECT_EQ(f.playback.currentMs(), 0);
    // Permission is still at revision 4, under which the other source was started, so a permission
    // check alone would not stop this callback.
    completion();
    EXPECT_FALSE(f.playback.isPlaying());
    // Denial clears the source without a message, whereas an unplayable address keeps the source
    // and explains itself.
    f.permission = Permission::denied();
    f.playback.play(source);
    EXPECT_FALSE(f.playback.sourceID());
    EXPECT_FALSE(f.playback.message());
}

TEST(CaptureGuidePlayback, OnlyHttpsOrLoopbackAddressesPlay)
{
    struct Case {
        std::optional<QString> url;
        std::optional<QString> reason;
        bool plays;
    };
    // Plain http passes for the loopback hosts, with or without a port, and fails for a remote
    // host. The last case has no address at all, just a reason.
    const std::vector<Case> cases{
        {QStringLiteral("https://media.example.com/a.wav"), std::nullopt, true},
        {QStringLiteral("http://127.0.0.1:8080/a.wav"), std::nullopt, true},
        {QStringLiteral("http://localhost/a.wav"), std::nullopt, true},
        {QStringLiteral("http://media.example.com/a.wav"), std::nullopt, false},
        {QStringLiteral("file:///etc/passwd"), std::nullopt, false},
        {QStringLiteral("not an address"), std::nullopt, false},
        {std::nullopt, QStringLiteral("recording_not_retained"), false},
    };
    for (const auto& c : cases) {
        CaptureGuidePlaybackFixture f;
        auto source = CaptureGuidePlaybackFixture::audio(QStringLiteral("s"), 0);
        source.url = c.url;
        source.unavailableReason = c.reason;
        f.playback.play(source);
        EXPECT_EQ(f.log.created == 1, c.plays) << c.url.value_or(QString()).toStdString();
        // The source is kept even when refused, so the message can be shown against it.
        EXPECT_EQ(f.playback.sourceID(), QStringLiteral("s"));
        EXPECT_EQ(f.playback.message().has_value(), !c.plays);
        if (!c.plays) {
            EXPECT_EQ(*f.playback.message(), source.unavailableAudioMessage());
        }
    }
}

TEST(CaptureGuideViewModel, NotifiesOnlyOnChangeAndAlwaysInPlace)
{
    CaptureGuideViewModel model(QStringLiteral("CAP-X"));
    // The id is lowercased on construction.
    EXPECT_EQ(model.projection().snapshot.captureId, QStringLiteral("cap-x"));
    EXPECT_FALSE(model.projection().hasServerSnapshot);
    EXPECT_EQ(model.connection(), CaptureGuideViewModel::Connection::connecting);
    EXPECT_EQ(model.access(), CaptureGuideViewModel::Access::unknown);

    QSignalSpy projection(&model, &CaptureGuideViewModel::projectionChanged);
    QSignalSpy connection(&model, &CaptureGuideViewModel::connectionChanged);
    QSignalSpy sources(&model, &CaptureGuideViewModel::sourceDetailsChanged);
    auto next = model.projection();
    next.snapshot.revision = 2;
    model.setProjection(next);
    // Setting an equal projection again emits nothing, so the count stays at one.
    model.setProjection(next);
    model.setConnection(CaptureGuideViewModel::Connection::connecting);
    EXPECT_EQ(projection.count(), 1);
    EXPECT_EQ(connection.count(), 0);
    // An update through a callback emits even when the callback changes nothing, which brings the
    // count to two.
    model.updatePresentation([](CaptureGuidePresentation&) {});
    EXPECT_EQ(projection.count(), 2);
    CaptureGuideSource source;
    model.updateSourceDetail(QStringLiteral("a"), source);
    // Source details are not compared either: storing the same value twice gives two signals.
    model.updateSourceDetail(QStringLiteral("a"), source);
    EXPECT_EQ(sources.count(), 2);
}

} // namespace KestraneMacTests
