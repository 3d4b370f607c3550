// Input, submission, destination and publication-request records.
#include "LifecycleFixtures.h"

#include <KestraneDocuments/CaptureLifecycleModels/ArtifactSubmissionResult.h>
#include <KestraneDocuments/CaptureLifecycleModels/CaptureActionRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/CaptureCreationRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/CaptureDestinationRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/CaptureInputRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/CapturePublicationRequests.h>
#include <KestraneDocuments/CaptureLifecycleModels/OriginalVideoPlaybackResponse.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <gtest/gtest.h>

using namespace KestraneDocuments;
using KestraneFoundation::decodeJSON;
using KestraneFoundation::encodeJSON;
using KestraneFoundation::Json;
using KestraneFoundation::JSONDecodingError;
using KestraneDocumentsTests::lifecycleFixture;

namespace {

// Returns the keys in the order the object iterates them, without sorting. Callers compare against
// lists such as operationId, captureId, title, which isn't alphabetical, so they pin the order in
// which fields are written as well as which fields are present.
std::vector<std::string> recordsKeysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Sends a value through encoding, serialized text, parsing and decoding, so a loss in the text
// form shows up as well as one in the JSON tree. The result is only as telling as T's equality: a
// field that operator== ignored could be dropped unnoticed.
template <class T>
T recordsRoundTrip(const T& value)
{
    return decodeJSON<T>(KestraneFoundation::parseJSON(KestraneFoundation::serializeJSON(encodeJSON(value))));
}

// QUuid::fromString answers malformed text with a null id and raises no error. A mistyped literal
// would therefore not stop a test here; it would turn into the null UUID and could even compare
// equal to another mistyped one.
QUuid recordsUUID(const char* text)
{
    return QUuid::fromString(QLatin1String(text));
}

} // namespace

// ---------------------------------------------------------------------------
// Inputs

TEST(CaptureInputRecords, InputsFixtureReadsAndRoundTrips)
{
    const auto response = decodeJSON<ArtifactInputsResponse>(lifecycleFixture(QStringLiteral("artifact-inputs.json")));
    // An ASSERT, because the lines below index both inputs; with fewer than two they would read
    // past the end of the vector.
    ASSERT_EQ(response.inputs.size(), 2u);
    EXPECT_EQ(response.inputs[0].title, "Site walk, level 3");
    EXPECT_FALSE(response.inputs[1].title.has_value());
    EXPECT_EQ(recordsRoundTrip(response), response);

    const Json written = encodeJSON(response.inputs[0]);
    // An unset optional leaves its key out of the written object instead of writing null. The
    // second input shows the same for title.
    EXPECT_FALSE(written.contains("sourcePublicId"));
    // UUIDs are written in upper case. The comparison is against JSON text, so letter case counts
    // here, unlike in comparisons between QUuid values.
    EXPECT_EQ(written["id"], "5E3C1A2B-0F4D-4C6E-8A9B-7D1E2F3A4B5C");
    EXPECT_FALSE(encodeJSON(response.inputs[1]).contains("title"));
}

// Pins which id stands for an input's source. A public id wins when there is one; otherwise the
// source text is used if it is a bare hyphenated UUID in either letter case; any other text gives
// no id.
TEST(CaptureInputRecords, EvidenceSourceID)
{
    const QUuid artifact = recordsUUID("b7e5a0c2-93d1-4f6a-8e2b-1c0d9f8e7a6b");
    const QUuid publicId = recordsUUID("d2e3f4a5-b6c7-4d8e-9f0a-1b2c3d4e5f60");
    // Builds a descriptor in which only the source text and the public id vary. The remaining ids
    // are random, so an answer taken from one of them would not match the expected values.
    const auto input = [](QString source, std::optional<QUuid> publicId) {
        return ArtifactInputDescriptor(QUuid::createUuid(), std::move(source), QUuid::createUuid(), 1, "f", true, 1,
                                       true, false, std::nullopt, publicId);
    };
    EXPECT_EQ(input("B7E5A0C2-93D1-4F6A-8E2B-1C0D9F8E7A6B", std::nullopt).evidenceSourceID(), artifact);
    EXPECT_EQ(input("b7e5a0c2-93d1-4f6a-8e2b-1c0d9f8e7a6b", std::nullopt).evidenceSourceID(), artifact);
    EXPECT_EQ(input("legacy-note-42", std::nullopt).evidenceSourceID(), std::nullopt);
    // QUuid::fromString by itself accepts braces, so this case fails if the source text is handed
    // straight to it without a check of its form.
    EXPECT_EQ(input("{b7e5a0c2-93d1-4f6a-8e2b-1c0d9f8e7a6b}", std::nullopt).evidenceSourceID(), std::nullopt);
    // The source text is a valid UUID too, but a different one from publicId, so the result shows
    // which of the two takes precedence.
    EXPECT_EQ(input("B7E5A0C2-93D1-4F6A-8E2B-1C0D9F8E7A6B", publicId).evidenceSourceID(), publicId);
}

