// The incremental sync snapshot: revisions, decoding of changes, applying
// pages, the presentation while a snapshot arrives and the projected list.
#include <KestraneMacTestSupport/ArtifactAPITestSupport.h>

#include <KestraneMac/Models/LiveSyncSnapshot.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneFoundation/JSONCoding.h>

#include <gtest/gtest.h>

using KestraneFoundation::Json;
using KestraneMac::Artifact;
using KestraneMac::KestraneTask;
using KestraneMac::LiveSyncChange;
using KestraneMac::LiveSyncPage;
using KestraneMac::LiveSyncSnapshot;

namespace {

// The timestamp is overwritten after decoding, so an ordering test sets the time itself and does
// not depend on what the JSON fixture holds. The default is the same instant that liveSyncTask
// gives its tasks.
Artifact liveSyncArtifact(const QString& id, const QString& timestamp = QStringLiteral("2024-05-01T10:00:00Z"))
{
    Artifact artifact = KestraneFoundation::decodeJSON<Artifact>(KestraneMacTests::artifactJSON(id.toStdString()));
    artifact.timestamp = timestamp;
    return artifact;
}

// The title is built from the id, so "t" gives "Task t". Later tests rely on that text to tell a
// task held by the snapshot from one handed in from elsewhere. Without an artifact id the task
// belongs to no artifact.
KestraneTask liveSyncTask(const QString& id, std::optional<QString> artifactID = std::nullopt)
{
    KestraneTask task;
    task.taskId = id;
    task.title = QStringLiteral("Task ") + id;
    task.artifactId = std::move(artifactID);
    task.createdAt = task.updatedAt = QStringLiteral("2024-05-01T10:00:00Z");
    return task;
}

// The entity id and the payload's own id come from the same argument, so the change passes the
// check that the two agree. A test that wants a mismatch has to edit the payload afterwards.
LiveSyncChange artifactChange(const QString& id, const QString& revision, const QString& title = QStringLiteral("T"))
{
    LiveSyncChange change{QStringLiteral("artifact"), id, revision, liveSyncArtifact(id), std::nullopt, false};
    // The initialiser above has just filled the optional, so it can be dereferenced without a
    // check.
    change.artifact->title = title;
    return change;
}

// The fields are set by position: the artifact slot stays empty, the task slot is filled, and the
// final false means the change is not a deletion.
LiveSyncChange taskChange(const QString& id, const QString& revision, std::optional<QString> artifactID = std::nullopt)
{
    return LiveSyncChange{QStringLiteral("task"), id, revision, std::nullopt, liveSyncTask(id, std::move(artifactID)), false};
}

// A deletion carries neither payload. The resource is free text, so a test can also build a
// deletion for a kind of resource that apply has to refuse.
LiveSyncChange tombstone(const QString& resource, const QString& id, const QString& revision)
{
    return LiveSyncChange{resource, id, revision, std::nullopt, std::nullopt, true};
}

// The contract version is fixed at 2, and a test for another version overwrites the field. With
// hasMore left at false the page is the last of its run, which in snapshot mode is what drops the
// entities that were not restated.
LiveSyncPage liveSyncPage(const QString& mode, const QString& highWater, std::vector<LiveSyncChange> changes,
                          const QString& nextCursor, bool hasMore = false)
{
    return LiveSyncPage{2, mode, highWater, std::move(changes), nextCursor, hasMore};
}

// True only when apply throws a KestraneAPIError; any other exception passes through and fails the
// calling test. A wrong error kind or a changed snapshot is recorded as a failure here while the
// result is still true, so callers need to check nothing more.
bool refuses(LiveSyncSnapshot& snapshot, const LiveSyncPage& page)
{
    // The copy has to be taken before the call, because apply works on the caller's object and the
    // comparison after a throw needs the earlier state.
    const LiveSyncSnapshot before = snapshot;
    try {
        snapshot.apply(page);
    } catch (const KestraneMac::KestraneAPIError& error) {
        EXPECT_EQ(error.kind(), KestraneMac::KestraneAPIError::Kind::invalidResponse);
        EXPECT_EQ(snapshot, before) << "a refused page changed the snapshot";
        return true;
    }
    return false;
}

// Keeps the order of the input, so comparing the result also checks the sorting.
QStringList liveSyncIDs(const std::vector<Artifact>& artifacts)
{
    QStringList ids;
    for (const Artifact& artifact : artifacts)
        ids << artifact.artifactId;
    return ids;
}

} // namespace

