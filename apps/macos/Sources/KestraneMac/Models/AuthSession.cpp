/*
 * Turns sign-in answers into a stored session and reads the account id out of an ID token.
 * Failures in reading the token end in an empty result, not an exception.
 */
#include <KestraneMac/Models/AuthSession.h>

#include <KestraneFoundation/Hashing.h>

#include <cmath>

namespace KestraneMac {

using namespace KestraneFoundation;

AuthSession makeAuthSession(const QString& token, const std::optional<QString>& accessToken,
                            const std::optional<QString>& refreshToken, std::optional<double> expiresIn,
                            const QDateTime& now)
{
    AuthSession session;
    session.token = token;
    session.accessToken = accessToken;
    session.refreshToken = refreshToken;
    // A missing or non-finite lifetime leaves the expiry unset. Fractions survive to the
    // millisecond: 1.5 adds 1500 ms.
    if (expiresIn && std::isfinite(*expiresIn))
        session.expiresAt = now.addMSecs(static_cast<qint64>(std::llround(*expiresIn * 1000.0)));
    return session;
}

namespace AuthSessionIdentity {

std::optional<QString> accountID(const QString& idToken)
{
    const QStringList pieces = idToken.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    QString payload = pieces.at(1);
    // Token segments use the URL-safe base64 alphabet without padding, so both are converted back
    // before decoding; a 6-character payload gains two "=".
    payload.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (payload.size() % 4 != 0)
        payload.append(QLatin1Char('='));
    const auto bytes = decodeBase64(payload);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    Json claims;
    try {
        claims = parseJSON(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!claims.is_object())
        return std::nullopt;
    // The order is the preference. A claim that is missing, empty or not a string falls through to
    // the next name.
    for (const char* name : {"sub", "cognito:username", "email"}) {
        const auto it = claims.find(name);
        if (it != claims.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return QString::fromStdString(it->get<std::string>());
    }
    return std::nullopt;
}

} // namespace AuthSessionIdentity

} // namespace KestraneMac
