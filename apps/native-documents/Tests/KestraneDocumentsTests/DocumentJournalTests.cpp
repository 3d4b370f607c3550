// Stored forms of document journals and caches, their validation, and the
// small decisions of the repository: dependencies between edits and retry delays.
#include "DocumentTestSupport.h"

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentProjection.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>
#include <KestraneDocuments/DocumentRepository/DocumentJournal.h>
#include <KestraneDocuments/DocumentRepository/DocumentJournalCoder.h>

#include <KestraneFoundation/DateCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace DocumentJournalTests {

using KestraneDocuments::ArtifactDocumentProjection;
using KestraneDocuments::ArtifactDocumentRepository;
using KestraneDocuments::DocumentChange;
using KestraneDocuments::DocumentContractError;
using KestraneDocuments::DocumentFailure;
using KestraneDocuments::DocumentJournal;
using KestraneDocuments::DocumentJournalCoder;
using KestraneDocuments::DocumentMutationRequest;
using KestraneDocuments::DocumentOperationPayload;
using KestraneDocuments::PendingDocumentOperation;
using KestraneFoundation::Json;
using Status = PendingDocumentOperation::Status;

namespace {

// Pads n with zeros to twelve decimal digits in the last group, so 9 gives
// 0D000000-0000-4000-8000-000000000009. Ids made here differ only in that group. A negative n
// would put a minus sign into the text and give no valid UUID.
QUuid documentJournalID(int n)
{
    return QUuid(QStringLiteral("{0D000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

// The upper-case spelling is the one the stored example uses, and the journal written back is
// compared with that example.
std::string documentJournalIDText(int n)
{
    return KestraneFoundation::upperUUIDString(documentJournalID(n)).toStdString();
}

const QUuid documentJournalItem = documentJournalID(100);

// Leaving row and cell empty aims the change at the item itself. The revision lets a test make two
// changes that are alike in everything else.
DocumentChange documentJournalSetItem(const QUuid& item, std::int64_t revision = 1)
{
    return DocumentChange::SetValue{item, std::nullopt, std::nullopt, revision, {}, std::nullopt};
}

// Naming both a row and a cell narrows the change to one cell, which is what the dependency rules
// below tell apart from a whole-item edit.
DocumentChange documentJournalSetCell(const QUuid& item, const QUuid& row, const QUuid& cell)
{
    return DocumentChange::SetValue{item, row, cell, 1, {}, std::nullopt};
}

// The id goes into the request, and the tests find the operation again under that same id. The
// expected revision is fixed at 12, so operations differ only by id and changes. An empty change
// list can be built here but does not pass validation.
PendingDocumentOperation documentJournalMutation(int id, std::vector<DocumentChange> changes)
{
    return PendingDocumentOperation::make(
        DocumentOperationPayload::mutation(DocumentMutationRequest{documentJournalID(id), 12, std::move(changes)}));
}

// The example of a journal with an edit waiting, an undo to retry and a
// rejected output refresh.
Json documentJournalExample()
{
    // Each payload repeats its operation's id, because validation refuses a journal where the two
    // differ. The undo aims at operation 9, which is among the settled ids and no longer among the
    // operations. The tests address the three operations by position: 0 is the mutation, 1 the
    // undo, 2 the refresh.
    return DocumentTestSupport::jsonText(R"({
      "schemaVersion": 1,
      "settledOperationIDs": [")" + documentJournalIDText(9) + R"("],
      "operations": [
        {"id": ")" + documentJournalIDText(1) + R"(",
         "payload": {"mutation": {"_0": {"operationId": ")" + documentJournalIDText(1) + R"(", "expectedRevision": 12,
            "changes": [{"kind": "set_value", "itemId": ")" + documentJournalIDText(100) + R"(", "expectedValueRevision": 3,
                         "value": {"state": "answered", "data": "x"}}]}}},
         "dispatched": false, "attempts": 0, "status": "pending", "dependencies": {}, "conflicts": []},
        {"id": ")" + documentJournalIDText(2) + R"(",
         "payload": {"undo": {"operationID": ")" + documentJournalIDText(2) + R"(", "targetOperationID": ")" + documentJournalIDText(9) + R"("}},
         "dispatched": true, "attempts": 1, "retryAt": 120.5, "status": "retry", "failure": "offline",
         "dependencies": {}, "conflicts": []},
        {"id": ")" + documentJournalIDText(3) + R"(",
         "payload": {"refresh": {"operationID": ")" + documentJournalIDText(3) + R"("}},
         "dispatched": true, "attempts": 1, "status": "failed", "failure": "conflict", "dependencies": {}, "conflicts": []}
      ]})");
}

} // namespace

TEST(DocumentJournalRecords, ReadsAndWritesTheStoredForm)
{
    const auto journal = KestraneFoundation::decodeJSON<DocumentJournal>(documentJournalExample());
    // An assertion that stops the test, since the lines below index into the operations.
    ASSERT_EQ(journal.operations.size(), 3u);
    EXPECT_EQ(journal.settledOperationIDs, std::set<QUuid>{documentJournalID(9)});
    EXPECT_EQ(journal.operations[0].payload.request()->expectedRevision, 12);
    // as gives a null pointer when the payload holds another case, so the pointer is checked
    // before it is used.
    const auto* undo = journal.operations[1].payload.as<DocumentOperationPayload::Undo>();
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->targetOperationID, documentJournalID(9));
    // Dates are stored as seconds from the start of 2001 in UTC: 120.5 is two minutes and half a
    // second after midnight on 1 January.
    EXPECT_EQ(journal.operations[1].retryAt, QDateTime(QDate(2001, 1, 1), QTime(0, 2, 0, 500), Qt::UTC));
    EXPECT_EQ(journal.operations[1].failure, DocumentFailure::offline);
    EXPECT_EQ(journal.operations[2].status, Status::failed);
    // Decoding checks the shape only; the rules between operations are a separate step that
    // callers of decodeJSON must ask for.
    EXPECT_NO_THROW(journal.validate());

    // Written back: the same keys and values, absent optionals left out, and
    // it reads back equal.
    const Json written = KestraneFoundation::encodeJSON(journal);
    EXPECT_TRUE(DocumentTestSupport::sameJSON(written, documentJournalExample()));
    // Operation 0 has neither value, and the keys must be missing, not present with null.
    EXPECT_FALSE(written["operations"][0].contains("retryAt"));
    EXPECT_FALSE(written["operations"][0].contains("failure"));
    EXPECT_EQ(written["operations"][1]["payload"]["undo"].size(), 2u);
    EXPECT_EQ(KestraneFoundation::decodeJSON<DocumentJournal>(written), journal);
}

TEST(DocumentJournalRecords, DecodingIsStrictWhereItMatters)
{
    // The change edits a valid stored form, and decodes tells whether the result should still be
    // readable.
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        bool decodes;
    };
    // Null stands for absence only where a field is optional: retryAt may be null, dispatched may
    // not. Collections such as dependencies and conflicts must be present even when empty. Unknown
    // keys are skipped, also beside a payload's case key, but the values of status and failure
    // must match their stored spelling exactly. UUIDs are read in either letter case.
    const std::vector<Case> cases{
        {"retryAt null reads as absent", [](Json& j) { j["operations"][1]["retryAt"] = nullptr; }, true},
        {"unknown keys are ignored", [](Json& j) { j["operations"][0]["extra"] = 1; j["other"] = true; }, true},
        {"refresh with an extra case-less key", [](Json& j) { j["operations"][2]["payload"]["note"] = 1; }, true},
        {"UUIDs in lower case", [](Json& j) { j["operations"][2]["id"] = KestraneFoundation::lowerUUIDString(documentJournalID(3)).toStdString(); }, true},
        {"missing dependencies", [](Json& j) { j["operations"][0].erase("dependencies"); }, false},
        {"missing conflicts", [](Json& j) { j["operations"][0].erase("conflicts"); }, false},
        {"null dispatched", [](Json& j) { j["operations"][0]["dispatched"] = nullptr; }, false},
        {"failure in another letter case", [](Json& j) { j["operations"][1]["failure"] = "Offline"; }, false},
        {"failure in snake case", [](Json& j) { j["operations"][2]["failure"] = "not_found"; }, false},
        {"unknown status", [](Json& j) { j["operations"][0]["status"] = "sent"; }, false},
        {"mutation without _0", [](Json& j) { j["operations"][0]["payload"]["mutation"].erase("_0"); }, false},
        {"undo without its target", [](Json& j) { j["operations"][1]["payload"]["undo"].erase("targetOperationID"); }, false},
        {"settled id not a UUID", [](Json& j) { j["settledOperationIDs"][0] = "S"; }, false},
        {"missing settled ids", [](Json& j) { j.erase("settledOperationIDs"); }, false},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so that one edit does not carry over into the next.
        Json json = documentJournalExample();
        c.change(json);
        bool decoded = true;
        try {
            KestraneFoundation::decodeJSON<DocumentJournal>(json);
        } catch (const KestraneFoundation::JSONDecodingError&) {
            // Only a decoding error counts as a refusal. Another exception would leave the loop
            // and fail the test.
            decoded = false;
        }
        EXPECT_EQ(decoded, c.decodes) << c.name;
    }
}

