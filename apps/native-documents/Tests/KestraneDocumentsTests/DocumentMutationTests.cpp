/*
 * Checks the request that carries document changes and the answer that comes back. Small builders
 * make single changes, request() wraps them, and a table compares the code raised by validate()
 * with the expected one. A separate test takes requests and answers through JSON and back, then
 * damages a good answer in several ways to see decoding refuse it. Decoding and validating are
 * separate steps, so a decoded request may still break the rules.
 */
#include "DocumentTestSupport.h"

#include <KestraneDocuments/DocumentOperations/DocumentMutation.h>

using namespace KestraneDocuments;
using namespace DocumentTestSupport;
using KestraneFoundation::decodeJSON;
using KestraneFoundation::encodeJSON;
using KestraneFoundation::Json;
using KestraneFoundation::JSONDecodingError;

namespace {

const QUuid mutationItemA = QUuid::fromString(QStringLiteral("0C000000-0000-4000-8000-00000000000A"));
const QUuid itemB = QUuid::fromString(QStringLiteral("0C000000-0000-4000-8000-0000000000BB"));
const QUuid mutationSection = QUuid::fromString(QStringLiteral("0C000000-0000-4000-8000-00000000005E"));

// Names item, row and cell together, so two such changes on one item clash only when they hit the
// same cell.
DocumentChange cell(const QUuid& item, const QUuid& row, const QUuid& cellId, std::int64_t revision = 0)
{
    return DocumentChange::SetValue{item, row, cellId, revision, DocumentValue::unanswered, {}};
}

// With no row and no cell, the change is aimed at the value of the item itself.
DocumentChange itemValue(const QUuid& item, std::int64_t revision = 0)
{
    return DocumentChange::SetValue{item, std::nullopt, std::nullopt, revision, DocumentValue::unanswered, {}};
}

DocumentChange renameSection(const QString& title, std::int64_t revision = 0)
{
    return DocumentChange::RenameSection{mutationSection, revision, title};
}

DocumentChange renameItem(const QString& title, std::int64_t revision = 0)
{
    return DocumentChange::RenameItem{mutationItemA, revision, title};
}

// Each call draws a new operation id, so two requests built from the same changes still differ. A
// round trip has to be compared with the very object that was encoded.
DocumentMutationRequest request(std::vector<DocumentChange> changes, std::int64_t expectedRevision = 3)
{
    return DocumentMutationRequest{QUuid::createUuid(), expectedRevision, std::move(changes)};
}

} // namespace

