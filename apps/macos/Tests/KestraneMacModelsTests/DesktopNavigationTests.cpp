/*
 * Pins the navigation destinations and artifact filters to their exact raw strings, titles and
 * order. Raw text is turned into an enum value by an exact match, with an empty optional for
 * anything else, and the filter then decides which artifact types pass and whether queued captures
 * are shown. The enums also serve as hash keys.
 */
#include <KestraneMac/Models/DesktopNavigation.h>

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

using namespace KestraneMac;

TEST(DesktopNavigation, DestinationsInSidebarOrderWithTheirTitles)
{
    QStringList raw;
    QStringList titles;
    for (const auto destination : allDesktopDestinations()) {
        raw << rawValue(destination);
        titles << title(destination);
    }
    // The lists are compared whole, so a reordered, added or renamed destination fails here. The
    // raw value and the title can differ: feed is shown as "All notes".
    EXPECT_EQ(raw, (QStringList{"feed", "calendar", "phone", "tasks", "documents", "assistant", "projects", "settings"}));
    EXPECT_EQ(titles, (QStringList{"All notes", "Calendar", "Phone", "Tasks", "Documents", "Assistant", "Projects", "Settings"}));
}

TEST(DesktopNavigation, RawValuesMatchExactly)
{
    EXPECT_EQ(desktopDestinationFromRawValue("feed"), DesktopDestination::feed);
    EXPECT_EQ(desktopDestinationFromRawValue("settings"), DesktopDestination::settings);
    // Case and surrounding space are significant; text that is merely close gives no destination.
    EXPECT_FALSE(desktopDestinationFromRawValue("Feed"));
    EXPECT_FALSE(desktopDestinationFromRawValue(" feed"));
    EXPECT_FALSE(desktopDestinationFromRawValue(""));

    EXPECT_EQ(artifactFilterFromRawValue("All"), ArtifactFilter::all);
    EXPECT_EQ(artifactFilterFromRawValue("Photos"), ArtifactFilter::photos);
    // Filter raw values are capitalised, unlike those of the destinations, so lower-case "all" is
    // refused.
    EXPECT_FALSE(artifactFilterFromRawValue("all"));
    EXPECT_FALSE(artifactFilterFromRawValue("PHOTOS"));

    QStringList filters;
    for (const auto filter : allArtifactFilters())
        filters << rawValue(filter);
    EXPECT_EQ(filters, (QStringList{"All", "Captures", "Calls", "Photos"}));
}

TEST(DesktopNavigation, FilterRuleForNotesAndQueuedCaptures)
{
    struct Case {
        ArtifactFilter filter;
        const char* type;
        bool passes;
    };
    // The all filter passes even an unknown type. Captures takes audio, video and notes but leaves
    // call recordings to the calls filter, and types are matched with case, so "Note" and "Photo"
    // fail.
    const Case cases[] = {
        {ArtifactFilter::all, "anything", true},
        {ArtifactFilter::captures, "audio_recording", true},
        {ArtifactFilter::captures, "video_recording", true},
        {ArtifactFilter::captures, "note", true},
        {ArtifactFilter::captures, "Note", false},
        {ArtifactFilter::captures, "call_recording", false},
        {ArtifactFilter::calls, "call_recording", true},
        {ArtifactFilter::calls, "audio_recording", false},
        {ArtifactFilter::photos, "photo", true},
        {ArtifactFilter::photos, "Photo", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(artifactFilterPasses(c.filter, c.type), c.passes) << rawValue(c.filter).toStdString() << " " << c.type;

    EXPECT_TRUE(artifactFilterShowsQueuedCaptures(ArtifactFilter::all));
    EXPECT_TRUE(artifactFilterShowsQueuedCaptures(ArtifactFilter::captures));
    EXPECT_FALSE(artifactFilterShowsQueuedCaptures(ArtifactFilter::calls));
    EXPECT_FALSE(artifactFilterShowsQueuedCaptures(ArtifactFilter::photos));
}

TEST(DesktopNavigation, UsableAsHashKeys)
{
    QSet<DesktopDestination> destinations;
    for (const auto destination : allDesktopDestinations())
        destinations.insert(destination);
    // feed is already in the set, so the second insert must leave the size at 8.
    destinations.insert(DesktopDestination::feed);
    EXPECT_EQ(destinations.size(), 8);
    // A filter hashes as its raw string does under the same seed, here 7.
    EXPECT_EQ(qHash(ArtifactFilter::calls, 7), qHash(QStringLiteral("Calls"), 7));
}