TEST(DocumentJournalRecords, APayloadNeedsExactlyOneCaseKey)
{
    const std::string refresh = R"({"operationID": ")" + documentJournalIDText(3) + R"("})";
    // The count covers known case keys only: the first text has none, the second has two, and the
    // third has just an unknown one, which again makes none. This is why the extra "note" beside
    // "refresh" is accepted in the test above.
    for (const std::string& payload : std::vector<std::string>{
             "{}", R"({"refresh": )" + refresh + R"(, "undo": )" + refresh + "}", R"({"other": 1})"}) {
        try {
            DocumentOperationPayload::fromJSON(DocumentTestSupport::jsonText(payload));
            // Reached only when the payload was accepted, so a missing exception is reported as a
            // failure too.
            ADD_FAILURE() << payload;
        } catch (const KestraneFoundation::JSONDecodingError& e) {
            EXPECT_EQ(e.reason(), "Invalid number of keys found, expected one.") << payload;
        }
    }
}

TEST(DocumentJournalRecords, ValidationChecksInOrder)
{
    struct Case {
        const char* name;
        std::function<void(DocumentJournal&)> change;
        std::string expected; // "<none>", "corrupt" or an invalid code
    };
    // Each case starts from the valid example and breaks one rule, except where it shows that
    // something is allowed or which of two errors comes first.
    const std::vector<Case> cases{
        {"the empty journal", [](DocumentJournal& j) { j = DocumentJournal(); }, "<none>"},
        {"dependencies on unknown ids pass",
         [](DocumentJournal& j) {
             // Id 77 is neither an operation nor settled, yet the journal stays valid, so code
             // that follows a dependency must cope with an id it cannot find.
             j.operations[0].dependencies[QStringLiteral("x")] = documentJournalID(77);
             j.operations[0].status = Status::failed;
         },
         "<none>"},
        {"schema version 2", [](DocumentJournal& j) { j.schemaVersion = 2; }, "corrupt"},
        {"two operations with one id", [](DocumentJournal& j) { j.operations.push_back(j.operations[0]); }, "corrupt"},
        {"ids alike in one half differ in the other",
         [](DocumentJournal& j) {
             // The first two ids share their second eight bytes and the last two share their first
             // eight. Each pair is different all the same, so a duplicate check that looked at
             // only one half of a UUID would wrongly report corruption.
             for (const char* text : {"{0E000000-0000-4000-8000-000000000001}", "{0F000000-0000-4000-8000-000000000001}",
                                      "{0F000000-0000-4000-8000-000000000002}"})
                 j.operations.push_back(PendingDocumentOperation::make(DocumentOperationPayload::refresh(QUuid(QString::fromLatin1(text)))));
         },
         "<none>"},
        {"one id twice among many",
         [](DocumentJournal& j) {
             // Twenty operations follow the three of the example, so index 12 holds the one made
             // with n = 29. Its copy goes to the end, with other operations between the two, so
             // comparing neighbours alone would not find it.
             for (int n = 20; n < 40; ++n)
                 j.operations.push_back(documentJournalMutation(n, {documentJournalSetItem(documentJournalItem)}));
             j.operations.push_back(j.operations[12]);
         },
         "corrupt"},
        {"undo id differs from the operation's", [](DocumentJournal& j) { j.operations[1].id = documentJournalID(50); }, "corrupt"},
        {"negative attempts", [](DocumentJournal& j) { j.operations[2].attempts = -1; }, "corrupt"},
        {"an operation that is also settled", [](DocumentJournal& j) { j.settledOperationIDs.insert(documentJournalID(2)); }, "corrupt"},
        {"an invalid request keeps its own error",
         [](DocumentJournal& j) {
             // An empty change list makes the request itself invalid. The error keeps its own
             // code, "changes", and is not turned into the corrupt kind.
             j.operations[0] = documentJournalMutation(1, {});
         },
         "changes"},
        {"a corrupt operation before an invalid request",
         [](DocumentJournal& j) {
             // The operation now breaks two rules, an empty change list and a negative attempt
             // count. The expected "corrupt" shows that the operation's own fields are checked
             // before its request.
             j.operations[0] = documentJournalMutation(1, {});
             j.operations[0].attempts = -1;
         },
         "corrupt"},
    };
    // Turns the outcome of validate into one comparable text. A corrupt journal is told by its
    // kind, other contract errors by their code, and exceptions of other types are not caught.
    const auto outcomeOf = [](const DocumentJournal& journal) -> std::string {
        try {
            journal.validate();
        } catch (const DocumentContractError& e) {
            return e.kind() == DocumentContractError::Kind::corruptDurableWork ? "corrupt" : e.code();
        }
        return "<none>";
    };
    for (const auto& c : cases) {
        // Decoded again for each case, as the changes alter the journal in place.
        auto journal = KestraneFoundation::decodeJSON<DocumentJournal>(documentJournalExample());
        c.change(journal);
        EXPECT_EQ(outcomeOf(journal), c.expected) << c.name;
        // The same again, and through a copy that shares the operations.
        EXPECT_EQ(outcomeOf(journal), c.expected) << c.name << ", again";
        // A copy must give the same verdict, whether the journal was found valid or not.
        const DocumentJournal copy = journal;
        EXPECT_EQ(outcomeOf(copy), c.expected) << c.name << ", copied";
    }
}

