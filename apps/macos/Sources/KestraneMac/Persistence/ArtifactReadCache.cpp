/*
 * Keeps the artifact list, the live snapshot and single artifact details as JSON files, in one
 * folder per account. Each public method works out its path first and hands a closure to the one
 * m_queue, where the file work is done. Reads turn a failure to load into an empty result, while
 * writes and removals throw. Saves strip view links, and for a detail the people permissions too,
 * before anything reaches the disk.
 */
#include <KestraneMac/Persistence/ArtifactReadCache.h>

#include <KestranePlatform/ApplicationBundle.h>

#include <KestraneFoundation/ApplicationFolders.h>
#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/Hashing.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/SerialWorkQueue.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace KestraneMac {

using KestraneFoundation::Json;

// Awaited tasks are named before co_await: g++ 12 can destroy the temporaries
// of a co_await expression twice when the awaited task throws.

namespace {

// Written into each file and compared on load, so raising it makes the files already on disk read
// as missing. Raise it when a stored type changes in a way that old files would decode wrongly.
constexpr std::int64_t readCacheSchemaVersion = 1;

// The stored value, or none when the file is missing, unreadable, not the
// envelope of this version or not a value of the type.
template <class T>
std::optional<T> readCacheLoad(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so the file's state is checked before the
    // bytes are parsed.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    try {
        const Json envelope = KestraneFoundation::parseJSON(bytes);
        const KestraneFoundation::JSONPath root;
        // The version is read first, so a file of another version is not decoded.
        if (KestraneFoundation::decodeMember<std::int64_t>(envelope, "schemaVersion", root) != readCacheSchemaVersion)
            return std::nullopt;
        return KestraneFoundation::decodeMember<T>(envelope, "value", root);
    } catch (...) {
        // Anything thrown while parsing or decoding ends as a miss, the same answer an absent file
        // gives.
        return std::nullopt;
    }
}

// Writes the envelope that readCacheLoad() expects, with version 1 as
// {"schemaVersion":1,"value":...}; the member names must stay the same on both sides. The stop
// token is checked once, before the directory is made, so a later stop no longer holds back the
// write.
template <class T>
void readCacheWrite(const QString& path, const T& value, const std::stop_token& stop)
{
    KestraneFoundation::throwIfCancelled(stop);
    KestraneFoundation::createPrivateDirectory(QFileInfo(path).path());
    // The envelope's text around the value's, written straight from the
    // records: a large snapshot is never built as a document first.
    std::string text = "{\"schemaVersion\":";
    KestraneFoundation::appendJSONInteger(text, readCacheSchemaVersion);
    text += ",\"value\":";
    KestraneFoundation::appendEncoded(KestraneFoundation::JSONCoder<T>{}, text, value);
    text += '}';
    KestraneFoundation::writeFileAtomically(path, QByteArray(text.data(), qsizetype(text.size())));
}

QString readCacheDefaultBase()
{
    return KestraneFoundation::applicationSupportPath(
        KestranePlatform::ApplicationBundle::main().identifier().value_or(QString()));
}

} // namespace

// value_or() takes a finished argument, so the default folder is worked out even when a base
// directory is given.
ArtifactReadCache::ArtifactReadCache(std::optional<QString> baseDirectory)
    : m_root(QDir(baseDirectory.value_or(readCacheDefaultBase())).filePath(QStringLiteral("ArtifactReadCache")))
    , m_queue(std::make_unique<KestraneFoundation::SerialWorkQueue>())
{
}

ArtifactReadCache::~ArtifactReadCache() = default;

// Account and key are both hashed, so no character in them can alter the path. The list and the
// snapshot use fixed keys in the same folder as the details, so those keys must differ from each
// other and from every artifact id.
QString ArtifactReadCache::file(const QString& key, const QString& accountID) const
{
    using KestraneFoundation::sha256Hex;
    return m_root + QLatin1Char('/') + sha256Hex(accountID) + QLatin1Char('/') + sha256Hex(key) + QStringLiteral(".json");
}

QCoro::Task<LiveSyncSnapshot> ArtifactReadCache::liveSnapshot(QString accountID)
{
    // The path is computed here, on the caller's side, so the closure holds no pointer to the
    // cache and uses none of its members.
    std::function<LiveSyncSnapshot()> read = [path = file(QString::fromLatin1(liveSnapshotKey), accountID)] {
        return readCacheLoad<LiveSyncSnapshot>(path).value_or(LiveSyncSnapshot{});
    };
    auto task = m_queue->call(std::move(read));
    co_return co_await std::move(task);
}

