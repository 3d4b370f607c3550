#include <KestraneMeetBridgeCore/MeetSpeakerObservation.h>

#include <gtest/gtest.h>

#include <QDateTime>

#include <limits>

using namespace KestraneMeetBridgeCore;

namespace {

constexpr qint64 now = 1'700'000'000'000;
constexpr qint64 day = 86'400'000;

MeetSpeakerObservation observation(const QString& name = QStringLiteral("Ana Lima"),
    const QString& url = QStringLiteral("https://meet.google.com/abc-defg-hij"), qint64 at = now)
{
    return MeetSpeakerObservation{name, MeetSpeakerObservationSource::activeSpeaker, at, url, std::nullopt, std::nullopt,
        std::nullopt};
}

QString repeated(const QString& unit, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

} // namespace

TEST(MeetSpeakerObservation, SpeakerNameIsTrimmedAndCountedInUserPerceivedCharacters)
{
    const QString accented = QStringLiteral("e\u0301");                          // one character, two code units
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character, eight code units
    struct Case {
        const char* what;
        QString name;
        bool valid;
    };
    const std::vector<Case> cases{
        {"empty", QString(), false},
        {"spaces and line breaks only", QStringLiteral(" \t\n\r \u00A0\u2028\u3000"), false},
        {"one letter", QStringLiteral("A"), true},
        {"160 letters between spaces", " " + repeated("a", 160) + " \n", true},
        {"161 letters", repeated("a", 161), false},
        {"160 combined accents", repeated(accented, 160), true},
        {"161 combined accents", repeated(accented, 161), false},
        {"160 joined emoji", repeated(family, 160), true},
        {"161 joined emoji", repeated(family, 161), false},
        {"inner spaces count", QStringLiteral("  ") + repeated("a", 80) + QStringLiteral("  ") + repeated("b", 78) + " ", true},
        {"inner spaces count past the limit", repeated("a", 80) + QStringLiteral("   ") + repeated("b", 78), false},
        {"zero-width space is not white space", QStringLiteral("\u200B"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(observation(c.name).isValid(now), c.valid) << c.what;
}

TEST(MeetSpeakerObservation, MeetingURLMustBeHttpsOnTheMeetHost)
{
    const QString prefix = QStringLiteral("https://meet.google.com/");
    struct Case {
        QString url;
        bool valid;
    };
    const std::vector<Case> cases{
        {QStringLiteral("https://meet.google.com/abc-defg-hij"), true},
        {QStringLiteral("https://meet.google.com"), true},
        {QStringLiteral("https://meet.google.com:8443/abc?authuser=1#x"), true},
        {QStringLiteral("https://guest@meet.google.com/abc"), true},
        {prefix + repeated("a", 2048 - prefix.size()), true},
        {prefix + repeated("a", 2049 - prefix.size()), false},
        {QStringLiteral("http://meet.google.com/abc"), false},
        {QStringLiteral("HTTPS://meet.google.com/abc"), false},
        {QStringLiteral("Https://meet.google.com/abc"), false},
        {QStringLiteral("https://MEET.google.com/abc"), false},
        {QStringLiteral("https://meet.Google.com/abc"), false},
        {QStringLiteral("https://www.meet.google.com/abc"), false},
        {QStringLiteral("https://meet.google.com.example.org/abc"), false},
        {QStringLiteral("https://meet.google.com@example.org/abc"), false},
        {QStringLiteral("https://meet.google.com./abc"), false},
        {QStringLiteral("https:///abc"), false},
        {QStringLiteral("https:meet.google.com/abc"), false},
        {QStringLiteral("//meet.google.com/abc"), false},
        {QStringLiteral("meet.google.com/abc"), false},
        {QStringLiteral("https://meet.google.com/a b"), false},
        {QStringLiteral(" https://meet.google.com/abc"), false},
        {QStringLiteral("https://meet.google.com/%zz"), false},
        {QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(observation(QStringLiteral("Ana"), c.url).isValid(now), c.valid) << c.url.left(80).toStdString();
}

TEST(MeetSpeakerObservation, ObservationTimeMayBeOneDayFromNowEitherWay)
{
    constexpr qint64 minimum = std::numeric_limits<qint64>::min();
    constexpr qint64 maximum = std::numeric_limits<qint64>::max();
    struct Case {
        qint64 now;
        qint64 observedAt;
        bool valid;
    };
    const std::vector<Case> cases{
        {now, now, true},
        {now, now - day, true},
        {now, now + day, true},
        {now, now - day - 1, false},
        {now, now + day + 1, false},
        {now, minimum, false},
        {now, maximum, false},
        {now, 0, false},
        // The difference itself would not fit in 64 bits.
        {-now, maximum, false},
        {maximum, minimum, false},
        {minimum, maximum, false},
        {maximum, maximum - day, true},
        {minimum, minimum + day, true},
    };
    for (const auto& c : cases) {
        auto o = observation();
        o.observedAtMilliseconds = c.observedAt;
        EXPECT_EQ(o.isValid(c.now), c.valid) << c.now << " vs " << c.observedAt;
    }
}

TEST(MeetSpeakerObservation, CurrentClockIsUsedWithoutAGivenTime)
{
    const qint64 current = QDateTime::currentMSecsSinceEpoch();
    auto o = observation(QStringLiteral("Ana"), QStringLiteral("https://meet.google.com/x"), current);
    EXPECT_TRUE(o.isValid());
    o.observedAtMilliseconds = current - day - 60'000;
    EXPECT_FALSE(o.isValid());
}

TEST(MeetSpeakerObservation, SourceTitleParticipantAndTabDoNotAffectValidity)
{
    auto o = observation();
    o.source = MeetSpeakerObservationSource::caption;
    o.meetingTitle = QString();
    o.participantID = QString(5000, QLatin1Char('x'));
    o.tabID = -1;
    EXPECT_TRUE(o.isValid(now));
}