TEST(DocumentJournalRecords, PayloadsCompareByWhatTheyHoldWhetherSharedOrNot)
{
    // made and remade hold equal content built separately, while copied comes from made itself.
    // Equality must hold both ways. other differs only in the expected value revision, 4 in place
    // of 3, and that is enough to make the payloads unequal.
    const PendingDocumentOperation made = documentJournalMutation(1, {documentJournalSetItem(documentJournalItem, 3)});
    const PendingDocumentOperation copied = made;
    const PendingDocumentOperation remade = documentJournalMutation(1, {documentJournalSetItem(documentJournalItem, 3)});
    const PendingDocumentOperation other = documentJournalMutation(1, {documentJournalSetItem(documentJournalItem, 4)});
    EXPECT_EQ(copied, made);
    EXPECT_EQ(remade, made);
    EXPECT_NE(other, made);
    EXPECT_NE(other.payload, made.payload);
    // A copy changed afterwards no longer equals the operation it came from.
    PendingDocumentOperation resent = made;
    // attempts lies outside the payload, so the operations now differ while their payloads still
    // compare equal.
    resent.attempts = 1;
    EXPECT_NE(resent, made);
    EXPECT_EQ(resent.payload, made.payload);
    // A payload made over another one takes its case.
    PendingDocumentOperation replaced = made;
    // The operation copied from must keep its mutation. If replacing a payload reached through to
    // shared content, made would change its kind as well.
    replaced.payload = DocumentOperationPayload::refresh(documentJournalID(1));
    EXPECT_EQ(replaced.payload.kind(), DocumentOperationPayload::Kind::refresh);
    EXPECT_EQ(made.payload.kind(), DocumentOperationPayload::Kind::mutation);
    // A payload made without arguments is a refresh, so a default-constructed one already has a
    // valid kind.
    EXPECT_EQ(DocumentOperationPayload().kind(), DocumentOperationPayload::Kind::refresh);
}

