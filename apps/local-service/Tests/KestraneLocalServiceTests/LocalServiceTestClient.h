#pragma once

#include <KestraneLocalService/LocalService.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QWebSocket>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace KestraneLocalServiceTests {

// One answer of the service: status, raw body, JSON body (null when not JSON) and headers.
struct ServiceReply {
    int status = 0;
    QByteArray body;
    KestraneFoundation::Json json;
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& lowerCaseName) const;
};

// Talks HTTP to an in-process service over loopback, as a signed-in user.
class ServiceClient {
public:
    explicit ServiceClient(QUrl base) : m_base(std::move(base)) {}

    void setToken(QString token) { m_token = std::move(token); }

    // A null body sends none.
    ServiceReply send(const QByteArray& method, const QString& target, const KestraneFoundation::Json& body = nullptr,
                      std::optional<QString> token = std::nullopt, const QList<QPair<QByteArray, QByteArray>>& headers = {});
    ServiceReply get(const QString& target) { return send("GET", target); }
    ServiceReply post(const QString& target, const KestraneFoundation::Json& body) { return send("POST", target, body); }
    // A page a browser would open: absolute URL, no token.
    ServiceReply getAbsolute(const QUrl& url);

private:
    ServiceReply perform(const QByteArray& method, const QUrl& url, const KestraneFoundation::Json& body,
                         const QString& token, const QList<QPair<QByteArray, QByteArray>>& headers = {});

    QUrl m_base;
    QString m_token;
    QNetworkAccessManager m_network;
};

// A fresh service in a temporary data folder, with one signed-in user.
class LocalServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Signs the test user in and keeps the token for every request.
    void signIn();
    // Stops the service and starts it again on the same data folder, on
    // another port (the old one is held while the new one is chosen), and
    // signs in again.
    void restartService();

    // Set before SetUp: a new account also gets the sample notes.
    bool withSampleNotes = false;

    KestraneLocalService::LocalService& service() { return *m_service; }
    ServiceClient& client() { return *m_client; }
    const QString& userId() const { return m_userId; }

private:
    KestraneTestSupport::TemporaryFolder m_folder;
    std::unique_ptr<KestraneLocalService::LocalService> m_service;
    std::unique_ptr<ServiceClient> m_client;
    QString m_userId;
};

// A WebSocket to one of the service's paths: sends JSON, collects the JSON
// messages it receives.
class ServiceSocket {
public:
    // Opens ws://<base's host and port><path> and waits until it is connected.
    ServiceSocket(QUrl base, const QString& path);

    void send(const KestraneFoundation::Json& message);
    // Waits for the next message, after those already found, of this type
    // that matches the predicate; returns it (null when none came).
    KestraneFoundation::Json waitFor(const std::string& type,
                                     const std::function<bool(const KestraneFoundation::Json&)>& match = {});

    QWebSocket socket;
    std::vector<KestraneFoundation::Json> messages;
    std::size_t seen = 0;
};

} // namespace KestraneLocalServiceTests
