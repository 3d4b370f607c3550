/*
 * Turns the first audio stream of a media file into interleaved frames of one output format. The
 * constructor opens the container, either whole or as a window of its first fragments, prepares a
 * decoder and settles the output format, then checks whether the samples can be copied straight
 * from the file. Otherwise read() empties a byte buffer that fill() tops up: packets go from the
 * demuxer to the decoder, decoded frames go through the resampler, and the result lands in the
 * buffer. When a window of fragments runs out, the demuxer is replaced while decoder and resampler
 * carry on. Errors surface as AudioFileError, but damaged packets and a cut-off tail are passed
 * over.
 */
#include <KestranePlatform/AudioFileReader.h>

#include <KestranePlatform/FFmpegSupport.h>

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace KestranePlatform {

namespace AudioFileReaderDetail {


// The top-level layout of a fragmented MP4: the boxes before the first
// fragment (file type and index) and the byte span of each fragment.
struct FragmentLayout {
    qint64 headerEnd = 0;
    // Pairs of start and end offsets in the file, the end exclusive, in file order.
    std::vector<std::pair<qint64, qint64>> fragments;
};

// Walks the top-level boxes by their sizes without reading their contents. Gives none for a file
// that does not start with "ftyp" or has fewer than two fragments; the caller then opens the file
// as a whole.
std::optional<FragmentLayout> scanFragments(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    FragmentLayout layout;
    qint64 position = 0;
    bool first = true;
    while (position + 8 <= size) {
        if (!file.seek(position))
            return std::nullopt;
        // Sixteen bytes cover the long header form as well; near the end of the file fewer may
        // come back, and eight are enough for the short form.
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            break;
        qint64 boxSize = qFromBigEndian<quint32>(header.constData());
        const QByteArray type = header.mid(4, 4);
        qint64 headerSize = 8;
        // A size of 1 means the real size follows as 64 bits after the type, and 0 means the box
        // runs to the end of the file.
        if (boxSize == 1) {
            if (header.size() < 16)
                break;
            boxSize = qint64(qFromBigEndian<quint64>(header.constData() + 8));
            headerSize = 16;
        } else if (boxSize == 0) {
            boxSize = size - position;
        }
        if (first && type != "ftyp")
            return std::nullopt;
        first = false;
        // A size smaller than its own header would stop the walk from advancing, or send it
        // backwards, so the scan ends with what it has.
        if (boxSize < headerSize)
            break;
        // A box cut off by the end of the file is clamped to the bytes present; the unclamped step
        // below then ends the loop.
        const qint64 end = std::min(position + boxSize, size);
        // With ftyp at 0-32, moov at 32-1000, moof at 1000-1200 and mdat at 1200-6200, headerEnd
        // becomes 1000 and the first fragment (1000, 6200): boxes after a moof extend its span
        // until the next moof. The scan stops at "mfra", so that box belongs to no fragment.
        if (type == "moof")
            layout.fragments.emplace_back(position, end);
        else if (type == "mfra")
            break;
        else if (layout.fragments.empty())
            layout.headerEnd = end;
        else
            layout.fragments.back().second = end;
        position += boxSize;
    }
    // With a single fragment there is nothing to split into windows.
    if (layout.fragments.size() < 2)
        return std::nullopt;
    return layout;
}

// A window of a fragmented file as the demuxer sees it: the header boxes
// followed by a run of fragments. Reading a long recording window by window
// keeps the demuxer's per-sample index from growing with its length.
struct FragmentWindow {
    QFile file;
    // The window maps positions from 0 to headerEnd onto the start of the file, and later ones
    // onto the bytes from start to end.
    qint64 headerEnd = 0;
    qint64 start = 0;
    qint64 end = 0;
    // Offset within the window, not within the file; it may lie past size() after a seek, and
    // read() then reports the end.
    qint64 position = 0;

    qint64 size() const { return headerEnd + (end - start); }

    // Read callback for the library. With headerEnd 1000, start 6200 and end 11400 the window is
    // 6200 bytes long, and position 1500 reads from file offset 6700.
    static int read(void* opaque, std::uint8_t* buffer, int wanted)
    {
        auto* window = static_cast<FragmentWindow*>(opaque);
        const qint64 left = window->size() - window->position;
        if (left <= 0)
            return AVERROR_EOF;
        qint64 count = std::min<qint64>(wanted, left);
        qint64 offset = window->position;
        // A read stops at the end of the header part, because the next byte of the window lies
        // elsewhere in the file; the following call picks up there.
        if (window->position < window->headerEnd)
            count = std::min(count, window->headerEnd - window->position);
        else
            offset = window->start + (window->position - window->headerEnd);
        if (!window->file.seek(offset))
            return AVERROR(EIO);
        const qint64 got = window->file.read(reinterpret_cast<char*>(buffer), count);
        // The library expects an error code at the end, not a count of 0.
        if (got <= 0)
            return got == 0 ? AVERROR_EOF : AVERROR(EIO);
        window->position += got;
        return int(got);
    }

    // Seek callback for the library. It moves only the window position; the file itself is
    // positioned by the next read().
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* window = static_cast<FragmentWindow*>(opaque);
        // A size query must answer without moving the position.
        if (whence & AVSEEK_SIZE)
            return window->size();
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            window->position = offset;
            break;
        case SEEK_CUR:
            window->position += offset;
            break;
        case SEEK_END:
            window->position = window->size() + offset;
            break;
        default:
            return AVERROR(EINVAL);
        }
        window->position = std::max<qint64>(window->position, 0);
        return window->position;
    }
};