QCoro::Task<void> ArtifactReadCache::saveLiveSnapshot(LiveSyncSnapshot snapshot, QString accountID, std::stop_token stop)
{
    // Stops a cancelled save before it is queued; readCacheWrite() checks again when its turn
    // comes, as the stop may arrive in between.
    KestraneFoundation::throwIfCancelled(stop);
    std::function<void()> write = [path = file(QString::fromLatin1(liveSnapshotKey), accountID),
                                   snapshot = std::move(snapshot), stop]() mutable {
        // Cleared in the closure's own snapshot, which is why the lambda is mutable. A snapshot
        // read back therefore has no viewUrl on its artifacts.
        for (auto& [id, artifact] : snapshot.artifacts)
            artifact.viewUrl.reset();
        readCacheWrite(path, snapshot, stop);
    };
    auto task = m_queue->run(std::move(write));
    co_await std::move(task);
}

QCoro::Task<std::vector<Artifact>> ArtifactReadCache::artifacts(QString accountID)
{
    // An account with no saved list and one whose file cannot be read both give an empty vector,
    // so a caller cannot tell a miss from a saved empty list.
    std::function<std::vector<Artifact>()> read = [path = file(QString::fromLatin1(listKey), accountID)] {
        return readCacheLoad<std::vector<Artifact>>(path).value_or(std::vector<Artifact>{});
    };
    auto task = m_queue->call(std::move(read));
    co_return co_await std::move(task);
}

QCoro::Task<void> ArtifactReadCache::saveArtifacts(std::vector<Artifact> artifacts, QString accountID, std::stop_token stop)
{
    KestraneFoundation::throwIfCancelled(stop);
    std::function<void()> write = [path = file(QString::fromLatin1(listKey), accountID), artifacts = std::move(artifacts),
                                   stop]() mutable {
        // As with the snapshot, the links go before the write, so a list read back carries none.
        for (Artifact& artifact : artifacts)
            artifact.viewUrl.reset();
        readCacheWrite(path, artifacts, stop);
    };
    auto task = m_queue->run(std::move(write));
    co_await std::move(task);
}

QCoro::Task<std::optional<ArtifactReadCache::Detail>> ArtifactReadCache::detail(QString artifactID, QString accountID)
{
    // Unlike the list and the snapshot, a miss stays visible here as an empty optional.
    std::function<std::optional<Detail>()> read = [path = file(artifactID, accountID)] {
        return readCacheLoad<Detail>(path);
    };
    auto task = m_queue->call(std::move(read));
    co_return co_await std::move(task);
}

QCoro::Task<void> ArtifactReadCache::saveDetail(Detail detail, QString accountID, std::stop_token stop)
{
    KestraneFoundation::throwIfCancelled(stop);
    // The path needs the artifactId inside detail, so that capture must be initialised before the
    // one that moves detail away.
    std::function<void()> write = [path = file(detail.response.artifact.artifactId, accountID),
                                   detail = std::move(detail), stop]() mutable {
        detail.response.artifact.viewUrl.reset();
        for (ArtifactMedia& media : detail.response.media)
            media.viewUrl.reset();
        // A detail read back denies both permissions, whatever the service had answered when it
        // was saved.
        detail.response.canEditPeople = false;
        detail.response.canManagePeople = false;
        readCacheWrite(path, detail, stop);
    };
    auto task = m_queue->run(std::move(write));
    co_await std::move(task);
}

QCoro::Task<void> ArtifactReadCache::removeDetail(QString artifactID, QString accountID, std::stop_token stop)
{
    KestraneFoundation::throwIfCancelled(stop);
    std::function<void()> remove = [path = file(artifactID, accountID), stop] {
        // Checked again when the closure runs, so a stop that came while it was queued leaves the
        // file in place.
        KestraneFoundation::throwIfCancelled(stop);
        const QByteArray name = QFile::encodeName(path);
        // A file that is already gone counts as removed, so removing a detail that was never saved
        // succeeds. Other errors throw with the path and the system's reason.
        if (::unlink(name.constData()) != 0 && errno != ENOENT)
            throw KestraneFoundation::FileWriteError(
                QStringLiteral("cannot remove %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
    };
    auto task = m_queue->run(std::move(remove));
    co_await std::move(task);
}

} // namespace KestraneMac
