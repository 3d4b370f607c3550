/*
 * Pins the JSON that artifact creation requests write, and how the answers for creating, deleting
 * and sharing artifacts and for user settings are read. Request tests build a value through a
 * CreateArtifactRequest factory and compare its fields, single JSON members or the whole encoded
 * text. Answer tests decode short JSON texts, where a false result from decodes means that a
 * required member is missing or has the wrong type. The tests share nothing but one constant
 * identifier, so their order does not matter.
 */
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Models/ArtifactSharing.h>
#include <KestraneMac/Models/UserSettingsResponse.h>

using namespace KestraneMac;
using namespace KestraneMacTests;

namespace {

// The text is upper case, but QUuid prints lower case, so the expected body below holds the
// lower-case form in both the tag and the sourceRef id.
const QUuid captureID = QUuid::fromString(QStringLiteral("{0F5B9B1E-3C1A-4F7B-9D3E-2C1A4F7B9D3E}"));

} // namespace

TEST(CreateArtifactRequest, FinishedCaptureBody)
{
    ArtifactCaptureContext context;
    context.meetingTitle = QStringLiteral("Standup");
    // The title equals the default "Audio capture", which is why the body below reports
    // titleSource as "generated" although a title was passed in.
    const auto request = CreateArtifactRequest::finishedCapture(captureID, QStringLiteral("Audio capture"),
                                                                QStringLiteral("note"), 1234, true, context);
    // Compares the whole text, so member order counts as much as values. The context sets nothing
    // but a meeting title, yet participants and speakerEvents are still written as empty arrays.
    EXPECT_EQ(encodeText(request),
              R"({"type":"audio_recording","source":"desktop_capture","title":"Audio capture","description":"note",)"
              R"("tags":["capture","audio","macos","macos-capture-0f5b9b1e-3c1a-4f7b-9d3e-2c1a4f7b9d3e"],)"
              R"("fileName":"capture.m4a","mimeType":"audio/mp4","fileSize":1234,"shouldSaveRecording":true,)"
              R"("titleSource":"generated","deferProcessing":true,)"
              R"("sourceRef":{"type":"capture","id":"0f5b9b1e-3c1a-4f7b-9d3e-2c1a4f7b9d3e"},"uploadProtocol":"multipart-v1",)"
              R"("captureContext":{"meetingTitle":"Standup","participants":[],"speakerEvents":[]}})");
    // One trailing space makes the title differ from the default, so the source becomes "user".
    // This factory compares the title untrimmed, unlike the live registration below.
    EXPECT_EQ(CreateArtifactRequest::finishedCapture(captureID, QStringLiteral("Audio capture "), std::nullopt, 1, false,
                                                     std::nullopt).titleSource,
              QStringLiteral("user"));
}

TEST(CreateArtifactRequest, LiveRegistrationTrimsTitleAndNote)
{
    // Both texts are blank after trimming: the title falls back to the default and counts as
    // generated, and the note becomes absent instead of an empty string.
    const auto untitled = CreateArtifactRequest::liveMeetingRegistration(captureID, QStringLiteral(" \n"),
                                                                         QStringLiteral("  "), false, std::nullopt);
    EXPECT_EQ(untitled.title, QStringLiteral("Audio capture"));
    EXPECT_EQ(untitled.titleSource, QStringLiteral("generated"));
    EXPECT_FALSE(untitled.description);
    const Json written = encodeValue(untitled);
    // The contains checks would also catch a member written as null, so the file members must be
    // left out entirely for a live registration.
    EXPECT_FALSE(written.contains("fileName") || written.contains("mimeType") || written.contains("fileSize")
                 || written.contains("uploadProtocol"));
    EXPECT_EQ(written["deferProcessing"], true);

    const auto titled = CreateArtifactRequest::liveMeetingRegistration(captureID, QStringLiteral(" Review "),
                                                                       QStringLiteral(" agenda\n"), true, std::nullopt);
    EXPECT_EQ(titled.title, QStringLiteral("Review"));
    EXPECT_EQ(titled.titleSource, QStringLiteral("user"));
    EXPECT_EQ(titled.description, QStringLiteral("agenda"));
}

