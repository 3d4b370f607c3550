/*
 * Words the message for a recording that is over the size limit, with both sizes put into binary
 * units by displaySize().
 */
#include <KestraneMac/Capture/CaptureUploadSizePolicy.h>

namespace KestraneMac {

QString CaptureUploadSizePolicy::displaySize(std::int64_t bytes)
{
    constexpr std::int64_t gib = 1073741824LL;
    constexpr std::int64_t mib = 1048576LL;
    if (bytes >= gib && bytes % gib == 0)
        return QString::number(bytes / gib) + QStringLiteral(" GiB");
    // Rounded up so that a file just over a limit never reads as equal to it: 1073741825 bytes
    // give 1025 MiB against a limit of 1 GiB.
    const std::int64_t roundedUp = bytes > 0 ? (bytes + mib - 1) / mib : bytes / mib;
    return QString::number(roundedUp) + QStringLiteral(" MiB");
}

// m_what is built through errorDescription(), which reads both sizes, so they must be initialised
// before it.
CaptureFileSizeError::CaptureFileSizeError(std::int64_t actualBytes, std::int64_t maximumBytes)
    : m_actualBytes(actualBytes), m_maximumBytes(maximumBytes), m_what(errorDescription().toStdString())
{
}

QString CaptureFileSizeError::errorDescription() const
{
    return CaptureUploadSizePolicy::displaySize(m_actualBytes) + QStringLiteral(" exceeds the ")
        + CaptureUploadSizePolicy::displaySize(m_maximumBytes) + QStringLiteral(" limit. ")
        + QStringLiteral("Your recording is saved on this Mac.");
}

} // namespace KestraneMac
