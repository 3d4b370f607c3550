#include <KestraneMac/Models/ArtifactSharing.h>

namespace KestraneMac {

std::optional<QString> ArtifactPersonMeetingShareResponse::shareToken() const
{
    const auto url = makeURL(shareUrl);
    if (!url)
        return std::nullopt;
    // Path components with the leading "/" as one of its own: "/m/abc" has three.
    const QString path = url->path(QUrl::FullyDecoded);
    QStringList components;
    if (path.startsWith(QLatin1Char('/')))
        components << QStringLiteral("/");
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        components << part;
    if (components.size() < 2)
        return std::nullopt;
    return trimmedNonEmpty(components.last());
}

} // namespace KestraneMac
