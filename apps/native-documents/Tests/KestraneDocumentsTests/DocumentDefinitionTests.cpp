/*
 * Checks how a document definition is read from JSON, which contract code a rule-breaking one
 * raises, and what is written back. Two helpers assemble definitions as JSON text, so one can be
 * nested in another as a table column, and the text then goes through fromJSON. Two sorts of
 * failure are kept apart: readable input that breaks a rule of its kind gives a contract code,
 * while a missing member, an unknown name or a badly typed number throws JSONDecodingError.
 * Accepted definitions are then followed into default options, new row values and a second read of
 * their own output.
 */
#include "DocumentTestSupport.h"

#include <KestraneDocuments/DocumentModels/DocumentDefinition.h>

using namespace KestraneDocuments;
using namespace DocumentTestSupport;
using KestraneFoundation::Json;
using KestraneFoundation::JSONDecodingError;

namespace {

// Catches nothing itself, so a contract error or a decoding error reaches the caller, where
// contractCode or EXPECT_THROW tells them apart.
DocumentDefinition readDefinition(const std::string& text)
{
    return DocumentDefinition::fromJSON(jsonText(text));
}

// A definition of the given kind with the given extra members.
std::string definition(const std::string& type, const std::string& extra = {})
{
    // The extra text must be a bare member list without braces. The comma is added only when there
    // is such text, because "false, }" would not be valid JSON and would fail before any rule was
    // tested.
    return R"({"type": ")" + type + R"(", "required": false, "allowsNotApplicable": false)"
        + (extra.empty() ? "" : ", " + extra) + "}";
}

} // namespace

TEST(DocumentDefinitionTests, KindRulesAcceptAndReject)
{
    // A member list too, to which the rows below append their limits. Its second column has an
    // empty label and is still accepted, unlike an option with an empty label; for columns it is
    // the empty or repeated key that is refused.
    const std::string table2 = R"("columns": [{"key": "a", "label": "A", "definition": )" + definition("checkbox")
        + R"(}, {"key": "b", "label": "", "definition": )" + definition("integer") + "}]";
    // Limits are tried on both sides of their edge: a note's maxLength passes at 1 and fails at 0,
    // a range of 5 to 5 passes and 6 to 5 fails, and row limits 2 to 2 pass while 4 to 3 fail.
    // Members of another kind do no harm, as with the checkbox carrying options and columns, but a
    // date refuses even an empty unit. An empty options list passes only beside a resolverKey, and
    // a resolverKey without options fails.
    const struct {
        std::string json;
        // For a nested definition this is the code of the rule that broke: a bare note used as a
        // column gives "note_definition", whereas a repeatable group used as a column gives
        // "columns", since the nesting itself is refused.
        std::string code; // "<none>" when accepted
    } cases[] = {
        {definition("checkbox"), "<none>"},
        {definition("checkbox", R"("options": [], "columns": [])"), "<none>"},
        {definition("note", R"("format": "plain_text", "maxLength": 1)"), "<none>"},
        {definition("note", R"("format": "plain_text", "maxLength": 0)"), "note_definition"},
        {definition("note", R"("maxLength": 10)"), "note_definition"},
        {definition("note", R"("format": "markdown")"), "note_definition"},
        {definition("note", R"("format": "markdown", "maxLength": 10, "minimum": 4)"), "<none>"},
        {definition("single_select", R"("options": [], "resolverKey": "vendors")"), "<none>"},
        {definition("single_select", R"("options": [])"), "options"},
        {definition("multi_select", R"("resolverKey": "vendors")"), "options"},
        {definition("single_select", R"("options": [{"id": "a", "label": "A"}, {"id": "a", "label": "B"}])"), "options"},
        {definition("multi_select", R"("options": [{"id": "a", "label": ""}])"), "options"},
        {definition("multi_select", R"("options": [{"id": "", "label": "A"}])"), "options"},
        {definition("integer", R"("minimum": 5, "maximum": 5)"), "<none>"},
        {definition("decimal", R"("minimum": 6, "maximum": 5)"), "range"},
        {definition("integer", R"("maximum": 5)"), "<none>"},
        {definition("date"), "<none>"},
        {definition("date", R"("unit": "days")"), "date_unit"},
        {definition("datetime", R"("unit": "")"), "date_unit"},
        {definition("duration", R"("unit": "seconds")"), "<none>"},
        {definition("duration", R"("unit": "hours")"), "<none>"},
        {definition("duration", R"("unit": "days")"), "duration_unit"},
        {definition("duration", R"("unit": "Seconds")"), "duration_unit"},
        {definition("duration"), "duration_unit"},
        {definition("reference", R"("referenceKind": "trade")"), "<none>"},
        {definition("reference"), "reference_kind"},
        {definition("attachments", R"("maxCount": 1)"), "<none>"},
        {definition("attachments", R"("maxCount": 0)"), "max_count"},
        {definition("attachments"), "max_count"},
        {definition("table", table2 + R"(, "minRows": 0, "maxRows": 0)"), "<none>"},
        {definition("repeatable_group", table2 + R"(, "minRows": 2, "maxRows": 2)"), "<none>"},
        {definition("table", table2 + R"(, "minRows": 0)"), "columns"},
        {definition("table", table2 + R"(, "maxRows": 3)"), "columns"},
        {definition("table", table2 + R"(, "minRows": -1, "maxRows": 3)"), "columns"},
        {definition("table", table2 + R"(, "minRows": 4, "maxRows": 3)"), "columns"},
        {definition("table", R"("columns": [], "minRows": 0, "maxRows": 1)"), "columns"},
        {definition("table", R"("minRows": 0, "maxRows": 1)"), "columns"},
        {definition("table", R"("columns": [{"key": "", "label": "A", "definition": )" + definition("checkbox")
                                 + R"(}], "minRows": 0, "maxRows": 1)"),
         "columns"},
        {definition("table", R"("columns": [{"key": "a", "label": "A", "definition": )" + definition("checkbox")
                                 + R"(}, {"key": "a", "label": "B", "definition": )" + definition("checkbox")
                                 + R"(}], "minRows": 0, "maxRows": 1)"),
         "columns"},
        {definition("table", R"("columns": [{"key": "g", "label": "G", "definition": )"
                                 + definition("repeatable_group", table2 + R"(, "minRows": 0, "maxRows": 1)")
                                 + R"(}], "minRows": 0, "maxRows": 1)"),
         "columns"},
        // A column's definition obeys the rules of its own kind.
        {definition("table", R"("columns": [{"key": "n", "label": "N", "definition": )" + definition("note")
                                 + R"(}], "minRows": 0, "maxRows": 1)"),
         "note_definition"},
    };
    // The rows have no names, so the JSON is printed to identify a failing one.
    for (const auto& c : cases)
        EXPECT_EQ(contractCode([&] { readDefinition(c.json); }), c.code) << c.json;
}

