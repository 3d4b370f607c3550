// The per-account read cache on a real disk.
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Persistence/ArtifactReadCache.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/Hashing.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using KestraneFoundation::sha256Hex;
using KestraneMac::Artifact;
using KestraneMac::ArtifactReadCache;
using KestraneMac::LiveSyncSnapshot;
using KestraneTestSupport::runTask;

// Gives an artifact with a view URL, which the cache drops, and a transcript, which it keeps.
// Passing nullopt for the URL yields the form expected back from the cache.
Artifact readCacheTestArtifact(const QString& id, std::optional<QString> viewUrl = QStringLiteral("https://cdn.example/view"))
{
    auto artifact = KestraneFoundation::decodeJSON<Artifact>(KestraneMacTests::minimalArtifactJSON());
    artifact.artifactId = id;
    artifact.viewUrl = std::move(viewUrl);
    artifact.processing = KestraneMac::ArtifactProcessing{};
    artifact.processing->transcript = QStringLiteral("Pour the slab on Tuesday.");
    return artifact;
}

// Fills a detail with both kinds of content: URLs and edit rights that a stored copy must lose,
// and people, tasks and the assistant flag that it must keep.
ArtifactReadCache::Detail readCacheTestDetail()
{
    ArtifactReadCache::Detail detail;
    detail.response.artifact = readCacheTestArtifact(QStringLiteral("Artifact-1"));
    detail.response.media = {KestraneFoundation::decodeJSON<KestraneMac::ArtifactMedia>(KestraneFoundation::Json::parse(
        R"({"artifactId":"Artifact-1","mediaId":"m1","fileName":"a.jpg","mimeType":"image/jpeg","fileSize":12,
            "type":"photo","status":"ready","viewUrl":"https://cdn.example/m1"})"))};
    detail.response.people = {KestraneFoundation::decodeJSON<KestraneMac::ArtifactPerson>(KestraneFoundation::Json::parse(
        R"({"personId":"p1","name":"Dana","email":"dana@example.com","state":"external","isSelf":false})"))};
    // All three flags are set to true so that a flag cleared by the cache can be told from one
    // that was never set.
    detail.response.canEditPeople = true;
    detail.response.canManagePeople = true;
    detail.response.assistantAvailable = true;
    detail.tasks = {KestraneFoundation::decodeJSON<KestraneMac::KestraneTask>(KestraneFoundation::Json::parse(
        R"({"taskId":"t1","title":"Order rebar","completed":false,"createdAt":"2024-05-01T10:00:00Z",
            "updatedAt":"2024-05-01T10:00:00Z","artifactId":"Artifact-1"})"))};
    return detail;
}

// Returns the permission bits alone, without the file type. A path that cannot be read gives -1,
// which matches no mode, so the comparison fails for a missing file too.
int readCacheModeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 0777);
}

