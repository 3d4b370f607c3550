/*
 * Checks how the server's readiness, source and refresh answers are read from JSON, written back
 * and turned into messages for the user. Valid answers come from fixtures or small literals and go
 * through decode, encode and decode again, so reader and writer must agree. Broken answers are
 * made by changing one thing in a valid one and must be refused with an error instead of being
 * half read.
 */
#include "DocumentTestSupport.h"

#include <KestraneDocuments/DocumentOperations/DocumentRefreshResponse.h>
#include <KestraneDocuments/DocumentOperations/DocumentSourceResponse.h>
#include <KestraneDocuments/DocumentOperations/OutputReadiness.h>

using namespace KestraneDocuments;
using namespace DocumentTestSupport;
using KestraneFoundation::decodeJSON;
using KestraneFoundation::encodeJSON;
using KestraneFoundation::Json;
using KestraneFoundation::JSONDecodingError;

namespace {

// Goes through the real decoder instead of filling the struct, so the tests also cover the code
// spellings, and a refused issue surfaces as the JSONDecodingError that the checks at the end of
// the first test expect.
DocumentReadinessIssue issue(const std::string& json)
{
    return decodeJSON<DocumentReadinessIssue>(jsonText(json));
}

} // namespace

TEST(OutputReadinessTests, IssueMessagesAndDestinationIssues)
{
    // These are bare members without braces or a leading comma; the caller splices them into an
    // object and supplies both.
    const std::string item = R"("itemId": "0c000000-0000-4000-8000-00000000000a")";
    const std::string row = R"("rowId": "0c000000-0000-4000-8000-00000000000b", "cellId": "0c000000-0000-4000-8000-00000000000c")";
    // The last column is the answer for an issue that names no item. The four codes marked true
    // concern the destination as a whole; the other four are about a value, so they are not
    // destination issues even without an item.
    const struct {
        std::string code;
        QString safeMessage;
        bool destinationWithoutItem;
    } cases[] = {
        {"unanswered", "Complete this field.", false},
        {"invalid", "Check this value.", false},
        {"conflicting", "Review conflicting information.", false},
        {"not_applicable", "This destination requires a value.", false},
        {"unsupported", "This field needs a supported value.", true},
        {"unresolved", "Choose an available option.", true},
        {"configuration_stale", "Refresh this destination's requirements before sending.", true},
        {"permission_denied", "Your access to this destination has changed.", true},
    };
    for (const auto& c : cases) {
        // The pieces join around the code: for invalid the text becomes {"code": "invalid",
        // "message": ""}.
        const auto bare = issue(R"({"code": ")" + c.code + R"(", "message": ""})");
        EXPECT_EQ(bare.safeMessage(), c.safeMessage) << c.code;
        EXPECT_EQ(bare.isDestinationIssue(), c.destinationWithoutItem) << c.code;
        // A row and cell id do not tie the issue to an item; the answer stays the same as for the
        // bare issue.
        EXPECT_EQ(issue(R"({"code": ")" + c.code + R"(", "message": "x", )" + row + "}").isDestinationIssue(),
                  c.destinationWithoutItem)
            << c.code;
        const auto onItem = issue(R"({"code": ")" + c.code + R"(", "message": "Something else entirely", )" + item + "}");
        // An itemId turns the answer to false for all eight codes, including the four that are
        // true without one.
        EXPECT_FALSE(onItem.isDestinationIssue()) << c.code;
        // The text sent by the server is not shown: the message depends on the code alone, so it
        // equals that of the bare issue although the sent text differs.
        EXPECT_EQ(onItem.safeMessage(), c.safeMessage) << c.code;
    }
    // Codes must match exactly, including case and underscores. The last check shows that message
    // is required, although it may be empty.
    EXPECT_THROW(issue(R"({"code": "Permission_Denied", "message": ""})"), JSONDecodingError);
    EXPECT_THROW(issue(R"({"code": "permission-denied", "message": ""})"), JSONDecodingError);
    EXPECT_THROW(issue(R"({"code": "invalid"})"), JSONDecodingError);
}

TEST(OutputReadinessTests, ReadinessAnswerJSON)
{
    const Json fixture = loadFixture("output-readiness.json");
    const auto readiness = decodeJSON<OutputReadiness>(fixture);
    EXPECT_EQ(readiness.artifactId, QStringLiteral("art_7Fq2:site/report"));
    EXPECT_EQ(readiness.pendingUploads, 2);
    // ASSERT stops the test here if the count is off, since the next line indexes into the list.
    ASSERT_EQ(readiness.destinations.size(), 1u);
    EXPECT_TRUE(readiness.destinations[0].issues[0].isDestinationIssue());
    EXPECT_EQ(readiness.issues[1].fieldKey, QStringLiteral("workers"));
    EXPECT_EQ(decodeJSON<OutputReadiness>(encodeJSON(readiness)), readiness);

    // Nothing is in destinations here, yet the encoder must still write the key, because the first
    // edit below shows that decoding fails without it.
    const OutputReadiness empty{"a", 0, {}, {}, false, 0, {}, {}};
    EXPECT_EQ(decodeJSON<OutputReadiness>(encodeJSON(empty)), empty);

    // One fault per edit, each applied to a fresh copy of the fixture: a missing list, null in
    // place of a list, an unknown issue code inside a destination, and a malformed binding id.
    for (const auto& edit : std::vector<std::function<void(Json&)>>{
             [](Json& j) { j.erase("destinations"); },
             [](Json& j) { j["issues"] = nullptr; },
             [](Json& j) { j["destinations"][0]["issues"][0]["code"] = "stale"; },
             [](Json& j) { j["destinations"][0]["bindingId"] = "binding-1"; },
         }) {
        Json broken = fixture;
        edit(broken);
        EXPECT_THROW(decodeJSON<OutputReadiness>(broken), JSONDecodingError) << broken.dump();
    }
    Json badCoverage = fixture;
    // The number is well-formed JSON but breaks a rule of the contract, so the check is for the
    // contract code "coverage" and not for a JSONDecodingError.
    badCoverage["availableCoverage"][0]["revision"] = -1;
    EXPECT_EQ(contractCode([&] { decodeJSON<OutputReadiness>(badCoverage); }), "coverage");
    Json noDestinations = fixture;
    // An empty list is a valid answer, unlike the missing key above.
    noDestinations["destinations"] = Json::array();
    EXPECT_TRUE(decodeJSON<OutputReadiness>(noDestinations).destinations.empty());
}

