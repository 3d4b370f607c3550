/*
 * Builds the display labels that describe the running build and joins them into one summary line.
 * The factory that takes its inputs as arguments does all the mapping, and the one without
 * arguments feeds it the main bundle's information, the current API environment and the current
 * update channel. Nothing is cached here, so each call reads those sources again.
 */
#include <KestraneMac/App/KestraneBuildInformation.h>

#include <KestraneMac/Networking/APIEnvironment.h>

#include <KestranePlatform/ApplicationBundle.h>

namespace KestraneMac {

namespace KestraneBuildInformationDetail {

QString buildInformationText(const QVariantMap& info, const QString& key, const QString& fallback)
{
    // A build number stored as the number 42 instead of the text "42" therefore yields the
    // fallback, while an empty text counts as present and is returned as it is.
    const auto it = info.find(key);
    // Another type than text counts as missing.
    if (it == info.end() || it->typeId() != QMetaType::QString)
        return fallback;
    return it->toString();
}

} // namespace KestraneBuildInformationDetail

KestraneBuildInformation KestraneBuildInformation::from(const QVariantMap& infoDictionary,
                                                        const APIEnvironment& apiEnvironment,
                                                        KestraneUpdateChannel updateChannel)
{
    namespace D = KestraneBuildInformationDetail;
    KestraneBuildInformation information;
    information.marketingVersion =
        D::buildInformationText(infoDictionary, QStringLiteral("CFBundleShortVersionString"), QStringLiteral("Development"));
    information.buildNumber = D::buildInformationText(infoDictionary, QStringLiteral("CFBundleVersion"), QStringLiteral("Local"));
    // There is no default case in either switch: a new enumerator without its own case would leave
    // its label empty.
    switch (apiEnvironment.kind()) {
    case APIEnvironment::Kind::custom: {
        // Only the host is shown, without scheme, port or path, so a base URL on localhost with
        // port 8080 reads "localhost".
        const QString host = apiEnvironment.baseURL().host();
        information.apiEnvironment = host.isEmpty() ? QStringLiteral("Custom API") : host;
        break;
    }
    case APIEnvironment::Kind::development:
        information.apiEnvironment = QStringLiteral("Test API");
        break;
    case APIEnvironment::Kind::production:
        information.apiEnvironment = QStringLiteral("Production API");
        break;
    }
    switch (updateChannel) {
    case KestraneUpdateChannel::disabled:
        information.updateChannel = QStringLiteral("Disabled");
        break;
    case KestraneUpdateChannel::dev:
        information.updateChannel = QStringLiteral("Dev");
        break;
    case KestraneUpdateChannel::production:
        information.updateChannel = QStringLiteral("Production");
        break;
    }
    return information;
}

KestraneBuildInformation KestraneBuildInformation::current()
{
    return from(KestranePlatform::ApplicationBundle::main().information(), APIEnvironment::current(),
                KestraneUpdateChannels::current());
}

QString KestraneBuildInformation::summary() const
{
    // With both bundle keys missing, the line starts "Version Development (Local)".
    return QStringLiteral("Version ") + marketingVersion + QStringLiteral(" (") + buildNumber + QStringLiteral(") \u00b7 ")
        + apiEnvironment + QStringLiteral(" \u00b7 ") + updateChannel + QStringLiteral(" updates");
}

} // namespace KestraneMac
