/*
 * Checks both halves of a Google sign-in without any network. The first test makes two PKCE
 * requests and looks at the length, alphabet and freshness of their values, then at how the
 * challenge follows from the verifier. The second feeds callback URLs to the parser with the
 * expected state "s1" and compares either the code it returns or the error it throws.
 */
#include <KestraneMac/Networking/GoogleSSO.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <gtest/gtest.h>

using namespace KestraneMac;

TEST(GoogleSSOPKCERequest, MakesFreshBase64URLValues)
{
    const auto a = GoogleSSOPKCERequest::make();
    const auto b = GoogleSSOPKCERequest::make();
    // The sizes are those of base64url without padding: a 32-byte SHA-256 digest takes 43
    // characters, where padded text would take 44 and end in "=".
    EXPECT_EQ(a.state.size(), 32);
    EXPECT_EQ(a.codeVerifier.size(), 86);
    EXPECT_EQ(a.codeChallenge.size(), 43);
    // Plus, slash and equals belong to ordinary base64 and would need escaping in a URL, so none
    // may appear.
    for (const QString& value : {a.state, a.codeVerifier, a.codeChallenge}) {
        EXPECT_FALSE(value.contains(QLatin1Char('+')) || value.contains(QLatin1Char('/')) || value.contains(QLatin1Char('=')));
    }
    EXPECT_NE(a.state, b.state);
    EXPECT_NE(a.codeVerifier, b.codeVerifier);
    EXPECT_EQ(a.codeChallenge, GoogleSSOPKCERequest::challenge(a.codeVerifier));
    // The worked example of RFC 7636, appendix B.
    EXPECT_EQ(GoogleSSOPKCERequest::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(GoogleSSOCallback, ChecksTheProviderErrorStateAndCode)
{
    const QString expired = QStringLiteral("Google sign-in expired or could not be verified. Please try again.");
    struct Case {
        const char* url;
        QString result; // the code, or the error text
        bool fails;
    };
    // When a parameter is repeated the last one counts: s0 then s1 passes, s1 then s0 fails. A
    // description is preferred to the bare error code, and an empty description leaves the code in
    // charge. Values arrive percent-decoded, so a%2Bb%20c becomes "a+b c".
    const std::vector<Case> cases{
        {"dravenlok://auth/sso/callback?code=abc&state=s1", QStringLiteral("abc"), false},
        {"dravenlok://auth/sso/callback?error=access_denied&error_description=You%20cancelled&state=s1",
         QStringLiteral("You cancelled"), true},
        {"dravenlok://auth/sso/callback?error_description=&error=access_denied&code=abc&state=s1", QStringLiteral("abc"), false},
        {"dravenlok://auth/sso/callback?error=access_denied&state=s1", QStringLiteral("access_denied"), true},
        {"dravenlok://auth/sso/callback?code=&state=s1", expired, true},
        {"dravenlok://auth/sso/callback?code&state=s1", expired, true},
        {"dravenlok://auth/sso/callback?code=abc&state=s0&state=s1", QStringLiteral("abc"), false},
        {"dravenlok://auth/sso/callback?code=abc&state=s1&state=s0", expired, true},
        {"dravenlok://auth/sso/callback?code=abc", expired, true},
        {"dravenlok://auth/sso/callback", expired, true},
        {"https://elsewhere.example/cb?code=a%2Bb%20c&state=s1", QStringLiteral("a+b c"), false},
    };
    for (const auto& c : cases) {
        try {
            const QString code = GoogleSSOCallback::authorizationCode(QUrl(QString::fromLatin1(c.url)), QStringLiteral("s1"));
            EXPECT_FALSE(c.fails) << c.url;
            EXPECT_EQ(code, c.result) << c.url;
        } catch (const KestraneAPIError& error) {
            EXPECT_TRUE(c.fails) << c.url;
            EXPECT_EQ(error, KestraneAPIError::serverMessage(c.result)) << c.url;
        }
    }
    // The lambda returns an empty string when nothing is thrown, so a URL accepted by mistake
    // fails the comparison too.
    EXPECT_EQ(
        [] {
            try {
                GoogleSSOCallback::authorizationCode(QUrl(QStringLiteral("http://[bad"), QUrl::StrictMode), QStringLiteral("s1"));
            } catch (const KestraneAPIError& error) {
                return error.errorDescription();
            }
            return QString();
        }(),
        QStringLiteral("Google sign-in returned an invalid response."));
}
