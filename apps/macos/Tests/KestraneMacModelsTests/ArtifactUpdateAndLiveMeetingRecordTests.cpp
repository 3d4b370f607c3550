/*
 * Checks the JSON bodies written for artifact changes and the rules by which incoming live
 * transcript states are taken or refused. Requests are built, encoded and compared with exact
 * text, so a key that should have been left out makes the comparison fail. Responses and stored
 * states go the other way, from text to record, to show which missing keys are refused. The
 * acceptance test feeds one transcript object a series of states, so its expectations depend on
 * the calls above them.
 */
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/ArtifactUpdateRequests.h>
#include <KestraneMac/Models/LiveMeetingState.h>

using namespace KestraneMac;
using namespace KestraneMacTests;

namespace {

// Segments made here differ by id alone, which lets the checks on partial segments identify them
// by segmentId.
ArtifactTranscriptSegment segment(const char* id)
{
    ArtifactTranscriptSegment s;
    s.segmentId = QString::fromUtf8(id);
    s.speakerId = QStringLiteral("sp");
    s.speakerLabel = QStringLiteral("Speaker");
    s.source = QStringLiteral("microphone");
    s.text = QStringLiteral("words");
    s.attributionConfidence = QStringLiteral("high");
    s.attributionMethod = QStringLiteral("channel");
    return s;
}

// Equal arguments give equal states; the repeated revision 5 below relies on that.
LiveMeetingState state(const char* artifact, std::int64_t revision, std::vector<ArtifactTranscriptSegment> segments = {})
{
    return LiveMeetingState{QString::fromUtf8(artifact), revision, std::move(segments)};
}

} // namespace

