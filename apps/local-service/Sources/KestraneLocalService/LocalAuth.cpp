/*
 * Keeps the service's sign-in accounts and checks credentials against them. loadOrCreate reads the
 * accounts from the settings file, or makes a first account and writes the file when it has no
 * "auth" member; the finders then search that list in memory. Passwords are stored as strings that
 * carry their own salt and iteration count: hashPassword builds them and verifyPassword takes them
 * apart, so the two must agree on the format. For a request, authorizedUserID takes the bearer
 * token out of the headers and leaves judging it to verifyIDToken.
 */
#include <KestraneLocalService/LocalAuth.h>

#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/Hashing.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QDir>
#include <QFile>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QTextStream>

namespace KestraneLocalService {

using namespace KestraneFoundation;

namespace {

// Applies to new hashes only: verifyPassword reads the count from the stored string, so a change
// here leaves existing hashes usable.
constexpr int passwordIterations = 100000;

// Takes whole 32-bit words and cuts off the excess: 18 bytes need five words, which make 20 bytes,
// and the last two are dropped. The extra 4 in the reserve leaves room for that overshoot.
QByteArray randomBytes(int count)
{
    QByteArray bytes;
    bytes.reserve(count + 4);
    while (bytes.size() < count) {
        const quint32 word = QRandomGenerator::system()->generate();
        bytes.append(reinterpret_cast<const char*>(&word), sizeof(word));
    }
    bytes.truncate(count);
    return bytes;
}

// Gathers the differences of all bytes with OR instead of returning at the first mismatch, so the
// time taken does not tell how many leading bytes agree.
bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Leaves out the two flags, which loadOrCreate then reads back as false.
Json accountJSON(const LocalAccount& account)
{
    Json json{{"userId", account.userId.toStdString()},
              {"username", account.username.toStdString()},
              {"email", account.email.toStdString()},
              {"passwordHash", account.passwordHash.toStdString()}};
    if (account.fullName)
        json["fullName"] = account.fullName->toStdString();
    return json;
}

} // namespace

QString hashPassword(const QString& password)
{
    const QByteArray salt = randomBytes(16);
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                                              passwordIterations, 32);
    // Base64 text never contains "$", so the string splits into exactly four parts again.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3").arg(passwordIterations).arg(base64(salt), base64(key));
}

// Derives a key with the salt, count and key length found in the stored string and compares the
// two. A hash that does not parse counts as a mismatch, and so does the empty one of an account
// listed without "passwordHash".
bool verifyPassword(const QString& password, const QString& passwordHash)
{
    const QStringList parts = passwordHash.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    const auto salt = decodeBase64(parts[2]);
    const auto key = decodeBase64(parts[3]);
    // An empty key has to be refused here: the derived key would be empty as well, and every
    // password would match.
    if (!ok || iterations <= 0 || !salt || !key || key->isEmpty())
        return false;
    const QByteArray derived = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), *salt,
                                                                  iterations, static_cast<quint64>(key->size()));
    return constantTimeEqual(derived, *key);
}