// The range is that of an unsigned 64-bit integer: 18446744073709551615 is its largest value, and
// one more has to give no value instead of wrapping round to 0. A sign is accepted as long as the
// result is not negative, so "+7" is 7 and "-0" is 0, while a sign without digits, a leading
// space, a fraction or a hex prefix is refused.
TEST(LiveSyncRevision, ParsesUnsignedDecimalTextOnly)
{
    const struct {
        const char* text;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-0", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"-1", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {" 1", std::nullopt},
        {"1.0", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KestraneMac::parseSyncRevision(QString::fromLatin1(c.text)), c.value) << c.text;
}

// Two error types are kept apart. JSON of the wrong shape, such as missing data or a number in
// place of text, gives a JSONDecodingError; well-shaped JSON whose values break the sync rules
// gives a KestraneAPIError.
TEST(LiveSyncChange, DecodesByResourceAndTombstone)
{
    const auto decode = [](const char* text) {
        return KestraneFoundation::decodeJSON<LiveSyncChange>(KestraneFoundation::parseJSON(std::string_view(text)));
    };
    // The resource name decides which payload the data is decoded into, and the other one stays
    // empty.
    const LiveSyncChange task = decode(R"({"resource":"task","entityId":"t1","revision":"3",
        "data":{"taskId":"t1","title":"Call","completed":false,"createdAt":"x","updatedAt":"y"}})");
    ASSERT_TRUE(task.task);
    EXPECT_EQ(task.task->title, QStringLiteral("Call"));
    EXPECT_FALSE(task.artifact);

    // Any value but null marks a deletion, and the data is not read then.
    EXPECT_TRUE(decode(R"({"resource":"artifact","entityId":"a","revision":"1","tombstone":false,"data":7})").deleted);
    // A null tombstone counts as no deletion, so data is required again, and its absence is what
    // throws.
    EXPECT_THROW(decode(R"({"resource":"artifact","entityId":"a","revision":"1","tombstone":null})"),
                 KestraneFoundation::JSONDecodingError);

    // Each text has a tombstone, so missing data cannot be the cause of the refusal. What remains
    // is one bad value apiece: an unknown resource, an empty id and a revision that does not
    // parse.
    const char* refused[] = {
        R"({"resource":"project","entityId":"a","revision":"1","tombstone":true})",
        R"({"resource":"task","entityId":"","revision":"1","tombstone":true})",
        R"({"resource":"task","entityId":"t","revision":"x1","tombstone":true})",
    };
    for (const char* text : refused)
        EXPECT_THROW(decode(text), KestraneMac::KestraneAPIError) << text;
    // The revision is a JSON number here, so decoding fails on the type before the text could be
    // parsed as a revision.
    EXPECT_THROW(decode(R"({"resource":"task","entityId":"t","revision":1,"tombstone":true})"),
                 KestraneFoundation::JSONDecodingError);
}