TEST(DocumentDefinitionTests, ReadingErrorsAreNotContractErrors)
{
    // The missing allowsNotApplicable has no fallback value; leaving it out stops the read.
    EXPECT_THROW(readDefinition(R"({"type": "checkbox", "required": false})"), JSONDecodingError);
    // Kind names are matched with their case.
    EXPECT_THROW(readDefinition(R"({"type": "Checkbox", "required": false, "allowsNotApplicable": false})"),
                 JSONDecodingError);
    // The note has both members its contract rule asks for, so only the unknown format name can
    // stop it.
    EXPECT_THROW(readDefinition(definition("note", R"("format": "rich", "maxLength": 4)")), JSONDecodingError);
    // Cutting 4.5 down to 4 would give a valid length, so this shows that a fraction is refused
    // and not rounded.
    EXPECT_THROW(readDefinition(definition("note", R"("format": "markdown", "maxLength": 4.5)")), JSONDecodingError);
}

TEST(DocumentDefinitionTests, DefaultOptionIsKeptOnlyForAnOfferedSingleSelectChoice)
{
    // The first test picks "b", the second choice, so falling back to the first option could not
    // pass by accident.
    const std::string options = R"("options": [{"id": "a", "label": "A"}, {"id": "b", "label": "B"}])";
    const auto kept = readDefinition(definition("single_select", options + R"(, "defaultOptionId": "b")"));
    EXPECT_EQ(kept.defaultOptionId, QStringLiteral("b"));
    // A kept default becomes an answered value holding the option's id. Without one, a new row
    // starts unanswered, as checked below.
    EXPECT_EQ(kept.newRowValue(), (DocumentValue{DocumentValueState::answered, DocumentJSON::fromString("b")}));

    // "c" is not among the choices. The definition still reads without an error and only the
    // default is lost.
    const auto unknown = readDefinition(definition("single_select", options + R"(, "defaultOptionId": "c")"));
    EXPECT_FALSE(unknown.defaultOptionId);
    EXPECT_EQ(unknown.newRowValue(), DocumentValue::unanswered);

    // Here "a" is an offered choice, so it is the kind alone that makes the default go away.
    const auto multi = readDefinition(definition("multi_select", options + R"(, "defaultOptionId": "a")"));
    EXPECT_FALSE(multi.defaultOptionId);
    EXPECT_FALSE(readDefinition(definition("checkbox", R"("defaultOptionId": "a")")).defaultOptionId);

    // A dropped default is not written back.
    EXPECT_FALSE(unknown.toJSON().contains("defaultOptionId"));
}

TEST(DocumentDefinitionTests, WritesPresentFieldsOnlyAndRoundTrips)
{
    // The default sits in a column's definition, which shows that writing and reading carry nested
    // definitions in full.
    const auto read = readDefinition(definition("table", R"("instructions": "Crew list", "columns": [{"key": "t", "label": "Trade", "definition": )"
                                                            + definition("single_select", R"("options": [{"id": "x", "label": "X"}], "defaultOptionId": "x")")
                                                            + R"(}], "minRows": 1, "maxRows": 9)"));
    const Json written = read.toJSON();
    // An absent field must have no key at all; contains would also be true for a key written as
    // null.
    EXPECT_FALSE(written.contains("options"));
    EXPECT_FALSE(written.contains("unit"));
    EXPECT_FALSE(written.contains("format"));
    EXPECT_EQ(written["columns"][0]["definition"]["defaultOptionId"], "x");
    // Compares whole definitions, so a field lost by the writer shows up here even when no line
    // above names it.
    EXPECT_EQ(DocumentDefinition::fromJSON(written), read);
    EXPECT_TRUE(isGroup(DocumentComponentKind::table));
    EXPECT_TRUE(isGroup(DocumentComponentKind::repeatableGroup));
    EXPECT_FALSE(isGroup(DocumentComponentKind::attachments));
}
