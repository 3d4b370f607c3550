/*
 * Pins down the text forms of dates and UUIDs, both what is accepted and what is written. Dates go
 * through parseISO8601 into a QDateTime and are compared after formatting in UTC, or as seconds
 * counted from the start of 2001. UUIDs are read strictly but in either letter case, and the
 * function or coding chosen decides the case written. Qt's own text serves as the reference for
 * the UUID digits.
 */
#include <KestraneFoundation/DateCoding.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QTimeZone>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestraneFoundation;

TEST(DateCoding, ParsesInternetDateTimesWithAndWithoutFractions)
{
    struct Case {
        const char* text;
        const char* utc; // expected, with milliseconds; nullptr when it must not parse
    };
    // Digits beyond milliseconds are cut, not rounded, so .9999 gives .999. An offset is
    // subtracted to reach UTC: 23:59:59.9999 at -01:00 becomes 00:59:59.999 on the next day, here
    // also the next year. Of the things that may follow the zone, a final newline is accepted
    // while a letter or a colon is not.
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
        {"2026-12-16T04:02:19Z\n", "2026-12-16T04:02:19.000Z"},
        {"2026-12-16T04:02:19.Z", nullptr},
        {"2026-12-16T04:02:19Zx", nullptr},
        {"2026-12-16T04:02:19+01:0", nullptr},
        {"2026-12-16T04:02:19+0100:", nullptr},
        {"2026-12-16T04:02:19+24:00", nullptr},
        {"2026-12-16T04:02:19+01:60", nullptr},
        {"2026-12-16T04:02:1aZ", nullptr},
        {"2026-12-16T04:02:19 Z", nullptr},
        {"2026-12-31T23:59:59.9999-01:00", "2027-01-01T00:59:59.999Z"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseISO8601(QString::fromLatin1(c.text));
        // A null utc marks a text that must be refused; the continue keeps the null pointer from
        // reaching the comparison below.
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
    // 12:30:15.999 two hours east of UTC is 10:30:15; the 999 ms are dropped and do not round the
    // second up to 16.
    const QDateTime local(QDate(2026, 6, 1), QTime(12, 30, 15, 999), QTimeZone(2 * 3600));
    EXPECT_EQ(formatISO8601(local), "2026-06-01T10:30:15Z");
}

TEST(DateCoding, ReferenceDateBothWays)
{
    EXPECT_EQ(formatISO8601(referenceDate()), "2001-01-01T00:00:00Z");
    // A quarter second is exact in binary, so the trip through a double can be compared for
    // equality.
    const QDateTime d = *parseISO8601("2026-12-16T04:02:19.250Z");
    const double seconds = secondsSinceReferenceDate(d);
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(seconds), d);
    // Moments before 2001 are negative seconds, and their fraction has to survive as well.
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(dateFromSecondsSinceReferenceDate(-1.5)), -1.5);
}

TEST(UUIDText, StrictParsingAndCanonicalCase)
{
    const QString lower = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const auto parsed = parseUUID(lower);
    ASSERT_TRUE(parsed);
    // The case of the text that was parsed leaves no trace in the QUuid; only the function called
    // decides what is written.
    EXPECT_EQ(upperUUIDString(*parsed), lower.toUpper());
    EXPECT_EQ(lowerUUIDString(*parseUUID(lower.toUpper())), lower);
    EXPECT_TRUE(parseUUID("0F8fad5b-D9CB-469f-a165-70867728950e"));

    // Each text breaks the form in one way: braces, which QUuid::fromString would take, no
    // hyphens, a leading space, a digit g, an underscore for a hyphen, one digit too many, and
    // nothing at all.
    for (const char* bad : {"{0f8fad5b-d9cb-469f-a165-70867728950e}", "0f8fad5bd9cb469fa16570867728950e",
                            " 0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950g",
                            "0f8fad5b-d9cb-469f-a165_70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e0", ""}) {
        EXPECT_FALSE(parseUUID(QString::fromLatin1(bad))) << bad;
    }
}

// The text is built from the UUID's fields directly: every digit value in
// every position, in both cases, matches Qt's own text, as a string and as
// JSON.
TEST(UUIDText, WritesTheCanonicalDigitsInEveryPosition)
{
    std::vector<QUuid> ids;
    for (const char* text : {"00000000-0000-0000-0000-000000000000", "ffffffff-ffff-ffff-ffff-ffffffffffff",
                             "01234567-89ab-cdef-0123-456789abcdef", "fedcba98-7654-3210-fedc-ba9876543210",
                             "80000001-8001-8001-8001-800000000001"}) {
        ids.push_back(QUuid::fromString(QLatin1String(text)));
    }
    // Random ids add digit mixtures that the regular patterns above do not have.
    for (int i = 0; i < 20; ++i)
        ids.push_back(QUuid::createUuid());
    for (const QUuid& id : ids) {
        const QString qt = id.toString(QUuid::WithoutBraces);
        EXPECT_EQ(upperUUIDString(id), qt.toUpper());
        EXPECT_EQ(lowerUUIDString(id), qt.toLower());
        EXPECT_EQ(parseUUID(upperUUIDString(id)), id);

        // appendEncoded adds to the end of the string and writes the quotes itself, so only the
        // brackets and the comma are supplied here.
        std::string json = "[";
        appendEncoded(uuidUpper, json, id);
        json += ',';
        appendEncoded(uuidLower, json, id);
        json += ']';
        EXPECT_EQ(json, "[\"" + qt.toUpper().toStdString() + "\",\"" + qt.toLower().toStdString() + "\"]");
        // With no coding named, a QUuid is encoded in upper case.
        EXPECT_EQ(encodeJSON(id), Json(qt.toUpper().toStdString()));
    }
}
