/*
 * Checks a file-backed capture guide store against a real temporary folder. The tests run the
 * store's coroutines to their end with runTask, then compare the answers with the JSON files
 * beneath a path the fixture works out on its own. Snapshot, sources, presentation and the queue
 * of pending edits are separate files in one folder per account and capture, so a test can damage
 * one of them and see what the store makes of it. An account has to be active before the store
 * reads or writes, which the fixture sees to at construction.
 */
#include <KestraneMacTestSupport/CaptureGuideTestSupport.h>

#include <KestraneMac/Persistence/CaptureGuideRepository.h>

#include <KestraneFoundation/Hashing.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace KestraneMacTests {

using namespace KestraneMac;
using KestraneTestSupport::runTask;

namespace {

// The folder is declared before the repository because the repository is built from its path.
// Members are destroyed in reverse, so the folder also outlives it.
struct CaptureGuideRepositoryFixture {
    KestraneTestSupport::TemporaryFolder folder;
    // The clock stands still at 1700000000 seconds, which is 2023-11-14T22:13:20Z, the text the
    // queue test looks for in pending.json.
    CaptureGuideFileRepository repository{folder.path(), QStringLiteral("Kestrane Dev"),
                                          [] { return QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC); }};

    // Activated in mixed case, while captureFolder hashes the lower-cased name: the paths agree
    // only if the repository folds the case of the account too.
    CaptureGuideRepositoryFixture() { repository.activate(QStringLiteral("Account-1")); }

    // Rebuilds the path as root, hash of the lower-cased account, hash of the lower-cased capture
    // id. It doesn't ask the repository for it, so a change of layout fails the tests instead of
    // moving along with them.
    QString captureFolder(const QString& captureID, const QString& account = QStringLiteral("account-1")) const
    {
        return QDir(repository.rootPath())
            .filePath(KestraneFoundation::sha256Hex(account.toLower()) + QLatin1Char('/')
                      + KestraneFoundation::sha256Hex(captureID.toLower()));
    }
    // The name may hold a sub-folder, as in "sources/<hash>.json".
    QString file(const QString& captureID, const QString& name) const { return QDir(captureFolder(captureID)).filePath(name); }
};

