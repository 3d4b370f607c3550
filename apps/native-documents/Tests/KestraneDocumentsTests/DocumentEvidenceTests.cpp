/*
 * Tests the path by which evidence enters a document: locators that point into a source, proposals
 * that cite them, and attachments that turn into evidence. Validation is checked through contract
 * codes, with cases that break two rules at once to fix which is reported. The JSON tests separate
 * strict reading, where one bad member rejects the value, from attachment details, where only the
 * bad entry is dropped. Proposals and attachments are also changed step by step, so each check
 * shows the effect of the latest change.
 */
#include "DocumentTestSupport.h"

#include <KestraneDocuments/DocumentModels/DocumentAttachment.h>
#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>
#include <KestraneDocuments/DocumentModels/DocumentValueProposal.h>

using namespace KestraneDocuments;
using namespace DocumentTestSupport;
using KestraneFoundation::decodeJSON;
using KestraneFoundation::encodeJSON;
using KestraneFoundation::Json;
using KestraneFoundation::JSONDecodingError;

namespace {

// The text form in the tests below is often lower case; both must read as this same id.
const QUuid someId = QUuid::fromString(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));

// Builds a locator with only the required parts. The default revision of 0 is valid for a
// transcript or media, but a tool result needs 1 and a snapshot still needs its snapshot id.
DocumentEvidenceLocator locator(DocumentSourceKind kind, std::int64_t revision = 0)
{
    DocumentEvidenceLocator l;
    l.sourceKind = kind;
    l.sourceId = QUuid::createUuid();
    l.sourceRevision = revision;
    return l;
}

} // namespace

TEST(DocumentEvidenceTests, LocatorValidation)
{
    using K = DocumentSourceKind;
    // Rules shared by the kinds are checked before those of one kind: a tool result with revision
    // -1 gives "locator", while revision 2 passes the shared rules and gives
    // "external_source_locator". An end without a start is measured from 0, so 0 passes and -1
    // fails. Places nest, so a cell needs a row and a row needs an item.
    const struct {
        const char* name;
        // A function and not a finished locator, so that each row can set its optional fields in
        // place.
        std::function<DocumentEvidenceLocator()> make;
        std::string code;
    } cases[] = {
        {"equal start and end", [] { auto l = locator(K::transcript); l.startMs = 1000; l.endMs = 1000; return l; }, "<none>"},
        {"end before start", [] { auto l = locator(K::transcript); l.startMs = 1000; l.endMs = 999; return l; }, "locator"},
        {"end 0 without start", [] { auto l = locator(K::media); l.endMs = 0; return l; }, "<none>"},
        {"end -1 without start", [] { auto l = locator(K::media); l.endMs = -1; return l; }, "locator"},
        {"negative start", [] { auto l = locator(K::media); l.startMs = -5; return l; }, "locator"},
        {"negative revision", [] { return locator(K::transcript, -1); }, "locator"},
        {"cell without row, transcript", [] { auto l = locator(K::transcript); l.itemId = someId; l.cellId = someId; return l; }, "locator"},
        {"cell without row, snapshot", [] { auto l = locator(K::artifactSnapshot); l.snapshotId = someId; l.itemId = someId; l.cellId = someId; return l; }, "locator"},
        {"row without item", [] { auto l = locator(K::media); l.rowId = someId; return l; }, "locator"},
        {"snapshot place without document", [] { auto l = locator(K::artifactSnapshot); l.snapshotId = someId; l.itemId = someId; l.rowId = someId; return l; }, "<none>"},
        {"snapshot without snapshot id", [] { return locator(K::artifactSnapshot); }, "snapshot_id"},
        {"transcript with snapshot id", [] { auto l = locator(K::transcript); l.snapshotId = someId; return l; }, "<none>"},
        {"tool result, bare", [] { return locator(K::externalToolResult, 1); }, "<none>"},
        {"tool result, revision 2", [] { return locator(K::externalToolResult, 2); }, "external_source_locator"},
        {"tool result, document", [] { auto l = locator(K::externalToolResult, 1); l.documentId = someId; return l; }, "external_source_locator"},
        {"tool result, session", [] { auto l = locator(K::externalToolResult, 1); l.recordingSessionId = someId; return l; }, "external_source_locator"},
        {"tool result, end", [] { auto l = locator(K::externalToolResult, 1); l.endMs = 3; return l; }, "external_source_locator"},
        {"tool result, revision -1", [] { return locator(K::externalToolResult, -1); }, "locator"},
        {"tool result, negative start", [] { auto l = locator(K::externalToolResult, 1); l.startMs = -1; return l; }, "locator"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contractCode([&] { c.make().validate(); }), c.code) << c.name;
}

TEST(DocumentEvidenceTests, LocatorAndEvidenceJSON)
{
    // Mixes the lenient cases of the reader: lower-case and upper-case ids, an optional field
    // given as null, and an unknown member. Null reads as absent, and neither "startMs" nor
    // "extra" comes back in the output.
    const Json json = jsonText(R"({"sourceKind": "artifact_snapshot", "sourceId": "3f2504e0-4f89-11d3-9a0c-0305e82c3301",
        "sourceRevision": 4, "snapshotId": "3F2504E0-4F89-11D3-9A0C-0305E82C3302", "startMs": null, "extra": 1})");
    const auto read = decodeJSON<DocumentEvidenceLocator>(json);
    EXPECT_EQ(read.sourceId, someId);
    EXPECT_FALSE(read.startMs);
    // UUIDs are read in either case and written in upper case; absent fields are left out.
    EXPECT_EQ(KestraneFoundation::serializeJSON(encodeJSON(read)),
              QByteArray(R"({"sourceKind":"artifact_snapshot","sourceId":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","sourceRevision":4,"snapshotId":"3F2504E0-4F89-11D3-9A0C-0305E82C3302"})"));

    // Each of these three inputs has one fault: a source kind in the wrong case, an id that is not
    // a UUID, and a status name that does not exist.
    EXPECT_THROW(decodeJSON<DocumentEvidenceLocator>(jsonText(R"({"sourceKind": "Transcript", "sourceId": "3f2504e0-4f89-11d3-9a0c-0305e82c3301", "sourceRevision": 1})")), JSONDecodingError);
    EXPECT_THROW(decodeJSON<DocumentEvidenceLocator>(jsonText(R"({"sourceKind": "media", "sourceId": "not-a-uuid", "sourceRevision": 1})")), JSONDecodingError);
    EXPECT_THROW(decodeJSON<DocumentEvidence>(jsonText(R"({"id": "3f2504e0-4f89-11d3-9a0c-0305e82c3301", "locator": {"sourceKind": "media", "sourceId": "3f2504e0-4f89-11d3-9a0c-0305e82c3301", "sourceRevision": 1}, "relationship": "supports", "status": "gone"})")), JSONDecodingError);
}

