/*
 * Checks the central artifact record: decoding, exact member order when written, equality, and the
 * rules derived from its fields. Those rules cover the display date, visibility in the notes feed,
 * the right to remove, the capture guide identifier and placeholder summaries. One literal with
 * every member filled serves the round-trip and equality tests, while the others start from a
 * minimal valid artifact and change a few members. The last tests cover list pages, the wrapped
 * answer, tasks and media items, where one bad element fails the whole page.
 */
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactResponses.h>

#include <QTimeZone>

using namespace KestraneMac;
using namespace KestraneMacTests;

namespace {

// Every member of an artifact present, nested records included.
const char* fullArtifact = R"({
  "artifactId": "art-1",
  "actionDefinitionId": "def-1",
  "actionVersionId": "ver-1",
  "primaryProjectId": "p-1",
  "reportingDate": "2024-05-01",
  "reportingTimezone": "Europe/Berlin",
  "documents": {"output": {"id": "0F5B9B1E-3C1A-4F7B-9D3E-2C1A4F7B9D3E", "revision": 3}},
  "publicationSummaries": [{"destination": "procore", "count": 2, "ok": true, "detail": {"ids": [1, "x", null]}}],
  "userId": "u-1",
  "type": "audio_recording",
  "source": "desktop_capture",
  "title": "Site walk",
  "description": "context",
  "content": "body",
  "s3Key": "key/1",
  "fileName": "capture.m4a",
  "fileSize": 5000000000,
  "mimeType": "audio/mp4",
  "viewUrl": "https://example.test/v",
  "duration": 61.5,
  "status": "ready",
  "quellisSyncStatus": "synced",
  "quellisSyncError": "none",
  "quellisSyncedAt": "2024-05-01T11:00:00Z",
  "searchReady": true,
  "processing": {
    "transcript": "hello", "summary": "A summary", "aiDisabled": false, "keyFrameTimestamps": [1, 2.5],
    "extractedTasks": [{"taskId": "t1", "title": "Call back", "completed": false, "urgency": 2}],
    "error": "e",
    "transcriptSegments": [{"segmentId": "s1", "speakerId": "sp1", "speakerLabel": "Speaker 1", "source": "microphone",
      "startMs": 0, "endMs": 1500, "text": "hi", "attributionConfidence": "high", "attributionMethod": "channel"}],
    "speakerAttributions": [{"speakerId": "sp1", "speakerLabel": "Speaker 1", "name": "Ana", "source": "microphone",
      "confidence": "high", "method": "channel"}],
    "captureGuideRevision": 4
  },
  "projects": [{"audience": "team", "projectId": "p-1", "name": "Tower", "status": "active"}],
  "captureContext": {"meetingTitle": "Standup", "captureKind": "online_meeting", "expectedSpeakerCount": 3,
    "participants": [{"name": "Ana", "isOrganizer": true, "isSelf": false, "source": "calendar"}],
    "speakerEvents": [{"speakerName": "Ana", "source": "google_meet_caption", "startMs": 10, "endMs": 20}]},
  "sourceRef": {"type": "capture", "id": "ABC-1"},
  "shouldSaveRecording": true,
  "tags": ["capture", "voicemail"],
  "contactId": "c-1",
  "contactName": "Bob",
  "phoneNumber": "+15550100",
  "timestamp": "2024-05-01T10:00:00Z",
  "createdAt": "2024-05-01T10:00:01Z",
  "updatedAt": "2024-05-01T10:00:02Z"
})";

// Applies the change to the JSON before decoding, so a test can set members to values the decoder
// must cope with, such as unreadable dates.
Artifact artifactWith(const std::function<void(Json&)>& change)
{
    Json json = minimalArtifactJSON();
    change(json);
    return decodeJSON<Artifact>(json);
}

} // namespace

