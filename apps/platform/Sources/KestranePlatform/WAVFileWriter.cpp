/*
 * Streams 16-bit samples into a file behind a header whose sizes are unknown until the end. The
 * constructor creates the file and writes 44 zero bytes to reserve the header's place, write()
 * appends samples and counts frames, and finish() puts the real header over the zeros and closes.
 * The descriptor doubles as the state: while m_fd is not negative the file counts as incomplete,
 * and the destructor deletes it. After a successful finish(), write() throws and another finish()
 * does nothing.
 */
#include <KestranePlatform/WAVFileWriter.h>

#include <KestranePlatform/AudioFormat.h>

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace KestranePlatform {

namespace WAVFileWriterDetail {

void putLE32(std::uint8_t* at, std::uint32_t value)
{
    qToLittleEndian<quint32>(value, at);
}

void putLE16(std::uint8_t* at, std::uint16_t value)
{
    qToLittleEndian<quint16>(value, at);
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace WAVFileWriterDetail

WAVFileWriter::WAVFileWriter(const QString& path, int sampleRate, int channels)
    : m_path(path), m_sampleRate(sampleRate), m_channels(channels)
{
    if (sampleRate <= 0 || channels <= 0 || channels > 64)
        throw AudioFileError(AudioFileError::Kind::invalidArgument, path, QStringLiteral("invalid format"));
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_fd < 0)
        throw AudioFileError(AudioFileError::Kind::writeFailed, path, WAVFileWriterDetail::errnoText());
    // The mode passed to open() applies only to a file it creates; one that already existed keeps
    // its old mode until this call.
    if (::fchmod(m_fd, 0600) != 0) {
        // The text is taken first because close() may change errno.
        const QString text = WAVFileWriterDetail::errnoText();
        ::close(m_fd);
        m_fd = -1;
        throw AudioFileError(AudioFileError::Kind::writeFailed, path, text);
    }
    // The sizes are patched in finish().
    std::uint8_t header[headerBytes] = {};
    writeAll(header, headerBytes);
}

WAVFileWriter::~WAVFileWriter()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
}

void WAVFileWriter::writeAll(const void* data, qint64 size)
{
    const auto* bytes = static_cast<const char*>(data);
    // One write() may accept fewer bytes than asked, so the loop advances by what was taken; a
    // call interrupted by a signal is simply repeated.
    while (size > 0) {
        const ssize_t written = ::write(m_fd, bytes, std::size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw AudioFileError(AudioFileError::Kind::writeFailed, m_path, WAVFileWriterDetail::errnoText());
        }
        bytes += written;
        size -= written;
    }
}

void WAVFileWriter::write(const std::int16_t* samples, qint64 frameCount)
{
    if (m_fd < 0)
        throw AudioFileError(AudioFileError::Kind::invalidArgument, m_path, QStringLiteral("the writer is finished"));
    const qint64 dataBytes = (m_frames + frameCount) * m_channels * 2;
    // Leaving room for the header keeps both 32-bit size fields in range: at the limit of
    // 4294967251 data bytes the RIFF size is 36 more, 4294967287.
    if (dataBytes > qint64(std::numeric_limits<std::uint32_t>::max()) - headerBytes)
        throw AudioFileError(AudioFileError::Kind::writeFailed, m_path, QStringLiteral("larger than a WAVE file can be"));
    const qint64 sampleCount = frameCount * m_channels;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        writeAll(samples, sampleCount * 2);
    } else {
        std::int16_t buffer[4096];
        for (qint64 done = 0; done < sampleCount; done += 4096) {
            const qint64 n = std::min<qint64>(4096, sampleCount - done);
            for (qint64 i = 0; i < n; ++i)
                buffer[i] = qToLittleEndian(samples[done + i]);
            writeAll(buffer, n * 2);
        }
    }
    m_frames += frameCount;
}

std::array<std::uint8_t, WAVFileWriter::headerBytes> WAVFileWriter::header(int sampleRate, int channels,
                                                                           qint64 frameCount)
{
    using namespace WAVFileWriterDetail;
    // For 100 stereo frames at 48000 Hz this gives 400 data bytes, a block of 4 bytes, a RIFF size
    // of 436 and 192000 bytes per second.
    const std::uint32_t dataBytes = std::uint32_t(frameCount * channels * 2);
    const std::uint16_t blockAlign = std::uint16_t(channels * 2);
    std::array<std::uint8_t, headerBytes> bytes = {};
    std::memcpy(bytes.data(), "RIFF", 4);
    putLE32(bytes.data() + 4, 36 + dataBytes);
    std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
    putLE32(bytes.data() + 16, 16);
    putLE16(bytes.data() + 20, 1); // linear PCM
    putLE16(bytes.data() + 22, std::uint16_t(channels));
    putLE32(bytes.data() + 24, std::uint32_t(sampleRate));
    putLE32(bytes.data() + 28, std::uint32_t(sampleRate) * blockAlign);
    putLE16(bytes.data() + 32, blockAlign);
    putLE16(bytes.data() + 34, 16);
    std::memcpy(bytes.data() + 36, "data", 4);
    putLE32(bytes.data() + 40, dataBytes);
    return bytes;
}

void WAVFileWriter::finish(Flush flush)
{
    using namespace WAVFileWriterDetail;
    if (m_fd < 0)
        return;
    const auto bytes = header(m_sampleRate, m_channels, m_frames);
    // pwrite() at offset 0 leaves the samples untouched. On failure m_fd stays set, so the
    // destructor still removes the file.
    if (::pwrite(m_fd, bytes.data(), headerBytes, 0) != headerBytes || (flush == Flush::toDisk && ::fsync(m_fd) != 0))
        throw AudioFileError(AudioFileError::Kind::writeFailed, m_path, errnoText());
    // Forgotten before closing, so the destructor cannot close the same number twice.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        throw AudioFileError(AudioFileError::Kind::writeFailed, m_path, errnoText());
}

} // namespace KestranePlatform
