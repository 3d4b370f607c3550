/*
 * Collects speaker observations that arrive as D-Bus signals and turns those of one capture window
 * into speaker intervals, in milliseconds of unpaused time since the capture began. A signal is
 * checked and decoded, then queued to the event loop, which appends it to a bounded list. A query
 * picks the observations near the window and of one meeting, drops those made during pauses and
 * merges the rest separately for each source. The window fields have to be opened by beginCapture
 * first; without them a query answers nothing, while observations are still collected.
 */
#include <KestraneMac/Capture/MeetSpeakerNotificationBridge.h>

#include <KestraneFoundation/BuildSettings.h>
#include <KestraneMeetBridgeCore/DistributedNotification.h>
#include <KestraneMeetBridgeCore/KestraneMeetBridgeContract.h>

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace KestraneMac {

namespace {

using KestraneMeetBridgeCore::MeetSpeakerObservation;
using KestraneMeetBridgeCore::MeetSpeakerObservationSource;

// How long a speaker is assumed to go on after a sighting that nothing cuts short: one at offset
// 4000 lasts until 6500.
constexpr qint64 speakerBridgeTailMilliseconds = 2500;

// Maps a wall-clock time to the capture's unpaused time line. With start 10000 and a pause from
// 12000 to 15000, the time 18000 gives 8000 - 3000 = 5000, and 13000, inside the pause, gives 3000
// - 1000 = 2000, the offset at which the pause began. The pauses must not overlap, since a shared
// stretch would be subtracted twice.
qint64 speakerBridgeOffset(qint64 time, qint64 start, qint64 end, const std::vector<MeetSpeakerPauseInterval>& pauses)
{
    const qint64 clamped = std::min(std::max(time, start), end);
    qint64 paused = 0;
    for (const MeetSpeakerPauseInterval& pause : pauses)
        paused += std::max<qint64>(0, std::min(clamped, pause.end.toMSecsSinceEpoch())
                                          - std::max(start, pause.start.toMSecsSinceEpoch()));
    return std::max<qint64>(0, clamped - start - paused);
}

// Merges the sightings of one source into consecutive intervals. Repeated sightings of a name
// extend its interval however long the gap, and another name ends it. With A at 0 and 2000, B at
// 3000 and the capture ending at 4000, A first reaches 4500 and is cut to 3000, and B runs from
// 3000 to 4000 instead of 5500.
std::vector<ArtifactSpeakerEvent> speakerBridgeKindEvents(std::vector<MeetSpeakerObservation> observations,
                                                          qint64 start, qint64 end,
                                                          const std::vector<MeetSpeakerPauseInterval>& pauses)
{
    // Merging compares only with the previous interval, so it needs time order; equal times keep
    // their order of arrival.
    std::stable_sort(observations.begin(), observations.end(), [](const auto& a, const auto& b) {
        return a.observedAtMilliseconds < b.observedAtMilliseconds;
    });
    std::vector<ArtifactSpeakerEvent> events;
    for (const MeetSpeakerObservation& observation : observations) {
        const qint64 offset = speakerBridgeOffset(observation.observedAtMilliseconds, start, end, pauses);
        if (!events.empty() && events.back().speakerName == observation.speakerName) {
            events.back().endMs = std::max<qint64>(events.back().endMs, offset + speakerBridgeTailMilliseconds);
            continue;
        }
        // Two sightings can share an offset, for example when both are clamped to the start, so
        // the interval that ends keeps at least 1 ms.
        if (!events.empty())
            events.back().endMs = std::max<qint64>(events.back().startMs + 1, offset);
        events.push_back({observation.speakerName,
                          QString::fromLatin1(KestraneFoundation::wireString(observation.source)), offset,
                          offset + speakerBridgeTailMilliseconds, observation.participantID, observation.meetingURL});
    }
    // Only the last interval still has its full tail, which must not run past the unpaused length
    // of the capture.
    if (!events.empty()) {
        ArtifactSpeakerEvent& last = events.back();
        last.endMs = std::max<qint64>(last.startMs + 1,
                                      std::min<qint64>(speakerBridgeOffset(end, start, end, pauses), last.endMs));
    }
    return events;
}

} // namespace

MeetSpeakerNotificationBridge::MeetSpeakerNotificationBridge(QDBusConnection bus, QString bundleIdentifier,
                                                             QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    if (bundleIdentifier.isEmpty())
        bundleIdentifier = QString::fromLatin1(KestraneFoundation::BuildSettings::bundleIdentifier);
    m_notificationName = KestraneMeetBridgeCore::KestraneMeetBridgeContract::distributedNotification(bundleIdentifier);
    namespace Notification = KestraneMeetBridgeCore::DistributedNotification;
    // The empty service name accepts the signal from any sender, so the handler compares the
    // notification name itself. SLOT holds the handler's signature as text: a changed name or
    // parameter list fails at run time, not when compiling.
    m_isListening = m_bus.connect(QString(), Notification::objectPath, Notification::interfaceName, Notification::member,
                                  Notification::signature, this, SLOT(handleNotification(QString, QByteArray)));
}

MeetSpeakerNotificationBridge::~MeetSpeakerNotificationBridge()
{
    if (m_isListening) {
        namespace Notification = KestraneMeetBridgeCore::DistributedNotification;
        m_bus.disconnect(QString(), Notification::objectPath, Notification::interfaceName, Notification::member,
                         Notification::signature, this, SLOT(handleNotification(QString, QByteArray)));
    }
}

// Drops signals with another name, undecodable payloads and invalid observations without a report.
// The queued call has this object as its context, so Qt discards it if the bridge is destroyed
// first.
void MeetSpeakerNotificationBridge::handleNotification(const QString& name, const QByteArray& payload)
{
    if (name != m_notificationName)
        return;
    MeetSpeakerObservation observation;
    try {
        observation = KestraneFoundation::decodeJSONBytes<MeetSpeakerObservation>(payload);
    } catch (const KestraneFoundation::JSONDecodingError&) {
        return;
    }
    if (!observation.isValid())
        return;
    // Stored after the work running now, in the order of the notifications.
    QTimer::singleShot(0, this, [this, observation = std::move(observation)]() mutable { receive(std::move(observation)); });
}

void MeetSpeakerNotificationBridge::receive(MeetSpeakerObservation observation)
{
    // Copied before the observation is moved into the list.
    const QString name = observation.speakerName;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(observation.observedAtMilliseconds, Qt::UTC);
    m_observations.push_back(std::move(observation));
    // Over the limit, the earliest arrivals go first, whatever their observation times.
    if (qsizetype(m_observations.size()) > maximumObservations)
        m_observations.erase(m_observations.begin(), m_observations.end() - maximumObservations);
    if (m_latestSpeakerName != name) {
        m_latestSpeakerName = name;
        emit latestSpeakerNameChanged();
    }
    if (m_latestObservationAt != at) {
        m_latestObservationAt = at;
        emit latestObservationAtChanged();
    }
}

void MeetSpeakerNotificationBridge::beginCapture(const QDateTime& at)
{
    activeCaptureStartedAt = at;
    capturePauseIntervals.clear();
    capturePausedAt.reset();
    // Wider than the 2 s lead that currentCaptureEvents accepts, so nothing it could use for this
    // start is lost.
    const qint64 oldest = at.toMSecsSinceEpoch() - 5000;
    std::erase_if(m_observations, [oldest](const MeetSpeakerObservation& o) { return o.observedAtMilliseconds < oldest; });
}

void MeetSpeakerNotificationBridge::pauseCapture(const QDateTime& at)
{
    // A second pause without a resume keeps the earlier start.
    if (activeCaptureStartedAt && !capturePausedAt)
        capturePausedAt = at;
}

void MeetSpeakerNotificationBridge::resumeCapture(const QDateTime& at)
{
    // A resume not later than the pause start leaves the pause open, so intervals recorded here
    // have a positive length.
    if (!activeCaptureStartedAt || !capturePausedAt || !(at > *capturePausedAt))
        return;
    capturePauseIntervals.push_back({*capturePausedAt, at});
    capturePausedAt.reset();
}

std::vector<ArtifactSpeakerEvent>
MeetSpeakerNotificationBridge::finishCapture(const QDateTime& at, const std::optional<QString>& preferredMeetingURL)
{
    // Has to run before the resets, because it reads the window and its pauses.
    std::vector<ArtifactSpeakerEvent> events = currentCaptureEvents(at, preferredMeetingURL);
    activeCaptureStartedAt.reset();
    capturePausedAt.reset();
    capturePauseIntervals.clear();
    return events;
}

std::vector<ArtifactSpeakerEvent>
MeetSpeakerNotificationBridge::currentCaptureEvents(const QDateTime& at,
                                                    const std::optional<QString>& preferredMeetingURL) const
{
    if (!activeCaptureStartedAt)
        return {};
    // A pause still open counts up to the given date, in a copy, so that the window itself stays
    // unchanged.
    std::vector<MeetSpeakerPauseInterval> pauses = capturePauseIntervals;
    if (capturePausedAt && at > *capturePausedAt)
        pauses.push_back({*capturePausedAt, at});
    const qint64 start = activeCaptureStartedAt->toMSecsSinceEpoch();
    const qint64 now = at.toMSecsSinceEpoch();
    std::vector<MeetSpeakerObservation> candidates;
    for (const MeetSpeakerObservation& o : m_observations) {
        // Sightings slightly outside the window are admitted and later clamped to it: one made
        // 1500 ms before the start gets offset 0.
        if (o.observedAtMilliseconds >= start - 2000 && o.observedAtMilliseconds <= now + 1000)
            candidates.push_back(o);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.observedAtMilliseconds < b.observedAtMilliseconds;
    });
    std::optional<QString> target = preferredMeetingURL;
    // Without a preferred meeting, the latest sighting decides, which relies on the sort above.
    if (!target && !candidates.empty())
        target = candidates.back().meetingURL;
    // A target that yields no canonical form turns the filter off and keeps all candidates. With
    // the filter on, observations whose own address has no such form are removed too.
    if (const auto canon = canonicalMeetingURL(target)) {
        std::erase_if(candidates, [&canon](const MeetSpeakerObservation& o) {
            return canonicalMeetingURL(o.meetingURL) != canon;
        });
    }
    return intervals(candidates, *activeCaptureStartedAt, at, pauses);
}

