/*
 * Tables of cases check what is shown for a document source: its type label, its excerpt, the
 * address to open, and whether and how it can be played. summarySource makes a response with a
 * kind and optional types, and the tests fill in whatever else matters, such as status, text or
 * addresses. Most loops build a fresh response for each case, so one case cannot affect the next.
 * The last test instead shares two responses between its cases and changes one of them after the
 * loop.
 */
#include <KestraneDocuments/DocumentOperations/DocumentSourceResponse.h>
#include <KestraneDocuments/DocumentSources/DocumentSourcePlayback.h>
#include <KestraneDocuments/DocumentSources/DocumentSourceSummary.h>

#include <gtest/gtest.h>

using KestraneDocuments::DocumentSourceKind;
using KestraneDocuments::DocumentSourcePlayback;
using KestraneDocuments::DocumentSourceResponse;
using KestraneDocuments::DocumentSourceSummary;
using KestraneDocuments::RecordingPlaybackPermission;

namespace {

using SourceStatus = DocumentSourceResponse::Status;

// Status, addresses, excerpt and text are left at their defaults; a test that depends on one of
// them sets it on the returned response.
DocumentSourceResponse summarySource(DocumentSourceKind kind, std::optional<QString> contentType = std::nullopt,
                                     std::optional<QString> sourceType = std::nullopt)
{
    DocumentSourceResponse source;
    source.locator.sourceKind = kind;
    source.contentType = std::move(contentType);
    source.sourceType = std::move(sourceType);
    return source;
}

} // namespace

// A recognised source type wins over kind and content type: a PNG whose type is "meeting" is
// labelled "Meeting", not "Photo". Only an unrecognised or absent type lets the kind decide, and
// for media the start of the content type then chooses the label.
TEST(DocumentSourceSummary, TypeLabelLooksAtTheRecordTypeFirstThenTheKind)
{
    struct Case {
        DocumentSourceKind kind;
        std::optional<QString> contentType;
        std::optional<QString> sourceType;
        // Whether an embedded document is attached. It matters for an external result without a
        // source type, which then reads "Linked note" instead of "External source".
        bool hasDocument;
        const char* label;
    };
    const auto T = DocumentSourceKind::transcript;
    const auto M = DocumentSourceKind::media;
    const auto A = DocumentSourceKind::artifactSnapshot;
    const auto E = DocumentSourceKind::externalToolResult;
    // Matching is exact for both texts. "Meeting" and "meeting " are not recognised and end as
    // "Recording", and "IMAGE/PNG" ends as "File", so nothing is lowercased or trimmed beforehand.
    const std::vector<Case> cases{
        {T, {}, QStringLiteral("capture"), false, "Capture"},
        {T, {}, QStringLiteral("call_recording"), false, "Call"},
        {M, QStringLiteral("image/png"), QStringLiteral("meeting"), false, "Meeting"},
        {T, {}, QStringLiteral("meeting_recording"), false, "Meeting"},
        {E, {}, QStringLiteral("document"), false, "Document"},
        {A, {}, QStringLiteral("note"), false, "Note"},
        {E, {}, QStringLiteral("google_gmail"), false, "Email"},
        {E, {}, QStringLiteral("microsoft_outlook"), false, "Email"},
        {E, {}, QStringLiteral("procore"), false, "Procore"},
        {E, {}, QStringLiteral("fieldwire"), false, "Fieldwire"},
        // Unknown or differently cased types fall through to the kind.
        {T, {}, QStringLiteral("Meeting"), false, "Recording"},
        {T, {}, QStringLiteral("meeting "), false, "Recording"},
        {T, {}, {}, false, "Recording"},
        {M, QStringLiteral("image/png"), {}, false, "Photo"},
        {M, QStringLiteral("video/mp4"), {}, false, "Video"},
        {M, QStringLiteral("audio/mp4"), {}, false, "Audio"},
        {M, QStringLiteral("IMAGE/PNG"), {}, false, "File"},
        {M, QStringLiteral("application/pdf"), {}, false, "File"},
        {M, {}, {}, false, "File"},
        {A, {}, {}, false, "Linked note"},
        {E, {}, {}, false, "External source"},
        {E, {}, {}, true, "Linked note"},
    };
    for (const Case& c : cases) {
        auto source = summarySource(c.kind, c.contentType, c.sourceType);
        // An empty snapshot is enough, because the presence of a document counts and not its
        // content.
        if (c.hasDocument)
            source.document = KestraneDocuments::DocumentSnapshot{};
        EXPECT_EQ(DocumentSourceSummary::typeLabel(source), QString::fromUtf8(c.label)) << c.sourceType.value_or("-").toStdString();
        // An unavailable source keeps its kind's label.
        source.status = SourceStatus::unavailable;
        EXPECT_EQ(DocumentSourceSummary::typeLabel(source), QString::fromUtf8(c.label));
    }
}

