/*
 * Checks when the captures folder is opened and how a failure is told, with an opener and an alert
 * that only record what they are given. One run follows another over shared records: signed out,
 * signed in, then signed in over a root that cannot be made.
 */
#include <KestraneMac/App/RetainedCaptureFiles.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>

#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace KestraneMac;
using KestraneTestSupport::runTask;

TEST(RetainedCaptureFiles, OpensTheCapturesFolderOnlyWhenSignedInAndReportsAFolderThatCannotBeMade)
{
    KestraneTestSupport::TemporaryFolder folder;
    CaptureQueueStore store(folder.path(), QStringLiteral("Kestrane Tests"));
    std::vector<QUrl> opened;
    std::vector<QString> alerts;
    const auto opener = [&](const QUrl& url) { opened.push_back(url); };
    const auto alert = [&](QString text) { alerts.push_back(std::move(text)); };

    // Runs first, since the signed-in call creates the folder and would spoil the check that a
    // signed-out one leaves nothing behind.
    runTask(RetainedCaptureFiles::show(false, store, opener, alert));
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(QFileInfo::exists(QDir(store.rootPath()).filePath(QStringLiteral("Captures"))));

    runTask(RetainedCaptureFiles::show(true, store, opener, alert));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QDir(store.rootPath()).filePath(QStringLiteral("Captures"))));
    EXPECT_TRUE(QFileInfo(opened[0].toLocalFile()).isDir());
    EXPECT_TRUE(alerts.empty());

    // A file where the root folder should be: the alert carries the file system's message.
    KestraneTestSupport::TemporaryFolder blocked;
    QFile file(QDir(blocked.path()).filePath(QStringLiteral("Kestrane Tests")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    CaptureQueueStore unusable(blocked.path(), QStringLiteral("Kestrane Tests"));
    runTask(RetainedCaptureFiles::show(true, unusable, opener, alert));
    // The records are shared, so one entry, from the earlier run, means the failed one opened
    // nothing.
    EXPECT_EQ(opened.size(), 1u);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_FALSE(alerts[0].isEmpty());
}
