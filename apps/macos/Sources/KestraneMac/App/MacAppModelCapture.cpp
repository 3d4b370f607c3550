// Capture control of the application model: the capture state, presenting the
// capture screens, the meeting prompt and the live transcript state.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/App/MacAppModelAdapters.h>
#include <KestraneMac/App/MacAppModelCaptureSupport.h>

#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Models/LiveMeetingTranscriptPresentation.h>

#include <algorithm>
#include <limits>
#include <set>

namespace KestraneMac {

// An injected clock wins over system time, so the dismissal deadline and the calendar match below
// follow whatever clock the collaborators supply. The fallback is in UTC.
QDateTime MacAppModel::now() const
{
    return m_collaborators.clock ? m_collaborators.clock() : QDateTime::currentDateTimeUtc();
}

KestraneFoundation::Sleeper MacAppModel::captureSleeper() const
{
    return m_collaborators.sleeper ? m_collaborators.sleeper : KestraneFoundation::realSleeper();
}

// Compares two optionals, so two unset accounts also count as equal. Callers that need a signed-in
// user check m_isAuthenticated as well.
bool MacAppModel::captureBelongsToSession() const
{
    return m_activeCaptureAccountID == m_artifactAccountID;
}

// Gives each segment id a rank the first time it turns up, which liveMeetingTranscriptSegments()
// uses to break ties. The rank is the map's size before the insert: with A and B known, C gets 2,
// and seeing A again leaves its 0 alone. Ranks are cleared only once state and partials are both
// empty, so the next transcript starts at 0 again.
void MacAppModel::noteLiveSegmentsSeen()
{
    const bool none = (!m_liveMeetingState || m_liveMeetingState->transcriptSegments.empty())
                      && m_liveMeetingPartialSegments.empty();
    if (none) {
        m_liveSegmentFirstSeen.clear();
        return;
    }
    const auto note = [this](const std::vector<ArtifactTranscriptSegment>& segments) {
        for (const ArtifactTranscriptSegment& segment : segments)
            m_liveSegmentFirstSeen.try_emplace(segment.segmentId, m_liveSegmentFirstSeen.size());
    };
    // Segments of the state are ranked before partials that are new in the same call.
    if (m_liveMeetingState)
        note(m_liveMeetingState->transcriptSegments);
    note(m_liveMeetingPartialSegments);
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
    // Where a state and a partial share an id, the state's segment wins and the partial is left
    // out.
    for (const ArtifactTranscriptSegment& partial : m_liveMeetingPartialSegments) {
        if (!stateIDs.count(partial.segmentId))
            segments.push_back(partial);
    }
    // In the order they were said; a partial that a state finalises keeps
    // its place instead of moving ahead of the partials shown before it.
    const auto seen = [this](const ArtifactTranscriptSegment& segment) {
        // An id without a rank sorts behind the ranked ones that start at the same time.
        const auto found = m_liveSegmentFirstSeen.find(segment.segmentId);
        return found == m_liveSegmentFirstSeen.end() ? std::numeric_limits<std::uint64_t>::max() : found->second;
    };
    // Start time decides first, then rank. Say partials P (rank 0) and Q (rank 1) both start at
    // 4000 ms and Q is finalised: the merged list is Q, P, and the sort restores P, Q.
    std::stable_sort(segments.begin(), segments.end(), [&](const ArtifactTranscriptSegment& a, const ArtifactTranscriptSegment& b) {
        if (a.startMs != b.startMs)
            return a.startMs < b.startMs;
        return seen(a) < seen(b);
    });
    return LiveMeetingTranscriptPresentation::deduplicatedSegments(segments);
}

// The collaborators' selection is preferred. The fallback is made on first use and kept, so later
// calls reach the same object and the state it holds.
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

// Opens the capture screen for a new capture, or leads back to the one already running. The guards
// come before any reset, because the resets below would wipe a capture that is still being worked
// on.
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
    // The mode is touched only when the caller asks for a different one; without a mode the
    // coordinator keeps what it has after its reset.
    if (mode && *mode != capture->mode())
        capture->setMode(*mode);
    capture->setProjectID(captureDefaultProjectID());
    setCaptureProjectChoiceOwned(false);
    setLiveMeetingArtifactID(std::nullopt);
    // Uploads, source ids and the created artifact belong to the previous capture; left in place,
    // they would be copied into the record of the next one.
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

// Clears the transcript side only: the workspace note and the presentation flags stay as they are,
// unlike in presentCapture().
void MacAppModel::resetLiveMeetingState()
{
    setLiveMeetingArtifactID(std::nullopt);
    setLiveMeetingState(std::nullopt);
    setLiveMeetingPartialSegments({});
    setLiveMeetingTranscriptionStatus(std::nullopt);
    setLiveMeetingSpeakerEventFingerprint(QString());
}

// A scheduled prompt from the calendar comes before a detected meeting. A detected one is enriched
// with the calendar event that matches the current time, if there is one.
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

// A candidate can take both branches: a detected meeting that carries an event id silences the
// event for 1800 s (dismissed at 10:00, quiet until 10:30) and is dismissed in the detector too.
// The signal is emitted by hand because meetingCandidate() is computed on request and has no
// setter to announce the change.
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