TEST(DocumentJournalRecords, RecoveryTextsAndRejectedRefreshes)
{
    // Pairs a payload and an optional failure with the two answers derived from them.
    struct Case {
        DocumentOperationPayload payload;
        std::optional<DocumentFailure> failure;
        bool rejectedRefresh;
        QString message;
    };
    const auto refresh = DocumentOperationPayload::refresh(documentJournalID(1));
    const auto mutation = DocumentOperationPayload::mutation({documentJournalID(2), 1, {documentJournalSetItem(documentJournalItem)}});
    const auto undo = DocumentOperationPayload::undo(documentJournalID(3), documentJournalID(2));
    // A refresh counts as rejected only when its failure is a conflict: the same refresh while
    // offline does not, nor does a mutation or undo with a conflict. A rejected refresh gets its
    // own text, since there is no edited field to speak of. With no failure the message falls back
    // to asking for a review.
    const std::vector<Case> cases{
        {refresh, DocumentFailure::conflict, true,
         QStringLiteral("This Output update couldn\u2019t start. Dismissing the request leaves your content unchanged.")},
        {mutation, DocumentFailure::conflict, false,
         QStringLiteral("Couldn\u2019t save because this field changed elsewhere. Your changes remain on this device.")},
        {undo, DocumentFailure::conflict, false,
         QStringLiteral("Couldn\u2019t save because this field changed elsewhere. Your changes remain on this device.")},
        {mutation, std::nullopt, false, QStringLiteral("Review your change")},
        {refresh, DocumentFailure::offline, false,
         QStringLiteral("Your changes are saved on this device and will sync when you reconnect.")},
    };
    for (const auto& c : cases) {
        auto operation = PendingDocumentOperation::make(c.payload);
        // The failure is set after make, and nothing else is changed, so the differences between
        // rows come from payload and failure alone.
        operation.failure = c.failure;
        EXPECT_EQ(operation.outputRefreshWasRejected(), c.rejectedRefresh);
        EXPECT_EQ(operation.recoveryMessage(), c.message);
    }
}

