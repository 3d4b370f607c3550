#pragma once

#include <KestraneMac/Views/MeetingWorkspace/MeetingWorkspaceView.h>

namespace KestraneMac {

class MacAppModel;

// The living artifact workspace as the meeting notes region hosts it: active,
// scrollable, counting its recording as a capture recording, and starting on
// the live notes while the capture records.
LivingArtifactWorkspaceFactory meetingLivingArtifactWorkspace(MacAppModel& model);
// The same workspace as a note's page hosts it: passive, inside the page's own
// scrolling, with the continuation the page offers.
LivingArtifactWorkspaceFactory detailLivingArtifactWorkspace(MacAppModel& model);

} // namespace KestraneMac
