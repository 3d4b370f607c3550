// Capture action catalog records and the project external link record.
#include "DocumentTestSupport.h"

#include <KestraneDocuments/CaptureActions/CaptureActionDefinition.h>
#include <KestraneDocuments/CaptureActions/CaptureStartProject.h>
#include <KestraneDocuments/CaptureActions/DocumentProjectLink.h>

#include <gtest/gtest.h>

using namespace KestraneDocuments;
using DocumentTestSupport::jsonText;
using DocumentTestSupport::loadFixture;
using KestraneFoundation::decodeJSON;
using KestraneFoundation::encodeJSON;
using KestraneFoundation::Json;

namespace {

// The value goes through serialized text and the parser, not just through a Json object, so a
// value whose written text can't be read back fails here too. Callers compare the result with
// operator==, which means a member left out of that comparison would not be noticed.
template <class T>
T captureActionRecordsRoundTrip(const T& value)
{
    return decodeJSON<T>(KestraneFoundation::parseJSON(KestraneFoundation::serializeJSON(encodeJSON(value))));
}

// Whether the text reads as a T; the error kind does not matter here.
template <class T>
bool captureActionRecordsReads(const std::string& text)
{
    // jsonText runs inside the try as well, so a std::exception it throws also counts as "does not
    // read". A rejecting case is therefore only meaningful if its text is well formed and differs
    // from a readable one in the single point named.
    try {
        decodeJSON<T>(jsonText(text));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Keys come back in the order the object iterates them, so comparing with a vector literal checks
// the order as well as the set. The list expected below, id, key, provider, operationKey, is not
// alphabetical, so it holds only while Json keeps the order in which members were written.
std::vector<std::string> captureActionRecordsKeys(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// This is a member without surrounding braces, not a complete object. Callers put the members that
// precede it in front and close the object with "}". Its version is the number 1, the readable
// counterpart of the case that passes "1" as a string.
const char* const captureActionRecordsVersion = R"("version": {"id": "1c9f8e2a-3b4d-4e5f-8a6b-7c8d9e0f1a2b", "version": 1,
    "outputSchema": {"contractVersion": 1, "sections": []}, "destinations": []})";

} // namespace

// Selected members of the fixture are checked by value first, then the whole page is compared
// after a round trip, and last the written JSON of one destination is looked at directly. The last
// step is needed because a round trip alone can't show how an absent value is spelled.
TEST(CaptureActionCatalogRecords, CatalogPageReadsEveryMemberAndWritesBack)
{
    const auto page = decodeJSON<ActionCatalogPage>(loadFixture(QStringLiteral("CaptureActions/actions-page.json")));
    // An ASSERT, because actions[0] and actions[1] are indexed below and a shorter page must stop
    // the test here.
    ASSERT_EQ(page.actions.size(), 2u);
    EXPECT_EQ(page.nextCursor, QStringLiteral("page-2"));

    const CaptureActionDefinition& daily = page.actions[0];
    ASSERT_TRUE(daily.currentVersion.has_value());
    EXPECT_EQ(daily.currentVersion->version, 3);
    EXPECT_EQ(daily.currentVersion->outputSchema.sections[0].fields[1].id(), QStringLiteral("weather"));
    EXPECT_TRUE(daily.currentVersion->outputSchema.sections[1].fields.empty());
    // daily and procore are references into page, so page has to stay unchanged for as long as
    // they are used.
    const CaptureActionDestination& procore = daily.currentVersion->destinations[0];
    ASSERT_TRUE(procore.fields.has_value());
    EXPECT_EQ(procore.fields->at(QStringLiteral("comment")).columnKey, QStringLiteral("remark"));
    EXPECT_EQ(procore.fields->at(QStringLiteral("origin")).constant, DocumentJSON::fromString(QStringLiteral("kestrane")));
    // A null constant is no constant; a null inside the selector stays a value.
    EXPECT_FALSE(procore.fields->at(QStringLiteral("nothing")).constant.has_value());
    ASSERT_TRUE(procore.setupContext.has_value());
    // The selector holds free JSON, so its null is data and must compare equal to a JSON null
    // instead of disappearing.
    EXPECT_EQ(procore.setupContext->selector.at(QStringLiteral("unset")), DocumentJSON::null());
    EXPECT_EQ(procore.requirementSelectors->at(1).vocabularyType, std::nullopt);
    EXPECT_FALSE(page.actions[1].currentVersion.has_value());

    // Covers the members not named above, as far as the page's operator== compares them.
    EXPECT_EQ(captureActionRecordsRoundTrip(page), page);
    const Json written = encodeJSON(procore);
    // Identifiers are written in upper case.
    EXPECT_EQ(written["id"], "2B7E1516-28AE-4D2A-A6D2-AB1588095501");
    // The absent constant leaves its key out altogether: the field is exactly {"kind":
    // "constant"}, with no "constant": null beside it. The selector's null on the next line is
    // written out, so the two kinds of null must not be treated alike by the encoder.
    EXPECT_EQ(written["fields"]["nothing"], Json({{"kind", "constant"}}));
    EXPECT_TRUE(written["setupContext"]["selector"]["unset"].is_null());
}

TEST(CaptureActionCatalogRecords, MinimalDestinationWritesOnlyItsFourKeys)
{
    // Only the required members are given, so every optional one has to come back absent rather
    // than as an empty value.
    const auto destination = decodeJSON<CaptureActionDestination>(jsonText(
        R"({"id": "3c8f2627-39bf-4e3b-b7e3-bc2699106612", "key": "k", "provider": "fieldwire", "operationKey": "task.create"})"));
    // The chain asks for presence, not content: an optional holding an empty list or a zero would
    // already make it true. A failure does not say which member was present.
    EXPECT_FALSE(destination.operationSchemaVersion || destination.mappingVersion || destination.forEachSourceKey
                 || destination.collectionSources || destination.fields || destination.setupContext
                 || destination.contextLabels || destination.requirementSelectors);
    // Absent optionals must not be written as null, since that would add keys to this list.
    EXPECT_EQ(captureActionRecordsKeys(encodeJSON(destination)),
              (std::vector<std::string>{"id", "key", "provider", "operationKey"}));
}

// Each row pairs a read with the outcome it must have. The rows that must read mark how far the
// strictness goes, so tightening the decoder can break this test just as loosening it can.
TEST(CaptureActionCatalogRecords, StrictReadingRejectsWhatIsNotThere)
{
    // Members without the outer braces, so that a case can append currentVersion before closing
    // the object. The field on the next line is a complete object, ready to be placed in an array.
    const std::string action = R"("id": "8f14e45f-ceea-4e1b-9a61-3c8d2b1f0a11", "name": "N", "description": "D", "status": "active")";
    const std::string field = R"({"key": "a", "title": "A", "definition": {"type": "checkbox", "required": false, "allowsNotApplicable": false}})";
    const struct {
        const char* name;
        bool reads;
        // The lambdas capture action and field by reference. That works because they are run in
        // the loop at the end of this same test.
        std::function<bool()> attempt;
    } cases[] = {
        {"definition without current version", true, [&] { return captureActionRecordsReads<CaptureActionDefinition>("{" + action + "}"); }},
        {"current version an empty object", false,
         [&] { return captureActionRecordsReads<CaptureActionDefinition>("{" + action + R"(, "currentVersion": {}})"); }},
        {"null required status", false,
         [&] { return captureActionRecordsReads<CaptureActionDefinition>(R"({"id": "8f14e45f-ceea-4e1b-9a61-3c8d2b1f0a11", "name": "N", "description": "D", "status": null})"); }},
        {"malformed UUID", false,
         [&] { return captureActionRecordsReads<CaptureStartProject>(R"({"projectId": "not-a-uuid", "name": "P", "eligible": true})"); }},
        {"boolean as a number", false,
         [&] { return captureActionRecordsReads<CaptureStartProject>(R"({"projectId": "8f14e45f-ceea-4e1b-9a61-3c8d2b1f0a11", "name": "P", "eligible": 1})"); }},
        {"version as digits in a string", false,
         [&] { return captureActionRecordsReads<CapturePinnedAction>(R"({"actionDefinitionId": "8f14e45f-ceea-4e1b-9a61-3c8d2b1f0a11", "name": "N", "description": "D", "version": {"id": "1c9f8e2a-3b4d-4e5f-8a6b-7c8d9e0f1a2b", "version": "1", "outputSchema": {"contractVersion": 1, "sections": []}, "destinations": []}})"); }},
        {"version as a number", true,
         [&] { return captureActionRecordsReads<CapturePinnedAction>(std::string(R"({"actionDefinitionId": "8f14e45f-ceea-4e1b-9a61-3c8d2b1f0a11", "name": "N", "description": "D", )") + captureActionRecordsVersion + "}"); }},
        {"integer with a fraction", false,
         [&] { return captureActionRecordsReads<CaptureActionSchema>(R"({"contractVersion": 1.5, "sections": []})"); }},
        {"one broken field definition fails the page", false,
         [&] {
             // The first field is the valid checkbox and only the second is meant to be refused.
             // One bad field, nested under section, schema, version and action, must fail the
             // whole page; it is not skipped and the good field is not kept.
             return captureActionRecordsReads<ActionCatalogPage>(R"({"actions": [{)" + action
                 + R"(, "currentVersion": {"id": "1c9f8e2a-3b4d-4e5f-8a6b-7c8d9e0f1a2b", "version": 1, "outputSchema": {"contractVersion": 1, "sections": [{"key": "s", "title": "S", "fields": [)"
                 + field + R"(, {"key": "b", "title": "B", "definition": {"type": "note", "required": false, "allowsNotApplicable": false, "maxLength": 3}}]}]}, "destinations": []}}]})");
         }},
        {"duplicate keys in a schema are not an error", true,
         [&] {
             // The repeated key is the field key "a", once in section "s" and once in section "t".
             // The contract version of -4 reads too, so neither uniqueness nor the range of that
             // number is checked while decoding.
             return captureActionRecordsReads<CaptureActionSchema>(R"({"contractVersion": -4, "sections": [{"key": "s", "title": "S", "fields": [)" + field
                 + R"(]}, {"key": "t", "title": "T", "fields": [)" + field + "]}]}");
         }},
        {"null and missing next cursor", true,
         [&] {
             // Decodes directly instead of through the helper, because success alone is not enough
             // here: both a null and a missing cursor must end up as no cursor. A decoding error
             // would leave the lambda and fail the test.
             return !decodeJSON<ActionCatalogPage>(jsonText(R"({"actions": [], "nextCursor": null})")).nextCursor
                 && !decodeJSON<ActionCatalogPage>(jsonText(R"({"actions": []})")).nextCursor;
         }},
        {"selector value not JSON-object map", false,
         [&] { return captureActionRecordsReads<CaptureDestinationContext>(R"({"connectionId": "0d6b7f3a-9c1e-4f2a-8b3c-4d5e6f7a8b9c", "selector": []})"); }},
    };
    // The row's name is added to the message because all the rows share this one expectation.
    for (const auto& c : cases)
        EXPECT_EQ(c.attempt(), c.reads) << c.name;
}

// The title depends on provider and operation together. "task.create" has a title under both
// providers, while "daily_log.create" has one for procore but falls back to "Destination" for
// fieldwire. Matching is case-sensitive: "Procore" with "task.create" also falls back.
TEST(CaptureActionCatalogRecords, DestinationTitles)
{
    const struct {
        const char* provider;
        const char* operation;
        const char* title;
    } cases[] = {
        {"procore", "daily_log.create", "Procore Daily Log"},
        {"procore", "observation.create", "Procore Observation"},
        {"procore", "task.create", "Procore Task"},
        {"procore", "punch_list.create", "Procore Punch List"},
        {"procore", "inspection.create", "Procore Inspection"},
        {"fieldwire", "task.create", "Fieldwire Task"},
        {"procore", "rfi.create", "Destination"},
        {"Procore", "task.create", "Destination"},
        {"fieldwire", "daily_log.create", "Destination"},
    };
    for (const auto& c : cases) {
        // Nothing but the provider and the operation key is set, so the title can't depend on
        // other members such as the setup context.
        CaptureActionDestination destination;
        destination.provider = QString::fromLatin1(c.provider);
        destination.operationKey = QString::fromLatin1(c.operation);
        EXPECT_EQ(destination.title(), QString::fromLatin1(c.title)) << c.provider << " " << c.operation;
    }
}

// No issue and "action_project_required" both give no message, the ambiguous connection has a text
// of its own, and the remaining rows share the ready-link text. QString() in the fourth row is an
// issue that is present but empty, which is different from std::nullopt and does give a message.
TEST(CaptureActionCatalogRecords, StartMessages)
{
    const struct {
        std::optional<QString> issue;
        std::optional<QString> message;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("action_project_required"), std::nullopt},
        {QStringLiteral("action_project_connection_ambiguous"),
         QStringLiteral("Review this project's integration links before starting.")},
        {QString(), QStringLiteral("This project needs a ready link to the template's integration connection.")},
        {QStringLiteral("action_project_link_missing"),
         QStringLiteral("This project needs a ready link to the template's integration connection.")},
    };
    for (const auto& c : cases) {
        CaptureActionDefinition definition;
        definition.captureStartIssue = c.issue;
        // value_or is only for the failure output, where a missing issue would otherwise have
        // nothing to print.
        EXPECT_EQ(definition.captureStartMessage(), c.message) << c.issue.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(CaptureActionCatalogRecords, PinnedActionFromValuesEqualsTheOneRead)
{
    const auto read = decodeJSON<CapturePinnedAction>(jsonText(
        std::string(R"({"actionDefinitionId": "8f14e45f-ceea-4e1b-9a61-3c8d2b1f0a11", "name": "N", "description": "D", )")
        + captureActionRecordsVersion + "}"));
    // The identifier is given in upper case here and in lower case in the text above. Both parse
    // to the same QUuid, so the records must be equal. previousOutput is left out of the braces
    // and keeps its default.
    const CapturePinnedAction built{QUuid::fromString(QStringLiteral("8F14E45F-CEEA-4E1B-9A61-3C8D2B1F0A11")), QStringLiteral("N"),
                                    QStringLiteral("D"), read.version};
    EXPECT_EQ(built, read);
    // The text held this identifier in lower case, so the encoder writes its own spelling and does
    // not keep the one it read.
    EXPECT_EQ(encodeJSON(read)["actionDefinitionId"], "8F14E45F-CEEA-4E1B-9A61-3C8D2B1F0A11");
    EXPECT_EQ(captureActionRecordsRoundTrip(read), read);

    CapturePinnedAction withOutput = built;
    // A locator with nothing filled in still counts as a previous output. The action must differ
    // from built, and the round trip must bring the locator back as present instead of dropping it
    // as empty.
    withOutput.previousOutput = DocumentEvidenceLocator{};
    EXPECT_NE(withOutput, built);
    EXPECT_EQ(captureActionRecordsRoundTrip(withOutput), withOutput);
}

// Reading is strict about missing members but tolerant of unknown ones: the "extra" member in the
// text below is ignored. Letter case in an identifier makes no difference to equality.
TEST(DocumentProjectLinkRecord, ReadsStrictlyComparesEveryFieldAndWritesUpperCase)
{
    const std::string link = R"({"linkId": "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", "projectId": "b1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d",
        "connectionId": "c1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", "provider": "procore", "externalProjectName": "Tower A",
        "status": "active", "readiness": {"ready": true, "code": "ready"}, "extra": 1})";
    const auto lower = decodeJSON<DocumentProjectLink>(jsonText(link));
    QString upperText = QString::fromStdString(link);
    // Only the link identifier is changed to upper case; the project and connection identifiers
    // stay as they were.
    upperText.replace(QStringLiteral("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"), QStringLiteral("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"));
    EXPECT_EQ(decodeJSON<DocumentProjectLink>(jsonText(upperText.toStdString())), lower);
    EXPECT_EQ(lower.id(), lower.linkId);
    EXPECT_EQ(encodeJSON(lower)["linkId"], "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D");
    EXPECT_EQ(captureActionRecordsRoundTrip(lower), lower);

    DocumentProjectLink otherCode = lower;
    // Changes one string inside the nested readiness record, which shows that comparing links goes
    // down into it and does not stop at the identifiers.
    otherCode.readiness.code = QStringLiteral("token_expired");
    EXPECT_NE(otherCode, lower);

    // Here readiness is missing altogether; in the next text it is present but lacks its code.
    // Both must be refused, so neither level may fall back to a default.
    EXPECT_FALSE(captureActionRecordsReads<DocumentProjectLink>(
        R"({"linkId": "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", "projectId": "b1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d",
        "connectionId": "c1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", "provider": "procore", "externalProjectName": "Tower A", "status": "active"})"));
    EXPECT_FALSE(captureActionRecordsReads<DocumentProjectLink>(
        R"({"linkId": "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", "projectId": "b1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d",
        "connectionId": "c1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", "provider": "procore", "externalProjectName": "Tower A",
        "status": "active", "readiness": {"ready": true}})"));
}
