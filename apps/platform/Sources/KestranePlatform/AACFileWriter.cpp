/*
 * Encodes interleaved PCM to AAC and writes it to a fragmented M4A file through FFmpeg. Opening
 * sets up the encoder, the resampler and the muxer and writes the header. Each write then passes
 * through the resampler into a FIFO of planar float samples, from which whole encoder frames are
 * taken, encoded and muxed. Finishing empties these stages in the same order before the trailer is
 * written. Failures are thrown as AudioFileError, and the destructor of the inner state releases
 * whatever had been made by then.
 */
#include <KestranePlatform/AACFileWriter.h>

#include <KestranePlatform/FFmpegSupport.h>

#include <QFile>

#include <vector>

namespace KestranePlatform {

namespace AACFileWriterDetail {
// Samples per channel in one encoder frame, about 21.3 ms at 48,000 Hz. open() refuses an encoder
// that disagrees, since the FIFO is emptied in steps of this size.
constexpr int encoderFrameSize = 1024;
} // namespace AACFileWriterDetail

struct AACFileWriter::Impl {
    QString path;
    AudioFormat input;
    AACEncoderSettings settings;
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // One pointer per channel into convertedStorage; they have to be set again whenever the
    // storage is reassigned.
    std::vector<std::uint8_t*> convertedPlanes;
    std::vector<std::uint8_t> convertedStorage;
    // Samples per channel that each plane can hold.
    int convertedCapacity = 0;
    // Samples per channel sent to the encoder, at the encoder's rate; it is also the next frame's
    // timestamp. framesWritten counts input frames, so with resampling the two differ: one second
    // may be 44,100 there and 48,000 here.
    std::int64_t encodedSamples = 0;
    qint64 framesWritten = 0;
    bool finished = false;
    bool headerWritten = false;

    ~Impl()
    {
        // finish() sets the format to null, so this runs only for a writer that was not finished
        // or failed to open. No trailer is written.
        if (format) {
            // Not finished: leave the file as it stands, fragments and all.
            if (format->pb)
                avio_flush(format->pb);
            avio_closep(&format->pb);
            avformat_free_context(format);
        }
        avcodec_free_context(&encoder);
        swr_free(&resampler);
        if (fifo)
            av_audio_fifo_free(fifo);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    [[noreturn]] void fail(AudioFileError::Kind kind, const QString& detail) const
    {
        throw AudioFileError(kind, path, detail);
    }

    // FFmpeg reports errors as negative numbers; zero and positive results, such as counts, pass.
    void check(int result, AudioFileError::Kind kind) const
    {
        if (result < 0)
            fail(kind, FFmpegSupport::errorText(result));
    }

    void open(int fragmentMilliseconds)
    {
        using Kind = AudioFileError::Kind;
        // Checked before anything is created, so a bad format leaves a file already at the path
        // untouched.
        if (input.sampleRate <= 0 || input.channels <= 0 || settings.sampleRate <= 0 || settings.channels <= 0
            || settings.bitRate <= 0 || fragmentMilliseconds <= 0)
            fail(Kind::invalidArgument, QStringLiteral("invalid format"));
        FFmpegSupport::quietenLibraryLog();
        // Made before avio_open() opens the same path below, which empties an existing file but
        // keeps its permissions.
        FFmpegSupport::createPrivateFile(path);
        const QByteArray native = QFile::encodeName(path);
        // "ipod" is the M4A flavour of the MP4 muxer.
        check(avformat_alloc_output_context2(&format, nullptr, "ipod", native.constData()), Kind::writeFailed);
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (!codec)
            fail(Kind::encodeFailed, QStringLiteral("no AAC encoder"));
        encoder = avcodec_alloc_context3(codec);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings.channels, AACFileWriterDetail::encoderFrameSize * 4);
        if (!encoder || !frame || !packet || !fifo)
            fail(Kind::encodeFailed, QStringLiteral("out of memory"));
        encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder->sample_rate = settings.sampleRate;
        av_channel_layout_default(&encoder->ch_layout, settings.channels);
        encoder->bit_rate = settings.bitRate;
        // One tick is one sample, so timestamps are plain sample counts.
        encoder->time_base = AVRational{1, settings.sampleRate};
        // The container stores the codec's setup data in its own header. The flag tells the
        // encoder to supply it there and must be set before the encoder is opened.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(encoder, codec, nullptr), Kind::encodeFailed);
        if (encoder->frame_size != AACFileWriterDetail::encoderFrameSize)
            fail(Kind::encodeFailed, QStringLiteral("unexpected encoder frame size"));

        stream = avformat_new_stream(format, nullptr);
        if (!stream)
            fail(Kind::writeFailed, QStringLiteral("out of memory"));
        stream->time_base = encoder->time_base;
        check(avcodec_parameters_from_context(stream->codecpar, encoder), Kind::writeFailed);

        AVChannelLayout inLayout{};
        av_channel_layout_default(&inLayout, input.channels);
        // One resampler changes rate, channel count, sample type and interleaving together.
        const int allocated = swr_alloc_set_opts2(&resampler, &encoder->ch_layout, AV_SAMPLE_FMT_FLTP,
                                                  settings.sampleRate, &inLayout,
                                                  FFmpegSupport::interleavedSampleFormat(input.sampleFormat),
                                                  input.sampleRate, 0, nullptr);
        // Released before the result is checked, because a throw would skip it. The options below
        // are freed in the same order.
        av_channel_layout_uninit(&inLayout);
        check(allocated, Kind::encodeFailed);
        check(swr_init(resampler), Kind::encodeFailed);

        check(avio_open(&format->pb, native.constData(), AVIO_FLAG_WRITE), Kind::writeFailed);
        // Every finished fragment goes to the file at once, not to a buffer.
        format->flags |= AVFMT_FLAG_FLUSH_PACKETS;
        AVDictionary* options = nullptr;
        // delay_moov writes the index with the first fragment, once the
        // encoder delay is known, so it can carry the edit list.
        av_dict_set(&options, "movflags", "+empty_moov+delay_moov+default_base_moof", 0);
        // The muxer counts in microseconds: 2,000 ms becomes 2,000,000. The widening comes before
        // the multiplication, as an int would overflow above 2,147,483 ms.
        av_dict_set_int(&options, "frag_duration", std::int64_t(fragmentMilliseconds) * 1000, 0);
        const int header = avformat_write_header(format, &options);
        av_dict_free(&options);
        check(header, Kind::writeFailed);
        headerWritten = true;
    }