TEST(LiveSyncSnapshot, RefusesPagesThatBreakTheContractAndChangesNothing)
{
    LiveSyncSnapshot stored;
    stored.cursor = QStringLiteral("c1");
    stored.artifacts[QStringLiteral("a")] = liveSyncArtifact(QStringLiteral("a"));
    stored.revisions[QStringLiteral("artifact:a")] = QStringLiteral("4");

    LiveSyncPage wrongVersion = liveSyncPage(QStringLiteral("incremental"), QStringLiteral("9"), {}, QStringLiteral("c2"));
    wrongVersion.contractVersion = 3;
    // Revision 5 is newer than the stored 4 and below the high water of 9, so the differing
    // payload id is the only ground for refusing this change.
    LiveSyncChange mismatched = artifactChange(QStringLiteral("a"), QStringLiteral("5"));
    mismatched.artifact->artifactId = QStringLiteral("b");
    // Built as a deletion so that the empty payload is in order and only the resource name is
    // wrong.
    LiveSyncChange unknownResource = tombstone(QStringLiteral("project"), QStringLiteral("p"), QStringLiteral("5"));
    // Revisions within a page have to rise strictly, start above 0 and stay within the high-water
    // revision. So 1, 2, 2 fails at the third change, a first revision of 0 fails at once, and 8,
    // 10 fails at the second because 10 is above 9.
    const struct {
        const char* name;
        LiveSyncPage page;
    } cases[] = {
        {"contract version 3", wrongVersion},
        {"mode in capitals", liveSyncPage(QStringLiteral("Snapshot"), QStringLiteral("9"), {}, QStringLiteral("c2"))},
        {"empty high water", liveSyncPage(QStringLiteral("incremental"), QString(), {}, QStringLiteral("c2"))},
        {"high water not a number", liveSyncPage(QStringLiteral("incremental"), QStringLiteral("nine"), {}, QStringLiteral("c2"))},
        {"empty next cursor", liveSyncPage(QStringLiteral("incremental"), QStringLiteral("9"), {}, QString())},
        {"cursor not advanced", liveSyncPage(QStringLiteral("incremental"), QStringLiteral("9"), {}, QStringLiteral("c1"))},
        {"revisions 1, 2, 2",
         liveSyncPage(QStringLiteral("incremental"), QStringLiteral("9"),
                      {artifactChange(QStringLiteral("x"), QStringLiteral("1")), artifactChange(QStringLiteral("y"), QStringLiteral("2")),
                       artifactChange(QStringLiteral("z"), QStringLiteral("2"))},
                      QStringLiteral("c2"))},
        {"revision 0 first",
         liveSyncPage(QStringLiteral("incremental"), QStringLiteral("9"), {artifactChange(QStringLiteral("x"), QStringLiteral("0"))},
                      QStringLiteral("c2"))},
        {"revision above high water",
         liveSyncPage(QStringLiteral("incremental"), QStringLiteral("9"),
                      {artifactChange(QStringLiteral("x"), QStringLiteral("8")), artifactChange(QStringLiteral("y"), QStringLiteral("10"))},
                      QStringLiteral("c2"))},
        {"payload of another id", liveSyncPage(QStringLiteral("incremental"), QStringLiteral("9"), {mismatched}, QStringLiteral("c2"))},
        {"change without payload",
         liveSyncPage(QStringLiteral("incremental"), QStringLiteral("9"),
                      {LiveSyncChange{QStringLiteral("task"), QStringLiteral("t"), QStringLiteral("5"), std::nullopt, std::nullopt, false}},
                      QStringLiteral("c2"))},
        {"unknown resource after good changes",
         liveSyncPage(QStringLiteral("snapshot"), QStringLiteral("9"),
                      {artifactChange(QStringLiteral("x"), QStringLiteral("4")), unknownResource}, QStringLiteral("c2"))},
    };
    // Each case gets its own copy of the stored state. In the last case the change to x is valid
    // and comes before the bad one, so the unchanged snapshot shows that a page applies as a whole
    // or not at all.
    for (const auto& c : cases) {
        LiveSyncSnapshot snapshot = stored;
        EXPECT_TRUE(refuses(snapshot, c.page)) << c.name;
    }

    // Without a stored cursor any cursor moves on; no changes only move it.
    LiveSyncSnapshot fresh;
    // A high-water revision of 0 is accepted on a page without changes; 0 is refused only as the
    // revision of a change.
    fresh.apply(liveSyncPage(QStringLiteral("incremental"), QStringLiteral("0"), {}, QStringLiteral("c1")));
    LiveSyncSnapshot expected;
    expected.cursor = QStringLiteral("c1");
    EXPECT_EQ(fresh, expected);
}

