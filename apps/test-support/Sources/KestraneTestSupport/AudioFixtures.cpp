/*
 * Makes, stores and measures sound for audio tests. Tones are synthesised as 16-bit samples,
 * written to a file, decoded again and checked for the strength of one frequency, with amplitudes
 * given as fractions of full scale at both ends. WAVE and AAC files go through KestranePlatform's
 * writers, the two-stream file is muxed with libavformat directly, and the video is left to the
 * ffmpeg program. The functions share no state.
 */
#include <KestraneTestSupport/AudioFixtures.h>

#include <KestranePlatform/AACFileWriter.h>
#include <KestranePlatform/AudioFileReader.h>
#include <KestranePlatform/WAVFileWriter.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace KestraneTestSupport {

std::vector<std::int16_t> toneSamples(double frequency, std::int64_t frames, int sampleRate, double amplitude,
                                      int channels)
{
    std::vector<std::int16_t> samples(std::size_t(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i) {
        // The amplitude must stay within 0 to 1 for the result to fit 16 bits; 0.3 peaks at about
        // 9830.
        const double value = amplitude * 32767.0 * std::sin(2 * std::numbers::pi * frequency * double(i) / sampleRate);
        // Channels are interleaved: in stereo, frame 3 fills samples 6 and 7.
        for (int c = 0; c < channels; ++c)
            samples[std::size_t(i * channels + c)] = std::int16_t(std::lround(value));
    }
    return samples;
}

double toneLevel(const std::int16_t* samples, std::int64_t count, int sampleRate, double frequency)
{
    if (count <= 0)
        return 0;
    // Each step needs only the two values before it. For a frequency of a quarter of the sample
    // rate the coefficient is 0, and samples of 0, 0.5, 0, -0.5 of full scale end with previous =
    // -1 and beforePrevious = 0. The power is then 1 and the level 2 * 1 / 4 = 0.5, the tone's
    // amplitude. The match is exact for whole cycles; a stretch that cuts a cycle is slightly off.
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / sampleRate);
    double previous = 0, beforePrevious = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const double current = samples[i] / 32768.0 + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    // Rounding can leave a power just below zero, whose square root would be NaN.
    return 2 * std::sqrt(std::max(power, 0.0)) / double(count);
}

std::vector<std::int16_t> decodeToMono48k(const QString& path)
{
    KestranePlatform::AudioFileReader reader(path, KestranePlatform::AudioFormat{48000, 1});
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> block(48000);
    // A read of 0 frames ends the loop. The last block may be partly filled, so only the frames
    // read are appended, not the whole second the buffer holds.
    while (const qint64 frames = reader.read(block.data(), qint64(block.size())))
        all.insert(all.end(), block.begin(), block.begin() + frames);
    return all;
}

void writeWAVFile(const QString& path, const std::vector<std::int16_t>& samples, int sampleRate)
{
    KestranePlatform::WAVFileWriter writer(path, sampleRate, 1);
    writer.write(samples.data(), qint64(samples.size()));
    writer.finish();
}

void writeAACFile(const QString& path, const std::vector<std::int16_t>& samples)
{
    KestranePlatform::AACFileWriter writer(path, KestranePlatform::AudioFormat{48000, 1});
    writer.write(samples.data(), qint64(samples.size()));
    writer.finish();
}

void writeTwoStreamAudioFile(const QString& path, const std::vector<std::int16_t>& first,
                             const std::vector<std::int16_t>& second, int sampleRate)
{
    const QByteArray native = QFile::encodeName(path);
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "matroska", native.constData()) < 0)
        throw std::runtime_error("cannot create the Matroska muxer");
    const std::vector<std::int16_t>* sources[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        AVStream* stream = avformat_new_stream(format, nullptr);
        stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        stream->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
        stream->codecpar->sample_rate = sampleRate;
        av_channel_layout_default(&stream->codecpar->ch_layout, 1);
        stream->codecpar->bits_per_coded_sample = 16;
        stream->codecpar->block_align = 2;
        // Only a request: writing the header may replace it with the muxer's own time base, so the
        // packets below read it back from the stream.
        stream->time_base = AVRational{1, sampleRate};
    }
    if (avio_open(&format->pb, native.constData(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(format, nullptr) < 0)
        throw std::runtime_error("cannot start the Matroska file");
    constexpr std::size_t block = 4800;
    // Both streams advance together, one block each per round, and a stream that has run out is
    // skipped while the other goes on. 10000 samples give blocks of 4800, 4800 and 400.
    for (std::size_t start = 0;; start += block) {
        bool any = false;
        for (int i = 0; i < 2; ++i) {
            const auto& samples = *sources[i];
            if (start >= samples.size())
                continue;
            any = true;
            const std::size_t count = std::min(block, samples.size() - start);
            AVPacket* packet = av_packet_alloc();
            av_new_packet(packet, int(count * 2));
            std::memcpy(packet->data, samples.data() + start, count * 2);
            packet->stream_index = i;
            // Converts sample positions to the stream's time base: at 48000 Hz, sample 4800
            // becomes 100 when the stream counts milliseconds.
            packet->pts = packet->dts =
                av_rescale_q(std::int64_t(start), AVRational{1, sampleRate}, format->streams[i]->time_base);
            packet->duration = av_rescale_q(std::int64_t(count), AVRational{1, sampleRate}, format->streams[i]->time_base);
            av_interleaved_write_frame(format, packet);
            av_packet_free(&packet);
        }
        if (!any)
            break;
    }
    // The trailer flushes packets still queued for interleaving, so it has to come before the file
    // is closed and the context freed.
    av_write_trailer(format);
    avio_closep(&format->pb);
    avformat_free_context(format);
}

bool writeVideoFile(const QString& path, double seconds)
{
    const QString length = QString::number(seconds);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    // No output format is named, so ffmpeg picks the container from the ending of path. An
    // existing file is overwritten without a question.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=320x240:rate=25:duration=") + length, QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=48000:duration=") + length,
                  QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                  QStringLiteral("-shortest"), path});
    // waitForFinished also returns false when ffmpeg could not be started or takes longer than two
    // minutes. The merged channels put ffmpeg's error messages into the logged output.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg could not write the test video; output=%s", ffmpeg.readAll().constData());
        return false;
    }
    return QFile::exists(path);
}

} // namespace KestraneTestSupport
