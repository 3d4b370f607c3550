// The choices cache files on a real disk: retention, untrusted files, private
// modes and the removal of other accounts' files.
#include "VocabularyTestSupport.h"

#include <KestraneDocuments/Vocabulary/DocumentVocabularyFiles.h>

#include <KestraneFoundation/Hashing.h>

#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

using KestraneDocuments::DocumentVocabularyFiles;
using Record = DocumentVocabularyFiles::Record;

// Fixed clock for the whole file: records are dated back from it and it is passed in as the
// current time, so ages are exact to the second whenever the tests run.
const QDateTime vocabularyFilesNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// The key and the page are built from the same resolver, so tests can tell records apart by that
// text alone. A negative secondsAgo dates the record after the clock: -10 gives a storedAt ten
// seconds ahead.
Record vocabularyFilesRecord(const QString& resolver, qint64 secondsAgo)
{
    const KestraneDocumentsTests::VocabularyFixtureIDs ids;
    return Record{ids.key(resolver),
                  KestraneFoundation::decodeJSON<KestraneDocuments::DocumentVocabularyPage>(
                      KestraneDocumentsTests::vocabularyPageJSON(ids, resolver, 2)),
                  vocabularyFilesNow.addSecs(-secondsAgo)};
}

// Returns 0 when the path cannot be examined, so a missing file or folder fails the comparisons
// with 0600 and 0700 instead of matching by accident.
unsigned vocabularyFilesMode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // st_mode also holds the file type; the mask leaves only the permission bits, so a folder and
    // a file can both be compared with a plain octal mode.
    return info.st_mode & 0777;
}

TEST(VocabularyFiles, RetentionKeepsTheNewest64YoungerThanSevenDays)
{
    // Seven days are 7 * 86400 = 604800 seconds, so "old" sits exactly on the limit and is
    // dropped, while "young" is one second inside it. A record dated in the future is kept and
    // sorts as the newest.
    std::vector<Record> records{vocabularyFilesRecord("old", 604800), vocabularyFilesRecord("young", 604799),
                                vocabularyFilesRecord("future", -10)};
    auto kept = DocumentVocabularyFiles::retained(records, vocabularyFilesNow);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].key.resolver(), "future");
    EXPECT_EQ(kept[1].key.resolver(), "young");

    // 65 records: 60 of one age given first, then 5 newer; the newest five
    // lead and the last of the equal ones is dropped, the rest in given order.
    std::vector<Record> many;
    for (int i = 0; i < 60; ++i)
        many.push_back(vocabularyFilesRecord(QStringLiteral("same%1").arg(i), 100));
    // The ages run from 10 seconds for new0 down to 6 for new4, so the order given is oldest first
    // and retention has to turn it round.
    for (int i = 0; i < 5; ++i)
        many.push_back(vocabularyFilesRecord(QStringLiteral("new%1").arg(i), 10 - i));
    kept = DocumentVocabularyFiles::retained(many, vocabularyFilesNow);
    ASSERT_EQ(kept.size(), 64u);
    EXPECT_EQ(kept[0].key.resolver(), "new4");
    EXPECT_EQ(kept[5].key.resolver(), "same0");
    // The five newer records fill indexes 0 to 4 and same0 lands at 5, so index 63 is same58 and
    // same59 is the one over the limit. This holds only if the sort keeps records of equal age in
    // their given order.
    EXPECT_EQ(kept[63].key.resolver(), "same58");
}

TEST(VocabularyFiles, WritesPrivatelyAndReadsBackWhatIsRetained)
{
    KestraneTestSupport::TemporaryFolder folder;
    // The root is a child that does not exist yet, so the test can see both that a read leaves it
    // uncreated and that a write creates it.
    const QString root = QDir(folder.path()).filePath(QStringLiteral("KestraneDocumentChoices"));
    DocumentVocabularyFiles files(root);

    EXPECT_TRUE(KestraneTestSupport::runTask(files.read(QStringLiteral("acc"), vocabularyFilesNow)).empty());
    EXPECT_FALSE(QFileInfo::exists(root)) << "a read creates nothing";

    // "b" is exactly seven days old, so the write itself must leave it out: the file below holds
    // two records, not three. "a" comes before the newer "c", so the order is put to the test as
    // well.
    const std::vector<Record> written{vocabularyFilesRecord("a", 5), vocabularyFilesRecord("b", 604800),
                                      vocabularyFilesRecord("c", 1)};
    KestraneTestSupport::runTask(files.write(QStringLiteral("acc"), written, vocabularyFilesNow));
    const QString path = files.filePath(QStringLiteral("acc"));
    EXPECT_EQ(QFileInfo(path).fileName(), KestraneFoundation::sha256Hex(QStringLiteral("acc")) + ".json");
    EXPECT_EQ(vocabularyFilesMode(root), 0700u);
    EXPECT_EQ(vocabularyFilesMode(path), 0600u);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto json = KestraneFoundation::parseJSON(file.readAll());
    EXPECT_EQ(json["version"], 2);
    EXPECT_EQ(json["accountID"], "acc");
    ASSERT_EQ(json["records"].size(), 2u);
    EXPECT_TRUE(json["records"][0]["storedAt"].is_number());

    const auto read = KestraneTestSupport::runTask(files.read(QStringLiteral("acc"), vocabularyFilesNow));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], written[2]);
    // This is the record that ages out in the next read: 604796 + 5 = 604801 seconds is past the
    // limit, while written[2] reaches only 604797 and stays.
    EXPECT_EQ(read[1], written[0]);
    // A later read drops what aged out, without rewriting the file.
    EXPECT_EQ(KestraneTestSupport::runTask(files.read(QStringLiteral("acc"), vocabularyFilesNow.addSecs(604796))).size(),
              1u);

    // Ids differing only in case are different files.
    EXPECT_NE(files.filePath(QStringLiteral("ACC")), path);
    EXPECT_TRUE(KestraneTestSupport::runTask(files.read(QStringLiteral("ACC"), vocabularyFilesNow)).empty());

    // A folder that already exists with a wider mode is narrowed.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // The owner keeps full access in the widened mode, so the write can still work in the folder;
    // only the access given to others has to go.
    KestraneTestSupport::runTask(files.write(QStringLiteral("acc"), written, vocabularyFilesNow));
    EXPECT_EQ(vocabularyFilesMode(root), 0700u);
}

