#include <KestranePlatform/AudioFileReader.h>

#include <KestranePlatform/FFmpegSupport.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <vector>

namespace KestranePlatform {

namespace AudioFileReaderDetail {


struct FormatInput {
    AVFormatContext* context = nullptr;
    int audioStream = -1;

    FormatInput() = default;
    FormatInput(const FormatInput&) = delete;
    FormatInput& operator=(const FormatInput&) = delete;
    ~FormatInput() { avformat_close_input(&context); }

    void open(const QString& path)
    {
        FFmpegSupport::quietenLibraryLog();
        context = avformat_alloc_context();
        if (!context)
            throw AudioFileError(AudioFileError::Kind::cannotOpen, path, QStringLiteral("out of memory"));
        // A packet cut off by a crash is dropped rather than decoded as garbage.
        context->flags |= AVFMT_FLAG_DISCARD_CORRUPT;
        const QByteArray native = QFile::encodeName(path);
        int result = avformat_open_input(&context, native.constData(), nullptr, nullptr);
        if (result < 0) {
            context = nullptr; // freed by the library on failure
            throw AudioFileError(AudioFileError::Kind::cannotOpen, path, FFmpegSupport::errorText(result));
        }
        result = avformat_find_stream_info(context, nullptr);
        if (result < 0)
            throw AudioFileError(AudioFileError::Kind::cannotOpen, path, FFmpegSupport::errorText(result));
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                audioStream = int(i);
                break;
            }
        }
    }
};

} // namespace AudioFileReaderDetail

struct AudioFileReader::Impl {
    QString path;
    AudioFormat output;
    AudioFileReaderDetail::FormatInput input;
    AVStream* stream = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<std::uint8_t> pending;
    std::size_t pendingStart = 0;
    bool demuxerDone = false;
    bool decoderDone = false;
    bool resamplerDone = false;
    qint64 position = 0;
    std::optional<qint64> frameCount;

    ~Impl()
    {
        swr_free(&resampler);
        avcodec_free_context(&decoder);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    [[noreturn]] void fail(const QString& detail) const
    {
        throw AudioFileError(AudioFileError::Kind::decodeFailed, path, detail);
    }

    void setUpResampler(const AVFrame* source)
    {
        AVChannelLayout inLayout{};
        if (source->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, source->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&inLayout, &source->ch_layout) < 0)
            fail(QStringLiteral("cannot copy the channel layout"));
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, output.channels);
        const int result = swr_alloc_set_opts2(&resampler, &outLayout,
                                               FFmpegSupport::interleavedSampleFormat(output.sampleFormat),
                                               output.sampleRate, &inLayout, AVSampleFormat(source->format),
                                               source->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        if (result < 0)
            fail(FFmpegSupport::errorText(result));
        const int initResult = swr_init(resampler);
        if (initResult < 0)
            fail(FFmpegSupport::errorText(initResult));
    }