TEST(DocumentJournalRecords, TheEmptyProjectionIsStaleAndEmpty)
{
    const ArtifactDocumentProjection empty;
    // A projection that has loaded nothing begins with its readiness marked stale, although there
    // is no readiness yet.
    EXPECT_TRUE(empty.readinessStale);
    EXPECT_FALSE(empty.admittingLocalChanges);
    // One check for five members: it fails as soon as a single one of them is set.
    EXPECT_FALSE(empty.accepted || empty.document || empty.readiness || empty.failure || empty.lastAcceptedOperationID);
    EXPECT_TRUE(empty.pending.empty() && empty.journalOperationIDs.empty());
}

// The settled ids and the operations' ids together, whatever their variants
// (which QUuid orders first) and however they interleave.
TEST(DocumentJournalRecords, JournalOperationIDsHoldTheSettledAndTheOperationsIDs)
{
    // Several ids agree in all but one group, so ordering that skipped a group would lose one of
    // them. The null id is included as an ordinary value.
    const std::vector<QUuid> ids{
        QUuid(),                                                        // null
        QUuid(QStringLiteral("{7fffffff-0000-0000-7fff-000000000000}")), // NCS
        QUuid(QStringLiteral("{00000001-0000-4000-8000-000000000000}")), // DCE
        QUuid(QStringLiteral("{00000001-0000-4000-8000-000000000001}")),
        QUuid(QStringLiteral("{00000001-0000-4001-8000-000000000000}")),
        QUuid(QStringLiteral("{00000001-0001-4000-8000-000000000000}")),
        QUuid(QStringLiteral("{ffffffff-ffff-4fff-bfff-ffffffffffff}")),
        QUuid(QStringLiteral("{00000000-0000-0000-c000-000000000000}")), // Microsoft
        QUuid(QStringLiteral("{00000000-0000-0000-e000-000000000000}")), // reserved
        documentJournalID(1),
        documentJournalID(2),
    };
    // The number decides how the eleven ids are split: 1 settles them all, 2 settles six and
    // leaves five operations, 3 settles four and leaves seven, and 0 settles none. Both one-sided
    // journals are covered this way, as well as two interleaved ones.
    for (int settledEvery : {1, 2, 3, 0}) {
        DocumentJournal journal;
        std::set<QUuid> expected;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // From the end, so the operations are not in order either.
            const QUuid& id = ids[ids.size() - 1 - i];
            // The test for zero must come first, as the remainder by zero would be undefined.
            if (settledEvery > 0 && i % static_cast<std::size_t>(settledEvery) == 0)
                journal.settledOperationIDs.insert(id);
            else
                journal.operations.push_back(PendingDocumentOperation::make(DocumentOperationPayload::refresh(id)));
            expected.insert(id);
        }
        // Each id lies on exactly one side, so the result must equal the whole list however it was
        // split.
        EXPECT_EQ(journal.journalOperationIDs(), expected) << settledEvery;
    }
}