TEST(ArtifactRecord, FullArtifactRoundTripsInMemberOrderWithExactIntegers)
{
    const auto artifact = decodeText<Artifact>(fullArtifact);
    // Five billion does not fit in 32 bits, so this fails if the size is ever narrowed on the way
    // in.
    EXPECT_EQ(artifact.fileSize, 5000000000LL);
    EXPECT_EQ(artifact.documents->at(QStringLiteral("output")).revision, 3);
    // Stops the test here if either optional is empty, because the next line dereferences both.
    ASSERT_TRUE(artifact.processing && artifact.processing->transcriptSegments);
    EXPECT_EQ(artifact.processing->transcriptSegments->front().endMs, 1500);

    const Json written = encodeValue(artifact);
    // The order in which the record writes its members, matching the literal above. A new member
    // has to be added both there and here, or the round trip no longer covers it.
    const std::vector<std::string> expectedOrder{
        "artifactId", "actionDefinitionId", "actionVersionId", "primaryProjectId", "reportingDate", "reportingTimezone",
        "documents", "publicationSummaries", "userId", "type", "source", "title", "description", "content", "s3Key",
        "fileName", "fileSize", "mimeType", "viewUrl", "duration", "status", "quellisSyncStatus", "quellisSyncError",
        "quellisSyncedAt", "searchReady", "processing", "projects", "captureContext", "sourceRef",
        "shouldSaveRecording", "tags", "contactId", "contactName", "phoneNumber", "timestamp", "createdAt", "updatedAt"};
    EXPECT_EQ(keysOf(written), expectedOrder);
    // Decoding the written form again must give an equal record, which shows that nothing in
    // nested or free-form members is lost.
    EXPECT_EQ(decodeJSON<Artifact>(written), artifact);
    // Publication summaries have no fixed shape, yet the number comes back as the integer 2.
    EXPECT_EQ(written["publicationSummaries"][0]["count"], 2);
}

TEST(ArtifactRecord, AbsentOptionalsAreLeftOutAndNullReadsAsAbsent)
{
    Json json = minimalArtifactJSON();
    // Sets a text and a nested record to null; both must read as absent, and neither may reappear
    // as null when written.
    json["description"] = nullptr;
    json["processing"] = nullptr;
    const auto artifact = decodeJSON<Artifact>(json);
    EXPECT_FALSE(artifact.description);
    EXPECT_FALSE(artifact.processing);
    // These nine keys are the whole output for a minimal artifact. Tags is among them even when
    // empty, since a record without it cannot be read back.
    EXPECT_EQ(keysOf(encodeValue(artifact)),
              (std::vector<std::string>{"artifactId", "type", "source", "title", "status", "tags", "timestamp",
                                        "createdAt", "updatedAt"}));
}

TEST(ArtifactRecord, RequiredMembersAndWrongTypesFailTheWholeRecord)
{
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
    };
    // Each change breaks one thing in an otherwise valid artifact. Many of the defects sit deep
    // inside optional members, such as a task without a title or a participant without
    // isOrganizer: an optional member may be missing, but if present it has to be valid.
    const std::vector<Case> cases{
        {"tags missing", [](Json& j) { j.erase("tags"); }},
        {"tags null", [](Json& j) { j["tags"] = nullptr; }},
        {"artifactId missing", [](Json& j) { j.erase("artifactId"); }},
        {"status missing", [](Json& j) { j.erase("status"); }},
        {"updatedAt missing", [](Json& j) { j.erase("updatedAt"); }},
        {"fileSize fraction", [](Json& j) { j["fileSize"] = 1.5; }},
        {"fileSize text", [](Json& j) { j["fileSize"] = "12"; }},
        {"searchReady text", [](Json& j) { j["searchReady"] = "true"; }},
        {"sourceRef without id", [](Json& j) { j["sourceRef"] = Json::parse(R"({"type":"capture"})"); }},
        {"task without title", [](Json& j) { j["processing"] = Json::parse(R"({"extractedTasks":[{"completed":true}]})"); }},
        {"document head id not a UUID",
         [](Json& j) { j["documents"] = Json::parse(R"({"output":{"id":"nope","revision":1}})"); }},
        {"publication summary not an object", [](Json& j) { j["publicationSummaries"] = Json::parse(R"([1])"); }},
        {"participant without isOrganizer",
         [](Json& j) { j["captureContext"] = Json::parse(R"({"participants":[{"isSelf":true}]})"); }},
        {"project without status",
         [](Json& j) { j["projects"] = Json::parse(R"([{"projectId":"p","name":"n"}])"); }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one defect from hiding the effect of the next.
        Json json = minimalArtifactJSON();
        c.change(json);
        EXPECT_THROW(decodeJSON<Artifact>(json), KestraneFoundation::JSONDecodingError) << c.name;
    }
    // Counterpart to the tags cases above: an empty list is valid, while a missing or null one is
    // not.
    Json empty = minimalArtifactJSON();
    EXPECT_TRUE(decodeJSON<Artifact>(empty).tags.empty());
}

