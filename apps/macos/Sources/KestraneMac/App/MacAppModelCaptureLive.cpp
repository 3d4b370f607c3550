// The live transcript of the capture in progress: partial segments merged by
// id and echo, states applied in revision order, the periodic refresh and the
// speaker context it keeps the service informed of.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Models/ArtifactUpdateRequests.h>
#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Models/LiveMeetingTranscriptPresentation.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Networking/LiveMeetingStateSync.h>
#include <KestraneSupport/KestraneLog.h>

#include <QPointer>
#include <QStringList>

#include <algorithm>

namespace KestraneMac {

namespace MacAppModelCaptureDetail {

// One entry per observed speaker interval, in the context's order.
QString speakerEventFingerprint(const ArtifactCaptureContext& context)
{
    // Two contexts with the same intervals in the same order give the same text, which is how
    // syncLiveMeetingSpeakerContext tells that nothing changed. An event from 0 to 1500 by Ana
    // with source system becomes "0:1500:Ana:system". Name and source go in through one arg call,
    // so a "%4" inside a name is not taken for a placeholder.
    QStringList entries;
    for (const ArtifactSpeakerEvent& event : context.speakerEvents)
        entries << QStringLiteral("%1:%2:%3:%4").arg(event.startMs).arg(event.endMs).arg(event.speakerName, event.source);
    return entries.join(QLatin1Char('|'));
}

} // namespace MacAppModelCaptureDetail

// A whole state goes on to applyLiveMeetingState; a partial segment is checked against the held
// state, then against echoes, then by id, and the first check that settles it ends the call.
void MacAppModel::applyLiveMeetingTranscriptionEvent(const LiveMeetingTranscriptionEvent& event)
{
    if (!m_isAuthenticated || !captureBelongsToSession())
        return;
    if (const auto* state = std::get_if<LiveMeetingTranscriptionEvent::State>(&event.value)) {
        applyLiveMeetingState(state->state);
        return;
    }
    const ArtifactTranscriptSegment& segment = std::get<LiveMeetingTranscriptionEvent::Partial>(event.value).segment;
    if (!m_liveMeetingArtifactID)
        return;
    // A segment the held state already contains has its settled text. A partial of it that arrives
    // late is dropped, or the same words would show twice.
    if (m_liveMeetingState) {
        const auto& final = m_liveMeetingState->transcriptSegments;
        if (std::any_of(final.begin(), final.end(),
                        [&](const ArtifactTranscriptSegment& held) { return held.segmentId == segment.segmentId; }))
            return;
    }
    std::vector<ArtifactTranscriptSegment> partials = m_liveMeetingPartialSegments;
    for (ArtifactTranscriptSegment& held : partials) {
        // The first held partial judged an echo decides: a system segment takes the place of a
        // microphone one, and in any other pairing the held one stays and the new one is dropped.
        if (!LiveMeetingTranscriptPresentation::areLikelyEchoes(held, segment))
            continue;
        // The system side of an echo is what the other party said.
        if (held.source == QLatin1String("microphone") && segment.source == QLatin1String("system")) {
            held = segment;
            setLiveMeetingPartialSegments(std::move(partials));
        }
        return;
    }
    const auto same = std::find_if(partials.begin(), partials.end(), [&](const ArtifactTranscriptSegment& held) {
        return held.segmentId == segment.segmentId;
    });
    // A repeated id is replaced where it stands, so the list keeps its order: with a, b, c held, a
    // new b gives a, b, c with the new text. An unknown id goes to the end.
    if (same != partials.end())
        *same = segment;
    else
        partials.push_back(segment);
    setLiveMeetingPartialSegments(std::move(partials));
}

void MacAppModel::applyLiveMeetingState(const LiveMeetingState& state)
{
    // The merge runs on copies of the state and the partials, so a state that accept refuses
    // leaves both members untouched.
    LiveMeetingTranscriptState transcript{m_liveMeetingState, m_liveMeetingPartialSegments};
    if (!transcript.accept(m_liveMeetingArtifactID, state))
        return;
    setLiveMeetingState(std::move(transcript.state));
    setLiveMeetingPartialSegments(std::move(transcript.partialSegments));
}

QCoro::Task<void> MacAppModel::refreshLiveMeetingState()
{
    if (!m_isAuthenticated || !m_liveMeetingArtifactID)
        co_return;
    // The id is copied because the member may change while the calls below are suspended; the pass
    // stays with one artifact.
    const QString artifactID = *m_liveMeetingArtifactID;
    const QPointer<MacAppModel> self(this);
    {
        auto syncing = syncLiveMeetingSpeakerContext(artifactID, false);
        co_await std::move(syncing);
    }
    // The model can be destroyed during an await, so self is tested before a member is used again.
    if (!self)
        co_return;
    const std::optional<QUuid> sessionID = m_activeRecordingPlan ? m_activeRecordingPlan->sessionID : std::nullopt;
    try {
        auto reading = LiveMeetingStateSync::refresh(m_api, artifactID, sessionID);
        const std::optional<LiveMeetingState> state = co_await std::move(reading);
        if (self && state)
            applyLiveMeetingState(*state);
    } catch (...) {
        qCCritical(KestraneLog::sync()) << "Live meeting state refresh failed";
    }
}

QCoro::Task<void> MacAppModel::syncLiveMeetingSpeakerContext(std::optional<QString> artifactID, bool finalizing)
{
    const std::optional<QString> target = artifactID ? artifactID : m_liveMeetingArtifactID;
    CaptureCoordinator* capture = m_collaborators.captureCoordinator;
    if (!target || !capture)
        co_return;
    const std::optional<ArtifactCaptureContext> context = capture->liveMeetingCaptureContext(now());
    if (!context || context->speakerEvents.empty())
        co_return;
    const QString fingerprint = MacAppModelCaptureDetail::speakerEventFingerprint(*context);
    // A periodic call skips an unchanged context; a finalizing one sends it regardless.
    if (!finalizing && fingerprint == m_liveMeetingSpeakerEventFingerprint)
        co_return;
    const QPointer<MacAppModel> self(this);
    ArtifactUpdateRequest update;
    update.captureContext = context;
    try {
        auto updating = m_api.updateArtifact(*target, update);
        co_await std::move(updating);
        // Recorded after the update succeeded, so a failed one leaves the old fingerprint and the
        // next call sends the context again.
        if (self)
            setLiveMeetingSpeakerEventFingerprint(fingerprint);
    } catch (...) {
        qCCritical(KestraneLog::sync()) << "Live meeting speaker context update failed";
    }
}

} // namespace KestraneMac
