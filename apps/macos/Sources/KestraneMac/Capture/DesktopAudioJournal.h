#pragma once

#include <KestraneMac/Models/RecordCoding.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

class QFile;

namespace KestraneMac {

// A failure of the live-audio journal's files, by kind, so that its owner
// can tell a full journal from a broken one.
class DesktopAudioJournalError : public std::exception {
public:
    enum class Kind {
        outOfSpace,   // an append would pass the journal's size limit
        unknownWrite, // a source file could not be created
        corruptRead,  // a source file holds fewer bytes than a queued range
        fileAccess,   // any other read, write, seek or flush failure
    };
    DesktopAudioJournalError(Kind kind, QString path, QString detail);
    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    QString m_path;
    std::string m_what;
};

// Keeps every byte of live audio streamed for a capture, one raw PCM file per
// source (48 kHz mono 16-bit, 96 bytes per millisecond) in <folder>/LiveAudio,
// and the byte ranges the service did not receive live, so they can be sent
// afterwards. "journal.json" is rewritten whole and atomically when a gap opens
// or moves, a stream reconnects or an upload is acknowledged; appends write
// only the source file. Not serialised: its one owner serialises access.
class DesktopAudioJournal {
public:
    struct Range {
        QString source;
        std::int64_t startByte = 0;
        std::int64_t endByte = 0;

        static auto jsonFields()
        {
            return std::tuple{field("source", &Range::source), field("startByte", &Range::startByte),
                              field("endByte", &Range::endByte)};
        }
        bool operator==(const Range&) const = default;
    };

    struct Manifest {
        std::int64_t version = 1;
        std::int64_t sampleRate = 48000;
        QString accountID;
        std::map<QString, std::int64_t> startMilliseconds;
        std::vector<Range> ranges;
        std::map<QString, std::int64_t> openGaps;
        std::optional<std::map<QString, std::int64_t>> recoveredThrough;

        static auto jsonFields()
        {
            using T = Manifest;
            return std::tuple{field("version", &T::version),
                              field("sampleRate", &T::sampleRate),
                              field("accountID", &T::accountID),
                              field("startMilliseconds", &T::startMilliseconds),
                              field("ranges", &T::ranges),
                              field("openGaps", &T::openGaps),
                              field("recoveredThrough", &T::recoveredThrough)};
        }
        bool operator==(const Manifest&) const = default;
    };

    struct Upload {
        QString source;
        std::int64_t startMilliseconds = 0; // stream time of the first byte
        std::int64_t startByte = 0;
        QByteArray pcm;
        bool operator==(const Upload&) const = default;
    };

    static constexpr std::int64_t maximumTotalBytes = 1073741824;   // 1 GiB over all sources
    static constexpr std::int64_t maximumUploadBytes = 11520000;    // 120 seconds
    static constexpr std::int64_t bytesPerMillisecond = 96;

    // Opens or creates the journal in <directory>/LiveAudio for the sources
    // named by the keys ("microphone", "system"). A stored journal keeps its
    // own start times. Throws CancellationError for a stored journal of
    // another account, version or sample rate (its files untouched) and for an
    // unknown source; the decoder's error for an unreadable manifest.
    DesktopAudioJournal(const QString& directory, const QString& accountID,
                        const std::map<QString, std::int64_t>& startMilliseconds);
    ~DesktopAudioJournal();
    DesktopAudioJournal(const DesktopAudioJournal&) = delete;
    DesktopAudioJournal& operator=(const DesktopAudioJournal&) = delete;

    void append(const QByteArray& pcm, const QString& source);
    // The source's live stream is down; the service has its audio up to this time.
    void markGap(const QString& source, std::int64_t fromMilliseconds);
    // The source's live stream is ready again from this time on.
    void connected(const QString& source, std::int64_t atMilliseconds);
    // The next stretch of missing audio, offered again until acknowledged.
    std::optional<Upload> nextUpload();
    // Where the next upload lies, taken by the owner; reading its bytes
    // (readUpload) touches only the source file, on any thread.
    struct PendingUpload {
        QString path;
        std::int64_t count = 0;
        Upload upload; // without its bytes
    };
    std::optional<PendingUpload> nextPendingUpload() const;
    static Upload readUpload(const PendingUpload& pending);
    void acknowledge(const Upload& upload);

    const QString& directory() const { return m_directory; }
    const Manifest& manifest() const { return m_manifest; }
    std::int64_t length(const QString& source) const;

private:
    void save();
    QFile* handle(const QString& source) const;

    QString m_directory;
    Manifest m_manifest;
    std::map<QString, std::unique_ptr<QFile>> m_handles;
    std::map<QString, std::int64_t> m_lengths;
};

} // namespace KestraneMac