TEST(CreateArtifactRequest, DocumentAndPhotoBodies)
{
    const Json document = encodeValue(CreateArtifactRequest::documentUpload(QStringLiteral("plan.pdf"), 99));
    // Having no tags is written as an empty array, not as a missing member; Artifact decoding in
    // turn rejects a record without tags.
    EXPECT_EQ(document["tags"], Json::array());
    EXPECT_EQ(document["mimeType"], "application/pdf");
    EXPECT_EQ(document["shouldSaveRecording"], false);
    EXPECT_EQ(document["deferProcessing"], false);
    EXPECT_EQ(document["titleSource"], "user");
    EXPECT_FALSE(document.contains("sourceRef") || document.contains("uploadProtocol") || document.contains("captureContext"));
    // An extension with no known type falls back to the generic binary MIME type instead of
    // failing.
    EXPECT_EQ(CreateArtifactRequest::documentUpload(QStringLiteral("blob.zzzunknown"), 1).mimeType,
              QStringLiteral("application/octet-stream"));

    const auto one = CreateArtifactRequest::photoUpload({{QStringLiteral("a.png"), 10}});
    EXPECT_EQ(one.title, QStringLiteral("a.png"));
    EXPECT_EQ(one.mimeType, QStringLiteral("image/png"));
    EXPECT_TRUE(one.deferProcessing);
    // Several photos become one request: the title counts them, the file name is that of the
    // first, and the size is the sum 10 + 20 + 30 = 60. The first name has an unknown extension,
    // yet the type is image/jpeg, not the generic type that documents get.
    const auto three = CreateArtifactRequest::photoUpload(
        {{QStringLiteral("x.unknownext"), 10}, {QStringLiteral("b.jpg"), 20}, {QStringLiteral("c.jpg"), 30}});
    EXPECT_EQ(three.title, QStringLiteral("3 photos"));
    EXPECT_EQ(three.fileName, QStringLiteral("x.unknownext"));
    EXPECT_EQ(three.mimeType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(three.fileSize, 60);
}

TEST(ArtifactAnswers, CreationDeletionAndPersonAction)
{
    Json created = Json::object();
    created["artifact"] = minimalArtifactJSON();
    EXPECT_FALSE(decodeJSON<CreateArtifactResponse>(created).uploadUrl);
    created["uploadUrl"] = "https://up.test/x";
    EXPECT_EQ(decodeJSON<CreateArtifactResponse>(created).uploadUrl, QStringLiteral("https://up.test/x"));

    // An answer with success false is still a valid record: the refusal is reported as a value,
    // while leaving success out makes decoding fail.
    const auto deleted = decodeText<DeleteArtifactResponse>(R"({"success":false,"artifactId":"a1"})");
    EXPECT_EQ(decodeJSON<DeleteArtifactResponse>(encodeValue(deleted)), deleted);
    EXPECT_FALSE(decodes<DeleteArtifactResponse>(R"({"artifactId":"a1"})"));

    EXPECT_TRUE(decodes<ArtifactPersonActionResponse>(
        R"({"person":{"personId":"p","state":"kestrane","isSelf":false},"invitationSent":false})"));
    // Same person as above without invitationSent, so the flag has to be stated even when it is
    // false.
    EXPECT_FALSE(decodes<ArtifactPersonActionResponse>(R"({"person":{"personId":"p","state":"kestrane","isSelf":false}})"));
}

TEST(ArtifactAnswers, ShareLinksRequireWhatTheyRequire)
{
    // A plain share link may omit its expiry, but not its URL. The meeting share below is stricter
    // and fails without expiresAt.
    EXPECT_FALSE(decodeText<ArtifactShareLinkResponse>(R"({"shareUrl":"https://s.test/x"})").expiresAt);
    EXPECT_FALSE(decodes<ArtifactShareLinkResponse>(R"({"expiresAt":"soon"})"));
    EXPECT_FALSE(decodes<ArtifactPersonMeetingShareResponse>(R"({"shareUrl":"https://s.test/m/abc","emailSent":true})"));
    const auto meeting = decodeText<ArtifactPersonMeetingShareResponse>(
        R"({"shareUrl":"https://s.test/m/abc","emailSent":false,"expiresAt":"2024-06-01T00:00:00Z"})");
    EXPECT_FALSE(meeting.recipientEmail);
    EXPECT_EQ(decodeText<ArtifactShareTargetResponse>(R"({"artifactId":"a9"})").artifactId, QStringLiteral("a9"));
    EXPECT_EQ(encodeText(ArtifactPersonMeetingShareEmailRequest{QStringLiteral("tok")}), R"({"shareToken":"tok"})");
}

TEST(ArtifactAnswers, MeetingShareToken)
{
    struct Case {
        const char* url;
        std::optional<QString> token;
    };
    // The token is the last path segment, ignoring query, fragment and a trailing slash, so
    // "/m/abc123/" gives "abc123". The segment need not follow "/m/", as "/single" shows. "%20%20"
    // decodes to blanks and gives no token, and neither does text that is not a web address.
    const std::vector<Case> cases{
        {"https://s.test/m/abc123", QStringLiteral("abc123")},
        {"https://s.test/m/abc123?x=1#frag", QStringLiteral("abc123")},
        {"https://s.test/m/abc123/", QStringLiteral("abc123")},
        {"https://s.test/", std::nullopt},
        {"https://s.test", std::nullopt},
        {"https://s.test/m/%20%20", std::nullopt},
        {"https://s.test/single", QStringLiteral("single")},
        {"not a url", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The aggregate is filled by position, so adding or moving a member in the record means
        // changing this line too.
        ArtifactPersonMeetingShareResponse response{std::nullopt, QString::fromUtf8(c.url), true, QStringLiteral("t")};
        EXPECT_EQ(response.shareToken(), c.token) << c.url;
    }
}

TEST(UserSettingsRecord, AbsenceIsDistinctFromFalse)
{
    // The settings object is required, but recording inside it is optional. When it is absent,
    // saving captures defaults to on and saving calls to off.
    const auto empty = decodeText<UserSettingsResponse>(R"({"settings":{}})");
    EXPECT_FALSE(empty.settings.recording);
    EXPECT_TRUE(empty.savesCaptureRecordings());
    EXPECT_FALSE(empty.savesCallRecordings());
    EXPECT_FALSE(decodes<UserSettingsResponse>("{}"));

    // Here recording exists without saveCaptureRecordings, so the default of true still applies;
    // turning playback off has no influence on saving.
    const auto partial = decodeText<UserSettingsResponse>(R"({"settings":{"recording":{"playbackCaptureRecordings":false}}})");
    EXPECT_TRUE(partial.savesCaptureRecordings());
    EXPECT_EQ(partial.settings.recording->playbackCaptureRecordings, false);
    // EXPECT_FALSE on an optional checks that it is empty. A stored false would count as present,
    // which is why the line above compares with false instead.
    EXPECT_FALSE(partial.settings.recording->saveCaptureRecordings);

    // Each flag is set to the opposite of its default, proving that stated values win over the
    // fallback.
    const auto explicitValues = decodeText<UserSettingsResponse>(
        R"({"settings":{"recording":{"saveCaptureRecordings":false,"saveCallRecordings":true}}})");
    EXPECT_FALSE(explicitValues.savesCaptureRecordings());
    EXPECT_TRUE(explicitValues.savesCallRecordings());
    // Text in place of a boolean fails the whole response instead of quietly falling back to the
    // default.
    EXPECT_FALSE(decodes<UserSettingsResponse>(R"({"settings":{"recording":{"saveCallRecordings":"yes"}}})"));
}
