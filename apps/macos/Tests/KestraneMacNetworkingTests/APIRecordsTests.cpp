/*
 * Covers the parts of the networking layer that need no server: error texts, path and query
 * encoding, reading the account from a token, the stored session, and the choice of service root.
 * Most tests are tables that pair an input with its exact result. The parts meet in the client,
 * which builds its targets with APIPath on top of the root that APIEnvironment picks. One test
 * writes a small application bundle into a temporary folder; the rest work on values in memory.
 */
#include <KestraneMacTestSupport/APITestSupport.h>

#include <KestraneMac/Networking/APIEnvironment.h>
#include <KestraneMac/Networking/APIPath.h>
#include <KestraneMac/Networking/HTTPStatusText.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/KeychainError.h>

#include <KestranePlatform/ApplicationBundle.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneFoundation;

// Equality covers the kind of error, the status and the message, so callers and tests can compare
// whole errors. The description is the message itself where the error carries one, and a fixed
// sentence otherwise.
TEST(KestraneAPIError, DescriptionsAndEquality)
{
    EXPECT_EQ(KestraneAPIError::httpError(404, QStringLiteral("No such note")).errorDescription(), QStringLiteral("No such note"));
    EXPECT_NE(KestraneAPIError::httpError(404, QStringLiteral("a")), KestraneAPIError::httpError(404, QStringLiteral("b")));
    EXPECT_NE(KestraneAPIError::httpError(404, QStringLiteral("a")), KestraneAPIError::httpError(500, QStringLiteral("a")));
    // The same message under another kind is a different error, even with status 0.
    EXPECT_NE(KestraneAPIError::httpError(0, QStringLiteral("a")), KestraneAPIError::serverMessage(QStringLiteral("a")));
    EXPECT_EQ(KestraneAPIError::serverMessage(QString()).errorDescription(), QString());
    // Composed and decomposed forms of one text are the same text.
    EXPECT_EQ(KestraneAPIError::serverMessage(QStringLiteral("caf\u00e9")),
              KestraneAPIError::serverMessage(QStringLiteral("cafe\u0301")));
    EXPECT_EQ(KestraneAPIError::invalidResponse().errorDescription(), QStringLiteral("The server returned an invalid response."));
    EXPECT_EQ(KestraneAPIError::missingAuthToken().errorDescription(), QStringLiteral("Please sign in again."));
    EXPECT_EQ(KestraneAPIError::networkUnavailable().errorDescription(),
              QStringLiteral("Unable to connect. Check your internet connection and try again."));
    EXPECT_EQ(KestraneAPIError::requestTimedOut().errorDescription(), QStringLiteral("The request timed out. Try again in a moment."));
    EXPECT_STREQ(KestraneAPIError::missingAuthToken().what(), "Please sign in again.");

    EXPECT_TRUE(KestraneAPIError::missingAuthToken().isSessionLost());
    EXPECT_TRUE(KestraneAPIError::httpError(401, QStringLiteral("x")).isSessionLost());
    // Only a missing token or a 401 counts as a lost session. A 403 means the account is known but
    // not allowed, and signing in again would not change that.
    EXPECT_FALSE(KestraneAPIError::httpError(403, QStringLiteral("x")).isSessionLost());

    // The code appears in the text only when there is no message to show in its place.
    EXPECT_EQ(KeychainError(-34018).description(), QStringLiteral("Keychain error -34018"));
    EXPECT_EQ(KeychainError(-25293, QStringLiteral("Access denied")).description(), QStringLiteral("Access denied"));
}

// A code without a standard phrase falls back to its class: 599 gives "Server Error" and 499 gives
// "Client Error".
TEST(HTTPStatusText, StandardPhrasesCapitalised)
{
    EXPECT_EQ(standardHTTPStatusText(404), QStringLiteral("Not Found"));
    EXPECT_EQ(standardHTTPStatusText(502), QStringLiteral("Bad Gateway"));
    EXPECT_EQ(standardHTTPStatusText(500), QStringLiteral("Internal Server Error"));
    EXPECT_EQ(standardHTTPStatusText(599), QStringLiteral("Server Error"));
    EXPECT_EQ(standardHTTPStatusText(499), QStringLiteral("Client Error"));
}