// The coder keeps what it wrote and read; whatever the journal went through,
// its bytes are those of encoding the whole journal, and they read back as it.
TEST(DocumentJournalCoder, WritesWhatEncodingTheWholeJournalWritesAsTheJournalChanges)
{
    const auto example = KestraneFoundation::decodeJSON<DocumentJournal>(documentJournalExample());
    struct Step {
        const char* name;
        std::function<void(DocumentJournal&)> change;
    };
    // The steps build on each other, so their order matters. After the append the operations are
    // 1, 2, 3 and 4; settling removes 2 and leaves 1, 3 and 4. The next step therefore replaces
    // operation 4, whose id stays while its value revision goes from 4 to 9. Text kept for an
    // operation by id alone would be out of date there.
    const std::vector<Step> steps{
        {"as stored", [](DocumentJournal&) {}},
        {"written again unchanged", [](DocumentJournal&) {}},
        {"an operation's sending state moved",
         [](DocumentJournal& j) {
             // Only fields outside the payload move, so the payload's text stays the same while
             // the operation's text must change.
             j.operations[0].dispatched = true;
             j.operations[0].attempts = 2;
             j.operations[0].status = Status::retry;
         }},
        {"an operation appended",
         [](DocumentJournal& j) { j.operations.push_back(documentJournalMutation(4, {documentJournalSetItem(documentJournalItem, 4)})); }},
        {"an operation settled",
         [](DocumentJournal& j) {
             // The id is copied into the settled set before the erase, because afterwards index 1
             // refers to the next operation. Leaving the operation in the list as well would make
             // the journal corrupt.
             j.settledOperationIDs.insert(j.operations[1].id);
             j.operations.erase(j.operations.begin() + 1);
         }},
        {"the same id with another payload",
         [](DocumentJournal& j) { j.operations.back() = documentJournalMutation(4, {documentJournalSetItem(documentJournalItem, 9)}); }},
        {"emptied", [](DocumentJournal& j) { j.operations.clear(); }},
    };
    // One coder serves all the steps, so whatever it keeps from one step is still there in the
    // next.
    DocumentJournalCoder coder;
    DocumentJournal journal = example;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(journal);
        const QByteArray bytes = coder.encoded(journal);
        EXPECT_EQ(bytes, KestraneFoundation::encodeJSONBytes(journal));
        // Each payload writes its own text: the same as its JSON object's.
        EXPECT_EQ(bytes, KestraneFoundation::serializeJSON(KestraneFoundation::encodeJSON(journal)));
        // Tells the coder which bytes belong to which journal. Both must come from the same state,
        // as the reads below expect these bytes to give this journal.
        coder.written(bytes, journal);
        EXPECT_EQ(coder.decoded(bytes), journal);
        EXPECT_EQ(coder.decoded(bytes), journal) << "read twice";
        // A new coder has nothing kept, so this shows that the bytes alone are enough to restore
        // the journal.
        EXPECT_EQ(DocumentJournalCoder().decoded(bytes), journal);
    }
}