TEST(DocumentMutationTests, GraphemeClustersCountAsOneCharacter)
{
    EXPECT_EQ(graphemeClusterCount(QString()), 0);
    EXPECT_EQ(graphemeClusterCount(QStringLiteral("abc")), 3);
    // A family emoji of seven code points joined by zero-width joiners.
    EXPECT_EQ(graphemeClusterCount(QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7")), 1);
    // A letter with a combining accent, and a flag of two regional indicators.
    EXPECT_EQ(graphemeClusterCount(QString::fromUtf8("e\xCC\x81\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7")), 2);
}

// The changes are checked one after another, each for its own rules and for overlap with those
// before it. A bad revision in the first change therefore wins over an overlap in the second,
// while an overlap in the second wins over a bad revision in the third.
TEST(DocumentMutationTests, ValidationRulesInOrder)
{
    const QUuid row1 = QUuid::createUuid();
    const QUuid row2 = QUuid::createUuid();
    const QUuid cell1 = QUuid::createUuid();
    const QUuid cell2 = QUuid::createUuid();
    const QString emoji = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // A fresh item for each change keeps targets apart, so 101 changes can fail by their number
    // alone and never as an overlap.
    const auto many = [&](std::size_t n) {
        std::vector<DocumentChange> changes;
        for (std::size_t i = 0; i < n; ++i)
            changes.push_back(itemValue(QUuid::createUuid()));
        return changes;
    };
    // Titles are measured in grapheme clusters and before trimming. 511 letters and the emoji take
    // 519 UTF-16 units but count as 512, which still fits; 159 letters between two blanks count as
    // 161, one over the limit of 160. For a section the revision is looked at before the title, as
    // an empty title with revision -1 reports the revision.
    const struct {
        const char* name;
        DocumentMutationRequest request;
        std::string code;
    } cases[] = {
        {"100 changes", request(many(100)), "<none>"},
        {"101 changes", request(many(101)), "changes"},
        {"no changes", request({}), "changes"},
        {"negative expected revision", request({itemValue(mutationItemA)}, -1), "changes"},
        {"negative value revision", request({itemValue(mutationItemA, -1)}), "value_revision"},
        {"negative row revision", request({DocumentChange::RemoveRow{mutationItemA, row1, -1}}), "value_revision"},
        {"section title of 160", request({renameSection(QString(160, u's'))}), "<none>"},
        {"section title of 161", request({renameSection(QString(161, u's'))}), "section_title"},
        {"159 letters between two blanks", request({renameSection(u' ' + QString(159, u's') + u' ')}), "section_title"},
        {"blank section title", request({renameSection(QStringLiteral(" \n\t\u2028\u00a0"))}), "section_title"},
        {"negative section revision", request({renameSection(QString(), -1)}), "value_revision"},
        {"item title of 512", request({renameItem(QString(512, u'i'))}), "<none>"},
        {"item title of 513", request({renameItem(QString(513, u'i'))}), "item_title"},
        {"item title of 511 and an emoji", request({renameItem(QString(511, u'i') + emoji)}), "<none>"},
        {"empty item title", request({renameItem(QString())}), "item_title"},
        {"negative definition revision", request({renameItem(QStringLiteral("x"), -1)}), "value_revision"},
        {"two cells of one item", request({cell(mutationItemA, row1, cell1), cell(mutationItemA, row2, cell2)}), "<none>"},
        {"one cell twice", request({cell(mutationItemA, row1, cell1), cell(mutationItemA, row1, cell1, 4)}), "overlapping_targets"},
        {"cell then visibility", request({cell(mutationItemA, row1, cell1), DocumentChange::SetVisibility{mutationItemA, 0, true}}), "overlapping_targets"},
        {"dismissal then cell", request({DocumentChange::DismissGuidance{mutationItemA, 0, QUuid::createUuid()}, cell(mutationItemA, row1, cell1)}), "overlapping_targets"},
        {"added row then cell", request({DocumentChange::AddRow{mutationItemA, 0, DocumentRow{row2, 0, {}}}, cell(mutationItemA, row1, cell1)}), "overlapping_targets"},
        {"rename then cell", request({renameItem(QStringLiteral("x")), cell(mutationItemA, row1, cell1)}), "<none>"},
        {"rename then item value", request({renameItem(QStringLiteral("x")), itemValue(mutationItemA)}), "overlapping_targets"},
        {"two notes", request({DocumentChange::AddNote{mutationItemA, {}, "", "", DocumentTextFormat::plainText}, DocumentChange::AddNote{mutationItemA, {}, "", "", DocumentTextFormat::plainText}}), "overlapping_targets"},
        {"different items", request({itemValue(mutationItemA), itemValue(itemB), DocumentChange::SetVisibility{QUuid::createUuid(), 0, true}}), "<none>"},
        {"revision rule before overlap", request({itemValue(mutationItemA, -1), itemValue(mutationItemA)}), "value_revision"},
        {"overlap before a later revision rule", request({itemValue(mutationItemA), itemValue(mutationItemA), itemValue(itemB, -1)}), "overlapping_targets"},
    };
    // Overlap depends on how much of an item a change claims. An added row, a dismissal or a
    // visibility change clashes with a cell of the same item, even a cell in another row. A rename
    // leaves cells free but clashes with a change to the item's own value. Two cell changes clash
    // even when their expected revisions differ.
    for (const auto& c : cases)
        EXPECT_EQ(contractCode([&] { c.request.validate(); }), c.code) << c.name;
}

TEST(DocumentMutationTests, RequestAndAnswerJSON)
{
    const auto original = request({itemValue(mutationItemA, 2), renameSection(QStringLiteral("Labor"), 1)}, 7);
    const Json json = encodeJSON(original);
    EXPECT_EQ(json["operationId"], KestraneFoundation::upperUUIDString(original.operationId).toStdString());
    EXPECT_EQ(json["expectedRevision"], 7);
    EXPECT_EQ(decodeJSON<DocumentMutationRequest>(json), original);
    // Decoding does not validate.
    EXPECT_NO_THROW(decodeJSON<DocumentMutationRequest>(jsonText(R"({"operationId": "0c000000-0000-4000-8000-00000000000a", "expectedRevision": -2, "changes": []})")));

    const Json fixture = loadFixture("documents-output-mutations.json");
    const auto answer = decodeJSON<DocumentMutationResponse>(fixture);
    EXPECT_EQ(answer.disposition, DocumentMutationDisposition::conflict);
    ASSERT_EQ(answer.conflicts.size(), 2u);
    EXPECT_EQ(answer.conflicts[0].reason, DocumentConflictReason::interveningEdit);
    EXPECT_FALSE(answer.conflicts[0].rowId);
    EXPECT_TRUE(answer.conflicts[1].cellId);
    EXPECT_FALSE(answer.conflicts[1].proposedValue);
    // Encoding the decoded answer must give back the fixture, so a field lost on the way in or out
    // shows here.
    EXPECT_TRUE(sameJSON(encodeJSON(answer), fixture));
    const Json conflictWritten = encodeJSON(answer.conflicts[1]);
    // A missing optional value is left out of the JSON and not written as null.
    EXPECT_FALSE(conflictWritten.contains("proposedValue"));

    // Each edit breaks one thing: a required list that is absent or null, an unknown word for an
    // enumeration, or a conflict without its current value. None of them may fall back to a
    // default.
    for (const auto& edit : std::vector<std::function<void(Json&)>>{
             [](Json& j) { j.erase("conflicts"); },
             [](Json& j) { j["conflicts"] = nullptr; },
             [](Json& j) { j["disposition"] = "rejected"; },
             [](Json& j) { j["conflicts"][0]["reason"] = "stale"; },
             [](Json& j) { j["conflicts"][0].erase("currentValue"); },
         }) {
        // A fresh copy for each edit keeps the damage of one case out of the next.
        Json broken = fixture;
        edit(broken);
        EXPECT_THROW(decodeJSON<DocumentMutationResponse>(broken), JSONDecodingError) << broken.dump();
    }
}