    void appendConverted(const std::uint8_t** data, int inputFrames)
    {
        const int bytesPerFrame = output.bytesPerFrame();
        const int capacity = swr_get_out_samples(resampler, inputFrames);
        if (capacity < 0)
            fail(FFmpegSupport::errorText(capacity));
        if (pendingStart > 0) {
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(pendingStart));
            pendingStart = 0;
        }
        const std::size_t old = pending.size();
        pending.resize(old + std::size_t(capacity) * std::size_t(bytesPerFrame));
        std::uint8_t* destination = pending.data() + old;
        const int converted = swr_convert(resampler, &destination, capacity, data, inputFrames);
        if (converted < 0)
            fail(FFmpegSupport::errorText(converted));
        pending.resize(old + std::size_t(converted) * std::size_t(bytesPerFrame));
    }

    // Fragmented recordings carry their encoder delay as samples before time
    // 0 (the demuxer applies no edit list to fragments); they are dropped here.
    void appendFrame(const AVFrame* decoded)
    {
        int skip = 0;
        const std::int64_t pts = decoded->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE && pts < 0) {
            const std::int64_t before = av_rescale_q(-pts, stream->time_base, AVRational{1, decoded->sample_rate});
            skip = int(std::min<std::int64_t>(before, decoded->nb_samples));
        }
        if (skip >= decoded->nb_samples)
            return;
        const auto format = AVSampleFormat(decoded->format);
        const int bytesPerSample = av_get_bytes_per_sample(format);
        const int channels = decoded->ch_layout.nb_channels;
        const bool planar = av_sample_fmt_is_planar(format);
        std::vector<const std::uint8_t*> planes(std::size_t(planar ? channels : 1));
        for (std::size_t i = 0; i < planes.size(); ++i)
            planes[i] = decoded->extended_data[i] + std::size_t(skip) * std::size_t(bytesPerSample) * (planar ? 1 : std::size_t(channels));
        appendConverted(planes.data(), decoded->nb_samples - skip);
    }

    // Sends the next packet of the audio stream to the decoder, or the end.
    void feedDecoder()
    {
        while (true) {
            const int result = av_read_frame(input.context, packet);
            if (result < 0) {
                // The end of the file, or a tail cut off by a crash: the
                // stream ends with what was complete.
                if (result != AVERROR_EOF && result != AVERROR_INVALIDDATA && !input.context->pb->eof_reached)
                    fail(FFmpegSupport::errorText(result));
                demuxerDone = true;
                avcodec_send_packet(decoder, nullptr);
                return;
            }
            if (packet->stream_index != input.audioStream || (packet->flags & AV_PKT_FLAG_CORRUPT)) {
                av_packet_unref(packet);
                continue;
            }
            const int sent = avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
            if (sent == AVERROR_INVALIDDATA)
                continue; // one damaged packet is skipped
            if (sent < 0 && sent != AVERROR(EAGAIN))
                fail(FFmpegSupport::errorText(sent));
            return;
        }
    }

    // Adds converted frames to `pending`; false at the end of the stream.
    bool fill()
    {
        while (!decoderDone) {
            const int result = avcodec_receive_frame(decoder, frame);
            if (result == 0) {
                if (!resampler)
                    setUpResampler(frame);
                appendFrame(frame);
                av_frame_unref(frame);
                if (pending.size() > pendingStart)
                    return true;
                continue;
            }
            if (result == AVERROR_EOF) {
                decoderDone = true;
                break;
            }
            if (result == AVERROR_INVALIDDATA)
                continue;
            if (result != AVERROR(EAGAIN))
                fail(FFmpegSupport::errorText(result));
            if (demuxerDone) {
                decoderDone = true;
                break;
            }
            feedDecoder();
        }
        while (!resamplerDone) {
            if (!resampler) {
                resamplerDone = true;
                break;
            }
            // What the resampler still holds (its filter delay).
            appendConverted(nullptr, 0);
            if (pending.size() > pendingStart)
                return true;
            resamplerDone = true;
        }
        return false;
    }
};

AudioFileReader::AudioFileReader(const QString& path, std::optional<AudioFormat> outputFormat)
    : m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    d.path = path;
    d.input.open(path);
    if (d.input.audioStream < 0)
        throw AudioFileError(AudioFileError::Kind::noAudioStream, path, QStringLiteral("the file has no audio stream"));
    for (unsigned i = 0; i < d.input.context->nb_streams; ++i) {
        if (int(i) != d.input.audioStream)
            d.input.context->streams[i]->discard = AVDISCARD_ALL;
    }
    d.stream = d.input.context->streams[d.input.audioStream];
    const AVCodec* codec = avcodec_find_decoder(d.stream->codecpar->codec_id);
    if (!codec)
        throw AudioFileError(AudioFileError::Kind::decodeFailed, path, QStringLiteral("no decoder for the audio stream"));
    d.decoder = avcodec_alloc_context3(codec);
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (!d.decoder || !d.packet || !d.frame)
        d.fail(QStringLiteral("out of memory"));
    int result = avcodec_parameters_to_context(d.decoder, d.stream->codecpar);
    if (result < 0)
        d.fail(FFmpegSupport::errorText(result));
    d.decoder->pkt_timebase = d.stream->time_base;
    result = avcodec_open2(d.decoder, codec, nullptr);
    if (result < 0)
        d.fail(FFmpegSupport::errorText(result));
    const int sourceRate = d.stream->codecpar->sample_rate;
    const int sourceChannels = d.stream->codecpar->ch_layout.nb_channels;
    if (sourceRate <= 0 || sourceChannels <= 0)
        d.fail(QStringLiteral("the audio stream has no sample rate or channels"));
    d.output = outputFormat.value_or(AudioFormat{sourceRate, sourceChannels, AudioSampleFormat::int16});
    if (d.output.sampleRate <= 0 || d.output.channels <= 0)
        throw AudioFileError(AudioFileError::Kind::invalidArgument, path, QStringLiteral("invalid output format"));
}