    // Takes out every packet the encoder has ready. It stops when the encoder wants more input or,
    // after the flush in finish(), has reached its end; neither is an error.
    void writePackets()
    {
        while (true) {
            const int result = avcodec_receive_packet(encoder, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return;
            check(result, AudioFileError::Kind::encodeFailed);
            // Writing the header may have changed the stream's time base, so timestamps are
            // converted from the encoder's.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_write_frame(format, packet);
            // av_write_frame() leaves the packet with the caller. It is released before the check
            // so that a throw does not leave it filled.
            av_packet_unref(packet);
            check(written, AudioFileError::Kind::writeFailed);
        }
    }

    void encodeFromFifo(int count)
    {
        // The frame is reused, and av_frame_unref() below clears these fields, so they are set
        // each time; av_frame_get_buffer() sizes the buffer from them.
        frame->nb_samples = count;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = settings.sampleRate;
        check(av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout), AudioFileError::Kind::encodeFailed);
        check(av_frame_get_buffer(frame, 0), AudioFileError::Kind::encodeFailed);
        if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), count) != count)
            fail(AudioFileError::Kind::encodeFailed, QStringLiteral("audio buffer underrun"));
        // Timestamps run 0, 1,024, 2,048 and so on, without gaps.
        frame->pts = encodedSamples;
        encodedSamples += count;
        const int sent = avcodec_send_frame(encoder, frame);
        av_frame_unref(frame);
        check(sent, AudioFileError::Kind::encodeFailed);
        writePackets();
    }

    // Leaves fewer than 1,024 samples per channel in the FIFO for the next write or for finish().
    void encodeWholeFrames()
    {
        while (av_audio_fifo_size(fifo) >= AACFileWriterDetail::encoderFrameSize)
            encodeFromFifo(AACFileWriterDetail::encoderFrameSize);
    }

    // Converts input frames (or, with none, what the resampler still holds)
    // into the FIFO.
    void convert(const std::uint8_t* data, int count)
    {
        // An upper bound that includes samples the resampler still holds, so the conversion cannot
        // be cut short for lack of room.
        const int capacity = swr_get_out_samples(resampler, count);
        check(capacity, AudioFileError::Kind::encodeFailed);
        if (capacity == 0)
            return;
        // The storage only grows. With 2 channels and a capacity of 8,192, each plane takes 32,768
        // bytes and the second starts at byte 32,768; smaller conversions reuse this layout.
        if (capacity > convertedCapacity) {
            const int planeBytes = capacity * int(sizeof(float));
            convertedStorage.assign(std::size_t(planeBytes) * std::size_t(settings.channels), 0);
            convertedPlanes.resize(std::size_t(settings.channels));
            for (int c = 0; c < settings.channels; ++c)
                convertedPlanes[std::size_t(c)] = convertedStorage.data() + std::size_t(c) * std::size_t(planeBytes);
            convertedCapacity = capacity;
        }
        // Interleaved input counts as a single plane. A null input instead makes the resampler
        // give up its remaining samples.
        const std::uint8_t* inputPlanes[1] = {data};
        const int converted =
            swr_convert(resampler, convertedPlanes.data(), capacity, data ? inputPlanes : nullptr, count);
        check(converted, AudioFileError::Kind::encodeFailed);
        // The FIFO enlarges itself as needed, so a short write means that memory ran out.
        if (converted > 0
            && av_audio_fifo_write(fifo, reinterpret_cast<void**>(convertedPlanes.data()), converted) < converted)
            fail(AudioFileError::Kind::encodeFailed, QStringLiteral("out of memory"));
    }
};

