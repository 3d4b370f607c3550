// The application model's list orders: names as people read them, notes
// newest first by their display date, and the live audio start offsets.
#include <KestraneMac/App/ListOrdering.h>
#include <KestraneMac/Networking/LiveMeetingAudioRouter.h>
#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactOrdering.h>

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>

namespace {

using KestraneMac::Artifact;
using KestraneMac::KestraneProject;
using KestraneMac::LiveMeetingAudioSource;

// Names order by the user's locale: the tests fix it.
class ListOrderingTest : public ::testing::Test {
protected:
    // The default locale belongs to the whole process, so each test sets it and TearDown puts the
    // C locale in its place; otherwise US English would leak into tests that run later.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

KestraneProject listOrderingProject(const QString& id, const QString& name)
{
    KestraneProject project;
    project.projectId = id;
    project.name = name;
    return project;
}

// createdAt is a null string unless a case supplies one, so a case has no second date to fall back
// on without saying so.
Artifact listOrderingArtifact(const QString& id, const QString& timestamp, const QString& createdAt = QString())
{
    Artifact artifact;
    artifact.artifactId = id;
    artifact.timestamp = timestamp;
    artifact.createdAt = createdAt;
    return artifact;
}

QStringList listOrderingIDs(const std::vector<Artifact>& artifacts)
{
    QStringList ids;
    for (const Artifact& artifact : artifacts)
        ids << artifact.artifactId;
    return ids;
}

} // namespace

// The results are compared with exactly -1, 0 and 1, so compareNames has to return those and not
// just a number of the right sign. In "Site 2" and "Site 10" a character comparison would put '1'
// before '2'; by value, 2 comes before 10. "Lot 9b" and "Lot 10a" are settled by the number before
// the letter is reached. Ö has a higher code point than Z, yet it sorts near O in this locale.
TEST_F(ListOrderingTest, NamesCompareWithoutCaseAndNumbersByValue)
{
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"Site 2", "Site 10", -1},
        {"site 2", "Site 10", -1},
        {"Site 10", "site 2", 1},
        {"Alpha", "alpha", 0},
        {"alpha", "Beta", -1},
        {"Lot 9b", "Lot 10a", -1},
        {"Lot 007", "Lot 8", -1},
        {"", "A", -1},
        {"Ölmühle", "Zebra", -1},
    };
    // The table holds UTF-8 bytes, so the names are decoded with fromUtf8 for the umlauts to
    // arrive intact.
    for (const auto& c : cases)
        EXPECT_EQ(KestraneMac::ListOrdering::compareNames(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected)
            << c.a << " / " << c.b;
}

TEST_F(ListOrderingTest, TheCLocaleStillComparesWithoutCaseAndNumbersByValue)
{
    // Replaces the locale from SetUp. By code point 's' comes after 'S' and '2' after '1', which
    // would give the opposite answer to the first check, so folding case and reading numbers
    // cannot be left to the locale.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(KestraneMac::ListOrdering::compareNames(QStringLiteral("site 2"), QStringLiteral("Site 10")), -1);
    EXPECT_EQ(KestraneMac::ListOrdering::compareNames(QStringLiteral("Alpha"), QStringLiteral("alpha")), 0);
}

TEST_F(ListOrderingTest, ProjectsSortByNameAndEqualNamesKeepTheirOrder)
{
    // "alpha" (2) and "Alpha" (4) compare as equal, so they keep the order they came in, which
    // takes a stable sort. "Beta" (5) follows, then "site 2" (3) before "Site 10" (1) by the value
    // of the number.
    const auto sorted = KestraneMac::ListOrdering::projectsByName({
        listOrderingProject(QStringLiteral("1"), QStringLiteral("Site 10")),
        listOrderingProject(QStringLiteral("2"), QStringLiteral("alpha")),
        listOrderingProject(QStringLiteral("3"), QStringLiteral("site 2")),
        listOrderingProject(QStringLiteral("4"), QStringLiteral("Alpha")),
        listOrderingProject(QStringLiteral("5"), QStringLiteral("Beta")),
    });
    QStringList ids;
    for (const KestraneProject& project : sorted)
        ids << project.projectId;
    EXPECT_EQ(ids, (QStringList{"2", "4", "5", "3", "1"}));
}

