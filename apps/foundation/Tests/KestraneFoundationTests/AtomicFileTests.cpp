#include <KestraneFoundation/ApplicationFolders.h>
#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/BuildSettings.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KestraneFoundation;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ino_t atomicFileInodeOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

void atomicFileWriteThroughSpare(const QString& path, const QByteArray& bytes)
{
    writeFileThroughSpare(path, [&](FileSink& sink) { sink.write(bytes); });
}

// Whether `bytes` is one whole version as the concurrency test writes them:
// one letter repeated, as long as that letter's version is.
bool atomicFileIsWholeVersion(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return false;
    const char letter = bytes.front();
    return bytes.size() == (letter - 'a' + 1) * 16 * 1024 && bytes.count(letter) == bytes.size();
}

// The bytes this process has handed to write calls so far.
long long atomicFileWrittenBytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "wchar:")
            return value;
    }
    return -1;
}

// Pieces of about `size` bytes each whose join is `bytes`.
QByteArrayList atomicFilePieces(const QByteArray& bytes, qsizetype size)
{
    QByteArrayList pieces;
    for (qsizetype at = 0; at < bytes.size(); at += size)
        pieces.push_back(bytes.mid(at, size));
    return pieces;
}

} // namespace

TEST(AtomicFile, CreatesPrivateFoldersAndFilesEvenUnderAPermissiveUmask)
{
    KestraneTestSupport::TemporaryFolder folder;
    const mode_t old = ::umask(0);
    const QString path = folder.filePath("a/b/c/state.json");
    writeFileAtomically(path, QByteArray("{}"));
    ::umask(old);
    EXPECT_EQ(readAll(path), "{}");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(folder.filePath("a")), 0700u);
    EXPECT_EQ(modeOf(folder.filePath("a/b/c")), 0700u);
}

TEST(AtomicFile, AnInterruptedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    KestraneTestSupport::TemporaryFolder folder;
    const QString path = folder.filePath("journal.json");
    writeFileAtomically(path, QByteArray("old contents"));
    EXPECT_THROW(writeFileAtomically(path,
                                     [](FileSink& sink) {
                                         sink.write(QByteArray("half of the new"));
                                         throw FileWriteError("disk went away");
                                     }),
                 FileWriteError);
    EXPECT_EQ(readAll(path), "old contents");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"journal.json"});

    writeFileAtomically(path, QByteArray("new"));
    EXPECT_EQ(readAll(path), "new");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"journal.json"});
}

// Pieces are written in their order as if joined: more of them than one
// system call takes, empty ones among them, small and large.
TEST(AtomicFile, PiecesAreWrittenAsTheirJoin)
{
    KestraneTestSupport::TemporaryFolder folder;
    struct Case {
        const char* name;
        int count;
    };
    for (const Case& c : {Case{"none", 0}, Case{"one", 1}, Case{"more than one call takes", 2 * 1024 + 7}}) {
        QByteArrayList pieces;
        for (int i = 0; i < c.count; ++i) {
            const int size = i % 5 == 0 ? 0 : (i % 97 == 1 ? 70000 : i % 13);
            pieces.push_back(QByteArray(size, static_cast<char>('a' + i % 26)));
        }
        const QString path = folder.filePath(QStringLiteral("pieces.json"));
        writeFileAtomically(path, [&](FileSink& sink) { sink.write(pieces); });
        EXPECT_EQ(readAll(path), pieces.join()) << c.name;
    }
}

TEST(AtomicFile, FailsWhenTheFolderCannotBeCreated)
{
    KestraneTestSupport::TemporaryFolder folder;
    writeFileAtomically(folder.filePath("plain"), QByteArray("x"));
    EXPECT_THROW(writeFileAtomically(folder.filePath("plain/inside.json"), QByteArray("y")), FileWriteError);
}

TEST(AtomicFile, FlushingASetOfFilesReportsTheOneThatIsMissing)
{
    KestraneTestSupport::TemporaryFolder folder;
    const QString first = folder.filePath("a/one.wav");
    const QString second = folder.filePath("b/two.wav");
    writeFileAtomically(first, QByteArray("1"));
    writeFileAtomically(second, QByteArray("2"));
    EXPECT_NO_THROW(flushToDisk({first, second}));
    try {
        flushToDisk({first, folder.filePath("b/gone.wav"), second});
        FAIL() << "a missing file was flushed";
    } catch (const FileWriteError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("gone.wav")));
    }
}

