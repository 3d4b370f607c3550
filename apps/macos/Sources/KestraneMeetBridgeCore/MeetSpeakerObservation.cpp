/*
 * Decides whether a speaker observation is acceptable: a usable name, a meeting URL on the
 * expected host, and a time close enough to now. The URL passes through QUrl for its syntax and
 * through writtenParts for its scheme and host, which are compared as typed. The views
 * writtenParts returns point into the caller's text, so that text must outlive them.
 */
#include <KestraneMeetBridgeCore/MeetSpeakerObservation.h>

#include <QDateTime>
#include <QUrl>

namespace KestraneMeetBridgeCore {

namespace {

// Scheme and host exactly as written. QUrl folds both to lower case, and the
// rule is that an upper-case scheme or host does not count.
struct WrittenURLParts {
    QStringView scheme;
    std::optional<QStringView> host;
};

std::optional<WrittenURLParts> writtenParts(QStringView text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // Covers both a missing colon (-1) and an empty scheme (0).
    if (colon <= 0)
        return std::nullopt;
    const QStringView scheme = text.first(colon);
    for (qsizetype i = 0; i < scheme.size(); ++i) {
        const QChar c = scheme[i];
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        const bool other = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('-')
            || c == QLatin1Char('.');
        // The first character must be a letter, so "h3:" passes and "3h:" does not.
        if (!letter && (i == 0 || !other))
            return std::nullopt;
    }
    WrittenURLParts parts{scheme, std::nullopt};
    const QStringView rest = text.sliced(colon + 1);
    if (!rest.startsWith(QLatin1String("//")))
        return parts;
    QStringView authority = rest.sliced(2);
    for (qsizetype i = 0; i < authority.size(); ++i) {
        const QChar c = authority[i];
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#')) {
            authority = authority.first(i);
            break;
        }
    }
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    QStringView host = at >= 0 ? authority.sliced(at + 1) : authority;
    // A bracketed IPv6 host contains colons itself, so "[::1]:443" is cut after the bracket, not
    // at a colon.
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        host = close >= 0 ? host.first(close + 1) : host;
    } else {
        const qsizetype portColon = host.lastIndexOf(QLatin1Char(':'));
        if (portColon >= 0)
            host = host.first(portColon);
    }
    if (!host.isEmpty())
        parts.host = host;
    return parts;
}

bool isMeetURL(const QString& text)
{
    if (graphemeClusterCount(text) > MeetSpeakerObservation::maximumMeetingURLCharacters)
        return false;
    if (!QUrl(text, QUrl::StrictMode).isValid())
        return false;
    const auto parts = writtenParts(text);
    return parts && parts->scheme == QLatin1String("https") && parts->host
        && *parts->host == MeetSpeakerObservation::meetWebHost;
}

} // namespace


bool MeetSpeakerObservation::isValid() const
{
    return isValid(QDateTime::currentMSecsSinceEpoch());
}

bool MeetSpeakerObservation::isValid(qint64 nowMilliseconds) const
{
    // The length limit applies to the trimmed name, so surrounding whitespace does not count
    // towards it.
    const QString name = speakerName.trimmed();
    if (name.isEmpty() || graphemeClusterCount(name) > maximumSpeakerNameCharacters)
        return false;
    if (!isMeetURL(meetingURL))
        return false;
    // Times far enough from now overflow the difference; they are invalid too.
    qint64 difference = 0;
    if (__builtin_sub_overflow(nowMilliseconds, observedAtMilliseconds, &difference))
        return false;
    // Both limits are inclusive. An observation from the future gives a negative difference: now
    // 1000 and observed 1200 give -200.
    return difference >= -maximumClockSkewMilliseconds && difference <= maximumClockSkewMilliseconds;
}

} // namespace KestraneMeetBridgeCore