TEST(DocumentEvidenceTests, ProposalValidationAndApplicability)
{
    DocumentValueProposal proposal;
    proposal.operationId = someId;
    // The revision and the cited locator are both bad here. The expected code shows that the
    // proposal's own revision is checked before its evidence.
    proposal.targetRevision = -1;
    auto badLocator = locator(DocumentSourceKind::media);
    badLocator.endMs = -1;
    proposal.evidence = {badLocator};
    EXPECT_EQ(contractCode([&] { proposal.validate(); }), "proposal_revision");

    proposal.targetRevision = 0;
    // The first locator is valid, so the error must come from the second, which has no snapshot
    // id. Removing it makes the same proposal pass.
    proposal.evidence = {locator(DocumentSourceKind::transcript), locator(DocumentSourceKind::artifactSnapshot)};
    EXPECT_EQ(contractCode([&] { proposal.validate(); }), "snapshot_id");
    proposal.evidence.pop_back();
    EXPECT_EQ(contractCode([&] { proposal.validate(); }), "<none>");

    proposal.targetRevision = 5;
    // The revision has to match exactly; a proposal made for 5 can't be applied once the document
    // is at 6.
    EXPECT_TRUE(proposal.canApply(5));
    EXPECT_FALSE(proposal.canApply(6));
    // The revision still matches, so the status alone now blocks the proposal.
    proposal.sourceStatus = DocumentValueProposal::SourceStatus::superseded;
    EXPECT_FALSE(proposal.canApply(5));
    proposal.sourceStatus = DocumentValueProposal::SourceStatus::unavailable;
    EXPECT_FALSE(proposal.canApply(5));

    // The proposed value is read with the value's own rule.
    EXPECT_EQ(contractCode([] {
                  // State "unanswered" with data 3 contradicts itself, and this is found during
                  // decoding, before validate is called.
                  decodeJSON<DocumentValueProposal>(jsonText(R"({"operationId": "3f2504e0-4f89-11d3-9a0c-0305e82c3301", "targetRevision": 1,
                      "value": {"state": "unanswered", "data": 3}, "evidence": [], "sourceStatus": "available"})"));
              }),
              "empty_value");
}