// Owns an open demuxer and, for a window, the custom I/O beneath it. Opening is kept out of the
// constructor, so when it throws the object already exists and its destructor releases whatever
// had been allocated.
struct FormatInput {
    AVFormatContext* context = nullptr;
    AVIOContext* io = nullptr;
    // Held by pointer because the I/O context keeps the raw address; it must outlive that context,
    // which it does since members go after the destructor body has run.
    std::unique_ptr<FragmentWindow> window;
    // Index of the first audio stream, or -1 without one.
    int audioStream = -1;

    FormatInput() = default;
    FormatInput(const FormatInput&) = delete;
    FormatInput& operator=(const FormatInput&) = delete;
    ~FormatInput()
    {
        // The demuxer goes first as it may still use the I/O context. Closing it leaves custom I/O
        // alone, so that is freed here, with the buffer taken from the context because the library
        // may have replaced the one first given to it.
        avformat_close_input(&context);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    void open(const QString& path) { openWith(path, true); }

    // Fragments [first, last) of a fragmented file.
    void openWindow(const QString& path, const FragmentLayout& layout, std::size_t first, std::size_t last,
                    bool findStreamInfo)
    {
        window = std::make_unique<FragmentWindow>();
        window->file.setFileName(path);
        if (!window->file.open(QIODevice::ReadOnly))
            throw AudioFileError(AudioFileError::Kind::cannotOpen, path, window->file.errorString());
        window->headerEnd = layout.headerEnd;
        // The range must not be empty: the window runs from the start of fragment first to the end
        // of fragment last - 1.
        window->start = layout.fragments[first].first;
        window->end = layout.fragments[last - 1].second;
        constexpr int bufferSize = 65536;
        auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
        io = buffer ? avio_alloc_context(buffer, bufferSize, 0, window.get(), &FragmentWindow::read, nullptr,
                                         &FragmentWindow::seek)
                    : nullptr;
        if (!io) {
            // Without a context nothing else owns the buffer; freeing null is harmless.
            av_free(buffer);
            throw AudioFileError(AudioFileError::Kind::cannotOpen, path, QStringLiteral("out of memory"));
        }
        openWith(path, findStreamInfo);
    }

private:
    void openWith(const QString& path, bool findStreamInfo)
    {
        FFmpegSupport::quietenLibraryLog();
        context = avformat_alloc_context();
        if (!context)
            throw AudioFileError(AudioFileError::Kind::cannotOpen, path, QStringLiteral("out of memory"));
        // A packet cut off by a crash is dropped rather than decoded as garbage.
        context->flags |= AVFMT_FLAG_DISCARD_CORRUPT;
        // The custom I/O must be in place before opening, or the library would open the path
        // itself and see the whole file.
        if (io) {
            context->pb = io;
            context->flags |= AVFMT_FLAG_CUSTOM_IO;
        }
        const QByteArray native = QFile::encodeName(path);
        int result = avformat_open_input(&context, native.constData(), nullptr, nullptr);
        if (result < 0) {
            context = nullptr; // freed by the library on failure
            throw AudioFileError(AudioFileError::Kind::cannotOpen, path, FFmpegSupport::errorText(result));
        }
        // This step reads ahead into the packets to complete the stream parameters. Later windows
        // skip it, since the decoder was already set up from the first one.
        if (findStreamInfo) {
            result = avformat_find_stream_info(context, nullptr);
            if (result < 0)
                throw AudioFileError(AudioFileError::Kind::cannotOpen, path, FFmpegSupport::errorText(result));
        }
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                audioStream = int(i);
                break;
            }
        }
    }
};

