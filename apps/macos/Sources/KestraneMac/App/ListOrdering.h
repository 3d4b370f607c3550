#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/CaptureRecords.h>
#include <KestraneMac/Models/KestraneProject.h>

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace KestraneMac {

enum class LiveMeetingAudioSource;

// The orders the application model keeps its lists in. Every sort is stable.
namespace ListOrdering {

// Names as people read them, in the user's locale: without regard to case,
// runs of digits by their value ("Site 2" before "site 10").
int compareNames(const QString& a, const QString& b);
// Projects by name; equal names keep their order.
std::vector<KestraneProject> projectsByName(std::vector<KestraneProject> projects);

// Newest first by displayDate; equal dates by artifactId, so the order never
// depends on how the service wrote a timestamp or on the order of arrival.
bool isNewerArtifact(const Artifact& a, const Artifact& b);
std::vector<Artifact> artifactsNewestFirst(std::vector<Artifact> artifacts);

// The start offset (milliseconds into the capture) of each live audio source
// of a capture in this mode: the microphone alone, or with the system audio for
// meetings and in-person captures.
std::map<LiveMeetingAudioSource, std::int64_t>
liveAudioStartOffsets(CaptureMode mode, const std::function<std::int64_t(LiveMeetingAudioSource)>& startMilliseconds);

} // namespace ListOrdering

} // namespace KestraneMac