TEST(CaptureInputRecords, ReadingFailures)
{
    const Json input = lifecycleFixture(QStringLiteral("artifact-inputs.json"))["inputs"][0];
    // One wrong value per key, with no coercion allowed: null is not false, the text "2" is not
    // the number 2, 1 is not true, and 1.5 is not cut down to 1. An id that is not a UUID is an
    // error, not a null id.
    for (const auto& [key, value] : std::vector<std::pair<const char*, Json>>{
             {"accessible", nullptr}, {"revision", "2"}, {"snapshotId", "nope"}, {"active", 1}, {"sourceRevision", 1.5}}) {
        // Each round breaks a fresh copy, so exactly one key is wrong and the exception can be put
        // down to the key named in the message.
        Json broken = input;
        broken[key] = value;
        EXPECT_THROW(decodeJSON<ArtifactInputDescriptor>(broken), JSONDecodingError) << key;
    }
    // Unknown keys are ignored on reading: the descriptor with the extra object equals the one
    // without it. A sender can add fields without making this reader fail.
    Json unknown = input;
    unknown["somethingNew"] = {{"a", 1}};
    EXPECT_EQ(decodeJSON<ArtifactInputDescriptor>(unknown), decodeJSON<ArtifactInputDescriptor>(input));

    // An empty list is a valid answer with no inputs, whereas a missing list is an error. Treating
    // the second like the first would make an incomplete answer look like an artifact without
    // inputs.
    EXPECT_TRUE(decodeJSON<ArtifactInputsResponse>(Json{{"artifactId", "a"}, {"inputs", Json::array()}}).inputs.empty());
    EXPECT_THROW(decodeJSON<ArtifactInputsResponse>(Json{{"artifactId", "a"}}), JSONDecodingError);
}

TEST(CaptureInputRecords, MutationBodiesAndAnswer)
{
    // The id is given in lower case and expected back in upper case, so the body's spelling comes
    // from the encoder and not from the text the id was parsed from.
    const InputMutationRequest request{recordsUUID("3f2504e0-4f89-11d3-9a0c-0305e82c3301")};
    EXPECT_EQ(encodeJSON(request), Json({{"operationId", "3F2504E0-4F89-11D3-9A0C-0305E82C3301"}}));
    // The source artifact id is free text, not a UUID. The mixed-case "Source-a" has to survive
    // the round trip unchanged, so the upper-casing applied to UUIDs must not reach this field.
    const AttachInputRequest attach{request.operationId, "Source-a"};
    EXPECT_EQ(recordsKeysOf(encodeJSON(attach)), (std::vector<std::string>{"operationId", "sourceArtifactId"}));
    EXPECT_EQ(recordsRoundTrip(attach), attach);

    // The answer is put together from a lower-case operation id and the fixture's second input,
    // the one with a public id. Decoded ids compare by value, so the letter case of the answer
    // doesn't matter when it is matched to its request.
    const Json answer{{"operationId", "3f2504e0-4f89-11d3-9a0c-0305e82c3301"},
                      {"input", lifecycleFixture(QStringLiteral("artifact-inputs.json"))["inputs"][1]}};
    const auto response = decodeJSON<InputMutationResponse>(answer);
    EXPECT_EQ(response.operationId, request.operationId);
    EXPECT_EQ(response.input.sourcePublicId, recordsUUID("d2e3f4a5-b6c7-4d8e-9f0a-1b2c3d4e5f60"));
    EXPECT_EQ(recordsRoundTrip(response), response);
}

// ---------------------------------------------------------------------------
// Submissions

