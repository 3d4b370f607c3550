/*
 * Tests the JSON coding that structs describe through jsonFields, in both directions. Sample
 * covers the rules for single members: names, absence, defaults, enumerations, UUID case and date
 * forms. Its text is decoded, re-encoded, and altered one member at a time to check which path an
 * error reports. The later tests compare the two ways of producing text, writing it straight from
 * a value and serializing a built document, which must agree byte for byte.
 */
#include <KestraneFoundation/JSONCoding.h>

#include <gtest/gtest.h>

using namespace KestraneFoundation;

enum class Role { output, liveNotes };

// Gives the JSON text of each Role. A text outside this table, such as "livenotes", fails to
// decode. The specialization has to be declared before any code that would instantiate the
// template for Role.
template <>
struct KestraneFoundation::EnumStrings<Role> {
    static constexpr std::array values{std::pair{Role::output, "output"}, std::pair{Role::liveNotes, "live_notes"}};
};

namespace {

struct Inner {
    int count = 0;
    static auto jsonFields() { return std::tuple{field("count", &Inner::count)}; }
    bool operator==(const Inner&) const = default;
};

struct Sample {
    QString zeta;
    qint64 big = 0;
    std::optional<QString> note;
    std::optional<QString> assignee;
    Role role = Role::output;
    QUuid ownerID;
    QUuid operationID;
    QDateTime createdAt;
    std::optional<QDateTime> referenced;
    std::vector<Inner> inners;
    std::vector<QString> tags;
    double score = 0;
    bool done = false;

    // The order here is the order written, and the quoted name is the one used in JSON:
    // operationID appears as operationId. When absent, note and referenced are left out, assignee
    // is written as null, and tags reads as an empty vector where a plain member such as zeta
    // would be an error.
    static auto jsonFields()
    {
        return std::tuple{field("zeta", &Sample::zeta),
                          field("big", &Sample::big),
                          field("note", &Sample::note),
                          field("assignee", &Sample::assignee).explicitNull(),
                          field("role", &Sample::role),
                          field("ownerID", &Sample::ownerID, uuidUpper),
                          field("operationId", &Sample::operationID, uuidLower),
                          field("createdAt", &Sample::createdAt, iso8601Date),
                          field("referenced", &Sample::referenced, referenceDateSeconds),
                          field("inners", &Sample::inners),
                          field("tags", &Sample::tags).orDefault(),
                          field("score", &Sample::score),
                          field("done", &Sample::done)};
    }
    bool operator==(const Sample&) const = default;
};

// Both UUIDs are the same value, each in the opposite case from the one its field writes, so
// re-encoding has to swap them. The members note, assignee, referenced and tags are missing on
// purpose, and unknown has no field to go to.
const char* const sampleText = R"({"zeta":"z","big":9007199254740993,"role":"live_notes",)"
                               R"("ownerID":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
                               R"("operationId":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                               R"("createdAt":"2026-03-04T05:06:07Z","inners":[{"count":1},{"count":2}],)"
                               R"("score":1.5,"done":true,"unknown":{"ignored":[1,2,3]}})";

} // namespace


TEST(JSONCoding, DecodesAndReencodesInDeclarationOrderWithTheRulesOfEachMember)
{
    const Sample s = decodeJSONBytes<Sample>(sampleText);
    // This is 2^53 + 1; read through a double it would come back as 9007199254740992.
    EXPECT_EQ(s.big, 9007199254740993LL); // beyond a double's exact range
    EXPECT_EQ(s.role, Role::liveNotes);
    EXPECT_FALSE(s.note.has_value());
    EXPECT_TRUE(s.tags.empty());
    EXPECT_EQ(s.inners, (std::vector<Inner>{{1}, {2}}));
    EXPECT_EQ(s.ownerID, s.operationID);

    // The result differs from the input: assignee appears as null and tags as [], unknown is gone,
    // and both UUIDs change case. Decoding it again must still give an equal Sample.
    const QByteArray encoded = encodeJSONBytes(s);
    EXPECT_EQ(encoded.toStdString(),
              R"({"zeta":"z","big":9007199254740993,"assignee":null,"role":"live_notes",)"
              R"("ownerID":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
              R"("operationId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
              R"("createdAt":"2026-03-04T05:06:07Z","inners":[{"count":1},{"count":2}],"tags":[],)"
              R"("score":1.5,"done":true})");
    EXPECT_EQ(decodeJSONBytes<Sample>(encoded), s);
}

TEST(JSONCoding, NullAndMissingBothReadAsAbsent)
{
    Json j = parseJSON(QByteArray(sampleText));
    j["note"] = nullptr;
    // A vector is no optional; it is orDefault that lets null through here. The same null for zeta
    // is refused in the failure cases below.
    j["tags"] = nullptr;
    const Sample s = decodeJSON<Sample>(j);
    EXPECT_FALSE(s.note.has_value());
    EXPECT_TRUE(s.tags.empty());
}

