#include <KestraneFoundation/DateCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace KestraneFoundation;

TEST(DateCoding, ParsesInternetDateTimesWithAndWithoutFractions)
{
    struct Case {
        const char* text;
        const char* utc; // expected, with milliseconds; nullptr when it must not parse
    };
    const Case cases[] = {
        {"2026-12-16T04:02:19Z", "2026-12-16T04:02:19.000Z"},
        {"2026-12-16T04:02:19.5Z", "2026-12-16T04:02:19.500Z"},
        {"2026-12-16T04:02:19.123456Z", "2026-12-16T04:02:19.123Z"},
        {"2026-12-16T05:02:19+01:00", "2026-12-16T04:02:19.000Z"},
        {"2026-12-15T23:32:19-0430", "2026-12-16T04:02:19.000Z"},
        {"2026-12-16", nullptr},
        {"2026-12-16T04:02Z", nullptr},
        {"2026-12-16 04:02:19Z", nullptr},
        {"2026-12-16T04:02:19", nullptr},
        {"2026-02-30T04:02:19Z", nullptr},
        {"2026-12-16T24:00:00Z", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto parsed = parseISO8601(QString::fromLatin1(c.text));
        if (!c.utc) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(formatISO8601WithFractionalSeconds(*parsed).toStdString(), c.utc) << c.text;
    }
}

TEST(DateCoding, FormatsInUTCWithoutFraction)
{
    const QDateTime local(QDate(2026, 6, 1), QTime(12, 30, 15, 999), QTimeZone(2 * 3600));
    EXPECT_EQ(formatISO8601(local), "2026-06-01T10:30:15Z");
}

TEST(DateCoding, ReferenceDateBothWays)
{
    EXPECT_EQ(formatISO8601(referenceDate()), "2001-01-01T00:00:00Z");
    const QDateTime d = *parseISO8601("2026-12-16T04:02:19.250Z");
    const double seconds = secondsSinceReferenceDate(d);
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(seconds), d);
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(dateFromSecondsSinceReferenceDate(-1.5)), -1.5);
}

TEST(UUIDText, StrictParsingAndCanonicalCase)
{
    const QString lower = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const auto parsed = parseUUID(lower);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(upperUUIDString(*parsed), lower.toUpper());
    EXPECT_EQ(lowerUUIDString(*parseUUID(lower.toUpper())), lower);
    EXPECT_TRUE(parseUUID("0F8fad5b-D9CB-469f-a165-70867728950e"));

    for (const char* bad : {"{0f8fad5b-d9cb-469f-a165-70867728950e}", "0f8fad5bd9cb469fa16570867728950e",
                            " 0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950g",
                            "0f8fad5b-d9cb-469f-a165_70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e0", ""}) {
        EXPECT_FALSE(parseUUID(QString::fromLatin1(bad))) << bad;
    }
}