// The steps run in a fixed order: an unavailable source gives nothing, then the excerpt is taken
// if there is one, else the text of a transcript, and the result is trimmed and cut to 280
// characters. Because the choice comes before the trimming, an excerpt of blanks gives nothing
// instead of falling back to the text.
TEST(DocumentSourceSummary, ExcerptTakesTheServicesPassageElseATranscriptsTextTrimmedAndCut)
{
    // The ellipsis comes on top of the 280 characters, so a cut excerpt can be 281 characters
    // long.
    const QString ellipsis(QChar(0x2026));
    const QString exactly280 = QString(280, QLatin1Char('a'));
    // "é" written as e and a combining accent is one character of two code units.
    const QString combined = QStringLiteral("e\u0301");
    // 281 accented letters take 562 code units. Cutting by code units would stop after 140
    // letters, while cutting by characters keeps 280 letters, or 560 units, and never separates a
    // letter from its accent.
    QString combined281;
    for (int i = 0; i < 281; ++i)
        combined281 += combined;
    QString combined280;
    for (int i = 0; i < 280; ++i)
        combined280 += combined;

    struct Case {
        const char* name;
        DocumentSourceKind kind;
        SourceStatus status;
        std::optional<QString> excerpt;
        std::optional<QString> text;
        std::optional<QString> expected;
    };
    const auto T = DocumentSourceKind::transcript;
    // In "blank at 280 dropped" the text is 279 letters, a space and "bc", 282 characters in all.
    // The first 280 end in the space, which is removed before the ellipsis is added, so 279
    // letters and the ellipsis remain.
    const std::vector<Case> cases{
        {"unavailable keeps none", T, SourceStatus::unavailable, QStringLiteral("said"), QStringLiteral("t"), std::nullopt},
        {"superseded like available", T, SourceStatus::superseded, QStringLiteral("said"), {}, QStringLiteral("said")},
        {"transcript falls back to text", T, SourceStatus::available, {}, QStringLiteral("spoken"), QStringLiteral("spoken")},
        {"media text is no excerpt", DocumentSourceKind::media, SourceStatus::available, {}, QStringLiteral("x"), std::nullopt},
        {"note text is no excerpt", DocumentSourceKind::artifactSnapshot, SourceStatus::available, {}, QStringLiteral("x"),
         std::nullopt},
        {"blank excerpt hides the text", T, SourceStatus::available, QStringLiteral("  \n "), QStringLiteral("spoken"),
         std::nullopt},
        {"line breaks trimmed", T, SourceStatus::available, QStringLiteral("\n\u2028 said \n"), {}, QStringLiteral("said")},
        {"280 kept whole", T, SourceStatus::available, exactly280, {}, exactly280},
        {"281 cut", T, SourceStatus::available, exactly280 + QLatin1Char('b'), {}, exactly280 + ellipsis},
        {"blank at 280 dropped", T, SourceStatus::available, QString(279, QLatin1Char('a')) + QStringLiteral(" bc"), {},
         QString(279, QLatin1Char('a')) + ellipsis},
        {"graphemes counted, not code units", T, SourceStatus::available, combined280, {}, combined280},
        {"grapheme cut", T, SourceStatus::available, combined281, {}, combined280 + ellipsis},
    };
    for (const Case& c : cases) {
        auto source = summarySource(c.kind);
        source.status = c.status;
        source.excerpt = c.excerpt;
        source.text = c.text;
        EXPECT_EQ(DocumentSourceSummary::excerpt(source), c.expected) << c.name;
    }
}