TEST(OutputReadinessTests, SourceAnswerJSONAndUnavailableMessages)
{
    const auto full = decodeJSON<DocumentSourceResponse>(loadFixture("sources-resolve.json"));
    EXPECT_EQ(full.playbackUrl, QUrl(QStringLiteral("https://media.example.com/recordings/b001.m4a?sig=abc123")));
    EXPECT_EQ(decodeJSON<DocumentSourceResponse>(encodeJSON(full)), full);

    const Json minimal = jsonText(R"({"locator": {"sourceKind": "media", "sourceId": "0C000000-0000-4000-8000-00000000A002", "sourceRevision": 1}, "status": "unavailable"})");
    const auto bare = decodeJSON<DocumentSourceResponse>(minimal);
    // Comparing the JSON itself shows more than a round trip of values: absent optional fields
    // must be left out, not written as null, and the id must come back in the same upper case.
    EXPECT_EQ(encodeJSON(bare), minimal);

    // Limitations are matched by exact spelling. The upper-case variant is treated as unknown and
    // gets the same general text as no limitation at all.
    const struct {
        std::optional<QString> limitation;
        QString text;
    } cases[] = {
        {"source_content_not_retained", "This source has no saved excerpt or link."},
        {"source_record_ambiguous", "The lookup referenced several records. A single source cannot be opened."},
        {"source_format_unavailable", "This source cannot be displayed in the app."},
        {"source_fetch_unavailable", "This source could not be loaded. Try again later."},
        {"SOURCE_FETCH_UNAVAILABLE", "This source is unavailable. It may have been removed or your access may have changed."},
        {std::nullopt, "This source is unavailable. It may have been removed or your access may have changed."},
    };
    for (const auto& c : cases) {
        DocumentSourceResponse answer = full; // status "available" plays no part
        answer.limitation = c.limitation;
        EXPECT_EQ(answer.unavailableMessage(), c.text);
    }

    // The builder takes the limitation before the source link.
    const DocumentSourceResponse built(bare.locator, DocumentSourceResponse::Status::superseded, std::nullopt,
                                       std::nullopt, std::nullopt, std::nullopt, QStringLiteral("text/plain"),
                                       QStringLiteral("source_format_unavailable"),
                                       QUrl(QStringLiteral("https://example.com/s")), std::nullopt, std::nullopt);
    // The content type passed just before the limitation is a string too, so swapping those
    // arguments could go unnoticed by the compiler; this check would catch it.
    EXPECT_EQ(built.limitation, QStringLiteral("source_format_unavailable"));
    EXPECT_EQ(built.sourceUrl, QUrl(QStringLiteral("https://example.com/s")));

    // The first three keep a valid locator so that a single field is at fault: an unknown status,
    // a space in the host of a URL, and an empty URL, which does not count as absent. The last one
    // lacks the locator.
    for (const char* broken : {R"({"locator": {"sourceKind": "media", "sourceId": "0C000000-0000-4000-8000-00000000A002", "sourceRevision": 1}, "status": "gone"})",
                               R"({"locator": {"sourceKind": "media", "sourceId": "0C000000-0000-4000-8000-00000000A002", "sourceRevision": 1}, "status": "available", "playbackUrl": "http://exa mple.com/a"})",
                               R"({"locator": {"sourceKind": "media", "sourceId": "0C000000-0000-4000-8000-00000000A002", "sourceRevision": 1}, "status": "available", "sourceUrl": ""})",
                               R"({"status": "available"})"})
        EXPECT_THROW(decodeJSON<DocumentSourceResponse>(jsonText(broken)), JSONDecodingError) << broken;
}

TEST(OutputReadinessTests, RefreshAnswerJSON)
{
    // Built by hand around the shared output fixture, so the nested document is decoded along with
    // the fields of the job.
    Json json = Json::object();
    json["operationId"] = "0c000000-0000-4000-8000-0000000000f1";
    json["jobId"] = "0c000000-0000-4000-8000-0000000000f2";
    json["status"] = "running";
    json["output"] = loadFixture("documents-output.json");
    const auto answer = decodeJSON<DocumentRefreshResponse>(json);
    EXPECT_EQ(answer.status, DocumentJobStatus::running);
    EXPECT_EQ(decodeJSON<DocumentRefreshResponse>(encodeJSON(answer)), answer);
    // The rest of the object is still the one that decoded above, so the unknown status alone
    // causes the error.
    json["status"] = "cancelled";
    EXPECT_THROW(decodeJSON<DocumentRefreshResponse>(json), JSONDecodingError);
}
