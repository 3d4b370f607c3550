/*
 * Makes the one-time values that open a Google sign-in and checks the callback URL that ends it.
 * The state from make() has to be kept until the callback arrives, because authorizationCode()
 * compares against it. Nothing is stored here, and failures surface as
 * KestraneAPIError::serverMessage.
 */
#include <KestraneMac/Networking/GoogleSSO.h>

#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneFoundation/Hashing.h>

#include <QByteArray>
#include <QUrlQuery>

#include <map>
#include <optional>

#include <cerrno>
#include <sys/random.h>

namespace KestraneMac {

using namespace KestraneFoundation;

namespace {

const QString expiredMessage = QStringLiteral("Google sign-in expired or could not be verified. Please try again.");

} // namespace

QString GoogleSSOPKCERequest::randomBase64URL(int byteCount)
{
    QByteArray bytes(byteCount, Qt::Uninitialized);
    qsizetype filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from the filled part; the buffer starts uninitialized and must be filled
    // completely.
    while (filled < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + filled, static_cast<size_t>(bytes.size() - filled), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw KestraneAPIError::serverMessage(QStringLiteral("Secure sign-in could not be started. Please try again."));
        }
        filled += n;
    }
    return base64URL(bytes);
}

QString GoogleSSOPKCERequest::challenge(const QString& codeVerifier)
{
    // Hashes the verifier's text, not the random bytes it encodes; the 32-byte digest gives 43
    // characters.
    return base64URL(sha256(codeVerifier.toUtf8()));
}

GoogleSSOPKCERequest GoogleSSOPKCERequest::make()
{
    GoogleSSOPKCERequest request;
    request.state = randomBase64URL(24);
    // 64 bytes encode to 86 characters, within PKCE's 43 to 128.
    request.codeVerifier = randomBase64URL(64);
    request.codeChallenge = challenge(request.codeVerifier);
    return request;
}

namespace GoogleSSOCallback {

QString authorizationCode(const QUrl& callbackURL, const QString& expectedState)
{
    if (!callbackURL.isValid())
        throw KestraneAPIError::serverMessage(QStringLiteral("Google sign-in returned an invalid response."));
    std::map<QString, QString> items;
    if (callbackURL.hasQuery()) {
        const QUrlQuery query(callbackURL);
        // If a name repeats, its last value wins.
        for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
            items[name] = value;
    }
    const auto value = [&items](const char* name) -> std::optional<QString> {
        const auto it = items.find(QString::fromLatin1(name));
        if (it == items.end())
            return std::nullopt;
        return it->second;
    };
    const auto providerError = value("error_description") ? value("error_description") : value("error");
    if (providerError && !providerError->isEmpty())
        throw KestraneAPIError::serverMessage(*providerError);
    // A missing state is nullopt, which differs from every string, so it is rejected even if
    // expectedState is empty.
    if (value("state") != expectedState)
        throw KestraneAPIError::serverMessage(expiredMessage);
    const auto code = value("code");
    if (!code || code->isEmpty())
        throw KestraneAPIError::serverMessage(expiredMessage);
    return *code;
}

} // namespace GoogleSSOCallback

} // namespace KestraneMac
