#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace KestraneMeetBridgeCore {

// A read or write that the operating system refused.
class FileHandleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The reading end of a native-messaging conversation: blocking reads that may
// return fewer bytes than asked and an empty buffer at the end of input.
class NativeMessagingInput {
public:
    virtual ~NativeMessagingInput() = default;
    // Throws FileHandleError when the read fails.
    virtual QByteArray read(qsizetype maximumBytes) = 0;
};

// The writing end: every call writes all of its bytes before returning.
class NativeMessagingOutput {
public:
    virtual ~NativeMessagingOutput() = default;
    // Throws FileHandleError when the write fails.
    virtual void write(const QByteArray& bytes) = 0;
};

// Unbuffered reads straight from a file descriptor, so nothing is read ahead of
// the frame being decoded.
class FileDescriptorInput final : public NativeMessagingInput {
public:
    explicit FileDescriptorInput(int fd) : m_fd(fd) {}
    QByteArray read(qsizetype maximumBytes) override;

private:
    int m_fd;
};

// Unbuffered writes straight to a file descriptor: once write() returns, the
// bytes are on the descriptor and no flush is needed.
class FileDescriptorOutput final : public NativeMessagingOutput {
public:
    explicit FileDescriptorOutput(int fd) : m_fd(fd) {}
    void write(const QByteArray& bytes) override;

private:
    int m_fd;
};

} // namespace KestraneMeetBridgeCore
