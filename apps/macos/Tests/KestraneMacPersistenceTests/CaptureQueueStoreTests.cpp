/*
 * Exercises the store that keeps queued captures in one JSON file and their recordings in a folder
 * per capture, on a real temporary disk. The queue tests go through load, upsert and remove and
 * also read or plant the file's raw bytes, to pin down its format, its order and what a refused
 * change leaves behind. The folder tests cover creation, removal and the clean-up of orphans,
 * which depends on whether an unreadable queue was set aside earlier. Removed folders are deleted
 * in the background and the store waits for that when destroyed, so two tests close it before they
 * look at the disk.
 */
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/UUIDText.h>

#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using KestraneMac::CaptureQueueStore;
using KestraneMac::PendingCapture;
using KestraneTestSupport::runTask;

namespace {

struct CaptureQueueStoreFixture {
    // Declared before the store and so destroyed after it: the store's destructor may still be
    // waiting for deletions inside this folder.
    KestraneTestSupport::TemporaryFolder folder;
    CaptureQueueStore store{folder.path(), QStringLiteral("Kestrane Dev")};

    // A missing file gives a marker instead of empty bytes, so the two can't be mistaken for each
    // other in a comparison.
    QByteArray queueBytes() const
    {
        QFile file(store.queuePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Makes the root folder itself, because constructing a store creates nothing on disk. It
    // bypasses upsert, so it can plant duplicates and broken text.
    void writeQueueBytes(const QByteArray& bytes) const
    {
        QDir().mkpath(store.rootPath());
        QFile file(store.queuePath());
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    std::vector<QUuid> ids(const std::vector<PendingCapture>& queue) const
    {
        std::vector<QUuid> out;
        for (const auto& c : queue)
            out.push_back(c.id);
        return out;
    }
};

// Gives a new id on each call unless one is passed in. Pass the id to get a second version of the
// same capture.
PendingCapture captureQueueStoreEntry(std::optional<QString> account, QUuid id = QUuid::createUuid())
{
    PendingCapture capture;
    capture.id = id;
    capture.accountID = std::move(account);
    capture.title = QStringLiteral("Capture");
    capture.localFilePath = QStringLiteral("/c/capture.m4a");
    capture.fileSize = 10;
    // A quarter of a second is exact in binary, so the date survives the round trip and appears in
    // the file as precisely 800000000.25.
    capture.createdAt = capture.updatedAt = KestraneMac::CaptureQueueDate{800000000.25};
    return capture;
}

mode_t captureQueueStoreMode(const QString& path)
{
    // Zeroed first, so if stat fails the mode comes out as 0 and matches neither 0700 nor 0600.
    // The mask drops the file type bits.
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

} // namespace

TEST(CaptureQueueStore, RootFolderNamesFollowTheBuild)
{
    EXPECT_EQ(CaptureQueueStore::applicationSupportDirectoryName(QString()), "Kestrane Dev");
    CaptureQueueStoreFixture f;
    EXPECT_EQ(f.store.rootPath(), QDir(f.folder.path()).filePath("Kestrane Dev"));
    EXPECT_EQ(f.store.queuePath(), QDir(f.folder.path()).filePath("Kestrane Dev/CaptureQueue.json"));
    EXPECT_FALSE(QFileInfo::exists(f.store.rootPath())); // construction touches nothing
}

TEST(CaptureQueueStore, KeepsOrderAndAccountsOnARealDisk)
{
    CaptureQueueStoreFixture f;
    // Loading from nothing gives an empty queue and creates the private root folder, but no queue
    // file.
    EXPECT_TRUE(runTask(f.store.load()).empty());
    EXPECT_TRUE(runTask(f.store.load(QStringLiteral("acc"))).empty());
    EXPECT_TRUE(QFileInfo(f.store.rootPath()).isDir());
    EXPECT_EQ(captureQueueStoreMode(f.store.rootPath()), 0700u);
    EXPECT_FALSE(QFileInfo::exists(f.store.queuePath()));

    // One entry for the account asked for, one for another account and one without any, so the
    // filtered load below has two to leave out.
    const auto a = captureQueueStoreEntry("acc");
    auto b = captureQueueStoreEntry("other");
    const auto c = captureQueueStoreEntry(std::nullopt);
    EXPECT_EQ(runTask(f.store.upsert(a)).size(), 1u);
    EXPECT_EQ(captureQueueStoreMode(f.store.queuePath()), 0600u);
    runTask(f.store.upsert(b));
    runTask(f.store.upsert(c));
    b.title = QStringLiteral("Renamed");
    // A known id is replaced where it stands: b stays at index 1 instead of moving behind c.
    const auto queue = runTask(f.store.upsert(b));
    EXPECT_EQ(f.ids(queue), (std::vector<QUuid>{a.id, b.id, c.id}));
    EXPECT_EQ(queue[1].title, "Renamed");
    EXPECT_EQ(runTask(f.store.load()), queue);
    EXPECT_EQ(f.ids(runTask(f.store.load(QStringLiteral("acc")))), std::vector<QUuid>{a.id});
    // Account ids are matched with their letter case.
    EXPECT_TRUE(runTask(f.store.load(QStringLiteral("ACC"))).empty());
    // Written compactly, dates as seconds since 2001.
    EXPECT_TRUE(f.queueBytes().startsWith("[{\"id\":\"" + KestraneFoundation::upperUUIDString(a.id).toUtf8()));
    EXPECT_TRUE(f.queueBytes().contains("\"createdAt\":800000000.25"));

    // An unknown id is no error and leaves the three entries in order.
    EXPECT_EQ(f.ids(runTask(f.store.remove(QUuid::createUuid()))), (std::vector<QUuid>{a.id, b.id, c.id}));
    EXPECT_EQ(f.ids(runTask(f.store.remove(b.id))), (std::vector<QUuid>{a.id, c.id}));
}

TEST(CaptureQueueStore, RemoveWithoutAFileWritesAnEmptyArrayAndDuplicatesGoTogether)
{
    CaptureQueueStoreFixture f;
    EXPECT_TRUE(runTask(f.store.remove(QUuid::createUuid())).empty());
    // Remove writes the file even when there was nothing to remove, whereas load leaves it
    // missing.
    EXPECT_EQ(f.queueBytes(), "[]");

    const auto first = captureQueueStoreEntry("acc");
    auto second = first;
    second.title = QStringLiteral("Second");
    const auto other = captureQueueStoreEntry("acc");
    // Planted directly, since upsert would replace the first entry rather than add a second one
    // with its id.
    f.writeQueueBytes(KestraneFoundation::encodeJSONBytes(std::vector<PendingCapture>{first, other, second}));
    auto replacement = first;
    replacement.title = QStringLiteral("Replaced");
    // Upsert changes the first match and leaves the later duplicate at index 2 alone. Remove below
    // takes out both, so no stale twin comes back.
    const auto queue = runTask(f.store.upsert(replacement));
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0].title, "Replaced");
    EXPECT_EQ(queue[2].title, "Second");
    EXPECT_EQ(f.ids(runTask(f.store.remove(first.id))), std::vector<QUuid>{other.id});
}

TEST(CaptureQueueStore, RefusalsLeaveTheFileByteForByte)
{
    CaptureQueueStoreFixture f;
    const QUuid shared = QUuid::createUuid();
    const QUuid unowned = QUuid::createUuid();
    auto living = captureQueueStoreEntry("acc");
    // A capture with a recording plan, the starting point for the plan changes further down.
    living.recordingPlan = KestraneMac::CaptureRecordingPlan::continuation(QUuid::createUuid(), "art",
                                                                           QDateTime::currentDateTimeUtc());
    runTask(f.store.upsert(captureQueueStoreEntry("acc", shared)));
    runTask(f.store.upsert(captureQueueStoreEntry(std::nullopt, unowned)));
    runTask(f.store.upsert(living));
    const QByteArray before = f.queueBytes();

    // An entry's account can't change in any direction: not to another account, not to none, and
    // not from none to one. Each try ends in a cancellation and leaves the file as it was.
    for (const auto& attempt : {captureQueueStoreEntry("other", shared), captureQueueStoreEntry(std::nullopt, shared),
                                captureQueueStoreEntry("acc", unowned)}) {
        EXPECT_THROW(runTask(f.store.upsert(attempt)), KestraneFoundation::CancellationError);
        EXPECT_EQ(f.queueBytes(), before);
    }
    // Dropping the plan and altering its finishOperationID are both refused.
    auto withoutPlan = living;
    withoutPlan.recordingPlan.reset();
    auto changedPlan = living;
    changedPlan.recordingPlan->finishOperationID = QStringLiteral("other");
    for (const auto& attempt : {withoutPlan, changedPlan}) {
        // Caught by hand because the kind of the error matters here, not just its type.
        try {
            runTask(f.store.upsert(attempt));
            ADD_FAILURE() << "accepted a plan that takes back what was sent";
        } catch (const KestraneMac::KestraneAPIError& error) {
            EXPECT_EQ(error.kind(), KestraneMac::KestraneAPIError::Kind::serverMessage);
        }
        EXPECT_EQ(f.queueBytes(), before);
    }
    auto advanced = living;
    // A different sessionID on the same plan is accepted, so the rule isn't that a stored plan
    // must stay equal.
    advanced.recordingPlan->sessionID = QUuid::createUuid();
    EXPECT_NO_THROW(runTask(f.store.upsert(advanced)));
}

TEST(CaptureQueueStore, CaptureFoldersAndOrphanCleanUp)
{
    CaptureQueueStoreFixture f;
    const QUuid kept = QUuid::createUuid();
    const QUuid orphan = QUuid::createUuid();
    const QUuid orphanFile = QUuid::createUuid();
    const QString keptPath = runTask(f.store.captureDirectory(kept));
    EXPECT_EQ(QFileInfo(keptPath).fileName(), KestraneFoundation::upperUUIDString(kept));
    EXPECT_EQ(captureQueueStoreMode(keptPath), 0700u);
    EXPECT_EQ(runTask(f.store.captureDirectory(kept)), keptPath); // again: no error
    const QString captures = runTask(f.store.retainedCaptureDirectory());
    EXPECT_EQ(captures, QFileInfo(keptPath).path());

    // A kept folder named in lower case, a non-UUID folder, a hidden entry.
    const QDir root(captures);
    // The clean-up has to recognise the kept id in lower case too; comparing folder names with the
    // upper-case text would delete a live recording.
    QDir(keptPath).rename(keptPath, root.filePath(KestraneFoundation::lowerUUIDString(kept)));
    root.mkpath("Exports");
    root.mkpath("." + KestraneFoundation::upperUUIDString(orphan));
    // The orphan has contents, so removing it must work on a folder that isn't empty.
    root.mkpath(KestraneFoundation::upperUUIDString(orphan) + "/LiveAudio");
    // A plain file with a capture id for a name counts as an orphan as well.
    QFile(root.filePath(KestraneFoundation::upperUUIDString(orphanFile))).open(QIODevice::WriteOnly);

    runTask(f.store.removeOrphanedCaptureDirectories({kept}));
    // Hidden entries are listed too, so the dotted folder is seen to survive, and a leftover
    // ".removing-" entry would break the comparison.
    const QStringList left = root.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(QSet<QString>(left.begin(), left.end()),
              (QSet<QString>{"." + KestraneFoundation::upperUUIDString(orphan), "Exports",
                             KestraneFoundation::lowerUUIDString(kept)}));

    // Removing the files of a capture that never had a folder is no error.
    EXPECT_NO_THROW(runTask(f.store.removeCaptureFiles(QUuid::createUuid())));
    const QString other = runTask(f.store.captureDirectory(orphan));
    QFile(other + "/microphone.m4a").open(QIODevice::WriteOnly);
    runTask(f.store.removeCaptureFiles(orphan));
    EXPECT_FALSE(QFileInfo::exists(other));
}

TEST(CaptureQueueStore, AnUndecodableQueueIsSetAsideOnceAndBlocksNothing)
{
    // The first text breaks off in the middle of a key, the second is valid JSON without the
    // required fields. Both have to be treated alike.
    for (const QByteArray& unreadable : {QByteArray("[{\"id\":\"6F1E1B9A-3C2D-4E5F-8A9B-0C1D2E3F4A5B\",\"tit"),
                                         QByteArray("[{\"id\":\"6F1E1B9A-3C2D-4E5F-8A9B-0C1D2E3F4A5B\"}]")}) {
        CaptureQueueStoreFixture f;
        f.writeQueueBytes(unreadable);
        // This capture has a folder but never enters the queue, so by the usual rule it would be
        // an orphan.
        const QUuid recording = QUuid::createUuid();
        const QString recordingFolder = runTask(f.store.captureDirectory(recording));
        // Creating a capture folder doesn't read the queue, so there is nothing to report yet.
        EXPECT_EQ(f.store.takeSetAsideNotice(), std::nullopt);

        const auto entry = captureQueueStoreEntry("acc");
        // The upsert that meets the bad file still succeeds and starts a new queue holding just
        // its own entry.
        EXPECT_EQ(f.ids(runTask(f.store.upsert(entry))), std::vector<QUuid>{entry.id});
        const QStringList aside =
            QDir(f.store.rootPath()).entryList({"CaptureQueue.unreadable-*.json"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile kept(QDir(f.store.rootPath()).filePath(aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), unreadable);
        EXPECT_EQ(f.store.takeSetAsideNotice(), CaptureQueueStore::setAsideNoticeText());
        // Taking the notice clears it, so it can be shown once.
        EXPECT_EQ(f.store.takeSetAsideNotice(), std::nullopt);
        EXPECT_EQ(CaptureQueueStore::setAsideNoticeText(),
                  "The list of queued captures could not be read and was set aside. Recordings already saved on this "
                  "computer are kept.");
        // The new queue is readable: loading it sets nothing aside and raises no second notice.
        EXPECT_EQ(runTask(f.store.load()).size(), 1u);
        EXPECT_EQ(f.store.takeSetAsideNotice(), std::nullopt);

        // The folders may be the only copy of the set-aside queue's recordings.
        runTask(f.store.removeOrphanedCaptureDirectories({entry.id}));
        EXPECT_TRUE(QFileInfo(recordingFolder).isDir());
    }
}

// Uses no fixture, because the store has to be destroyed in the middle of the test, before the
// final look at the disk.
TEST(CaptureQueueStore, RemovedCaptureFoldersGoAsideAtOnceAndAreDeletedInTheBackground)
{
    KestraneTestSupport::TemporaryFolder folder;
    const QUuid id = QUuid::createUuid();
    QString captures;
    {
        CaptureQueueStore store(folder.path(), QStringLiteral("Kestrane Dev"));
        const QString first = runTask(store.captureDirectory(id));
        captures = QFileInfo(first).path();
        // Nested contents, so the background deletion has to go down into sub-folders.
        QDir(first).mkpath("SessionSegments");
        QFile(first + "/SessionSegments/segment-0.wav").open(QIODevice::WriteOnly);
        QFile(first + "/capture.wav").open(QIODevice::WriteOnly);
        runTask(store.removeCaptureFiles(id));
        // The folder is gone from its own path as soon as the task ends, whether or not its
        // contents have been deleted yet.
        EXPECT_FALSE(QFileInfo::exists(first));

        // The same id again, while the first folder may still be on its way out.
        const QString second = runTask(store.captureDirectory(id));
        EXPECT_EQ(second, first);
        QFile(second + "/capture.wav").open(QIODevice::WriteOnly);
        // The first folder may still be lying aside at this point, so the second needs a name of
        // its own to be moved to.
        runTask(store.removeCaptureFiles(id));
        EXPECT_FALSE(QFileInfo::exists(second));
    } // the store waits for its deletions
    EXPECT_EQ(QDir(captures).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
}

TEST(CaptureQueueStore, FoldersLeftAsideByAStoppedProcessGoAtTheNextCleanUp)
{
    // Also while a set-aside queue keeps every capture folder.
    for (const bool setAsideQueue : {false, true}) {
        KestraneTestSupport::TemporaryFolder folder;
        const QUuid kept = QUuid::createUuid();
        const QUuid gone = QUuid::createUuid();
        QString captures;
        {
            CaptureQueueStore store(folder.path(), QStringLiteral("Kestrane Dev"));
            captures = runTask(store.retainedCaptureDirectory());
            const QDir root(captures);
            // Leftovers as an interrupted run would leave them: a folder with contents, and below
            // it a plain file whose name has the suffix "-1". Both forms must be recognised.
            root.mkpath(".removing-" + KestraneFoundation::upperUUIDString(gone) + "/SessionSegments");
            QFile(root.filePath(".removing-" + KestraneFoundation::upperUUIDString(gone) + "/SessionSegments/0.wav"))
                .open(QIODevice::WriteOnly);
            QFile(root.filePath(".removing-" + KestraneFoundation::upperUUIDString(gone) + "-1")).open(QIODevice::WriteOnly);
            root.mkpath(KestraneFoundation::upperUUIDString(kept));
            // Hidden and named after a capture, but without the "removing-" part, so the clean-up
            // must leave it.
            root.mkpath("." + KestraneFoundation::upperUUIDString(gone));
            // An empty file with this name stands for a queue set aside in an earlier run. This
            // store has set nothing aside itself, so it can learn of it only from the disk.
            if (setAsideQueue)
                QFile(QDir(store.rootPath()).filePath("CaptureQueue.unreadable-20260101T000000Z.json")).open(QIODevice::WriteOnly);
            runTask(store.removeOrphanedCaptureDirectories({kept}));
        }
        const QStringList left = QDir(captures).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // The result is the same in both rounds: a set-aside queue protects capture folders, not
        // the ones already marked for removal.
        EXPECT_EQ(QSet<QString>(left.begin(), left.end()),
                  (QSet<QString>{KestraneFoundation::upperUUIDString(kept), "." + KestraneFoundation::upperUUIDString(gone)}))
            << "set-aside queue: " << setAsideQueue;
    }
}
