/*
 * Lets tests send real HTTP requests to a service running in their own process, one at a time. The
 * constructor writes the settings with the accounts before it starts the service, and requests
 * then go through the URL form of send. That asks bearer for the account's token, and bearer in
 * turn signs in through send with no account, which ends the recursion. Results come back as an
 * Answer, a copy that stays valid after the network reply is gone. Waiting runs a Qt event loop,
 * so the application object must exist first.
 */
#pragma once

#include <KestraneLocalService/LocalAuth.h>
#include <KestraneLocalService/LocalService.h>

#include <KestraneFoundation/AtomicFile.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace KestraneLocalServiceTests {

using KestraneFoundation::Json;

struct Answer {
    // Stays 0 when no HTTP status arrived, as with a dropped connection. The error field then says
    // what happened.
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;

    // Parses the body anew at each call, so keep the result when several members are needed.
    Json json() const { return KestraneFoundation::parseJSON(body); }
    QByteArray header(const QByteArray& name) const
    {
        // HTTP header names do not depend on case. The first match is returned, and a missing
        // header gives an empty array.
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

// The local service in-process on a free loopback port with its own data
// folder and two accounts, "user-1" and "user-2", and a small synchronous
// client for it that signs in as either.
class ArtifactServiceHarness {
public:
    ArtifactServiceHarness()
    {
        const QString data = m_folder.filePath(QStringLiteral("data"));
        Json accounts = Json::array();
        for (const char* id : {"user-1", "user-2"}) {
            accounts.push_back({{"userId", id},
                                {"username", std::string(id) + "@kestrane.test"},
                                {"passwordHash", KestraneLocalService::hashPassword(QString::fromLatin1(id) + QStringLiteral("-password")).toStdString()}});
        }
        Json settings = {{"auth", {{"accounts", accounts}}}};
        KestraneFoundation::writeFileAtomically(data + QStringLiteral("/settings.json"), KestraneFoundation::serializeJSON(settings));
        // Port 0 lets the system choose a free port, so the address is known only once the service
        // has started.
        m_service = std::make_unique<KestraneLocalService::LocalService>(
            KestraneLocalService::LocalService::Options{QHostAddress::LocalHost, 0, data});
        QString error;
        // A constructor cannot use ASSERT, which returns a value-less failure from a test
        // function, so a failed start is recorded and construction goes on.
        if (!m_service->start(&error))
            ADD_FAILURE() << error.toStdString();
    }

    KestraneLocalService::LocalService& service() { return *m_service; }
    QUrl url(const QString& path) const { return m_service->url().resolved(QUrl(path)); }

    // "Bearer " and an ID token of the account, signed in once per account.
    QByteArray bearer(const QString& account)
    {
        // The reference stays good during the nested send, since a std::map does not move its
        // entries. A failed sign-in leaves the token empty, so the next call tries again.
        auto& token = m_tokens[account];
        if (token.isEmpty()) {
            Json login = {{"username", (account + QStringLiteral("@kestrane.test")).toStdString()},
                          {"password", (account + QStringLiteral("-password")).toStdString()}};
            const Answer answer = send("POST", url(QStringLiteral("/api/auth/login")), KestraneFoundation::serializeJSON(login), {}, QString());
            token = QByteArray::fromStdString(answer.json().value("token", std::string()));
            EXPECT_FALSE(token.isEmpty()) << answer.body.toStdString();
        }
        return "Bearer " + token;
    }

    Answer send(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                const QList<QPair<QByteArray, QByteArray>>& headers = {}, const QString& account = QStringLiteral("user-1"))
    {
        QNetworkRequest request(url);
        // The first request of an account makes a complete sign-in request here before its own is
        // sent.
        if (!account.isEmpty())
            request.setRawHeader("Authorization", bearer(account));
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // Set last, so a header given by the caller replaces the one set above, Authorization and
        // Content-Type included.
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        // A null body sends the request without one, while an empty but non-null body is sent with
        // length zero and no content type.
        QNetworkReply* reply = body.isNull() ? m_network.sendCustomRequest(request, method)
                                             : m_network.sendCustomRequest(request, method, body);
        // The answer itself is waited for: a sign-in's password check alone
        // may take seconds on a loaded machine. The bound only keeps a service
        // that never answers from hanging the test.
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            // The loop is the timer's receiver, so a timer still pending when the answer arrives
            // dies with the loop.
            QTimer::singleShot(answerBoundMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // Still unfinished here means that the time limit ended the loop. Aborting finishes the
        // reply with an error, so the lines below can read it like any other.
        if (!reply->isFinished()) {
            ADD_FAILURE() << method.toStdString() << " " << url.path().toStdString() << " had no answer within "
                          << answerBoundMs / 1000 << " s";
            reply->abort();
        }
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        answer.headers = reply->rawHeaderPairs();
        answer.error = reply->error();
        // Deleted only after status, body, headers and error have been copied out.
        reply->deleteLater();
        // A connection the service dropped must not be reused by the next request.
        if (answer.error != QNetworkReply::NoError && answer.status == 0)
            m_network.clearConnectionCache();
        return answer;
    }

    Answer send(const QByteArray& method, const QString& path, const QByteArray& body = {},
                const QList<QPair<QByteArray, QByteArray>>& headers = {}, const QString& account = QStringLiteral("user-1"))
    {
        return send(method, url(path), body, headers, account);
    }

    // Creates an artifact and returns its id.
    QString createArtifact(const QString& title = QStringLiteral("Audio capture"), bool deferProcessing = true,
                           const QString& account = QStringLiteral("user-1"), const QString& tag = QStringLiteral("capture"))
    {
        Json body = Json::parse(R"({"type":"audio_recording","source":"desktop_capture","shouldSaveRecording":true})");
        body["title"] = title.toStdString();
        // The default title counts as generated and any other as the user's, so "Gate 2" would be
        // sent with "user".
        body["titleSource"] = title == QLatin1String("Audio capture") ? "generated" : "user";
        body["deferProcessing"] = deferProcessing;
        body["tags"] = Json::array({tag.toStdString()});
        const Answer answer = send("POST", QStringLiteral("/api/v3/artifacts"), KestraneFoundation::serializeJSON(body), {}, account);
        EXPECT_EQ(answer.status, 201) << answer.body.toStdString();
        return QString::fromStdString(answer.json()["artifact"]["artifactId"].get<std::string>());
    }

private:
    static constexpr int answerBoundMs = 180000;

    // Members are destroyed in reverse order: the network client first, then the service, and the
    // folder last, so the folder outlives the service that works in it.
    KestraneTestSupport::TemporaryFolder m_folder;
    std::map<QString, QByteArray> m_tokens;
    std::unique_ptr<KestraneLocalService::LocalService> m_service;
    QNetworkAccessManager m_network;
};

} // namespace KestraneLocalServiceTests
