/*
 * Checks a document snapshot on its way from JSON to a validated value and back, along with the
 * values derived from it. Faults show up at two stages: some stop the reading itself, while others
 * are read without complaint and are reported by validated(), which also compares the snapshot
 * with the artifact and role the caller expects. The table-driven tests start from one good
 * fixture and break one copy per case, so the code they get back names that fault. The other tests
 * rely on fixed indexes and ids in the same fixture, so changing it means adjusting the numbers
 * here.
 */
#include "DocumentTestSupport.h"

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>

#include <set>

using namespace KestraneDocuments;
using namespace DocumentTestSupport;
using KestraneFoundation::decodeJSON;
using KestraneFoundation::encodeJSON;
using KestraneFoundation::Json;
using KestraneFoundation::JSONDecodingError;

namespace {

// Must equal the artifactId in the fixture, letter case included: the upper-case form,
// ART_7FQ2:SITE/REPORT, is expected to be refused as snapshot_identity.
const QString snapshotArtifact = QStringLiteral("art_7Fq2:site/report");

// Text that isn't a well-formed UUID gives a null id and no error, so a typing slip here would
// look like a failed lookup in the test that uses it.
QUuid snapshotUUID(const char* text)
{
    return QUuid::fromString(QLatin1String(text));
}

DocumentSnapshot readSnapshot(const Json& json)
{
    return decodeJSON<DocumentSnapshot>(json);
}

// Returns a reference into the given JSON so that a case can edit it in place. Indexes start at 0,
// so section 1 here is the second one.
Json& snapshotSection(Json& s, int i)
{
    return s["sections"][i];
}

// Both indexes start at 0, and the result is again a reference: assigning to it or erasing from it
// changes the case's own JSON.
Json& item(Json& s, int sectionIndex, int itemIndex)
{
    return s["sections"][sectionIndex]["items"][itemIndex];
}

} // namespace

TEST(DocumentSnapshotTests, FixtureWithEveryKindValidatesAndRoundTrips)
{
    const Json fixture = loadFixture("documents-output.json");
    const DocumentSnapshot snapshot = readSnapshot(fixture);
    EXPECT_NO_THROW(snapshot.validated(snapshotArtifact, DocumentRole::output));

    // The set drops repeats. As the fixture holds 13 items in all, 13 distinct kinds means that
    // each kind appears exactly once.
    std::set<DocumentComponentKind> kinds;
    for (const auto& i : snapshot.items())
        kinds.insert(i.definition.type);
    EXPECT_EQ(kinds.size(), 13u);

    // Written back, it is the fixture itself (member order aside).
    const Json written = encodeJSON(snapshot);
    EXPECT_TRUE(sameJSON(written, fixture)) << written.dump(2);
    // Complements the JSON comparison: what was written must also read back as an equal value.
    EXPECT_EQ(readSnapshot(written), snapshot);

    EXPECT_EQ(snapshot.generation.status, DocumentGenerationStatus::caughtUp);
    EXPECT_EQ(snapshot.generation.liveDocumentRole, DocumentRole::liveNotes);
    // Dereferences the optional proposal unchecked, so the third item of the fixture's first
    // section has to keep one.
    EXPECT_EQ(snapshot.sections[0].items[2].proposal->evidence.size(), 1u);
    EXPECT_EQ(snapshot.sections[0].items[10].attachments().size(), 1u);
    EXPECT_TRUE(snapshot.sections[0].items[1].attachments().empty());
}

