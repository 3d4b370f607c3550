// The tray item's presentation, the duration texts it uses and the build
// description: pure functions checked by tables of cases.
#include <KestraneMac/App/KestraneBuildInformation.h>
#include <KestraneMac/App/KestraneMenuBarPresentation.h>
#include <KestraneMac/Networking/APIEnvironment.h>
#include <KestraneSupport/CaptureDurationFormatter.h>

#include <KestraneDesignSystem/KestraneColor.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>

#include <gtest/gtest.h>

namespace MenuBarPresentationTests {

using KestraneMac::CapturePhase;
using KestraneMac::KestraneMenuBarIndicator;
using KestraneMac::KestraneMenuBarPresentation;
using KestraneMac::PendingCaptureStatus;

// A fixed instant stands for the current time, so elapsed times and countdowns come out exact
// whenever the tests run.
const QDateTime menuBarNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// Builds the presentation at menuBarNow with "Kestrane Dev" as the application's name, which is
// also the title expected when there is nothing else to show. The meeting is given as an offset in
// seconds; a negative one is a meeting that has already begun.
KestraneMenuBarPresentation menuBarPresent(const CapturePhase& phase, std::optional<PendingCaptureStatus> status = {},
                                           std::optional<QString> meetingTitle = {}, std::optional<qint64> meetingInSeconds = {})
{
    std::optional<QDateTime> start;
    if (meetingInSeconds)
        start = menuBarNow.addSecs(*meetingInSeconds);
    return KestraneMenuBarPresentation(phase, status, menuBarNow, meetingTitle, start, QStringLiteral("Kestrane Dev"));
}

TEST(CaptureDurationTexts, BothFormsByTable)
{
    // Each row holds the seconds, the clock form and the menu-bar form. Fractions are cut, not
    // rounded, so 59.999 is still 00:59. The clock form lets its minutes run past 59 while the
    // menu-bar form splits off hours: 3725 seconds are 62 * 60 + 5, hence 62:05, and 3600 + 2 * 60
    // + 5, hence 1:02:05.
    const std::vector<std::tuple<double, const char*, const char*>> cases{
        {0, "00:00", "00:00"},       {59.99, "00:59", "00:59"},     {59.999, "00:59", "00:59"},
        {61, "01:01", "01:01"},      {3599, "59:59", "59:59"},      {3600, "60:00", "1:00:00"},
        {3725, "62:05", "1:02:05"},  {6000, "100:00", "1:40:00"},   {36000, "600:00", "10:00:00"},
        {360000, "6000:00", "100:00:00"}, {-1, "00:00", "00:00"},   {-0.9, "00:00", "00:00"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00", "00:00"},
        // No clock shows these: not finite, or beyond a 64-bit count of seconds.
        {std::numeric_limits<double>::infinity(), "00:00", "00:00"},
        {-std::numeric_limits<double>::infinity(), "00:00", "00:00"},
        {9223372036854775808.0, "00:00", "00:00"},
        {1e300, "00:00", "00:00"},
        {-1e300, "00:00", "00:00"},
        // The largest duration below 2^63 still counts.
        {9223372036854774784.0, "153722867280912913:04", "2562047788015215:13:04"},
    };
    for (const auto& [seconds, clock, menuBar] : cases) {
        EXPECT_EQ(KestraneMac::CaptureDurationFormatter::string(seconds), QString::fromLatin1(clock)) << seconds;
        EXPECT_EQ(KestraneMac::CaptureDurationFormatter::menuBarString(seconds), QString::fromLatin1(menuBar)) << seconds;
    }
}

TEST(MenuBarPresentation, CapturePhasesByTable)
{
    // The second value is taken off the time since the start: 65 - 0 seconds give 01:05.
    const CapturePhase recording = CapturePhase::Recording{menuBarNow.addSecs(-65), 0};
    // From the start to the pause are 200 - 100 = 100 seconds, and taking off the 35 of the third
    // value leaves 65. The 100 seconds since the pause do not count.
    const CapturePhase paused = CapturePhase::Paused{menuBarNow.addSecs(-200), menuBarNow.addSecs(-100), 35};
    struct Case {
        CapturePhase phase;
        std::optional<PendingCaptureStatus> status;
        QString title;
        std::optional<QString> elapsed;
        KestraneMenuBarIndicator indicator;
        bool recordingIcon;
        // Also names the row in a failure's trace and picks out the idle rows below, so a change
        // of wording has to reach that comparison too.
        QString label;
    };
    const auto processing = KestraneMenuBarIndicator::processing;
    // The rows fix which source wins. A queued phase takes its title from the pending status when
    // there is one, while a preparing phase keeps its own beside an upload. An idle phase with a
    // pending capture counts as processing. A failed phase without one looks idle, and its "disk
    // full" text appears in none of the compared fields.
    const std::vector<Case> cases{
        {recording, {}, "Recording", QStringLiteral("01:05"), KestraneMenuBarIndicator::none, true,
         "Kestrane, recording, elapsed 01:05"},
        {paused, {}, "Paused", QStringLiteral("01:05"), KestraneMenuBarIndicator::paused, false,
         "Kestrane, capture paused, elapsed 01:05"},
        {CapturePhase::Queued{}, {}, "Queued", {}, processing, false, "Kestrane, processing capture, Queued"},
        {CapturePhase::Queued{}, PendingCaptureStatus::failed, "Needs attention", {}, processing, false,
         "Kestrane, processing capture, Needs attention"},
        {CapturePhase::Queued{}, PendingCaptureStatus::processing, "Generating notes", {}, processing, false,
         "Kestrane, processing capture, Generating notes"},
        {CapturePhase::RequestingPermissions{}, {}, "Requesting permission", {}, processing, false,
         "Kestrane, processing capture, Requesting permission"},
        {CapturePhase::Preparing{}, PendingCaptureStatus::uploading, "Preparing capture", {}, processing, false,
         "Kestrane, processing capture, Preparing capture"},
        {CapturePhase::Cancelling{}, {}, "Discarding capture", {}, processing, false,
         "Kestrane, processing capture, Discarding capture"},
        {CapturePhase::Finalizing{}, {}, "Finishing capture", {}, processing, false,
         "Kestrane, processing capture, Finishing capture"},
        {CapturePhase::Idle{}, PendingCaptureStatus::uploading, "Uploading", {}, processing, false,
         "Kestrane, processing capture, Uploading"},
        {CapturePhase::Idle{}, PendingCaptureStatus::finalizing, "Saving capture", {}, processing, false,
         "Kestrane, processing capture, Saving capture"},
        {CapturePhase::Idle{}, PendingCaptureStatus::creatingArtifact, "Creating note", {}, processing, false,
         "Kestrane, processing capture, Creating note"},
        {CapturePhase::Failed{QStringLiteral("disk full")}, {}, "Kestrane Dev", {}, KestraneMenuBarIndicator::none, false,
         "Kestrane, idle"},
        {CapturePhase::Idle{}, {}, "Kestrane Dev", {}, KestraneMenuBarIndicator::none, false, "Kestrane, idle"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label.toStdString());
        const auto p = menuBarPresent(test.phase, test.status);
        EXPECT_EQ(p.title, test.title);
        EXPECT_EQ(p.elapsedText, test.elapsed);
        EXPECT_EQ(p.indicator, test.indicator);
        EXPECT_EQ(p.usesRecordingIcon, test.recordingIcon);
        EXPECT_EQ(p.accessibilityLabel, test.label);
        // A meeting due soon matters only to an idle or failed phase without a pending capture.
        if (test.label != QLatin1String("Kestrane, idle")) {
            // Whole presentations are compared, so a meeting that leaked into another compared
            // field than the title fails the row too.
            EXPECT_EQ(menuBarPresent(test.phase, test.status, QStringLiteral("Standup"), 300), p);
        }
    }
    EXPECT_EQ(menuBarPresent(CapturePhase::Idle{}, {}, QStringLiteral("Standup"), 300).title,
              QStringLiteral("Standup \u00b7 in 5m"));
    // The tooltip of a recording is the time alone, a pause puts its title before the time, and an
    // idle item has just the title.
    EXPECT_EQ(menuBarPresent(recording).tooltip(), QStringLiteral("01:05"));
    EXPECT_EQ(menuBarPresent(paused).tooltip(), QStringLiteral("Paused 01:05"));
    EXPECT_EQ(menuBarPresent(CapturePhase::Idle{}).tooltip(), QStringLiteral("Kestrane Dev"));
    // After an hour the menu-bar form shows hours.
    EXPECT_EQ(menuBarPresent(CapturePhase::Recording{menuBarNow.addSecs(-3729), 4}).elapsedText, QStringLiteral("1:02:05"));
}

TEST(MenuBarPresentation, CountdownByTable)
{
    // Whole minutes are rounded down with a floor of one: 119 seconds give 1m, 120 give 2m, and
    // even -600 gives 1m. At most two units appear and a zero unit is dropped, so 1500 minutes are
    // 1d 1h and 1440 just 1d. Once days appear the minutes go: two days, three hours and 59
    // minutes read 2d 3h.
    const std::vector<std::pair<qint64, const char*>> cases{
        {59, "1m"},           {-600, "1m"},          {119, "1m"},          {120, "2m"},
        {59 * 60, "59m"},     {60 * 60, "1h"},       {125 * 60, "2h 5m"},  {1439 * 60, "23h 59m"},
        {1440 * 60, "1d"},    {1500 * 60, "1d 1h"},  {2 * 1440 * 60 + 3 * 3600 + 59 * 60, "2d 3h"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(KestraneMenuBarPresentation::meetingCountdown(menuBarNow, menuBarNow.addSecs(seconds)),
                  QString::fromLatin1(text))
            << seconds;
}

TEST(MenuBarPresentation, UpcomingMeetingTitlesAreShortenedByCharacters)
{
    // Starting now, or already started: the idle title.
    EXPECT_EQ(menuBarPresent(CapturePhase::Idle{}, {}, QStringLiteral("Standup"), 0).title, QStringLiteral("Kestrane Dev"));
    // The countdown alone would turn a past start into 1m, so the presentation itself has to leave
    // out a meeting that has begun.
    EXPECT_EQ(menuBarPresent(CapturePhase::Idle{}, {}, QStringLiteral("Standup"), -60).title, QStringLiteral("Kestrane Dev"));
    EXPECT_EQ(menuBarPresent(CapturePhase::Idle{}, {}, std::nullopt, 60).title, QStringLiteral("Kestrane Dev"));

    // A title of nothing but white space still counts as a meeting, and the word "Meeting" takes
    // its place. With no title at all, as just above, the meeting is left out.
    const auto blank = menuBarPresent(CapturePhase::Idle{}, {}, QStringLiteral("  \n "), 300);
    EXPECT_EQ(blank.title, QStringLiteral("Meeting \u00b7 in 5m"));
    EXPECT_EQ(blank.accessibilityLabel, QStringLiteral("Kestrane, meeting, starts in 5m"));
    EXPECT_EQ(blank.indicator, KestraneMenuBarIndicator::none);
    EXPECT_FALSE(blank.elapsedText);

    const QString forty = QStringLiteral("Quarterly planning with the design group");
    // The numbers below rest on this length, so an edited text stops the test here.
    ASSERT_EQ(forty.size(), 40);
    const auto cut = menuBarPresent(CapturePhase::Idle{}, {}, forty, 12 * 60);
    // The suffix with "in 12m" takes 9 characters. The 40-character title is cut to 20, and with
    // the ellipsis that makes 20 + 1 + 9 = 30, exactly as long as the uncut title of 21 with the
    // same suffix below.
    EXPECT_EQ(cut.title, forty.left(20) + QStringLiteral("\u2026 \u00b7 in 12m"));
    EXPECT_EQ(cut.accessibilityLabel, QStringLiteral("Kestrane, ") + forty + QStringLiteral(", starts in 12m"));

    // 21 characters stay whole beside a 9-character suffix.
    const QString whole = QStringLiteral("Design review meeting");
    ASSERT_EQ(whole.size(), 21);
    EXPECT_EQ(menuBarPresent(CapturePhase::Idle{}, {}, whole, 12 * 60).title, whole + QStringLiteral(" \u00b7 in 12m"));

    // Emoji with modifiers count as one character each.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    QString emojis;
    // 22 is one more than the 21 characters that still fit beside this suffix, so the title is cut
    // to 20 families and an ellipsis.
    for (int i = 0; i < 22; ++i)
        emojis += family;
    const auto emojiTitle = menuBarPresent(CapturePhase::Idle{}, {}, emojis, 12 * 60).title;
    QString expected;
    for (int i = 0; i < 20; ++i)
        expected += family;
    EXPECT_EQ(emojiTitle, expected + QStringLiteral("\u2026 \u00b7 in 12m"));
}

TEST(BuildInformation, LabelsByTable)
{
    using KestraneMac::APIEnvironment;
    using KestraneMac::KestraneBuildInformation;
    using KestraneMac::KestraneUpdateChannel;
    const QVariantMap full{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4")},
                           {QStringLiteral("CFBundleVersion"), QStringLiteral("42")}};
    // The same keys hold integers here. They do not count as versions: the row expects the same
    // "Development" and "Local" as an empty map.
    const QVariantMap numeric{{QStringLiteral("CFBundleShortVersionString"), 2},
                              {QStringLiteral("CFBundleVersion"), 42}};
    struct Case {
        QVariantMap info;
        APIEnvironment environment;
        KestraneUpdateChannel channel;
        KestraneBuildInformation expected;
    };
    // A custom environment is named by its host alone, without the port and path of the third row.
    // The relative file URL has no host and falls back to "Custom API".
    const std::vector<Case> cases{
        {full, APIEnvironment::production(), KestraneUpdateChannel::production, {"1.4", "42", "Production API", "Production"}},
        {{}, APIEnvironment::development(), KestraneUpdateChannel::dev, {"Development", "Local", "Test API", "Dev"}},
        {numeric, APIEnvironment::custom(QUrl(QStringLiteral("http://127.0.0.1:8080/api"))), KestraneUpdateChannel::disabled,
         {"Development", "Local", "127.0.0.1", "Disabled"}},
        {full, APIEnvironment::custom(QUrl(QStringLiteral("file:relative"))), KestraneUpdateChannel::dev,
         {"1.4", "42", "Custom API", "Dev"}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(KestraneBuildInformation::from(test.info, test.environment, test.channel), test.expected)
            << test.expected.apiEnvironment.toStdString();
    EXPECT_EQ(KestraneBuildInformation::from(full, APIEnvironment::development(), KestraneUpdateChannel::dev).summary(),
              QStringLiteral("Version 1.4 (42) \u00b7 Test API \u00b7 Dev updates"));
}

// How much of two masks' opaque area is shared (intersection over union).
double menuBarMaskOverlap(const QImage& a, const QImage& b)
{
    int both = 0;
    int either = 0;
    // The coordinates come from the first image alone, so both need the same size.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // Smoothed edges are partly transparent; a threshold at about half opacity turns them
            // into a plain yes or no.
            const bool inA = a.pixelColor(x, y).alpha() > 128;
            const bool inB = b.pixelColor(x, y).alpha() > 128;
            both += inA && inB ? 1 : 0;
            either += inA || inB ? 1 : 0;
        }
    }
    // Two blank images give 0 instead of a division by zero, so they fail the comparisons below
    // rather than pass as equal.
    return either == 0 ? 0.0 : double(both) / double(either);
}

TEST(MenuBarAsset, WithoutTheResourceBundleTheTrayShowsTheApplicationsOwnMask)
{
    const QString shipped = QStringLiteral(KESTRANE_MENU_BAR_ICON_SVG);
    ASSERT_TRUE(QFileInfo(shipped).isFile());
    for (const bool isTemplate : {true, false}) {
        SCOPED_TRACE(isTemplate ? "template" : "recording");
        const QIcon fromBundle = KestraneMac::KestraneMenuBarAsset::make(isTemplate, shipped);
        const QIcon without = KestraneMac::KestraneMenuBarAsset::make(isTemplate, std::nullopt);
        const QIcon unreadable =
            KestraneMac::KestraneMenuBarAsset::make(isTemplate, QStringLiteral("/nonexistent/KestraneMenuBarIcon.svg"));
        ASSERT_FALSE(without.isNull());
        // The expected tint follows the kind of icon: the palette's text colour for a template,
        // the design system's recording colour otherwise.
        const QColor colour = isTemplate ? QGuiApplication::palette().color(QPalette::WindowText)
                                         : KestraneMac::KestraneColor::recording();
        for (const int side : {18, 36}) {
            SCOPED_TRACE(side);
            const QImage shippedMask = fromBundle.pixmap(side, side).toImage();
            const QImage drawn = without.pixmap(side, side).toImage();
            // QIcon may hand out a pixmap of another size than asked for, and the overlap compares
            // pixel by pixel.
            ASSERT_EQ(drawn.size(), QSize(side, side));
            // The same shape as the shipped mask, not a theme's "record" circle.
            EXPECT_GT(menuBarMaskOverlap(drawn, shippedMask), 0.85);
            EXPECT_GT(menuBarMaskOverlap(unreadable.pixmap(side, side).toImage(), shippedMask), 0.85);
            // Tinted like the shipped one.
            bool tinted = false;
            for (int y = 0; y < side && !tinted; ++y) {
                for (int x = 0; x < side && !tinted; ++x) {
                    const QColor pixel = drawn.pixelColor(x, y);
                    // One fully opaque pixel of the right colour is enough and ends both loops.
                    // Partly transparent edges are passed over, and a difference of 2 per channel
                    // leaves room for rounding.
                    tinted = pixel.alpha() == 255 && std::abs(pixel.red() - colour.red()) <= 2
                        && std::abs(pixel.green() - colour.green()) <= 2 && std::abs(pixel.blue() - colour.blue()) <= 2;
                }
            }
            EXPECT_TRUE(tinted);
        }
    }
    // A theme's record circle would cover the middle of the box, which the
    // mask leaves empty under the bird's tail.
    const QImage drawn = KestraneMac::KestraneMenuBarAsset::drawnMask(18);
    EXPECT_LT(drawn.pixelColor(3, 9).alpha(), 128);
}

} // namespace MenuBarPresentationTests