TEST(ArtifactUpdateRequests, BodiesNameOnlyWhatChanges)
{
    EXPECT_EQ(encodeText(ArtifactUpdateRequest::renaming(QStringLiteral("New"))), R"({"title":"New"})");
    ArtifactUpdateRequest summary;
    summary.processing = ArtifactProcessingUpdateRequest{QStringLiteral("S")};
    EXPECT_EQ(encodeText(summary), R"({"processing":{"summary":"S"}})");
    // A list that is set but empty is written as [], while an unset one drops its key, so clearing
    // the tags stays distinct from leaving them alone.
    ArtifactUpdateRequest emptyTags;
    emptyTags.tags = std::vector<QString>{};
    EXPECT_EQ(encodeText(emptyTags), R"({"tags":[]})");
    EXPECT_EQ(encodeText(ArtifactUpdateRequest{}), "{}");
    ArtifactUpdateRequest context;
    context.captureContext = ArtifactCaptureContext{};
    EXPECT_EQ(encodeText(context), R"({"captureContext":{"participants":[],"speakerEvents":[]}})");

    // Archiving adds its tag without doubling it and also removes other repeats: b, archived, a, b
    // becomes three tags.
    const std::vector<QString> tags{QStringLiteral("b"), QStringLiteral("archived"), QStringLiteral("a"), QStringLiteral("b")};
    const auto archived = *ArtifactUpdateRequest::archiving(tags).tags;
    EXPECT_EQ(std::count(archived.begin(), archived.end(), QStringLiteral("archived")), 1);
    EXPECT_EQ(std::count(archived.begin(), archived.end(), QStringLiteral("b")), 1);
    EXPECT_EQ(archived.size(), 3u);
    // Restoring takes out "archived" and nothing else, so the repeated b and the order survive.
    EXPECT_EQ(*ArtifactUpdateRequest::restoring(tags).tags,
              (std::vector<QString>{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(ArtifactUpdateRequests, PeopleAndSpeakerBodies)
{
    // Names are trimmed before the emptiness check, so blank input yields no request instead of
    // one with an empty name.
    EXPECT_FALSE(SpeakerAttributionUpdateRequest::naming(QStringLiteral("sp"), QStringLiteral(" \n")));
    EXPECT_EQ(encodeText(*SpeakerAttributionUpdateRequest::naming(QStringLiteral("sp"), QStringLiteral(" Ana "))),
              R"({"speakerId":"sp","name":"Ana"})");
    EXPECT_FALSE(ArtifactPersonLinkRequest::linking(QStringLiteral("  ")));
    // The address is lowercased as well as trimmed.
    EXPECT_EQ(ArtifactPersonLinkRequest::linking(QStringLiteral(" Ana@X.test "))->email, QStringLiteral("ana@x.test"));
    EXPECT_EQ(encodeText(AddArtifactPersonRequest::adding(QStringLiteral(" Ana "), std::nullopt)), R"({"name":"Ana"})");
    EXPECT_EQ(encodeText(AddArtifactPersonRequest::adding(std::nullopt, std::nullopt)), "{}");

    const auto event = decodeText<CalendarEvent>(R"({"eventId":"e","title":"T","startAt":"s","endAt":"e","allDay":false,"attendeeCount":1})");
    EXPECT_EQ(encodeText(ArtifactCalendarEventLinkRequest{event}),
              R"({"event":{"eventId":"e","title":"T","startAt":"s","endAt":"e","allDay":false,"attendeeCount":1}})");

    // The missing s3Key is what fails here; a success of false is an ordinary value and decodes.
    EXPECT_FALSE(decodes<ArtifactMediaUploadResponse>(R"({"success":true,"mediaId":"m"})"));
    EXPECT_FALSE(decodeText<ArtifactMediaUploadResponse>(R"({"success":false,"mediaId":"m","s3Key":"k"})").success);
}

TEST(LiveMeetingStateRecords, DecodingAndEncoding)
{
    const auto live = decodeText<LiveMeetingState>(R"({"artifactId":"a","revision":2,"transcriptSegments":[],"isFinal":false})");
    EXPECT_FALSE(live.summary || live.streamingComplete || live.updatedAt);
    EXPECT_EQ(encodeText(live), R"({"artifactId":"a","revision":2,"transcriptSegments":[],"isFinal":false})");
    // The segment list is required even when it would be empty, and one incomplete segment fails
    // the whole state.
    EXPECT_FALSE(decodes<LiveMeetingState>(R"({"artifactId":"a","revision":2,"isFinal":false})"));
    EXPECT_FALSE(decodes<LiveMeetingState>(R"({"artifactId":"a","revision":2,"transcriptSegments":[{"segmentId":"s"}],"isFinal":false})"));

    const Json marker = encodeValue(LiveMeetingStateUpdateRequest::finalMarker(7, false));
    EXPECT_EQ(marker, Json::parse(R"({"baseRevision":7,"isFinal":true,"streamingComplete":false})"));
}

TEST(LiveMeetingStateRecords, AcceptingStates)
{
    const std::optional<QString> live = QStringLiteral("a");
    LiveMeetingTranscriptState transcript;
    // A negative revision is refused even when nothing is held yet; 0 is the lowest one taken.
    EXPECT_FALSE(transcript.accept(live, state("a", -1)));
    EXPECT_FALSE(transcript.state);
    EXPECT_TRUE(transcript.accept(live, state("a", 0)));
    EXPECT_FALSE(transcript.accept(std::nullopt, state("a", 9)));
    EXPECT_FALSE(transcript.accept(live, state("b", 9)));
    EXPECT_EQ(transcript.state->revision, 0);

    EXPECT_TRUE(transcript.accept(live, state("a", 5)));
    EXPECT_FALSE(transcript.accept(live, state("a", 4)));
    EXPECT_EQ(transcript.state->revision, 5);
    EXPECT_FALSE(transcript.accept(live, state("a", 5))); // the same state again changes nothing
    // At an equal revision the content decides: new segments are accepted although the number has
    // not moved.
    EXPECT_TRUE(transcript.accept(live, state("a", 5, {segment("s1")})));
    EXPECT_EQ(transcript.state->transcriptSegments.size(), 1u);

    // Accepting a state removes the partial segments it now contains. With s1 and s3 accepted, s3
    // goes, and s2 and s4 stay in order.
    transcript.partialSegments = {segment("s2"), segment("s3"), segment("s4")};
    EXPECT_TRUE(transcript.accept(live, state("a", 6, {segment("s1"), segment("s3")})));
    ASSERT_EQ(transcript.partialSegments.size(), 2u);
    EXPECT_EQ(transcript.partialSegments[0].segmentId, QStringLiteral("s2"));
    EXPECT_EQ(transcript.partialSegments[1].segmentId, QStringLiteral("s4"));
}

TEST(LiveMeetingStateRecords, FinalMarkerIdempotencyKey)
{
    const QUuid session = QUuid::fromString(QStringLiteral("{0f5b9b1e-3c1a-4f7b-9d3e-2c1a4f7b9d3e}"));
    // With a session the key uses its id in upper case without braces and ignores the artifact id,
    // which serves only as the fallback.
    EXPECT_EQ(liveMeetingFinalIdempotencyKey(QStringLiteral("art"), session),
              QStringLiteral("live-meeting-final-0F5B9B1E-3C1A-4F7B-9D3E-2C1A4F7B9D3E"));
    EXPECT_EQ(liveMeetingFinalIdempotencyKey(QStringLiteral("art"), std::nullopt), QStringLiteral("live-meeting-final-art"));
}
