/*
 * Checks how the artifact detail answer and the records nested in it are decoded and written back:
 * people, capture context, transcript segments and speaker attributions. Missing or null lists and
 * flags take defaults and are then written explicitly, whereas a missing required member or a
 * wrong type anywhere inside fails the enclosing record. Round trips compare either values or
 * exact text, and exact text also fixes the member order. Each test decodes its own input, built
 * from the two helpers below or from literal text.
 */
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/ArtifactResponses.h>

using namespace KestraneMac;
using namespace KestraneMacTests;

namespace {

// Starts from a detail holding a minimal artifact and lays the given top-level members over it. An
// "artifact" key in members would replace the minimal one.
Json detailWith(const char* members)
{
    Json json = Json::object();
    json["artifact"] = minimalArtifactJSON();
    json.update(Json::parse(members));
    return json;
}

// A valid segment without speakerName, confidence number or score. Tests that alter it parse this
// text anew.
const char* segmentJSON = R"({"segmentId":"s1","speakerId":"sp","speakerLabel":"Speaker 1","source":"system",
    "startMs":1500,"endMs":2500,"text":"hello","attributionConfidence":"low","attributionMethod":"calendar_context"})";

} // namespace

TEST(ArtifactDetailRecord, AbsentListsAndFlagsDefaultAndAreAlwaysWritten)
{
    const auto detail = decodeJSON<ArtifactDetailResponse>(detailWith("{}"));
    EXPECT_TRUE(detail.media.empty());
    EXPECT_TRUE(detail.people.empty());
    EXPECT_FALSE(detail.canEditPeople || detail.canManagePeople || detail.assistantAvailable);
    const Json written = encodeValue(detail);
    // The input held nothing but the artifact, so the other five keys come from the defaults, and
    // their order is part of the expectation.
    EXPECT_EQ(keysOf(written), (std::vector<std::string>{"artifact", "media", "people", "canEditPeople",
                                                         "canManagePeople", "assistantAvailable"}));
    EXPECT_EQ(written["media"], Json::array());
    EXPECT_EQ(written["canEditPeople"], false);

    // An explicit null is treated like a missing member, both for a flag and for a list.
    EXPECT_FALSE(decodeJSON<ArtifactDetailResponse>(detailWith(R"({"canEditPeople":null,"media":null})")).canEditPeople);
    EXPECT_TRUE(decodeJSON<ArtifactDetailResponse>(detailWith(R"({"canManagePeople":true})")).canManagePeople);
}

TEST(ArtifactDetailRecord, WrongTypesAndFailingElementsFailTheDetail)
{
    // One defect per entry: a flag given as text, a person without isSelf, a person without state,
    // a media item without fileSize, and an object where a list belongs. The bad elements are not
    // skipped; they fail the whole detail.
    const std::vector<const char*> failing{
        R"({"canEditPeople":"true"})",
        R"({"people":[{"personId":"p","state":"external"}]})",
        R"({"people":[{"personId":"p","isSelf":false}]})",
        R"({"media":[{"artifactId":"a","mediaId":"m","fileName":"f","mimeType":"x","type":"photo","status":"ready"}]})",
        R"({"media":{}})",
    };
    for (const char* members : failing)
        EXPECT_THROW(decodeJSON<ArtifactDetailResponse>(detailWith(members)), KestraneFoundation::JSONDecodingError) << members;
    Json noArtifact = Json::object();
    EXPECT_THROW(decodeJSON<ArtifactDetailResponse>(noArtifact), KestraneFoundation::JSONDecodingError);
}

TEST(ArtifactPersonRecord, StatesAreOpenTextsAndRoundTrip)
{
    // State is kept as plain text, so the unknown "someday_new" survives reading and writing like
    // the known values.
    for (const char* state : {"organization_member", "kestrane", "external", "anonymous", "someday_new"}) {
        const std::string text = std::string(R"({"personId":"p1","speakerId":"sp","name":"Ana","state":")") + state
            + R"(","isSelf":true})";
        const auto person = decodeText<ArtifactPerson>(text);
        EXPECT_EQ(person.state, QString::fromUtf8(state));
        // Text equality holds because the input lists its members in the order the record writes
        // them; reordering the literal would break the check.
        EXPECT_EQ(encodeText(person), text);
    }
    EXPECT_FALSE(decodes<ArtifactPerson>(R"({"personId":"p1","state":"external","isSelf":"no"})"));
}

