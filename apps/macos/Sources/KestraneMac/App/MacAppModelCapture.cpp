// Capture control of the application model: the capture state, presenting the
// capture screens, the meeting prompt and the live transcript state.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/App/MacAppModelAdapters.h>
#include <KestraneMac/App/MacAppModelCaptureSupport.h>

#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Models/LiveMeetingTranscriptPresentation.h>

#include <algorithm>
#include <set>

namespace KestraneMac {

QDateTime MacAppModel::now() const
{
    return m_collaborators.clock ? m_collaborators.clock() : QDateTime::currentDateTimeUtc();
}

KestraneFoundation::Sleeper MacAppModel::captureSleeper() const
{
    return m_collaborators.sleeper ? m_collaborators.sleeper : KestraneFoundation::realSleeper();
}

bool MacAppModel::captureBelongsToSession() const
{
    return m_activeCaptureAccountID == m_artifactAccountID;
}

std::vector<ArtifactTranscriptSegment> MacAppModel::liveMeetingTranscriptSegments() const
{
    std::vector<ArtifactTranscriptSegment> segments;
    std::set<QString> stateIDs;
    if (m_liveMeetingState) {
        segments = m_liveMeetingState->transcriptSegments;
        for (const ArtifactTranscriptSegment& segment : segments)
            stateIDs.insert(segment.segmentId);
    }
    for (const ArtifactTranscriptSegment& partial : m_liveMeetingPartialSegments) {
        if (!stateIDs.count(partial.segmentId))
            segments.push_back(partial);
    }
    return LiveMeetingTranscriptPresentation::deduplicatedSegments(segments);
}

LivingCaptureSelecting& MacAppModel::captureSelection()
{
    if (m_collaborators.artifactDocuments) {
        if (LivingCaptureSelecting* selection = m_collaborators.artifactDocuments->captureSelection())
            return *selection;
    }
    if (!m_defaultCaptureSelection)
        m_defaultCaptureSelection = ownCaptureSelection();
    return *m_defaultCaptureSelection;
}

IdleCaptureCreating* MacAppModel::idleCreation() const
{
    return m_collaborators.artifactDocuments ? m_collaborators.artifactDocuments->idleCreation() : nullptr;
}

ArtifactDocumentDomain* MacAppModel::documentDomain() const
{
    return m_collaborators.artifactDocuments ? m_collaborators.artifactDocuments->domain() : nullptr;
}

void MacAppModel::presentCapture(std::optional<CaptureMode> mode)
{
    CaptureCoordinator* capture = m_collaborators.captureCoordinator;
    if (m_signedOutCaptureTask || !capture)
        return;
    const CapturePhase& phase = capture->phase();
    if (MacAppModelCaptureDetail::isBusy(phase))
        return;
    if (IdleCaptureCreating* creation = idleCreation(); creation && creation->busy())
        return;
    if (MacAppModelCaptureDetail::isRunning(phase)) {
        showLiveCapture();
        return;
    }
    capture->reset();
    captureSelection().reset();
    setContinuationIntent(std::nullopt);
    setActiveRecordingPlan(std::nullopt);
    if (mode && *mode != capture->mode())
        capture->setMode(*mode);
    capture->setProjectID(captureDefaultProjectID());
    setCaptureProjectChoiceOwned(false);
    setLiveMeetingArtifactID(std::nullopt);
    liveCaptureMediaMultipartUploads.clear();
    liveCaptureAudioSourceIDs.clear();
    m_liveCaptureCreatedArtifactID.reset();
    m_liveCaptureLinked = false;
    setLiveMeetingState(std::nullopt);
    setLiveMeetingPartialSegments({});
    setLiveMeetingTranscriptionStatus(std::nullopt);
    setMeetingWorkspaceNote(QString());
    setIsMeetingWorkspacePresented(false);
    setIsCapturePresented(true);
}

void MacAppModel::showLiveCapture()
{
    if (!hasVisibleActiveCapture())
        return;
    setDestination(DesktopDestination::feed);
    setIsLiveCaptureSelected(true);
    setIsCapturePresented(false);
    setIsMeetingWorkspacePresented(true);
}

void MacAppModel::resetLiveMeetingState()
{
    setLiveMeetingArtifactID(std::nullopt);
    setLiveMeetingState(std::nullopt);
    setLiveMeetingPartialSegments({});
    setLiveMeetingTranscriptionStatus(std::nullopt);
    setLiveMeetingSpeakerEventFingerprint(QString());
}

std::optional<MeetingCandidate> MacAppModel::meetingCandidate() const
{
    if (auto scheduled = m_collaborators.calendar->scheduledPromptCandidate())
        return scheduled;
    std::optional<MeetingCandidate> candidate = m_collaborators.meetingDetector->candidate();
    if (!candidate)
        return std::nullopt;
    if (const auto event = m_collaborators.calendar->calendarMatch(now()))
        return candidate->matched(*event);
    return candidate;
}

void MacAppModel::dismissMeeting(const MeetingCandidate& candidate)
{
    if (candidate.calendarEventID)
        m_collaborators.calendar->dismissUntil(*candidate.calendarEventID, now().addSecs(1800));
    if (!candidate.isScheduled)
        m_collaborators.meetingDetector->dismiss();
    emit meetingCandidateChanged();
}

std::optional<QString> MacAppModel::captureDefaultProjectID() const
{
    return activeProjectDefaultID();
}

} // namespace KestraneMac
