/*
 * Gives service tests a fixture with an in-process service, an HTTP client and a WebSocket client.
 * Qt's network calls report back through events, so each request or wait runs an event loop until
 * its result is there, and tests can be written as straight sequences. The fixture writes the
 * accounts to settings.json, starts the service, builds a client on the port it got and signs in;
 * the token then stays in the client for later requests. A restart keeps the data folder but needs
 * a new client and a new token.
 */
#include "LocalServiceTestClient.h"

#include <KestraneLocalService/LocalAuth.h>

#include <KestraneFoundation/AtomicFile.h>

#include <QEventLoop>
#include <QTest>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>

namespace KestraneLocalServiceTests {

using namespace KestraneFoundation;

// Only the received names are lower-cased, so an argument with a capital letter never matches. A
// missing header gives an empty array, just like a header with an empty value.
QByteArray ServiceReply::header(const QByteArray& lowerCaseName) const
{
    for (const auto& [name, value] : headers) {
        if (name.toLower() == lowerCaseName)
            return value;
    }
    return {};
}

// The token has three cases: nullopt uses the stored one, an empty string sends no Authorization
// header, and any other value replaces the stored one for this request only.
ServiceReply ServiceClient::send(const QByteArray& method, const QString& target, const Json& body,
                                 std::optional<QString> token, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    return perform(method, m_base.resolved(QUrl(target)), body, token.value_or(m_token), headers);
}

ServiceReply ServiceClient::getAbsolute(const QUrl& url) { return perform("GET", url, nullptr, QString()); }

ServiceReply ServiceClient::perform(const QByteArray& method, const QUrl& url, const Json& body,
                                    const QString& token, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // Redirects are handed back as they are, so a test can check the 3xx status and the Location
    // header instead of the page behind them.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QByteArray bytes;
    // Only null means no body. An empty JSON object is still sent, as "{}" with its content type.
    const bool hasBody = !body.is_null();
    if (hasBody) {
        bytes = serializeJSON(body);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    QNetworkReply* reply = hasBody ? m_network.sendCustomRequest(request, method, bytes) : m_network.sendCustomRequest(request, method);
    QEventLoop loop;
    // The finished signal also follows a failed request, so the loop ends then too; the status is
    // 0 if no HTTP answer came.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();

    ServiceReply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    // An answer that is not JSON, such as a page or a file, is no error here: json stays null and
    // the raw body remains for the test.
    try {
        out.json = parseJSON(out.body);
    } catch (const JSONDecodingError&) {
        out.json = nullptr;
    }
    reply->deleteLater();
    return out;
}

void LocalServiceTest::SetUp()
{
    ASSERT_TRUE(m_folder.isValid());
    // Two accounts of the organisation; the tests sign in as the first.
    Json accounts = Json::array();
    accounts.push_back({{"userId", "user-ada"}, {"username", "ada@example.com"}, {"fullName", "Ada Quinn"},
                        {"passwordHash", KestraneLocalService::hashPassword(QStringLiteral("ada-password")).toStdString()}});
    accounts.push_back({{"userId", "user-ben"}, {"username", "ben@example.com"},
                        {"passwordHash", KestraneLocalService::hashPassword(QStringLiteral("ben-password")).toStdString()}});
    // Must be written before the service starts, so that the accounts are there for the sign-in at
    // the end.
    writeFileAtomically(m_folder.filePath(QStringLiteral("settings.json")), serializeJSON(Json{{"auth", {{"accounts", accounts}}}}));
    // Port 0 lets the system pick a free port, so the client can only be built from url() after
    // start().
    m_service = std::make_unique<KestraneLocalService::LocalService>(
        KestraneLocalService::LocalService::Options{QHostAddress::LocalHost, 0, m_folder.path(), true, withSampleNotes});
    QString error;
    ASSERT_TRUE(m_service->start(&error)) << error.toStdString();
    m_client = std::make_unique<ServiceClient>(m_service->url());
    signIn();
}

void LocalServiceTest::restartService()
{
    // Has to be read before the service is destroyed below, which also frees the port for the
    // placeholder to take.
    const quint16 oldPort = m_service->port();
    m_client.reset();
    m_service.reset();
    QTcpServer held;
    // Listening on the old port until this method returns keeps the system from handing it out
    // again, so addresses that still carry the old port can't work by chance.
    held.listen(QHostAddress::LocalHost, oldPort);
    m_service = std::make_unique<KestraneLocalService::LocalService>(
        KestraneLocalService::LocalService::Options{QHostAddress::LocalHost, 0, m_folder.path(), true, withSampleNotes});
    QString error;
    ASSERT_TRUE(m_service->start(&error)) << error.toStdString();
    ASSERT_NE(m_service->port(), oldPort);
    m_client = std::make_unique<ServiceClient>(m_service->url());
    signIn();
}

void LocalServiceTest::TearDown()
{
    m_client.reset();
    m_service.reset();
}

// A failed ASSERT here returns from this method only, not from its caller. SetUp and
// restartService both call it as their last step, so nothing in them runs on without a token.
void LocalServiceTest::signIn()
{
    // The empty token keeps an earlier sign-in's token from going out with the login.
    const auto login = m_client->send("POST", QStringLiteral("/api/auth/login"),
                                      {{"username", "ada@example.com"}, {"password", "ada-password"}}, QString());
    ASSERT_EQ(login.status, 200) << login.body.toStdString();
    m_userId = QStringLiteral("user-ada");
    m_client->setToken(QString::fromStdString(login.json["token"].get<std::string>()));
    // The service meets a user on the first authorised request.
    ASSERT_EQ(m_client->get(QStringLiteral("/api/v3/users/me")).status, 200);
}

ServiceSocket::ServiceSocket(QUrl base, const QString& path)
{
    base.setScheme(QStringLiteral("ws"));
    base.setPath(path);
    // Connected before the socket opens, so that a message sent right upon connection is not lost.
    // The handler captures this, so the object must stay where it was built.
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
        messages.push_back(KestraneFoundation::parseJSON(text.toUtf8()));
    });
    socket.open(base);
    // EXPECT is used because gtest's ASSERT macros return from the function, which a constructor
    // does not allow.
    EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000)) << path.toStdString();
}

void ServiceSocket::send(const KestraneFoundation::Json& message)
{
    socket.sendTextMessage(QString::fromUtf8(KestraneFoundation::serializeJSON(message)));
}

// A match moves seen past it, so earlier messages that were skipped can't be found later. With
// messages of types a and b waiting, asking for b sets seen to 2, and asking for a then waits for
// a new one. A timeout leaves seen unchanged.
KestraneFoundation::Json ServiceSocket::waitFor(const std::string& type,
                                                const std::function<bool(const KestraneFoundation::Json&)>& match)
{
    KestraneFoundation::Json found;
    // The check runs once before any waiting, so a message that has already arrived is found at
    // once; new ones are added while qWaitFor processes events.
    const bool ok = QTest::qWaitFor(
        [&] {
            for (std::size_t i = seen; i < messages.size(); ++i) {
                if (messages[i]["type"] == type && (!match || match(messages[i]))) {
                    found = messages[i];
                    seen = i + 1;
                    return true;
                }
            }
            return false;
        },
        10000);
    EXPECT_TRUE(ok) << "no " << type;
    return found;
}

} // namespace KestraneLocalServiceTests