// Three separate questions are asked of the same response. The address depends on kind, status and
// scheme, while the other two answers follow kind and content type alone: an unavailable
// transcript has no address to open but still counts as playable capture audio.
TEST(DocumentSourcePlayback, ViewableURLPlayableAndCaptureAudio)
{
    struct Case {
        const char* name;
        DocumentSourceKind kind;
        SourceStatus status;
        std::optional<QString> contentType;
        std::optional<QUrl> playbackUrl;
        std::optional<QUrl> sourceUrl;
        // The address expected back, or none. It is either of the two given above, unchanged.
        std::optional<QUrl> viewable;
        bool playable;
        bool captureAudio;
    };
    const QUrl web(QStringLiteral("https://media.example.com/a.m4a"));
    const QUrl plain(QStringLiteral("HTTP://media.example.com/a.m4a"));
    const QUrl record(QStringLiteral("https://tools.example.com/r/1"));
    // Only http and https addresses may be opened, so a local file and an address without a scheme
    // both give none.
    const QUrl file(QStringLiteral("file:///tmp/a.m4a"));
    const QUrl bare(QStringLiteral("media.example.com/a"));
    const auto T = DocumentSourceKind::transcript;
    const auto M = DocumentSourceKind::media;
    const auto E = DocumentSourceKind::externalToolResult;
    // An external result uses its own record address and ignores the playback address, so without
    // a record there is nothing to open. "VIDEO/mp4" can be opened but not played, as the content
    // type is compared with its case. Video is playable without being capture audio, which is what
    // later frees it from the recording permission.
    const std::vector<Case> cases{
        {"transcript", T, SourceStatus::available, {}, web, {}, web, true, true},
        {"upper-case scheme", T, SourceStatus::available, {}, plain, {}, plain, true, true},
        {"unavailable", T, SourceStatus::unavailable, {}, web, {}, std::nullopt, true, true},
        {"file address", T, SourceStatus::available, {}, file, {}, std::nullopt, true, true},
        {"no scheme", T, SourceStatus::available, {}, bare, {}, std::nullopt, true, true},
        {"tool result uses its record", E, SourceStatus::available, QStringLiteral("text/html"), web, record, record, false,
         false},
        {"tool result without record", E, SourceStatus::available, {}, web, {}, std::nullopt, false, false},
        {"audio", M, SourceStatus::available, QStringLiteral("audio/mp4"), web, {}, web, true, true},
        {"video", M, SourceStatus::available, QStringLiteral("video/mp4"), web, {}, web, true, false},
        {"upper-case video", M, SourceStatus::superseded, QStringLiteral("VIDEO/mp4"), web, {}, web, false, false},
        {"photo", M, SourceStatus::available, QStringLiteral("image/png"), web, {}, web, false, false},
        {"no type", M, SourceStatus::available, {}, web, {}, web, false, false},
    };
    for (const Case& c : cases) {
        auto source = summarySource(c.kind, c.contentType);
        source.status = c.status;
        source.playbackUrl = c.playbackUrl;
        source.sourceUrl = c.sourceUrl;
        EXPECT_EQ(DocumentSourcePlayback::viewableURL(source), c.viewable) << c.name;
        EXPECT_EQ(DocumentSourcePlayback::playable(source), c.playable) << c.name;
        EXPECT_EQ(DocumentSourcePlayback::captureAudio(source), c.captureAudio) << c.name;
    }
}