// Segments and query values follow different rules. A segment escapes "/", "?", "#", "%" and ";"
// but keeps "+", "&" and "=". A query value escapes those last three and may keep ":" and "/".
// Text outside ASCII is escaped byte by byte as UTF-8, so one accented letter becomes two escapes,
// %C3%A9.
TEST(APIPath, EncodesIdentifiersAsOneSegmentAndValuesAsOneValue)
{
    const std::vector<std::pair<QString, QString>> segments{
        {QStringLiteral("abc-123_~."), QStringLiteral("abc-123_~.")},
        {QStringLiteral("a/b"), QStringLiteral("a%2Fb")},
        {QStringLiteral("a?b#c%d"), QStringLiteral("a%3Fb%23c%25d")},
        {QStringLiteral("x@y:z=1+2,3!$&'()*"), QStringLiteral("x@y:z=1+2,3!$&'()*")},
        // A server may read ";" as the start of path parameters.
        {QStringLiteral("id;v=2"), QStringLiteral("id%3Bv=2")},
        {QStringLiteral("two words"), QStringLiteral("two%20words")},
        {QStringLiteral("é"), QStringLiteral("%C3%A9")},
        {QStringLiteral("..."), QStringLiteral("...")},
    };
    for (const auto& [identifier, encoded] : segments)
        EXPECT_EQ(APIPath::encodeSegment(identifier), encoded) << identifier.toStdString();
    // URL handling removes "." and ".." as path steps, even when the dots are escaped, and an
    // empty segment would shift the target to its parent collection. No encoding helps, so these
    // throw. Three dots have no such meaning and pass.
    for (const QString& refused : {QString(), QStringLiteral("."), QStringLiteral("..")})
        EXPECT_THROW(APIPath::encodeSegment(refused), KestraneAPIError);

    EXPECT_EQ(APIPath::encodeQueryComponent(QStringLiteral("dravenlok://auth/sso/callback")),
              QStringLiteral("dravenlok://auth/sso/callback"));
    // A bare "+" in a query is often read as a space, so it has to be written as %2B.
    EXPECT_EQ(APIPath::encodeQueryComponent(QStringLiteral("a+b&c=d#e f%")), QStringLiteral("a%2Bb%26c%3Dd%23e%20f%25"));
    EXPECT_EQ(APIPath::encodeQueryComponent(QStringLiteral("Zm9v-_bar")), QStringLiteral("Zm9v-_bar"));

    // An empty value and an absent one differ: the null QString still writes "artifactId=", while
    // the unset optional leaves "cursor" out entirely. The "?" and "&" are placed by what was
    // really written, so skipping a parameter leaves no stray separator.
    EXPECT_EQ(APIPath(QStringLiteral("/api/v3/tasks"))
                  .query(QStringLiteral("artifactId"), QString())
                  .query(QStringLiteral("cursor"), std::optional<QString>())
                  .query(QStringLiteral("limit"), qint64(100))
                  .text(),
              QStringLiteral("/api/v3/tasks?artifactId=&limit=100"));
    // segment() escapes its text, while literal() keeps its slash and so may add several segments.
    // Identifiers belong in segment().
    EXPECT_EQ(APIPath(QStringLiteral("/api/v4/captures")).segment(QStringLiteral("c 1")).literal(QStringLiteral("sessions/begin")).text(),
              QStringLiteral("/api/v4/captures/c%201/sessions/begin"));
}