TEST(ArtifactRecord, EqualityCoversNestedAndFreeFormMembers)
{
    const auto a = decodeText<Artifact>(fullArtifact);
    // The copy must be independent, since the changes below are made to b and compared with an
    // untouched a.
    auto b = a;
    EXPECT_EQ(a, b);
    (*b.publicationSummaries)[0][QStringLiteral("count")] = KestraneDocuments::DocumentJSON::fromNumber(3);
    EXPECT_NE(a, b);
    // Restores b before the next change, so each inequality is caused by a single member.
    b = a;
    b.processing->transcriptSegments->front().text = QStringLiteral("changed");
    EXPECT_NE(a, b);
    b = a;
    // An absent optional differs from a present one, whatever text the latter holds.
    b.quellisSyncError.reset();
    EXPECT_NE(a, b);
}

TEST(ArtifactRecord, DisplayDateFallsBackFromTimestampToCreatedAtToDistantPast)
{
    // Fractional seconds are kept: ".250" becomes 250 milliseconds.
    const auto fractional = artifactWith([](Json& j) { j["timestamp"] = "2024-05-01T10:00:00.250Z"; });
    EXPECT_EQ(fractional.displayDate(), QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 250), QTimeZone::utc()));

    // The timestamp cannot be read as a date, so createdAt is used. Its offset is applied, turning
    // 08:00 at +02:00 into 06:00 UTC.
    const auto fromCreated = artifactWith([](Json& j) {
        j["timestamp"] = "yesterday";
        j["createdAt"] = "2024-04-30T08:00:00+02:00";
    });
    EXPECT_EQ(fromCreated.displayDate(), QDateTime(QDate(2024, 4, 30), QTime(6, 0), QTimeZone::utc()));

    // A date without a time does not count as a timestamp, and the empty text fails as well. With
    // both unusable, the result is a date in year 1 instead of an invalid one, so undated
    // artifacts still compare as older than dated ones.
    const auto undated = artifactWith([](Json& j) {
        j["timestamp"] = "2024-05-01";
        j["createdAt"] = "";
    });
    EXPECT_EQ(undated.displayDate().date(), QDate(1, 1, 1));
    EXPECT_LT(undated.displayDate(), fromCreated.displayDate());
}

TEST(ArtifactRecord, PlaceholderCallSummaries)
{
    // The stock sentence is recognised with or without its full stop.
    for (const char* text : {"No summary available.", "No summary available", "Call too short for summary",
                             "AI features were disabled for this call.", "This was a Non-Business Call - No Summary Generated"})
        EXPECT_TRUE(isPlaceholderCallSummary(QString::fromUtf8(text))) << text;
    // Matching is case-sensitive, so a lower-case first letter is enough to miss. Words such as
    // "non-business call" or "summary" inside a real sentence do not make it a placeholder.
    for (const char* text : {"no summary available.", "A non-business call about lunch", "Summary of the call"})
        EXPECT_FALSE(isPlaceholderCallSummary(QString::fromUtf8(text))) << text;
}