// A change is skipped only when its revision is strictly below the stored one. With 7 stored, 5 is
// skipped, 7 is applied again, and 8 and 9 take effect.
TEST(LiveSyncSnapshot, RevisionsDecideWhichChangesApply)
{
    LiveSyncSnapshot snapshot;
    snapshot.cursor = QStringLiteral("c0");
    snapshot.artifacts[QStringLiteral("a")] = liveSyncArtifact(QStringLiteral("a"));
    snapshot.revisions[QStringLiteral("artifact:a")] = QStringLiteral("7");
    // No artifact is stored under this id, so finding one later proves that the change was applied
    // despite the unreadable revision.
    snapshot.revisions[QStringLiteral("artifact:broken")] = QStringLiteral("x");

    // The revision is the one expected in the snapshot afterwards, not the one sent: a skipped
    // change leaves 7 in place, while a deletion stores its own 9.
    const struct {
        const char* name;
        LiveSyncChange change;
        std::optional<QString> title; // none: absent afterwards
        QString revision;
    } cases[] = {
        {"older is skipped", artifactChange(QStringLiteral("a"), QStringLiteral("5"), QStringLiteral("old")), QStringLiteral("T"), QStringLiteral("7")},
        {"equal applies again", artifactChange(QStringLiteral("a"), QStringLiteral("7"), QStringLiteral("same")), QStringLiteral("same"), QStringLiteral("7")},
        {"newer replaces", artifactChange(QStringLiteral("a"), QStringLiteral("8"), QStringLiteral("new")), QStringLiteral("new"), QStringLiteral("8")},
        {"tombstone deletes", tombstone(QStringLiteral("artifact"), QStringLiteral("a"), QStringLiteral("9")), std::nullopt, QStringLiteral("9")},
    };
    int cursor = 1;
    for (const auto& c : cases) {
        LiveSyncSnapshot copy = snapshot;
        // The cursor of each page differs from the stored "c0", since a page that does not move
        // the cursor is refused before its changes matter.
        copy.apply(liveSyncPage(QStringLiteral("incremental"), QStringLiteral("20"), {c.change},
                                QStringLiteral("c%1").arg(cursor++)));
        // Looked up with find, because the index operator would insert an empty artifact and hide
        // a deletion.
        const auto found = copy.artifacts.find(QStringLiteral("a"));
        if (c.title) {
            ASSERT_NE(found, copy.artifacts.end()) << c.name;
            EXPECT_EQ(found->second.title, *c.title) << c.name;
        } else {
            EXPECT_EQ(found, copy.artifacts.end()) << c.name;
        }
        EXPECT_EQ(copy.revisions[QStringLiteral("artifact:a")], c.revision) << c.name;
    }

    // A tombstone of an unknown id records its revision, so an older change
    // cannot bring the entity back; a stored revision that does not parse
    // never blocks a change.
    snapshot.apply(liveSyncPage(QStringLiteral("incremental"), QStringLiteral("20"),
                                {tombstone(QStringLiteral("task"), QStringLiteral("gone"), QStringLiteral("6")),
                                 artifactChange(QStringLiteral("broken"), QStringLiteral("7"))},
                                QStringLiteral("c1")));
    EXPECT_EQ(snapshot.revisions[QStringLiteral("task:gone")], QStringLiteral("6"));
    EXPECT_TRUE(snapshot.artifacts.contains(QStringLiteral("broken")));
    // An outdated change does not make the page invalid. The page is accepted and its cursor
    // stored, but revision 5 is below the 6 left by the tombstone, so the task is not created.
    snapshot.apply(liveSyncPage(QStringLiteral("incremental"), QStringLiteral("20"),
                                {taskChange(QStringLiteral("gone"), QStringLiteral("5"))}, QStringLiteral("c2")));
    EXPECT_FALSE(snapshot.tasks.contains(QStringLiteral("gone")));
}