// Merges the two sources apart, so a caption never cuts an active-speaker interval and the results
// of both may overlap. Sightings on either edge of a pause count as paused. The joined list is
// ordered by start, then by source text.
std::vector<ArtifactSpeakerEvent>
MeetSpeakerNotificationBridge::intervals(const std::vector<MeetSpeakerObservation>& observations,
                                         const QDateTime& captureStartedAt, const QDateTime& captureEndedAt,
                                         const std::vector<MeetSpeakerPauseInterval>& pauseIntervals)
{
    const qint64 start = captureStartedAt.toMSecsSinceEpoch();
    const qint64 end = captureEndedAt.toMSecsSinceEpoch();
    std::vector<MeetSpeakerObservation> activeSpeaker;
    std::vector<MeetSpeakerObservation> caption;
    for (const MeetSpeakerObservation& o : observations) {
        const bool paused = std::any_of(pauseIntervals.begin(), pauseIntervals.end(), [&o](const auto& p) {
            return o.observedAtMilliseconds >= p.start.toMSecsSinceEpoch()
                && o.observedAtMilliseconds <= p.end.toMSecsSinceEpoch();
        });
        if (paused)
            continue;
        (o.source == MeetSpeakerObservationSource::caption ? caption : activeSpeaker).push_back(o);
    }
    std::vector<ArtifactSpeakerEvent> events = speakerBridgeKindEvents(std::move(activeSpeaker), start, end, pauseIntervals);
    std::vector<ArtifactSpeakerEvent> captions = speakerBridgeKindEvents(std::move(caption), start, end, pauseIntervals);
    events.insert(events.end(), captions.begin(), captions.end());
    std::stable_sort(events.begin(), events.end(), [](const ArtifactSpeakerEvent& a, const ArtifactSpeakerEvent& b) {
        if (a.startMs != b.startMs)
            return a.startMs < b.startMs;
        return a.source < b.source;
    });
    return events;
}

// Reduces a meeting address to scheme, host and path, so that addresses differing only in query,
// fragment or port compare equal.
std::optional<QString> MeetSpeakerNotificationBridge::canonicalMeetingURL(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // Text without a scheme gets this far only if it begins with two slashes; otherwise QUrl reads
    // the host as part of the path and the check above has returned.
    const QString scheme = url.scheme().isEmpty() ? QStringLiteral("https") : url.scheme();
    return scheme + QStringLiteral("://") + url.host() + url.path();
}

} // namespace KestraneMac