TEST(JSONCoding, ReferenceDatesAreSecondsSince2001)
{
    Json j = parseJSON(QByteArray(sampleText));
    // One day and half a second after the start of 2001, hence January 2 at 00:00:00.500.
    j["referenced"] = 86400.5;
    const Sample s = decodeJSON<Sample>(j);
    ASSERT_TRUE(s.referenced);
    EXPECT_EQ(formatISO8601WithFractionalSeconds(*s.referenced), "2001-01-02T00:00:00.500Z");
    EXPECT_DOUBLE_EQ(encodeJSON(s)["referenced"].get<double>(), 86400.5);
}

TEST(JSONCoding, FailuresNameTheMemberPath)
{
    struct Case {
        const char* name;
        std::function<void(Json&)> mutate;
        std::string path;
    };
    // Each case makes one change to a valid document. The expected path joins nested members with
    // a dot and counts array elements from zero, so a bad count in the second inner is
    // inners[1].count.
    const std::vector<Case> cases = {
        {"missing required", [](Json& j) { j.erase("zeta"); }, "zeta"},
        {"required null", [](Json& j) { j["zeta"] = nullptr; }, "zeta"},
        {"fraction for integer", [](Json& j) { j["big"] = 1.5; }, "big"},
        {"text for integer", [](Json& j) { j["big"] = "12"; }, "big"},
        {"integer for text", [](Json& j) { j["zeta"] = 12; }, "zeta"},
        {"unknown enumeration", [](Json& j) { j["role"] = "livenotes"; }, "role"},
        {"malformed uuid", [](Json& j) { j["ownerID"] = "0f8fad5b-d9cb-469f-a165-70867728950"; }, "ownerID"},
        {"braced uuid", [](Json& j) { j["ownerID"] = "{0f8fad5b-d9cb-469f-a165-70867728950e}"; }, "ownerID"},
        {"date without time", [](Json& j) { j["createdAt"] = "2026-03-04"; }, "createdAt"},
        {"nested member", [](Json& j) { j["inners"][1]["count"] = 2.25; }, "inners[1].count"},
        {"bool for number", [](Json& j) { j["score"] = true; }, "score"},
        {"object for array", [](Json& j) { j["inners"] = Json::object(); }, "inners"},
    };
    for (const auto& c : cases) {
        // Parsed anew for each case, so that one change does not carry over into the next.
        Json j = parseJSON(QByteArray(sampleText));
        c.mutate(j);
        try {
            (void)decodeJSON<Sample>(j);
            // ADD_FAILURE records the failure without leaving the test, so the remaining cases
            // still run.
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const JSONDecodingError& e) {
            EXPECT_EQ(e.path(), c.path) << c.name << ": " << e.what();
        }
    }
}

TEST(JSONCoding, IntegerRangesAreExact)
{
    EXPECT_EQ(decodeJSON<qint64>(parseJSON(std::string_view("-9223372036854775808"))), std::numeric_limits<qint64>::min());
    EXPECT_EQ(decodeJSON<quint64>(parseJSON(std::string_view("18446744073709551615"))), std::numeric_limits<quint64>::max());
    // The value decides, not the spelling: 3.0 is a whole number and is accepted, while 1.5 for an
    // integer is refused above.
    EXPECT_EQ(decodeJSON<int>(parseJSON(std::string_view("3.0"))), 3);
    // One more than the largest 32-bit int. Like the -1 and 1e30 below, it must be refused and not
    // wrapped or clamped into range.
    EXPECT_THROW(decodeJSON<int>(parseJSON(std::string_view("2147483648"))), JSONDecodingError);
    EXPECT_THROW(decodeJSON<quint32>(parseJSON(std::string_view("-1"))), JSONDecodingError);
    EXPECT_THROW(decodeJSON<qint64>(parseJSON(std::string_view("1e30"))), JSONDecodingError);
}

TEST(JSONCoding, InvalidJSONIsADecodingErrorAtTheRoot)
{
    try {
        (void)decodeJSONBytes<Inner>("{\"count\":");
        FAIL();
    } catch (const JSONDecodingError& e) {
        // The text breaks off before its value, so parsing fails before any member is reached and
        // the path is the root.
        EXPECT_EQ(e.path(), "$");
    }
    // Valid JSON of the wrong kind: an array where the struct needs an object.
    EXPECT_THROW(decodeJSONBytes<Inner>("[1]"), JSONDecodingError);
}

namespace {

// Gathers the kinds of member whose text could differ between the two ways of writing. It needs no
// operator==, since only the encoded texts are compared.
struct StreamedSample {
    QString text;
    std::string bytes;
    std::optional<QString> note;
    std::optional<std::vector<QString>> listed;
    std::map<QString, Json> extras;
    Json raw;
    std::optional<QDateTime> at;
    std::vector<Sample> samples;

