#pragma once

#include <KestraneMac/Views/MeetingWorkspace/MeetingWorkspaceView.h>

namespace KestraneMac {

class MacAppModel;

// The living artifact workspace as the meeting notes region hosts it: active,
// scrollable, counting its recording as a capture recording, and starting on
// the live notes while the capture records.
LivingArtifactWorkspaceFactory meetingLivingArtifactWorkspace(MacAppModel& model);

} // namespace KestraneMac
