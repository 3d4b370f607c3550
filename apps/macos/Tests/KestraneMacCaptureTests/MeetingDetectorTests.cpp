/*
 * Checks how open windows are recognised as meetings and when a recognised meeting is offered to
 * the user. A fake window list and a clock moved by hand replace the desktop and real time, so
 * each poll sees exactly the windows and the moment the test sets. The first tests concern
 * recognition from application and title; the others follow the offer through its two-second wait,
 * withdrawal, dismissal and an active capture.
 */
#include <KestraneMac/Capture/MeetingDetector.h>
#include <KestranePlatform/WindowListProvider.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using KestraneMac::MeetingDetector;
using KestranePlatform::WindowListEntry;

// Starts with an empty list, a desktop without windows, and counts reads so that a test can tell
// how often the detector polled.
struct MeetingDetectorFakeWindows final : KestranePlatform::WindowListProvider {
    std::optional<std::vector<WindowListEntry>> list = std::vector<WindowListEntry>{};
    int reads = 0;
    std::optional<std::vector<WindowListEntry>> windows() override
    {
        ++reads;
        return list;
    }
};

WindowListEntry meetingDetectorWindow(QString app, QString title)
{
    return {title, QStringLiteral("owner"), 4242, app};
}

// The detector is built from the two members above it, so they must stay declared first. Its clock
// refers to this object, which therefore must not be copied or moved.
struct MeetingDetectorFixture {
    std::shared_ptr<MeetingDetectorFakeWindows> windows = std::make_shared<MeetingDetectorFakeWindows>();
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    MeetingDetector detector{windows, [this] { return now; }};

    void show(std::vector<WindowListEntry> list) { windows->list = std::move(list); }
    // Moves the clock before polling, because the detector reads the time during the poll. Offsets
    // count from the fixed base and do not add up.
    void pollAt(qint64 ms, const QDateTime& base)
    {
        now = base.addMSecs(ms);
        detector.poll();
    }
};

TEST(MeetingDetectorTests, RecognisesMeetingWindowsAndCleansTheirTitles)
{
    struct Case {
        const char* app;
        const char* title;
        const char* name; // nullptr: no meeting
        const char* cleaned;
    };
    const Case cases[] = {
        {"us.zoom.xos", "Zoom Meeting", "Zoom", "Zoom Meeting"},
        {"zoom", "Zoom Webinar", "Zoom", "Zoom Webinar"},
        {"us.zoom.xos", "Zoom", nullptr, nullptr},
        {"teams-for-linux", "Weekly sync | Microsoft Teams call", "Microsoft Teams", "Weekly sync call"},
        {"com.google.chrome", "Design review - Google Meet", "Google Meet", "Design review"},
        {"google-chrome", "Meet - abc-defg-hij", "Google Meet", "abc-defg-hij"},
        {"firefox", "Standup - meet.google.com/xyz", "Google Meet", "Standup - meet.google.com/xyz"},
        {"slack", "Design review - Google Meet", nullptr, nullptr},
        {"com.google.chrome", " - Google Meet", "Google Meet", "Google Meet meeting"},
        {"com.tinyspeck.slackmacgap", "HUDDLE: design-team", "Slack Huddle", "HUDDLE: design-team"},
        {"slack", "Huddle - design-team", "Slack Huddle", "design-team"},
        {"slack", "design-team - Slack", nullptr, nullptr},
        {"slack", "Huddle with Ada - Slack", "Slack Huddle", "Huddle with Ada"},
    };
    for (const Case& c : cases) {
        const auto found = MeetingDetector::candidate(QString::fromLatin1(c.app), QString::fromLatin1(c.title));
        SCOPED_TRACE(c.title);
        // A null name in the table means no meeting, so presence is compared before the fields are
        // read.
        ASSERT_EQ(found.has_value(), c.name != nullptr);
        if (!found)
            continue;
        EXPECT_EQ(found->applicationName, c.name);
        EXPECT_EQ(found->title, c.cleaned);
        // The signature uses the raw title in lower case, not the cleaned one.
        EXPECT_EQ(found->signature, QString::fromLatin1(c.app).toLower() + "|" + QString::fromLatin1(c.title).toLower());
        EXPECT_FALSE(found->isScheduled);
    }

    // A huddle wins over a meeting listed before it; unusable windows are skipped.
    const auto preferred = MeetingDetector::detect({
        {QStringLiteral("Zoom Meeting"), QStringLiteral("zoom"), 1, std::nullopt},
        meetingDetectorWindow("teams", "Planning meeting"),
        meetingDetectorWindow("slack", "Huddle - ops"),
    });
    ASSERT_TRUE(preferred);
    EXPECT_EQ(preferred->applicationName, "Slack Huddle");
    EXPECT_FALSE(MeetingDetector::detect({{std::nullopt, QStringLiteral("zoom"), 1, QStringLiteral("zoom")}}));
    EXPECT_FALSE(MeetingDetector::detect({{QStringLiteral("Zoom Meeting"), std::nullopt, 1, QStringLiteral("zoom")}}));
}

