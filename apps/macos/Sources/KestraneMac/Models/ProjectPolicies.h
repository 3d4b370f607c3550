#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace KestraneMac {

struct Artifact;
struct ArtifactProjectReference;

// Which symbol stands for an artifact in project lists, and which project an
// artifact counts as assigned to. Pure.
namespace ProjectArtifactPolicy {

// "phone" for calls, "note.text" for notes, "video.fill" for an online
// meeting, else "waveform".
QString systemImage(const Artifact& artifact);
// The first "active" project of the artifact's list, else its first one.
std::optional<QString> selectedProjectID(const Artifact& artifact);
std::optional<QString> selectedProjectName(const Artifact& artifact);

} // namespace ProjectArtifactPolicy

// Which meeting the project screen keeps selected when its list changes.
namespace ProjectSelectionPolicy {

// The current one while it is listed, else the first listed, else none.
std::optional<QString> reconciledMeetingID(const std::optional<QString>& current, const std::vector<Artifact>& meetings);

} // namespace ProjectSelectionPolicy

} // namespace KestraneMac
