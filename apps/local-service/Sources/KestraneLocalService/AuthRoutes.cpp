// Sign-in endpoints: password sign-in, rotating refresh tokens, and Google
// single sign-on through a local provider page that stands in for Google.
#include <KestraneLocalService/LocalAuth.h>

#include <KestraneFoundation/Hashing.h>
#include <KestraneFoundation/JSONCoding.h>

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <memory>
#include <utility>

namespace KestraneLocalService {

using namespace KestraneFoundation;

namespace {

using Status = QHttpServerResponder::StatusCode;

// Used for pending sign-in requests and again for the codes issued from them. The second period
// starts when the code is made: a request stored at second 0 and opened at second 500 yields a
// code that lasts until second 1100.
constexpr qint64 authorizationLifetimeSeconds = 600;

// Whole seconds since the epoch, the unit of iat, exp and the expires_at columns, so they can be
// compared directly.
qint64 authNowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// The count is in random bytes, not characters of text. Words of four bytes are drawn until there
// are enough and the surplus is cut, then the bytes are encoded so the token can stand in a URL
// unescaped. Asking for 32 bytes takes eight words and gives 43 characters.
QString randomToken(int byteCount)
{
    QByteArray bytes;
    while (bytes.size() < byteCount) {
        const quint32 word = QRandomGenerator::system()->generate();
        bytes.append(reinterpret_cast<const char*>(&word), sizeof(word));
    }
    bytes.truncate(byteCount);
    return base64URL(bytes);
}

// An empty result means no key has been stored yet, which registerAuthRoutes takes as its cue to
// create one.
QByteArray storedSigningKey(LocalService& service)
{
    if (const auto key = service.database().scalar(QStringLiteral("SELECT key FROM auth_signing_key WHERE id = 1")))
        return key->toByteArray();
    return {};
}

// Read from the database once, when the routes register: it never changes.
const QByteArray& signingKey(LocalService& service)
{
    return service.tokenSigningKey();
}

// Joins header, payload and signature with dots. The signature covers the encoded text of the
// first two parts rather than the raw JSON, so verifyIDToken can recompute it from the token
// itself without serializing the claims again.
QString signedToken(LocalService& service, const Json& claims)
{
    const QString header = base64URL(R"({"alg":"HS256","typ":"JWT"})");
    const QString payload = base64URL(serializeJSON(claims));
    const QByteArray signingInput = (header + QLatin1Char('.') + payload).toUtf8();
    const QByteArray signature =
        QMessageAuthenticationCode::hash(signingInput, signingKey(service), QCryptographicHash::Sha256);
    return QString::fromUtf8(signingInput) + QLatin1Char('.') + base64URL(signature);
}

// A new ID token, access token and refresh token for the account.
Json issueTokens(LocalService& service, const AuthSettings& settings, const LocalAccount& account)
{
    // Read once so that iat, exp and the refresh token's expiry all count from the same second.
    const qint64 now = authNowSeconds();
    Json claims{{"sub", account.userId.toStdString()},
                {"email", account.email.toStdString()},
                {"cognito:username", account.username.toStdString()},
                {"iat", now},
                {"exp", now + settings.idTokenLifetimeSeconds},
                {"jti", randomToken(12).toStdString()}};
    // Both signed tokens carry the same claims, jti and exp included, and differ only in
    // token_use. As verifyIDToken insists on "id", it refuses the access token even though its
    // signature is valid.
    claims["token_use"] = "id";
    const QString idToken = signedToken(service, claims);
    claims["token_use"] = "access";
    const QString accessToken = signedToken(service, claims);
    const QString refreshToken = randomToken(32);
    // The database gets only the hash; the plain token goes out in the response. The refresh route
    // therefore has to hash what it receives before it can find the row.
    service.database().run(
        QStringLiteral("INSERT INTO auth_refresh_tokens (token_hash, user_id, expires_at) VALUES (?, ?, ?)"),
        {sha256Hex(refreshToken), account.userId, now + settings.refreshTokenLifetimeSeconds});
    return Json{{"token", idToken.toStdString()},
                {"accessToken", accessToken.toStdString()},
                {"refreshToken", refreshToken.toStdString()},
                {"expiresIn", settings.idTokenLifetimeSeconds}};
}

// Malformed JSON and valid JSON of another shape, such as [1], both become nullopt, so handlers
// can answer them in the same way as missing fields.
std::optional<Json> jsonBody(const QHttpServerRequest& request)
{
    try {
        Json body = parseJSON(request.body());
        if (body.is_object())
            return body;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// A missing member and one of another type, such as a number for username, both give nullopt. An
// empty string counts as present and is returned as it is.
std::optional<QString> authStringMember(const Json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

QHttpServerResponse badRequest(const QString& message)
{
    return errorResponse(Status::BadRequest, message);
}

// The S256 transform of PKCE. SHA-256 gives 32 bytes, which make 43 base64url characters without
// padding; that is why the authorize route insists on a challenge of that length.
QString challengeOf(const QString& verifier)
{
    return base64URL(sha256(verifier.toUtf8()));
}

// Applies the PKCE rule for verifiers: 43 to 128 characters from the unreserved set. The explicit
// ranges keep it to ASCII, where QChar's own letter test would also accept an accented letter.
bool isPKCEVerifier(const QString& verifier)
{
    if (verifier.size() < 43 || verifier.size() > 128)
        return false;
    for (const QChar c : verifier) {
        const bool allowed = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('.')
            || c == QLatin1Char('_') || c == QLatin1Char('~');
        if (!allowed)
            return false;
    }
    return true;
}

} // namespace

// Checks the shape, then the signature, then token_use and expiry, and returns the sub claim. The
// payload is not decoded until the signature has matched, and the header is never parsed: the
// algorithm is HMAC-SHA256 whatever alg says. Each of these failures gives nullopt, so callers
// cannot tell them apart.
std::optional<QString> verifyIDToken(LocalService& service, const QString& token)
{
    const QStringList pieces = token.split(QLatin1Char('.'));
    if (pieces.size() != 3)
        return std::nullopt;
    const QByteArray signingInput = (pieces[0] + QLatin1Char('.') + pieces[1]).toUtf8();
    const auto signature = decodeBase64URL(pieces[2]);
    const QByteArray expected = QMessageAuthenticationCode::hash(signingInput, signingKey(service), QCryptographicHash::Sha256);
    // The loop below indexes both arrays up to the expected length, so the sizes must be equal
    // before it runs.
    if (!signature || signature->size() != expected.size())
        return std::nullopt;
    // Gathers the differences of all bytes instead of stopping at the first one, so the time taken
    // does not show how many leading bytes were right.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>((*signature)[i] ^ expected[i]);
    if (diff != 0)
        return std::nullopt;
    const auto payload = decodeBase64URL(pieces[1]);
    if (!payload)
        return std::nullopt;
    try {
        const Json claims = parseJSON(*payload);
        // A token is already expired in the second that exp names: with exp 4600 it passes at 4599
        // and fails at 4600. Testing for an integer first keeps a missing or textual exp from
        // reaching the conversion.
        if (claims.value("token_use", std::string()) != "id" || !claims.contains("exp") || !claims["exp"].is_number_integer()
            || claims["exp"].get<qint64>() <= authNowSeconds())
            return std::nullopt;
        // A correctly signed token whose sub is missing or not a string still gives nullopt.
        return authStringMember(claims, "sub");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The order matters: the tables must exist before the key is read, and the key must be set before
// a route can sign or verify a token. The handlers hold the service by reference, so it has to
// outlive them.
void registerAuthRoutes(LocalService& service)
{
    QString schemaError;
    // Existing tables are kept, so refresh tokens and unfinished sign-ins carry over a restart. On
    // failure qFatal ends the process, and no route is registered without its tables.
    if (!service.database().ensureSchema(
            {QStringLiteral("CREATE TABLE IF NOT EXISTS auth_signing_key (id INTEGER PRIMARY KEY, key BLOB NOT NULL)"),
             QStringLiteral("CREATE TABLE IF NOT EXISTS auth_refresh_tokens (token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
                            "expires_at INTEGER NOT NULL)"),
             QStringLiteral("CREATE TABLE IF NOT EXISTS auth_google_requests (request_id TEXT PRIMARY KEY, redirect_uri TEXT NOT NULL, "
                            "state TEXT NOT NULL, code_challenge TEXT NOT NULL, expires_at INTEGER NOT NULL)"),
             QStringLiteral("CREATE TABLE IF NOT EXISTS auth_google_codes (code_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
                            "redirect_uri TEXT NOT NULL, code_challenge TEXT NOT NULL, expires_at INTEGER NOT NULL)")},
            &schemaError))
        qFatal("local service auth schema failed; error=%s", qPrintable(schemaError));
    QByteArray key = storedSigningKey(service);
    // On the first start a key is made and stored, so tokens signed before a restart still verify
    // after it. The key is the 43-character text itself, not the 32 bytes it encodes; decoding it
    // before use would invalidate the tokens already issued.
    if (key.isEmpty()) {
        key = randomToken(32).toLatin1();
        service.database().run(QStringLiteral("INSERT INTO auth_signing_key (id, key) VALUES (1, ?)"), {key});
    }
    service.setTokenSigningKey(std::move(key));

    // Shared by the handlers, whose copies of the pointer keep the settings alive after this
    // function returns.
    std::shared_ptr<AuthSettings> settings;
    try {
        settings = std::make_shared<AuthSettings>(AuthSettings::loadOrCreate(service.options().dataDirectory));
    } catch (const std::exception& e) {
        qFatal("local service sign-in settings could not be read; error=%s", e.what());
    }

    service.route<>(QStringLiteral("/api/auth/login"), QHttpServerRequest::Method::Post,
                    [&service, settings](const QHttpServerRequest& request) {
                        const auto body = jsonBody(request);
                        const auto username = body ? authStringMember(*body, "username") : std::nullopt;
                        const auto password = body ? authStringMember(*body, "password") : std::nullopt;
                        if (!username || !password)
                            return badRequest(QStringLiteral("username and password are required."));
                        // An unknown name and a wrong password get the same reply, so its wording
                        // does not tell which of the two was wrong. The null test has to come
                        // first because the password check reads the account.
                        const LocalAccount* account = settings->findByUsername(*username);
                        if (!account || !verifyPassword(*password, account->passwordHash))
                            return errorResponse(Status::Unauthorized, QStringLiteral("Incorrect username or password."));
                        // Reached only once the password has matched, so the challenge is shown
                        // just to someone who knows the current one. No tokens are issued on this
                        // path.
                        if (account->passwordUpdateRequired)
                            return jsonResponse(R"({"challenge":"NEW_PASSWORD_REQUIRED"})");
                        return jsonResponse(serializeJSON(issueTokens(service, *settings, *account)));
                    });

    service.route<>(QStringLiteral("/api/auth/refresh"), QHttpServerRequest::Method::Post,
                    [&service, settings](const QHttpServerRequest& request) {
                        const auto body = jsonBody(request);
                        const auto token = body ? authStringMember(*body, "refreshToken") : std::nullopt;
                        if (!token)
                            return badRequest(QStringLiteral("refreshToken is required."));
                        // Each refresh token is good for one refresh.
                        const QString hash = sha256Hex(*token);
                        // Looks the token up by its hash, the only form that issueTokens stores.
                        QSqlQuery row = service.database().run(
                            QStringLiteral("SELECT user_id, expires_at FROM auth_refresh_tokens WHERE token_hash = ?"), {hash});
                        if (!row.next())
                            return errorResponse(Status::Unauthorized, QStringLiteral("Refresh token is invalid or expired."));
                        const QString userId = row.value(0).toString();
                        const qint64 expiresAt = row.value(1).toLongLong();
                        // Deleted before the expiry and account checks, so a token that fails them
                        // leaves no row behind and a second attempt stops at the lookup. On
                        // success issueTokens stores the replacement.
                        service.database().run(QStringLiteral("DELETE FROM auth_refresh_tokens WHERE token_hash = ?"), {hash});
                        const LocalAccount* account = settings->findByUserID(userId);
                        if (!account || expiresAt <= authNowSeconds())
                            return errorResponse(Status::Unauthorized, QStringLiteral("Refresh token is invalid or expired."));
                        return jsonResponse(serializeJSON(issueTokens(service, *settings, *account)));
                    });

    // First step of the Google sign-on. The redirect address, state and challenge are stored under
    // a random id, and only that id appears in the returned page address, so the later steps work
    // from the stored values and not from ones the browser repeats.
    service.route<>(QStringLiteral("/api/auth/sso/google/authorize"), QHttpServerRequest::Method::Get,
                    [&service, settings](const QHttpServerRequest& request) {
                        const QUrlQuery query = request.query();
                        // Full decoding lets a percent-encoded address match the plain form in the
                        // settings: %3A is compared as a colon.
                        const QString redirectUri = query.queryItemValue(QStringLiteral("redirectUri"), QUrl::FullyDecoded);
                        const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
                        const QString challenge = query.queryItemValue(QStringLiteral("codeChallenge"), QUrl::FullyDecoded);
                        // Codes go only to the redirect addresses the settings allow.
                        if (!settings->redirectUris.contains(redirectUri))
                            return badRequest(QStringLiteral("redirectUri is not allowed."));
                        // Only the length of the challenge is tested here; whether it fits the
                        // verifier is settled in the exchange. The state is required because the
                        // provider page hands it back to the application.
                        if (state.isEmpty() || challenge.size() != 43)
                            return badRequest(QStringLiteral("state and an S256 codeChallenge are required."));
                        const QString requestId = randomToken(24);
                        service.database().run(QStringLiteral("INSERT INTO auth_google_requests (request_id, redirect_uri, state, "
                                                              "code_challenge, expires_at) VALUES (?, ?, ?, ?, ?)"),
                                               {requestId, redirectUri, state, challenge, authNowSeconds() + authorizationLifetimeSeconds});
                        QUrl page = service.url();
                        page.setPath(QStringLiteral("/__local/google/sign-in"));
                        // The id is base64url text, so it can be joined to the query without
                        // escaping.
                        page.setQuery(QStringLiteral("request=") + requestId);
                        return jsonResponse(serializeJSON(Json{{"url", page.toString(QUrl::FullyEncoded).toStdString()}}));
                    });

    // The local provider page: signs in the settings' Google account and
    // sends the browser back to the application with a code and the state.
    service.route<>(QStringLiteral("/__local/google/sign-in"), QHttpServerRequest::Method::Get,
                    [&service, settings](const QHttpServerRequest& request) {
                        const QString requestId = request.query().queryItemValue(QStringLiteral("request"));
                        QSqlQuery row = service.database().run(
                            QStringLiteral("SELECT redirect_uri, state, code_challenge, expires_at FROM auth_google_requests "
                                           "WHERE request_id = ?"),
                            {requestId});
                        // The call to next must come first, as it moves the query onto the row
                        // that value reads. Unknown and expired requests get the same reply.
                        if (!row.next() || row.value(3).toLongLong() <= authNowSeconds())
                            return badRequest(QStringLiteral("This sign-in request expired."));
                        const QString redirectUri = row.value(0).toString();
                        const QString state = row.value(1).toString();
                        const QString challenge = row.value(2).toString();
                        // The stored fields have been copied out above, so the row can go. Loading
                        // the page again with the same id then finds nothing, and one request
                        // leads to at most one code.
                        service.database().run(QStringLiteral("DELETE FROM auth_google_requests WHERE request_id = ?"), {requestId});
                        QUrl callback(redirectUri);
                        QUrlQuery answer;
                        // A setting that is absent and one that names no known account both end as
                        // nullptr and take the access_denied branch.
                        const LocalAccount* account =
                            settings->googleAccount ? settings->findByUsername(*settings->googleAccount) : nullptr;
                        if (!account) {
                            // The refusal goes back through the redirect rather than as an error
                            // page, so the application still receives its state and can end the
                            // attempt.
                            answer.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
                            answer.addQueryItem(QStringLiteral("error_description"),
                                                QStringLiteral("No Google account is set up on the local service."));
                        } else {
                            const QString code = randomToken(24);
                            // Ties the code to the user, the redirect address and the challenge,
                            // which the exchange compares with what it is sent. Only the hash is
                            // kept; the plain code leaves in the redirect.
                            service.database().run(QStringLiteral("INSERT INTO auth_google_codes (code_hash, user_id, redirect_uri, "
                                                                  "code_challenge, expires_at) VALUES (?, ?, ?, ?, ?)"),
                                                   {sha256Hex(code), account->userId, redirectUri, challenge,
                                                    authNowSeconds() + authorizationLifetimeSeconds});
                            answer.addQueryItem(QStringLiteral("code"), code);
                        }
                        // Added on both branches, so the application can match a refusal to its
                        // request as well as a success.
                        answer.addQueryItem(QStringLiteral("state"), state);
                        callback.setQuery(answer);
                        const QByteArray location = callback.toEncoded();
                        // The Found status and the Location header move the browser on, and the
                        // link in the body serves a client that does not follow them. The address
                        // is HTML-escaped for the link because its query items are joined by
                        // ampersands; the header takes it unescaped.
                        QHttpServerResponse response(QByteArrayLiteral("text/html"),
                                                     "<html><body><a href=\"" + QString::fromLatin1(location).toHtmlEscaped().toUtf8() +
                                                         "\">Continue to Kestrane</a></body></html>",
                                                     Status::Found);
                        response.addHeader("Location", location);
                        return response;
                    });

    // Last step of the sign-on: trades the code for tokens. The caller must repeat the redirect
    // address given to the authorize route and present the verifier behind its challenge, which
    // ties the exchange to whoever began the sign-in.
    service.route<>(QStringLiteral("/api/auth/sso/google/exchange"), QHttpServerRequest::Method::Post,
                    [&service, settings](const QHttpServerRequest& request) {
                        const auto body = jsonBody(request);
                        const auto code = body ? authStringMember(*body, "code") : std::nullopt;
                        const auto redirectUri = body ? authStringMember(*body, "redirectUri") : std::nullopt;
                        const auto verifier = body ? authStringMember(*body, "codeVerifier") : std::nullopt;
                        if (!code || !redirectUri || !verifier)
                            return badRequest(QStringLiteral("code, redirectUri and codeVerifier are required."));
                        const QString hash = sha256Hex(*code);
                        QSqlQuery row = service.database().run(
                            QStringLiteral("SELECT user_id, redirect_uri, code_challenge, expires_at FROM auth_google_codes "
                                           "WHERE code_hash = ?"),
                            {hash});
                        if (!row.next())
                            return badRequest(QStringLiteral("The sign-in code is invalid or expired."));
                        // The fields are read out before the delete, since the checks below still
                        // need them once the row is gone.
                        const QString userId = row.value(0).toString();
                        const QString expectedRedirect = row.value(1).toString();
                        const QString challenge = row.value(2).toString();
                        const qint64 expiresAt = row.value(3).toLongLong();
                        // A code is good for one exchange, right or wrong.
                        service.database().run(QStringLiteral("DELETE FROM auth_google_codes WHERE code_hash = ?"), {hash});
                        // The addresses are compared as exact strings, so a trailing slash on one
                        // side is enough to fail. The reply is the same as for an unknown code.
                        if (expiresAt <= authNowSeconds() || *redirectUri != expectedRedirect)
                            return badRequest(QStringLiteral("The sign-in code is invalid or expired."));
                        // The format is tested as well as the hash: a three-character verifier is
                        // refused even if its hash equals the challenge.
                        if (!isPKCEVerifier(*verifier) || challengeOf(*verifier) != challenge)
                            return badRequest(QStringLiteral("The code verifier does not match."));
                        // The row holds only the user id, and codes outlast a restart in the
                        // database, so the settings may no longer list the account by the time the
                        // code is used.
                        const LocalAccount* account = settings->findByUserID(userId);
                        if (!account)
                            return badRequest(QStringLiteral("The sign-in code is invalid or expired."));
                        // Starts from the same token object that password sign-in returns and adds
                        // the profile fields. An unset fullName is left out rather than sent as
                        // null.
                        Json answer = issueTokens(service, *settings, *account);
                        answer["email"] = account->email.toStdString();
                        if (account->fullName)
                            answer["fullName"] = account->fullName->toStdString();
                        answer["cognitoUserId"] = account->userId.toStdString();
                        answer["profileRequired"] = account->profileRequired;
                        return jsonResponse(serializeJSON(answer));
                    });

    // For tests and the run command: who the bearer token belongs to.
    service.route<>(QStringLiteral("/__local/whoami"), QHttpServerRequest::Method::Get,
                    [&service, settings](const QHttpServerRequest& request) {
                        const auto userId = authorizedUserID(service, request);
                        if (!userId)
                            return unauthorizedResponse();
                        // A valid token can name a user the settings do not hold; the answer then
                        // carries sub without an email.
                        const LocalAccount* account = settings->findByUserID(*userId);
                        Json answer{{"sub", userId->toStdString()}};
                        if (account)
                            answer["email"] = account->email.toStdString();
                        return jsonResponse(serializeJSON(answer));
                    });
}

} // namespace KestraneLocalService
