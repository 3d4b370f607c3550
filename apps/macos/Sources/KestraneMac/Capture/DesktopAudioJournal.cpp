/*
 * Keeps captured PCM in one growing file per source, beside a JSON manifest of the stretches the
 * live stream missed. append() stores the audio, markGap() opens a gap, and connected() closes it
 * into a queued byte range. nextUpload() reads the first piece of the oldest range, and
 * acknowledge() moves past it, so a piece is offered again until it is acknowledged. Positions are
 * byte offsets into a source's file, worked out from milliseconds since that source's start.
 * Changes to gaps, ranges and progress are saved at once, so reopening the directory carries on
 * from them.
 */
#include <KestraneMac/Capture/DesktopAudioJournal.h>

#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/JSONCoding.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace KestraneMac {

namespace DesktopAudioJournalDetail {

const QString manifestName = QStringLiteral("journal.json");

std::int64_t valueOr(const std::map<QString, std::int64_t>& map, const QString& key, std::int64_t fallback)
{
    const auto it = map.find(key);
    return it == map.end() ? fallback : it->second;
}

[[noreturn]] void failFile(const QFile& file, const QString& what)
{
    throw DesktopAudioJournalError(DesktopAudioJournalError::Kind::fileAccess, file.fileName(),
                                   what + QStringLiteral(": ") + file.errorString());
}

} // namespace DesktopAudioJournalDetail

DesktopAudioJournalError::DesktopAudioJournalError(Kind kind, QString path, QString detail)
    : m_kind(kind), m_path(std::move(path)), m_what((detail + QStringLiteral(" (") + m_path + QLatin1Char(')')).toStdString())
{
}

// Creates the journal or takes up the one already in the directory. When a manifest exists, its
// own start times stay in force and the ones passed in only name the sources to open.
DesktopAudioJournal::DesktopAudioJournal(const QString& directory, const QString& accountID,
                                         const std::map<QString, std::int64_t>& startMilliseconds)
    : m_directory(QDir(directory).filePath(QStringLiteral("LiveAudio")))
{
    using namespace DesktopAudioJournalDetail;
    KestraneFoundation::createPrivateDirectory(m_directory);
    const QString manifestPath = QDir(m_directory).filePath(manifestName);
    if (!QFileInfo::exists(manifestPath)) {
        m_manifest.accountID = accountID;
        m_manifest.startMilliseconds = startMilliseconds;
        for (const auto& [source, start] : startMilliseconds)
            m_manifest.openGaps[source] = 0; // audio before the stream is first ready is missing
        m_manifest.recoveredThrough.emplace();
    } else {
        QFile file(manifestPath);
        if (!file.open(QIODevice::ReadOnly))
            failFile(file, QStringLiteral("cannot read the journal"));
        m_manifest = KestraneFoundation::decodeJSONBytes<Manifest>(file.readAll());
        // Stored offsets only make sense at the same sample rate and layout, and the audio belongs
        // to one account, so a mismatch ends the opening before any source file is touched.
        if (m_manifest.version != 1 || m_manifest.sampleRate != 48000 || m_manifest.accountID != accountID)
            throw KestraneFoundation::CancellationError();
    }
    for (const auto& [source, start] : startMilliseconds) {
        // The name becomes part of a file path below, so both accepted names are checked before
        // the first file is created.
        if (source != QLatin1String("microphone") && source != QLatin1String("system"))
            throw KestraneFoundation::CancellationError();
    }
    for (const auto& [source, start] : startMilliseconds) {
        const QString path = QDir(m_directory).filePath(source + QStringLiteral(".pcm"));
        // Creates the file readable by its owner alone, which the QFile open below then keeps.
        // Without O_TRUNC, audio from an earlier run stays in place.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            throw DesktopAudioJournalError(DesktopAudioJournalError::Kind::unknownWrite, path,
                                           QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        // Unbuffered: an append is in the file (and survives a crash of the
        // process) as soon as it returns.
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
            failFile(*file, QStringLiteral("cannot open the source file"));
        // The length comes from the file itself, as append() does not save the manifest. New audio
        // goes after what is already there.
        const std::int64_t end = file->size();
        if (!file->seek(end))
            failFile(*file, QStringLiteral("cannot seek"));
        m_lengths[source] = end;
        m_handles[source] = std::move(file);
    }
    save();
}

