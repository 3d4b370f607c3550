/*
 * Checks three rules that decide what can be done with an artifact: which audio URL plays, whether
 * a meeting can be shared, and whether a calendar event can be linked. Each test decodes an
 * artifact from the minimal JSON plus a few members, hands it to the policy and compares the
 * answer. Playback also takes a list of media items, whose order affects the result.
 */
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/ArtifactPolicies.h>

using namespace KestraneMac;
using namespace KestraneMacTests;

namespace {

// The given members replace those of the same name at the top level, so a test states just what
// its rule depends on.
Artifact artifact(const char* members)
{
    Json json = minimalArtifactJSON();
    json.update(Json::parse(members));
    return decodeJSON<Artifact>(json);
}

// Varies the three values that the playback tests need; the identifiers, the size of 1 and the
// "ready" status are fixed fillers. The record is filled by position, so its member order matters
// here.
ArtifactMedia media(const char* type, const char* mime, std::optional<QString> viewUrl)
{
    return ArtifactMedia{QStringLiteral("a1"), QStringLiteral("m"), QStringLiteral("f"), QString::fromUtf8(mime), 1,
                         QString::fromUtf8(type), QStringLiteral("ready"), viewUrl, std::nullopt};
}

} // namespace

TEST(ArtifactPlaybackPolicy, PlaysOnlyVoicemailsAndOnlyTheFirstAudioItem)
{
    const auto audio = media("audio", "audio/mp4", QStringLiteral("https://x.test/audio"));
    // A voicemail needs both the call_recording type and a voicemail mark. This call lacks the
    // mark and the next recording lacks the type, so neither plays, even with usable audio at
    // hand.
    EXPECT_FALSE(ArtifactPlaybackPolicy::audioURL(artifact(R"({"type":"call_recording","status":"ready"})"), {audio}));
    EXPECT_FALSE(ArtifactPlaybackPolicy::audioURL(artifact(R"({"type":"audio_recording","status":"voicemail"})"), {audio}));

    // The status matches in any letter case. The artifact's own URL is the fallback in the checks
    // below.
    const auto voicemail = artifact(R"({"type":"call_recording","status":"VOICEMAIL","viewUrl":"https://x.test/own"})");
    // The photo is skipped, and the second item counts as audio through its "audio/" MIME type
    // although its type is "file".
    EXPECT_EQ(ArtifactPlaybackPolicy::audioURL(voicemail, {media("photo", "image/jpeg", QStringLiteral("https://x.test/p")),
                                                           media("file", "audio/mpeg", QStringLiteral("https://x.test/mp3"))}),
              QUrl(QStringLiteral("https://x.test/mp3")));
    // The first audio item without a URL makes the artifact's own URL play, even when a later one has a URL.
    EXPECT_EQ(ArtifactPlaybackPolicy::audioURL(voicemail, {media("audio", "audio/mp4", std::nullopt), audio}),
              QUrl(QStringLiteral("https://x.test/own")));
    EXPECT_EQ(ArtifactPlaybackPolicy::audioURL(voicemail, {}), QUrl(QStringLiteral("https://x.test/own")));
    // The tag also marks a voicemail, but with no media and no viewUrl there is nothing to play.
    EXPECT_FALSE(ArtifactPlaybackPolicy::audioURL(artifact(R"({"type":"call_recording","tags":["voicemail"]})"), {}));
    // An unusable URL text gives nothing; there is no further fallback.
    EXPECT_FALSE(ArtifactPlaybackPolicy::audioURL(voicemail, {media("audio", "x", QStringLiteral("http://bad host/"))}));
    // The MIME prefix test does not lower-case.
    EXPECT_EQ(ArtifactPlaybackPolicy::audioURL(voicemail, {media("file", "Audio/mpeg", QStringLiteral("https://x.test/u"))}),
              QUrl(QStringLiteral("https://x.test/own")));
}

TEST(ArtifactMeetingSharePolicy, ProcessedMeetingsOnly)
{
    struct Case {
        const char* members;
        bool expected;
    };
    // Sharing needs a ready status in any letter case, plus either a meeting kind, compared after
    // trimming, or a calendar event id that is not blank. A voice note with event "e1" therefore
    // passes, while an id of two spaces does not.
    const std::vector<Case> cases{
        {R"({"status":"Ready","captureContext":{"captureKind":"online_meeting"}})", true},
        {R"({"status":"ready","captureContext":{"captureKind":" in_person_meeting "}})", true},
        {R"({"status":"ready","captureContext":{"captureKind":"voice_note"}})", false},
        {R"({"status":"ready","captureContext":{"captureKind":"voice_note","calendarEventId":"e1"}})", true},
        {R"({"status":"ready","captureContext":{"calendarEventId":"  "}})", false},
        {R"({"status":"ready"})", false},
        {R"({"status":"processing","captureContext":{"captureKind":"online_meeting"}})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArtifactMeetingSharePolicy::canShare(artifact(c.members)), c.expected) << c.members;
}

TEST(ArtifactCalendarLinkPolicy, ProcessedDesktopCapturesThatAreNotVoiceNotes)
{
    struct Case {
        const char* members;
        bool expected;
    };
    // Linking needs a ready desktop capture whose trimmed kind is not "voice_note". A missing or
    // blank kind passes, and an event that is already linked does not prevent linking again.
    const std::vector<Case> cases{
        {R"({"status":"ready","source":"desktop_capture"})", true},
        {R"({"status":"ready","source":"desktop_capture","captureContext":{"captureKind":"  "}})", true},
        {R"({"status":"ready","source":"desktop_capture","captureContext":{"captureKind":"  voice_note "}})", false},
        {R"({"status":"ready","source":"desktop_capture","captureContext":{"captureKind":"online_meeting","calendarEventId":"e"}})", true},
        {R"({"status":"ready","source":"mobile_capture"})", false},
        {R"({"status":"failed","source":"desktop_capture"})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArtifactCalendarLinkPolicy::canLink(artifact(c.members)), c.expected) << c.members;
}
