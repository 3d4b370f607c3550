// The account's document storage on a real disk.
#include <KestraneMac/Documents/ArtifactDocumentStorage.h>

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleRepository.h>

#include <KestraneFoundation/Hashing.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace KestraneMac;
using KestraneDocuments::DocumentAddress;
using KestraneDocuments::DocumentRole;
using KestraneFoundation::sha256Hex;
using KestraneTestSupport::runTask;

namespace {

int modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 0777);
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Limits the size of files this process may write, so a write fails part way
// on the real disk, as it would when the disk fills up.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_previous{};
    void (*m_handler)(int) = nullptr;
};

// Two storage objects of one account, and the journal slot of one address.
struct TwoWriters {
    KestraneTestSupport::TemporaryFolder base;
    ArtifactDocumentStorage storage{QStringLiteral("user"), base.path()};
    ArtifactDocumentStorage other{QStringLiteral("user"), base.path()};
    DocumentAddress address{QStringLiteral("a"), DocumentRole::output};
    QString path = storage.journalPath(address);
};

} // namespace

TEST(ArtifactDocumentStorage, KeepsEachSlotInItsOwnPrivateFile)
{
    KestraneTestSupport::TemporaryFolder base;
    ArtifactDocumentStorage storage(QStringLiteral("User-1"), base.path());
    const DocumentAddress output{QStringLiteral("Artifact-9"), DocumentRole::output};
    const DocumentAddress notes{QStringLiteral("Artifact-9"), DocumentRole::liveNotes};

    EXPECT_FALSE(runTask(storage.loadJournal(output)));
    runTask(storage.saveJournal("journal", output));
    runTask(storage.saveCache("cache", output));
    runTask(storage.saveJournal("notes", notes));
    EXPECT_EQ(runTask(storage.loadJournal(output)), std::optional<QByteArray>("journal"));
    EXPECT_EQ(runTask(storage.loadCache(output)), std::optional<QByteArray>("cache"));
    EXPECT_EQ(runTask(storage.loadJournal(notes)), std::optional<QByteArray>("notes"));
    EXPECT_FALSE(runTask(storage.loadCache(notes)));

    // Names are hashes of the ids as given, letter case kept.
    const QString account = base.filePath(QStringLiteral("ArtifactDocuments/") + sha256Hex(QStringLiteral("User-1")));
    const QString folder = account + QLatin1Char('/') + sha256Hex(QStringLiteral("Artifact-9")) + QStringLiteral("/output");
    EXPECT_EQ(storage.journalPath(output), folder + QStringLiteral("/journal-v1.json"));
    EXPECT_EQ(storage.cachePath(output), folder + QStringLiteral("/cache-v1.json"));
    EXPECT_TRUE(QFileInfo::exists(account + QLatin1Char('/') + sha256Hex(QStringLiteral("Artifact-9")) + QStringLiteral("/live_notes/journal-v1.json")));
    for (const QString& dir : {base.filePath(QStringLiteral("ArtifactDocuments")), account, folder})
        EXPECT_EQ(modeOf(dir), 0700) << dir.toStdString();
    EXPECT_EQ(modeOf(storage.journalPath(output)), 0600);

    // Another account never sees these bytes.
    ArtifactDocumentStorage other(QStringLiteral("user-1"), base.path());
    EXPECT_FALSE(runTask(other.loadJournal(output)));
}

TEST(ArtifactDocumentStorage, AWriteThatFailsPartWayLeavesThePreviousFileWhole)
{
    KestraneTestSupport::TemporaryFolder base;
    ArtifactDocumentStorage storage(QStringLiteral("user"), base.path());
    const DocumentAddress address{QStringLiteral("a"), DocumentRole::output};
    const QByteArray before(1000, 'a');
    runTask(storage.saveJournal(before, address));

    {
        FileSizeLimit limit(4096);
        EXPECT_ANY_THROW(runTask(storage.saveJournal(QByteArray(64 * 1024, 'b'), address)));
    }
    EXPECT_EQ(runTask(storage.loadJournal(address)), std::optional<QByteArray>(before));
    // No temporary file is left beside it, only the spare the next save goes over.
    EXPECT_EQ(filesIn(QFileInfo(storage.journalPath(address)).path()),
              (QStringList{QStringLiteral(".journal-v1.json.spare"), QStringLiteral("journal-v1.json")}));
}