TEST(ArtifactSubmissionResult, FixtureReadsAndRoundTrips)
{
    const Json fixture = lifecycleFixture(QStringLiteral("submission.json"));
    const auto submission = decodeJSON<ArtifactSubmissionResult>(fixture);
    EXPECT_EQ(submission.status, ArtifactSubmissionResult::Status::submitted);
    ASSERT_EQ(submission.destinations.size(), 2u);
    // The rows are optional, hence the arrow; at() then checks the index. A row's status is
    // compared as plain text, while the submission and its destinations have enum statuses.
    EXPECT_EQ(submission.destinations[0].rows->at(1).status, "queued");
    EXPECT_EQ(submission.destinations[1].code, "remote_rejected");
    EXPECT_FALSE(submission.destinations[1].externalLinks.has_value());
    EXPECT_EQ(submission.destinations[1].id(), submission.destinations[1].destinationId);
    EXPECT_EQ(recordsRoundTrip(submission), submission);

    const Json written = encodeJSON(submission);
    // The second destination has an empty rows array that is written back as empty, while its
    // missing externalLinks stays missing. Both could be taken for "nothing there", but they are
    // kept apart.
    EXPECT_EQ(written["destinations"][1]["rows"], Json::array());
    EXPECT_FALSE(written["destinations"][1].contains("externalLinks"));
    EXPECT_FALSE(written["destinations"][0]["rows"][0].contains("message"));
    // The timestamp comes back with its milliseconds and its Z. A reader that rounded to whole
    // seconds would change the .123 part.
    EXPECT_EQ(written["createdAt"], "2026-03-04T10:00:00.123Z");
}

// Rows are an optional list, so "no rows given" and "given, but none" are two values. They differ
// in equality and in the written JSON, and the empty list is still a list after a round trip.
TEST(ArtifactSubmissionResult, RowsAbsentAndEmptyDiffer)
{
    ArtifactSubmissionResult::Destination without{recordsUUID("11111111-2222-4333-8444-555555555555"), "Log",
                                                  ArtifactSubmissionResult::Destination::Status::failed};
    ArtifactSubmissionResult::Destination empty = without;
    empty.rows = std::vector<ArtifactSubmissionResult::Row>{};
    EXPECT_FALSE(encodeJSON(without).contains("rows"));
    EXPECT_EQ(encodeJSON(empty)["rows"], Json::array());
    EXPECT_NE(without, empty);
    EXPECT_EQ(recordsRoundTrip(empty), empty);
}

// The submission and its destinations have separate sets of status strings. "unconfirmed" is read
// for a destination but refused for the submission as a whole, so the two enums can't share one
// parser.
TEST(ArtifactSubmissionResult, StatusStrings)
{
    const Json fixture = lifecycleFixture(QStringLiteral("submission.json"));
    Json destination = fixture;
    destination["destinations"][0]["status"] = "unconfirmed";
    EXPECT_EQ(decodeJSON<ArtifactSubmissionResult>(destination).destinations[0].status,
              ArtifactSubmissionResult::Destination::Status::unconfirmed);
    // Matching is exact: other letter case and empty text are errors, and no fallback status is
    // chosen for text that isn't recognized.
    for (const char* bad : {"unconfirmed", "Failed", "SUBMITTED", ""}) {
        Json whole = fixture;
        whole["status"] = bad;
        EXPECT_THROW(decodeJSON<ArtifactSubmissionResult>(whole), JSONDecodingError) << bad;
    }
    Json fraction = fixture;
    // Revisions are whole numbers. Reading 7.5 as 7 would let a submission match revision 7 in
    // confirms().
    fraction["documentRevision"] = 7.5;
    EXPECT_THROW(decodeJSON<ArtifactSubmissionResult>(fraction), JSONDecodingError);
    Json noDestinations = fixture;
    noDestinations.erase("destinations");
    EXPECT_THROW(decodeJSON<ArtifactSubmissionResult>(noDestinations), JSONDecodingError);
}

// A submission confirms a revision for a set of destinations when its own status is submitted, the
// revision is the same, the set is not empty, and every id in it has a submitted entry.
TEST(ArtifactSubmissionResult, Confirms)
{
    using Status = ArtifactSubmissionResult::Status;
    using DStatus = ArtifactSubmissionResult::Destination::Status;
    const QUuid a = recordsUUID("11111111-2222-4333-8444-555555555555");
    const QUuid b = recordsUUID("66666666-7777-4888-9999-aaaaaaaaaaaa");
    ArtifactSubmissionResult submission;
    submission.status = Status::submitted;
    submission.documentRevision = 7;
    submission.destinations = {{a, "A", DStatus::submitted}, {b, "B", DStatus::failed}};

    EXPECT_TRUE(submission.confirms(7, {a}));
    // Destination b failed, so asking for a and b together is refused although a alone is
    // confirmed. A partly successful submission confirms just the part that went through.
    EXPECT_FALSE(submission.confirms(7, {a, b}));
    EXPECT_FALSE(submission.confirms(8, {a}));
    // An empty set is refused explicitly. A plain "all of them are submitted" check is true for no
    // elements and would confirm a submission nobody asked about.
    EXPECT_FALSE(submission.confirms(7, {}));

    // Listed twice under one id: one submitted entry is enough.
    ArtifactSubmissionResult twice = submission;
    twice.destinations.push_back({b, "B again", DStatus::submitted});
    EXPECT_TRUE(twice.confirms(7, {a, b}));

    ArtifactSubmissionResult submitting = submission;
    submitting.status = Status::submitting;
    // Every destination is set to submitted, so the only thing left to refuse the answer is the
    // overall status, which is still submitting.
    for (auto& d : submitting.destinations)
        d.status = DStatus::submitted;
    EXPECT_FALSE(submitting.confirms(7, {a}));
}