TEST(DocumentJournalCoder, ReadsBytesItDidNotWriteAndRefusesBrokenOnes)
{
    const auto example = KestraneFoundation::decodeJSON<DocumentJournal>(documentJournalExample());
    DocumentJournalCoder coder;
    const QByteArray written = coder.encoded(example);
    // From here on the coder knows one pair of bytes and journal, against which the later reads
    // are set.
    coder.written(written, example);

    // Another writer's journal is read as it is, not as the one last written.
    DocumentJournal other = example;
    // Dropping the refresh gives a journal that is still valid but has different bytes.
    other.operations.pop_back();
    const QByteArray otherBytes = KestraneFoundation::encodeJSONBytes(other);
    EXPECT_EQ(coder.decoded(otherBytes), other);
    EXPECT_EQ(coder.decoded(otherBytes), other);
    // Reading the other journal in between must not spoil the reading of the earlier bytes.
    EXPECT_EQ(coder.decoded(written), example);

    // Bytes that do not decode, or decode to a journal that fails validation,
    // fail every time they are read.
    DocumentJournal duplicated = example;
    // The repeated id leaves the JSON well formed, so decoding succeeds and only validation can
    // refuse it.
    duplicated.operations.push_back(duplicated.operations.front());
    const QByteArray duplicatedBytes = KestraneFoundation::encodeJSONBytes(duplicated);
    // The first text breaks off in the middle of the operations, the second is complete but breaks
    // a rule. Each is read twice, so that a failed read cannot leave behind something that lets
    // the second one succeed.
    for (const QByteArray& broken : {QByteArray("{\"schemaVersion\":1,\"operations\":["), duplicatedBytes}) {
        EXPECT_ANY_THROW(coder.decoded(broken));
        EXPECT_ANY_THROW(coder.decoded(broken));
    }
    // A journal that fails validation is not written.
    EXPECT_THROW(coder.encoded(duplicated), DocumentContractError);
    // Neither the failed reads nor the refused write may disturb what the coder returns for good
    // bytes.
    EXPECT_EQ(coder.decoded(written), example);
}