TEST(MeetingDetectorTests, OffersAfterTwoStableSecondsAndWithdrawsOnChange)
{
    MeetingDetectorFixture f;
    const QDateTime base = f.now;
    QSignalSpy changes(&f.detector, &MeetingDetector::candidateChanged);
    f.show({meetingDetectorWindow("zoom", "Zoom Meeting")});
    // The first poll only starts the wait. At 1,900 ms the window is still too new; at exactly
    // 2,000 ms it is offered.
    f.pollAt(0, base);
    f.pollAt(1000, base);
    f.pollAt(1900, base);
    EXPECT_FALSE(f.detector.candidate());
    f.pollAt(2000, base);
    ASSERT_TRUE(f.detector.candidate());
    EXPECT_EQ(f.detector.candidate()->title, "Zoom Meeting");
    f.pollAt(2500, base);
    // The poll at 2,500 ms finds the same meeting and sends no second signal.
    EXPECT_EQ(changes.count(), 1);

    // A changed title makes another meeting of it: the old offer goes at once and the wait starts
    // again at 3,000, so 4,999 is 1 ms short.
    f.show({meetingDetectorWindow("zoom", "Zoom Meeting 2")});
    f.pollAt(3000, base);
    EXPECT_FALSE(f.detector.candidate());
    f.pollAt(4999, base);
    EXPECT_FALSE(f.detector.candidate());
    f.pollAt(5000, base);
    ASSERT_TRUE(f.detector.candidate());
    EXPECT_EQ(f.detector.candidate()->title, "Zoom Meeting 2");

    f.show({});
    f.pollAt(6000, base);
    EXPECT_FALSE(f.detector.candidate());
}

TEST(MeetingDetectorTests, DismissalMutesThatMeetingForHalfAnHour)
{
    MeetingDetectorFixture f;
    const QDateTime base = f.now;
    f.show({meetingDetectorWindow("zoom", "Zoom Meeting")});
    f.pollAt(0, base);
    f.pollAt(2000, base);
    ASSERT_TRUE(f.detector.candidate());
    // The clock stands at 2,000 ms here, so the mute of 1,800 s runs until 1,802,000 ms.
    f.detector.dismiss();
    EXPECT_FALSE(f.detector.candidate());
    f.pollAt(3000, base);
    f.pollAt(10000, base);
    EXPECT_FALSE(f.detector.candidate());

    // Another meeting is offered meanwhile, and stays offered while the muted one is on screen.
    f.show({meetingDetectorWindow("slack", "Huddle - ops")});
    f.pollAt(11000, base);
    f.pollAt(13000, base);
    ASSERT_TRUE(f.detector.candidate());
    f.show({meetingDetectorWindow("zoom", "Zoom Meeting")});
    f.pollAt(14000, base);
    ASSERT_TRUE(f.detector.candidate());
    EXPECT_EQ(f.detector.candidate()->applicationName, "Slack Huddle");

    // After the mute (2,000 ms + 1,800 s) the dismissed meeting comes back 2 s after it is next seen.
    f.pollAt(2000 + 1800 * 1000, base);
    // Time on screen while muted does not count towards the wait. This poll is the first to see
    // the meeting again, and it also ends the huddle's offer.
    EXPECT_FALSE(f.detector.candidate());
    f.pollAt(2000 + 1800 * 1000 + 2000, base);
    ASSERT_TRUE(f.detector.candidate());
    EXPECT_EQ(f.detector.candidate()->applicationName, "Zoom");
}

TEST(MeetingDetectorTests, ActiveCaptureHidesTheOfferButKeepsTheObservation)
{
    MeetingDetectorFixture f;
    const QDateTime base = f.now;
    f.show({meetingDetectorWindow("zoom", "Zoom Meeting")});
    f.pollAt(0, base);
    f.detector.setCaptureActive(true);
    f.pollAt(5000, base);
    EXPECT_FALSE(f.detector.candidate());
    f.detector.setCaptureActive(false);
    // Offered at the first poll after the capture, since the window has been seen since 0; a wait
    // begun anew here would need until 8,000.
    f.pollAt(6000, base);
    EXPECT_TRUE(f.detector.candidate());

    // start() polls at once and only once; a second start adds no timer.
    MeetingDetectorFixture g;
    g.detector.start();
    g.detector.start();
    EXPECT_EQ(g.windows->reads, 1);
    EXPECT_TRUE(g.detector.isRunning());
    g.detector.stop();
    EXPECT_FALSE(g.detector.isRunning());
    g.detector.start();
    // Starting again after a stop polls at once, which makes the second read.
    EXPECT_EQ(g.windows->reads, 2);
    g.detector.stop();
}

} // namespace