// A missing or unreadable file gives empty bytes, the same as an empty file; tests that care about
// existence check that separately.
QByteArray readCacheBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts bytes at a cache path without going through the cache, creating the folders above it. A
// failed ASSERT leaves only this helper, not the calling test. The file is closed on return, so
// the bytes are there for the next read.
void readCacheWriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST(ArtifactReadCache, KeepsEachKeyInAPrivateFileOfItsAccount)
{
    KestraneTestSupport::TemporaryFolder base;
    ArtifactReadCache cache(base.path());
    EXPECT_EQ(cache.root(), base.filePath(QStringLiteral("ArtifactReadCache")));
    // Constructing the cache creates nothing on disk; the folders come with the first save.
    EXPECT_FALSE(QFileInfo::exists(cache.root()));

    runTask(cache.saveArtifacts({readCacheTestArtifact(QStringLiteral("a"))}, QStringLiteral("User-1")));
    // Account and key are both hashed for the path, so neither appears in it as plain text.
    // Hashing also keeps User-1 and user-1 apart on a disk that ignores letter case.
    const QString account = cache.root() + QLatin1Char('/') + sha256Hex(QStringLiteral("User-1"));
    const QString list = account + QLatin1Char('/') + sha256Hex(QStringLiteral("list")) + QStringLiteral(".json");
    EXPECT_EQ(cache.file(QStringLiteral("list"), QStringLiteral("User-1")), list);
    EXPECT_TRUE(QFileInfo::exists(list));
    EXPECT_EQ(cache.file(QStringLiteral("Artifact-1"), QStringLiteral("User-1")),
              account + QLatin1Char('/') + sha256Hex(QStringLiteral("Artifact-1")) + QStringLiteral(".json"));
    // Only the owner may enter the folders or read the file. With a common umask of 022, plain
    // creation would leave 0755 and 0644 instead, so the modes have to be set on purpose.
    EXPECT_EQ(readCacheModeOf(cache.root()), 0700);
    EXPECT_EQ(readCacheModeOf(account), 0700);
    EXPECT_EQ(readCacheModeOf(list), 0600);

    // Letter case makes another account.
    EXPECT_TRUE(runTask(cache.artifacts(QStringLiteral("user-1"))).empty());
    EXPECT_EQ(runTask(cache.artifacts(QStringLiteral("User-1"))).size(), 1u);

    // The envelope, compact.
    const auto envelope = KestraneFoundation::parseJSON(readCacheBytes(list));
    EXPECT_EQ(KestraneMacTests::keysOf(envelope), (std::vector<std::string>{"schemaVersion", "value"}));
    EXPECT_EQ(envelope["schemaVersion"], 1);
    EXPECT_FALSE(readCacheBytes(list).contains('\n'));

    // Without a base folder the cache lies in the application folder.
    const ArtifactReadCache defaultCache;
    EXPECT_EQ(defaultCache.root(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                       + QStringLiteral("/Kestrane Dev/ArtifactReadCache"));
}

TEST(ArtifactReadCache, StoresSlimmedCopies)
{
    KestraneTestSupport::TemporaryFolder base;
    ArtifactReadCache cache(base.path());
    const QString account = QStringLiteral("account");

    runTask(cache.saveArtifacts({readCacheTestArtifact(QStringLiteral("a")), readCacheTestArtifact(QStringLiteral("b"))}, account));
    const auto list = runTask(cache.artifacts(account));
    ASSERT_EQ(list.size(), 2u);
    for (const Artifact& artifact : list) {
        EXPECT_FALSE(artifact.viewUrl);
        // Comparing the whole artifact shows that nothing but the URL was lost; the transcript,
        // for one, is still there.
        EXPECT_EQ(artifact, readCacheTestArtifact(artifact.artifactId, std::nullopt));
    }
    // Looks at the raw file, because a URL that was merely dropped on reading would pass the
    // checks above and still lie on disk.
    EXPECT_FALSE(readCacheBytes(cache.file(QStringLiteral("list"), account)).contains("cdn.example"));

    const ArtifactReadCache::Detail detail = readCacheTestDetail();
    runTask(cache.saveDetail(detail, account));
    const auto stored = runTask(cache.detail(QStringLiteral("Artifact-1"), account));
    ASSERT_TRUE(stored);
    // The expected value is the original with four changes: two URLs removed and two edit rights
    // cleared. Anything else the cache altered would fail the comparison.
    ArtifactReadCache::Detail expected = detail;
    expected.response.artifact.viewUrl.reset();
    expected.response.media[0].viewUrl.reset();
    expected.response.canEditPeople = false;
    expected.response.canManagePeople = false;
    EXPECT_EQ(*stored, expected);
    EXPECT_TRUE(stored->response.assistantAvailable);
    EXPECT_EQ(stored->response.people, detail.response.people);
    EXPECT_EQ(stored->tasks, detail.tasks);

    LiveSyncSnapshot snapshot;
    snapshot.cursor = QStringLiteral("c-7");
    snapshot.artifacts.emplace(QStringLiteral("a"), readCacheTestArtifact(QStringLiteral("a")));
    snapshot.tasks.emplace(QStringLiteral("t1"), detail.tasks[0]);
    // The largest unsigned 64-bit number, kept as text. Stored as a double it would come back as
    // 18446744073709551616.
    snapshot.revisions.emplace(QStringLiteral("artifact:a"), QStringLiteral("18446744073709551615"));
    snapshot.snapshotWatermark = QStringLiteral("20");
    snapshot.seen = {QStringLiteral("artifact:a"), QStringLiteral("task:t1")};
    runTask(cache.saveLiveSnapshot(snapshot, account));
    // In a snapshot only the artifacts are slimmed; cursor, tasks, revisions, watermark and seen
    // keys must return unchanged.
    LiveSyncSnapshot slim = snapshot;
    slim.artifacts.at(QStringLiteral("a")).viewUrl.reset();
    EXPECT_EQ(runTask(cache.liveSnapshot(account)), slim);
}

TEST(ArtifactReadCache, AnythingUnusableReadsAsTheEmptyValueAndStays)
{
    KestraneTestSupport::TemporaryFolder base;
    ArtifactReadCache cache(base.path());
    const QString account = QStringLiteral("account");
    // The three kinds of entry differ only in their key: "list", "live-sync-v1" and the artifact's
    // own ID.
    const QString list = cache.file(QStringLiteral("list"), account);
    const QString snapshot = cache.file(QStringLiteral("live-sync-v1"), account);
    const QString detail = cache.file(QStringLiteral("Artifact-1"), account);

    // Nothing stored.
    EXPECT_TRUE(runTask(cache.artifacts(account)).empty());
    EXPECT_EQ(runTask(cache.liveSnapshot(account)), LiveSyncSnapshot{});
    EXPECT_FALSE(runTask(cache.detail(QStringLiteral("Artifact-1"), account)));
    // Removing what is not there is no error, and neither this nor the reads before it may create
    // the cache folder.
    runTask(cache.removeDetail(QStringLiteral("Artifact-1"), account));
    EXPECT_FALSE(QFileInfo::exists(cache.root()));

    // A valid artifact goes into the rows below, so that each of them is unusable only for the
    // reason in its name.
    const QByteArray artifact = KestraneFoundation::serializeJSON(KestraneMacTests::minimalArtifactJSON());
    // Each row names a file and the bytes put there. The rows cover a wrong envelope, a wrong
    // value inside a good envelope, and text that is no JSON at all.
    const struct {
        const char* name;
        QString path;
        QByteArray bytes;
    } unusable[] = {
        {"another version", list, R"({"schemaVersion":2,"value":[)" + artifact + "]}"},
        {"version as text", list, R"({"schemaVersion":"1","value":[)" + artifact + "]}"},
        {"no version", list, R"({"value":[)" + artifact + "]}"},
        {"no value", list, R"({"schemaVersion":1})"},
        {"one bad artifact", list, R"({"schemaVersion":1,"value":[)" + artifact + R"(,{"artifactId":7}]})"},
        {"not JSON", snapshot, "live-sync"},
        {"snapshot without seen", snapshot, R"({"schemaVersion":1,"value":{"artifacts":{},"tasks":{},"revisions":{}}})"},
        {"detail without tasks", detail, R"({"schemaVersion":1,"value":{"response":{"artifact":)" + artifact + "}}}"},
    };
    // Files of earlier rows stay in place. The last bad list is therefore still there while the
    // snapshot and detail rows run, and all three reads must come back empty on each pass.
    for (const auto& c : unusable) {
        readCacheWriteBytes(c.path, c.bytes);
        // The list is all or nothing: in the row "one bad artifact" the good one in front of it is
        // not returned either.
        EXPECT_TRUE(runTask(cache.artifacts(account)).empty()) << c.name;
        EXPECT_EQ(runTask(cache.liveSnapshot(account)), LiveSyncSnapshot{}) << c.name;
        EXPECT_FALSE(runTask(cache.detail(QStringLiteral("Artifact-1"), account))) << c.name;
        // A failed read must neither delete nor rewrite the file.
        EXPECT_EQ(readCacheBytes(c.path), c.bytes) << c.name;
    }

    // Unknown members are ignored; version 1 with a value is used.
    readCacheWriteBytes(list, R"({"schemaVersion":1,"writer":"x","value":[)" + artifact + "]}");
    // The good envelope has replaced the bad list at the same path, so the earlier failures left
    // nothing behind that blocks a later read.
    EXPECT_EQ(runTask(cache.artifacts(account)).size(), 1u);
}

TEST(ArtifactReadCache, ASaveOrRemovalAskedToStopTouchesNothing)
{
    KestraneTestSupport::TemporaryFolder base;
    ArtifactReadCache cache(base.path());
    const QString account = QStringLiteral("account");
    // Something has to be stored first; otherwise an untouched cache could not be told from one
    // that was emptied.
    runTask(cache.saveArtifacts({readCacheTestArtifact(QStringLiteral("old"))}, account));
    runTask(cache.saveDetail(readCacheTestDetail(), account));
    const QByteArray before = readCacheBytes(cache.file(QStringLiteral("list"), account));

    // The stop is requested before any call is made, so this covers work that should not begin,
    // not a write broken off halfway.
    std::stop_source stopped;
    stopped.request_stop();
    // True only for a CancellationError. A task that finishes normally or fails in another way
    // gives false, so a silent skip would not pass as a cancellation.
    const auto cancelled = [](auto&& task) {
        try {
            runTask(std::move(task));
        } catch (const KestraneFoundation::CancellationError&) {
            return true;
        } catch (...) {
        }
        return false;
    };
    EXPECT_TRUE(cancelled(cache.saveArtifacts({readCacheTestArtifact(QStringLiteral("new"))}, account, stopped.get_token())));
    EXPECT_TRUE(cancelled(cache.saveLiveSnapshot(LiveSyncSnapshot{}, account, stopped.get_token())));
    // An account that has no folder yet is used here, so that the check below can tell whether a
    // stopped save still creates one.
    EXPECT_TRUE(cancelled(cache.saveDetail(readCacheTestDetail(), QStringLiteral("other"), stopped.get_token())));
    EXPECT_TRUE(cancelled(cache.removeDetail(QStringLiteral("Artifact-1"), account, stopped.get_token())));

    EXPECT_EQ(readCacheBytes(cache.file(QStringLiteral("list"), account)), before);
    EXPECT_FALSE(QFileInfo::exists(cache.file(QStringLiteral("live-sync-v1"), account)));
    EXPECT_FALSE(QFileInfo::exists(cache.root() + QLatin1Char('/') + sha256Hex(QStringLiteral("other"))));
    // The stopped removal left the detail readable.
    EXPECT_TRUE(runTask(cache.detail(QStringLiteral("Artifact-1"), account)));

    // The same removal without a stop token does delete the file, which shows that it was the
    // token that held it back before.
    runTask(cache.removeDetail(QStringLiteral("Artifact-1"), account));
    EXPECT_FALSE(runTask(cache.detail(QStringLiteral("Artifact-1"), account)));
    EXPECT_FALSE(QFileInfo::exists(cache.file(QStringLiteral("Artifact-1"), account)));
}

TEST(ArtifactReadCache, SavesOfOneKeyLandInTheOrderTheyWereMade)
{
    KestraneTestSupport::TemporaryFolder base;
    ArtifactReadCache cache(base.path());
    // The saves are all started before one of them is awaited, so they are pending together. If
    // they ran freely, an older list could be written last and win.
    std::vector<QCoro::Task<void>> saves;
    for (int i = 0; i < 10; ++i)
        saves.push_back(cache.saveArtifacts({readCacheTestArtifact(QString::number(i))}, QStringLiteral("account")));
    // The read is requested after the ten saves and before they are awaited, so it too has to take
    // its turn behind them.
    auto read = cache.artifacts(QStringLiteral("account"));
    for (auto& save : saves)
        runTask(std::move(save));
    const auto list = runTask(std::move(read));
    // Each save replaces the list and does not add to it: ten saves of one artifact leave one, and
    // it must be the last, "9".
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].artifactId, QStringLiteral("9"));
}

