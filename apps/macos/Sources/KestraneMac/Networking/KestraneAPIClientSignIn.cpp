// Sign-in operations of KestraneAPIClient: password, Google single sign-on
// and sign-out.
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Networking/APIPath.h>
#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>

namespace KestraneMac {

using namespace KestraneFoundation;

namespace {

// Used by the calls that obtain a session and so cannot rely on having one: the caller's context
// is kept, and authorization is switched off.
APIRequestOptions signInOptions(const RequestContext& context)
{
    return APIRequestOptions().withContext(context).withoutAuthorization();
}

// Both sign-in paths run this after their account checks and before a session is made, so neither
// a missing nor an empty token reaches the credential store.
void requireIDToken(const std::optional<QString>& token)
{
    // An empty token would be stored and then refused by every request.
    if (!token || token->isEmpty())
        throw KestraneAPIError::serverMessage(QStringLiteral("Login did not return an ID token."));
}

} // namespace

QCoro::Task<AuthSession> KestraneAPIClient::login(QString username, QString password, RequestContext context)
{
    // Arguments are built first: g++ 12 may destroy a braced temporary inside
    // a co_await expression twice.
    LoginRequest body{username, password};
    const AuthResponse answer = co_await request<AuthResponse>(QStringLiteral("/api/auth/login"), "POST",
                                                               std::move(body), signInOptions(context));
    // Tested before the token, so that an account with an open challenge gets this instruction and
    // not the message about a missing ID token.
    if (answer.challenge)
        throw KestraneAPIError::serverMessage(QStringLiteral(
            "This account requires a password update. Complete sign-in in the Kestrane mobile app first."));
    // Must stay ahead of the next line, which dereferences the optional token without a test of
    // its own.
    requireIDToken(answer.token);
    AuthSession session = makeAuthSession(*answer.token, answer.accessToken, answer.refreshToken, answer.expiresIn, now());
    // The session is returned only once save has finished. If save throws, the sign-in fails as a
    // whole and the caller gets no session.
    co_await m_credentialStore->save(session);
    co_return session;
}

// First half of the Google sign-in: it fetches the address to open and stores nothing. In PKCE the
// challenge is derived from a verifier that the client keeps; that verifier goes to
// loginWithGoogle later, so the caller must hold on to it between the two calls.
QCoro::Task<QUrl> KestraneAPIClient::googleSSOAuthorizationURL(QString redirectUri, QString state, QString codeChallenge,
                                                               RequestContext context)
{
    const QString path = APIPath(QStringLiteral("/api/auth/sso/google/authorize"))
                             .query(QStringLiteral("redirectUri"), redirectUri)
                             .query(QStringLiteral("state"), state)
                             .query(QStringLiteral("codeChallenge"), codeChallenge)
                             .text();
    const SSOAuthorizeResponse answer = co_await request<SSOAuthorizeResponse>(path, "GET", signInOptions(context));
    co_return answer.url;
}

// Second half: trades the code from the redirect, together with the PKCE verifier, for tokens.
// From the token check on it follows the same steps as the password login.
QCoro::Task<AuthSession> KestraneAPIClient::loginWithGoogle(QString code, QString redirectUri, QString codeVerifier,
                                                            RequestContext context)
{
    SSOExchangeRequest body{code, redirectUri, codeVerifier};
    const SSOLoginResponse answer = co_await request<SSOLoginResponse>(
        QStringLiteral("/api/auth/sso/google/exchange"), "POST", std::move(body), signInOptions(context));
    // As with the challenge in login, this comes before the token check so that the user learns
    // what to do next.
    if (answer.profileRequired)
        throw KestraneAPIError::serverMessage(QStringLiteral(
            "Finish setting up your Kestrane account in the mobile or web app, then sign in here again."));
    requireIDToken(answer.token);
    AuthSession session = makeAuthSession(answer.token, answer.accessToken, answer.refreshToken, answer.expiresIn, now());
    co_await m_credentialStore->save(session);
    co_return session;
}

// Sends no request itself; signing out here means removing what the credential store holds.
QCoro::Task<void> KestraneAPIClient::logout()
{
    co_await m_credentialStore->remove();
}

} // namespace KestraneMac