// While pages arrive, the snapshot notes which entities were restated under the current high-water
// revision. The last page removes all others together with their revisions, then clears the
// watermark and the noted set. Until then the old entities stay.
TEST(LiveSyncSnapshot, AFullSnapshotOverSeveralPagesDropsWhatItDidNotRestate)
{
    LiveSyncSnapshot snapshot;
    snapshot.artifacts[QStringLiteral("c")] = liveSyncArtifact(QStringLiteral("c"));
    snapshot.revisions[QStringLiteral("artifact:c")] = QStringLiteral("2");
    snapshot.tasks[QStringLiteral("t")] = liveSyncTask(QStringLiteral("t"));
    snapshot.revisions[QStringLiteral("task:t")] = QStringLiteral("3");

    // hasMore is true, so the run stays open and c, which this page does not mention, may not be
    // dropped yet.
    snapshot.apply(liveSyncPage(QStringLiteral("snapshot"), QStringLiteral("10"), {artifactChange(QStringLiteral("a"), QStringLiteral("4"))},
                                QStringLiteral("s1"), true));
    EXPECT_EQ(snapshot.snapshotWatermark, QStringLiteral("10"));
    EXPECT_TRUE(snapshot.artifacts.contains(QStringLiteral("c"))) << "still there while the snapshot arrives";

    // An older restatement of t is skipped but still counts as seen.
    snapshot.apply(liveSyncPage(QStringLiteral("snapshot"), QStringLiteral("10"),
                                {taskChange(QStringLiteral("t"), QStringLiteral("1")), artifactChange(QStringLiteral("b"), QStringLiteral("5"))},
                                QStringLiteral("i1")));
    // The two are a from the first page and b from the second, so what earlier pages restated has
    // to be remembered until the last one.
    EXPECT_EQ(snapshot.artifacts.size(), 2u);
    EXPECT_FALSE(snapshot.artifacts.contains(QStringLiteral("c")));
    // The revision goes with the entity. If the old 2 stayed behind, it would go on deciding which
    // later changes to c are applied.
    EXPECT_FALSE(snapshot.revisions.contains(QStringLiteral("artifact:c")));
    EXPECT_TRUE(snapshot.tasks.contains(QStringLiteral("t")));
    EXPECT_FALSE(snapshot.snapshotWatermark);
    EXPECT_TRUE(snapshot.seen.empty());
    EXPECT_EQ(snapshot.cursor, QStringLiteral("i1"));

    // A new high-water revision restarts the count.
    snapshot.apply(liveSyncPage(QStringLiteral("snapshot"), QStringLiteral("11"), {artifactChange(QStringLiteral("a"), QStringLiteral("4"))},
                                QStringLiteral("s2"), true));
    // The restatement of a belonged to high water 11. Under 12 the noted set starts empty and
    // gains only b, so a is dropped at the end although a recent page named it, and t goes too.
    snapshot.apply(liveSyncPage(QStringLiteral("snapshot"), QStringLiteral("12"), {artifactChange(QStringLiteral("b"), QStringLiteral("6"))},
                                QStringLiteral("s3"), true));
    // A last page without changes still closes the run and triggers the removal, here leaving b
    // alone.
    snapshot.apply(liveSyncPage(QStringLiteral("snapshot"), QStringLiteral("12"), {}, QStringLiteral("i2")));
    EXPECT_EQ(snapshot.artifacts.size(), 1u);
    EXPECT_TRUE(snapshot.artifacts.contains(QStringLiteral("b")));
    EXPECT_TRUE(snapshot.tasks.empty());

    // A last page that restates nothing empties everything.
    snapshot.apply(liveSyncPage(QStringLiteral("snapshot"), QStringLiteral("13"), {}, QStringLiteral("i3")));
    EXPECT_TRUE(snapshot.artifacts.empty());
    EXPECT_TRUE(snapshot.revisions.empty());
}

// During a snapshot the result is a union of the stored entities and those on display. For an
// artifact in both, the displayed extracted tasks are carried over; for a task in both, the stored
// one wins. Once settled, the displayed lists are ignored.
TEST(LiveSyncSnapshot, PresentationKeepsWhatIsShownWhileASnapshotArrives)
{
    Artifact shownOnly = liveSyncArtifact(QStringLiteral("shown"));
    Artifact restated = liveSyncArtifact(QStringLiteral("a"));
    // The processing record is optional, so emplace creates it before the extracted tasks can be
    // set.
    restated.processing.emplace().extractedTasks = std::vector<KestraneMac::ArtifactTask>{{QStringLiteral("x"), QStringLiteral("X")}};
    LiveSyncSnapshot snapshot;
    snapshot.artifacts[QStringLiteral("a")] = liveSyncArtifact(QStringLiteral("a"));
    snapshot.tasks[QStringLiteral("t")] = liveSyncTask(QStringLiteral("t"));

    // Settled: the snapshot itself.
    EXPECT_EQ(snapshot.presentation({shownOnly, restated}, {liveSyncTask(QStringLiteral("u"))}), snapshot);

    // Setting the watermark by hand is enough to put the snapshot in its arriving state; no page
    // has to be applied.
    snapshot.snapshotWatermark = QStringLiteral("5");
    // Same id as the stored task but another title, so the check below can tell which of the two
    // was kept.
    KestraneTask shownTask = liveSyncTask(QStringLiteral("t"));
    shownTask.title = QStringLiteral("old title");
    const LiveSyncSnapshot shown = snapshot.presentation({shownOnly, restated}, {shownTask, liveSyncTask(QStringLiteral("u"))});
    EXPECT_TRUE(shown.artifacts.contains(QStringLiteral("shown")));
    // An assertion that stops the test, because the next line dereferences the record.
    ASSERT_TRUE(shown.artifacts.at(QStringLiteral("a")).processing);
    EXPECT_EQ(shown.artifacts.at(QStringLiteral("a")).processing->extractedTasks, restated.processing->extractedTasks);
    EXPECT_EQ(shown.tasks.at(QStringLiteral("t")).title, QStringLiteral("Task t")) << "the snapshot's task stays";
    EXPECT_TRUE(shown.tasks.contains(QStringLiteral("u")));
}