TEST(LiveSyncSnapshot, HasItsOwnJSONForm)
{
    // Optional members without a value are left out, while the maps and the set are written even
    // when empty, since reading requires them.
    EXPECT_EQ(KestraneMacTests::encodeText(LiveSyncSnapshot{}), R"({"artifacts":{},"tasks":{},"revisions":{},"seen":[]})");
    LiveSyncSnapshot snapshot;
    snapshot.cursor = QStringLiteral("c");
    snapshot.snapshotWatermark = QStringLiteral("9");
    snapshot.revisions.emplace(QStringLiteral("task:t"), QStringLiteral("3"));
    snapshot.seen = {QStringLiteral("task:t")};
    const auto json = KestraneMacTests::encodeValue(snapshot);
    // The order of the keys is part of the form: they follow the fixed sequence here, not the
    // order in which the members were set above.
    EXPECT_EQ(KestraneMacTests::keysOf(json),
              (std::vector<std::string>{"cursor", "artifacts", "tasks", "revisions", "snapshotWatermark", "seen"}));
    // Reading the written form back must give an equal snapshot.
    EXPECT_EQ(KestraneFoundation::decodeJSON<LiveSyncSnapshot>(json), snapshot);

    // Null optionals read as absent; the maps and the set are required.
    EXPECT_EQ(KestraneMacTests::decodeText<LiveSyncSnapshot>(
                  R"({"cursor":null,"artifacts":{},"tasks":{},"revisions":{},"seen":["a","a"],"extra":1})")
                  .seen,
              std::set<QString>{QStringLiteral("a")});
    // The revisions map is missing. It is not taken as empty, so the whole snapshot fails to
    // decode.
    EXPECT_FALSE(KestraneMacTests::decodes<LiveSyncSnapshot>(R"({"artifacts":{},"tasks":{},"seen":[]})"));
    // Entries of seen must be text; the number 1 is not converted.
    EXPECT_FALSE(KestraneMacTests::decodes<LiveSyncSnapshot>(R"({"artifacts":{},"tasks":{},"revisions":{},"seen":[1]})"));
    // The same holds for revisions: 2 as a number is refused where "2" would be accepted.
    EXPECT_FALSE(KestraneMacTests::decodes<LiveSyncSnapshot>(R"({"artifacts":{},"tasks":{},"revisions":{"k":2},"seen":[]})"));
}
