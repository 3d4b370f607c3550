/*
 * Turns the update channel and status into text and back, and works out which feed the running
 * build reads. The channel comes from the bundle's information, the host from the environment or
 * the bundle, and feedURL joins the two into one appcast address. Whatever is not recognised falls
 * to the disabled channel, for which feedURL gives nothing, so a misspelt channel means no updates
 * rather than the wrong feed. The functions keep no state of their own.
 */
#include <KestraneMac/Updates/KestraneUpdateChannel.h>

#include <KestranePlatform/ApplicationBundle.h>

namespace KestraneMac {

QString rawValue(KestraneUpdateChannel channel)
{
    switch (channel) {
    case KestraneUpdateChannel::disabled:
        return QStringLiteral("disabled");
    case KestraneUpdateChannel::dev:
        return QStringLiteral("dev");
    case KestraneUpdateChannel::production:
        return QStringLiteral("production");
    }
    return QStringLiteral("disabled");
}

std::optional<KestraneUpdateChannel> updateChannelFromRawValue(const QString& raw)
{
    // Compares against rawValue, so the names are spelled in one place. A channel added to the
    // enum must join this list too, or its name will not parse.
    for (auto channel : {KestraneUpdateChannel::disabled, KestraneUpdateChannel::dev, KestraneUpdateChannel::production})
        if (rawValue(channel) == raw)
            return channel;
    return std::nullopt;
}

QString rawValue(KestraneUpdateStatus status)
{
    switch (status) {
    case KestraneUpdateStatus::disabled:
        return QStringLiteral("disabled");
    case KestraneUpdateStatus::idle:
        return QStringLiteral("idle");
    case KestraneUpdateStatus::checking:
        return QStringLiteral("checking");
    case KestraneUpdateStatus::downloading:
        return QStringLiteral("downloading");
    case KestraneUpdateStatus::readyToInstall:
        return QStringLiteral("readyToInstall");
    case KestraneUpdateStatus::waitingForSafeQuit:
        return QStringLiteral("waitingForSafeQuit");
    case KestraneUpdateStatus::failed:
        return QStringLiteral("failed");
    }
    return {};
}

namespace KestraneUpdateChannels {

KestraneUpdateChannel fromInformationValue(const QVariant& value)
{
    // The type is checked before toString(), which would otherwise turn a number or a boolean into
    // text.
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return KestraneUpdateChannel::disabled;
    // "DEV" becomes "dev" and matches; " dev" keeps its space, matches nothing and ends as
    // disabled.
    return updateChannelFromRawValue(value.toString().toLower()).value_or(KestraneUpdateChannel::disabled);
}

KestraneUpdateChannel current()
{
    return fromInformationValue(KestranePlatform::ApplicationBundle::main().information().value(
        QStringLiteral("KestraneUpdateChannel")));
}

std::optional<QUrl> updateHost(const std::optional<QString>& environmentBaseURL,
                               const std::optional<QString>& bundleUpdateHost)
{
    // The order is the precedence. A candidate that fails a check is skipped, so an unusable
    // environment value falls through to the bundle's.
    for (const auto& candidate : {environmentBaseURL, bundleUpdateHost}) {
        if (!candidate || candidate->isEmpty())
            continue;
        // Text without a scheme parses as a path with an empty host, and the next check drops it.
        const QUrl url(*candidate, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            continue;
        // Plain HTTP only to this machine; the signature check guards the
        // download either way, but the feed itself is not signed.
        if (url.scheme() == QLatin1String("https"))
            return url;
        // QUrl gives an IPv6 host without its brackets, hence the bare "::1".
        if (url.scheme() == QLatin1String("http")
            && (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost")
                || url.host() == QLatin1String("::1")))
            return url;
    }
    return std::nullopt;
}

std::optional<QUrl> currentUpdateHost()
{
    const QByteArray environment = qgetenv("KESTRANE_UPDATE_BASE_URL");
    // qgetenv returns an empty array for both an unset and an empty variable, so both count as
    // absent.
    return updateHost(environment.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(environment)),
                      KestranePlatform::ApplicationBundle::main().infoString(QStringLiteral("KestraneUpdateHost")));
}

std::optional<QUrl> feedURL(KestraneUpdateChannel channel, const QUrl& host)
{
    if (channel == KestraneUpdateChannel::disabled)
        return std::nullopt;
    QUrl url = host;
    QString base = url.path();
    // A base path of "/updates/" becomes "/updates", giving "/updates/macos/dev/appcast.xml"
    // without a doubled slash; a lone "/" becomes empty.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + QStringLiteral("/macos/") + rawValue(channel) + QStringLiteral("/appcast.xml"));
    // A null string removes the query altogether, so nothing after the host's path carries over
    // into the feed address.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace KestraneUpdateChannels

} // namespace KestraneMac
