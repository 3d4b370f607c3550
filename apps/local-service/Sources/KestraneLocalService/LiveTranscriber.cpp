/*
 * Turns 16-bit PCM into timed segments of made-up words, one word for each loud second. Audio
 * collects in a pending buffer and is cut into whole seconds; the RMS level of each second decides
 * whether it opens, extends or closes the one segment that may be open. The buffer, the counters
 * and the open segment carry over between calls, so an instance serves one stream, fed in order
 * and finished at its end. A complete recording goes through the same steps in one call.
 */
#include <KestraneLocalService/LiveTranscriber.h>

#include <QtEndian>

#include <cmath>
#include <utility>

namespace KestraneLocalService {

// The speaker fields follow from the source alone: "microphone" gives Me with high attribution,
// any other source Speaker 1 with low.
KestraneFoundation::Json LiveTranscriber::Segment::json() const
{
    KestraneFoundation::Json segment = KestraneFoundation::Json::object();
    segment["segmentId"] = segmentID.toStdString();
    segment["speakerId"] = (source == QLatin1String("microphone") ? "speaker-me" : "speaker-1");
    segment["speakerLabel"] = (source == QLatin1String("microphone") ? "Me" : "Speaker 1");
    segment["source"] = source.toStdString();
    segment["startMs"] = startMs;
    segment["endMs"] = endMs;
    segment["text"] = text().toStdString();
    segment["transcriptionConfidence"] = 0.9;
    segment["attributionConfidence"] = (source == QLatin1String("microphone") ? "high" : "low");
    segment["attributionMethod"] = (source == QLatin1String("microphone") ? "microphone" : "unattributed");
    return segment;
}

const QStringList& LiveTranscriber::words(const QString& source)
{
    // The two lists share no word, no prefix and no near spelling, so the
    // client's echo test never takes someone speaking over the meeting's sound
    // for an echo of it.
    static const QStringList system = {QStringLiteral("alpha"), QStringLiteral("bravo"),  QStringLiteral("charlie"),
                                       QStringLiteral("delta"), QStringLiteral("echo"),   QStringLiteral("foxtrot"),
                                       QStringLiteral("golf"),  QStringLiteral("hotel"),  QStringLiteral("india"),
                                       QStringLiteral("juliet"), QStringLiteral("kilo"), QStringLiteral("lima")};
    static const QStringList microphone = {QStringLiteral("one"),   QStringLiteral("two"),    QStringLiteral("three"),
                                           QStringLiteral("four"),  QStringLiteral("five"),   QStringLiteral("six"),
                                           QStringLiteral("seven"), QStringLiteral("eight"),  QStringLiteral("nine"),
                                           QStringLiteral("ten"),   QStringLiteral("eleven"), QStringLiteral("twelve")};
    return source == QLatin1String("microphone") ? microphone : system;
}

bool LiveTranscriber::isLoud(const QByteArray& second)
{
    // The division leaves out an odd last byte, and the zero check keeps the mean below from
    // dividing by zero.
    const qsizetype samples = second.size() / 2;
    if (samples == 0)
        return false;
    double sum = 0;
    const auto* bytes = reinterpret_cast<const uchar*>(second.constData());
    for (qsizetype i = 0; i < samples; ++i) {
        const double sample = qFromLittleEndian<qint16>(bytes + 2 * i);
        sum += sample * sample;
    }
    // The threshold is 327.68 in sample units, so a constant sample value of 328 is loud and 327
    // is quiet.
    return std::sqrt(sum / double(samples)) >= 0.01 * 32768.0;
}

LiveTranscriber::LiveTranscriber(QString source, std::int64_t captureOffsetMs)
    : m_source(std::move(source)), m_captureOffsetMs(captureOffsetMs)
{
}

std::vector<LiveTranscriber::Update> LiveTranscriber::feed(const QByteArray& pcm)
{
    std::vector<Update> updates;
    m_pending.append(pcm);
    qsizetype consumed = 0;
    // With 240000 bytes pending, two rounds run and 48000 bytes wait for the next call. The buffer
    // is trimmed once, after the loop.
    while (m_pending.size() - consumed >= bytesPerSecond) {
        const QByteArray second = m_pending.mid(consumed, bytesPerSecond);
        consumed += bytesPerSecond;
        const std::int64_t startMs = m_captureOffsetMs + m_secondsSeen * 1000;
        ++m_secondsSeen;
        if (isLoud(second)) {
            if (!m_open) {
                m_open = Segment{};
                m_open->source = m_source;
                m_open->startMs = startMs;
                // Each second starts later than the one before, so ids differ within a stream: at
                // offset 5000 the third second starts at 7000 and gives "microphone-7000".
                m_open->segmentID = m_source + QLatin1Char('-') + QString::number(startMs);
            }
            m_open->endMs = startMs + 1000;
            const QStringList& list = words(m_source);
            // The counter runs on across segments and the remainder wraps it: with twelve words,
            // the thirteenth loud second gets the first word again.
            m_open->words.append(list.at(int(m_wordsSpoken++ % list.size())));
            updates.push_back({Update::Kind::partial, *m_open});
        } else if (m_open) {
            updates.push_back({Update::Kind::closed, std::move(*m_open)});
            // A moved-from optional still holds a value, so without the reset the next loud second
            // would extend the emptied segment.
            m_open.reset();
        }
    }
    m_pending.remove(0, consumed);
    return updates;
}

std::optional<LiveTranscriber::Segment> LiveTranscriber::finish()
{
    m_pending.clear();
    return std::exchange(m_open, std::nullopt);
}

std::vector<LiveTranscriber::Segment> LiveTranscriber::transcribe(const QByteArray& pcm, const QString& source,
                                                                  std::int64_t captureOffsetMs)
{
    LiveTranscriber transcriber(source, captureOffsetMs);
    std::vector<Segment> segments;
    // Partials are skipped: each is an earlier copy of a segment that comes whole later, either
    // closed here or from finish.
    for (Update& update : transcriber.feed(pcm))
        if (update.kind == Update::Kind::closed)
            segments.push_back(std::move(update.segment));
    if (auto last = transcriber.finish())
        segments.push_back(std::move(*last));
    return segments;
}

} // namespace KestraneLocalService