// A new submission is allowed here for a failed one that can't be retried and has no destination
// still open. The base case satisfies all of that, and each variant below changes one condition.
TEST(ArtifactSubmissionResult, CanSubmitCurrentOutput)
{
    using Status = ArtifactSubmissionResult::Status;
    using DStatus = ArtifactSubmissionResult::Destination::Status;
    ArtifactSubmissionResult failed;
    failed.status = Status::failed;
    failed.canRetry = false;
    // One destination went through and one failed. Both are settled outcomes, so neither holds
    // back a new submission.
    failed.destinations = {{QUuid::createUuid(), "A", DStatus::submitted}, {QUuid::createUuid(), "B", DStatus::failed}};
    EXPECT_TRUE(failed.canSubmitCurrentOutput());

    auto retryable = failed;
    retryable.canRetry = true;
    EXPECT_FALSE(retryable.canSubmitCurrentOutput());
    // An unconfirmed or submitting destination may still go through, so submitting the current
    // output beside it could deliver twice. One open entry is enough to refuse, even with the
    // other one settled.
    for (auto pending : {DStatus::unconfirmed, DStatus::submitting}) {
        auto open = failed;
        open.destinations[1].status = pending;
        EXPECT_FALSE(open.canSubmitCurrentOutput());
    }
    auto submitted = failed;
    submitted.status = Status::submitted;
    EXPECT_FALSE(submitted.canSubmitCurrentOutput());
    // Without destinations nothing can be open, so the answer stays true. This is the reverse of
    // confirms(), where an empty set gives false.
    auto none = failed;
    none.destinations.clear();
    EXPECT_TRUE(none.canSubmitCurrentOutput());
}

// ---------------------------------------------------------------------------
// Destinations and publication bodies

namespace {

// Builds a destination with fixed fields apart from the requirements and the active flag. The five
// ids all differ, so a request that swapped two of them would fail the comparison.
DestinationResponse destinationWith(DocumentJSON::Object requirements, bool active = true)
{
    return DestinationResponse{recordsUUID("80000000-0000-4000-8000-000000000001"),
                               recordsUUID("40000000-0000-4000-8000-000000000001"),
                               recordsUUID("30000000-0000-4000-8000-000000000001"),
                               recordsUUID("50000000-0000-4000-8000-000000000001"),
                               recordsUUID("60000000-0000-4000-8000-000000000001"),
                               3,
                               QStringLiteral("req-fp"),
                               std::move(requirements),
                               QStringLiteral("2026-03-04T08:00:00Z"),
                               active};
}

} // namespace

