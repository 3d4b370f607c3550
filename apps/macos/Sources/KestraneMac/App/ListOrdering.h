#pragma once

#include <KestraneMac/Models/CaptureRecords.h>
#include <KestraneMac/Models/KestraneProject.h>
#include <KestraneMac/Models/TaskRecords.h>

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

// The tasks of a sync pass in the order of the list shown now: a task listed
// keeps its place, so a change of one task (a tick) moves no other; a task not
// listed yet goes where the service's own listing puts it (newest first, tasks
// of the same moment by id), before the first listed task it lists before.
std::vector<KestraneTask> syncedTasksInShownOrder(const std::vector<KestraneTask>& shown,
                                                  const std::map<QString, KestraneTask>& synced);

// Notes sort newest first with sortArtifactsNewestFirst (Models/ArtifactOrdering.h).

// The start offset (milliseconds into the capture) of each live audio source
// of a capture in this mode: the microphone alone, or with the system audio for
// meetings and in-person captures.
std::map<LiveMeetingAudioSource, std::int64_t>
liveAudioStartOffsets(CaptureMode mode, const std::function<std::int64_t(LiveMeetingAudioSource)>& startMilliseconds);

} // namespace ListOrdering

} // namespace KestraneMac