// Where the samples of a plain 16-bit PCM WAVE file lie: read straight from
// the file they need no decoding or conversion.
struct PCMSpan {
    qint64 dataStart = 0;
    qint64 frames = 0;
};

// The data chunk of a RIFF WAVE file whose format chunk says 16-bit linear
// PCM with this rate and channel count, and whose data lies whole in the
// file; none for anything else (the decoder then reads it).
std::optional<PCMSpan> plainPCMSpan(QFile& file, int sampleRate, int channels)
{
    // Expects the file to be positioned at its start, and leaves it somewhere inside; the caller
    // has to seek to dataStart.
    const qint64 size = file.size();
    QByteArray riff = file.read(12);
    if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return std::nullopt;
    // Bytes in one frame: 4 for stereo, so a data chunk of 4000 bytes holds 1000 frames.
    const qint64 blockAlign = qint64(channels) * 2;
    bool formatMatches = false;
    qint64 at = 12;
    while (at + 8 <= size) {
        if (!file.seek(at))
            return std::nullopt;
        const QByteArray head = file.read(8);
        if (head.size() != 8)
            return std::nullopt;
        const QByteArray id = head.left(4);
        const qint64 length = qFromLittleEndian<quint32>(head.constData() + 4);
        const qint64 body = at + 8;
        if (id == "fmt ") {
            // Only the first 16 bytes matter; a longer format chunk is skipped by its length
            // below.
            const QByteArray format = file.read(std::min<qint64>(length, 16));
            if (format.size() < 16)
                return std::nullopt;
            formatMatches = qFromLittleEndian<quint16>(format.constData()) == 1
                            && qFromLittleEndian<quint16>(format.constData() + 2) == channels
                            && qFromLittleEndian<quint32>(format.constData() + 4) == quint32(sampleRate)
                            && qFromLittleEndian<quint16>(format.constData() + 12) == blockAlign
                            && qFromLittleEndian<quint16>(format.constData() + 14) == 16;
        } else if (id == "data") {
            // A data chunk ahead of the format chunk fails here too, because formatMatches is
            // still false. So does a length that is no whole number of frames or reaches past the
            // end of the file.
            if (!formatMatches || length <= 0 || length % blockAlign != 0 || body + length > size)
                return std::nullopt;
            return PCMSpan{body, length / blockAlign};
        }
        // Chunks are padded to an even size: one of 5 bytes is followed by a pad byte, so the next
        // starts 6 bytes after its body. The padding is not part of the length.
        at = body + length + (length & 1);
    }
    return std::nullopt;
}

} // namespace AudioFileReaderDetail