// The second dot-separated piece of the token is decoded as base64url JSON. The account comes from
// "sub", then from "cognito:username" or "email" when "sub" is empty or not a string. Any failure
// on the way gives nullopt instead of an error.
TEST(AuthSessionIdentity, ReadsTheAccountFromTheTokenClaims)
{
    const auto payload = [](const QByteArray& json) { return base64URL(json); };
    struct Case {
        QString token;
        std::optional<QString> account;
    };
    const std::vector<Case> cases{
        {QStringLiteral("h.") + payload(R"({"sub":"user-1"})") + QStringLiteral(".sig"), QStringLiteral("user-1")},
        // Two pieces are enough; the signature is not read.
        {QStringLiteral("h.") + payload(R"({"sub":"user-1"})"), QStringLiteral("user-1")},
        {payload(R"({"sub":"user-1"})"), std::nullopt},
        {QStringLiteral("h..sig"), std::nullopt},
        {QStringLiteral("h.") + payload(R"({"sub":"","cognito:username":"cog"})"), QStringLiteral("cog")},
        {QStringLiteral("h.") + payload(R"({"sub":42,"email":"a@b.c"})"), QStringLiteral("a@b.c")},
        {QStringLiteral("h.") + payload(R"(["sub"])"), std::nullopt},
        {QStringLiteral("h.") + payload(R"({"name":"x"})"), std::nullopt},
        {QStringLiteral("h.!!!!"), std::nullopt},
        {QStringLiteral("h.") + payload("not json"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AuthSessionIdentity::accountID(c.token), c.account) << c.token.toStdString();

    // A payload of 22 characters takes two "=" and decodes; one of length
    // 4n+1 cannot be base64.
    const QString sixteenBytes = payload(R"({"sub":"abcdef"})");
    // Sixteen bytes are 128 bits, which take 22 characters of six bits each. The assertion guards
    // the premise of the next two checks: a changed payload could otherwise stop testing the
    // padding without anyone noticing.
    ASSERT_EQ(sixteenBytes.size(), 22);
    EXPECT_EQ(AuthSessionIdentity::accountID(QStringLiteral("h.") + sixteenBytes), QStringLiteral("abcdef"));
    // Three more characters make 25, which is 4 x 6 + 1. The single character left over holds six
    // bits, less than one byte.
    EXPECT_EQ(AuthSessionIdentity::accountID(QStringLiteral("h.") + sixteenBytes + QStringLiteral("AAA")), std::nullopt);
}

// Saved sessions have to stay readable, so the stored text is pinned exactly. Dates are written as
// seconds since the start of 2001 in UTC, Apple's reference date, which makes 00:01:40.500 on that
// day 100.5. The token is the one member that must be present.
TEST(AuthSession, StoredFormOmitsAbsentMembersAndUsesReferenceDateSeconds)
{
    EXPECT_EQ(encodeJSONBytes(AuthSession{QStringLiteral("t"), {}, {}, {}}), R"({"token":"t"})");
    AuthSession full{QStringLiteral("t"), QStringLiteral("a"), QStringLiteral("r"),
                     QDateTime(QDate(2001, 1, 1), QTime(0, 1, 40, 500), Qt::UTC)};
    EXPECT_EQ(encodeJSONBytes(full), R"({"token":"t","accessToken":"a","refreshToken":"r","expiresAt":100.5})");
    EXPECT_EQ(decodeJSONBytes<AuthSession>(encodeJSONBytes(full)), full);
    EXPECT_THROW(decodeJSONBytes<AuthSession>(R"({"accessToken":"a"})"), JSONDecodingError);

    const QDateTime now(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    // A lifetime of zero expires at once, while no lifetime leaves expiresAt unset. Treating 0 as
    // missing would turn an expired session into one without an end. Fractions are kept to the
    // millisecond, so 90.25 s adds 90250 ms.
    EXPECT_EQ(makeAuthSession(QStringLiteral("t"), {}, {}, 0.0, now).expiresAt, now);
    EXPECT_EQ(makeAuthSession(QStringLiteral("t"), {}, {}, 90.25, now).expiresAt, now.addMSecs(90250));
    EXPECT_FALSE(makeAuthSession(QStringLiteral("t"), {}, {}, std::nullopt, now).expiresAt);

    EXPECT_EQ(encodeJSONBytes(EmptyRequest{}), "{}");
    EXPECT_EQ(encodeJSONBytes(SSOExchangeRequest{QStringLiteral("c"), QStringLiteral("r"), QStringLiteral("v")}),
              R"({"code":"c","redirectUri":"r","codeVerifier":"v"})");
    EXPECT_THROW(decodeJSONBytes<SSOLoginResponse>(R"({"token":"t","cognitoUserId":"c","profileRequired":false})"),
                 JSONDecodingError);
    // The opened bracket in the host is never closed, so the text is no valid URL, and that counts
    // as a decoding failure rather than giving an empty URL.
    EXPECT_THROW(decodeJSONBytes<SSOAuthorizeResponse>(R"({"url":"http://[bad"})"), JSONDecodingError);
}

// The first usable source wins: the environment value, the URL from the bundle, then the
// environment name from the bundle. An empty value or one without a scheme and host, like
// "/just/a/path", is passed over. Names ignore case, and an unknown one such as "staging" means
// production.
TEST(APIEnvironment, ChoosesTheServiceRoot)
{
    using E = APIEnvironment;
    const auto custom = [](const char* url) { return E::custom(QUrl(QString::fromLatin1(url))); };
    struct Case {
        std::optional<QString> environment, bundleURL, bundleName;
        APIEnvironment expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("http://127.0.0.1:9000"), QStringLiteral("https://bundle.example"), QStringLiteral("test"),
         custom("http://127.0.0.1:9000")},
        {QString(), QStringLiteral("https://bundle.example"), std::nullopt, custom("https://bundle.example")},
        {QStringLiteral("/just/a/path"), std::nullopt, std::nullopt, E::production()},
        {QStringLiteral("ftp://files.example"), std::nullopt, std::nullopt, custom("ftp://files.example")},
        {std::nullopt, std::nullopt, QStringLiteral("TeSt"), E::development()},
        {std::nullopt, std::nullopt, QStringLiteral("Development"), E::development()},
        {std::nullopt, std::nullopt, QStringLiteral("staging"), E::production()},
        {std::nullopt, std::nullopt, std::nullopt, E::production()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(E::choose(c.environment, c.bundleURL, c.bundleName), c.expected)
            << c.environment.value_or(QStringLiteral("-")).toStdString();
    EXPECT_EQ(E::development().baseURL().scheme(), QStringLiteral("https"));
    EXPECT_EQ(E::production().baseURL().scheme(), QStringLiteral("https"));
    // Endpoint paths bring their own leading "/api", so the root must not have a path of its own.
    EXPECT_TRUE(E::production().baseURL().path().isEmpty());
}

// The executable itself is never created, which shows that the bundle is found from the path
// alone.
TEST(APIEnvironment, ReadsTheBundleInformation)
{
    KestraneTestSupport::TemporaryFolder folder;
    QDir(folder.path()).mkpath(QStringLiteral("Kestrane.app/Contents/MacOS"));
    QFile info(folder.filePath(QStringLiteral("Kestrane.app/Contents/Info.json")));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    // KestraneAPIEnvironment is a number here on purpose: a member of the wrong type must be
    // ignored without spoiling the others.
    info.write(R"({"CFBundleShortVersionString":"2.5.0","CFBundleVersion":"812","KestraneAPIEnvironment":42,
                   "KestraneAPIBaseURL":"https://bundle.example"})");
    // Closing writes out the buffered text; the bundle is read right after this.
    info.close();
    const auto bundle = KestranePlatform::ApplicationBundle::containing(folder.filePath(QStringLiteral("Kestrane.app/Contents/MacOS/KestraneMac")));
    EXPECT_EQ(APIEnvironment::fromBundle(bundle, std::nullopt), APIEnvironment::custom(QUrl(QStringLiteral("https://bundle.example"))));
    EXPECT_EQ(APIClientMetadata::fromBundle(bundle), (APIClientMetadata{QStringLiteral("2.5.0"), QStringLiteral("812")}));

    // Without a bundle around the path the defaults apply: production, with "0" for both version
    // and build.
    const auto bare = KestranePlatform::ApplicationBundle::containing(folder.filePath(QStringLiteral("elsewhere/tool")));
    EXPECT_EQ(APIEnvironment::fromBundle(bare, std::nullopt), APIEnvironment::production());
    EXPECT_EQ(APIClientMetadata::fromBundle(bare), (APIClientMetadata{QStringLiteral("0"), QStringLiteral("0")}));
}

// The whole text must be one signed 64-bit number. Anything else, including a leading space or a
// lone sign, gives 0, as does a missing text. One past the largest value also gives 0 and is not
// clamped.
TEST(APIEnvironment, BuildNumbers)
{
    const std::vector<std::pair<std::optional<QString>, qint64>> cases{
        {QStringLiteral("812"), 812},
        {QStringLiteral("+7"), 7},
        {QStringLiteral("-3"), -3},
        {QStringLiteral("1.2.3"), 0},
        {QString(), 0},
        {QStringLiteral("+"), 0},
        {std::nullopt, 0},
        {QStringLiteral("9223372036854775807"), 9223372036854775807LL},
        {QStringLiteral("9223372036854775808"), 0},
        {QStringLiteral("-9223372036854775808"), std::numeric_limits<qint64>::min()},
        {QStringLiteral(" 12"), 0},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(parseBuildNumber(text), number) << text.value_or(QStringLiteral("<none>")).toStdString();
}
