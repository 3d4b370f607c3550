/*
 * Turns the state of a meeting capture into what the meeting workspace shows and sends: control
 * states, header texts, the choice of notes form and the private assistant's prompts. The
 * functions work from their arguments and keep nothing between calls, so the view can ask again
 * after any change. Where the time matters, the caller passes `now` in. An empty optional as a
 * result means there is nothing to show or send, and the caller then hides the control or takes
 * its other path.
 */
#include <KestraneMac/Views/MeetingWorkspace/MeetingWorkspaceRules.h>

#include <KestraneDesignSystem/KestraneTextCharacters.h>
#include <KestraneSupport/CaptureDurationFormatter.h>

namespace KestraneMac::MeetingWorkspaceRules {

namespace {

QString trimmed(const QString& text)
{
    return KestraneTextCharacters::trimmedWhitespace(text);
}

// The phases in which a capture is on its way into or out of recording. capsule() shows them as a
// spinner and projectButtonEnabled() locks the project during them, so a phase added here changes
// both controls.
bool isBusyPhase(const CapturePhase& phase)
{
    return phase.is<CapturePhase::RequestingPermissions>() || phase.is<CapturePhase::Preparing>()
        || phase.is<CapturePhase::Finalizing>() || phase.is<CapturePhase::Cancelling>();
}

} // namespace

bool isActive(const CapturePhase& phase)
{
    return phase.is<CapturePhase::Recording>() || phase.is<CapturePhase::Paused>();
}

CapsulePresentation capsule(const CapturePhase& phase)
{
    // The defaults are a start form that is disabled and has no spinner. The transport branches
    // leave startEnabled false, which is what keeps Start disabled while a capture records or is
    // paused.
    CapsulePresentation out;
    if (phase.is<CapturePhase::Recording>()) {
        out.form = CapsulePresentation::Form::transport;
        out.pauseSymbol = QStringLiteral("pause.fill");
        out.pauseLabel = QStringLiteral("Pause capture");
        out.tintsRecording = true;
    } else if (phase.is<CapturePhase::Paused>()) {
        out.form = CapsulePresentation::Form::transport;
        out.pauseSymbol = QStringLiteral("play.fill");
        out.pauseLabel = QStringLiteral("Resume capture");
    } else {
        // In the start form exactly one of the two holds: Finalizing gives the spinner and a
        // disabled button, Idle gives no spinner and an enabled button.
        out.startShowsSpinner = isBusyPhase(phase);
        out.startEnabled = !out.startShowsSpinner;
    }
    return out;
}

QString elapsedText(const CapturePhase& phase, const QDateTime& now)
{
    return CaptureDurationFormatter::string(phase.elapsed(now));
}

std::optional<StatusLine> statusLine(std::optional<LiveMeetingTranscriptionStatus> status)
{
    if (!status)
        return std::nullopt;
    // There is no default case, so a compiler that checks enum switches can point at a status
    // added later; at run time such a status would end in no line.
    switch (*status) {
    case LiveMeetingTranscriptionStatus::connecting:
        return StatusLine{QStringLiteral("Connecting live audio… Recording continues on this Mac."),
                          QStringLiteral("arrow.triangle.2.circlepath")};
    case LiveMeetingTranscriptionStatus::degraded:
    case LiveMeetingTranscriptionStatus::unavailable:
        return StatusLine{QStringLiteral("Live notes are catching up. Your recording is saved on this Mac."),
                          QStringLiteral("wifi.exclamationmark")};
    // Working live audio needs no message, so it ends like a missing status.
    case LiveMeetingTranscriptionStatus::live:
        break;
    }
    return std::nullopt;
}

std::optional<LivingNotesTarget> livingNotesTarget(const LivingNotesInputs& inputs)
{
    if (!inputs.livingCapturesEnabled)
        return std::nullopt;
    // A live meeting's artifact goes before the continued one. Without either, or without a user
    // to name as creator, the caller gets none and shows the legacy form.
    const std::optional<QString> artifactID =
        inputs.liveMeetingArtifactID ? inputs.liveMeetingArtifactID : inputs.continuationArtifactID;
    if (!artifactID || !inputs.profileUserID)
        return std::nullopt;
    LivingNotesTarget target{*artifactID, std::nullopt, *inputs.profileUserID};
    // The intent's artifact goes with the intent's capture: a capture opened
    // before it records stays the intent's while its recording starts, whose
    // id of its own names no capture of the service.
    if (!inputs.liveMeetingArtifactID)
        target.captureID = inputs.continuationCaptureID;
    // Reached without a capture id when a live artifact was used, or when the continuation had
    // none. A QUuid built from text that is not a UUID is null, so malformed text leaves the id
    // empty and does not yield a wrong one.
    if (!target.captureID && inputs.liveNotesCaptureID) {
        const QUuid parsed(*inputs.liveNotesCaptureID);
        if (!parsed.isNull())
            target.captureID = parsed;
    }
    // Last resort for a live artifact whose own capture id is missing or malformed. The id can
    // still be empty afterwards; the target is returned all the same, and equality counts an empty
    // id as different from a later real one.
    if (!target.captureID)
        target.captureID = inputs.continuationCaptureID;
    return target;
}

QString label(ActiveDocument document)
{
    return document == ActiveDocument::liveNotes ? QStringLiteral("Live notes") : QStringLiteral("My notes");
}

LegacyNotesContent legacyNotesContent(bool isActive, ActiveDocument document,
                                      const std::optional<QString>& liveMeetingArtifactID,
                                      const std::optional<QString>& liveNotesCaptureID)
{
    // The choice of document counts only while the capture is active. Before and after it the
    // canvas shows, even if live notes were chosen last.
    if (!isActive || document == ActiveDocument::myNotes)
        return LegacyNotesContent::canvas;
    // The guide needs both ids, and the view relies on this: it dereferences the capture id
    // without a check of its own when the guide is chosen.
    return liveMeetingArtifactID && liveNotesCaptureID ? LegacyNotesContent::liveNotesGuide
                                                       : LegacyNotesContent::liveNotesPlaceholder;
}

QString liveTranscriptText(const std::vector<ArtifactTranscriptSegment>& segments)
{
    QStringList lines;
    // The result is empty exactly when there are no segments, because even a segment with empty
    // text adds its name and colon. suggestedPrompt() uses that emptiness to tell whether anything
    // was heard.
    for (const auto& segment : segments)
        lines << segment.speakerName.value_or(segment.speakerLabel) + QStringLiteral(": ") + segment.text;
    return lines.join(QLatin1Char('\n'));
}

QString suggestionTitle(bool isActive)
{
    return isActive ? QStringLiteral("Catch up") : QStringLiteral("Prep");
}

QString suggestionAccessibleName(bool isActive)
{
    return isActive ? QStringLiteral("Catch up privately") : QStringLiteral("Prepare privately");
}

SuggestedPrompt suggestedPrompt(bool isActive, const QString& title, const QString& note, const QString& transcript)
{
    const QString meeting = title.isEmpty() ? QStringLiteral("Current meeting") : title;
    const QString notes = trimmed(note);
    const QString inside = QStringLiteral("You are inside the Current meeting: ") + meeting
        + QStringLiteral(". Do not ask me which meeting I mean and do not search prior meetings. ");
    SuggestedPrompt out;
    if (!isActive) {
        out.prompt = QStringLiteral("Prepare me for ") + meeting
            + QStringLiteral(". Find relevant prior calls, captures, tasks, and documents, then give me the five "
                             "things I should know.");
        out.previewResponse = QStringLiteral("Here are five things to know before the meeting.");
        return out;
    }
    out.previewResponse = QStringLiteral("Here is what has happened so far.");
    // Three outcomes follow while active. Any transcript gives a prompt with notes and transcript,
    // where the notes part may be blank; notes alone give a prompt about the notes; neither gives
    // a fixed local answer with `prompt` left empty, which tells the caller to send nothing.
    if (!transcript.isEmpty()) {
        out.prompt = inside
            + QStringLiteral("Catch me up using only this current-meeting transcript and these notes. State "
                             "decisions, open questions, and next steps only when supported.\n\nNotes:\n")
            + notes + QStringLiteral("\n\nCurrent meeting transcript:\n") + transcript;
    } else if (notes.isEmpty()) {
        out.localAnswer = stillListeningAnswer;
        out.previewResponse.clear();
    } else {
        out.prompt = inside + QStringLiteral("Catch me up using only these notes from the current meeting:\n\n") + notes;
    }
    return out;
}

std::optional<QString> composerPrompt(const QString& composer, const QString& title, const QString& note,
                                      const QString& transcript)
{
    const QString question = trimmed(composer);
    if (question.isEmpty())
        return std::nullopt;
    QStringList context;
    if (const QString notes = trimmed(note); !notes.isEmpty())
        context << notes;
    if (!transcript.isEmpty())
        context << transcript;
    // The separator doubles as the heading of the second part. Notes "Budget" and transcript "Ana:
    // hi" join to "Budget", a blank line, "Live transcript:" and "Ana: hi".
    const QString joined = context.join(QStringLiteral("\n\nLive transcript:\n"));
    // Without notes or a transcript the question follows the title directly, with no empty notes
    // section.
    if (joined.isEmpty())
        return QStringLiteral("Meeting: ") + title + QStringLiteral("\n\n") + question;
    return QStringLiteral("Meeting: ") + title + QStringLiteral("\nPrivate notes so far:\n") + joined
        + QStringLiteral("\n\nQuestion: ") + question;
}

QString composerPreviewResponse()
{
    return QStringLiteral("Here is what I found in this meeting.");
}

std::optional<QString> latestAssistantResponse(const std::optional<QString>& meetingStatusResponse,
                                               const std::optional<QString>& previewAssistantResponse,
                                               const std::vector<AssistantTimelineEntry>& entries)
{
    if (meetingStatusResponse)
        return meetingStatusResponse;
    if (previewAssistantResponse)
        return previewAssistantResponse;
    // Walks from the newest entry back and passes over assistant entries without text, so an
    // answer that has no text yet leaves the previous one showing.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->kind == AssistantTimelineEntry::Kind::assistant && !it->text.isEmpty())
            return it->text;
    }
    return std::nullopt;
}