TEST(DocumentSnapshotTests, ValidationReportsTheFirstViolationInWalkOrder)
{
    const Json fixture = loadFixture("documents-output.json");
    const struct {
        const char* name;
        std::function<void(Json&)> edit;
        std::string code;
        // Artifact and role default to what the fixture holds, so just the identity cases need to
        // name them.
        QString expectedArtifact = snapshotArtifact;
        DocumentRole expectedRole = DocumentRole::output;
    } cases[] = {
        {"schema version 2", [](Json& s) { s["schemaVersion"] = 2; }, "snapshot_identity"},
        {"other role", [](Json&) {}, "snapshot_identity", snapshotArtifact, DocumentRole::liveNotes},
        {"artifact differs in case", [](Json&) {}, "snapshot_identity", snapshotArtifact.toUpper()},
        {"both artifacts empty", [](Json& s) { s["artifactId"] = ""; }, "snapshot_identity", QString()},
        {"negative revision", [](Json& s) { s["revision"] = -1; }, "snapshot_identity"},
        {"section repeats the snapshot id", [](Json& s) { snapshotSection(s, 1)["id"] = s["id"]; }, "duplicate_identity"},
        {"evidence repeats a cell id",
         [](Json& s) { item(s, 0, 0)["evidence"][0]["id"] = item(s, 1, 1)["rows"][0]["cells"][1]["id"]; },
         "duplicate_identity"},
        {"two rows share an id", [](Json& s) { item(s, 1, 0)["rows"][1]["id"] = item(s, 1, 0)["rows"][0]["id"]; },
         "duplicate_identity"},
        {"empty section key", [](Json& s) { snapshotSection(s, 0)["stableKey"] = ""; }, "section"},
        {"negative section position", [](Json& s) { snapshotSection(s, 1)["position"] = -1; }, "section"},
        {"negative item position before a later duplicate",
         [](Json& s) {
             // The first section gets a bad item and the second a repeated id. The expected code
             // is "item", so the walk must finish the items of one section before it looks at the
             // next section's id; collecting all ids up front would report duplicate_identity
             // instead.
             item(s, 0, 3)["position"] = -1;
             snapshotSection(s, 1)["id"] = snapshotSection(s, 0)["id"];
         },
         "item"},
        {"empty item key", [](Json& s) { item(s, 0, 1)["stableKey"] = ""; }, "item"},
        {"negative value revision", [](Json& s) { item(s, 0, 1)["valueRevision"] = -1; }, "item"},
        {"negative definition revision", [](Json& s) { item(s, 0, 1)["definitionRevision"] = -3; }, "item"},
        {"row on a note item",
         [](Json& s) { item(s, 0, 0)["rows"] = jsonText(R"([{"id": "0C000000-0000-4000-8000-0000000000FF", "position": 0, "cells": []}])"); },
         "row"},
        {"negative row position", [](Json& s) { item(s, 1, 1)["rows"][0]["position"] = -1; }, "row"},
        {"column key twice in a row",
         [](Json& s) { item(s, 1, 0)["rows"][0]["cells"][1]["columnKey"] = "trade"; }, "cell"},
        {"unknown column key", [](Json& s) { item(s, 1, 0)["rows"][1]["cells"][0]["columnKey"] = "crew"; }, "cell"},
        {"negative cell revision", [](Json& s) { item(s, 1, 0)["rows"][0]["cells"][0]["revision"] = -1; }, "cell"},
        {"cell proposal checked before cell revision",
         [](Json& s) {
             // Has to be a reference; with a copy, the two edits below would be lost and the
             // snapshot would stay valid.
             auto& cell = item(s, 1, 0)["rows"][0]["cells"][1];
             // Both the cell and its proposal get a revision of -1. Expecting proposal_revision
             // and not cell fixes which of the two is checked first.
             cell["revision"] = -1;
             cell["proposal"]["targetRevision"] = -1;
         },
         "proposal_revision"},
        {"item proposal locator",
         [](Json& s) { item(s, 0, 2)["proposal"]["evidence"][0]["endMs"] = -2; }, "locator"},
        {"evidence locator without snapshot",
         [](Json& s) { item(s, 1, 0)["evidence"][0]["locator"].erase("snapshotId"); }, "snapshot_id"},
        {"tool result with a place",
         [](Json& s) { item(s, 1, 0)["evidence"][1]["locator"]["startMs"] = 5; }, "external_source_locator"},
        {"no sections at all", [](Json& s) { s["sections"] = Json::array(); }, "<none>"},
        {"table without rows", [](Json& s) { item(s, 1, 0)["rows"] = Json::array(); }, "<none>"},
        {"same column key in different rows",
         [](Json& s) { item(s, 1, 0)["rows"][1]["cells"][0]["columnKey"] = "workers"; }, "<none>"},
    };
    for (const auto& c : cases) {
        // A fresh copy per case keeps one edit from leaking into the next.
        Json json = fixture;
        c.edit(json);
        // Reading happens outside the code check on purpose: every edit in this table must still
        // decode, and an exception here fails the test instead of passing as a contract code.
        const DocumentSnapshot snapshot = readSnapshot(json);
        EXPECT_EQ(contractCode([&] { snapshot.validated(c.expectedArtifact, c.expectedRole); }), c.code) << c.name;
    }
}