TEST(DocumentEvidenceTests, AttachmentEvidenceAndLinkedTitle)
{
    DocumentAttachment entry;
    entry.valueId = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    entry.title = QStringLiteral("North wall");
    entry.sourceTitle = QStringLiteral("Photo 3");
    entry.mediaType = QStringLiteral("image/jpeg");
    entry.status = DocumentAttachment::Status::processing;
    // Set only to show, further down, that the row is not carried over into the evidence.
    entry.rowId = QUuid::createUuid();
    // Everything but a source revision is there, and without one no evidence is made.
    EXPECT_FALSE(entry.evidence());

    entry.sourceRevision = 3;
    const auto evidence = entry.evidence();
    ASSERT_TRUE(evidence);
    // No media id is set, so the value id, which reads as a UUID, serves as both evidence id and
    // source id.
    EXPECT_EQ(evidence->id, someId);
    EXPECT_EQ(evidence->locator.sourceId, someId);
    EXPECT_EQ(evidence->locator.sourceKind, DocumentSourceKind::media);
    EXPECT_EQ(evidence->locator.sourceRevision, 3);
    EXPECT_EQ(evidence->status, DocumentEvidenceStatus::processing);
    EXPECT_EQ(evidence->relationship, DocumentEvidenceRelationship::supports);
    // The entry's own title wins over the source title "Photo 3".
    EXPECT_EQ(evidence->sourceTitle, QStringLiteral("North wall"));
    EXPECT_EQ(evidence->mediaType, QStringLiteral("image/jpeg"));
    EXPECT_FALSE(evidence->rowId);
    EXPECT_FALSE(evidence->sourceArtifactId);

    const QUuid mediaId = QUuid::createUuid();
    // A media id of its own takes precedence over the value id.
    entry.id = mediaId;
    EXPECT_EQ(entry.evidence()->locator.sourceId, mediaId);
    entry.id.reset();
    // With the media id gone and a value id that is not a UUID, nothing can identify the source,
    // so there is no evidence even though a revision is set.
    entry.valueId = QStringLiteral("photo-3");
    EXPECT_FALSE(entry.evidence());

    // The source title is given only for an entry with a snapshot id, and is withheld again once
    // the source is unavailable.
    EXPECT_FALSE(entry.linkedSourceTitle());
    entry.snapshotId = QUuid::createUuid();
    EXPECT_EQ(entry.linkedSourceTitle(), QStringLiteral("Photo 3"));
    entry.status = DocumentAttachment::Status::unavailable;
    EXPECT_FALSE(entry.linkedSourceTitle());
}

TEST(DocumentEvidenceTests, AttachmentDetailsDropUnreadableEntries)
{
    // The four middle entries fail in different ways: no value id, null, an unknown status and an
    // unreadable id. Each is skipped by itself, and the good entry after them is still read.
    const auto details = DocumentAttachmentDetails::fromJSON(jsonText(R"([
        {"valueId": "first", "status": "available"},
        {"status": "available"},
        null,
        {"valueId": "bad-status", "status": "deleted"},
        {"valueId": "bad-id", "id": "nope", "status": "available"},
        {"valueId": "third", "status": "unavailable", "sourceRevision": 2}
    ])"));
    // An assertion, because the lines after it index both entries.
    ASSERT_EQ(details.entries.size(), 2u);
    EXPECT_EQ(details.entries[0].valueId, QStringLiteral("first"));
    EXPECT_EQ(details.entries[1].valueId, QStringLiteral("third"));
    // Writing gives only the entries that were kept, in their order, so the skipped ones are gone
    // after a read and a write.
    EXPECT_EQ(details.toJSON(), jsonText(R"([{"valueId":"first","status":"available"},{"valueId":"third","status":"unavailable","sourceRevision":2}])"));

    // The leniency covers entries, not the container: a lone object in place of the array is
    // refused, even though it would be a valid entry.
    EXPECT_THROW(DocumentAttachmentDetails::fromJSON(jsonText(R"({"valueId": "first", "status": "available"})")),
                 JSONDecodingError);
}
