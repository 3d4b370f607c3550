/*
 * Pins the JSON form of the recording session records: the begin, retry and finish requests, the
 * session response with its segments, and the playback response. The tests encode a record and
 * look at the keys, or take valid JSON, change one key and check whether it still decodes. A
 * shared round-trip helper passes a record through serialized text and back, and the result must
 * equal the original. Together they fix which keys may be absent, which values are kept as exact
 * text and which are normalised as UUIDs.
 */
#include "LifecycleFixtures.h"

#include <KestraneDocuments/CaptureLifecycleModels/RecordingSessionRecords.h>

#include <gtest/gtest.h>

using namespace KestraneDocuments;
using KestraneFoundation::decodeJSON;
using KestraneFoundation::encodeJSON;
using KestraneFoundation::Json;
using KestraneFoundation::JSONDecodingError;
using KestraneDocumentsTests::lifecycleFixture;

namespace {

// Returns the keys in the order the object yields them. The expected list operationId,
// clientSessionId, recordedAt is not alphabetical, so the comparison also pins the order of
// writing.
std::vector<std::string> sessionRecordsKeysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

template <class T>
T sessionRecordsRoundTrip(const T& value)
{
    // Goes through real text instead of handing the Json object straight back, so a value that
    // text cannot carry would show up as a difference.
    return decodeJSON<T>(KestraneFoundation::parseJSON(KestraneFoundation::serializeJSON(encodeJSON(value))));
}

} // namespace

TEST(RecordingSessionRecords, BeginRequestWritesSourceDeviceOnlyWhenPresent)
{
    BeginRecordingSessionRequest request{"6a1d7a0c-1e0b-4b39-8f38-2b6c0d1e9f10", "client-1", "2026-03-04T09:15:00Z",
                                         std::nullopt};
    // An absent source device leaves its key out altogether; it is not written as null.
    EXPECT_EQ(sessionRecordsKeysOf(encodeJSON(request)), (std::vector<std::string>{"operationId", "clientSessionId", "recordedAt"}));
    request.sourceDevice = QStringLiteral("macos");
    EXPECT_EQ(encodeJSON(request)["sourceDevice"], "macos");
    EXPECT_EQ(sessionRecordsRoundTrip(request), request);
}

TEST(RecordingSessionRecords, OperationIdsAreTextKeptExactly)
{
    const BeginRecordingSessionRequest lower{"6a1d7a0c-1e0b-4b39-8f38-2b6c0d1e9f10", "c", "t", std::nullopt};
    BeginRecordingSessionRequest upper = lower;
    // The same UUID in another case makes an unequal request, because the operation ID is compared
    // and written as plain text.
    upper.operationId = lower.operationId.toUpper();
    EXPECT_NE(lower, upper);
    EXPECT_EQ(encodeJSON(upper)["operationId"], "6A1D7A0C-1E0B-4B39-8F38-2B6C0D1E9F10");
    // Not UUID text at all still reads: the command check is where it is refused.
    EXPECT_EQ(decodeJSON<RetryRecordingSessionRequest>(Json{{"operationId", "not-a-uuid"}}).operationId, "not-a-uuid");
}

TEST(RecordingSessionRecords, FinishRequestKeepsEmptyListsAndUpperCasesNoteIds)
{
    // Empty lists are written as [] and must not be dropped, since the reader insists on the keys.
    const FinishCaptureRequest empty{"op", 0, {}, {}, {}};
    const Json json = encodeJSON(empty);
    EXPECT_EQ(json, Json::parse(R"({"operationId":"op","durationMs":0,"segments":[],"requiredMediaUploadIds":[],"requiredNoteIds":[]})"));

    Json missingNotes = json;
    // An empty list is valid but an absent one is an error, so a sender cannot leave out the notes
    // unnoticed.
    missingNotes.erase("requiredNoteIds");
    EXPECT_THROW(decodeJSON<FinishCaptureRequest>(missingNotes), JSONDecodingError);

    // The upload ID has mixed case and the note ID lower case, to show that the two lists are
    // treated differently when written back.
    const Json withIds = Json::parse(R"({"operationId":"op","durationMs":5,"segments":[
        {"clientSegmentId":"c-0","sequence":0,"startMs":0,"endMs":5,"mimeType":"audio/wav","byteLength":9,"sha256":"ab"}],
        "requiredMediaUploadIds":["upload-Mixed-Case"],
        "requiredNoteIds":["3f2504e0-4f89-11d3-9a0c-0305e82c3301"]})");
    const auto request = decodeJSON<FinishCaptureRequest>(withIds);
    const Json written = encodeJSON(request);
    // Note IDs come back in upper case, whereas the upload ID below keeps its own spelling.
    EXPECT_EQ(written["requiredNoteIds"][0], "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(written["requiredMediaUploadIds"][0], "upload-Mixed-Case");
    EXPECT_EQ(written["segments"], withIds["segments"]);
    EXPECT_EQ(sessionRecordsRoundTrip(request), request);
}