TEST(ArtifactDocumentStorage, AJournalMovedAsideIsKeptBesideAnEmptySlot)
{
    KestraneTestSupport::TemporaryFolder base;
    ArtifactDocumentStorage storage(QStringLiteral("user"), base.path());
    const DocumentAddress address{QStringLiteral("a"), DocumentRole::output};
    runTask(storage.moveJournalAside(address)); // nothing there: nothing happens
    runTask(storage.saveJournal("first", address));
    runTask(storage.moveJournalAside(address));
    EXPECT_FALSE(runTask(storage.loadJournal(address)));
    runTask(storage.saveJournal("second", address));
    runTask(storage.moveJournalAside(address));

    const QString folder = QFileInfo(storage.journalPath(address)).path();
    const QStringList kept = filesIn(folder);
    ASSERT_EQ(kept.size(), 2);
    QStringList contents;
    for (const QString& name : kept) {
        EXPECT_TRUE(name.startsWith(QStringLiteral("journal-v1.corrupt-"))) << name.toStdString();
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents << QString::fromUtf8(file.readAll());
    }
    contents.sort();
    EXPECT_EQ(contents, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

TEST(ArtifactDocumentStorage, OperationsRunInTheOrderTheyWereAskedFor)
{
    KestraneTestSupport::TemporaryFolder base;
    ArtifactDocumentStorage storage(QStringLiteral("user"), base.path());
    const DocumentAddress address{QStringLiteral("a"), DocumentRole::output};
    // Started together and awaited afterwards: each load sees the save before it.
    std::vector<QCoro::Task<void>> saves;
    std::vector<QCoro::Task<std::optional<QByteArray>>> loads;
    for (int i = 0; i < 20; ++i) {
        saves.push_back(storage.saveJournal(QByteArray::number(i), address));
        loads.push_back(storage.loadJournal(address));
    }
    for (int i = 0; i < 20; ++i) {
        runTask(std::move(saves[i]));
        EXPECT_EQ(runTask(std::move(loads[i])), std::optional<QByteArray>(QByteArray::number(i)));
    }
}

// A journal is answered from what the storage wrote while the file is the one
// it left; any other writer's change is read from disk.
TEST(ArtifactDocumentStorage, AJournalChangedByAnotherWriterIsReadAgain)
{
    TwoWriters writers;
    ArtifactDocumentStorage& storage = writers.storage;
    ArtifactDocumentStorage& other = writers.other;
    const DocumentAddress& address = writers.address;
    const QString& path = writers.path;

    runTask(storage.saveJournal("mine", address));
    EXPECT_EQ(runTask(storage.loadJournal(address)), std::optional<QByteArray>("mine"));

    // Replaced whole, as an atomic writer does.
    runTask(other.saveJournal("theirs", address));
    EXPECT_EQ(runTask(storage.loadJournal(address)), std::optional<QByteArray>("theirs"));

    // Rewritten in place.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("rewritten in place");
    }
    EXPECT_EQ(runTask(storage.loadJournal(address)), std::optional<QByteArray>("rewritten in place"));

    // Removed.
    runTask(storage.saveJournal("mine again", address));
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(runTask(storage.loadJournal(address)));

    // A failed write forgets what was remembered.
    runTask(storage.saveJournal("kept", address));
    {
        FileSizeLimit limit(4096);
        EXPECT_ANY_THROW(runTask(storage.saveJournal(QByteArray(64 * 1024, 'b'), address)));
    }
    EXPECT_EQ(runTask(storage.loadJournal(address)), std::optional<QByteArray>("kept"));
}

// A journal saved in pieces is written as their join; its saver learns that
// the slot still holds them until anything else changes the file, and gets
// the file's bytes once it does.
TEST(ArtifactDocumentStorage, AJournalSavedInPiecesIsKnownAsHeldUntilTheFileChanges)
{
    TwoWriters writers;
    ArtifactDocumentStorage& storage = writers.storage;
    ArtifactDocumentStorage& other = writers.other;
    const DocumentAddress& address = writers.address;
    const QString& path = writers.path;
    const auto readFile = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto held = [&](const QByteArrayList& pieces) {
        return runTask(storage.loadJournalUnlessHeld(address, pieces));
    };

    const QByteArrayList pieces{"{\"a\":", QByteArray(100 * 1024, 'x'), "", ",\"b\":1}"};
    runTask(storage.saveJournalPieces(pieces, address));
    EXPECT_EQ(readFile(), pieces.join());
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(runTask(storage.loadJournal(address)), std::optional<QByteArray>(pieces.join()));
    EXPECT_TRUE(held(pieces).unchanged);
    // The same bytes cut otherwise, and bytes that differ.
    EXPECT_TRUE(held(QByteArrayList{pieces.join()}).unchanged);
    EXPECT_FALSE(held(QByteArrayList{"{\"a\":1}"}).unchanged);

    struct Change {
        const char* name;
        std::function<void()> change;
        std::optional<QByteArray> bytes;
    };
    const QByteArray sameSize(pieces.join().size(), 'y');
    const Change changes[] = {
        {"replaced whole by another writer, same size", [&] { runTask(other.saveJournal(sameSize, address)); }, sameSize},
        {"rewritten in place",
         [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("rewritten in place");
         },
         QByteArray("rewritten in place")},
        {"removed", [&] { ASSERT_TRUE(QFile::remove(path)); }, std::nullopt},
    };
    for (const Change& c : changes) {
        runTask(storage.saveJournalPieces(pieces, address));
        ASSERT_TRUE(held(pieces).unchanged) << c.name;
        c.change();
        const auto load = held(pieces);
        EXPECT_FALSE(load.unchanged) << c.name;
        EXPECT_EQ(load.bytes, c.bytes) << c.name;
    }

    // A save that fails part way leaves the pieces saved before, whole.
    runTask(storage.saveJournalPieces(pieces, address));
    const QByteArrayList bigger{pieces.join(), QByteArray(64 * 1024, 'b')};
    {
        FileSizeLimit limit(128 * 1024);
        EXPECT_ANY_THROW(runTask(storage.saveJournalPieces(bigger, address)));
    }
    EXPECT_EQ(readFile(), pieces.join());
    EXPECT_TRUE(held(pieces).unchanged);
    EXPECT_FALSE(held(bigger).unchanged);
    EXPECT_EQ(filesIn(QFileInfo(path).path()),
              (QStringList{QStringLiteral(".journal-v1.json.spare"), QStringLiteral("journal-v1.json")}));
}

// A journal is saved over its version before last, from the first byte that
// differs when the storage knows that version: saves that change it anywhere,
// with another writer's saves between them, always leave exactly the bytes
// of the last one.
TEST(ArtifactDocumentStorage, JournalSavesOverTheVersionBeforeLastStayExact)
{
    TwoWriters writers;
    const auto readFile = [&] {
        QFile file(writers.path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QByteArrayList blocks;
    for (int i = 0; i < 40; ++i)
        blocks.push_back(QByteArray(5000 + i, static_cast<char>('a' + i % 26)));
    for (int round = 0; round < 24; ++round) {
        // A block changed at the start, in the middle or at the end, one
        // added or taken away; now and then another writer's save between.
        const qsizetype at = (round * 7) % blocks.size();
        switch (round % 4) {
        case 0: blocks[at] = QByteArray(4000 + round, 'X'); break;
        case 1: blocks.insert(at, QByteArray(3000, 'I')); break;
        case 2: blocks.removeAt(at); break;
        default: blocks.back() = QByteArray(6000 + round, 'E'); break;
        }
        if (round % 5 == 4) {
            runTask(writers.other.saveJournal(QByteArray(150000, 'o'), writers.address));
            EXPECT_EQ(readFile(), QByteArray(150000, 'o'));
        }
        runTask(writers.storage.saveJournalPieces(blocks, writers.address));
        ASSERT_EQ(readFile(), blocks.join()) << "round " << round;
        EXPECT_EQ(runTask(writers.storage.loadJournal(writers.address)), std::optional<QByteArray>(blocks.join()));
        EXPECT_EQ(modeOf(writers.path), 0600);
    }
}

// The lifecycle outbox keeps the journal it last read or wrote and decodes
// the stored bytes again only when they are not those; another writer's
// journal of exactly the same size must still be read, and kept by the next
// change.
TEST(ArtifactDocumentStorage, TheLifecycleOutboxSeesAJournalAnotherWriterReplacedWithOneOfTheSameSize)
{
    using namespace KestraneDocuments;
    KestraneTestSupport::TemporaryFolder base;
    auto storage = std::make_shared<ArtifactDocumentStorage>(QStringLiteral("user"), base.path());
    ArtifactDocumentStorage other(QStringLiteral("user"), base.path());
    const DocumentAddress address = CaptureLifecycleRepository::address();
    CaptureLifecycleRepository outbox(QStringLiteral("user"), nullptr, storage,
                                      [](std::exception_ptr) { return DocumentFailure::storage; });
    const auto attach = [](const char* artifact) {
        return CaptureLifecycleCommand(
            CaptureLifecycleCommand::Attach{QString::fromLatin1(artifact), AttachInputRequest{QUuid::createUuid(), "source"}});
    };
    runTask(outbox.enqueue(attach("A")));
    ASSERT_EQ(runTask(outbox.journal()).pending.size(), 1u);

    auto theirs = CaptureLifecycleJournal::load(runTask(other.loadJournal(address)));
    theirs.pending[0].attempts = 7; // one digit for another
    const QByteArray theirBytes = theirs.encodedForSaving();
    ASSERT_EQ(theirBytes.size(), runTask(storage->loadJournal(address))->size());
    runTask(other.saveJournal(theirBytes, address));
    EXPECT_EQ(runTask(outbox.journal()), theirs);

    const auto next = attach("B");
    runTask(outbox.enqueue(next));
    const auto stored = CaptureLifecycleJournal::load(runTask(other.loadJournal(address)));
    ASSERT_EQ(stored.pending.size(), 2u);
    EXPECT_EQ(stored.pending[0].attempts, 7);
    EXPECT_EQ(stored.pending[1].command, next);
}

TEST(ArtifactDocumentStorage, ASlotNeverWrittenLoadsAsNoneAndCreatesNothing)
{
    KestraneTestSupport::TemporaryFolder base;
    ArtifactDocumentStorage storage(QStringLiteral("user"), base.path());
    const DocumentAddress address{QStringLiteral("a"), DocumentRole::liveNotes};
    EXPECT_FALSE(runTask(storage.loadJournal(address)));
    EXPECT_FALSE(runTask(storage.loadCache(address)));
    EXPECT_TRUE(QDir(base.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST(ArtifactDocumentStorage, RolesAndSlotsAreSiblingsAndAccountsStayApart)
{
    KestraneTestSupport::TemporaryFolder base;
    ArtifactDocumentStorage first(QStringLiteral("account"), base.path());
    ArtifactDocumentStorage second(QStringLiteral("Account"), base.path());
    const DocumentAddress output{QStringLiteral("artifact"), DocumentRole::output};
    const DocumentAddress notes{QStringLiteral("artifact"), DocumentRole::liveNotes};
    // The lifecycle outbox keeps its journal under a fixed address of its own.
    const DocumentAddress outbox{QStringLiteral("__capture_lifecycle_operations_v1__"), DocumentRole::output};

    runTask(second.saveCache("theirs", output));
    const QString theirs = second.cachePath(output);
    const QDateTime theirTime = QFileInfo(theirs).lastModified();

    runTask(first.saveJournal("j", output));
    runTask(first.saveCache("c", output));
    runTask(first.saveJournal("n", notes));
    runTask(first.saveJournal("outbox", outbox));

    const QString artifactFolder = first.root() + QLatin1Char('/') + sha256Hex(QStringLiteral("artifact"));
    EXPECT_EQ(QDir(artifactFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral("live_notes"), QStringLiteral("output")}));
    EXPECT_EQ(filesIn(artifactFolder + QStringLiteral("/output")),
              (QStringList{QStringLiteral("cache-v1.json"), QStringLiteral("journal-v1.json")}));
    EXPECT_EQ(first.journalPath(outbox),
              first.root() + QLatin1Char('/') + sha256Hex(QStringLiteral("__capture_lifecycle_operations_v1__"))
                  + QStringLiteral("/output/journal-v1.json"));
    EXPECT_TRUE(QFileInfo::exists(first.journalPath(outbox)));

    // The other account's folder holds only its own file, untouched.
    EXPECT_NE(first.root(), second.root());
    EXPECT_EQ(QDir(base.filePath(QStringLiteral("ArtifactDocuments"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
    EXPECT_EQ(runTask(second.loadCache(output)), std::optional<QByteArray>("theirs"));
    EXPECT_FALSE(runTask(second.loadJournal(output)));
    EXPECT_EQ(QFileInfo(theirs).lastModified(), theirTime);
}

TEST(ArtifactDocumentStorage, AConcurrentLoadSeesTheOldOrTheNewBytesWhole)
{
    KestraneTestSupport::TemporaryFolder base;
    // Two storage objects of one account, as during an activation that
    // follows another: each has its own worker, so their operations overlap.
    ArtifactDocumentStorage writer(QStringLiteral("user"), base.path());
    ArtifactDocumentStorage reader(QStringLiteral("user"), base.path());
    const DocumentAddress address{QStringLiteral("a"), DocumentRole::output};
    const QByteArray oldBytes(256 * 1024, 'o');
    const QByteArray newBytes(512 * 1024, 'n');
    runTask(writer.saveCache(oldBytes, address));

    std::vector<QCoro::Task<void>> saves;
    std::vector<QCoro::Task<std::optional<QByteArray>>> loads;
    for (int i = 0; i < 30; ++i) {
        saves.push_back(writer.saveCache(i % 2 == 0 ? newBytes : oldBytes, address));
        loads.push_back(reader.loadCache(address));
    }
    for (auto& load : loads) {
        const auto bytes = runTask(std::move(load));
        ASSERT_TRUE(bytes);
        EXPECT_TRUE(*bytes == oldBytes || *bytes == newBytes) << "a load saw " << bytes->size() << " bytes";
    }
    for (auto& save : saves)
        runTask(std::move(save));
    EXPECT_EQ(runTask(reader.loadCache(address)), std::optional<QByteArray>(oldBytes));
    EXPECT_EQ(filesIn(QFileInfo(writer.cachePath(address)).path()), QStringList{QStringLiteral("cache-v1.json")});
}

TEST(ArtifactDocumentStorage, OpeningAFolderRemovesWhatAKilledWriterLeft)
{
    KestraneTestSupport::TemporaryFolder base;
    const DocumentAddress address{QStringLiteral("artifact-1"), DocumentRole::output};
    const QString folder = QFileInfo(ArtifactDocumentStorage(QStringLiteral("account-1"), base.path()).journalPath(address)).path();
    ASSERT_TRUE(QDir().mkpath(folder));
    // A writer killed mid-write leaves its temporary; another may be at work right now.
    const auto place = [&](const QString& name, qint64 secondsAgo) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
        // Written out first: the write would stamp the file again.
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    };
    place(QStringLiteral(".journal-v1.json.a1B2c3"), 3600);
    place(QStringLiteral(".cache-v1.json.Zz9Yy8"), 3600);
    place(QStringLiteral(".journal-v1.json.q7W8e9"), 0);
    place(QStringLiteral("journal-v1.corrupt-20260101T000000Z-1.json"), 3600);

    ArtifactDocumentStorage storage(QStringLiteral("account-1"), base.path());
    EXPECT_EQ(runTask(storage.loadJournal(address)), std::nullopt);
    EXPECT_EQ(filesIn(folder), (QStringList{QStringLiteral(".journal-v1.json.q7W8e9"),
                                            QStringLiteral("journal-v1.corrupt-20260101T000000Z-1.json")}));
    runTask(storage.saveJournal("{}", address));
    EXPECT_EQ(filesIn(folder), (QStringList{QStringLiteral(".journal-v1.json.q7W8e9"),
                                            QStringLiteral("journal-v1.corrupt-20260101T000000Z-1.json"),
                                            QStringLiteral("journal-v1.json")}));
}
