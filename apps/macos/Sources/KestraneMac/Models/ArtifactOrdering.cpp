/*
 * Sorts artifacts in place by way of a separate list of date and index keys, then moves the
 * records once into their final order.
 */
#include <KestraneMac/Models/ArtifactOrdering.h>

#include <KestraneMac/Models/Artifact.h>

#include <algorithm>
#include <numeric>
#include <utility>

namespace KestraneMac {

void sortArtifactsNewestFirst(std::vector<Artifact>& artifacts)
{
    // Dates are parsed once per artifact, not once per comparison.
    std::vector<std::pair<qint64, std::size_t>> keys;
    keys.reserve(artifacts.size());
    for (std::size_t i = 0; i < artifacts.size(); ++i)
        keys.emplace_back(artifacts[i].displayDate().toMSecsSinceEpoch(), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        // std::sort isn't stable, so equal instants need this second key to give a fixed order.
        return artifacts[a.second].artifactId < artifacts[b.second].artifactId;
    });
    std::vector<Artifact> sorted;
    sorted.reserve(artifacts.size());
    // Moving starts only after the sort, because the comparison still reads artifactId from the
    // original elements.
    for (const auto& key : keys)
        sorted.push_back(std::move(artifacts[key.second]));
    artifacts = std::move(sorted);
}

} // namespace KestraneMac
