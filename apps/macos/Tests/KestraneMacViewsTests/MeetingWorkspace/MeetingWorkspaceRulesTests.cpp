// Tables of the meeting workspace's pure rules: the capsule by phase and its
// timer, the status line, the notes form, the private assistant's prompts and
// answer, the project control, speaker names and the microphone menu.
#include <KestraneMac/Views/MeetingWorkspace/MeetingWorkspaceRules.h>
#include <KestraneMac/Views/MeetingWorkspace/MeetingWorkspaceView.h>

#include <gtest/gtest.h>

namespace MeetingWorkspaceRulesTests {

using namespace KestraneMac;
namespace R = MeetingWorkspaceRules;
using Form = R::CapsulePresentation::Form;

// A fixed UTC instant that the time-based cases count from, so their results depend neither on the
// system clock nor on the local time zone.
const QDateTime t0(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

// The phases fall into three groups. Idle, queued and failed offer the start capsule, the four
// phases of waiting show the spinner, and recording and paused show the transport form. A new
// phase needs a row here with both its capsule and its active flag.
TEST(MeetingWorkspaceRules, CapsuleByPhase)
{
    struct Case {
        const char* name;
        CapturePhase phase;
        R::CapsulePresentation expected;
        bool active;
    };
    // This and the start value below share the same form and differ only in the two flags after
    // it, which are swapped.
    const R::CapsulePresentation spinner{Form::start, false, true, {}, {}, false};
    const R::CapsulePresentation start{Form::start, true, false, {}, {}, false};
    const std::vector<Case> cases{
        {"idle", CapturePhase::Idle{}, start, false},
        {"requestingPermissions", CapturePhase::RequestingPermissions{}, spinner, false},
        {"preparing", CapturePhase::Preparing{}, spinner, false},
        {"recording", CapturePhase::Recording{t0, 0},
         {Form::transport, false, false, QStringLiteral("pause.fill"), QStringLiteral("Pause capture"), true}, true},
        {"paused", CapturePhase::Paused{t0, t0.addSecs(5), 0},
         {Form::transport, false, false, QStringLiteral("play.fill"), QStringLiteral("Resume capture"), false}, true},
        {"finalizing", CapturePhase::Finalizing{}, spinner, false},
        {"queued", CapturePhase::Queued{QUuid::createUuid()}, start, false},
        {"failed", CapturePhase::Failed{QStringLiteral("x")}, start, false},
        {"cancelling", CapturePhase::Cancelling{}, spinner, false},
    };
    for (const auto& c : cases) {
        // The whole presentation is compared at once, so a change to its symbol, its label or any
        // one flag fails the row.
        EXPECT_EQ(R::capsule(c.phase), c.expected) << c.name;
        // Only recording and paused count as active, the same two rows that use the transport
        // form. A paused capture is therefore still an active one.
        EXPECT_EQ(R::isActive(c.phase), c.active) << c.name;
    }
}

// Elapsed time is now minus start minus the paused seconds, shown as minutes and seconds. Minutes
// never roll over into hours: 3599 seconds reads 59:59, 3600 reads 60:00 and 6000 reads 100:00.
TEST(MeetingWorkspaceRules, TimerText)
{
    struct Case {
        CapturePhase phase;
        QDateTime now;
        QString text;
    };
    // In the pause rows, recording for 90 seconds with 30 paused leaves 60, which reads 01:00. For
    // the paused phase the end is the moment of the pause: 75 minus 15 is again 60, although the
    // clock has moved on to 500. A phase with no recording reads 00:00 whatever the time.
    const std::vector<Case> cases{
        {CapturePhase::Recording{t0, 0}, t0, QStringLiteral("00:00")},
        {CapturePhase::Recording{t0, 0}, t0.addSecs(59 * 60 + 59), QStringLiteral("59:59")},
        {CapturePhase::Recording{t0, 0}, t0.addSecs(60 * 60), QStringLiteral("60:00")},
        {CapturePhase::Recording{t0, 0}, t0.addSecs(100 * 60), QStringLiteral("100:00")},
        // Pauses are not counted, and a paused timer stands still.
        {CapturePhase::Recording{t0, 30}, t0.addSecs(90), QStringLiteral("01:00")},
        {CapturePhase::Paused{t0, t0.addSecs(75), 15}, t0.addSecs(500), QStringLiteral("01:00")},
        // A clock behind the start never shows a negative time.
        {CapturePhase::Recording{t0, 0}, t0.addSecs(-10), QStringLiteral("00:00")},
        {CapturePhase::Idle{}, t0.addSecs(100), QStringLiteral("00:00")},
    };
    // Rows carry no name, but each has a different time, so the printed date tells which one
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(R::elapsedText(c.phase, c.now), c.text) << c.now.toString(Qt::ISODate).toStdString();
}

// A line appears only when live transcription is not working normally. Both texts also tell the
// user that the recording itself is not affected.
TEST(MeetingWorkspaceRules, StatusLine)
{
    using S = LiveMeetingTranscriptionStatus;
    const R::StatusLine connecting{QStringLiteral("Connecting live audio… Recording continues on this Mac."),
                                   QStringLiteral("arrow.triangle.2.circlepath")};
    const R::StatusLine catchingUp{QStringLiteral("Live notes are catching up. Your recording is saved on this Mac."),
                                   QStringLiteral("wifi.exclamationmark")};
    EXPECT_EQ(R::statusLine(S::connecting), connecting);
    // Degraded and unavailable share one line on purpose of the rule tested here, so the user sees
    // the same message and symbol for both.
    EXPECT_EQ(R::statusLine(S::degraded), catchingUp);
    EXPECT_EQ(R::statusLine(S::unavailable), catchingUp);
    EXPECT_EQ(R::statusLine(S::live), std::nullopt);
    // No status at all is treated like a live one: there is nothing to report and the line is left
    // out.
    EXPECT_EQ(R::statusLine(std::nullopt), std::nullopt);
}

// A living target needs the living flag, a user id and an artifact id, and without any of them the
// result is empty. The artifact may be the live one or, failing that, the continuation's. The
// capture id follows the artifact: with the live a1 the current capture is used, while with a2 the
// continuation's id is used even when the current capture has a valid id.
TEST(MeetingWorkspaceRules, LivingOrLegacyNotes)
{
    const QUuid captureID = QUuid::createUuid();
    const QUuid continued = QUuid::createUuid();
    // The inputs carry the capture id as text while the target holds a QUuid, so the rule has to
    // parse it. The form without braces is the one tested.
    const QString liveNotes = captureID.toString(QUuid::WithoutBraces);
    struct Case {
        const char* name;
        R::LivingNotesInputs inputs;
        std::optional<R::LivingNotesTarget> expected;
    };
    // A missing capture id does not prevent a target, as the last row shows: the artifact and user
    // are enough and the capture stays empty. Artifact, user and the living flag are each removed
    // in turn in the first three rows, and each removal alone gives no target.
    const std::vector<Case> cases{
        {"living captures off", {false, QStringLiteral("a1"), {}, {}, QStringLiteral("u1"), liveNotes}, std::nullopt},
        {"no artifact yet", {true, {}, {}, {}, QStringLiteral("u1"), liveNotes}, std::nullopt},
        {"no profile", {true, QStringLiteral("a1"), {}, {}, {}, liveNotes}, std::nullopt},
        {"live artifact", {true, QStringLiteral("a1"), {}, {}, QStringLiteral("u1"), liveNotes},
         R::LivingNotesTarget{QStringLiteral("a1"), captureID, QStringLiteral("u1")}},
        {"continuation stands in for a missing artifact and capture",
         {true, {}, continued, QStringLiteral("a2"), QStringLiteral("u1"), {}},
         R::LivingNotesTarget{QStringLiteral("a2"), continued, QStringLiteral("u1")}},
        {"a capture opened before it records keeps its own id while its recording starts",
         {true, {}, continued, QStringLiteral("a2"), QStringLiteral("u1"), liveNotes},
         R::LivingNotesTarget{QStringLiteral("a2"), continued, QStringLiteral("u1")}},
        {"an unparsable capture id falls back to the continuation's",
         {true, {}, continued, QStringLiteral("a2"), QStringLiteral("u1"), QStringLiteral("not-a-uuid")},
         R::LivingNotesTarget{QStringLiteral("a2"), continued, QStringLiteral("u1")}},
        {"the live artifact wins over the continuation",
         {true, QStringLiteral("a1"), continued, QStringLiteral("a2"), QStringLiteral("u1"), liveNotes},
         R::LivingNotesTarget{QStringLiteral("a1"), captureID, QStringLiteral("u1")}},
        {"no capture id at all", {true, QStringLiteral("a1"), {}, {}, QStringLiteral("u1"), {}},
         R::LivingNotesTarget{QStringLiteral("a1"), std::nullopt, QStringLiteral("u1")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R::livingNotesTarget(c.inputs), c.expected) << c.name;
}

// The canvas is used when the flag is false or when the user's own notes are selected, whatever
// ids exist. The live notes guide needs both an artifact and a capture id, and if either is absent
// the placeholder takes its place.
TEST(MeetingWorkspaceRules, LegacyNotesContent)
{
    using D = R::ActiveDocument;
    using C = R::LegacyNotesContent;
    const std::optional<QString> artifact = QStringLiteral("a1");
    const std::optional<QString> capture = QStringLiteral("c1");
    EXPECT_EQ(R::legacyNotesContent(false, D::liveNotes, artifact, capture), C::canvas);
    EXPECT_EQ(R::legacyNotesContent(true, D::myNotes, artifact, capture), C::canvas);
    EXPECT_EQ(R::legacyNotesContent(true, D::liveNotes, artifact, capture), C::liveNotesGuide);
    EXPECT_EQ(R::legacyNotesContent(true, D::liveNotes, artifact, std::nullopt), C::liveNotesPlaceholder);
    EXPECT_EQ(R::legacyNotesContent(true, D::liveNotes, std::nullopt, capture), C::liveNotesPlaceholder);
    EXPECT_EQ(R::label(D::liveNotes), QStringLiteral("Live notes"));
    EXPECT_EQ(R::label(D::myNotes), QStringLiteral("My notes"));
}

// Each segment gets a random id, so two segments never clash. Source and times keep their defaults
// because the transcript text checked below is built from speaker and words only.
ArtifactTranscriptSegment segment(const QString& label, std::optional<QString> name, const QString& text)
{
    ArtifactTranscriptSegment s;
    s.segmentId = QUuid::createUuid().toString();
    s.speakerLabel = label;
    s.speakerName = std::move(name);
    s.text = text;
    return s;
}

// Before recording the suggestion prepares the user, and during recording it catches them up from
// what is at hand. Each case yields either a prompt or a local answer, never both.
TEST(MeetingWorkspaceRules, SuggestedPrompt)
{
    // A speaker's name is preferred and the label stands in when there is none, so the second line
    // starts with "Speaker 2". Lines are joined by a line break with none at the end.
    const QString transcript = R::liveTranscriptText(
        {segment(QStringLiteral("Speaker 1"), QStringLiteral("Ana"), QStringLiteral("Budget is final.")),
         segment(QStringLiteral("Speaker 2"), std::nullopt, QStringLiteral("Ship on Friday."))});
    EXPECT_EQ(transcript, QStringLiteral("Ana: Budget is final.\nSpeaker 2: Ship on Friday."));
    // QString treats null and empty as equal, so this accepts either kind of empty result.
    EXPECT_EQ(R::liveTranscriptText({}), QString());

    // The text ends with a space because the instruction that follows is appended directly to it.
    const QString inside = QStringLiteral("You are inside the Current meeting: Weekly. Do not ask me which meeting I mean "
                                          "and do not search prior meetings. ");
    struct Case {
        const char* name;
        bool active;
        QString title;
        QString note;
        QString transcript;
        std::optional<QString> prompt;
        std::optional<QString> localAnswer;
    };
    // During recording the notes are trimmed, so "  decide budget " with its line break becomes
    // "decide budget", and notes of spaces alone count as none. With a transcript the notes
    // heading stays even when nothing follows it. With neither notes nor transcript no prompt is
    // made and the listening answer is given. Before recording, notes and transcript are ignored:
    // "agenda" does not appear in that prompt.
    const std::vector<Case> cases{
        {"recording with a transcript", true, QStringLiteral("Weekly"), QStringLiteral("  decide budget \n"), transcript,
         inside
             + QStringLiteral("Catch me up using only this current-meeting transcript and these notes. State decisions, "
                              "open questions, and next steps only when supported.\n\nNotes:\ndecide budget\n\nCurrent "
                              "meeting transcript:\n")
             + transcript,
         std::nullopt},
        {"recording with a transcript and no notes", true, QStringLiteral("Weekly"), QString(), transcript,
         inside
             + QStringLiteral("Catch me up using only this current-meeting transcript and these notes. State decisions, "
                              "open questions, and next steps only when supported.\n\nNotes:\n\n\nCurrent meeting "
                              "transcript:\n")
             + transcript,
         std::nullopt},
        {"recording, nothing said, blank notes", true, QStringLiteral("Weekly"), QStringLiteral("   "), QString(),
         std::nullopt, R::stillListeningAnswer},
        {"recording, notes only", true, QStringLiteral("Weekly"), QStringLiteral("agenda"), QString(),
         inside + QStringLiteral("Catch me up using only these notes from the current meeting:\n\nagenda"), std::nullopt},
        {"before recording", false, QStringLiteral("Weekly"), QStringLiteral("agenda"), transcript,
         QStringLiteral("Prepare me for Weekly. Find relevant prior calls, captures, tasks, and documents, then give me "
                        "the five things I should know."),
         std::nullopt},
        {"an empty title is the current meeting", false, QString(), QString(), QString(),
         QStringLiteral("Prepare me for Current meeting. Find relevant prior calls, captures, tasks, and documents, then "
                        "give me the five things I should know."),
         std::nullopt},
    };
    // Both fields are compared in each row, so a prompt that comes with an unexpected local answer
    // fails as well.
    for (const auto& c : cases) {
        const auto outcome = R::suggestedPrompt(c.active, c.title, c.note, c.transcript);
        EXPECT_EQ(outcome.prompt, c.prompt) << c.name;
        EXPECT_EQ(outcome.localAnswer, c.localAnswer) << c.name;
    }
    // The flag is the same active state as above. The accessible names say "privately", which the
    // visible titles leave out, so the two sets have to be changed together.
    EXPECT_EQ(R::suggestionTitle(true), QStringLiteral("Catch up"));
    EXPECT_EQ(R::suggestionTitle(false), QStringLiteral("Prep"));
    EXPECT_EQ(R::suggestionAccessibleName(true), QStringLiteral("Catch up privately"));
    EXPECT_EQ(R::suggestionAccessibleName(false), QStringLiteral("Prepare privately"));
}

// The question is trimmed and a blank one gives no prompt. The word "Question:" is added only when
// there are notes or a transcript to set it apart from. Unlike the suggested prompt, an empty
// title is not replaced and leaves "Meeting: " with nothing after it.
TEST(MeetingWorkspaceRules, ComposerPrompt)
{
    struct Case {
        const char* name;
        QString composer;
        QString title;
        QString note;
        QString transcript;
        std::optional<QString> prompt;
    };
    // The first context section always has the private notes heading. With a transcript alone,
    // "Ana: hi" therefore stands under that heading, and "Live transcript:" appears only when
    // notes come before it. Notes of spaces alone count as no context, as in the second row.
    const std::vector<Case> cases{
        {"blank question", QStringLiteral(" \n "), QStringLiteral("Weekly"), QStringLiteral("n"), QString(), std::nullopt},
        {"no context", QStringLiteral(" Who owns it? "), QStringLiteral("Weekly"), QStringLiteral("  "), QString(),
         QStringLiteral("Meeting: Weekly\n\nWho owns it?")},
        {"notes only", QStringLiteral("Who owns it?"), QStringLiteral("Weekly"), QStringLiteral(" agenda "), QString(),
         QStringLiteral("Meeting: Weekly\nPrivate notes so far:\nagenda\n\nQuestion: Who owns it?")},
        {"transcript only", QStringLiteral("Who owns it?"), QStringLiteral("Weekly"), QString(), QStringLiteral("Ana: hi"),
         QStringLiteral("Meeting: Weekly\nPrivate notes so far:\nAna: hi\n\nQuestion: Who owns it?")},
        {"both", QStringLiteral("Who owns it?"), QStringLiteral("Weekly"), QStringLiteral("agenda"), QStringLiteral("Ana: hi"),
         QStringLiteral("Meeting: Weekly\nPrivate notes so far:\nagenda\n\nLive transcript:\nAna: hi\n\nQuestion: Who owns it?")},
        {"an empty title stays empty", QStringLiteral("Q"), QString(), QString(), QString(), QStringLiteral("Meeting: \n\nQ")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R::composerPrompt(c.composer, c.title, c.note, c.transcript), c.prompt) << c.name;
}

// A local answer wins over a preview, and a preview wins over the timeline. In the timeline the
// latest assistant entry that has text is used.
TEST(MeetingWorkspaceRules, LatestAssistantResponse)
{
    using K = AssistantTimelineEntry::Kind;
    auto entry = [](K kind, const QString& text) {
        AssistantTimelineEntry e;
        e.kind = kind;
        e.text = text;
        return e;
    };
    // Read from the end, the tool entry and the empty assistant entry are passed over, so the
    // answer is "second". The older "first" checks that the latest one is chosen.
    const std::vector<AssistantTimelineEntry> entries{entry(K::assistant, QStringLiteral("first")),
                                                      entry(K::user, QStringLiteral("question")),
                                                      entry(K::assistant, QStringLiteral("second")),
                                                      entry(K::assistant, QString()), entry(K::tool, QStringLiteral("tool"))};
    EXPECT_EQ(R::latestAssistantResponse(QStringLiteral("local"), QStringLiteral("preview"), entries), QStringLiteral("local"));
    EXPECT_EQ(R::latestAssistantResponse(std::nullopt, QStringLiteral("preview"), entries), QStringLiteral("preview"));
    EXPECT_EQ(R::latestAssistantResponse(std::nullopt, std::nullopt, entries), QStringLiteral("second"));
    // A user's question is never returned as an answer, so a timeline holding nothing else gives
    // no response.
    EXPECT_EQ(R::latestAssistantResponse(std::nullopt, std::nullopt, {entry(K::user, QStringLiteral("q"))}), std::nullopt);
    // The expected text has a curly apostrophe, and a straight one would fail the comparison.
    EXPECT_EQ(R::assistantErrorText(QStringLiteral("Offline.")), QStringLiteral("Couldn’t answer that yet. Offline."));
}

// The count defaults to zero because the project rules tested below are checked by id and name
// only.
KestraneProject project(const QString& id, const QString& name, std::int64_t count = 0)
{
    KestraneProject p;
    p.projectId = id;
    p.name = name;
    p.artifactCount = count;
    return p;
}

// The button label and the project name answer differently when no project is chosen: the button
// invites with "Project", while the name is "My notes". For a known project both give its own
// name.
TEST(MeetingWorkspaceRules, ProjectControl)
{
    const std::vector<KestraneProject> projects{project(QStringLiteral("p1"), QStringLiteral("Roadmap")),
                                                project(QStringLiteral("p2"), QStringLiteral("Site survey"))};
    struct Case {
        std::optional<QString> projectID;
        R::ProjectButtonLabel label;
        QString name;
    };
    // The symbol depends on whether an id is set, not on whether the project is found. That is why
    // p9 has the filled folder although its name falls back.
    const std::vector<Case> cases{
        {std::nullopt, {QStringLiteral("Project"), QStringLiteral("folder.badge.plus")}, QStringLiteral("My notes")},
        {QStringLiteral("p2"), {QStringLiteral("Site survey"), QStringLiteral("folder.fill")}, QStringLiteral("Site survey")},
        // Not (yet) among the projects: the no-project name with the project symbol.
        {QStringLiteral("p9"), {QStringLiteral("My notes"), QStringLiteral("folder.fill")}, QStringLiteral("My notes")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(R::projectButtonLabel(c.projectID, projects), c.label);
        EXPECT_EQ(R::projectName(c.projectID, projects), c.name);
    }

    struct Lock {
        CapturePhase phase;
        bool pinned;
        bool enabled;
    };
    // Two things lock the button: a pinned project, or a phase in which the capture is starting,
    // finishing or being cancelled. Recording and paused leave it open when nothing is pinned, so
    // the project can still be changed during a recording. The two recording rows differ only in
    // the pin.
    const std::vector<Lock> locks{
        {CapturePhase::Idle{}, false, true},
        {CapturePhase::Recording{t0, 0}, false, true},
        {CapturePhase::Recording{t0, 0}, true, false},
        {CapturePhase::Paused{t0, t0, 0}, false, true},
        {CapturePhase::Preparing{}, false, false},
        {CapturePhase::RequestingPermissions{}, false, false},
        {CapturePhase::Finalizing{}, false, false},
        {CapturePhase::Cancelling{}, false, false},
        {CapturePhase::Failed{QStringLiteral("x")}, false, true},
        {CapturePhase::Queued{QUuid::createUuid()}, true, false},
    };
    for (const auto& l : locks)
        EXPECT_EQ(R::projectButtonEnabled(l.phase, l.pinned), l.enabled);
}

// The search text is trimmed and matched anywhere in the name, ignoring case and accents. Blank
// text returns all projects, and the matches keep the order of the list they came from.
TEST(MeetingWorkspaceRules, ProjectSearchAndCreate)
{
    const std::vector<KestraneProject> projects{project(QStringLiteral("p1"), QStringLiteral("Roadmap")),
                                                project(QStringLiteral("p2"), QStringLiteral("Site survey")),
                                                project(QStringLiteral("p3"), QStringLiteral("Café launch"))};
    // Projects are reduced to their ids so that one comparison checks both which ones matched and
    // in what order.
    auto ids = [](const std::vector<KestraneProject>& list) {
        QStringList out;
        for (const auto& p : list)
            out << p.projectId;
        return out;
    };
    // The expected list stands in parentheses because the macro would otherwise split it at the
    // commas between the braces. Lists of one element do not need them.
    EXPECT_EQ(ids(R::filteredProjects(projects, QStringLiteral("   "))), (QStringList{"p1", "p2", "p3"}));
    EXPECT_EQ(ids(R::filteredProjects(projects, QStringLiteral("SURV"))), QStringList{"p2"});
    // After trimming, the search is for "a", which occurs in "Roadmap" and "Café launch" but not
    // in "Site survey".
    EXPECT_EQ(ids(R::filteredProjects(projects, QStringLiteral(" a "))), (QStringList{"p1", "p3"}));
    EXPECT_EQ(ids(R::filteredProjects(projects, QStringLiteral("cafe"))), QStringList{"p3"});
    EXPECT_TRUE(R::filteredProjects(projects, QStringLiteral("zzz")).empty());

    // Spaces around a name do not prevent creation, but a name of whitespace alone does. The
    // second argument blocks creation even when the name is good.
    EXPECT_TRUE(R::canCreateProject(QStringLiteral(" Field work "), false));
    EXPECT_FALSE(R::canCreateProject(QStringLiteral(" \n"), false));
    EXPECT_FALSE(R::canCreateProject(QStringLiteral("Field work"), true));
}

// Covers the chain from a recent Chrome signal to the title, and from the calendar's participants
// to the rows offered as candidates.
TEST(MeetingWorkspaceRules, Names)
{
    const QDateTime now = t0;
    // The window is thirty seconds with the limit included: 30 seconds ago still counts and 31
    // does not. A time in the future is refused as well, and so is no time at all.
    EXPECT_TRUE(R::identificationUsesChrome(now.addSecs(-29), now));
    EXPECT_TRUE(R::identificationUsesChrome(now.addSecs(-30), now));
    EXPECT_FALSE(R::identificationUsesChrome(now.addSecs(-31), now));
    EXPECT_FALSE(R::identificationUsesChrome(now.addSecs(5), now));
    EXPECT_FALSE(R::identificationUsesChrome(std::nullopt, now));

    struct Case {
        CaptureMode mode;
        bool chrome;
        std::optional<QString> speaker;
        QString title;
    };
    // Microphone mode ignores both the Chrome flag and the speaker. In a meeting without Chrome
    // names the speaker is ignored too, so "Ana" does not appear in the second row. Only with
    // Chrome names on is a speaker added to the title.
    const std::vector<Case> cases{
        {CaptureMode::microphone, true, QStringLiteral("Ana"), QStringLiteral("Names: You")},
        {CaptureMode::meeting, false, QStringLiteral("Ana"), QStringLiteral("Names: You and unidentified participants")},
        {CaptureMode::meeting, true, std::nullopt, QStringLiteral("Google Meet names on")},
        {CaptureMode::inPerson, true, QStringLiteral("Ana"), QStringLiteral("Google Meet names on. Ana speaking.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R::identificationTitle(c.mode, c.chrome, c.speaker), c.title);

    ArtifactCaptureContext context;
    auto participant = [](std::optional<QString> name, std::optional<QString> status, bool self) {
        ArtifactMeetingParticipant p;
        p.name = std::move(name);
        p.responseStatus = std::move(status);
        p.isSelf = self;
        return p;
    };
    // Each participant tests one rule: the user is left out, a declined reply is left out whatever
    // its case, and a participant without a name is left out even after accepting. "Cy Dee" is
    // kept with the outer spaces removed.
    context.participants = {participant(QStringLiteral("Me"), std::nullopt, true),
                            participant(QStringLiteral("Bo"), QStringLiteral("DECLINED"), false),
                            participant(std::nullopt, QStringLiteral("accepted"), false),
                            participant(QStringLiteral("  Cy Dee "), QStringLiteral("accepted"), false),
                            participant(QStringLiteral("   "), std::nullopt, false)};
    const QStringList candidates = R::calendarCandidateNames(context);
    // A name made of spaces is present, unlike a missing one, so it is kept and trimmed to an
    // empty string. Hence two entries.
    EXPECT_EQ(candidates, (QStringList{QStringLiteral("Cy Dee"), QString()}));
    EXPECT_TRUE(R::calendarCandidateNames(std::nullopt).isEmpty());

    // Candidates are shown as long as at least one is not in the second list, ignoring case. Ana
    // alone is already covered by "ANA", while Bo in the next check is not.
    EXPECT_FALSE(R::showsCalendarCandidates({QStringLiteral("Ana")}, {QStringLiteral("ANA")}));
    EXPECT_TRUE(R::showsCalendarCandidates({QStringLiteral("Ana"), QStringLiteral("Bo")}, {QStringLiteral("ana")}));
    // Once the candidates are shown, the detail names all of them, including Ana, who is already
    // in the second list.
    const auto rows = speakerIdentificationRows(false, true, {QStringLiteral("Ana"), QStringLiteral("Bo")},
                                                {QStringLiteral("ana")});
    // ASSERT rather than EXPECT, because the lines below index into the rows and must not run when
    // there are fewer.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, QStringLiteral("Calendar candidates"));
    EXPECT_EQ(rows[0].detail, QStringLiteral("Ana, Bo — attendance alone does not identify a voice."));
    EXPECT_EQ(rows[1].title, QStringLiteral("Chrome companion optional"));
    // With no candidates to offer, the first row says that the app is listening, so there are two
    // rows here as well.
    const auto listening = speakerIdentificationRows(true, false, {}, {});
    ASSERT_EQ(listening.size(), 2u);
    EXPECT_EQ(listening[0].title, QStringLiteral("Listening for people"));
    EXPECT_EQ(listening[1].title, QStringLiteral("Google Meet names connected"));
}

// The menu is open in idle, queued and failed, the same phases in which the capsule offers a
// start. A paused recording keeps it closed, because the capture is still active.
TEST(MeetingWorkspaceRules, MicrophoneMenuOnlyBetweenRecordings)
{
    EXPECT_TRUE(R::microphoneMenuEnabled(CapturePhase::Idle{}));
    EXPECT_TRUE(R::microphoneMenuEnabled(CapturePhase::Queued{QUuid::createUuid()}));
    EXPECT_TRUE(R::microphoneMenuEnabled(CapturePhase::Failed{QStringLiteral("x")}));
    // Each value is wrapped in CapturePhase because the braced list of a range-based loop needs
    // elements of one type, and the phases are separate types.
    for (const CapturePhase& phase : {CapturePhase(CapturePhase::Recording{t0, 0}), CapturePhase(CapturePhase::Paused{t0, t0, 0}),
                                      CapturePhase(CapturePhase::Preparing{}), CapturePhase(CapturePhase::RequestingPermissions{}),
                                      CapturePhase(CapturePhase::Finalizing{}), CapturePhase(CapturePhase::Cancelling{})})
        EXPECT_FALSE(R::microphoneMenuEnabled(phase));
}

} // namespace MeetingWorkspaceRulesTests
