#include <KestraneMeetBridgeCore/KestraneMeetBridgeContract.h>

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

using namespace KestraneMeetBridgeCore;
namespace Contract = KestraneMeetBridgeCore::KestraneMeetBridgeContract;

namespace {

const QString production = Contract::productionBundleIdentifier;
const QString development = Contract::developmentBundleIdentifier;
const QString local = Contract::localBundleIdentifier;
const QString productionOrigin = Contract::productionExtensionOrigin;
const QString developmentOrigin = Contract::developmentExtensionOrigin;
const QString localOrigin = Contract::localExtensionOrigin;
const QString legacyOrigin = Contract::legacyProductionExtensionOrigin;

} // namespace

TEST(KestraneMeetBridgeContract, SettingsHaveTheirForms)
{
    EXPECT_EQ(development, production + ".dev");
    EXPECT_EQ(local, production + ".local");
    EXPECT_EQ(QString(Contract::developmentNativeHostName), QString(Contract::productionNativeHostName) + ".dev");
    EXPECT_EQ(QString(Contract::localNativeHostName), QString(Contract::productionNativeHostName) + ".local");

    // Chrome rejects host names with anything but lower-case letters, digits,
    // "_" and single dots between parts.
    const QRegularExpression hostName(QStringLiteral("^[a-z0-9_]+(\\.[a-z0-9_]+)*$"));
    for (const QString& name : {QString(Contract::productionNativeHostName), QString(Contract::developmentNativeHostName),
             QString(Contract::localNativeHostName)})
        EXPECT_TRUE(hostName.match(name).hasMatch()) << name.toStdString();

    const QRegularExpression extensionID(QStringLiteral("^[a-p]{32}$"));
    const QStringList ids{Contract::chromeWebStoreExtensionID, Contract::developmentExtensionID, Contract::localExtensionID};
    for (const QString& id : ids)
        EXPECT_TRUE(extensionID.match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 3);

    EXPECT_EQ(productionOrigin, "chrome-extension://" + QString(Contract::chromeWebStoreExtensionID) + "/");
    EXPECT_EQ(developmentOrigin, "chrome-extension://" + QString(Contract::developmentExtensionID) + "/");
    EXPECT_EQ(localOrigin, "chrome-extension://" + QString(Contract::localExtensionID) + "/");
    EXPECT_EQ(legacyOrigin, developmentOrigin);
    EXPECT_EQ(QString(Contract::payloadUserInfoKey), "payload");
}

TEST(KestraneMeetBridgeContract, TargetBundleIdentifierOfEachOriginAndContainer)
{
    struct Case {
        std::optional<QString> origin;
        std::optional<QString> container;
        std::optional<QString> target;
    };
    const std::optional<QString> none;
    const QString other = QStringLiteral("org.example.other");
    const std::vector<Case> cases{
        {none, none, none},
        {none, production, none},
        {productionOrigin, none, production},
        {productionOrigin, development, production},
        {productionOrigin, local, production},
        {developmentOrigin, production, production},
        {legacyOrigin, production, production},
        {developmentOrigin, none, development},
        {developmentOrigin, development, development},
        {developmentOrigin, local, development},
        {developmentOrigin, other, development},
        {developmentOrigin, QString(), development},
        {localOrigin, none, local},
        {localOrigin, production, local},
        {localOrigin, other, local},
        // Exact comparison: no case folding, the trailing slash matters.
        {productionOrigin.toUpper(), production, none},
        {productionOrigin.chopped(1), production, none},
        {developmentOrigin + "/", none, none},
        {" " + localOrigin, none, none},
        {QString(), none, none},
        {QStringLiteral("chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"), production, none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Contract::targetBundleIdentifier(c.origin, c.container), c.target)
            << c.origin.value_or("<none>").toStdString() << " in " << c.container.value_or("<none>").toStdString();
        EXPECT_EQ(Contract::allowsExtensionOrigin(c.origin), c.origin && c.target.has_value());
    }
}

TEST(KestraneMeetBridgeContract, HostNamesOriginsAndNotificationsOfEachBuild)
{
    struct Case {
        QString bundle;
        QString host;
        QStringList origins;
    };
    const QString devHost = Contract::developmentNativeHostName;
    const std::vector<Case> cases{
        {production, Contract::productionNativeHostName, {productionOrigin, legacyOrigin}},
        {local, Contract::localNativeHostName, {localOrigin}},
        {development, devHost, {developmentOrigin}},
        {QString(), devHost, {developmentOrigin}},
        {QStringLiteral("org.example.other"), devHost, {developmentOrigin}},
        {production.toUpper(), devHost, {developmentOrigin}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle.toStdString());
        EXPECT_EQ(Contract::nativeHostName(c.bundle), c.host);
        EXPECT_EQ(Contract::allowedExtensionOrigins(c.bundle), c.origins);
        EXPECT_EQ(Contract::distributedNotification(c.bundle), c.host + ".speaker-observation");
    }
}

TEST(KestraneMeetBridgeContract, EveryAllowedOriginLeadsBackToItsBuild)
{
    for (const QString& bundle : {production, development, local}) {
        for (const QString& origin : Contract::allowedExtensionOrigins(bundle))
            EXPECT_EQ(Contract::targetBundleIdentifier(origin, bundle), bundle) << origin.toStdString();
    }
}