AuthSettings AuthSettings::loadOrCreate(const QString& dataDirectory)
{
    const QDir data(dataDirectory);
    const QString path = data.filePath(QStringLiteral("settings.json"));
    QFile file(path);
    // Stays an empty object when the file cannot be opened, which leads into the first-start
    // branch below.
    Json root = Json::object();
    if (file.open(QIODevice::ReadOnly))
        root = parseJSON(file.readAll());

    AuthSettings settings;
    settings.redirectUris = {QStringLiteral("dravenlok://auth/sso/callback")};
    if (!root.is_object() || !root.contains("auth")) {
        // First start: one account whose password only the data folder's owner can read.
        LocalAccount account;
        account.userId = lowerUUIDString(makeUUID());
        account.username = QStringLiteral("local@kestrane.test");
        account.email = account.username;
        account.fullName = QStringLiteral("Local User");
        const QString password = base64URL(randomBytes(18));
        account.passwordHash = hashPassword(password);
        settings.accounts.push_back(account);
        settings.googleAccount = account.username;
        // An object keeps its other members, which are written back along with the new "auth".
        if (!root.is_object())
            root = Json::object();
        root["auth"] = Json{{"accounts", Json::array({accountJSON(account)})},
                            {"googleAccount", account.username.toStdString()},
                            {"redirectUris", Json::array({"dravenlok://auth/sso/callback"})},
                            {"idTokenLifetimeSeconds", settings.idTokenLifetimeSeconds},
                            {"refreshTokenLifetimeSeconds", settings.refreshTokenLifetimeSeconds}};
        const QString passwordPath = data.filePath(QStringLiteral("initial-password"));
        // The password goes first. Once settings.json holds "auth", later starts skip this branch,
        // so a stop between the two writes must not leave a hash whose password was never stored.
        writeFileAtomically(passwordPath, password.toUtf8() + '\n');
        writeFileAtomically(path, serializeJSON(root) + '\n');
        QTextStream(stderr) << "kestrane-local-service created the sign-in account " << account.username
                            << "; its password is in " << passwordPath << Qt::endl;
        return settings;
    }

    const Json& auth = root["auth"];
    const JSONPath at = JSONPath().member("auth");
    for (const Json& entry : decodeMember<std::vector<Json>>(auth, "accounts", at)) {
        LocalAccount account;
        account.userId = decodeMember<QString>(entry, "userId", at);
        account.username = decodeMember<QString>(entry, "username", at);
        account.email = decodeOptionalMember<QString>(entry, "email", at).value_or(account.username);
        account.fullName = decodeOptionalMember<QString>(entry, "fullName", at);
        account.passwordHash = decodeOptionalMember<QString>(entry, "passwordHash", at).value_or(QString());
        account.passwordUpdateRequired = decodeOptionalMember<bool>(entry, "passwordUpdateRequired", at).value_or(false);
        account.profileRequired = decodeOptionalMember<bool>(entry, "profileRequired", at).value_or(false);
        settings.accounts.push_back(account);
    }
    settings.googleAccount = decodeOptionalMember<QString>(auth, "googleAccount", at);
    if (const auto uris = decodeOptionalMember<std::vector<QString>>(auth, "redirectUris", at))
        settings.redirectUris = QStringList(uris->begin(), uris->end());
    settings.idTokenLifetimeSeconds =
        decodeOptionalMember<qint64>(auth, "idTokenLifetimeSeconds", at).value_or(settings.idTokenLifetimeSeconds);
    settings.refreshTokenLifetimeSeconds = decodeOptionalMember<qint64>(auth, "refreshTokenLifetimeSeconds", at)
                                               .value_or(settings.refreshTokenLifetimeSeconds);
    return settings;
}

// The result points into accounts and holds only while that vector is unchanged. Among names that
// differ only in case, the first listed wins.
const LocalAccount* AuthSettings::findByUsername(const QString& username) const
{
    for (const auto& account : accounts) {
        if (account.username.compare(username, Qt::CaseInsensitive) == 0)
            return &account;
    }
    return nullptr;
}

const LocalAccount* AuthSettings::findByUserID(const QString& userId) const
{
    for (const auto& account : accounts) {
        if (account.userId == userId)
            return &account;
    }
    return nullptr;
}

QHttpServerResponse unauthorizedResponse()
{
    return errorResponse(QHttpServerResponder::StatusCode::Unauthorized, QStringLiteral("Not signed in."));
}

// The first Authorization header decides: one with another scheme gives no user, even if a bearer
// header follows. The header name matches in any case, the word "Bearer" only as spelled here.
std::optional<QString> authorizedUserID(LocalService& service, const QHttpServerRequest& request)
{
    for (const auto& [name, value] : request.headers()) {
        if (name.compare("Authorization", Qt::CaseInsensitive) != 0)
            continue;
        if (!value.startsWith("Bearer "))
            return std::nullopt;
        return verifyIDToken(service, QString::fromUtf8(value.mid(7)));
    }
    return std::nullopt;
}

} // namespace KestraneLocalService
