/*
 * Checks how document addresses become URL paths and how edits to a document are described,
 * rebased and turned into JSON. Most tests walk a table of cases and print the case's name, text
 * or index on failure, so one broken case does not hide the rest. The address tests cover path
 * encoding, hashing and JSON. The change tests start from the target and locking of an edit, go on
 * to the revision it expects, and end with its JSON: what the reader refuses, what survives a
 * round trip, and whether directly appended text equals the serialized document.
 */
#include "DocumentTestSupport.h"

#include <KestraneDocuments/DocumentOperations/DocumentAddress.h>
#include <KestraneDocuments/DocumentOperations/DocumentChange.h>
#include <KestraneDocuments/DocumentOperations/DocumentMutation.h>
#include <KestraneDocuments/DocumentOperations/ServicePath.h>

#include <QHash>

#include <limits>
#include <unordered_set>

using namespace KestraneDocuments;
using namespace DocumentTestSupport;
using KestraneFoundation::decodeJSON;
using KestraneFoundation::Json;
using KestraneFoundation::JSONDecodingError;

namespace {

// QUuid::fromString returns a null id for malformed text instead of failing, so a typo in a
// constant would not show up here.
QUuid changeUUID(const char* text)
{
    return QUuid::fromString(QLatin1String(text));
}

const QUuid changeItemA = changeUUID("0C000000-0000-4000-8000-00000000000A");
const QUuid rowR = changeUUID("0C000000-0000-4000-8000-00000000000B");
const QUuid cellC = changeUUID("0C000000-0000-4000-8000-00000000000C");
// The texts repeat the three ids above in upper case because targets are compared as strings and
// QUuid's own toString would give lower case. Change an id and its text together.
const QString itemText = QStringLiteral("0C000000-0000-4000-8000-00000000000A");
const QString rowText = QStringLiteral("0C000000-0000-4000-8000-00000000000B");
const QString cellText = QStringLiteral("0C000000-0000-4000-8000-00000000000C");

// Row and cell are passed on unchecked, so a test can build a half-addressed edit, with a row but
// no cell or the reverse, which the JSON reader refuses.
DocumentChange setValue(std::optional<QUuid> row, std::optional<QUuid> cell, std::int64_t revision = 1)
{
    return DocumentChange::SetValue{changeItemA, row, cell, revision,
                                    DocumentValue{DocumentValueState::answered, DocumentJSON::fromNumber(3)}, {}};
}

} // namespace