struct AudioFileReader::Impl {
    QString path;
    AudioFormat output;
    std::unique_ptr<AudioFileReaderDetail::FormatInput> input = std::make_unique<AudioFileReaderDetail::FormatInput>();
    std::optional<AudioFileReaderDetail::FragmentLayout> layout;
    // Index of the first fragment that no window has covered yet.
    std::size_t nextFragment = 0;
    // Borrowed from the current input's context, so it must be set again whenever input is
    // replaced.
    AVStream* stream = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Converted output bytes; those before pendingStart have been delivered already.
    std::vector<std::uint8_t> pending;
    std::size_t pendingStart = 0;
    // The three flags are set in this order as the end passes down the chain: no more packets, no
    // more decoded frames, nothing left in the resampler.
    bool demuxerDone = false;
    bool decoderDone = false;
    bool resamplerDone = false;
    qint64 position = 0;
    std::optional<qint64> frameCount;
    // Set for a plain 16-bit PCM WAVE file read in its own format: the
    // samples are copied from the file as they are.
    std::optional<AudioFileReaderDetail::PCMSpan> pcm;
    QFile pcmFile;

    // Also runs when the reader's constructor throws halfway, so members may still be null here,
    // which these functions accept.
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

    // Takes the input format from the first decoded frame, which shows what the decoder really
    // delivers, rather than from the container's parameters.
    void setUpResampler(const AVFrame* source)
    {
        AVChannelLayout inLayout{};
        // Some sources give a channel count but no speaker order; the default layout for that
        // count stands in, as the resampler needs a definite one.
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
        // An upper bound that includes samples the resampler still holds from earlier calls.
        const int capacity = swr_get_out_samples(resampler, inputFrames);
        if (capacity < 0)
            fail(FFmpegSupport::errorText(capacity));
        if (pendingStart > 0) {
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(pendingStart));
            pendingStart = 0;
        }
        const std::size_t old = pending.size();
        // Grown to the bound, then cut to the real count: with 4 bytes per frame, a bound of 1056
        // and 1024 frames converted, 4224 bytes are added and 4096 kept.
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
            // Counts the samples before time 0. At a time base of 1/48000 and 48 kHz, frames of
            // 1024 samples at -2112, -1088 and -64 lose 1024, 1024 and 64 samples.
            const std::int64_t before = av_rescale_q(-pts, stream->time_base, AVRational{1, decoded->sample_rate});
            skip = int(std::min<std::int64_t>(before, decoded->nb_samples));
        }
        if (skip >= decoded->nb_samples)
            return;
        const auto format = AVSampleFormat(decoded->format);
        const int bytesPerSample = av_get_bytes_per_sample(format);
        const int channels = decoded->ch_layout.nb_channels;
        const bool planar = av_sample_fmt_is_planar(format);
        // Planar formats have one buffer per channel, packed ones a single buffer with the
        // channels interleaved. Skipping 64 samples therefore moves each plane by 64 samples, but
        // a packed stereo buffer by 128.
        std::vector<const std::uint8_t*> planes(std::size_t(planar ? channels : 1));
        for (std::size_t i = 0; i < planes.size(); ++i)
            planes[i] = decoded->extended_data[i] + std::size_t(skip) * std::size_t(bytesPerSample) * (planar ? 1 : std::size_t(channels));
        appendConverted(planes.data(), decoded->nb_samples - skip);
    }

    // Forty fragments are read as the windows [0, 16), [16, 32) and [32, 40).
    static constexpr std::size_t fragmentsPerWindow = 16;

    // Samples on disk in the little-endian order this machine uses, in the
    // format asked for, and as many as the demuxer finds there.
    void openPlainPCM()
    {
        if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
            return;
        const AVCodecParameters* parameters = stream->codecpar;
        const AudioFormat own{parameters->sample_rate, parameters->ch_layout.nb_channels, AudioSampleFormat::int16};
        // Any mismatch from here on just returns with pcm unset, and the decoder prepared by the
        // constructor does the work.
        if (layout || parameters->codec_id != AV_CODEC_ID_PCM_S16LE || output != own
            || stream->duration == AV_NOPTS_VALUE)
            return;
        pcmFile.setFileName(path);
        if (!pcmFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return;
        const auto span = AudioFileReaderDetail::plainPCMSpan(pcmFile, own.sampleRate, own.channels);
        const qint64 demuxed = av_rescale_q(stream->duration, stream->time_base, AVRational{1, own.sampleRate});
        // The chunk scan and the demuxer must agree on the length, or the direct path is not
        // taken. The seek leaves the file at the first sample, where readPlainPCM() starts.
        if (!span || span->frames != demuxed || !pcmFile.seek(span->dataStart)) {
            pcmFile.close();
            return;
        }
        pcm = span;
        frameCount = span->frames;
    }

    // Relies on the file position staying where the last call left it, as nothing seeks in
    // between. At the end the wanted count is 0, and so is the result.
    qint64 readPlainPCM(void* destination, qint64 maxFrames)
    {
        const qint64 bytesPerFrame = output.bytesPerFrame();
        const qint64 wanted = std::min(maxFrames, pcm->frames - position) * bytesPerFrame;
        qint64 got = 0;
        // One read may return less than asked, so it repeats until the block is full; running dry
        // early is an error because the span was checked against the file size.
        while (got < wanted) {
            const qint64 n = pcmFile.read(static_cast<char*>(destination) + got, wanted - got);
            if (n <= 0)
                fail(n < 0 ? pcmFile.errorString() : QStringLiteral("the file ended before its samples"));
            got += n;
        }
        position += got / bytesPerFrame;
        return got / bytesPerFrame;
    }

    void openFirstInput()
    {
        layout = AudioFileReaderDetail::scanFragments(path);
        if (!layout) {
            input->open(path);
            return;
        }
        nextFragment = std::min(fragmentsPerWindow, layout->fragments.size());
        input->openWindow(path, *layout, 0, nextFragment, true);
    }

    // Continues with the next fragments of a fragmented file; the decoder
    // keeps its state across. False when none are left or they cannot be
    // read (a damaged tail ends the stream).
    bool openNextWindow()
    {
        if (!layout || nextFragment >= layout->fragments.size())
            return false;
        const std::size_t first = nextFragment;
        // Moved on before the window is opened, so a window that fails is not tried again.
        nextFragment = std::min(first + fragmentsPerWindow, layout->fragments.size());
        // Built aside, so on failure the current input and the stream pointing into it remain
        // usable.
        auto next = std::make_unique<AudioFileReaderDetail::FormatInput>();
        try {
            next->openWindow(path, *layout, first, nextFragment, false);
        } catch (const AudioFileError&) {
            return false;
        }
        if (next->audioStream < 0)
            return false;
        input = std::move(next);
        // The discard settings belong to the old context and have to be made anew for this one.
        for (unsigned i = 0; i < input->context->nb_streams; ++i) {
            if (int(i) != input->audioStream)
                input->context->streams[i]->discard = AVDISCARD_ALL;
        }
        stream = input->context->streams[input->audioStream];
        return true;
    }

    // Sends the next packet of the audio stream to the decoder, or the end.
    void feedDecoder()
    {
        while (true) {
            const int result = av_read_frame(input->context, packet);
            if (result < 0) {
                // The end of the file, or a tail cut off by a crash: the
                // stream ends with what was complete.
                if (result != AVERROR_EOF && result != AVERROR_INVALIDDATA && !input->context->pb->eof_reached)
                    fail(FFmpegSupport::errorText(result));
                if (openNextWindow())
                    continue;
                // The null packet tells the decoder to hand out the frames it still holds. It must
                // not be sent between windows, since a drained decoder takes no further packets
                // without a flush.
                demuxerDone = true;
                avcodec_send_packet(decoder, nullptr);
                return;
            }
            if (packet->stream_index != input->audioStream || (packet->flags & AV_PKT_FLAG_CORRUPT)) {
                av_packet_unref(packet);
                continue;
            }
            // fill() comes here only after the decoder has asked for more input.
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
        // Takes frames out of the decoder first and feeds it only when it has none ready. A frame
        // that adds nothing, such as one wholly before time 0, leads to another round.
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
            // The decoder asks for input although the end was sent; stopping here keeps the loop
            // from running on forever.
            if (demuxerDone) {
                decoderDone = true;
                break;
            }
            feedDecoder();
        }
        while (!resamplerDone) {
            // No frame was ever decoded, so there is nothing to flush.
            if (!resampler) {
                resamplerDone = true;
                break;
            }
            // What the resampler still holds (its filter delay).
            appendConverted(nullptr, 0);
            // Flushing can take several calls: each one that yields bytes returns true, and the
            // next fill() comes straight back to this loop until a flush adds nothing.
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
    d.openFirstInput();
    if (d.input->audioStream < 0)
        throw AudioFileError(AudioFileError::Kind::noAudioStream, path, QStringLiteral("the file has no audio stream"));
    // Packets of the other streams need not be delivered by the demuxer; feedDecoder() still
    // checks the index.
    for (unsigned i = 0; i < d.input->context->nb_streams; ++i) {
        if (int(i) != d.input->audioStream)
            d.input->context->streams[i]->discard = AVDISCARD_ALL;
    }
    d.stream = d.input->context->streams[d.input->audioStream];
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
    // Lets the decoder interpret packet times, on which the dropping of samples before time 0
    // depends.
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
    // Has to come last: it compares the settled output format with the stream.
    d.openPlainPCM();
}

// Defined here because destroying the unique_ptr needs the complete Impl.
AudioFileReader::~AudioFileReader() = default;

AudioFileInfo AudioFileReader::probe(const QString& path)
{
    AudioFileReaderDetail::FormatInput input;
    input.open(path);
    AudioFileInfo info;
    // The container's duration counts in units of 1/AV_TIME_BASE, so 2500000 gives 2.5 seconds;
    // unknown or zero leaves the field at 0.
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
    if (d.pcm)
        return d.readPlainPCM(destination, maxFrames);
    const int bytesPerFrame = d.output.bytesPerFrame();
    auto* out = static_cast<std::uint8_t*>(destination);
    qint64 copied = 0;
    // Asked for 1500 frames with 1000 pending, this copies the 1000, refills, copies 500 more and
    // leaves the rest for the next call. The result falls short only when the stream has ended.
    while (copied < maxFrames) {
        const qint64 available = qint64(d.pending.size() - d.pendingStart) / bytesPerFrame;
        if (available == 0) {
            // Everything was delivered, so the buffer restarts at offset 0 and keeps its memory
            // for the next block.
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
    if (d.pcm)
        return d.position >= d.pcm->frames;
    if (d.pending.size() > d.pendingStart)
        return false;
    d.pending.clear();
    d.pendingStart = 0;
    // Frames decoded to find the answer stay in pending for the next read(), and position() does
    // not change.
    return !d.fill();
}

qint64 AudioFileReader::frameCount()
{
    Impl& d = *m_impl;
    if (d.frameCount)
        return *d.frameCount;
    const AVCodecParameters* parameters = d.stream->codecpar;
    // Zero for compressed codecs. The rates must match as well, because resampling changes the
    // number of frames.
    const bool uncompressed = av_get_exact_bits_per_sample(parameters->codec_id) > 0;
    if (uncompressed && d.stream->duration != AV_NOPTS_VALUE && d.stream->duration >= 0
        && parameters->sample_rate == d.output.sampleRate) {
        d.frameCount = av_rescale_q(d.stream->duration, d.stream->time_base, AVRational{1, parameters->sample_rate});
        return *d.frameCount;
    }
    // Compressed streams only know their length once decoded (encoder delay,
    // a cut-off tail): count in a pass of its own.
    AudioFileReader counter(d.path, d.output);
    // The second reader has its own file and decoder, so counting leaves this reader's position
    // alone. At 4 bytes per frame the buffer takes 262144 bytes.
    std::vector<std::uint8_t> buffer(std::size_t(65536) * std::size_t(d.output.bytesPerFrame()));
    qint64 total = 0;
    while (const qint64 frames = counter.read(buffer.data(), 65536))
        total += frames;
    d.frameCount = total;
    return total;
}

} // namespace KestranePlatform