AACFileWriter::AACFileWriter(const QString& path, AudioFormat input, AACEncoderSettings settings,
                             int fragmentMilliseconds)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->path = path;
    m_impl->input = input;
    m_impl->settings = settings;
    // If this throws, the already built m_impl is destroyed and cleans up; the destructor of the
    // writer itself does not run.
    m_impl->open(fragmentMilliseconds);
}

// Defined here because the unique pointer needs the complete Impl to delete it.
AACFileWriter::~AACFileWriter() = default;

void AACFileWriter::write(const void* frames, qint64 frameCount)
{
    Impl& d = *m_impl;
    if (d.finished)
        d.fail(AudioFileError::Kind::invalidArgument, QStringLiteral("the writer is finished"));
    const auto* bytes = static_cast<const std::uint8_t*>(frames);
    // In slices, so the conversion buffer stays small whatever the caller hands in.
    constexpr qint64 slice = 8192;
    // 20,000 frames go in as 8,192, 8,192 and 3,616. Encoding after each slice keeps the FIFO
    // short as well.
    for (qint64 done = 0; done < frameCount; done += slice) {
        const int count = int(std::min(slice, frameCount - done));
        d.convert(bytes + done * d.input.bytesPerFrame(), count);
        d.encodeWholeFrames();
    }
    // Added only once all slices have gone through, so after a throw the count excludes this call
    // even if part of it was encoded.
    d.framesWritten += frameCount;
}

// A second call does nothing. The finished mark is set last, so after a throw the destructor still
// finds the format and closes the file.
void AACFileWriter::finish()
{
    Impl& d = *m_impl;
    if (d.finished)
        return;
    // The resampler's tail goes first, as it may complete another whole frame.
    d.convert(nullptr, 0);
    d.encodeWholeFrames();
    if (const int rest = av_audio_fifo_size(d.fifo); rest > 0)
        d.encodeFromFifo(rest); // the encoder takes a short last frame
    // A null frame tells the encoder that the input has ended, so it releases the packets it held
    // back. It accepts no frames afterwards.
    d.check(avcodec_send_frame(d.encoder, nullptr), AudioFileError::Kind::encodeFailed);
    d.writePackets();
    d.check(av_write_trailer(d.format), AudioFileError::Kind::writeFailed);
    // Closing can bring out a late write error, so its result is checked. The pointer is nulled
    // either way, which keeps the destructor from closing it twice.
    d.check(avio_closep(&d.format->pb), AudioFileError::Kind::writeFailed);
    avformat_free_context(d.format);
    d.format = nullptr;
    d.finished = true;
}

const QString& AACFileWriter::path() const
{
    return m_impl->path;
}

const AudioFormat& AACFileWriter::inputFormat() const
{
    return m_impl->input;
}

qint64 AACFileWriter::framesWritten() const
{
    return m_impl->framesWritten;
}

bool AACFileWriter::isFinished() const
{
    return m_impl->finished;
}

} // namespace KestranePlatform
