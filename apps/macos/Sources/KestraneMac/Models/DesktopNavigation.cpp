/*
 * Gives the sidebar destinations and note filters their raw values, titles, hashes and filter
 * rules. The two string tables are indexed by the enumerator's number, in both directions:
 * rawValue reads the entry at that index, and fromRawValue turns a found index back into a case.
 * Titles and hashes are derived from the raw values, so a changed table entry changes them too.
 */
#include <KestraneMac/Models/DesktopNavigation.h>

#include <QHashFunctions>

namespace KestraneMac {

namespace {

// Raw values in case order; the enumerations' only table.
constexpr std::array<const char*, 8> destinationRawValues{
    "feed", "calendar", "phone", "tasks", "documents", "assistant", "projects", "settings",
};
// The order must follow ArtifactFilter. A new case needs its entry at the same place, here and in
// allArtifactFilters.
constexpr std::array<const char*, 4> filterRawValues{"All", "Captures", "Calls", "Photos"};

// The platform's word capitalisation: first letter of each word upper case, the rest lower case.
QString capitalisedWords(const QString& text)
{
    // Lower-casing everything first means the loop only has to raise the first letter of each
    // word.
    QString out = text.toLower();
    bool atWordStart = true;
    for (QChar& c : out) {
        if (c.isSpace()) {
            atWordStart = true;
        } else if (atWordStart) {
            c = c.toUpper();
            atWordStart = false;
        }
    }
    return out;
}

// Casting the index is valid only because the enumerators count from 0 without gaps: "tasks" is
// found at index 3, which is DesktopDestination::tasks.
template <class E, std::size_t N>
std::optional<E> fromRawValue(const std::array<const char*, N>& table, const QString& raw)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (raw == QLatin1String(table[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

} // namespace

const std::array<DesktopDestination, 8>& allDesktopDestinations()
{
    // Static storage keeps the returned reference valid after the call.
    static constexpr std::array<DesktopDestination, 8> all{
        DesktopDestination::feed,      DesktopDestination::calendar, DesktopDestination::phone,
        DesktopDestination::tasks,     DesktopDestination::documents, DesktopDestination::assistant,
        DesktopDestination::projects,  DesktopDestination::settings,
    };
    return all;
}

const std::array<ArtifactFilter, 4>& allArtifactFilters()
{
    static constexpr std::array<ArtifactFilter, 4> all{
        ArtifactFilter::all, ArtifactFilter::captures, ArtifactFilter::calls, ArtifactFilter::photos,
    };
    return all;
}

QString rawValue(DesktopDestination destination)
{
    // at() checks the index, so a number cast to the enumeration from outside its range throws
    // instead of reading past the table.
    return QString::fromLatin1(destinationRawValues.at(static_cast<std::size_t>(destination)));
}

QString rawValue(ArtifactFilter filter)
{
    return QString::fromLatin1(filterRawValues.at(static_cast<std::size_t>(filter)));
}

std::optional<DesktopDestination> desktopDestinationFromRawValue(const QString& raw)
{
    return fromRawValue<DesktopDestination>(destinationRawValues, raw);
}

std::optional<ArtifactFilter> artifactFilterFromRawValue(const QString& raw)
{
    return fromRawValue<ArtifactFilter>(filterRawValues, raw);
}

QString title(DesktopDestination destination)
{
    // The feed is the one destination whose title differs from its raw value, which would
    // otherwise read "Feed".
    if (destination == DesktopDestination::feed)
        return QStringLiteral("All notes");
    return capitalisedWords(rawValue(destination));
}

bool artifactFilterPasses(ArtifactFilter filter, const QString& artifactType)
{
    switch (filter) {
    case ArtifactFilter::all:
        return true;
    case ArtifactFilter::captures:
        return artifactType == QLatin1String("audio_recording") || artifactType == QLatin1String("video_recording")
            || artifactType == QLatin1String("note");
    case ArtifactFilter::calls:
        return artifactType == QLatin1String("call_recording");
    case ArtifactFilter::photos:
        return artifactType == QLatin1String("photo");
    }
    // Reached only by a value that is none of the enumerators. An artifact type that no case names
    // is shown under the "All" filter alone.
    return false;
}

bool artifactFilterShowsQueuedCaptures(ArtifactFilter filter)
{
    return filter == ArtifactFilter::all || filter == ArtifactFilter::captures;
}

size_t qHash(DesktopDestination destination, size_t seed) noexcept
{
    return ::qHash(rawValue(destination), seed);
}

size_t qHash(ArtifactFilter filter, size_t seed) noexcept
{
    return ::qHash(rawValue(filter), seed);
}

} // namespace KestraneMac
