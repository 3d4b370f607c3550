/*
 * Recognises share links and extracts their token. shareToken() checks the scheme, then the host,
 * and only then hands the decoded path to token(), which checks its shape; a failure at any step
 * gives none.
 */
#include <KestraneMac/Models/SharedArtifactLink.h>

#include <KestranePlatform/ApplicationBundle.h>

namespace KestraneMac::SharedArtifactLink {

namespace {

const QString sharePrefix = QStringLiteral("/share/artifacts/");

bool isBase64URLCharacter(char32_t c)
{
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-' || c == U'_';
}

} // namespace

const QSet<QString>& verifiedHosts()
{
    static const QSet<QString> hosts = [] {
        QSet<QString> result;
        const auto bundle = KestranePlatform::ApplicationBundle::main();
        for (const auto* key : {"KestraneWebAppHost", "KestraneWebAppAlternateHost"}) {
            // A missing or empty setting is skipped, so the set may be empty, and then no link
            // matches.
            if (const auto host = bundle.infoString(QString::fromLatin1(key)); host && !host->isEmpty())
                result.insert(*host);
        }
        return result;
    }();
    return hosts;
}

std::optional<QString> token(const QString& path)
{
    if (!path.startsWith(sharePrefix))
        return std::nullopt;
    const QString rest = path.mid(sharePrefix.size());
    // A trailing slash is enough to reject the path, as is a second segment.
    if (rest.isEmpty() || rest.contains(QLatin1Char('/')))
        return std::nullopt;
    const auto scalars = rest.toUcs4();
    if (scalars.size() < 32 || scalars.size() > 256)
        return std::nullopt;
    for (const auto c : scalars) {
        if (!isBase64URLCharacter(c))
            return std::nullopt;
    }
    return rest;
}

std::optional<QString> shareToken(const QUrl& url, const QSet<QString>& hosts)
{
    if (url.scheme() != QLatin1String("https"))
        return std::nullopt;
    // QUrl keeps hosts in lower case and the lookup is exact, so the set has to hold lower-case
    // names.
    const QString host = url.host(QUrl::FullyDecoded);
    if (host.isEmpty() || !hosts.contains(host))
        return std::nullopt;
    return token(url.path(QUrl::FullyDecoded));
}

} // namespace KestraneMac::SharedArtifactLink
