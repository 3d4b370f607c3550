#pragma once

#include <KestraneMac/Capture/LiveMeetingTranscriptionRecords.h>
#include <KestraneMac/Models/ArtifactCaptureContext.h>
#include <KestraneMac/Models/ArtifactTranscript.h>
#include <KestraneMac/Models/AssistantThreadContext.h>
#include <KestraneMac/Models/CaptureRecords.h>
#include <KestraneMac/Models/KestraneProject.h>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace KestraneMac {

// The decisions of the meeting workspace, apart from its widgets: what each
// control shows in each capture phase, which notes form to show, the prompts
// of the private assistant and the texts of the header's controls.
namespace MeetingWorkspaceRules {

// The capture records or is paused.
bool isActive(const CapturePhase& phase);

// The capture capsule in one phase.
struct CapsulePresentation {
    enum class Form { start, transport };
    Form form = Form::start;
    // Start form: enabled, and a spinner in place of the "waveform" symbol.
    bool startEnabled = false;
    bool startShowsSpinner = false;
    // Transport form: the pause control's symbol and label, and whether the
    // dot and the waveform take the recording colour.
    QString pauseSymbol;
    QString pauseLabel;
    bool tintsRecording = false;
    bool operator==(const CapsulePresentation&) const = default;
};
CapsulePresentation capsule(const CapturePhase& phase);
// Elapsed text of the capsule's timer at `now`.
QString elapsedText(const CapturePhase& phase, const QDateTime& now);

// The live-audio status line, or none.
struct StatusLine {
    QString text;
    QString symbol;
    bool operator==(const StatusLine&) const = default;
};
std::optional<StatusLine> statusLine(std::optional<LiveMeetingTranscriptionStatus> status);

// What the notes region shows of a living capture, or none for the legacy form.
struct LivingNotesTarget {
    QString artifactID;
    std::optional<QUuid> captureID;
    QString creatorID;
    bool operator==(const LivingNotesTarget&) const = default;
};
struct LivingNotesInputs {
    bool livingCapturesEnabled = false;
    std::optional<QString> liveMeetingArtifactID;
    // The continuation's capture and artifact, when one is being continued.
    std::optional<QUuid> continuationCaptureID;
    std::optional<QString> continuationArtifactID;
    std::optional<QString> profileUserID;
    std::optional<QString> liveNotesCaptureID;
};
std::optional<LivingNotesTarget> livingNotesTarget(const LivingNotesInputs& inputs);

// The legacy form's content.
enum class LegacyNotesContent { canvas, liveNotesGuide, liveNotesPlaceholder };
enum class ActiveDocument { liveNotes, myNotes };
QString label(ActiveDocument document);
LegacyNotesContent legacyNotesContent(bool isActive, ActiveDocument document,
                                      const std::optional<QString>& liveMeetingArtifactID,
                                      const std::optional<QString>& liveNotesCaptureID);

// ---- Private assistant
// One line per segment, "name: text", the label standing in for a missing name.
QString liveTranscriptText(const std::vector<ArtifactTranscriptSegment>& segments);

// The suggestion's outcome: a prompt to send, or a local answer and nothing sent.
struct SuggestedPrompt {
    std::optional<QString> prompt;
    std::optional<QString> localAnswer;
    QString previewResponse;
    bool operator==(const SuggestedPrompt&) const = default;
};
inline const QString stillListeningAnswer =
    QStringLiteral("I’m still listening—there isn’t any current-meeting discussion to summarize yet.");
QString suggestionTitle(bool isActive);
QString suggestionAccessibleName(bool isActive);
SuggestedPrompt suggestedPrompt(bool isActive, const QString& title, const QString& note, const QString& transcript);
// None for a blank question.
std::optional<QString> composerPrompt(const QString& composer, const QString& title, const QString& note,
                                      const QString& transcript);
QString composerPreviewResponse();
// The local answer, the preview, then the newest assistant entry with text.
std::optional<QString> latestAssistantResponse(const std::optional<QString>& meetingStatusResponse,
                                               const std::optional<QString>& previewAssistantResponse,
                                               const std::vector<AssistantTimelineEntry>& entries);
QString assistantErrorText(const QString& message);

// ---- Header: project, names and microphone
QString projectName(const std::optional<QString>& projectID, const std::vector<KestraneProject>& projects);
struct ProjectButtonLabel {
    QString title;
    QString symbol;
    bool operator==(const ProjectButtonLabel&) const = default;
};
ProjectButtonLabel projectButtonLabel(const std::optional<QString>& projectID,
                                      const std::vector<KestraneProject>& projects);
bool projectButtonEnabled(const CapturePhase& phase, bool hasPinnedLivingCaptureIdentity);
// Projects whose name holds the trimmed search text, ignoring case.
std::vector<KestraneProject> filteredProjects(const std::vector<KestraneProject>& projects, const QString& searchText);
bool canCreateProject(const QString& name, bool isCreating);

// Google Meet names count while the newest observation is at most 30 s old.
bool identificationUsesChrome(const std::optional<QDateTime>& latestObservationAt, const QDateTime& now);
QString identificationTitle(CaptureMode mode, bool usesChrome, const std::optional<QString>& latestSpeakerName);
QStringList calendarCandidateNames(const std::optional<ArtifactCaptureContext>& context);
// Whether some candidate is none of the heard speakers (ignoring case).
bool showsCalendarCandidates(const QStringList& candidates, const QStringList& speakers);
bool microphoneMenuEnabled(const CapturePhase& phase);

} // namespace MeetingWorkspaceRules

} // namespace KestraneMac
