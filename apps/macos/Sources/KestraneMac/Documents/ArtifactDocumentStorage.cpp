/*
 * Runs all reading, writing and renaming of journals and caches as closures on one serial queue,
 * which the calling coroutine awaits. An address leads to a slot, whose shared paths go into the
 * closure; results come back through holders that closure and coroutine both own. For the journal,
 * the slot also remembers bytes together with the identity of the file they belong to. Loads and
 * saves drop that knowledge before they queue work and restore it only when m_queuedWork has
 * fallen back to zero.
 */
#include <KestraneMac/Documents/ArtifactDocumentStorage.h>

#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/Hashing.h>

#include <KestraneFoundation/SerialWorkQueue.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace KestraneMac {

using KestraneDocuments::DocumentAddress;
using KestraneFoundation::sha256Hex;

namespace {

// No file gives nullopt and an empty file gives an empty array. A file that is seen but cannot be
// read throws, so callers can tell the cases apart.
std::optional<QByteArray> documentStorageReadIfPresent(const QString& path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    QByteArray bytes = file.readAll();
    // readAll reports no failure itself and may return only part of the file, so the error state
    // is checked before the bytes are handed on.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    return bytes;
}

// A rename changes the folder's entries, not the file's content, so the folder itself is flushed.
// This is best effort: a folder that cannot be opened is skipped without an error.
void documentStorageSyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Renames what is at `path` (a file, or anything else in its place) to
// "<stem>.corrupt-<UTC time>-<n>.json" in `dir`; nothing there, nothing done.
void documentStorageMoveAside(const QString& path, const QString& dir, const QString& stem)
{
    if (!QFileInfo::exists(path))
        return;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // The stamp counts whole seconds, so a second move within the same second finds number 1 taken
    // and uses 2. The existence check is needed because rename replaces an existing target
    // silently.
    for (int n = 1;; ++n) {
        const QString target = QStringLiteral("%1/%2.corrupt-%3-%4.json").arg(dir, stem, stamp).arg(n);
        if (QFileInfo::exists(target))
            continue;
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
            throw KestraneFoundation::FileWriteError(
                QStringLiteral("cannot move %1 aside: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
        documentStorageSyncFolder(dir);
        return;
    }
}

} // namespace

// Hashing turns the account id into hex digits, so slashes or dots in an id cannot alter the path.
// Nothing is created on disk here.
ArtifactDocumentStorage::ArtifactDocumentStorage(QString accountID, QString baseDirectory)
    : m_root(QDir(baseDirectory).filePath(QStringLiteral("ArtifactDocuments/") + sha256Hex(accountID)))
    , m_queue(std::make_unique<KestraneFoundation::SerialWorkQueue>())
{
}

ArtifactDocumentStorage::~ArtifactDocumentStorage() = default;

QString ArtifactDocumentStorage::folder(const DocumentAddress& address) const
{
    return m_root + QLatin1Char('/') + sha256Hex(address.artifactId) + QLatin1Char('/')
        + QString::fromLatin1(KestraneFoundation::wireString(address.role));
}

// Callers keep the returned reference across a co_await. That holds because unordered_map leaves
// references valid when it grows; erasing a slot while an operation waits would break it.
ArtifactDocumentStorage::Slot& ArtifactDocumentStorage::slot(const DocumentAddress& address)
{
    auto known = m_slots.find(address);
    if (known == m_slots.end()) {
        const QString journal = journalPath(address);
        auto paths = std::make_shared<const Paths>(Paths{folder(address), journal, cachePath(address), QFile::encodeName(journal)});
        known = m_slots.emplace(address, Slot{std::move(paths), std::nullopt, std::nullopt}).first;
    }
    return known->second;
}

// Called from load and save closures, where the serial queue ensures that no other write of this
// storage is under way whose temporary could be taken for a stale one.
void ArtifactDocumentStorage::removeStaleTemporariesOnce(const Paths& paths)
{
    if (paths.cleaned)
        return;
    // Set first, so a removal that throws is not tried again by the next operation.
    paths.cleaned = true;
    KestraneFoundation::removeStaleTemporaries(paths.journal);
    KestraneFoundation::removeStaleTemporaries(paths.cache);
}

QString ArtifactDocumentStorage::journalPath(const DocumentAddress& address) const
{
    return folder(address) + QStringLiteral("/journal-v1.json");
}

QString ArtifactDocumentStorage::cachePath(const DocumentAddress& address) const
{
    return folder(address) + QStringLiteral("/cache-v1.json");
}

// A QCoro task starts at the call, so the count rises on the calling thread before the caller
// awaits, and a later operation already sees this work as pending.
QCoro::Task<void> ArtifactDocumentStorage::queued(std::function<void()> work)
{
    ++m_queuedWork;
    // The destructor also runs when the work throws; otherwise one failed write would keep the
    // count above zero and end all use of remembered journals. It runs before the awaiting caller
    // resumes, so a lone operation finds 0 afterwards, and one with a second still pending finds
    // 1.
    struct Done {
        int& count;
        ~Done() { --count; }
    } done{m_queuedWork};
    auto task = m_queue->run(std::move(work));
    co_await std::move(task);
}

// The result points into the slot, so it must be used before the slot's journal is reset or the
// caller suspends.
const ArtifactDocumentStorage::RememberedJournal* ArtifactDocumentStorage::rememberedJournal(const Slot& at) const
{
    if (m_queuedWork != 0 || !at.journal || KestraneFoundation::fileIdentity(at.paths->journalName) != at.journal->identity)
        return nullptr;
    return &*at.journal;
}

QCoro::Task<std::optional<QByteArray>> ArtifactDocumentStorage::loadJournal(DocumentAddress address)
{
    Slot& at = slot(address);
    // Nothing queued can change the file, and it is still the one this
    // storage left: its bytes are the ones remembered.
    if (const RememberedJournal* remembered = rememberedJournal(at))
        co_return remembered->pieces.size() == 1 ? remembered->pieces.front() : remembered->pieces.join();
    // Forgotten before the read is queued, so a read that throws leaves no old bytes behind.
    at.journal.reset();
    auto read = std::make_shared<std::pair<std::optional<QByteArray>, std::optional<FileIdentity>>>();
    std::function<void()> work = [paths = at.paths, read] {
        removeStaleTemporariesOnce(*paths);
        read->first = documentStorageReadIfPresent(paths->journal);
        // Taken in the same closure as the read, so no other work of this queue can come between
        // bytes and identity.
        if (read->first)
            read->second = KestraneFoundation::fileIdentity(paths->journalName);
    };
    // Named first: g++ 12 can destroy the temporaries of a co_await
    // expression twice.
    auto task = queued(std::move(work));
    co_await std::move(task);
    // A save called during the wait may have replaced the file, so these bytes are remembered only
    // with nothing pending. A missing file is not remembered, and the next load goes to the queue
    // again.
    if (read->first && read->second && m_queuedWork == 0)
        at.journal = RememberedJournal{{*read->first}, *read->second};
    co_return std::move(read->first);
}

// Answers true without bytes when the stored journal equals the held pieces; otherwise false with
// the stored bytes, or with nullopt when there is no file. The tests run from the cheapest to the
// dearest.
QCoro::Task<ArtifactDocumentStorage::JournalLoad> ArtifactDocumentStorage::loadJournalUnlessHeld(DocumentAddress address,
                                                                                                QByteArrayList held)
{
    // The caller's pieces are the very ones remembered (shared, not copied),
    // or at least the same bytes.
    if (const RememberedJournal* remembered = rememberedJournal(slot(address))) {
        const QByteArrayList& pieces = remembered->pieces;
        // Equal data pointer and length mean that both lists share one buffer, so no journal bytes
        // need comparing.
        if (pieces.constData() == held.constData() && pieces.size() == held.size())
            co_return JournalLoad{true, std::nullopt};
        // A journal remembered from a read is a single piece. One remembered in several pieces
        // that are not the caller's falls through to loadJournal, which can still join them from
        // memory.
        if (pieces.size() == 1 && holdsPieces(pieces.front(), held))
            co_return JournalLoad{true, std::nullopt};
    }
    auto load = loadJournal(std::move(address));
    auto bytes = co_await std::move(load);
    if (bytes && holdsPieces(*bytes, held))
        co_return JournalLoad{true, std::nullopt};
    co_return JournalLoad{false, std::move(bytes)};
}

QCoro::Task<void> ArtifactDocumentStorage::saveJournal(QByteArray data, DocumentAddress address)
{
    return saveJournalPieces(QByteArrayList{std::move(data)}, std::move(address));
}

QCoro::Task<void> ArtifactDocumentStorage::saveJournalPieces(QByteArrayList pieces, DocumentAddress address)
{
    using KestraneFoundation::FileVersion;
    using KestraneFoundation::SpareWrite;
    Slot& at = slot(address);
    // What the journal and its spare hold, as far as this storage knows while
    // nothing queued can change them; the write checks that they still do.
    std::optional<FileVersion> target;
    std::optional<FileVersion> spare;
    // With other work pending, the files may change before this write runs, so both versions stay
    // empty and the writer gets null pointers.
    if (m_queuedWork == 0) {
        if (at.journal)
            target = FileVersion{std::move(at.journal->pieces), at.journal->identity};
        spare = std::move(at.spare);
    }
    // Nothing is remembered while the write is pending, so after a write that throws the next load
    // goes to the disk.
    at.journal.reset();
    at.spare.reset();
    auto written = std::make_shared<std::optional<SpareWrite>>();
    std::function<void()> work = [paths = at.paths, pieces, written, target = std::move(target), spare = std::move(spare)] {
        removeStaleTemporariesOnce(*paths);
        // A journal is rewritten whole on every change, and may be large:
        // written over the blocks of its version before last.
        *written = KestraneFoundation::writeFileThroughSpare(paths->journal, pieces, target ? &*target : nullptr,
                                                             spare ? &*spare : nullptr);
    };
    auto task = queued(std::move(work));
    co_await std::move(task);
    // If two saves overlap and the first resumes while the second is pending, it sees a count of 1
    // and stores nothing; the second sees 0 and stores its pieces. A negative size is not accepted
    // as an identity.
    if (*written && (*written)->target.size >= 0 && m_queuedWork == 0) {
        at.journal = RememberedJournal{std::move(pieces), (*written)->target};
        at.spare = std::move((*written)->spare);
    }
}

// Nothing of a cache is remembered, so each load reads the disk.
QCoro::Task<std::optional<QByteArray>> ArtifactDocumentStorage::loadCache(DocumentAddress address)
{
    auto result = std::make_shared<std::optional<QByteArray>>();
    std::function<void()> work = [paths = slot(address).paths, result] {
        removeStaleTemporariesOnce(*paths);
        *result = documentStorageReadIfPresent(paths->cache);
    };
    auto task = queued(std::move(work));
    co_await std::move(task);
    co_return std::move(*result);
}

QCoro::Task<void> ArtifactDocumentStorage::saveCache(QByteArray data, DocumentAddress address)
{
    // The closure owns the paths and shares the bytes, so it depends on neither the slot nor the
    // coroutine's parameters.
    std::function<void()> write = [paths = slot(address).paths, data] {
        removeStaleTemporariesOnce(*paths);
        KestraneFoundation::writeFileAtomically(paths->cache, data);
    };
    auto task = queued(std::move(write));
    co_await std::move(task);
}

QCoro::Task<void> ArtifactDocumentStorage::moveJournalAside(DocumentAddress address)
{
    Slot& at = slot(address);
    // The file is about to leave its name, so its bytes may no longer answer a load. The spare is
    // not touched by the move, and what is known of it stays.
    at.journal.reset();
    std::function<void()> move = [paths = at.paths] {
        documentStorageMoveAside(paths->journal, paths->folder, QStringLiteral("journal-v1"));
    };
    auto task = queued(std::move(move));
    co_await std::move(task);
}

QCoro::Task<void> ArtifactDocumentStorage::moveCacheAside(DocumentAddress address)
{
    // There is no remembered cache to drop, so the rename is all that is needed.
    std::function<void()> move = [paths = slot(address).paths] {
        documentStorageMoveAside(paths->cache, paths->folder, QStringLiteral("cache-v1"));
    };
    auto task = queued(std::move(move));
    co_await std::move(task);
}

} // namespace KestraneMac
