#pragma once

#include <QString>

#include <array>
#include <optional>

namespace KestraneMac {

// The workspace the main window shows, one per sidebar entry, in sidebar order.
enum class DesktopDestination { feed, calendar, phone, tasks, documents, assistant, projects, settings };

// Narrows the notes list by kind of note, in the order the filter control offers them.
enum class ArtifactFilter { all, captures, calls, photos };

// Every case, in order.
const std::array<DesktopDestination, 8>& allDesktopDestinations();
const std::array<ArtifactFilter, 4>& allArtifactFilters();

QString rawValue(DesktopDestination destination);
QString rawValue(ArtifactFilter filter);

// Exact, case-sensitive match of a raw value; anything else gives no value.
std::optional<DesktopDestination> desktopDestinationFromRawValue(const QString& raw);
std::optional<ArtifactFilter> artifactFilterFromRawValue(const QString& raw);

// The sidebar text: "All notes" for the feed, else the capitalised raw value.
QString title(DesktopDestination destination);

// Whether a note of the service with this artifact type stays in the list
// (types compare exactly, letter case included).
bool artifactFilterPasses(ArtifactFilter filter, const QString& artifactType);
// Whether the queued captures of this computer join the list.
bool artifactFilterShowsQueuedCaptures(ArtifactFilter filter);

// Both hash by their raw value.
size_t qHash(DesktopDestination destination, size_t seed = 0) noexcept;
size_t qHash(ArtifactFilter filter, size_t seed = 0) noexcept;

} // namespace KestraneMac
