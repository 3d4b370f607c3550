#pragma once

#include <vector>

namespace KestraneMac {

struct Artifact;

// Newest first by displayDate; artifacts of the same instant by artifactId,
// so two lists of the same artifacts always show in the same order.
void sortArtifactsNewestFirst(std::vector<Artifact>& artifacts);

} // namespace KestraneMac