// Nothing here calls validated(), so the contract codes coverage, empty_value and duration_unit
// are raised while decoding. Missing lists, wrong types and unknown enumeration words end in the
// reader's own error instead.
TEST(DocumentSnapshotTests, ReadingFailsOnMissingListsBadEnumerationsAndCoverage)
{
    const Json fixture = loadFixture("documents-output.json");
    const struct {
        const char* name;
        std::function<void(Json&)> edit;
        std::string code; // "<decoding>" for the reader's own error
    } cases[] = {
        {"item without rows", [](Json& s) { item(s, 0, 1).erase("rows"); }, "<decoding>"},
        {"item without evidence", [](Json& s) { item(s, 0, 1).erase("evidence"); }, "<decoding>"},
        {"status in camel case", [](Json& s) { s["generation"]["status"] = "caughtUp"; }, "<decoding>"},
        {"unknown live role", [](Json& s) { s["generation"]["liveDocumentRole"] = "notes"; }, "<decoding>"},
        {"malformed item id", [](Json& s) { item(s, 0, 1)["id"] = "0C000000-0000-4000-8000"; }, "<decoding>"},
        {"null required title", [](Json& s) { item(s, 0, 1)["title"] = nullptr; }, "<decoding>"},
        {"fractional revision", [](Json& s) { s["revision"] = 4.5; }, "<decoding>"},
        {"empty coverage kind", [](Json& s) { s["generation"]["availableCoverage"][0]["sourceKind"] = ""; }, "coverage"},
        {"empty coverage id", [](Json& s) { s["generation"]["acceptedCoverage"][0]["sourceId"] = ""; }, "coverage"},
        {"negative coverage offset", [](Json& s) { s["generation"]["acceptedCoverage"][0]["offset"] = -1; }, "coverage"},
        {"negative coverage revision", [](Json& s) { s["generation"]["acceptedCoverage"][0]["revision"] = -1; }, "coverage"},
        {"empty value with data", [](Json& s) { item(s, 0, 2)["value"]["data"] = "rain"; }, "empty_value"},
        {"definition breaking its kind rule", [](Json& s) { item(s, 0, 8)["definition"].erase("unit"); }, "duration_unit"},
    };
    for (const auto& c : cases) {
        Json json = fixture;
        c.edit(json);
        std::string code;
        try {
            readSnapshot(json);
            code = "<none>";
        } catch (const JSONDecodingError&) {
            code = "<decoding>";
        } catch (const DocumentContractError& e) {
            code = e.code();
        }
        EXPECT_EQ(code, c.code) << c.name;
    }
}