QString assistantErrorText(const QString& message)
{
    return QStringLiteral("Couldn’t answer that yet. ") + message;
}

QString projectName(const std::optional<QString>& projectID, const std::vector<KestraneProject>& projects)
{
    // An id that matches no project, for example one whose project is not in the list, falls
    // through to the same name as no project at all.
    if (projectID) {
        for (const auto& project : projects) {
            if (project.projectId == *projectID)
                return project.name;
        }
    }
    return QStringLiteral("My notes");
}

ProjectButtonLabel projectButtonLabel(const std::optional<QString>& projectID,
                                      const std::vector<KestraneProject>& projects)
{
    // Only a missing id gives the invitation to choose. An id that is set but not in the list
    // still gets the filled folder, with the fallback name of projectName().
    if (!projectID)
        return {QStringLiteral("Project"), QStringLiteral("folder.badge.plus")};
    return {projectName(projectID, projects), QStringLiteral("folder.fill")};
}

bool projectButtonEnabled(const CapturePhase& phase, bool hasPinnedLivingCaptureIdentity)
{
    return !isBusyPhase(phase) && !hasPinnedLivingCaptureIdentity;
}

std::vector<KestraneProject> filteredProjects(const std::vector<KestraneProject>& projects, const QString& searchText)
{
    const QString search = trimmed(searchText);
    if (search.isEmpty())
        return projects;
    // The needle and each name go through the same folding, otherwise a difference in case would
    // hide a match. The matches keep the order of the input.
    const QString needle = KestraneTextCharacters::folded(search);
    std::vector<KestraneProject> out;
    for (const auto& project : projects) {
        if (KestraneTextCharacters::folded(project.name).contains(needle))
            out.push_back(project);
    }
    return out;
}

