/*
 * Checks date parsing and a JSON value type. Date text goes through kestraneFromISO8601, which
 * answers rejected text with an empty optional. JSON text is decoded and then checked by equality,
 * by hash and by encoding it again, because values that compare equal must also hash alike to work
 * in unordered containers.
 */
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/JSONValue.h>
#include <KestraneSupport/KestraneDate.h>

#include <QTimeZone>

#include <unordered_set>

using namespace KestraneMac;
using namespace KestraneMacTests;

TEST(KestraneDate, ReadsInternetDateTimesWithAndWithoutFraction)
{
    const auto utc = [](int h, int m, int s, int ms) { return QDateTime(QDate(2024, 5, 1), QTime(h, m, s, ms), QTimeZone::utc()); };
    EXPECT_EQ(kestraneFromISO8601(QStringLiteral("2024-05-01T09:30:00Z")), utc(9, 30, 0, 0));
    EXPECT_EQ(kestraneFromISO8601(QStringLiteral("2024-05-01T09:30:00.250Z")), utc(9, 30, 0, 250));
    // The offset is applied, not dropped: 09:30 at +02:00 is 07:30 UTC.
    EXPECT_EQ(kestraneFromISO8601(QStringLiteral("2024-05-01T09:30:00+02:00")), utc(7, 30, 0, 0));
    // Rejected in turn: a date with no time, empty text, a space in place of the T, a missing zone
    // and a leading space. None of them is repaired.
    for (const char* text : {"2024-05-01", "", "2024-05-01 09:30:00Z", "2024-05-01T09:30:00", " 2024-05-01T09:30:00Z"})
        EXPECT_FALSE(kestraneFromISO8601(QString::fromUtf8(text))) << text;
    EXPECT_FALSE(kestraneFromISO8601(std::nullopt));
}

TEST(JSONValue, DecodesEachKindInOrder)
{
    const auto one = decodeText<JSONValue>("1");
    const auto oneFraction = decodeText<JSONValue>("1.0");
    EXPECT_EQ(one.kind(), JSONValue::Kind::number);
    EXPECT_EQ(one, oneFraction);
    EXPECT_EQ(one.hash(), oneFraction.hash());
    EXPECT_EQ(decodeText<JSONValue>("true"), JSONValue::boolean(true));
    EXPECT_EQ(decodeText<JSONValue>(R"("1")"), JSONValue::string(QStringLiteral("1")));
    // The number 1 and true are different kinds and must not compare equal.
    EXPECT_NE(decodeText<JSONValue>("1"), JSONValue::boolean(true));
    EXPECT_EQ(decodeText<JSONValue>("{}"), JSONValue::object({}));
    EXPECT_EQ(decodeText<JSONValue>("[]"), JSONValue::array({}));
    EXPECT_EQ(decodeText<JSONValue>("null"), JSONValue::null());
    EXPECT_EQ(decodeText<JSONValue>(R"([2, "a", null])"),
              JSONValue::array({JSONValue::number(2), JSONValue::string(QStringLiteral("a")), JSONValue::null()}));
    // Beyond 2^53 the nearest double is kept.
    EXPECT_EQ(encodeText(decodeText<JSONValue>("9007199254740993")), "9007199254740992");
}

TEST(JSONValue, ObjectsCompareAndHashWithoutKeyOrder)
{
    const auto a = decodeText<JSONValue>(R"({"x":1,"y":[true,{"z":null}]})");
    const auto b = decodeText<JSONValue>(R"({"y":[true,{"z":null}],"x":1.0})");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    // Array order counts, unlike key order: the same two elements swapped make a different value.
    EXPECT_NE(a, decodeText<JSONValue>(R"({"x":1,"y":[{"z":null},true]})"));
    EXPECT_EQ(JSONValue::number(0.0).hash(), JSONValue::number(-0.0).hash());
    EXPECT_EQ(JSONValue::number(0.0), JSONValue::number(-0.0));
    std::unordered_set<JSONValue> set{a, b, JSONValue::null()};
    // a and b are equal and collapse into one entry, so three values leave two.
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(decodeJSON<JSONValue>(encodeValue(a)), a);
    EXPECT_EQ(encodeText(JSONValue::number(2.5)), "2.5");
}
