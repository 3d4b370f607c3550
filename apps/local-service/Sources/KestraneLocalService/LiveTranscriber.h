#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace KestraneLocalService {

// A deterministic stand-in for speech recognition over 48 kHz mono 16-bit
// PCM: each whole second whose RMS is at least 1% of full scale is the next
// word of the source's fixed list; loud seconds run into one segment and a quiet second
// ends it. Times are capture milliseconds from the given offset. Used for the
// live-transcription socket and for processing recordings.
class LiveTranscriber {
public:
    struct Segment {
        QString segmentID;
        QString source;
        std::int64_t startMs = 0;
        std::int64_t endMs = 0;
        QStringList words;

        QString text() const { return words.join(QLatin1Char(' ')); }
        // The transcript segment as the service's JSON writes it.
        KestraneFoundation::Json json() const;
    };

    // What one call to feed or finish produced, in order.
    struct Update {
        enum class Kind { partial, closed };
        Kind kind;
        Segment segment;
    };

    static constexpr qsizetype bytesPerSecond = 96000;
    // The list a source's words come from, in turn: the microphone has its
    // own, every other source the other.
    static const QStringList& words(const QString& source);
    // Whether one second of PCM counts as speech.
    static bool isLoud(const QByteArray& second);

    LiveTranscriber(QString source, std::int64_t captureOffsetMs);

    // Takes audio of any size; each whole second completed gives a partial of
    // the open segment (loud) or closes it (quiet).
    std::vector<Update> feed(const QByteArray& pcm);
    // The end of the stream: closes the open segment; a partial second is not a word.
    std::optional<Segment> finish();

    // The segments of a whole recording at once.
    static std::vector<Segment> transcribe(const QByteArray& pcm, const QString& source, std::int64_t captureOffsetMs);

private:
    QString m_source;
    std::int64_t m_captureOffsetMs;
    QByteArray m_pending;
    std::int64_t m_secondsSeen = 0;
    std::int64_t m_wordsSpoken = 0;
    std::optional<Segment> m_open;
};

} // namespace KestraneLocalService