DesktopAudioJournal::~DesktopAudioJournal() = default;

QFile* DesktopAudioJournal::handle(const QString& source) const
{
    const auto it = m_handles.find(source);
    return it == m_handles.end() ? nullptr : it->second.get();
}

std::int64_t DesktopAudioJournal::length(const QString& source) const
{
    return DesktopAudioJournalDetail::valueOr(m_lengths, source, 0);
}

// Adds audio at the end of a source's file; a source that was not opened is refused as a
// cancellation.
void DesktopAudioJournal::append(const QByteArray& pcm, const QString& source)
{
    QFile* file = handle(source);
    if (!file)
        throw KestraneFoundation::CancellationError();
    std::int64_t total = 0;
    for (const auto& [name, length] : m_lengths)
        total += length;
    // The limit covers the files of all sources together, and is checked before writing so that a
    // refused block leaves the file as it was.
    if (total + pcm.size() > maximumTotalBytes)
        throw DesktopAudioJournalError(DesktopAudioJournalError::Kind::outOfSpace, file->fileName(),
                                       QStringLiteral("the live-audio journal is full"));
    if (file->write(pcm) != pcm.size())
        DesktopAudioJournalDetail::failFile(*file, QStringLiteral("cannot append"));
    m_lengths[source] += pcm.size();
}

// Records that the stream lacks this source's audio from the given time on. Times before the
// source's start count as offset 0.
void DesktopAudioJournal::markGap(const QString& source, std::int64_t fromMilliseconds)
{
    using DesktopAudioJournalDetail::valueOr;
    std::int64_t offset =
        std::max<std::int64_t>(0, fromMilliseconds - valueOr(m_manifest.startMilliseconds, source, 0))
        * bytesPerMillisecond;
    const auto open = m_manifest.openGaps.find(source);
    if (open != m_manifest.openGaps.end()) {
        // A gap already open can only grow backwards: with one open at 500, a mark at 800 changes
        // nothing and a mark at 200 moves it to 200.
        offset = std::min(offset, open->second);
        if (offset == open->second)
            return;
    }
    m_manifest.openGaps[source] = offset;
    save();
}

// Closes the source's open gap at the time the stream took over and queues the missed bytes.
// Without an open gap it does nothing.
void DesktopAudioJournal::connected(const QString& source, std::int64_t atMilliseconds)
{
    using DesktopAudioJournalDetail::valueOr;
    const auto open = m_manifest.openGaps.find(source);
    if (open == m_manifest.openGaps.end())
        return;
    const std::int64_t gap = open->second;
    m_manifest.openGaps.erase(open);
    // Bytes already delivered are skipped too: a gap at 0 with 400 recovered and a queued range
    // ending at 900 starts at 900.
    std::int64_t start = std::max(gap, m_manifest.recoveredThrough ? valueOr(*m_manifest.recoveredThrough, source, 0) : 0);
    // Never queue again what a queued range already covers.
    for (const auto& range : m_manifest.ranges) {
        if (range.source == source)
            start = std::max(start, range.endByte);
    }
    // Capped at the file's length, since bytes not yet appended cannot be read back for upload.
    const std::int64_t end = std::min<std::int64_t>(
        std::max<std::int64_t>(0, atMilliseconds - valueOr(m_manifest.startMilliseconds, source, 0))
            * bytesPerMillisecond,
        length(source));
    if (start < end)
        m_manifest.ranges.push_back({source, start, end});
    // The audio must reach the disk before the manifest that refers to it; otherwise a power loss
    // could leave a queued range without its bytes.
    if (QFile* file = handle(source)) {
        if (::fsync(file->handle()) != 0)
            throw DesktopAudioJournalError(DesktopAudioJournalError::Kind::fileAccess, file->fileName(),
                                           QString::fromLocal8Bit(std::strerror(errno)));
    }
    save();
}

