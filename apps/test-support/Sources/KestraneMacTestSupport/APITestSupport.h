#pragma once

#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneFoundation/Hashing.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/LocalServiceProcess.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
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

// Adds to a stopped service's settings a second account, a copy of the first
// (and so with its password) under another user id and name; the next start
// knows it. False when the settings could not be read or written.
[[nodiscard]] inline bool addLocalServiceAccount(const QString& dataFolder, const QString& userID, const QString& username)
{
    QFile file(QDir(dataFolder).filePath(QStringLiteral("settings.json")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    KestraneFoundation::Json settings = KestraneFoundation::parseJSON(file.readAll());
    file.close();
    KestraneFoundation::Json account = settings["auth"]["accounts"][0];
    account["userId"] = userID.toStdString();
    account["username"] = username.toStdString();
    account["email"] = username.toStdString();
    settings["auth"]["accounts"].push_back(account);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = KestraneFoundation::serializeJSON(settings);
    return file.write(bytes) == bytes.size();
}

// The local service answers the next request of method and path only once
// releaseHeldAnswers() is called.
inline void holdNextAnswer(KestraneMac::KestraneAPIClient& api, const QString& method, const QString& path)
{
    const KestraneFoundation::Json body{{"method", method.toStdString()}, {"path", path.toStdString()}, {"hold", true}};
    KestraneTestSupport::runTask(api.requestData(QStringLiteral("/__local/failures"), "POST", KestraneFoundation::serializeJSON(body),
                                                 KestraneMac::APIRequestOptions().withoutAuthorization()));
}

// Sends every answer the local service holds, once at least one is held: a
// request the caller started may not have reached the service yet. False
// when none was held in time.
[[nodiscard]] inline bool releaseHeldAnswers(KestraneMac::KestraneAPIClient& api)
{
    QDeadlineTimer deadline(10000);
    for (;;) {
        const QByteArray answer = KestraneTestSupport::runTask(api.requestData(
            QStringLiteral("/__local/failures/release"), "POST", QByteArrayLiteral("{}"),
            KestraneMac::APIRequestOptions().withoutAuthorization()));
        if (KestraneFoundation::parseJSON(answer).value("released", 0) > 0)
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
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