TEST(ArtifactCaptureContextRecord, EmptyObjectReadsWithEmptyListsAndWritesThem)
{
    const auto context = decodeText<ArtifactCaptureContext>("{}");
    EXPECT_EQ(context, ArtifactCaptureContext{});
    EXPECT_EQ(encodeText(context), R"({"participants":[],"speakerEvents":[]})");
    // Null lists also read as empty, giving a value equal to the one decoded from an empty object.
    EXPECT_EQ(decodeText<ArtifactCaptureContext>(R"({"participants":null,"speakerEvents":null})"), context);
}

TEST(ArtifactCaptureContextRecord, FullContextRoundTripsAndOrderMatters)
{
    // The two participants carry different optional members, so exact equality also shows that
    // absent ones are left out instead of being written as null.
    const std::string text = R"({"calendarEventId":"e","recurringEventId":"r","calendarConnectionId":"cc","calendarId":"c",)"
                             R"("meetingTitle":"M","scheduledStartAt":"2024-05-01T09:00:00Z","scheduledEndAt":"2024-05-01T10:00:00Z",)"
                             R"("organizerEmail":"o@x.test","meetingUrl":"https://meet.test/a","captureKind":"voice_note",)"
                             R"("expectedSpeakerCount":2,"participants":[{"name":"A","isOrganizer":true,"isSelf":false},)"
                             R"({"email":"b@x.test","responseStatus":"declined","isOrganizer":false,"isSelf":true,"source":"manual"}],)"
                             R"("speakerEvents":[{"speakerName":"A","source":"google_meet_active_speaker","startMs":0,"endMs":5,)"
                             R"("participantId":"pp","meetingUrl":"https://meet.test/a"}]})";
    const auto context = decodeText<ArtifactCaptureContext>(text);
    EXPECT_EQ(encodeText(context), text);

    // Participants compare as an ordered list: the same two people in the other order make a
    // different context.
    auto swapped = context;
    std::swap(swapped.participants[0], swapped.participants[1]);
    EXPECT_NE(swapped, context);

    // These fail for a participant without isOrganizer, a speaker event without endMs, and a
    // speaker count given as text.
    EXPECT_FALSE(decodes<ArtifactCaptureContext>(R"({"participants":[{"isSelf":false}]})"));
    EXPECT_FALSE(decodes<ArtifactCaptureContext>(R"({"speakerEvents":[{"speakerName":"A","source":"s","startMs":0}]})"));
    EXPECT_FALSE(decodes<ArtifactCaptureContext>(R"({"expectedSpeakerCount":"2"})"));
}

TEST(ArtifactTranscriptRecords, SegmentsRequireIntegersAndAttributionMethod)
{
    const auto segment = decodeText<ArtifactTranscriptSegment>(segmentJSON);
    EXPECT_FALSE(segment.speakerName);
    EXPECT_EQ(segment.startMs, 1500);
    EXPECT_EQ(decodeJSON<ArtifactTranscriptSegment>(encodeValue(segment)), segment);

    Json json = Json::parse(segmentJSON);
    // A fractional millisecond value is rejected, not rounded or cut to 1500.
    json["startMs"] = 1500.5;
    EXPECT_THROW(decodeJSON<ArtifactTranscriptSegment>(json), KestraneFoundation::JSONDecodingError);
    // Parsing again discards the previous change, so the next failure can come from nothing but
    // the missing attributionMethod.
    json = Json::parse(segmentJSON);
    json.erase("attributionMethod");
    EXPECT_THROW(decodeJSON<ArtifactTranscriptSegment>(json), KestraneFoundation::JSONDecodingError);
    json = Json::parse(segmentJSON);
    json["transcriptionConfidence"] = 0.25;
    // A whole number is accepted for this floating-point member and reads as 1.0. The value 0.25
    // above is exact in binary, so plain equality is enough.
    json["attributionScore"] = 1;
    const auto scored = decodeJSON<ArtifactTranscriptSegment>(json);
    EXPECT_EQ(scored.transcriptionConfidence, 0.25);
    EXPECT_EQ(scored.attributionScore, 1.0);

    // The text lacks method; adding it in the next one makes the same attribution readable, still
    // without a name.
    EXPECT_FALSE(decodes<ArtifactSpeakerAttribution>(R"({"speakerId":"s","speakerLabel":"L","source":"m","confidence":"c"})"));
    const auto attribution = decodeText<ArtifactSpeakerAttribution>(
        R"({"speakerId":"s","speakerLabel":"L","source":"m","confidence":"c","method":"user_confirmed"})");
    EXPECT_EQ(attribution.id(), QStringLiteral("s"));
    EXPECT_FALSE(attribution.name);
}