// Covers what reading fills in when members are absent, and the two answers worked out from
// several fields: whether a section is a template and whether an item's title can be edited.
TEST(DocumentSnapshotTests, SectionAndItemDefaultsAndDerivedValues)
{
    // A section's items may be null and read as an empty list, whereas an item without its rows
    // member is refused. titleEditable and template are missing on purpose, to bring out their
    // defaults.
    const Json sectionJSON = jsonText(R"({"id": "0c000000-0000-4000-8000-000000000010", "stableKey": "s", "title": "S",
        "position": 0, "revision": 0, "items": null})");
    const auto bare = decodeJSON<DocumentSection>(sectionJSON);
    EXPECT_TRUE(bare.items.empty());
    EXPECT_FALSE(bare.titleEditable);
    EXPECT_FALSE(bare.reportedTemplate);
    // A fixed title alone doesn't make a template: this section has no items. The fixture's first
    // section, with action-owned items, does count as one.
    EXPECT_FALSE(bare.isTemplate());
    const Json written = encodeJSON(bare);
    EXPECT_EQ(written["items"], Json::array());
    EXPECT_EQ(written["titleEditable"], false);
    // Defaults are written out, but an unreported template flag is left off, so reading the result
    // again still gives "not reported" and not false.
    EXPECT_FALSE(written.contains("template"));

    const DocumentSnapshot snapshot = readSnapshot(loadFixture("documents-output.json"));
    // Section 1 has a fixed title and action-owned items; section 2 says it is no template.
    EXPECT_TRUE(snapshot.sections[0].isTemplate());
    EXPECT_FALSE(snapshot.sections[1].isTemplate());
    DocumentSection editable = snapshot.sections[0];
    editable.titleEditable = true;
    EXPECT_FALSE(editable.isTemplate());
    // An explicit report outweighs the derived answer: the editable title had just turned it to
    // false, and this turns it back to true.
    editable.reportedTemplate = true;
    EXPECT_TRUE(editable.isTemplate());

    // The summary says its title is editable, but its definition is the action's.
    EXPECT_FALSE(snapshot.sections[0].items[0].titleEditable());
    // Worked on as a copy. The title is editable only when the user owns the definition and the
    // item reports it as editable; clearing the report gives false again even for the user.
    DocumentItem owned = snapshot.sections[0].items[0];
    owned.definitionOwner = DocumentDefinitionOwner::user;
    EXPECT_TRUE(owned.titleEditable());
    owned.reportedTitleEditable.reset();
    EXPECT_FALSE(owned.titleEditable());

    // Coverage without an offset reads as 0 and is written with it.
    const auto coverage = decodeJSON<DocumentSourceCoverage>(jsonText(R"({"sourceKind": "media", "sourceId": "m", "revision": 1})"));
    EXPECT_EQ(coverage.offset, 0);
    EXPECT_EQ(encodeJSON(coverage)["offset"], 0);
}

// A lookup with no cell returns the item's own revision and ignores the row, so an unknown row
// still gives 11. Once a cell is named, its row must be given and must match: table, row1 and
// cell12 give 4, and leaving out or mistaking any of them gives no value, with no fallback to the
// item's 11.
TEST(DocumentSnapshotTests, ValueRevisionLookup)
{
    const DocumentSnapshot snapshot = readSnapshot(loadFixture("documents-output.json"));
    const QUuid table = snapshotUUID("0C000000-0000-4000-8000-000000000200");
    const QUuid row1 = snapshotUUID("0C000000-0000-4000-8000-000000002001");
    const QUuid cell12 = snapshotUUID("0C000000-0000-4000-8000-000000020012");
    // A random id, so it matches nothing in the fixture and can stand for an unknown item, row or
    // cell.
    const QUuid unknown = QUuid::createUuid();

    EXPECT_EQ(snapshot.valueRevision(table), 11);
    EXPECT_EQ(snapshot.valueRevision(table, unknown), 11);
    EXPECT_EQ(snapshot.valueRevision(table, row1, cell12), 4);
    EXPECT_EQ(snapshot.valueRevision(table, std::nullopt, cell12), std::nullopt);
    EXPECT_EQ(snapshot.valueRevision(table, unknown, cell12), std::nullopt);
    EXPECT_EQ(snapshot.valueRevision(table, row1, unknown), std::nullopt);
    EXPECT_EQ(snapshot.valueRevision(unknown), std::nullopt);
    EXPECT_EQ(snapshot.valueRevision(snapshotUUID("0C000000-0000-4000-8000-000000000201")), 4);
    // items() gathers the items of all sections into one list, and gives an empty list for a
    // snapshot without sections.
    EXPECT_EQ(snapshot.items().size(), 13u);
    EXPECT_TRUE(DocumentSnapshot{}.items().empty());
}