bool canCreateProject(const QString& name, bool isCreating)
{
    return !isCreating && !trimmed(name).isEmpty();
}

bool identificationUsesChrome(const std::optional<QDateTime>& latestObservationAt, const QDateTime& now)
{
    if (!latestObservationAt)
        return false;
    // An observation dated after `now` has a negative age and does not count. An age of 30,000 ms
    // still counts, 30,001 ms does not.
    const qint64 age = latestObservationAt->msecsTo(now);
    return age >= 0 && age <= 30'000;
}

QString identificationTitle(CaptureMode mode, bool usesChrome, const std::optional<QString>& latestSpeakerName)
{
    // The microphone mode is decided first, so even a fresh Google Meet observation does not
    // change its caption.
    if (mode == CaptureMode::microphone)
        return QStringLiteral("Names: You");
    if (!usesChrome)
        return QStringLiteral("Names: You and unidentified participants");
    if (!latestSpeakerName)
        return QStringLiteral("Google Meet names on");
    return QStringLiteral("Google Meet names on. ") + *latestSpeakerName + QStringLiteral(" speaking.");
}

QStringList calendarCandidateNames(const std::optional<ArtifactCaptureContext>& context)
{
    QStringList names;
    if (!context)
        return names;
    for (const auto& participant : context->participants) {
        // The user and participants without a name are left out, and so are those who declined. A
        // participant with no response status stays in the list.
        if (participant.isSelf || !participant.name)
            continue;
        if (participant.responseStatus
            && participant.responseStatus->compare(QStringLiteral("declined"), Qt::CaseInsensitive) == 0)
            continue;
        names << trimmed(*participant.name);
    }
    return names;
}

bool showsCalendarCandidates(const QStringList& candidates, const QStringList& speakers)
{
    // One unheard candidate is enough: with candidates Ana and Ben and the speaker "ana", Ben
    // makes the result true. With no candidates it is false.
    for (const auto& candidate : candidates) {
        if (!speakers.contains(candidate, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool microphoneMenuEnabled(const CapturePhase& phase)
{
    // A list of the phases that allow the change, not of those that forbid it, so a phase added
    // later keeps the menu disabled until it is named here.
    return phase.is<CapturePhase::Idle>() || phase.is<CapturePhase::Queued>() || phase.is<CapturePhase::Failed>();
}

} // namespace KestraneMac::MeetingWorkspaceRules