TEST(ArtifactRecord, NotesFeedVisibility)
{
    struct Case {
        const char* name;
        const char* members; // merged into the minimal artifact
        bool visible;
    };
    // A call whose trimmed summary is a placeholder is hidden unless it has a task with a
    // non-blank title. A voicemail also shows when its s3Key is not blank; its status matches in
    // any letter case, but its tag must be exactly "voicemail". The placeholder rule is limited to
    // calls, so a note or audio recording with the same sentence stays visible. Blank notes are
    // hidden, while photos and unknown types show without any text.
    const std::vector<Case> cases{
        {"call with placeholder summary", R"({"type":"call_recording","processing":{"summary":" No summary available. "}})", false},
        {"call with placeholder summary and a task",
         R"({"type":"call_recording","processing":{"summary":"No summary available.","extractedTasks":[{"title":"Pay","completed":false}]}})", true},
        {"call with placeholder summary and a blank task",
         R"({"type":"call_recording","processing":{"summary":"No summary available.","extractedTasks":[{"title":"  ","completed":false}]}})", false},
        {"audio recording with the same summary", R"({"type":"audio_recording","processing":{"summary":"No summary available."}})", true},
        {"call with a real summary", R"({"type":"call_recording","processing":{"summary":"Agreed on the price"}})", true},
        {"voicemail status in capitals with a key", R"({"type":"call_recording","status":"Voicemail","s3Key":"k"})", true},
        {"voicemail tag with a key", R"({"type":"call_recording","tags":["voicemail"],"s3Key":"k"})", true},
        {"voicemail with a blank key", R"({"type":"call_recording","status":"voicemail","s3Key":" \n"})", false},
        {"voicemail tag in other case", R"({"type":"call_recording","tags":["Voicemail"],"s3Key":"k"})", false},
        {"blank note", R"({"type":"note","description":"  \n","content":"\t"})", false},
        {"note with content", R"({"type":"note","content":"milk"})", true},
        {"message with only a task", R"({"type":"text_message","processing":{"extractedTasks":[{"title":"Reply","completed":false}]}})", true},
        {"note with a placeholder call summary", R"({"type":"note","processing":{"summary":"No summary available."}})", true},
        {"photo", R"({"type":"photo"})", true},
        {"unknown type", R"({"type":"hologram"})", true},
    };
    for (const auto& c : cases) {
        Json json = minimalArtifactJSON();
        // The merge works on top-level members, so a case that gives "processing" supplies that
        // whole object.
        json.update(Json::parse(c.members));
        EXPECT_EQ(decodeJSON<Artifact>(json).isVisibleInNativeHome(), c.visible) << c.name;
    }
}

TEST(ArtifactRecord, OnlyTheCreatorMayRemove)
{
    const auto owned = artifactWith([](Json& j) { j["userId"] = "User-1"; });
    // The user id must match exactly, including letter case: "User-1" may remove, "user-1" may
    // not.
    EXPECT_TRUE(owned.canBeRemoved(QStringLiteral("User-1")));
    EXPECT_FALSE(owned.canBeRemoved(QStringLiteral("user-1")));
    EXPECT_FALSE(owned.canBeRemoved(QString()));
    EXPECT_FALSE(owned.canBeRemoved(std::nullopt));
    // An artifact without a userId cannot be removed by anyone through this rule.
    const auto unowned = artifactWith([](Json&) {});
    EXPECT_FALSE(unowned.canBeRemoved(QStringLiteral("User-1")));
    // An empty owner and an empty user are equal as texts, yet removal is still refused. Without
    // this case, a plain comparison would let a signed-out user with an empty id remove such an
    // artifact.
    const auto emptyOwner = artifactWith([](Json& j) { j["userId"] = ""; });
    EXPECT_FALSE(emptyOwner.canBeRemoved(QString()));
}

TEST(ArtifactRecord, CaptureGuideIdentifier)
{
    struct Case {
        const char* name;
        const char* members;
        std::optional<QString> expected;
    };
    // A non-empty reference of type "capture" on a desktop or mobile capture gives its id in lower
    // case, so "ABC-1" becomes "abc-1". Failing that, a mobile capture with a guide revision uses
    // its own artifactId, as with "ART-9" and "art-9". A desktop capture has no such second way,
    // so an empty reference id leaves it with nothing.
    const std::vector<Case> cases{
        {"desktop capture reference", R"({"source":"desktop_capture","sourceRef":{"type":"capture","id":"ABC-1"}})", QStringLiteral("abc-1")},
        {"mobile capture reference", R"({"source":"mobile_capture","sourceRef":{"type":"capture","id":"X"}})", QStringLiteral("x")},
        {"empty reference id falls through", R"({"source":"desktop_capture","sourceRef":{"type":"capture","id":""}})", std::nullopt},
        {"mobile capture with a guide revision", R"({"artifactId":"ART-9","source":"mobile_capture","processing":{"captureGuideRevision":1}})", QStringLiteral("art-9")},
        {"mobile capture without a guide revision", R"({"source":"mobile_capture","processing":{}})", std::nullopt},
        {"desktop capture without reference", R"({"source":"desktop_capture","processing":{"captureGuideRevision":1}})", std::nullopt},
        {"other source with a capture reference", R"({"source":"user_upload","sourceRef":{"type":"capture","id":"ABC"}})", std::nullopt},
        {"reference of another kind", R"({"source":"desktop_capture","sourceRef":{"type":"call","id":"ABC"}})", std::nullopt},
    };
    for (const auto& c : cases) {
        Json json = minimalArtifactJSON();
        // Cases that do not name an artifactId keep the minimal one. The mobile case without a
        // revision therefore shows that having an id is not enough.
        json.update(Json::parse(c.members));
        EXPECT_EQ(decodeJSON<Artifact>(json).captureGuideID(), c.expected) << c.name;
    }
}