// A denied permission is decided before a running capture, so that pair gives no control rather
// than an offer to finish the capture. Video skips the permission, while transcripts and audio
// obey it.
TEST(DocumentSourcePlayback, ControlFollowsPermissionCaptureAndAddress)
{
    using Control = DocumentSourcePlayback::Control;
    const RecordingPlaybackPermission allowed{true, 3};
    const RecordingPlaybackPermission denied{false, 4};
    const QUrl secure(QStringLiteral("https://media.example.com/a.m4a"));
    // Plain http is accepted here because the host is the machine itself; the same scheme with a
    // remote host counts as having no address.
    const QUrl loopback(QStringLiteral("http://127.0.0.1:8080/media/recordings/a.m4a"));
    const QUrl clear(QStringLiteral("http://media.example.com/a.m4a"));
    struct Case {
        const char* name;
        DocumentSourceKind kind;
        std::optional<QString> contentType;
        std::optional<QUrl> url;
        // Passed on as the sign that a capture is running, which replaces the play control with
        // one to finish it.
        bool blocked;
        RecordingPlaybackPermission permission;
        Control expected;
    };
    const auto T = DocumentSourceKind::transcript;
    const auto M = DocumentSourceKind::media;
    // A photo has a good address and permission but no control at all, whereas a transcript
    // without a usable address still shows that its audio is unavailable. The first is nothing to
    // play, the second is something that cannot be played now.
    const std::vector<Case> cases{
        {"capture running", T, {}, secure, true, allowed, Control::finishCapture},
        {"denied wins over running", T, {}, secure, true, denied, Control::none},
        {"denied transcript", T, {}, secure, false, denied, Control::none},
        {"video ignores the permission", M, QStringLiteral("video/mp4"), secure, false, denied, Control::play},
        {"audio obeys it", M, QStringLiteral("audio/mp4"), secure, false, denied, Control::none},
        {"secure plays", T, {}, secure, false, allowed, Control::play},
        {"loopback plays", T, {}, loopback, false, allowed, Control::play},
        // Media never loads in the clear over a network.
        {"clear http counts as none", T, {}, clear, false, allowed, Control::audioUnavailable},
        {"no address", T, {}, std::nullopt, false, allowed, Control::audioUnavailable},
        {"photo has no control", M, QStringLiteral("image/png"), secure, false, allowed, Control::none},
    };
    for (const Case& c : cases) {
        auto source = summarySource(c.kind, c.contentType);
        source.playbackUrl = c.url;
        EXPECT_EQ(DocumentSourcePlayback::control(source, c.blocked, c.permission), c.expected) << c.name;
    }
}

// An open player for capture audio is tied to the very permission it was started with. Comparing
// just the allowed flag would not be enough, since permission could be withdrawn and granted again
// in between.
TEST(DocumentSourcePlayback, PlayerStaysOpenOnlyUnderTheAdmittedPermission)
{
    const RecordingPlaybackPermission first{true, 1};
    // Still allowed, but with number 3 instead of 1, so it is not equal to the first and the
    // player must close.
    const RecordingPlaybackPermission renewed{true, 3};
    auto transcript = summarySource(DocumentSourceKind::transcript);
    auto video = summarySource(DocumentSourceKind::media, QStringLiteral("video/mp4"));
    struct Case {
        const char* name;
        // Points to one of the two local responses above, which have to outlive the table.
        const DocumentSourceResponse* source;
        bool playsMedia;
        // The permission in force when playback was let in, or none if that never happened. With
        // none, a transcript has no player even if the current permission allows it.
        std::optional<RecordingPlaybackPermission> admitted;
        RecordingPlaybackPermission current;
        bool expected;
    };
    // The video case has no admission and a denied current permission, and still keeps its player,
    // because the permission covers capture audio only.
    const std::vector<Case> cases{
        {"admitted", &transcript, true, first, first, true},
        {"not wanted", &transcript, false, first, first, false},
        {"new revision still allowed", &transcript, true, first, renewed, false},
        {"withdrawn", &transcript, true, first, RecordingPlaybackPermission{false, 2}, false},
        {"never admitted", &transcript, true, std::nullopt, first, false},
        {"video needs no admission", &video, true, std::nullopt, RecordingPlaybackPermission{false, 9}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DocumentSourcePlayback::presentsPlayer(*c.source, c.playsMedia, c.admitted, c.current), c.expected) << c.name;

    // Set after the loop, as the table points to this same response. 65,000 ms are 65 seconds,
    // shown as one minute and a two-digit 05.
    transcript.locator.startMs = 65'000;
    EXPECT_EQ(DocumentSourcePlayback::playLabel(transcript), QStringLiteral("Play source from 1:05"));
    // The video never had a start time set, so its label begins at zero.
    EXPECT_EQ(DocumentSourcePlayback::playLabel(video), QStringLiteral("Play source from 0:00"));
}