TEST(RecordingSessionRecords, SessionFixtureReadsAndRoundTrips)
{
    const Json fixture = lifecycleFixture(QStringLiteral("recording-session.json"));
    const auto session = decodeJSON<RecordingSessionResponse>(fixture);
    // The capture ID is compared as text, so its lower case matters, while the session ID on the
    // next line is compared as a UUID value, in which case has no meaning.
    EXPECT_EQ(session.captureId, "3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    EXPECT_EQ(session.recordingSessionId, QUuid::fromString(QStringLiteral("0D9E8F7A-6B5C-4D3E-9F2A-1B0C9D8E7F6A")));
    ASSERT_EQ(session.segments.size(), 2u);
    EXPECT_EQ(session.segments[0].selectedSourceRevision, 3);
    EXPECT_FALSE(session.segments[1].selectedSourceRevision.has_value());
    EXPECT_FALSE(session.finishedAt.has_value());
    EXPECT_EQ(session.protocol, "segmented-v1");

    const Json written = encodeJSON(session);
    // Optional values that are not set are left out of the written object, at the top level and
    // inside a segment alike.
    EXPECT_FALSE(written.contains("finishedAt"));
    EXPECT_FALSE(written.contains("serverHint"));
    EXPECT_FALSE(written["segments"][1].contains("selectedSourceRevision"));
    EXPECT_EQ(written["recordingSessionId"], "0D9E8F7A-6B5C-4D3E-9F2A-1B0C9D8E7F6A");
    EXPECT_EQ(sessionRecordsRoundTrip(session), session);
}

TEST(RecordingSessionRecords, SessionRequiredAndOptionalKeys)
{
    const Json fixture = lifecycleFixture(QStringLiteral("recording-session.json"));
    // Each key is removed alone from a fresh copy of the fixture, so a failure names the one key
    // that the reader wrongly requires.
    for (const char* optional : {"selectedFinalTranscriptRevision", "finishedAt", "sourceDevice", "finishOperationId",
                                 "failureReason", "jobId", "recordingUrl"}) {
        Json json = fixture;
        json.erase(optional);
        EXPECT_NO_THROW(decodeJSON<RecordingSessionResponse>(json)) << optional;
    }
    for (const char* required : {"protocol", "finalizationPhase", "initialSession", "segments", "missingSegmentIds"}) {
        Json json = fixture;
        json.erase(required);
        EXPECT_THROW(decodeJSON<RecordingSessionResponse>(json), JSONDecodingError) << required;
        // Assigning puts the erased key back with a null value: for a required key, null is
        // refused just like absence.
        json[required] = nullptr;
        EXPECT_THROW(decodeJSON<RecordingSessionResponse>(json), JSONDecodingError) << required;
    }

    struct Case {
        const char* key;
        Json value;
        bool reads;
    };
    // Numbers are neither rounded nor parsed from strings: 1.5 and "95250" are both refused as a
    // duration. 9223372036854775807 is the largest signed 64-bit value and reads, while one more
    // must fail instead of wrapping to a negative number. Of the identifiers, only the session ID
    // has to be a UUID; the artifact ID may even be empty.
    const std::vector<Case> cases{
        {"recordingSessionId", "not-a-session", false},
        {"captureId", "any text at all", true},
        {"artifactId", "", true},
        {"durationMs", 1.5, false},
        {"durationMs", "95250", false},
        {"assemblyComplete", "true", false},
        {"contentSequence", 9223372036854775807LL, true},
        {"mediaSequence", 9223372036854775808ULL, false},
    };
    for (const Case& c : cases) {
        Json json = fixture;
        json[c.key] = c.value;
        if (c.reads)
            EXPECT_NO_THROW(decodeJSON<RecordingSessionResponse>(json)) << c.key << " " << c.value.dump();
        else
            EXPECT_THROW(decodeJSON<RecordingSessionResponse>(json), JSONDecodingError) << c.key << " " << c.value.dump();
    }
}

TEST(RecordingSessionRecords, SegmentRevisionNullEqualsMissing)
{
    const Json segment = lifecycleFixture(QStringLiteral("recording-session.json"))["segments"][1];
    Json withoutKey = segment;
    // Erasing makes sure the key is absent in the second copy; both forms must decode to equal
    // segments.
    withoutKey.erase("selectedSourceRevision");
    EXPECT_EQ(decodeJSON<CaptureSegmentResponse>(segment), decodeJSON<CaptureSegmentResponse>(withoutKey));
}

TEST(RecordingSessionRecords, PlaybackUrlMustFormAURL)
{
    const Json fixture = lifecycleFixture(QStringLiteral("recording-playback.json"));
    const auto playback = decodeJSON<RecordingPlaybackResponse>(fixture);
    EXPECT_EQ(playback.id(), playback.recordingSessionId);
    EXPECT_EQ(playback.url.host(), "media.example.com");
    EXPECT_EQ(sessionRecordsRoundTrip(playback), playback);
    // The URL is written back with the text it was read from, not in a re-encoded form.
    EXPECT_EQ(encodeJSON(playback)["url"], fixture["url"]);

    // "%zz" is no valid escape, since z is not a hex digit, and 42 is not even a string. All of
    // these fail while decoding, so no playback record with an unusable URL comes into being.
    for (const Json& bad : {Json("not a url"), Json(""), Json("https://host/%zz"), Json(42)}) {
        Json json = fixture;
        json["url"] = bad;
        EXPECT_THROW(decodeJSON<RecordingPlaybackResponse>(json), JSONDecodingError) << bad.dump();
    }
    // A reference without a scheme still reads; the playback read refuses it.
    Json relative = fixture;
    relative["url"] = "recordings/0d9e8f7a.m4a";
    EXPECT_NO_THROW(decodeJSON<RecordingPlaybackResponse>(relative));
}
