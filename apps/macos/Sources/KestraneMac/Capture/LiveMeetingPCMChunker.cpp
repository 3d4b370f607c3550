/*
 * Buffers one source's unsent PCM and cuts it into frames, and works out the capture time of the
 * next byte to send. The two parts share no state: the caller passes the buffered byte count to
 * the timeline, which subtracts it from the bytes observed.
 */
#include <KestraneMac/Capture/LiveMeetingPCMChunker.h>

#include <algorithm>
#include <utility>

namespace KestraneMac {

bool LiveMeetingPCMChunker::append(const QByteArray& data)
{
    bufferedAudio.append(data);
    if (bufferedAudio.size() <= LiveMeetingPCM::chunkerCapacity)
        return false;
    // With 480000 bytes held, another 9600 push out the 9600 oldest. An oversized chunk keeps only
    // its own last 480000 bytes.
    bufferedAudio.remove(0, bufferedAudio.size() - LiveMeetingPCM::chunkerCapacity);
    return true;
}

std::optional<QByteArray> LiveMeetingPCMChunker::finish()
{
    QByteArray remainder = std::exchange(bufferedAudio, QByteArray());
    if (remainder.isEmpty())
        return std::nullopt;
    // A remainder of 1200 bytes, for example, gets 3600 zero bytes appended.
    if (remainder.size() < LiveMeetingPCM::minimumTailBytes)
        remainder.append(QByteArray(LiveMeetingPCM::minimumTailBytes - remainder.size(), '\0'));
    return remainder;
}

std::optional<QByteArray> LiveMeetingPCMChunker::takeFrame()
{
    if (bufferedAudio.size() < LiveMeetingPCM::frameBytes)
        return std::nullopt;
    QByteArray frame = bufferedAudio.left(LiveMeetingPCM::frameBytes);
    bufferedAudio.remove(0, LiveMeetingPCM::frameBytes);
    return frame;
}

LiveMeetingStreamEpochTimeline::LiveMeetingStreamEpochTimeline(
    const std::map<LiveMeetingAudioSource, std::int64_t>& startsBySource)
{
    for (const auto& [source, start] : startsBySource)
        captureStartMillisecondsBySource[source] = std::max<std::int64_t>(0, start);
}

LiveMeetingStreamEpochTimeline LiveMeetingStreamEpochTimeline::startingAt(std::int64_t captureStartMilliseconds)
{
    const std::int64_t start = std::max<std::int64_t>(0, captureStartMilliseconds);
    return LiveMeetingStreamEpochTimeline(
        {{LiveMeetingAudioSource::microphone, start}, {LiveMeetingAudioSource::system, start}});
}

void LiveMeetingStreamEpochTimeline::recordObserved(std::int64_t byteCount, LiveMeetingAudioSource source)
{
    // A source seen for the first time starts from 0, the value a new map entry gets.
    observedAudioBytes[source] += std::max<std::int64_t>(0, byteCount);
}

std::int64_t LiveMeetingStreamEpochTimeline::nextOffsetMilliseconds(LiveMeetingAudioSource source,
                                                                    std::int64_t bufferedBytes) const
{
    const auto start = captureStartMillisecondsBySource.find(source);
    const auto observed = observedAudioBytes.find(source);
    const std::int64_t startMs = start == captureStartMillisecondsBySource.end() ? 0 : start->second;
    const std::int64_t observedBytes = observed == observedAudioBytes.end() ? 0 : observed->second;
    // Bytes the chunker dropped count as passed if they were observed, so the result still points
    // at the oldest byte held.
    const std::int64_t sentBytes = std::max<std::int64_t>(0, observedBytes - bufferedBytes);
    // Start 2000 ms, 960000 bytes observed and 96000 buffered leave 864000 bytes, or 9000 ms,
    // giving 11000. Part milliseconds are rounded down.
    return startMs + sentBytes * 1000 / (LiveMeetingPCM::bytesPerMillisecond * 1000);
}

} // namespace KestraneMac