TEST(ApplicationFolders, NamesFollowTheBuild)
{
    EXPECT_EQ(applicationFolderName(BuildSettings::productionBundleIdentifier), "Kestrane");
    EXPECT_EQ(applicationFolderName(BuildSettings::localBundleIdentifier), "Kestrane Local");
    EXPECT_EQ(applicationFolderName(BuildSettings::developmentBundleIdentifier), "Kestrane Dev");
    EXPECT_EQ(applicationFolderName("org.example.other"), "Kestrane Dev");
    EXPECT_EQ(applicationFolderName(QString()), "Kestrane Dev");

    const QString support = applicationSupportDirectory(BuildSettings::localBundleIdentifier);
    EXPECT_TRUE(support.endsWith("/Kestrane Local"));
    EXPECT_TRUE(QFileInfo(support).isDir());
    EXPECT_EQ(modeOf(support), 0700u);
    EXPECT_TRUE(cachesDirectory(BuildSettings::productionBundleIdentifier).endsWith("/Kestrane"));
}

// Each version goes over the blocks of the one before last: the two files
// trade names, and the target always holds exactly the last bytes written,
// shorter or longer, owner-only.
TEST(AtomicFileThroughSpare, VersionsAlternateBetweenTwoFilesAndKeepTheirExactBytes)
{
    KestraneTestSupport::TemporaryFolder folder;
    const mode_t old = ::umask(0);
    const QString path = folder.filePath("a/journal.json");
    const QString spare = spareFilePath(path);
    EXPECT_EQ(spare, folder.filePath("a/.journal.json.spare"));

    atomicFileWriteThroughSpare(path, QByteArray(300 * 1024, 'a'));
    ::umask(old);
    EXPECT_EQ(readAll(path), QByteArray(300 * 1024, 'a'));
    EXPECT_FALSE(QFileInfo::exists(spare)); // the first spare became the target
    const ino_t first = atomicFileInodeOf(path);

    atomicFileWriteThroughSpare(path, QByteArray("short"));
    EXPECT_EQ(readAll(path), "short");
    EXPECT_EQ(readAll(spare), QByteArray(300 * 1024, 'a')); // the previous version
    const ino_t second = atomicFileInodeOf(path);
    EXPECT_NE(second, first);

    // Shorter than the version it goes over: nothing of that one's tail stays.
    atomicFileWriteThroughSpare(path, QByteArray(1000, 'c'));
    EXPECT_EQ(readAll(path), QByteArray(1000, 'c'));
    EXPECT_EQ(atomicFileInodeOf(path), first);
    atomicFileWriteThroughSpare(path, QByteArray(2 * 1024 * 1024, 'd'));
    EXPECT_EQ(readAll(path), QByteArray(2 * 1024 * 1024, 'd'));
    EXPECT_EQ(atomicFileInodeOf(path), second);
    EXPECT_EQ(readAll(spare), QByteArray(1000, 'c'));
    for (const QString& file : {path, spare})
        EXPECT_EQ(modeOf(file), 0600u) << file.toStdString();
    EXPECT_EQ(modeOf(folder.filePath("a")), 0700u);
    EXPECT_EQ(QDir(folder.filePath("a")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{".journal.json.spare", "journal.json"}));

    // A write that fails leaves the target as it was.
    EXPECT_THROW(writeFileThroughSpare(path,
                                       [](FileSink& sink) {
                                           sink.write(QByteArray("half of the new"));
                                           throw FileWriteError("disk went away");
                                       }),
                 FileWriteError);
    EXPECT_EQ(readAll(path), QByteArray(2 * 1024 * 1024, 'd'));
    atomicFileWriteThroughSpare(path, QByteArray("after"));
    EXPECT_EQ(readAll(path), "after");
}

