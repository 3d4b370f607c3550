/*
 * Decides what may be done with an artifact from its status, type, source, tags and capture
 * context: which audio URL to play, whether its meeting can be shared and whether it can be linked
 * to a calendar event. The functions keep no state and answer no, or nothing, when a condition
 * isn't met.
 */
#include <KestraneMac/Models/ArtifactPolicies.h>

#include <algorithm>

namespace KestraneMac {

namespace {

bool isVoicemail(const Artifact& artifact)
{
    // The status is compared without regard to case, the tag exactly: a status "Voicemail" counts,
    // a tag "Voicemail" does not.
    return artifact.status.toLower() == QLatin1String("voicemail")
        || std::find(artifact.tags.begin(), artifact.tags.end(), QStringLiteral("voicemail")) != artifact.tags.end();
}

std::optional<QUrl> urlFrom(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return makeURL(*text);
}

} // namespace

std::optional<QUrl> ArtifactPlaybackPolicy::audioURL(const Artifact& artifact, const std::vector<ArtifactMedia>& media)
{
    if (artifact.type != QLatin1String("call_recording") || !isVoicemail(artifact))
        return std::nullopt;
    const auto audio = std::find_if(media.begin(), media.end(), [](const ArtifactMedia& item) {
        return item.type == QLatin1String("audio") || item.mimeType.startsWith(QLatin1String("audio/"));
    });
    // Only the first audio item counts; without its own URL the artifact's URL is used.
    if (audio != media.end() && audio->viewUrl)
        return urlFrom(audio->viewUrl);
    // Reached as well when the media list has no audio item at all.
    return urlFrom(artifact.viewUrl);
}

bool ArtifactMeetingSharePolicy::canShare(const Artifact& artifact)
{
    if (artifact.status.toLower() != QLatin1String("ready") || !artifact.captureContext)
        return false;
    // A missing or blank kind equals neither meeting kind, so the calendar event id then decides.
    const auto kind = trimmedNonEmpty(artifact.captureContext->captureKind);
    if (kind == QStringLiteral("online_meeting") || kind == QStringLiteral("in_person_meeting"))
        return true;
    return !isBlank(artifact.captureContext->calendarEventId);
}

bool ArtifactCalendarLinkPolicy::canLink(const Artifact& artifact)
{
    if (artifact.status.toLower() != QLatin1String("ready") || artifact.source != QLatin1String("desktop_capture"))
        return false;
    if (!artifact.captureContext)
        return true;
    const auto kind = trimmedNonEmpty(artifact.captureContext->captureKind);
    // An empty optional differs from any string, so a capture without a kind may be linked.
    return kind != QStringLiteral("voice_note");
}

} // namespace KestraneMac