std::optional<DesktopAudioJournal::Upload> DesktopAudioJournal::nextUpload()
{
    const std::optional<PendingUpload> pending = nextPendingUpload();
    if (!pending)
        return std::nullopt;
    return readUpload(*pending);
}

// Describes the next piece without reading audio or changing the queue, so repeated calls give the
// same piece until acknowledge() moves the range on.
std::optional<DesktopAudioJournal::PendingUpload> DesktopAudioJournal::nextPendingUpload() const
{
    if (m_manifest.ranges.empty())
        return std::nullopt;
    const Range range = m_manifest.ranges.front();
    const QFile* file = handle(range.source);
    if (!file)
        return std::nullopt;
    PendingUpload pending;
    pending.path = file->fileName();
    // A long range goes up in pieces of at most maximumUploadBytes; the remainder stays queued.
    pending.count = std::min(range.endByte - range.startByte, maximumUploadBytes);
    pending.upload.source = range.source;
    pending.upload.startByte = range.startByte;
    pending.upload.startMilliseconds = DesktopAudioJournalDetail::valueOr(m_manifest.startMilliseconds, range.source, 0)
        + range.startByte / bytesPerMillisecond;
    return pending;
}

// Works from the pending record alone and uses none of the journal's state.
DesktopAudioJournal::Upload DesktopAudioJournal::readUpload(const PendingUpload& pending)
{
    using DesktopAudioJournalDetail::failFile;
    // A handle of its own: the owner's handle keeps appending meanwhile.
    QFile file(pending.path);
    if (!file.open(QIODevice::ReadOnly))
        failFile(file, QStringLiteral("cannot open the source file"));
    if (!file.seek(pending.upload.startByte))
        failFile(file, QStringLiteral("cannot seek"));
    const QByteArray bytes = file.read(pending.count);
    if (bytes.size() < pending.count)
        throw DesktopAudioJournalError(DesktopAudioJournalError::Kind::corruptRead, file.fileName(),
                                       QStringLiteral("the source file is shorter than its queued range"));
    Upload upload = pending.upload;
    upload.pcm = bytes;
    return upload;
}

// Matches on source and start byte. Once a piece is acknowledged its range starts further on, so
// acknowledging it a second time finds nothing and is ignored.
void DesktopAudioJournal::acknowledge(const Upload& upload)
{
    auto range = std::find_if(m_manifest.ranges.begin(), m_manifest.ranges.end(), [&](const Range& r) {
        return r.source == upload.source && r.startByte == upload.startByte;
    });
    if (range == m_manifest.ranges.end())
        return;
    const std::int64_t delivered = upload.pcm.size();
    // With pieces of 100, a range 0 to 250 becomes 100 to 250, then 200 to 250, and is erased
    // after the last 50.
    range->startByte += delivered;
    auto& recovered = m_manifest.recoveredThrough.emplace(m_manifest.recoveredThrough.value_or(std::map<QString, std::int64_t>{}));
    // Only ever moves forward; connected() relies on it to avoid queueing delivered bytes again.
    recovered[upload.source] =
        std::max(DesktopAudioJournalDetail::valueOr(recovered, upload.source, 0), upload.startByte + delivered);
    if (range->startByte >= range->endByte)
        m_manifest.ranges.erase(range);
    save();
}

// Replaces the whole manifest in one step, so an interrupted save leaves the previous one
// readable.
void DesktopAudioJournal::save()
{
    KestraneFoundation::writeFileAtomically(QDir(m_directory).filePath(DesktopAudioJournalDetail::manifestName),
                                            KestraneFoundation::encodeJSONBytes(m_manifest));
}

} // namespace KestraneMac