// The refresh request is built from the stored destination: its binding, project, connection and
// link ids, plus the selector object found inside its requirements. Only the operation id comes
// from the caller.
TEST(CaptureDestinationRecords, RequirementsRefreshResendsTheSelector)
{
    const DocumentJSON::Object selector{{QStringLiteral("companyId"), DocumentJSON::fromString("4412")}};
    // The requirements also hold a "fields" entry. The expected request carries the selector
    // alone, so passing on the whole requirements object would fail here.
    const DestinationResponse destination = destinationWith(
        {{QStringLiteral("selector"), DocumentJSON::fromObject(selector)},
         {QStringLiteral("fields"), DocumentJSON::fromArray({DocumentJSON::fromString("hours")})}});
    const QUuid op = QUuid::createUuid();
    const BindDestinationRequest request = destination.requirementsRefreshRequest(op);
    EXPECT_EQ(request, (BindDestinationRequest{op, destination.definitionBindingId, destination.projectId,
                                               destination.connectionId, destination.projectExternalLinkId, selector}));

    // An empty selector object is valid and is sent as {}. What counts is that the selector is an
    // object, not that it has entries, so a check for emptiness must not replace the check of its
    // type.
    const auto refreshed = destinationWith({{QStringLiteral("selector"), DocumentJSON::fromObject({})}})
                               .requirementsRefreshRequest(op);
    EXPECT_TRUE(refreshed.selector.empty());
    EXPECT_EQ(encodeJSON(refreshed)["selector"], Json::object());

    // Every case has to fail with the same contract error, including the inactive destination,
    // whose selector is perfectly valid. The empty requirements cover a missing key, and the rest
    // cover a selector of another JSON type.
    const std::vector<std::pair<const char*, DestinationResponse>> failing{
        {"inactive", destinationWith({{QStringLiteral("selector"), DocumentJSON::fromObject(selector)}}, false)},
        {"empty requirements", destinationWith({})},
        {"null selector", destinationWith({{QStringLiteral("selector"), DocumentJSON::null()}})},
        {"array selector", destinationWith({{QStringLiteral("selector"), DocumentJSON::fromArray({})}})},
        {"string selector", destinationWith({{QStringLiteral("selector"), DocumentJSON::fromString("x")}})},
        {"number selector", destinationWith({{QStringLiteral("selector"), DocumentJSON::fromNumber(1)}})},
    };
    for (const auto& [name, d] : failing) {
        try {
            d.requirementsRefreshRequest(op);
            // Reached only if the call returned normally. ADD_FAILURE records the case by name and
            // lets the loop go on to the others.
            ADD_FAILURE() << name;
        } catch (const DocumentContractError& error) {
            EXPECT_TRUE(error.isInvalid("destination_requirements_selector")) << name;
        }
    }
}

TEST(CaptureDestinationRecords, DestinationJSON)
{
    // Null is used in two places with different meanings. For the known field checkedAt it reads
    // as absent, but inside the free-form requirements it is data and has to be kept.
    // requirementsFingerprint is left out altogether and reads as absent too.
    const Json json = Json::parse(R"({
        "id": "80000000-0000-4000-8000-000000000001",
        "definitionBindingId": "40000000-0000-4000-8000-000000000001",
        "projectId": "30000000-0000-4000-8000-000000000001",
        "connectionId": "50000000-0000-4000-8000-000000000001",
        "projectExternalLinkId": "60000000-0000-4000-8000-000000000001",
        "revision": 3,
        "requirements": {"selector": {"companyId": 4412}, "required": ["hours", null]},
        "checkedAt": null,
        "active": true})");
    const auto destination = decodeJSON<DestinationResponse>(json);
    EXPECT_FALSE(destination.checkedAt.has_value());
    EXPECT_FALSE(destination.requirementsFingerprint.has_value());
    EXPECT_EQ(recordsRoundTrip(destination), destination);
    const Json written = encodeJSON(destination);
    EXPECT_FALSE(written.contains("checkedAt"));
    // The null in the second place of the nested array must survive; dropping it would shorten the
    // list and shift whatever followed.
    EXPECT_EQ(written["requirements"]["required"][1], nullptr);

    Json noRequirements = json;
    noRequirements.erase("requirements");
    EXPECT_THROW(decodeJSON<DestinationResponse>(noRequirements), JSONDecodingError);
    Json arrayRequirements = json;
    // Requirements must be present and must be an object. An empty array is refused and not taken
    // for an empty object.
    arrayRequirements["requirements"] = Json::array();
    EXPECT_THROW(decodeJSON<DestinationResponse>(arrayRequirements), JSONDecodingError);
}