TEST_F(ListOrderingTest, NotesSortNewestFirstByTheirDisplayDateThenByID)
{
    // Dates are compared as instants, not as text. In the first case b is 10:30 at +01:00, which
    // is 09:30 UTC, so it leads; c is 250 ms after a, so fractions of a second count. In the
    // second case z is 09:00 UTC, the same instant as m, and the id decides. "yesterday" cannot be
    // read, so createdAt stands in for it. With neither readable, a note goes behind even one from
    // 2020.
    const struct {
        const char* name;
        std::vector<Artifact> input;
        QStringList expected;
    } cases[] = {
        {"newest first whatever the text form",
         {listOrderingArtifact("a", "2026-03-01T09:00:00Z"), listOrderingArtifact("b", "2026-03-01T10:30:00+01:00"),
          listOrderingArtifact("c", "2026-03-01T09:00:00.250Z")},
         {"b", "c", "a"}},
        {"the same instant in two forms ties by id",
         {listOrderingArtifact("z", "2026-03-01T10:00:00+01:00"), listOrderingArtifact("m", "2026-03-01T09:00:00Z")},
         {"m", "z"}},
        {"an unreadable timestamp falls back to createdAt",
         {listOrderingArtifact("old", "2026-01-01T00:00:00Z"), listOrderingArtifact("fallback", "yesterday", "2026-02-01T00:00:00Z")},
         {"fallback", "old"}},
        {"no readable date sorts last, ties by id",
         {listOrderingArtifact("y", "never", "unknown"), listOrderingArtifact("dated", "2020-01-01T00:00:00Z"),
          listOrderingArtifact("x", "")},
         {"dated", "x", "y"}},
        {"an empty list", {}, {}},
    };
    for (const auto& c : cases) {
        // The sort works in place and the case is const, so it is given a copy.
        std::vector<Artifact> sorted = c.input;
        KestraneMac::sortArtifactsNewestFirst(sorted);
        EXPECT_EQ(listOrderingIDs(sorted), c.expected) << c.name;
    }
}

TEST_F(ListOrderingTest, LiveAudioStartOffsetsFollowTheCaptureMode)
{
    // Gives the two sources different offsets, 0 and 250, so that a swapped or missing source
    // shows up in the map.
    const auto startMilliseconds = [](LiveMeetingAudioSource source) -> std::int64_t {
        return source == LiveMeetingAudioSource::microphone ? 0 : 250;
    };
    using Offsets = std::map<LiveMeetingAudioSource, std::int64_t>;
    using KestraneMac::CaptureMode;
    // In microphone mode the system source must be absent from the map, not present with an offset
    // of 0.
    EXPECT_EQ(KestraneMac::ListOrdering::liveAudioStartOffsets(CaptureMode::microphone, startMilliseconds),
              (Offsets{{LiveMeetingAudioSource::microphone, 0}}));
    for (const CaptureMode mode : {CaptureMode::meeting, CaptureMode::inPerson})
        EXPECT_EQ(KestraneMac::ListOrdering::liveAudioStartOffsets(mode, startMilliseconds),
                  (Offsets{{LiveMeetingAudioSource::microphone, 0}, {LiveMeetingAudioSource::system, 250}}));
}

namespace {

KestraneMac::KestraneTask listOrderingTask(const QString& id, const QString& createdAt)
{
    KestraneMac::KestraneTask task;
    task.taskId = id;
    task.title = id;
    task.createdAt = createdAt;
    return task;
}

QStringList listOrderingTaskIDs(const std::vector<KestraneMac::KestraneTask>& tasks)
{
    QStringList ids;
    for (const auto& task : tasks)
        ids << task.taskId;
    return ids;
}

// A sync pass places the tasks it brings where the service's own listing
// would (newest first, the same moment by id), and moves none already shown.
TEST(ListOrderingTasksTest, ASyncPassOrdersNewTasksAsTheListDoes)
{
    // The two moments are half a second apart within the same second. An ordering that dropped the
    // fraction would see a tie and put "z" after "a" and "b" in the third case.
    const QString early = QStringLiteral("2026-12-28T10:00:00.000Z");
    const QString late = QStringLiteral("2026-12-28T10:00:00.500Z");
    struct Case {
        const char* name;
        QStringList shown;  // ids, each made at `early` unless named in `later`
        QStringList synced; // the pass's ids
        QStringList later;  // ids made at `late`
        QStringList expected;
    };
    // New tasks are slotted in around the shown ones. In the fourth case c and a are shown in that
    // order and b is new at the same moment: b goes before c, the first shown task it precedes by
    // id, and c and a are not put right. In the second case a, c and e fall into place around b
    // and d.
    const std::vector<Case> cases = {
        {"nothing shown yet: the same moment by id", {}, {"d", "b", "c", "a"}, {}, {"a", "b", "c", "d"}},
        {"the same moment as shown ones: between them, by id", {"b", "d"}, {"a", "b", "c", "d", "e"}, {}, {"a", "b", "c", "d", "e"}},
        {"a newer task comes first", {"a", "b"}, {"a", "b", "z"}, {"z"}, {"z", "a", "b"}},
        {"shown tasks keep their order, whatever it is", {"c", "a"}, {"a", "b", "c"}, {}, {"b", "c", "a"}},
        {"a task gone from the pass goes from the list", {"a", "b"}, {"b"}, {}, {"b"}},
    };
    for (const Case& c : cases) {
        // The time depends on the id alone, so the shown copy and the synced copy of a task carry
        // the same moment.
        const auto made = [&](const QString& id) { return listOrderingTask(id, c.later.contains(id) ? late : early); };
        std::vector<KestraneMac::KestraneTask> shown;
        for (const QString& id : c.shown)
            shown.push_back(made(id));
        // The pass is keyed by id, so the order in which a case lists its ids, such as d, b, c, a,
        // is lost here and cannot affect the result.
        std::map<QString, KestraneMac::KestraneTask> synced;
        for (const QString& id : c.synced)
            synced.emplace(id, made(id));
        EXPECT_EQ(listOrderingTaskIDs(KestraneMac::ListOrdering::syncedTasksInShownOrder(shown, synced)), c.expected)
            << c.name;
    }
}

} // namespace