TEST(LiveSyncSnapshot, ProjectionRebuildsExtractedTasksAndOrdersNewestFirst)
{
    LiveSyncSnapshot snapshot;
    Artifact own = liveSyncArtifact(QStringLiteral("a"), QStringLiteral("2024-05-01T10:00:00Z"));
    // The first entry shares its id with a synced task and the second has none, which is what
    // separates the settled list from the one built during a snapshot.
    own.processing.emplace().extractedTasks = std::vector<KestraneMac::ArtifactTask>{
        {QStringLiteral("t1"), QStringLiteral("Synced already")}, {std::nullopt, QStringLiteral("Untitled id")}};
    snapshot.artifacts[QStringLiteral("a")] = own;
    snapshot.artifacts[QStringLiteral("b")] = liveSyncArtifact(QStringLiteral("b"), QStringLiteral("2024-05-02T09:00:00Z"));
    // Same instant written two ways: ties go by id.
    snapshot.artifacts[QStringLiteral("d")] = liveSyncArtifact(QStringLiteral("d"), QStringLiteral("2024-05-01T12:00:00+02:00"));
    // 12:00 at +02:00 is 10:00 UTC, the same instant as a and c, so a, c and d tie and follow b in
    // id order. Comparing the timestamps as text would put d ahead of a and c.
    snapshot.artifacts[QStringLiteral("c")] = liveSyncArtifact(QStringLiteral("c"), QStringLiteral("2024-05-01T10:00:00.000Z"));
    // The link to artifact a is what places t1 in that artifact's list; t2 has no artifact and so
    // turns up under none.
    snapshot.tasks[QStringLiteral("t1")] = liveSyncTask(QStringLiteral("t1"), QStringLiteral("a"));
    snapshot.tasks[QStringLiteral("t2")] = liveSyncTask(QStringLiteral("t2"));

    std::vector<Artifact> projected = snapshot.projectedArtifacts();
    EXPECT_EQ(liveSyncIDs(projected), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));
    ASSERT_TRUE(projected[1].processing && projected[1].processing->extractedTasks);
    EXPECT_EQ(projected[1].processing->extractedTasks->size(), 1u) << "settled: only the synced tasks";
    // The title is the synced task's "Task t1" and not the artifact's own "Synced already", so the
    // list is rebuilt from the task records.
    EXPECT_EQ(projected[1].processing->extractedTasks->front().title, QStringLiteral("Task t1"));
    ASSERT_TRUE(projected[0].processing && projected[0].processing->extractedTasks);
    EXPECT_TRUE(projected[0].processing->extractedTasks->empty()) << "every projected artifact carries a processing record";

    // Only the watermark changes, so the longer list below comes from the arriving state alone.
    snapshot.snapshotWatermark = QStringLiteral("9");
    projected = snapshot.projectedArtifacts();
    // This refers into the projected vector, so it has to be taken after the reassignment above
    // and not be used past another one.
    const auto& tasks = *projected[1].processing->extractedTasks;
    // The synced t1 comes first, the artifact's own t1 is left out because its id is already
    // listed, and the entry without an id is appended: 1 + 1 = 2.
    ASSERT_EQ(tasks.size(), 2u) << "during a snapshot its own tasks not synced follow";
    EXPECT_EQ(tasks[1].title, QStringLiteral("Untitled id"));
}

TEST(LiveSyncSnapshot, StoredFormRoundTripsAPageApplied)
{
    // The page is written as JSON text, so this test also runs the page decoder, which pages built
    // by liveSyncPage bypass. Its one change has revision 9, equal to the high water and so the
    // highest allowed.
    const QByteArray page = R"({"contractVersion":2,"mode":"incremental","highWaterRevision":"9","nextCursor":"n","hasMore":false,
        "changes":[{"resource":"artifact","entityId":"a","revision":"9","data":)"
                            + KestraneFoundation::serializeJSON(KestraneMacTests::artifactJSON("a")) + "}]}";
    LiveSyncSnapshot snapshot;
    snapshot.apply(KestraneFoundation::decodeJSONBytes<LiveSyncPage>(page));
    // The comparison takes in the cursor "n", the artifact and its stored revision, so a field
    // that equality covers and the encoding loses would show up here.
    EXPECT_EQ(KestraneFoundation::decodeJSONBytes<LiveSyncSnapshot>(KestraneFoundation::encodeJSONBytes(snapshot)), snapshot);
}
