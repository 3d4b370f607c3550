/*
 * Decides how a resolved source may be opened and which playback control it gets. An address is
 * first picked and filtered for viewing, then narrowed for the player. Separately, the kind of
 * source and the recording permission decide whether playing is on offer, and later whether a
 * player already open may stay.
 */
#include <KestraneDocuments/DocumentSources/DocumentSourcePlayback.h>

#include <KestraneDocuments/DocumentEvidence/DocumentEvidenceImageLoader.h>
#include <KestraneDocuments/DocumentEvidence/DocumentEvidencePresentation.h>
#include <KestraneDocuments/DocumentOperations/DocumentSourceResponse.h>

namespace KestraneDocuments {

std::optional<QUrl> DocumentSourcePlayback::viewableURL(const DocumentSourceResponse& source)
{
    if (source.status == DocumentSourceResponse::Status::unavailable)
        return std::nullopt;
    // The kind alone picks the address. A tool result without a source address gives none, even if
    // it has a playback address.
    const std::optional<QUrl>& candidate =
        source.locator.sourceKind == DocumentSourceKind::externalToolResult ? source.sourceUrl : source.playbackUrl;
    if (!candidate)
        return std::nullopt;
    const QString scheme = candidate->scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return candidate;
}

std::optional<QUrl> DocumentSourcePlayback::playbackURL(const DocumentSourceResponse& source)
{
    auto url = viewableURL(source);
    if (!url || !DocumentEvidenceImageLoader::isAllowedURL(*url))
        return std::nullopt;
    return url;
}

bool DocumentSourcePlayback::playable(const DocumentSourceResponse& source)
{
    if (source.locator.sourceKind == DocumentSourceKind::transcript)
        return true;
    return source.contentType
        && (source.contentType->startsWith(QLatin1String("audio/")) || source.contentType->startsWith(QLatin1String("video/")));
}

// Video is playable but not counted here, so a denied permission does not stop it.
bool DocumentSourcePlayback::captureAudio(const DocumentSourceResponse& source)
{
    return source.locator.sourceKind == DocumentSourceKind::transcript
        || (source.contentType && source.contentType->startsWith(QLatin1String("audio/")));
}

bool DocumentSourcePlayback::audioAllowed(const DocumentSourceResponse& source, const RecordingPlaybackPermission& permission)
{
    return !captureAudio(source) || permission.allowed;
}

DocumentSourcePlayback::Control DocumentSourcePlayback::control(const DocumentSourceResponse& source, bool blocked,
                                                                const RecordingPlaybackPermission& permission)
{
    // Permission comes before the capture check: a denied transcript shows no control, even while
    // a capture blocks playing.
    if (!playable(source) || !audioAllowed(source, permission))
        return Control::none;
    // A block is reported before the address is looked at, so a missing address shows as
    // audioUnavailable only once nothing blocks.
    if (blocked)
        return Control::finishCapture;
    if (playbackURL(source))
        return Control::play;
    return Control::audioUnavailable;
}

bool DocumentSourcePlayback::presentsPlayer(const DocumentSourceResponse& source, bool playsMedia,
                                            const std::optional<RecordingPlaybackPermission>& admitted,
                                            const RecordingPlaybackPermission& current)
{
    if (!playsMedia || !audioAllowed(source, current))
        return false;
    // The comparison includes the revision. Admitted {true, 3} against current {true, 5} closes
    // the player though both allow, since permission changed in between; an absent admission never
    // matches.
    return !captureAudio(source) || admitted == current;
}

QString DocumentSourcePlayback::playLabel(const DocumentSourceResponse& source)
{
    return QStringLiteral("Play source from ") + DocumentEvidencePresentation::timestamp(source.locator.startMs.value_or(0));
}

} // namespace KestraneDocuments