TEST(DocumentAddressTests, PathEncodesTheArtifactIdentifier)
{
    // Escapes are made per UTF-8 byte, so one character can give several: é becomes %C3%A9 and the
    // camera emoji four escapes. A percent sign is itself escaped to %25, so text that is already
    // encoded would be encoded a second time. The lone surrogate D800 comes out as the three bytes
    // ED A0 80, the pattern its code point would have.
    const struct {
        QString artifactId;
        QString segment;
    } cases[] = {
        {"a/b", "a%2Fb"},
        {"with space", "with%20space"},
        {"semi;colon", "semi%3Bcolon"},
        {QStringLiteral("caf\u00e9"), "caf%C3%A9"},
        {"keep:@=~!$&'()*+,-._", "keep:@=~!$&'()*+,-._"},
        {"q?x#y%z", "q%3Fx%23y%25z"},
        {QString::fromUtf8("\xF0\x9F\x93\xB7"), "%F0%9F%93%B7"},
        // A lone surrogate has no UTF-8 form; it still never leaves the segment
        // empty or raw.
        {QString(QChar(0xD800)) + u'x', "%ED%A0%80x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percentEncodedPathSegment(c.artifactId), c.segment) << c.artifactId.toStdString();
        EXPECT_EQ((DocumentAddress{c.artifactId, DocumentRole::liveNotes}.path()),
                  "/api/v4/artifacts/" + c.segment + "/documents/live_notes");
    }
    // "..." is a name; these are no segment of their own and are refused.
    EXPECT_EQ(percentEncodedPathSegment(QStringLiteral("...")), "...");
    // An empty segment would leave a double slash, and URL handling resolves "." and ".." as steps
    // in the path, so these ids could lead to another resource. ADD_FAILURE is reached only if
    // path() returned, and it lets the loop go on to the next id.
    for (const QString& refused : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        try {
            DocumentAddress{refused, DocumentRole::output}.path();
            ADD_FAILURE() << "accepted '" << refused.toStdString() << "'";
        } catch (const DocumentContractError& e) {
            EXPECT_TRUE(e.isInvalid("path_segment")) << e.what();
        }
    }
}

TEST(DocumentAddressTests, EqualityHashingAndJSON)
{
    // The two addresses share an artifact and differ only in role, so equality that ignored the
    // role would fail here.
    const DocumentAddress a{"art-1", DocumentRole::output};
    const DocumentAddress b{"art-1", DocumentRole::liveNotes};
    EXPECT_NE(a, b);
    QHash<DocumentAddress, int> byAddress{{a, 1}, {b, 2}};
    EXPECT_EQ(byAddress.value(DocumentAddress{"art-1", DocumentRole::liveNotes}), 2);
    // The set is tested besides the QHash because the two containers look up a key type's hash in
    // their own ways. Adding a twice must still leave two entries.
    std::unordered_set<DocumentAddress> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
    const auto json = KestraneFoundation::encodeJSON(b);
    EXPECT_EQ(json, jsonText(R"({"artifactId": "art-1", "role": "live_notes"})"));
    EXPECT_EQ(decodeJSON<DocumentAddress>(json), b);
}

// The target says which part of the document an edit touches. Only a set_value with a cell narrows
// it below the item: a missing row leaves an empty middle part, as in item//cell, while a row
// without a cell falls back to the whole item and locks it. A title edit gets its own "/title"
// target, apart from edits to the item's value.
TEST(DocumentChangeTests, TargetsLocksAndExpectedRevisions)
{
    const QUuid section = QUuid::createUuid();
    const struct {
        const char* name;
        DocumentChange change;
        QString target;
        bool locks;
        std::optional<std::int64_t> expected;
        bool hasPendingItem;
    } cases[] = {
        {"cell", setValue(rowR, cellC), itemText + "/" + rowText + "/" + cellText, false, 1, true},
        {"cell without row", setValue(std::nullopt, cellC), itemText + "//" + cellText, false, 1, true},
        {"row without cell", setValue(rowR, std::nullopt), itemText, true, 1, true},
        {"item value", setValue(std::nullopt, std::nullopt), itemText, true, 1, true},
        {"dismiss", DocumentChange::DismissGuidance{changeItemA, 2, QUuid::createUuid()}, itemText, false, 2, false},
        {"visibility", DocumentChange::SetVisibility{changeItemA, 3, true}, itemText, true, 3, true},
        {"note", DocumentChange::AddNote{changeItemA, section, "t", "x", DocumentTextFormat::markdown}, itemText, true, std::nullopt, true},
        {"add row", DocumentChange::AddRow{changeItemA, 4, DocumentRow{rowR, 0, {}}}, itemText, true, 4, true},
        {"remove row", DocumentChange::RemoveRow{changeItemA, rowR, 5}, itemText, true, 5, true},
        {"reorder", DocumentChange::ReorderRows{changeItemA, 6, {rowR}}, itemText, true, 6, true},
        {"rename section", DocumentChange::RenameSection{section, 7, "S"}, KestraneFoundation::upperUUIDString(section), false, std::nullopt, false},
        {"rename item", DocumentChange::RenameItem{changeItemA, 8, "I"}, itemText + "/title", false, std::nullopt, false},
    };
    // Renames carry a revision, 7 and 8 here, yet expect no value revision because theirs counts
    // something else. A dismissal does expect one but names no pending item, so the two answers
    // must not be derived from each other.
    for (const auto& c : cases) {
        EXPECT_EQ(c.change.target(), c.target) << c.name;
        EXPECT_EQ(c.change.locksItemWhilePending(), c.locks) << c.name;
        EXPECT_EQ(c.change.expectedValueRevision(), c.expected) << c.name;
        EXPECT_EQ(c.change.pendingEditItemId().has_value(), c.hasPendingItem) << c.name;
    }
    // A section rename has no item, so itemId() answers with the section's id. Callers cannot take
    // the result for an item without looking at the kind.
    EXPECT_EQ(DocumentChange(DocumentChange::RenameSection{section, 7, "S"}).itemId(), section);
}

// The expected numbers come from the fixture: the cell is at revision 4 and its table at 11.
// Changing either in documents-output.json breaks this test.
TEST(DocumentChangeTests, RebaseTakesTheSnapshotsRevisionForValueEdits)
{
    const DocumentSnapshot snapshot = decodeJSON<DocumentSnapshot>(loadFixture("documents-output.json"));
    const QUuid table = changeUUID("0C000000-0000-4000-8000-000000000200");
    const QUuid row1 = changeUUID("0C000000-0000-4000-8000-000000002001");
    const QUuid cell12 = changeUUID("0C000000-0000-4000-8000-000000020012");

    // An edit to a cell takes the cell's own revision, so 1 becomes 4 and not the table's 11.
    const DocumentChange onCell = DocumentChange::SetValue{table, row1, cell12, 1, DocumentValue::unanswered, {}};
    EXPECT_EQ(onCell.rebased(snapshot).expectedValueRevision(), 4);
    // Removing a row is an edit of the whole table, so it takes the table's revision: 2 becomes
    // 11.
    const DocumentChange remove = DocumentChange::RemoveRow{table, row1, 2};
    EXPECT_EQ(remove.rebased(snapshot), (DocumentChange(DocumentChange::RemoveRow{table, row1, 11})));
    // A dismissal keeps its 2 although it has an expected value revision. The rename below is also
    // left as it is.
    const DocumentChange dismiss = DocumentChange::DismissGuidance{table, 2, QUuid::createUuid()};
    EXPECT_EQ(dismiss.rebased(snapshot), dismiss);
    const DocumentChange rename = DocumentChange::RenameItem{table, 0, "Crew"};
    EXPECT_EQ(rename.rebased(snapshot), rename);
    // When the item is not in the snapshot, or the cell below is not in its row, the change comes
    // back unchanged. A missing cell does not fall back to the table's revision.
    const DocumentChange elsewhere = DocumentChange::SetVisibility{QUuid::createUuid(), 2, true};
    EXPECT_EQ(elsewhere.rebased(snapshot), elsewhere);
    const DocumentChange missingCell = DocumentChange::SetValue{table, row1, QUuid::createUuid(), 1, DocumentValue::unanswered, {}};
    EXPECT_EQ(missingCell.rebased(snapshot), missingCell);
}

// The reader reports two sorts of failure: a decoding error for absent or badly typed fields, and
// a contract error with a code for well-formed input that breaks a rule.
TEST(DocumentChangeTests, DecodingAppliesItsOwnRules)
{
    const std::string item = R"("itemId": "0c000000-0000-4000-8000-00000000000a")";
    const std::string value = R"("value": {"state": "answered", "data": 1})";
    // Several cases fix the order of checks. An unknown kind gives "change_kind" only when itemId
    // is present, otherwise the missing id is reported first. The renames are the other way round:
    // a revision of -1 is refused before their absent ids are noticed. Revision 0 is the lowest
    // accepted, rowId and cellId must come together or not at all, and add_note ignores
    // expectedValueRevision, even at -4.
    const struct {
        std::string json;
        std::string code; // "<decoding>" for the reader's own error
    } cases[] = {
        {R"({"kind": "set_value", )" + item + R"(, "expectedValueRevision": 0, )" + value + "}", "<none>"},
        {R"({"kind": "set_value", )" + item + R"(, "expectedValueRevision": 0, "rowId": "0c000000-0000-4000-8000-00000000000b", )" + value + "}", "target"},
        {R"({"kind": "set_value", )" + item + R"(, "expectedValueRevision": 0, "cellId": "0c000000-0000-4000-8000-00000000000b", )" + value + "}", "target"},
        {R"({"kind": "set_value", )" + item + R"(, "expectedValueRevision": -1, )" + value + "}", "expected_revision"},
        {R"({"kind": "set_value", )" + item + R"(, "expectedValueRevision": 0})", "<decoding>"},
        {R"({"kind": "Set_Value", )" + item + R"(, "expectedValueRevision": 0, )" + value + "}", "change_kind"},
        {R"({"kind": "Set_Value", "expectedValueRevision": 0})", "<decoding>"},
        {R"({"kind": "remove_row", )" + item + R"(, "expectedValueRevision": 1})", "<decoding>"},
        {R"({"kind": "rename_section", "expectedSectionRevision": -1})", "expected_revision"},
        {R"({"kind": "rename_item", "expectedDefinitionRevision": -1, "title": "x"})", "expected_revision"},
        {R"({"kind": "add_note", )" + item + R"(, "title": "", "text": "", "expectedValueRevision": -4})", "<none>"},
        {R"({"kind": "add_note", )" + item + R"(, "title": "", "text": "", "format": "html"})", "<decoding>"},
        {R"({"kind": "set_visibility", )" + item + R"(, "expectedValueRevision": 2, "hidden": "yes"})", "<decoding>"},
        {R"({"kind": "set_value", )" + item + R"(, "expectedValueRevision": 0, "value": {"state": "unanswered", "data": 1}})", "empty_value"},
    };
    // An exception of another type is not caught here and fails the whole test, so the table
    // covers just the two error types.
    for (const auto& c : cases) {
        std::string code;
        try {
            DocumentChange::fromJSON(jsonText(c.json));
            code = "<none>";
        } catch (const JSONDecodingError&) {
            code = "<decoding>";
        } catch (const DocumentContractError& e) {
            code = e.code();
        }
        EXPECT_EQ(code, c.code) << c.json;
    }

    // A null sectionId reads as absent, and a missing format means plain text, whereas the unknown
    // format "html" was refused above.
    const auto note = DocumentChange::fromJSON(jsonText(R"({"kind": "add_note", )" + item + R"(, "sectionId": null, "title": "T", "text": "B", "expectedValueRevision": 3})"));
    // This must stay an ASSERT: as() yields a null pointer for another kind, and the lines below
    // dereference it.
    ASSERT_TRUE(note.as<DocumentChange::AddNote>());
    EXPECT_EQ(note.as<DocumentChange::AddNote>()->format, DocumentTextFormat::plainText);
    EXPECT_FALSE(note.as<DocumentChange::AddNote>()->sectionId);
    // The id was given in lower case, but the target is upper case, so spelling does not split one
    // item into two targets.
    const auto itemValue = DocumentChange::fromJSON(jsonText(R"({"kind": "set_value", )" + item + R"(, "expectedValueRevision": 0, )" + value + "}"));
    EXPECT_EQ(itemValue.target(), itemText);
}

TEST(DocumentChangeTests, EveryKindRoundTripsItsJSON)
{
    // The row holds a filled cell, so the round trip also covers the nested cell, its value and
    // its owner.
    const DocumentRow row{rowR, 2, {DocumentCell{cellC, "trade", DocumentValue{DocumentValueState::answered, DocumentJSON::fromString("x")}, 0, DocumentValueOwner::user, std::nullopt}}};
    const std::vector<DocumentChange> changes = {
        setValue(rowR, cellC),
        setValue(std::nullopt, std::nullopt),
        DocumentChange::SetValue{changeItemA, std::nullopt, std::nullopt, 4, DocumentValue::unanswered, QUuid::createUuid()},
        DocumentChange::DismissGuidance{changeItemA, 2, QUuid::createUuid()},
        DocumentChange::SetVisibility{changeItemA, 3, false},
        DocumentChange::AddNote{changeItemA, std::nullopt, "", "", DocumentTextFormat::plainText},
        DocumentChange::AddNote{changeItemA, QUuid::createUuid(), "Title", "Body", DocumentTextFormat::markdown},
        DocumentChange::AddRow{changeItemA, 4, row},
        DocumentChange::RemoveRow{changeItemA, rowR, 5},
        DocumentChange::ReorderRows{changeItemA, 6, {rowR, cellC}},
        DocumentChange::RenameSection{QUuid::createUuid(), 7, "Section"},
        DocumentChange::RenameItem{changeItemA, 8, "Item"},
    };
    // Reading back must give an equal change, so a field that the writer drops or the reader
    // ignores shows up here, provided the sample sets it to something other than its default.
    for (const auto& change : changes) {
        const Json json = change.toJSON();
        EXPECT_EQ(DocumentChange::fromJSON(json), change) << json.dump();
    }
    // Exact keys of two kinds.
    EXPECT_EQ(setValue(rowR, cellC).toJSON(),
              jsonText(R"({"kind":"set_value","itemId":"0C000000-0000-4000-8000-00000000000A","rowId":"0C000000-0000-4000-8000-00000000000B","cellId":"0C000000-0000-4000-8000-00000000000C","expectedValueRevision":1,"value":{"state":"answered","data":3}})"));
    // The absent section is left out rather than written as null, and there is no revision key
    // because a note carries none.
    EXPECT_EQ(DocumentChange(DocumentChange::AddNote{changeItemA, std::nullopt, "T", "B", DocumentTextFormat::plainText}).toJSON(),
              jsonText(R"({"kind":"add_note","itemId":"0C000000-0000-4000-8000-00000000000A","title":"T","text":"B","format":"plain_text"})"));
    // Built with a row but no cell, it writes what its reader refuses.
    EXPECT_EQ(contractCode([] { DocumentChange::fromJSON(setValue(rowR, std::nullopt).toJSON()); }), "target");
}

// A change written straight as text (as the journal stores a new edit) must be
// byte for byte the text of its JSON document, whatever its values hold.
TEST(DocumentChangeTests, WrittenTextIsTheTextOfItsDocument)
{
    using Object = DocumentJSON::Object;
    // A high surrogate without its partner, between two letters. The closing 0 ends the array for
    // fromUtf16, which gets no length.
    const char16_t loneHigh[] = {u'a', 0xD83D, u'b', 0};
    // The texts cover what JSON must escape and what it may leave alone. The NUL is appended as a
    // QChar because fromUtf8 would stop at one inside the literal. The spaces after the \x escapes
    // matter too: without one, the "de" of "del" would be read as more hex digits.
    const std::vector<QString> texts = {
        QString(),
        QStringLiteral("quote \" backslash \\ slash / tab \t line \n return \r"),
        QString::fromUtf8("bell \x07 unit \x1F del \x7F nul ") + QChar(0),
        QString::fromUtf8("café — 漢字 😀 𝄞"),
        QString::fromUtf16(loneHigh),
    };
    // The numbers probe formatting: fractions, exponents, and the edge of exact integers in a
    // double. Above 9007199254740992, which is 2 to the power 53, doubles go up in steps of 2, so
    // the next one is 9007199254740994.
    std::vector<DocumentJSON> data = {
        DocumentJSON::null(),
        DocumentJSON::fromBool(false),
        DocumentJSON::fromNumber(0),
        DocumentJSON::fromNumber(-42),
        DocumentJSON::fromNumber(0.1),
        DocumentJSON::fromNumber(-2.5e-7),
        DocumentJSON::fromNumber(1e300),
        DocumentJSON::fromNumber(9007199254740992.0),
        DocumentJSON::fromNumber(9007199254740994.0),
        DocumentJSON::fromString(QStringLiteral("2026-03-04T05:06:07Z")),
        DocumentJSON::fromString(QStringLiteral("2026-03-04")),
    };
    // Each text is used as a plain string, an object key, a member and an array element, because
    // keys and values may be escaped by different code.
    for (const QString& text : texts) {
        data.push_back(DocumentJSON::fromString(text));
        data.push_back(DocumentJSON::fromObject(
            Object{{text, DocumentJSON::fromNumber(1.5)},
                   {QStringLiteral("label"), DocumentJSON::fromString(text)},
                   {QStringLiteral("list"), DocumentJSON::fromArray({DocumentJSON::fromString(text), DocumentJSON::null(),
                                                                     DocumentJSON::fromObject({})})}}));
    }
    // The 21 values so far are copied into one array, which becomes the 22nd entry. It does not
    // contain itself.
    data.push_back(DocumentJSON::fromArray(data));

    std::vector<DocumentChange> changes;
    const DocumentValueState states[] = {DocumentValueState::answered, DocumentValueState::invalid,
                                         DocumentValueState::conflicting};
    // The index varies several fields at once. Index 0 is an answered item value with revision -1
    // and no last id; index 5 is a conflicting cell value with revision 4 and an id. The reader
    // would refuse -1, but nothing is read back here. Unanswered is added separately below because
    // it may not carry data.
    for (std::size_t i = 0; i < data.size(); ++i) {
        const DocumentValue value{states[i % 3], data[i]};
        changes.push_back(DocumentChange::SetValue{changeItemA, i % 2 ? std::optional(rowR) : std::nullopt,
                                                   i % 2 ? std::optional(cellC) : std::nullopt,
                                                   static_cast<std::int64_t>(i) - 1, value,
                                                   i % 3 ? std::optional(QUuid::createUuid()) : std::nullopt});
    }
    changes.push_back(DocumentChange::SetValue{changeItemA, std::nullopt, std::nullopt, 0, DocumentValue::unanswered, {}});
    DocumentEvidenceLocator locator;
    locator.sourceId = QUuid::createUuid();
    locator.itemId = changeItemA;
    locator.startMs = -1;
    // data.back() is the array of all earlier values, so the proposal nests them several levels
    // deep inside a cell.
    const DocumentValueProposal proposal{QUuid::createUuid(), 3, DocumentValue{DocumentValueState::answered, data.back()},
                                         {locator}, DocumentValueProposalSourceStatus::superseded};
    for (const QString& text : texts) {
        // The text also serves as the cell's column key, so escaping is checked there as well. The
        // second cell borrows the row's id and has an empty key, which is fine where only text is
        // compared.
        const DocumentRow row{rowR, -3, {DocumentCell{cellC, text, DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(text)}, 7, DocumentValueOwner::evaluator, proposal},
                                        DocumentCell{rowR, "", DocumentValue::unanswered, 0, std::nullopt, std::nullopt}}};
        changes.push_back(DocumentChange::AddRow{changeItemA, 4, row});
        changes.push_back(DocumentChange::AddNote{changeItemA, std::nullopt, text, text + text, DocumentTextFormat::markdown});
        changes.push_back(DocumentChange::AddNote{changeItemA, QUuid::createUuid(), "", text, DocumentTextFormat::plainText});
        changes.push_back(DocumentChange::RenameSection{QUuid::createUuid(), 7, text});
        changes.push_back(DocumentChange::RenameItem{changeItemA, 8, text});
    }
    changes.push_back(DocumentChange::DismissGuidance{changeItemA, 2, QUuid::createUuid()});
    changes.push_back(DocumentChange::SetVisibility{changeItemA, 3, true});
    changes.push_back(DocumentChange::SetVisibility{changeItemA, 0, false});
    changes.push_back(DocumentChange::RemoveRow{changeItemA, rowR, 5});
    changes.push_back(DocumentChange::ReorderRows{changeItemA, 6, {}});
    // The largest 64-bit integer must be written from the integer itself. Passing through a double
    // would round 9223372036854775807 up to 9223372036854775808.
    changes.push_back(DocumentChange::ReorderRows{changeItemA, std::numeric_limits<std::int64_t>::max(), {rowR, cellC}});

    for (std::size_t i = 0; i < changes.size(); ++i) {
        std::string written;
        changes[i].appendJSON(written);
        // Comparing bytes and not parsed JSON also catches differences in key order, spacing,
        // escapes and number format.
        EXPECT_EQ(QByteArray::fromStdString(written), KestraneFoundation::serializeJSON(changes[i].toJSON())) << i;
        if (const auto* c = changes[i].as<DocumentChange::SetValue>()) {
            std::string value;
            c->value.appendJSON(value);
            EXPECT_EQ(QByteArray::fromStdString(value), KestraneFoundation::serializeJSON(c->value.toJSON())) << i;
        }
    }
    // And so is a request holding them, written into what it is appended to.
    const DocumentMutationRequest request{QUuid::createUuid(), 12, changes};
    // The bracket stands for text already in the buffer. An encoder that assigned or cleared the
    // string would lose it; it is never closed, since only bytes are compared.
    std::string written = "[";
    KestraneFoundation::appendEncoded(KestraneFoundation::JSONCoder<DocumentMutationRequest>{}, written, request);
    EXPECT_EQ(QByteArray::fromStdString(written),
              "[" + KestraneFoundation::serializeJSON(KestraneFoundation::encodeJSON(request)));
}