TEST(VocabularyFiles, UntrustedFilesAreDeletedAndFailedWritesLeaveNoFile)
{
    KestraneTestSupport::TemporaryFolder folder;
    DocumentVocabularyFiles files(folder.path());
    const QString path = files.filePath(QStringLiteral("acc"));
    // Each entry fails in its own way: no JSON at all, no records member, another version, another
    // account's ID, and a record whose key and page are empty. An unusable record therefore
    // condemns the whole file.
    const std::vector<QByteArray> untrusted{
        "not json",
        R"({"version":2,"accountID":"acc"})",
        R"({"version":1,"accountID":"acc","records":[]})",
        R"({"version":2,"accountID":"other","records":[]})",
        R"({"version":2,"accountID":"acc","records":[{"key":{},"page":{},"storedAt":1}]})",
    };
    for (const QByteArray& bytes : untrusted) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        EXPECT_TRUE(KestraneTestSupport::runTask(files.read(QStringLiteral("acc"), vocabularyFilesNow)).empty());
        // The read that rejects a file also deletes it, so each pass of the loop starts with no
        // file at the path.
        EXPECT_FALSE(QFileInfo::exists(path)) << bytes.constData();
    }

    // The account's file is in the way of the temporary file's rename: the
    // write fails and deletes what was there.
    KestraneTestSupport::runTask(files.write(QStringLiteral("acc"), {vocabularyFilesRecord("a", 1)}, vocabularyFilesNow));
    // Shows that a write does succeed at this path, so the failure below comes from the folder put
    // in its place.
    ASSERT_TRUE(QFileInfo::exists(path));
    ASSERT_TRUE(QFile::remove(path));
    // A file cannot be renamed over a directory, and the child keeps this one from being empty, so
    // a plain rmdir would not clear it.
    ASSERT_TRUE(QDir().mkpath(path + "/blocker"));
    KestraneTestSupport::runTask(files.write(QStringLiteral("acc"), {vocabularyFilesRecord("a", 1)}, vocabularyFilesNow));
    // This holds whether the directory is gone or still there; it rules out only a regular file at
    // the path.
    EXPECT_FALSE(QFileInfo(path).isFile());

    // A root that cannot be created: nothing is reported, nothing is written.
    QFile plain(QDir(folder.path()).filePath("plain"));
    // "plain" is a regular file, so no folder can be made beneath it. Unlike a permission bit,
    // this stops a privileged user too.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    DocumentVocabularyFiles blocked(QDir(folder.path()).filePath("plain/sub"));
    KestraneTestSupport::runTask(blocked.write(QStringLiteral("acc"), {vocabularyFilesRecord("a", 1)}, vocabularyFilesNow));
    EXPECT_TRUE(KestraneTestSupport::runTask(blocked.read(QStringLiteral("acc"), vocabularyFilesNow)).empty());
}

TEST(VocabularyFiles, RemovesOnlyOtherAccountsFilesItNamed)
{
    KestraneTestSupport::TemporaryFolder folder;
    DocumentVocabularyFiles files(folder.path());
    for (const char* account : {"keep", "other"})
        KestraneTestSupport::runTask(files.write(QString::fromLatin1(account), {vocabularyFilesRecord("a", 1)}, vocabularyFilesNow));
    const QDir dir(folder.path());
    const QString hex63 = KestraneFoundation::sha256Hex(QStringLiteral("x")).left(63);
    // Near misses of a name the class gives its files: no hash, 63 digits instead of 64,
    // upper-case digits, and the wrong extension. Each must survive, so the match has to cover
    // length, letter case and suffix.
    const QStringList strangers{"notes.json", hex63 + ".json", KestraneFoundation::sha256Hex(QStringLiteral("y")).toUpper() + ".json",
                                KestraneFoundation::sha256Hex(QStringLiteral("z")) + ".txt"};
    for (const QString& name : strangers) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    KestraneTestSupport::runTask(files.removeOtherAccounts(QStringLiteral("keep")));
    EXPECT_TRUE(QFileInfo::exists(files.filePath(QStringLiteral("keep"))));
    EXPECT_FALSE(QFileInfo::exists(files.filePath(QStringLiteral("other"))));
    for (const QString& name : strangers)
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(name))) << name.toStdString();

    // Unlike removeOtherAccounts, this takes the root folder itself, and with it the kept
    // account's file and the strangers.
    KestraneTestSupport::runTask(files.removeAll());
    EXPECT_FALSE(QFileInfo::exists(folder.path()));
    // The root is gone by now, so this checks that removal copes with a missing folder.
    KestraneTestSupport::runTask(files.removeOtherAccounts(QStringLiteral("keep")));
    EXPECT_TRUE(DocumentVocabularyFiles::defaultRoot().endsWith("/KestraneDocumentChoices"));
}

} // namespace
