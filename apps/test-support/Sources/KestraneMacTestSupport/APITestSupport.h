#pragma once

#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneFoundation/Hashing.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/LocalServiceProcess.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <QNetworkAccessManager>

#include <memory>

namespace KestraneMacTests {

// A JWT-shaped ID token whose payload is the given claims.
inline QString idTokenWithClaims(const KestraneFoundation::Json& claims)
{
    using namespace KestraneFoundation;
    return base64URL(R"({"alg":"none","typ":"JWT"})") + QLatin1Char('.')
        + base64URL(serializeJSON(claims)) + QStringLiteral(".signature");
}

inline QString idToken(const QString& subject, const QString& nonce = QStringLiteral("1"))
{
    return idTokenWithClaims({{"sub", subject.toStdString()}, {"nonce", nonce.toStdString()}});
}

using KestraneTestSupport::LocalServiceProcess;

// The built kestrane-local-service over a data folder, not started yet.
inline std::unique_ptr<LocalServiceProcess> localService(const QString& dataFolder,
                                                         LocalServiceProcess::Environment environment = {})
{
    return std::make_unique<LocalServiceProcess>(QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE), dataFolder,
                                                 std::move(environment));
}

// A keychain store of its own for one test: tests run side by side in the
// same Secret Service.
inline std::shared_ptr<KestraneMac::CredentialStore> makeTestCredentialStore(const QString& userDefaultsFile = {})
{
    return std::make_shared<KestraneMac::CredentialStore>(
        QStringLiteral("com.kestrane.mac.tests.") + KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID()),
        userDefaultsFile);
}

// Removes what a test left in the keychain.
inline void clearTestKeychain(KestraneMac::CredentialStore& store)
{
    using KestraneTestSupport::runTask;
    runTask(store.deleteItem(QString::fromLatin1(KestraneMac::CredentialStore::sessionAccount)));
    runTask(store.deleteItem(QString::fromLatin1(KestraneMac::CredentialStore::installationIDAccount)));
}

} // namespace KestraneMacTests
