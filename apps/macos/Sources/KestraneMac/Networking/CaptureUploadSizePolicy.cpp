#include <KestraneMac/Networking/CaptureUploadSizePolicy.h>

namespace KestraneMac {

QString CaptureUploadSizePolicy::displaySize(std::int64_t bytes)
{
    constexpr std::int64_t gib = 1073741824LL;
    constexpr std::int64_t mib = 1048576LL;
    if (bytes >= gib && bytes % gib == 0)
        return QString::number(bytes / gib) + QStringLiteral(" GiB");
    const std::int64_t roundedUp = bytes > 0 ? (bytes + mib - 1) / mib : bytes / mib;
    return QString::number(roundedUp) + QStringLiteral(" MiB");
}

QString CaptureUploadSizePolicy::recoverableMessage(const QString& errorDescription, std::int64_t actualBytes)
{
    static const QString prefix = QStringLiteral("File size exceeds maximum of ");
    static const QString suffix = QStringLiteral(" bytes");
    if (!errorDescription.startsWith(prefix) || !errorDescription.endsWith(suffix)
        || errorDescription.size() < prefix.size() + suffix.size())
        return errorDescription;
    const QString number = errorDescription.mid(prefix.size(), errorDescription.size() - prefix.size() - suffix.size());
    // An optional sign, then decimal digits only.
    const qsizetype digitsFrom = (number.startsWith(QLatin1Char('+')) || number.startsWith(QLatin1Char('-'))) ? 1 : 0;
    if (number.size() <= digitsFrom)
        return errorDescription;
    for (qsizetype i = digitsFrom; i < number.size(); ++i) {
        if (number[i] < QLatin1Char('0') || number[i] > QLatin1Char('9'))
            return errorDescription;
    }
    bool ok = false;
    const qlonglong maximum = number.toLongLong(&ok);
    if (!ok)
        return errorDescription;
    return CaptureFileSizeError(actualBytes, maximum).errorDescription();
}

QString CaptureUploadSizePolicy::recoverableMessage(const std::exception& error, std::int64_t actualBytes)
{
    return recoverableMessage(QString::fromUtf8(error.what()), actualBytes);
}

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