// Whatever stands where the spare goes, the write lands in the target alone:
// nothing reached through a link is written, and nothing blocks the writer.
TEST(AtomicFileThroughSpare, ASpareThatIsNoPlainFileOfItsOwnIsNotWrittenThrough)
{
    struct Case {
        const char* name;
        std::function<void(const QString& spare, const QString& outside)> place;
        bool spareRemains; // the thing itself stays (it could not be removed)
    };
    const std::vector<Case> cases = {
        {"a link to a file elsewhere",
         [](const QString& spare, const QString& outside) { ASSERT_TRUE(QFile::link(outside, spare)); }, false},
        {"a second name of a file elsewhere",
         [](const QString& spare, const QString& outside) {
             ASSERT_EQ(::link(QFile::encodeName(outside).constData(), QFile::encodeName(spare).constData()), 0);
         },
         false},
        {"a pipe",
         [](const QString& spare, const QString&) { ASSERT_EQ(::mkfifo(QFile::encodeName(spare).constData(), 0600), 0); },
         false},
        {"a read-only file", [](const QString& spare, const QString&) {
             QFile file(spare);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("left over");
             file.close();
             ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner));
         }, false},
        {"a folder with a file in it",
         [](const QString& spare, const QString&) {
             ASSERT_TRUE(QDir().mkpath(spare));
             QFile file(spare + "/inside");
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         true},
    };
    for (const Case& c : cases) {
        KestraneTestSupport::TemporaryFolder folder;
        const QString path = folder.filePath("journal.json");
        const QString outside = folder.filePath("outside.json");
        writeFileAtomically(outside, QByteArray("not to be touched"));
        atomicFileWriteThroughSpare(path, QByteArray("old"));
        c.place(spareFilePath(path), outside);

        atomicFileWriteThroughSpare(path, QByteArray(70000, 'n'));
        EXPECT_EQ(readAll(path), QByteArray(70000, 'n')) << c.name;
        EXPECT_EQ(modeOf(path), 0600u) << c.name;
        EXPECT_EQ(readAll(outside), "not to be touched") << c.name;
        atomicFileWriteThroughSpare(path, QByteArray("again"));
        EXPECT_EQ(readAll(path), "again") << c.name;
        EXPECT_EQ(QFileInfo(spareFilePath(path)).isDir(), c.spareRemains) << c.name;
        EXPECT_EQ(readAll(outside), "not to be touched") << c.name;
    }
}

// Writers of one target take turns over its spare: without that, two going
// over it at once would leave a mix of their bytes, which the exchange then
// makes the target.
TEST(AtomicFileThroughSpare, WritersAtTheSameTimeNeverMixTheirVersions)
{
    KestraneTestSupport::TemporaryFolder folder;
    const QString path = folder.filePath("journal.json");
    const auto writer = [&](char from) {
        for (int i = 0; i < 150; ++i) {
            const char letter = static_cast<char>(from + i % 4);
            atomicFileWriteThroughSpare(path, QByteArray((letter - 'a' + 1) * 16 * 1024, letter));
        }
    };
    atomicFileWriteThroughSpare(path, QByteArray(16 * 1024, 'a'));
    atomicFileWriteThroughSpare(path, QByteArray(16 * 1024, 'a'));
    // Between writes (under the folder's lock, shared) both files hold whole versions.
    std::atomic<bool> writing = true;
    int mixed = 0;
    int looked = 0;
    std::thread reader([&] {
        const int dir = ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (writing || looked == 0) {
            ::flock(dir, LOCK_SH);
            mixed += atomicFileIsWholeVersion(readAll(path)) ? 0 : 1;
            mixed += atomicFileIsWholeVersion(readAll(spareFilePath(path))) ? 0 : 1;
            ::flock(dir, LOCK_UN);
            ++looked;
        }
        ::close(dir);
    });
    std::vector<std::thread> writers;
    for (const char from : {'a', 'e', 'i'})
        writers.emplace_back(writer, from);
    for (auto& thread : writers)
        thread.join();
    writing = false;
    reader.join();
    EXPECT_EQ(mixed, 0) << "of " << looked << " looks";
    EXPECT_TRUE(atomicFileIsWholeVersion(readAll(path))) << readAll(path).size();
    EXPECT_TRUE(atomicFileIsWholeVersion(readAll(spareFilePath(path)))) << readAll(spareFilePath(path)).size();
}

// A writer that knows what the two files hold writes over the spare only from
// the first byte that differs: whatever the change, both files then hold
// exactly what it says, and the spare what the target held before.
TEST(AtomicFileThroughSpare, VersionsWrittenFromTheirFirstDifferenceAreExact)
{
    KestraneTestSupport::TemporaryFolder folder;
    const QString path = folder.filePath("journal.json");
    std::mt19937 random(7);
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.push_back(static_cast<char>('a' + random() % 26));
    std::optional<FileVersion> target;
    std::optional<FileVersion> spare;
    for (int round = 0; round < 60; ++round) {
        // Inserted or removed in the middle, changed at the end, cut short,
        // grown, left as it is.
        const auto at = static_cast<qsizetype>(random() % static_cast<unsigned>(bytes.size()));
        switch (round % 6) {
        case 0: bytes.insert(at, QByteArray(static_cast<qsizetype>(random() % 5000), 'I')); break;
        case 1: bytes.remove(at, std::min<qsizetype>(3000, bytes.size() - at)); break;
        case 2: bytes.replace(bytes.size() - 10, 10, QByteArray(30, 'E')); break;
        case 3: bytes.truncate(bytes.size() - static_cast<qsizetype>(random() % 9000)); break;
        case 4: bytes.append(QByteArray(static_cast<qsizetype>(random() % 9000), 'G')); break;
        default: break;
        }
        const QByteArrayList pieces = atomicFilePieces(bytes, 1000 + round * 997);
        const SpareWrite written =
            writeFileThroughSpare(path, pieces, target ? &*target : nullptr, spare ? &*spare : nullptr);
        ASSERT_EQ(readAll(path), bytes) << "round " << round;
        EXPECT_EQ(std::optional(written.target), fileIdentity(QFile::encodeName(path))) << "round " << round;
        if (written.spare) {
            ASSERT_EQ(readAll(spareFilePath(path)), written.spare->pieces.join()) << "round " << round;
        }
        EXPECT_EQ(written.spare.has_value(), round > 0) << "round " << round;
        target = FileVersion{pieces, written.target};
        spare = written.spare;
    }
}

