#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactMedia.h>

#include <QUrl>

#include <optional>
#include <vector>

namespace KestraneMac {

// Which audio file the detail page's own player plays: voicemails only.
namespace ArtifactPlaybackPolicy {
std::optional<QUrl> audioURL(const Artifact& artifact, const std::vector<ArtifactMedia>& media);
}

// Whether the meeting notes may be e-mailed to participants through a private link.
namespace ArtifactMeetingSharePolicy {
bool canShare(const Artifact& artifact);
}

// Whether a processed desktop capture (not a voice note) may be linked to a calendar meeting.
namespace ArtifactCalendarLinkPolicy {
bool canLink(const Artifact& artifact);
}

} // namespace KestraneMac