AudioFileReader::~AudioFileReader() = default;

AudioFileInfo AudioFileReader::probe(const QString& path)
{
    AudioFileReaderDetail::FormatInput input;
    input.open(path);
    AudioFileInfo info;
    if (input.context->duration != AV_NOPTS_VALUE && input.context->duration > 0)
        info.containerDurationSeconds = double(input.context->duration) / AV_TIME_BASE;
    if (input.audioStream >= 0) {
        const AVCodecParameters* parameters = input.context->streams[input.audioStream]->codecpar;
        info.hasAudio = true;
        info.sampleRate = parameters->sample_rate;
        info.channels = parameters->ch_layout.nb_channels;
    }
    return info;
}

const QString& AudioFileReader::path() const
{
    return m_impl->path;
}

const AudioFormat& AudioFileReader::outputFormat() const
{
    return m_impl->output;
}

int AudioFileReader::sourceSampleRate() const
{
    return m_impl->stream->codecpar->sample_rate;
}

int AudioFileReader::sourceChannels() const
{
    return m_impl->stream->codecpar->ch_layout.nb_channels;
}

qint64 AudioFileReader::read(void* destination, qint64 maxFrames)
{
    Impl& d = *m_impl;
    const int bytesPerFrame = d.output.bytesPerFrame();
    auto* out = static_cast<std::uint8_t*>(destination);
    qint64 copied = 0;
    while (copied < maxFrames) {
        const qint64 available = qint64(d.pending.size() - d.pendingStart) / bytesPerFrame;
        if (available == 0) {
            d.pending.clear();
            d.pendingStart = 0;
            if (!d.fill())
                break;
            continue;
        }
        const qint64 count = std::min(available, maxFrames - copied);
        std::memcpy(out + copied * bytesPerFrame, d.pending.data() + d.pendingStart, std::size_t(count * bytesPerFrame));
        d.pendingStart += std::size_t(count * bytesPerFrame);
        copied += count;
    }
    d.position += copied;
    return copied;
}

qint64 AudioFileReader::position() const
{
    return m_impl->position;
}

bool AudioFileReader::atEnd()
{
    Impl& d = *m_impl;
    if (d.pending.size() > d.pendingStart)
        return false;
    d.pending.clear();
    d.pendingStart = 0;
    return !d.fill();
}

qint64 AudioFileReader::frameCount()
{
    Impl& d = *m_impl;
    if (d.frameCount)
        return *d.frameCount;
    const AVCodecParameters* parameters = d.stream->codecpar;
    const bool uncompressed = av_get_exact_bits_per_sample(parameters->codec_id) > 0;
    if (uncompressed && d.stream->duration != AV_NOPTS_VALUE && d.stream->duration >= 0
        && parameters->sample_rate == d.output.sampleRate) {
        d.frameCount = av_rescale_q(d.stream->duration, d.stream->time_base, AVRational{1, parameters->sample_rate});
        return *d.frameCount;
    }
    // Compressed streams only know their length once decoded (encoder delay,
    // a cut-off tail): count in a pass of its own.
    AudioFileReader counter(d.path, d.output);
    std::vector<std::uint8_t> buffer(std::size_t(65536) * std::size_t(d.output.bytesPerFrame()));
    qint64 total = 0;
    while (const qint64 frames = counter.read(buffer.data(), 65536))
        total += frames;
    d.frameCount = total;
    return total;
}

} // namespace KestranePlatform