TEST(AtomicFileThroughSpare, AVersionThatDiffersNearItsEndWritesAboutWhatDiffers)
{
    KestraneTestSupport::TemporaryFolder folder;
    const QString path = folder.filePath("journal.json");
    const QByteArray start(1024 * 1024, 's');
    const auto version = [&](const char* end) { return atomicFilePieces(start + end, 64 * 1024); };
    writeFileThroughSpare(path, version("[1]"), nullptr, nullptr);
    const SpareWrite second = writeFileThroughSpare(path, version("[2]"), nullptr, nullptr);
    EXPECT_FALSE(second.spare); // the first version was not described
    const FileVersion target{version("[2]"), second.target};
    // Told what the spare holds (the first version), the third goes over it.
    const FileVersion spare{version("[1]"), *fileIdentity(QFile::encodeName(spareFilePath(path)))};
    const long long before = atomicFileWrittenBytes();
    const SpareWrite third = writeFileThroughSpare(path, version("[3, longer]"), &target, &spare);
    const long long written = atomicFileWrittenBytes() - before;
    EXPECT_EQ(readAll(path), start + "[3, longer]");
    EXPECT_GT(written, 0);
    EXPECT_LE(written, 2 * 4096);
    ASSERT_TRUE(third.spare);
    EXPECT_EQ(third.spare->pieces.join(), start + "[2]");
}

// What a writer believes of the files counts only while they are still the
// files it describes: a spare changed since, one of another writer's, or a
// target replaced meanwhile is written, or known, as it really is.
TEST(AtomicFileThroughSpare, KnowledgeOfFilesThatChangedMeanwhileIsNotTrusted)
{
    struct Case {
        const char* name;
        // Done between the second write and the third.
        std::function<void(const QString& path)> meanwhile;
    };
    const std::vector<Case> cases = {
        {"the spare rewritten in place, same size",
         [](const QString& path) {
             QFile file(spareFilePath(path));
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.write(QByteArray(100, 'X'));
         }},
        {"the spare replaced by another file",
         [](const QString& path) { writeFileAtomically(spareFilePath(path), QByteArray(200 * 1024, 'Y')); }},
        {"the target replaced by another writer",
         [](const QString& path) { writeFileAtomically(path, QByteArray(200 * 1024, 'Z')); }},
        {"the spare removed", [](const QString& path) { QFile::remove(spareFilePath(path)); }},
    };
    for (const Case& c : cases) {
        KestraneTestSupport::TemporaryFolder folder;
        const QString path = folder.filePath("journal.json");
        const QByteArrayList one = atomicFilePieces(QByteArray(200 * 1024, 'a') + "one", 4096);
        const QByteArrayList two = atomicFilePieces(QByteArray(200 * 1024, 'a') + "two", 4096);
        const QByteArrayList three = atomicFilePieces(QByteArray(200 * 1024, 'a') + "three", 4096);
        const SpareWrite first = writeFileThroughSpare(path, one, nullptr, nullptr);
        const FileVersion firstTarget{one, first.target};
        const SpareWrite second = writeFileThroughSpare(path, two, &firstTarget, nullptr);
        ASSERT_TRUE(second.spare) << c.name;
        const FileVersion secondTarget{two, second.target};
        c.meanwhile(path);

        const SpareWrite third = writeFileThroughSpare(path, three, &secondTarget, &*second.spare);
        EXPECT_EQ(readAll(path), three.join()) << c.name;
        if (third.spare) {
            EXPECT_EQ(readAll(spareFilePath(path)), third.spare->pieces.join()) << c.name;
        }
        // A fourth write told what the third left still comes out exact.
        const QByteArrayList four = atomicFilePieces(QByteArray(200 * 1024, 'a') + "four", 4096);
        const FileVersion thirdTarget{three, third.target};
        writeFileThroughSpare(path, four, &thirdTarget, third.spare ? &*third.spare : nullptr);
        EXPECT_EQ(readAll(path), four.join()) << c.name;
    }
}