TEST(ArtifactListRecords, PagesFailAsAWholeAndEmptyPagesRead)
{
    // An empty page is valid and may lack a cursor, but totalCount and hasMore must be present
    // even then, as the next two checks show.
    const auto empty = decodeText<ArtifactListResponse>(R"({"artifacts":[],"totalCount":0,"hasMore":false})");
    EXPECT_TRUE(empty.artifacts.empty());
    EXPECT_FALSE(empty.cursor);
    EXPECT_FALSE(decodes<ArtifactListResponse>(R"({"artifacts":[],"hasMore":false})"));
    EXPECT_FALSE(decodes<ArtifactListResponse>(R"({"artifacts":[],"totalCount":0})"));

    Json page = Json::parse(R"({"totalCount":2,"hasMore":true,"cursor":"c2"})");
    page["artifacts"] = Json::array({minimalArtifactJSON(), minimalArtifactJSON()});
    EXPECT_EQ(decodeJSON<ArtifactListResponse>(page).artifacts.size(), 2u);
    // Damages just the second of two artifacts: the page is rejected instead of being returned
    // with the one good entry.
    page["artifacts"][1].erase("title");
    EXPECT_THROW(decodeJSON<ArtifactListResponse>(page), KestraneFoundation::JSONDecodingError);

    // The single-artifact answer holds its record under "artifact", and an empty object is an
    // error, not an empty answer.
    Json wrapped = Json::object();
    wrapped["artifact"] = minimalArtifactJSON();
    EXPECT_EQ(decodeJSON<ArtifactWrappedResponse>(wrapped).artifact.artifactId, QStringLiteral("a1"));
    EXPECT_FALSE(decodes<ArtifactWrappedResponse>("{}"));
}

TEST(ArtifactListRecords, TaskIdentityAndMediaStrictness)
{
    // Without a taskId the title serves as identity, so renaming such a task changes its id.
    auto task = decodeText<ArtifactTask>(R"({"title":"Call Bob","completed":false})");
    EXPECT_EQ(task.id(), QStringLiteral("Call Bob"));
    task = decodeText<ArtifactTask>(R"({"taskId":"t9","title":"Call Bob","completed":false,"urgency":3})");
    // With a taskId the identity stays "t9" through a change of title.
    task.title = QStringLiteral("Call Alice");
    EXPECT_EQ(task.id(), QStringLiteral("t9"));
    // Fails because completed is missing; it does not default to false.
    EXPECT_FALSE(decodes<ArtifactTask>(R"({"title":"x"})"));

    // The text stops right after the fileSize key, so each check appends its own value and the
    // closing brace. A fraction and a quoted number both fail, and the integer 10 reads.
    const std::string media = R"({"artifactId":"a","mediaId":"m","fileName":"f.jpg","mimeType":"image/jpeg","type":"photo","status":"ready","fileSize":)";
    EXPECT_FALSE(decodes<ArtifactMedia>(media + "1.5}"));
    EXPECT_FALSE(decodes<ArtifactMedia>(media + "\"10\"}"));
    const auto item = decodeText<ArtifactMedia>(media + "10}");
    // fileSize came last in the input but is written after mimeType: the order is set by the
    // record, not by the text it was read from.
    EXPECT_EQ(keysOf(encodeValue(item)),
              (std::vector<std::string>{"artifactId", "mediaId", "fileName", "mimeType", "fileSize", "type", "status"}));
    EXPECT_EQ(decodeJSON<ArtifactMedia>(encodeValue(item)), item);
    EXPECT_EQ(item.id(), QStringLiteral("m"));
}