TEST(CaptureDestinationRecords, PublicationBodies)
{
    const QUuid op = recordsUUID("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    // The boolean picks the mode sent to the service: true becomes "retry_failed" and false
    // becomes "reconcile". The strings are part of the request format, so both are spelled out.
    EXPECT_EQ(encodeJSON(ResumePublicationRequest::resuming(op, true))["mode"], "retry_failed");
    EXPECT_EQ(encodeJSON(ResumePublicationRequest::resuming(op, false))["mode"], "reconcile");

    const ResolvePublicationRequest resolve{op, "fp", "remote", {{"row-1", "hours", "keep_remote"}}};
    EXPECT_EQ(encodeJSON(resolve)["choices"][0], Json({{"rowKey", "row-1"}, {"field", "hours"}, {"choice", "keep_remote"}}));
    EXPECT_EQ(recordsRoundTrip(resolve), resolve);
    // The empty row list and the false flag are both written out. Neither is a default that may be
    // left off, so the receiver sees an explicit value for each.
    const RecreatePublicationRequest recreate{op, "fp", {}, false};
    EXPECT_EQ(encodeJSON(recreate)["rowKeys"], Json::array());
    EXPECT_EQ(encodeJSON(recreate)["includeChildRecords"], false);
    EXPECT_EQ(recordsRoundTrip(recreate), recreate);
    const PreparePublicationRequest prepare{op, 7, false};
    EXPECT_EQ(recordsRoundTrip(prepare), prepare);
    // The revision and the flag are valid here, so the exception can only come from the operation
    // id, which is not a UUID.
    EXPECT_THROW(decodeJSON<PreparePublicationRequest>(Json{{"operationId", "x"}, {"expectedDocumentRevision", 1},
                                                            {"publishCurrentOutput", true}}),
                 JSONDecodingError);

    // Two previews that differ only in a field value, 8 against 9 hours, share one id but are not
    // equal. The id can therefore follow a record across changes, while equality tells that its
    // content has changed.
    const Json preview{{"rowKey", "row-1"}, {"operationKey", "create_log"}, {"fields", {{"hours", 8}}}};
    const auto first = decodeJSON<PublicationPreviewRecord>(preview);
    Json otherFields = preview;
    otherFields["fields"]["hours"] = 9;
    const auto second = decodeJSON<PublicationPreviewRecord>(otherFields);
    EXPECT_EQ(first.id(), second.id());
    EXPECT_NE(first, second);
}

// ---------------------------------------------------------------------------
// Creation and action requests

TEST(CaptureCreationRecords, RequestKeysAndPresence)
{
    const QUuid op = recordsUUID("10000000-0000-4000-8000-00000000000c");
    const QUuid capture = recordsUUID("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    // Only the three required values are set. The key list below shows that unset optionals aren't
    // written, and its order is the written order, not the alphabetical one.
    const CreateLivingCaptureRequest minimal{op, capture, QStringLiteral("Audio capture")};
    EXPECT_EQ(recordsKeysOf(encodeJSON(minimal)), (std::vector<std::string>{"operationId", "captureId", "title"}));
    EXPECT_EQ(encodeJSON(minimal)["captureId"], "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(recordsRoundTrip(minimal), minimal);

    auto noSave = minimal;
    // An explicit false is not the same as leaving the flag unset: it is written, and it makes the
    // request unequal. Omitting false values would lose the choice not to save the recording.
    noSave.shouldSaveRecording = false;
    EXPECT_EQ(encodeJSON(noSave)["shouldSaveRecording"], false);
    EXPECT_NE(noSave, minimal);

    // The same distinction for a list: an empty participant list is sent as [] and is still a
    // present list after reading, so it never becomes "not given".
    auto noPeople = minimal;
    noPeople.participants = std::vector<CaptureParticipant>{};
    EXPECT_EQ(encodeJSON(noPeople)["participants"], Json::array());
    EXPECT_EQ(recordsRoundTrip(noPeople), noPeople);
    EXPECT_NE(noPeople, minimal);

    // The operation id takes part in equality, so two requests with the same content under
    // different ids count as different requests.
    auto otherOperation = minimal;
    otherOperation.operationId = QUuid::createUuid();
    EXPECT_NE(otherOperation, minimal);

    // For an optional field an incoming null equals a missing key, although the encoder itself
    // never writes that null for this request.
    Json nullText = encodeJSON(minimal);
    nullText["text"] = nullptr;
    EXPECT_EQ(decodeJSON<CreateLivingCaptureRequest>(nullText), minimal);
}

TEST(CaptureCreationRecords, RequestReadingFailures)
{
    // Takes the payload of the fixture's third command, found under "create" and then "_0".
    // Reordering the commands in that fixture would break this lookup.
    const Json base = lifecycleFixture(QStringLiteral("commands.json"))[2]["create"]["_0"];
    const auto full = decodeJSON<CreateLivingCaptureRequest>(base);
    EXPECT_EQ(full.participants->size(), 2u);
    EXPECT_FALSE(full.participants->at(1).email.has_value());
    EXPECT_EQ(recordsRoundTrip(full), full);

    // Each function damages one field of its own copy of the complete request. Optional fields are
    // strict as well: when present, the policy version must be a whole number, the project id a
    // UUID and the participants an array. One bad participant fails the whole request.
    const std::vector<std::function<void(Json&)>> breakages{
        [](Json& j) { j["executionPolicyVersion"] = 2.5; },
        [](Json& j) { j["executionPolicyVersion"] = "2"; },
        [](Json& j) { j["shouldSaveRecording"] = "false"; },
        [](Json& j) { j["participants"] = Json::object(); },
        [](Json& j) { j["participants"][1].erase("isSelf"); },
        [](Json& j) { j["projectId"] = "project-1"; },
        [](Json& j) { j.erase("title"); },
    };
    for (const auto& breakIt : breakages) {
        Json json = base;
        breakIt(json);
        EXPECT_THROW(decodeJSON<CreateLivingCaptureRequest>(json), JSONDecodingError) << json.dump();
    }
}

TEST(CaptureCreationRecords, ParticipantEqualityAndHash)
{
    const CaptureParticipant withMail{"Ada", QStringLiteral("ada@example.com"), true};
    const CaptureParticipant withoutMail{"Ada", std::nullopt, true};
    // The email is present but holds a null QString, which differs from having no email. QString
    // treats null and empty text as equal, so the difference has to come from the optional around
    // it, in the hash as well as in equality.
    const CaptureParticipant emptyMail{"Ada", QString(), true};
    EXPECT_NE(withMail, withoutMail);
    EXPECT_NE(withoutMail, emptyMail);
    EXPECT_EQ(qHash(withMail), qHash(CaptureParticipant{withMail}));
    EXPECT_NE(qHash(withoutMail), qHash(emptyMail));
    // The first participant is inserted twice and the set ends up with two entries. QSet needs
    // equal values to have equal hashes, so equality and qHash have to be changed together.
    const QSet<CaptureParticipant> people{withMail, withoutMail, withMail};
    EXPECT_EQ(people.size(), 2);
}

TEST(CaptureActionRecords, RequestsAndProjectAnswer)
{
    // The confirmation flag is required and is written even when false. Reading a request without
    // it fails, so a missing confirmation is never assumed to be either answer. The optional
    // project id, by contrast, may be null or absent.
    const ApplyActionRequest apply{recordsUUID("10000000-0000-4000-8000-00000000000d"),
                                   recordsUUID("20000000-0000-4000-8000-000000000002"), false};
    EXPECT_EQ(recordsKeysOf(encodeJSON(apply)),
              (std::vector<std::string>{"operationId", "actionVersionId", "replaceOutputConfirmed"}));
    EXPECT_EQ(encodeJSON(apply)["replaceOutputConfirmed"], false);
    Json noConfirm = encodeJSON(apply);
    noConfirm.erase("replaceOutputConfirmed");
    EXPECT_THROW(decodeJSON<ApplyActionRequest>(noConfirm), JSONDecodingError);
    Json nullProject = encodeJSON(apply);
    nullProject["projectId"] = nullptr;
    EXPECT_EQ(decodeJSON<ApplyActionRequest>(nullProject), apply);

    const SetCaptureProjectRequest setProject{apply.operationId, recordsUUID("30000000-0000-4000-8000-000000000002"),
                                              QStringLiteral("2026-03-05")};
    EXPECT_EQ(recordsRoundTrip(setProject), setProject);

    // A count of zero is kept in the written answer and not treated as an unset field, and a
    // fractional count is refused.
    const Json answer{{"projectId", "30000000-0000-4000-8000-000000000002"}, {"boundDestinations", 0}};
    const auto project = decodeJSON<CaptureProjectResponse>(answer);
    EXPECT_EQ(recordsKeysOf(encodeJSON(project)), (std::vector<std::string>{"projectId", "boundDestinations"}));
    Json fraction = answer;
    fraction["boundDestinations"] = 1.5;
    EXPECT_THROW(decodeJSON<CaptureProjectResponse>(fraction), JSONDecodingError);
}

TEST(OriginalVideoPlaybackResponse, ReadsAndRoundTrips)
{
    const Json fixture = lifecycleFixture(QStringLiteral("original-video.json"));
    const auto video = decodeJSON<OriginalVideoPlaybackResponse>(fixture);
    EXPECT_EQ(video.id(), "src_video_1");
    // The duration may be unknown and is then left out when written, whereas the expiry time is
    // required. Without it a client could not tell how long the answer can be used.
    EXPECT_FALSE(video.durationSeconds.has_value());
    EXPECT_FALSE(encodeJSON(video).contains("durationSeconds"));
    EXPECT_EQ(recordsRoundTrip(video), video);
    Json missing = fixture;
    missing.erase("expiresInSeconds");
    EXPECT_THROW(decodeJSON<OriginalVideoPlaybackResponse>(missing), JSONDecodingError);
}

// ---------------------------------------------------------------------------
// Answers that carry documents

TEST(CaptureCreationRecords, ResponseCarriesBothDocuments)
{
    const Json fixture = lifecycleFixture(QStringLiteral("create-response.json"));
    const auto response = decodeJSON<CreateLivingCaptureResponse>(fixture);
    EXPECT_EQ(response.output.role, DocumentRole::output);
    EXPECT_EQ(response.liveNotes.role, DocumentRole::liveNotes);
    EXPECT_EQ(recordsRoundTrip(response), response);
    EXPECT_EQ(encodeJSON(response)["captureId"], "3F2504E0-4F89-11D3-9A0C-0305E82C3301");

    // The artifact id is free text, so even spaces and a slash are accepted, while the capture id
    // next to it is a UUID. Validating both the same way would reject answers that are valid now.
    Json anyArtifact = fixture;
    anyArtifact["artifactId"] = "not a uuid / at all";
    EXPECT_EQ(decodeJSON<CreateLivingCaptureResponse>(anyArtifact).artifactId, "not a uuid / at all");
    for (const char* required : {"liveNotes", "output", "captureId"}) {
        Json missing = fixture;
        missing.erase(required);
        EXPECT_THROW(decodeJSON<CreateLivingCaptureResponse>(missing), JSONDecodingError) << required;
    }
    // The fault sits inside the nested output document. Its decoding error reaches the caller, so
    // no response is returned with one good and one bad document.
    Json brokenDocument = fixture;
    brokenDocument["output"]["role"] = "draft";
    EXPECT_THROW(decodeJSON<CreateLivingCaptureResponse>(brokenDocument), JSONDecodingError);
}

TEST(CaptureActionRecords, ApplyActionResponse)
{
    const Json fixture = lifecycleFixture(QStringLiteral("apply-action-response.json"));
    const auto response = decodeJSON<ApplyActionResponse>(fixture);
    EXPECT_EQ(response.output.revision, 4);
    EXPECT_EQ(recordsRoundTrip(response), response);
    // An answer without a previous output snapshot is valid, and the missing id stays missing when
    // written again. The output document itself is required.
    Json first = fixture;
    first.erase("previousOutputSnapshotId");
    EXPECT_FALSE(decodeJSON<ApplyActionResponse>(first).previousOutputSnapshotId.has_value());
    EXPECT_FALSE(encodeJSON(decodeJSON<ApplyActionResponse>(first)).contains("previousOutputSnapshotId"));
    Json noOutput = fixture;
    noOutput.erase("output");
    EXPECT_THROW(decodeJSON<ApplyActionResponse>(noOutput), JSONDecodingError);
}

TEST(CaptureDestinationRecords, PublicationResponse)
{
    const Json fixture = lifecycleFixture(QStringLiteral("publication.json"));
    const auto publication = decodeJSON<PublicationResponse>(fixture);
    ASSERT_TRUE(publication.previewRecords.has_value());
    EXPECT_EQ(publication.previewRecords->at(0).fields.at(QStringLiteral("hours")), DocumentJSON::fromNumber(7.5));
    // The result object is empty yet has to be present: the erase of "result" further down makes
    // reading fail. It is written as {} and not left out like the unset optionals.
    EXPECT_TRUE(publication.result.empty());
    EXPECT_EQ(recordsRoundTrip(publication), publication);

    // All four optional keys are removed together and must not come back as null or as empty
    // values on writing.
    Json bare = fixture;
    for (const char* optional : {"previewRecords", "invocationId", "errorCode", "expiresAt"})
        bare.erase(optional);
    const auto withoutOptionals = decodeJSON<PublicationResponse>(bare);
    const Json written = encodeJSON(withoutOptionals);
    for (const char* optional : {"previewRecords", "invocationId", "errorCode", "expiresAt"})
        EXPECT_FALSE(written.contains(optional)) << optional;
    EXPECT_EQ(written["result"], Json::object());

    // Built from its first eleven fields, a publication has no preview.
    const PublicationResponse built{publication.id,          publication.operationId, publication.destinationId,
                                    publication.documentRevision, publication.status, publication.fingerprint,
                                    publication.snapshot,    std::nullopt,            {},
                                    std::nullopt,            std::nullopt};
    EXPECT_FALSE(built.previewRecords.has_value());

    Json noResult = fixture;
    noResult.erase("result");
    EXPECT_THROW(decodeJSON<PublicationResponse>(noResult), JSONDecodingError);
    // The snapshot is read as a record with required fields of its own, so losing "generation"
    // fails the whole publication.
    Json badSnapshot = fixture;
    badSnapshot["snapshot"].erase("generation");
    EXPECT_THROW(decodeJSON<PublicationResponse>(badSnapshot), JSONDecodingError);
}