TEST(DocumentRepositoryRules, AnEditWaitsForTheNewestOverlappingEarlierMutation)
{
    const QUuid item = documentJournalItem;
    const QUuid otherItem = documentJournalID(101);
    const QUuid row = documentJournalID(200);
    const QUuid cellA = documentJournalID(201);
    const QUuid cellB = documentJournalID(202);
    // Adding a row and the two renames name the item but no cell, which lets the cases below set
    // them against a cell edit and a whole-item edit.
    const DocumentChange addRow = DocumentChange::AddRow{item, 1, {documentJournalID(300), 0, {}}};
    const DocumentChange renameItem = DocumentChange::RenameItem{item, 1, QStringLiteral("Title")};
    const DocumentChange renameSection = DocumentChange::RenameSection{item, 1, QStringLiteral("Section")};
    // The expected maps are keyed by the new change's own target text, not by that of the earlier
    // edit it waits for.
    const auto target = [](const DocumentChange& change) { return change.target(); };

    // journal holds the earlier operations from oldest to newest, changes the new edit, and
    // expected one entry for each change that has to wait.
    struct Case {
        const char* name;
        std::vector<PendingDocumentOperation> journal;
        std::vector<DocumentChange> changes;
        std::map<QString, QUuid> expected;
    };
    const auto setA = documentJournalSetCell(item, row, cellA);
    auto failedEdit = documentJournalMutation(4, {setA});
    // Marking the edit as failed does not free later edits of the same cell from waiting for it.
    failedEdit.status = Status::failed;
    // Overlap is wider than an equal target: a cell edit waits for an added row of its item, and a
    // whole-item edit waits for a title. A title does not wait for a cell edit, and two different
    // cells do not wait for each other. With edits 1, 2 and 3 of one cell, only 3 is recorded.
    // Undos and refreshes in the journal are passed over, and a mutation of another item does not
    // block.
    const std::vector<Case> cases{
        {"same cell twice", {documentJournalMutation(1, {setA})}, {setA}, {{target(setA), documentJournalID(1)}}},
        {"another cell of the item", {documentJournalMutation(1, {documentJournalSetCell(item, row, cellB)})}, {setA}, {}},
        {"a cell after adding a row", {documentJournalMutation(1, {addRow})}, {setA}, {{target(setA), documentJournalID(1)}}},
        {"a title after a cell edit", {documentJournalMutation(1, {setA})}, {renameItem}, {}},
        {"a whole-item edit after a title",
         {documentJournalMutation(1, {renameItem})},
         {documentJournalSetItem(item)},
         {{target(documentJournalSetItem(item)), documentJournalID(1)}}},
        {"only the newest of three",
         {documentJournalMutation(1, {setA}), documentJournalMutation(2, {setA}), documentJournalMutation(3, {setA})},
         {setA},
         {{target(setA), documentJournalID(3)}}},
        {"undos, refreshes and other items are never waited for",
         {PendingDocumentOperation::make(DocumentOperationPayload::undo(documentJournalID(1), documentJournalID(9))),
          PendingDocumentOperation::make(DocumentOperationPayload::refresh(documentJournalID(2))),
          documentJournalMutation(3, {documentJournalSetItem(otherItem)})},
         {documentJournalSetItem(item)},
         {}},
        {"a failed edit is still waited for", {failedEdit}, {setA}, {{target(setA), documentJournalID(4)}}},
        {"two changes, two earlier edits",
         {documentJournalMutation(1, {setA}), documentJournalMutation(2, {documentJournalSetItem(otherItem)})},
         {setA, documentJournalSetItem(otherItem)},
         {{target(setA), documentJournalID(1)}, {target(documentJournalSetItem(otherItem)), documentJournalID(2)}}},
        {"a section rename claims the section", {documentJournalMutation(1, {renameSection})}, {renameSection},
         {{target(renameSection), documentJournalID(1)}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArtifactDocumentRepository::dependencies(c.changes, c.journal), c.expected) << c.name;
}

TEST(DocumentRepositoryRules, RetryDelaysCapBeforeTheJitter)
{
    // The factor is passed in, which makes the expected delay exact although real retries are
    // spread at random.
    struct Case {
        std::int64_t attempts;
        double factor;
        std::int64_t milliseconds;
    };
    // The delay starts at 1000 ms and doubles: attempt 5 gives 16000, and attempt 6 would give
    // 32000 but is held at 30000. The factor is applied after that limit, so 1.2 turns 30000 into
    // 36000, and the longest wait can exceed the cap. Zero attempts are treated like the first.
    const std::vector<Case> cases{{1, 1.0, 1000},  {2, 1.0, 2000},  {3, 1.0, 4000},  {4, 1.0, 8000},
                                  {5, 1.0, 16000}, {6, 1.0, 30000}, {9, 1.0, 30000}, {6, 1.2, 36000},
                                  {1, 0.8, 800},   {0, 1.0, 1000}};
    for (const auto& c : cases)
        EXPECT_EQ(ArtifactDocumentRepository::retryDelay(c.attempts, c.factor).count(), c.milliseconds)
            << c.attempts << " x " << c.factor;
    // The factor is random, so many draws are taken, and each must lie within a fifth of 1 either
    // way.
    for (int i = 0; i < 200; ++i) {
        // defaultJitter returns a function, and the second pair of parentheses calls it for one
        // factor.
        const double factor = ArtifactDocumentRepository::defaultJitter()();
        EXPECT_TRUE(factor >= 0.8 && factor <= 1.2) << factor;
    }
}

} // namespace DocumentJournalTests
