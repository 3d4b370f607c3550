#include <KestranePlatform/FFmpegSupport.h>

#include <QFile>

#include <cerrno>
#include <mutex>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KestranePlatform::FFmpegSupport {

void quietenLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

QString errorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromLocal8Bit(buffer);
}

AVSampleFormat interleavedSampleFormat(AudioSampleFormat format)
{
    return format == AudioSampleFormat::int16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT;
}

void createPrivateFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw AudioFileError(AudioFileError::Kind::writeFailed, path, QString::fromLocal8Bit(std::strerror(errno)));
    // An existing file keeps its mode on open; make it private as well.
    const int chmodResult = ::fchmod(fd, 0600);
    const int savedErrno = errno;
    ::close(fd);
    if (chmodResult != 0)
        throw AudioFileError(AudioFileError::Kind::writeFailed, path, QString::fromLocal8Bit(std::strerror(savedErrno)));
}

} // namespace KestranePlatform::FFmpegSupport
