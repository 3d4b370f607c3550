/*
 * Checks the JSON value type used for document data, the state-and-data pair built on it, and the
 * contract error that reports broken rules. Text goes through the shared parser and then through
 * fromJSON, so both steps are exercised together. The tests cover equality, writing back to text,
 * display strings, and which of two error types a bad input raises: a decoding error for a wrong
 * shape, a contract error for a well-shaped value that breaks a rule.
 */
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/DocumentModels/DocumentJSON.h>
#include <KestraneDocuments/DocumentModels/DocumentValue.h>

#include <gtest/gtest.h>

#include <QLocale>

#include <limits>

using namespace KestraneDocuments;
using KestraneFoundation::JSONDecodingError;
using KestraneFoundation::parseJSON;
using KestraneFoundation::serializeJSON;

namespace {

DocumentJSON readJSON(std::string_view text)
{
    return DocumentJSON::fromJSON(parseJSON(text));
}

DocumentValue readValue(std::string_view text)
{
    return DocumentValue::fromJSON(parseJSON(text));
}

std::string documentJSONContractCode(const std::function<void()>& body)
{
    try {
        body();
    } catch (const DocumentContractError& e) {
        EXPECT_EQ(e.kind(), DocumentContractError::Kind::invalid);
        return e.code();
    }
    return "<none>";
}

} // namespace

TEST(DocumentJSONTests, ReadsEachCaseAndNumbersAreDoubles)
{
    // Whole and fractional spellings meet in one number kind, so 5 equals 5.0, while a quoted "5"
    // remains a string.
    EXPECT_EQ(readJSON("5"), readJSON("5.0"));
    EXPECT_EQ(readJSON("5").kind(), DocumentJSON::Kind::number);
    EXPECT_NE(readJSON("\"5\""), readJSON("5"));
    EXPECT_EQ(readJSON("\"5\"").kind(), DocumentJSON::Kind::string);
    EXPECT_EQ(readJSON("true"), DocumentJSON::fromBool(true));
    EXPECT_EQ(readJSON("\"true\"").kind(), DocumentJSON::Kind::string);
    EXPECT_EQ(readJSON("null"), DocumentJSON::null());
    EXPECT_NE(readJSON("null"), readJSON("false"));
    // Guards against numbers and booleans being treated as interchangeable, as C++ conversions
    // would allow.
    EXPECT_NE(readJSON("0"), readJSON("false"));
    // Integers beyond 2^53 are held as doubles and lose precision.
    EXPECT_EQ(readJSON("9007199254740993"), DocumentJSON::fromNumber(9007199254740992.0));
    // A number that is not finite is not a number at all.
    const KestraneFoundation::Json infinite = std::numeric_limits<double>::infinity();
    // JSON text has no spelling for infinity, so the value is put into the tree directly. The
    // second check shows that elements inside an array are tested too.
    EXPECT_THROW(DocumentJSON::fromJSON(infinite), JSONDecodingError);
    EXPECT_THROW(DocumentJSON::fromJSON(KestraneFoundation::Json::array({1, infinite})), JSONDecodingError);
}

TEST(DocumentJSONTests, ObjectsCompareAsMapsAndArraysInOrder)
{
    // The two objects differ in key order and in writing 1 as 1.0, and neither difference counts.
    EXPECT_EQ(readJSON(R"({"a": 1, "b": [true, null]})"), readJSON(R"({"b": [true, null], "a": 1.0})"));
    EXPECT_NE(readJSON("[1, 2]"), readJSON("[2, 1]"));
    EXPECT_NE(readJSON("{}"), readJSON("[]"));
}

TEST(DocumentJSONTests, RoundTripsThroughJSONText)
{
    // The samples include escapes, a large exponent, nested containers and -2^53, which a double
    // still holds exactly.
    const char* texts[] = {"null", "true", "-0.25", "1234567", "\"caf\\u00e9\"", "[]", "{}", "1e300", "-9007199254740992",
                           R"({"label": "Acme \"q\" \n", "nested": {"list": [1, 2.5, "x", null, false]}})"};
    for (const char* text : texts) {
        const DocumentJSON value = readJSON(text);
        // Values are compared and not texts, because the input spelling, such as an escaped
        // letter, need not come back unchanged.
        EXPECT_EQ(DocumentJSON::fromJSON(parseJSON(serializeJSON(value.toJSON()))), value) << text;
        // The text written straight from the value is the document's text.
        std::string streamed;
        value.appendJSON(streamed);
        EXPECT_EQ(QByteArray::fromStdString(streamed), serializeJSON(value.toJSON())) << text;
    }
    // Whole numbers are written without a fraction.
    EXPECT_EQ(serializeJSON(readJSON("5.0").toJSON()), QByteArray("5"));
    EXPECT_EQ(serializeJSON(readJSON("0.5").toJSON()), QByteArray("0.5"));
}