QByteArray captureGuideRepositoryRead(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Creates the parent folders first, so a file can be planted before the repository has made any.
// Truncating keeps the tail of a longer earlier file from surviving behind shorter bytes.
void captureGuideRepositoryWrite(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// Runs a task that is expected to fail and hands back the kind of its error. An exception of
// another type isn't caught here and fails the test through the framework.
template <class T>
CaptureGuideError::Kind captureGuideRepositoryFailure(QCoro::Task<T>&& task)
{
    try {
        runTask(std::move(task));
    } catch (const CaptureGuideError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no capture guide error";
    // A value is needed after the recorded failure. No test here expects this kind, so the
    // caller's comparison fails as well.
    return CaptureGuideError::Kind::unsupported;
}

} // namespace

TEST(CaptureGuideRepository, LayoutAndLetterCase)
{
    CaptureGuideRepositoryFixture f;
    EXPECT_TRUE(f.repository.rootPath().endsWith(QStringLiteral("/Kestrane Dev/CaptureGuides")));
    EXPECT_EQ(CaptureGuideFileRepository::safeName(QStringLiteral("ABC")), KestraneFoundation::sha256Hex(QStringLiteral("abc")));

    // Nothing stored: the placeholder under the lower-cased id, and an empty folder is left.
    const auto first = runTask(f.repository.projection(QStringLiteral("CAP-A")));
    EXPECT_EQ(first, CaptureGuideProjection::make(std::nullopt, QStringLiteral("cap-a"), {}, {}));
    EXPECT_TRUE(QFileInfo(f.captureFolder(QStringLiteral("cap-a"))).isDir());

    // The snapshot says "Cap-A" and the caller "CAP-A": the check that both mean the same capture
    // ignores letter case.
    EXPECT_TRUE(runTask(f.repository.accept(captureGuideTestSnapshot(QStringLiteral("Cap-A"), 1), QStringLiteral("CAP-A"))));
    EXPECT_TRUE(QFileInfo::exists(f.file(QStringLiteral("cap-a"), QStringLiteral("snapshot.json"))));
    // Two placeholders would be equal too, so the next line makes sure that a stored snapshot was
    // found.
    EXPECT_EQ(runTask(f.repository.projection(QStringLiteral("cap-a"))), runTask(f.repository.projection(QStringLiteral("CAP-A"))));
    EXPECT_TRUE(runTask(f.repository.projection(QStringLiteral("CAP-A"))).hasServerSnapshot);
}

TEST(CaptureGuideRepository, SnapshotRevisionsAndCorruptFiles)
{
    CaptureGuideRepositoryFixture f;
    const QString cap = QStringLiteral("cap");
    const QString path = f.file(cap, QStringLiteral("snapshot.json"));
    EXPECT_TRUE(runTask(f.repository.accept(captureGuideTestSnapshot(cap, 2), cap)));
    const QByteArray stored = captureGuideRepositoryRead(path);
    auto same = captureGuideTestSnapshot(cap, 2);
    // Same revision but other content. The bytes compared below show that an equal revision is
    // turned down just like the lower one, with false and not with an error.
    same.artifactStatus = QStringLiteral("ended");
    EXPECT_FALSE(runTask(f.repository.accept(same, cap)));
    EXPECT_FALSE(runTask(f.repository.accept(captureGuideTestSnapshot(cap, 1), cap)));
    EXPECT_EQ(captureGuideRepositoryRead(path), stored);
    // The content refused at revision 2 goes in unchanged at 3, so the revision alone decides.
    same.revision = 3;
    EXPECT_TRUE(runTask(f.repository.accept(same, cap)));
    EXPECT_EQ(runTask(f.repository.projection(cap)).snapshot.artifactStatus, QStringLiteral("ended"));

    // A snapshot of another capture or schema is refused and nothing changes.
    auto foreign = captureGuideTestSnapshot(QStringLiteral("other"), 9);
    // Revision 9 is above the stored 3, so the refusal can only come from the capture id. Unlike a
    // stale revision, it is thrown.
    EXPECT_EQ(captureGuideRepositoryFailure(f.repository.accept(foreign, cap)), CaptureGuideError::Kind::invalidSnapshot);
    EXPECT_EQ(runTask(f.repository.projection(cap)).snapshot.revision, 3);

    // A corrupt snapshot counts as none; accept writes over it.
    captureGuideRepositoryWrite(path, "{not json");
    EXPECT_FALSE(runTask(f.repository.projection(cap)).hasServerSnapshot);
    EXPECT_EQ(runTask(f.repository.serverAnswerRevision(cap, QStringLiteral("check"))), std::nullopt);
    // Revision 1 gets in although 3 was stored before, because an unreadable file leaves no
    // revision to compare with.
    EXPECT_TRUE(runTask(f.repository.accept(captureGuideTestSnapshot(cap, 1), cap)));

    auto answered = captureGuideTestSnapshot(cap, 5);
    // The answer's revision 7 differs from the snapshot's 5, so a lookup that returned the wrong
    // one would show.
    answered.sections[0].items[0].answerRevision = 7;
    runTask(f.repository.accept(answered, cap));
    EXPECT_EQ(runTask(f.repository.serverAnswerRevision(cap, QStringLiteral("check"))), 7);
    // Item ids are matched with their letter case, unlike capture ids.
    EXPECT_EQ(runTask(f.repository.serverAnswerRevision(cap, QStringLiteral("CHECK"))), std::nullopt);

    // A corrupt presentation reads as empty; a saved one comes back.
    CaptureGuidePresentation presentation;
    presentation.collapsedSectionIDs = {QStringLiteral("s1")};
    runTask(f.repository.savePresentation(presentation, cap));
    EXPECT_EQ(runTask(f.repository.projection(cap)).presentation, presentation);
    // Valid JSON of the wrong shape: being parseable isn't enough for the file to count.
    captureGuideRepositoryWrite(f.file(cap, QStringLiteral("presentation.json")), "[]");
    EXPECT_EQ(runTask(f.repository.projection(cap)).presentation, CaptureGuidePresentation{});
}

// Covers the source cache: the address and its lifetime are left out of the file, and an incoming
// copy replaces the stored one unless its revision is lower.
TEST(CaptureGuideRepository, SourcesKeepNoAddressAndFollowRevisions)
{
    CaptureGuideRepositoryFixture f;
    CaptureGuideSource source;
    source.captureId = QStringLiteral("CAP");
    source.artifactId = QStringLiteral("a");
    source.sourceId = QStringLiteral("Src-1");
    source.sourceKind = QStringLiteral("transcript");
    source.revision = 2;
    source.status = QStringLiteral("ready");
    source.text = QStringLiteral("hello");
    source.url = QStringLiteral("https://example.invalid/audio.wav");
    source.expiresInSeconds = 60;
    runTask(f.repository.cacheSource(source));
    // The file name comes from the lower-cased source id, although the source was cached as
    // "Src-1" under capture "CAP".
    const QString file = f.file(QStringLiteral("cap"), QStringLiteral("sources/") + CaptureGuideFileRepository::safeName(QStringLiteral("src-1")) + QStringLiteral(".json"));
    const QByteArray bytes = captureGuideRepositoryRead(file);
    // This looks for the bare letters anywhere in the file, so the sample's other values must not
    // contain them.
    EXPECT_FALSE(bytes.contains("url"));
    EXPECT_FALSE(bytes.contains("expiresInSeconds"));
    auto cached = runTask(f.repository.cachedSource(QStringLiteral("cap"), QStringLiteral("SRC-1")));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->text, QStringLiteral("hello"));
    EXPECT_FALSE(cached->url);

    auto older = source;
    // Revision 1 against the stored 2: the call succeeds but "hello" stays.
    older.revision = 1;
    older.text = QStringLiteral("older");
    runTask(f.repository.cacheSource(older));
    EXPECT_EQ(runTask(f.repository.cachedSource(QStringLiteral("cap"), QStringLiteral("src-1")))->text, QStringLiteral("hello"));
    // An equal revision does replace the cached source, whereas an equal snapshot revision is
    // refused.
    auto equal = source;
    equal.text = QStringLiteral("equal");
    runTask(f.repository.cacheSource(equal));
    EXPECT_EQ(runTask(f.repository.cachedSource(QStringLiteral("cap"), QStringLiteral("src-1")))->text, QStringLiteral("equal"));

    captureGuideRepositoryWrite(file, "garbage");
    EXPECT_FALSE(runTask(f.repository.cachedSource(QStringLiteral("cap"), QStringLiteral("src-1"))));
    // With the file unreadable there is no revision 2 left to protect, so the copy ignored above
    // is now stored.
    runTask(f.repository.cacheSource(older));
    EXPECT_EQ(runTask(f.repository.cachedSource(QStringLiteral("cap"), QStringLiteral("src-1")))->text, QStringLiteral("older"));
}

TEST(CaptureGuideRepository, QueueLifecycle)
{
    CaptureGuideRepositoryFixture f;
    const QString cap = QStringLiteral("cap");
    using A = CaptureGuideMutationAction;
    const auto hide = captureGuideTestMutation(QStringLiteral("op-1"), cap, A::hide, QStringLiteral("check"));
    runTask(f.repository.enqueue(hide));
    // The same operation id a second time adds no entry, which makes a repeated enqueue harmless.
    runTask(f.repository.enqueue(hide));
    // The other spelling of the capture id reaches the same queue. Hide and restore of one item
    // aren't merged or cancelled out: both stay, in the order they came.
    runTask(f.repository.enqueue(captureGuideTestMutation(QStringLiteral("op-2"), QStringLiteral("CAP"), A::restore, QStringLiteral("check"))));
    auto queue = runTask(f.repository.pendingMutations(QStringLiteral("CAP")));
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].mutation, hide);
    EXPECT_EQ(queue[0].state, CaptureGuidePendingState::pending);
    EXPECT_EQ(queue[0].attempts, 0);
    EXPECT_EQ(queue[0].createdAt, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_TRUE(captureGuideRepositoryRead(f.file(cap, QStringLiteral("pending.json"))).contains("\"createdAt\":\"2023-11-14T22:13:20Z\""));

    // No failure class: the attempt is counted and its time noted, but the entry stays pending.
    runTask(f.repository.markAttempt(cap, QStringLiteral("op-1"), std::nullopt));
    queue = runTask(f.repository.pendingMutations(cap));
    EXPECT_EQ(queue[0].attempts, 1);
    EXPECT_EQ(queue[0].state, CaptureGuidePendingState::pending);
    EXPECT_TRUE(queue[0].lastAttemptAt.has_value());
    // A conflict is final, so the entry leaves the pending state until retryFailedChanges puts it
    // back. The count goes from 1 to 2.
    runTask(f.repository.markAttempt(cap, QStringLiteral("op-1"), CaptureGuideFailureClass::conflict));
    queue = runTask(f.repository.pendingMutations(cap));
    EXPECT_EQ(queue[0].state, CaptureGuidePendingState::permanentlyFailed);
    EXPECT_EQ(queue[0].failureClass, CaptureGuideFailureClass::conflict);
    EXPECT_EQ(queue[0].attempts, 2);
    // An operation id that isn't queued is passed over without an error.
    runTask(f.repository.markAttempt(cap, QStringLiteral("unknown"), CaptureGuideFailureClass::terminal));
    runTask(f.repository.retryFailedChanges(cap));
    queue = runTask(f.repository.pendingMutations(cap));
    EXPECT_EQ(queue[0].state, CaptureGuidePendingState::pending);
    EXPECT_FALSE(queue[0].failureClass);
    // A retry clears the state and the failure class but keeps the count of attempts.
    EXPECT_EQ(queue[0].attempts, 2);

    runTask(f.repository.markCompleted(cap, QStringLiteral("unknown")));
    EXPECT_EQ(runTask(f.repository.pendingMutations(cap)).size(), 2u);
    // Discarding works on an entry that is pending again, not just on a failed one.
    runTask(f.repository.discardChange(cap, QStringLiteral("op-1")));
    EXPECT_EQ(runTask(f.repository.pendingMutations(cap)).size(), 1u);
    runTask(f.repository.markCompleted(cap, QStringLiteral("op-2")));
    // Taking out the last entry deletes the file instead of leaving an empty array, and a missing
    // file then reads as an empty queue.
    EXPECT_FALSE(QFileInfo::exists(f.file(cap, QStringLiteral("pending.json"))));
    EXPECT_TRUE(runTask(f.repository.pendingMutations(cap)).empty());
}

