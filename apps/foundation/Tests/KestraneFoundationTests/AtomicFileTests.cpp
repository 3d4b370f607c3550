#include <KestraneFoundation/ApplicationFolders.h>
#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/BuildSettings.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>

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
