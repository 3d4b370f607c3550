#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <string>

namespace KestraneMac {

// How large a capture file may be for upload, and how sizes are worded.
namespace CaptureUploadSizePolicy {

// 2 GiB; a file of exactly this size is accepted.
inline constexpr std::int64_t maximumUploadBytes = 2147483648LL;

// Whole GiB when exact, else MiB rounded up: "2 GiB", "2049 MiB", "1 MiB".
QString displaySize(std::int64_t bytes);

// The text to show for a failure of a capture file of `actualBytes`: an
// upload refused for its size ("File size exceeds maximum of <n> bytes")
// reads like the application's own limit check; anything else is the error's
// own description.
QString recoverableMessage(const QString& errorDescription, std::int64_t actualBytes);
QString recoverableMessage(const std::exception& error, std::int64_t actualBytes);

} // namespace CaptureUploadSizePolicy

// A capture file too large to upload.
class CaptureFileSizeError : public std::exception {
public:
    CaptureFileSizeError(std::int64_t actualBytes, std::int64_t maximumBytes);

    std::int64_t actualBytes() const { return m_actualBytes; }
    std::int64_t maximumBytes() const { return m_maximumBytes; }
    // "2049 MiB exceeds the 2 GiB limit. Your recording is saved on this Mac."
    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const CaptureFileSizeError& other) const
    {
        return m_actualBytes == other.m_actualBytes && m_maximumBytes == other.m_maximumBytes;
    }

private:
    std::int64_t m_actualBytes;
    std::int64_t m_maximumBytes;
    std::string m_what;
};

} // namespace KestraneMac