TEST(CaptureGuideRepository, NoteLimits)
{
    CaptureGuideRepositoryFixture f;
    const QString cap = QStringLiteral("cap");
    struct Case {
        const char* name;
        std::optional<QString> text;
        bool accepted;
    };
    // An "e" with a combining accent is one character of two code units.
    const QString accented = QStringLiteral("e\u0301");
    const std::vector<Case> cases{
        {"4,000 characters", QString(4000, QLatin1Char('x')), true},
        {"4,001 characters", QString(4001, QLatin1Char('x')), false},
        {"4,000 accented characters", accented.repeated(4000), true},
        {"blanks only", QStringLiteral("   "), true},
        {"empty", QString(), false},
        {"absent", std::nullopt, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own operation id, because a repeated id would add no entry and spoil
        // the count at the end. The text is set afterwards, since it may also be absent.
        auto note = captureGuideTestNote(QStringLiteral("op-%1").arg(n++), cap, QStringLiteral("n"), QString());
        note.text = c.text;
        bool accepted = true;
        try {
            runTask(f.repository.enqueue(note));
        } catch (const CaptureGuideError& error) {
            EXPECT_EQ(error, CaptureGuideError::invalidNote()) << c.name;
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted) << c.name;
    }
    // The three accepted cases are queued one after another, and the refused ones leave nothing
    // behind.
    EXPECT_EQ(runTask(f.repository.pendingMutations(cap)).size(), 3u);
}

TEST(CaptureGuideRepository, InactiveAndAccounts)
{
    CaptureGuideRepositoryFixture f;
    const QString cap = QStringLiteral("cap");
    runTask(f.repository.accept(captureGuideTestSnapshot(cap, 1), cap));
    f.repository.deactivate();
    using K = CaptureGuideError::Kind;
    EXPECT_EQ(captureGuideRepositoryFailure(f.repository.projection(cap)), K::inactive);
    EXPECT_EQ(captureGuideRepositoryFailure(f.repository.pendingMutations(cap)), K::inactive);
    // Changes are turned away as well as reads, so no edit is queued without an owner.
    EXPECT_EQ(captureGuideRepositoryFailure(f.repository.enqueue(captureGuideTestMutation(QStringLiteral("o"), cap, CaptureGuideMutationAction::hide, QStringLiteral("i")))),
              K::inactive);
    // An invalid note is refused as such before the account is looked at.
    auto empty = captureGuideTestNote(QStringLiteral("o"), cap, QStringLiteral("n"), QString());
    EXPECT_EQ(captureGuideRepositoryFailure(f.repository.enqueue(empty)), K::invalidNote);

    // Another account has its own folder, so the same capture id finds nothing there.
    f.repository.activate(QStringLiteral("other"));
    EXPECT_FALSE(runTask(f.repository.projection(cap)).hasServerSnapshot);
    // The first account's files outlast both the deactivation and the switch, and are found again
    // under another spelling of its name.
    f.repository.activate(QStringLiteral("ACCOUNT-1"));
    EXPECT_TRUE(runTask(f.repository.projection(cap)).hasServerSnapshot);
}

TEST(CaptureGuideRepository, UndecodableQueueIsMovedAsideAndEditsGoOn)
{
    CaptureGuideRepositoryFixture f;
    const QString cap = QStringLiteral("cap");
    // A real edit first, so that the damaged bytes replace a queue the repository wrote itself.
    runTask(f.repository.enqueue(captureGuideTestMutation(QStringLiteral("op-1"), cap, CaptureGuideMutationAction::hide, QStringLiteral("i"))));
    const QString pending = f.file(cap, QStringLiteral("pending.json"));
    // A well-formed array whose entry lacks most of its fields: it parses but can't be decoded.
    const QByteArray corrupt = R"([{"mutation":{"operationId":"x"}}])";
    captureGuideRepositoryWrite(pending, corrupt);

    // Merely reading the projection moves the bad queue away; no write is needed to set it off.
    const auto projection = runTask(f.repository.projection(cap));
    EXPECT_TRUE(projection.pendingOperationIDs.empty());
    EXPECT_FALSE(QFileInfo::exists(pending));
    // The middle of the name varies, so the file is found by pattern.
    const QStringList aside = QDir(f.captureFolder(cap)).entryList({QStringLiteral("pending.corrupt-*.json")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(captureGuideRepositoryRead(QDir(f.captureFolder(cap)).filePath(aside[0])), corrupt);

    runTask(f.repository.enqueue(captureGuideTestMutation(QStringLiteral("op-2"), cap, CaptureGuideMutationAction::hide, QStringLiteral("i"))));
    EXPECT_EQ(runTask(f.repository.pendingMutations(cap)).size(), 1u);

    // A second bad file goes aside beside the first.
    captureGuideRepositoryWrite(pending, "not json");
    EXPECT_TRUE(runTask(f.repository.pendingMutations(cap)).empty());
    EXPECT_EQ(QDir(f.captureFolder(cap)).entryList({QStringLiteral("pending.corrupt-*.json")}, QDir::Files).size(), 2);
}

} // namespace KestraneMacTests