    static auto jsonFields()
    {
        return std::tuple{field("text", &StreamedSample::text),       field("bytes", &StreamedSample::bytes),
                          field("note", &StreamedSample::note).explicitNull(),
                          field("listed", &StreamedSample::listed),   field("extras", &StreamedSample::extras),
                          field("raw", &StreamedSample::raw),         field("at", &StreamedSample::at, iso8601DateWithFraction),
                          field("samples", &StreamedSample::samples)};
    }
};

} // namespace

// The text written straight from a value must be the serialized document's,
// byte for byte: files written either way are read by the same code.
TEST(JSONCoding, StreamedTextEqualsTheSerializedDocument)
{
    // Surrogates without their partner, a high half followed by a plain letter and a low half
    // alone. The closing 0 ends the text for fromUtf16, which is given no length.
    const char16_t loneHigh[] = {u'a', 0xD83D, u'b', 0};
    const char16_t loneLow[] = {0xDE00, 0};
    // The zero character is appended as a QChar because fromUtf8, given a literal without a
    // length, stops at the first zero byte.
    const std::vector<QString> texts = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("quote \" backslash \\ slash /"),
        QString::fromUtf8("tab\tnew\nline\rfeed\fback\b bell\x07 nul") + QChar(0) + QChar(0x1F) + QChar(0x7F),
        QString::fromUtf8("é ü — 漢字 😀 𝄞"),
        QString::fromUtf16(loneHigh),
        QString::fromUtf16(loneLow),
    };
    // The last two are not valid UTF-8: the bytes ff and fe never occur in it, and e2 82 is a
    // three-byte sequence cut short.
    const std::vector<std::string> byteStrings = {"", "ascii \"q\" \x01", "caf\xc3\xa9", "bad \xff\xfe utf8", "cut \xe2\x82"};

    const Sample inner = decodeJSONBytes<Sample>(sampleText);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        StreamedSample value;
        value.text = texts[i];
        value.bytes = byteStrings[i % byteStrings.size()];
        // Over the seven texts, the remainders by 2 and 3 give every combination of note and
        // listed, present or absent: both at 0, neither at 1, only note at 2, only listed at 3.
        if (i % 2 == 0)
            value.note = texts[(i + 1) % texts.size()];
        if (i % 3 == 0)
            value.listed = texts;
        // The text also goes into a key here, so keys are held to the same escaping as values.
        value.extras = {{texts[i] + QStringLiteral("k"), Json{{"n", 1.25}, {"s", value.bytes}}},
                        {QStringLiteral("z"), Json::array({nullptr, true, -3, 1e300})}};
        value.raw = i % 2 ? Json(nullptr) : Json{{"deep", {{"x", texts[i].toStdString()}}}};
        if (i % 2)
            value.at = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
        value.samples = {inner, inner};
        value.samples[1].zeta = texts[i];
        SCOPED_TRACE(i);
        // The left side writes the text directly from the value; the right side first builds a
        // Json and then serializes it.
        EXPECT_EQ(encodeJSONBytes(value), serializeJSON(encodeJSON(value)));
    }
}

// A hand-written object names its members once for both sinks: the text
// written is the built document's, absent optionals left out of both.
TEST(JSONCoding, AHandWrittenObjectWritesItsDocumentsText)
{
    const Sample sample = decodeJSONBytes<Sample>(sampleText);
    const std::vector<QString> texts = {QString(), QStringLiteral("quote \" and \\ \n"),
                                        QString::fromUtf8("é 漢字 😀"), QString(QChar(0xD800))};
    for (const QString& text : texts) {
        for (const bool present : {false, true}) {
            const std::optional<QString> note = present ? std::optional(text) : std::nullopt;
            // The auto& parameter lets one list of members run against both sinks, the one that
            // appends text and the one that builds a Json. Written out twice, the two lists could
            // drift apart.
            const auto members = [&](auto& o) {
                o.member("kind", std::string_view("k\"ind"));
                o.member("text", text);
                o.optionalMember("note", note);
                o.member("role", Role::liveNotes);
                o.member("count", std::int64_t(-7));
                o.member("done", present);
                o.member("ids", std::vector<QUuid>{sample.ownerID, sample.operationID});
                o.member("sample", sample);
                o.member("raw", Json{{"x", text.toStdString()}, {"n", 0.1}});
            };
            std::string written;
            appendJSONObject(written, members);
            const Json built = jsonObject(members);
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(QByteArray::fromStdString(written), serializeJSON(built));
            // Equal texts would also result if both sinks dropped note or both kept it, so its
            // presence is checked separately. It follows the optional and not the text inside,
            // which may be empty.
            EXPECT_EQ(built.contains("note"), present);
        }
    }
}
