#include <KestraneMeetBridgeCore/NativeMessagingStream.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace KestraneMeetBridgeCore {

namespace {

[[noreturn]] void fail(const char* what, int error)
{
    throw FileHandleError(std::string(what) + ": " + std::strerror(error));
}

} // namespace

QByteArray FileDescriptorInput::read(qsizetype maximumBytes)
{
    if (maximumBytes <= 0)
        return {};
    QByteArray chunk(maximumBytes, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(m_fd, chunk.data(), static_cast<size_t>(maximumBytes));
        if (n >= 0) {
            chunk.truncate(n);
            return chunk;
        }
        if (errno != EINTR)
            fail("Unable to read standard input", errno);
    }
}

void FileDescriptorOutput::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("Unable to write standard output", errno);
        }
        done += n;
    }
}

} // namespace KestraneMeetBridgeCore
