#include <KestraneMac/Networking/APIEnvironment.h>

#include <KestranePlatform/ApplicationBundle.h>

#include <limits>

namespace KestraneMac {

namespace {

// The two service roots of the hosted service.
const char developmentServiceRoot[] = "https://api-test.kestrane.com";
const char productionServiceRoot[] = "https://api.kestrane.com";

std::optional<QUrl> usableBaseURL(const std::optional<QString>& candidate)
{
    if (!candidate || candidate->isEmpty())
        return std::nullopt;
    const QUrl url(*candidate, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

APIEnvironment APIEnvironment::choose(const std::optional<QString>& environmentBaseURL,
                                      const std::optional<QString>& bundleBaseURL,
                                      const std::optional<QString>& bundleEnvironmentName)
{
    if (const auto url = usableBaseURL(environmentBaseURL))
        return custom(*url);
    if (const auto url = usableBaseURL(bundleBaseURL))
        return custom(*url);
    const QString name = bundleEnvironmentName.value_or(QString()).toLower();
    if (name == QLatin1String("test") || name == QLatin1String("development"))
        return development();
    return production();
}

APIEnvironment APIEnvironment::fromBundle(const KestranePlatform::ApplicationBundle& bundle,
                                          const std::optional<QString>& environmentBaseURL)
{
    return choose(environmentBaseURL, bundle.infoString(QStringLiteral("KestraneAPIBaseURL")),
                  bundle.infoString(QStringLiteral("KestraneAPIEnvironment")));
}

APIEnvironment APIEnvironment::current()
{
    std::optional<QString> environmentBaseURL;
    if (qEnvironmentVariableIsSet("KESTRANE_API_BASE_URL"))
        environmentBaseURL = qEnvironmentVariable("KESTRANE_API_BASE_URL");
    return fromBundle(KestranePlatform::ApplicationBundle::main(), environmentBaseURL);
}

QUrl APIEnvironment::baseURL() const
{
    switch (m_kind) {
    case Kind::custom:
        return m_url;
    case Kind::development:
        return QUrl(QString::fromLatin1(developmentServiceRoot));
    case Kind::production:
        return QUrl(QString::fromLatin1(productionServiceRoot));
    }
    return {};
}

APIClientMetadata APIClientMetadata::fromBundle(const KestranePlatform::ApplicationBundle& bundle)
{
    APIClientMetadata metadata;
    metadata.version = bundle.infoString(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("0"));
    metadata.build = bundle.infoString(QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("0"));
    return metadata;
}

qint64 parseBuildNumber(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return 0;
    qsizetype i = 0;
    bool negative = false;
    if (text->at(0) == QLatin1Char('+') || text->at(0) == QLatin1Char('-')) {
        negative = text->at(0) == QLatin1Char('-');
        i = 1;
    }
    if (i == text->size())
        return 0;
    // Accumulate towards the negative side, which holds one more value.
    qint64 value = 0;
    for (; i < text->size(); ++i) {
        const QChar c = text->at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        const int digit = c.unicode() - '0';
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return 0;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min())
            return 0;
        return -value;
    }
    return value;
}

} // namespace KestraneMac
