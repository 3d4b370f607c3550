#pragma once

#include <KestraneMac/Networking/LiveMeetingAudioRouter.h>

#include <QByteArray>

#include <cstdint>
#include <map>
#include <optional>

namespace KestraneMac {

// Live audio is 48 kHz mono signed 16-bit PCM: 96 bytes per millisecond.
namespace LiveMeetingPCM {
constexpr qsizetype bytesPerMillisecond = 96;
constexpr qsizetype frameBytes = 9600;             // 100 ms, one binary message
constexpr qsizetype minimumTailBytes = 4800;       // 50 ms, a shorter remainder is padded
constexpr qsizetype chunkerCapacity = 480000;      // 5 s unsent at most per source
constexpr qsizetype backlogDiscardBytes = 384000;  // 4 s, dropped at reconnect when a journal exists
} // namespace LiveMeetingPCM

// The unsent PCM of one source, bounded so a stalled stream cannot grow it.
struct LiveMeetingPCMChunker {
    QByteArray bufferedAudio;

    // Appends; when more than the capacity is then held, drops the oldest bytes
    // down to the capacity and returns true (audio was lost from the stream).
    bool append(const QByteArray& data);
    // Takes the whole buffer: nothing when empty, padded with zeros to the
    // minimum tail when shorter, otherwise unchanged.
    std::optional<QByteArray> finish();
    // The first frame, removed from the buffer; nothing while less than a frame is held.
    std::optional<QByteArray> takeFrame();
};

// Where each source's audio lies on the capture's time line: its start and
// the bytes accepted since, so a new socket can announce the capture time of
// its first byte.
struct LiveMeetingStreamEpochTimeline {
    std::map<LiveMeetingAudioSource, std::int64_t> captureStartMillisecondsBySource;
    std::map<LiveMeetingAudioSource, std::int64_t> observedAudioBytes;

    LiveMeetingStreamEpochTimeline() = default;
    explicit LiveMeetingStreamEpochTimeline(const std::map<LiveMeetingAudioSource, std::int64_t>& startsBySource);
    // Both sources start at the given time (0 when negative).
    static LiveMeetingStreamEpochTimeline startingAt(std::int64_t captureStartMilliseconds);

    void recordObserved(std::int64_t byteCount, LiveMeetingAudioSource source);
    std::int64_t nextOffsetMilliseconds(LiveMeetingAudioSource source, std::int64_t bufferedBytes) const;
};

} // namespace KestraneMac