TEST(DocumentJSONTests, DerivedStringsAndDisplay)
{
    EXPECT_EQ(readJSON("\"x\"").string(), QStringLiteral("x"));
    EXPECT_FALSE(readJSON("1").string().has_value());
    // Only the string elements are kept, in their order. A lone string is not treated as a list of
    // one and gives an empty result.
    EXPECT_EQ(readJSON(R"(["a", 1, null, "b"])").strings(), (std::vector<QString>{"a", "b"}));
    EXPECT_TRUE(readJSON("\"a\"").strings().empty());

    // Fixes the decimal point for the expected "2.5", whatever locale the machine uses.
    QLocale::setDefault(QLocale::c());
    // A null inside an array still takes its place, so [true, "s", null] ends in a separator:
    // "Checked, s, ". An object shows its label only when that is a string; a label of 3 counts as
    // unresolved.
    const struct {
        const char* json;
        QString text;
    } cases[] = {
        {"true", "Checked"},
        {"false", "Unchecked"},
        {"\"plain\"", "plain"},
        {"null", ""},
        {"[]", ""},
        {R"([true, "s", null])", "Checked, s, "},
        {"{}", "Unresolved reference"},
        {R"({"label": 3})", "Unresolved reference"},
        {R"({"id": "x", "label": "Acme Co"})", "Acme Co"},
        {"5", "5"},
        {"2.5", "2.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readJSON(c.json).display(), c.text) << c.json;
    // The default locale is global to the process, so it is set back for the tests that run
    // afterwards.
    QLocale::setDefault(QLocale::system());
}

TEST(DocumentValueTests, ReadsStatesAndRejectsDataOnEmptyStates)
{
    // Even false counts as data here; only null may accompany the unanswered and not_applicable
    // states.
    EXPECT_EQ(documentJSONContractCode([] { readValue(R"({"state": "unanswered", "data": "x"})"); }), "empty_value");
    EXPECT_EQ(documentJSONContractCode([] { readValue(R"({"state": "not_applicable", "data": false})"); }), "empty_value");

    const DocumentValue answeredNull = readValue(R"({"state": "answered", "data": null})");
    EXPECT_EQ(answeredNull.state, DocumentValueState::answered);
    EXPECT_TRUE(answeredNull.data.isNull());
    const DocumentValue invalidNumber = readValue(R"({"state": "invalid", "data": 4})");
    EXPECT_EQ(invalidNumber.data, DocumentJSON::fromNumber(4));
    EXPECT_EQ(readValue(R"({"state": "not_applicable", "data": null})").state, DocumentValueState::notApplicable);

    // The data key must be present although its value may be null, and state names match by exact
    // letter case.
    EXPECT_THROW(readValue(R"({"state": "answered"})"), JSONDecodingError);
    EXPECT_THROW(readValue(R"({"state": "Answered", "data": 1})"), JSONDecodingError);
    EXPECT_THROW(readValue(R"({"data": 1})"), JSONDecodingError);
}

TEST(DocumentValueTests, WritesBothKeys)
{
    // The null is written out and not dropped, which matters because the reader refuses an
    // answered value whose data key is absent.
    EXPECT_EQ(serializeJSON(DocumentValue::unanswered.toJSON()), QByteArray(R"({"state":"unanswered","data":null})"));
    const DocumentValue value{DocumentValueState::conflicting, readJSON(R"({"label": "A"})")};
    EXPECT_EQ(DocumentValue::fromJSON(value.toJSON()), value);
}

TEST(DocumentContractErrorTests, ComparesByCaseAndCode)
{
    EXPECT_EQ(DocumentContractError::invalid("locator"), DocumentContractError::invalid("locator"));
    EXPECT_NE(DocumentContractError::invalid("locator"), DocumentContractError::invalid("snapshot_id"));
    EXPECT_NE(DocumentContractError::inactive(), DocumentContractError::corruptDurableWork());
    // isInvalid needs both the invalid kind and the same code, so an error of another kind does
    // not match.
    EXPECT_TRUE(DocumentContractError::invalid("x").isInvalid("x"));
    EXPECT_FALSE(DocumentContractError::operationCollision().isInvalid(""));
    EXPECT_STREQ(DocumentContractError::invalid("empty_value").what(), "invalid(empty_value)");
}
