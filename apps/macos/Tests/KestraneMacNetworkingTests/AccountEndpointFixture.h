/*
 * Gives account tests a client that is already signed in and talks to a scriptable server on the
 * same machine. Time comes from a manual clock and the session lives in a test credential store,
 * so expiry is under the test's control. A test scripts the server, runs a call through run or
 * apiError, then inspects what arrived with targets.
 */
#pragma once

#include <KestraneMacTestSupport/APITestSupport.h>

#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/ManualClock.h>

#include <gtest/gtest.h>

#include <QNetworkAccessManager>

#include <functional>
#include <optional>

namespace KestraneMacTests {

// A signed-in client against a scriptable loopback server.
class AccountEndpointTest : public ::testing::Test {
protected:
    // The client is built from the server, store and network, so these must stay declared before
    // it.
    AccountEndpointTest()
        : store(makeTestCredentialStore())
        , client(server.baseURL(), store, &network, KestraneMac::APIClientMetadata{QStringLiteral("1.0"), QStringLiteral("1")})
    {
        client.setClock(clock.clock());
        KestraneMac::AuthSession session;
        session.token = idToken(QStringLiteral("user-1"));
        session.refreshToken = QStringLiteral("refresh-1");
        // Expiry is counted from the manual clock, so the token stays valid until a test moves
        // that clock an hour.
        session.expiresAt = clock.now().addSecs(3600);
        KestraneTestSupport::runTask(store->save(session));
    }
    // This body runs before the members are destroyed, so the store still exists.
    ~AccountEndpointTest() override { clearTestKeychain(*store); }

    template <class T>
    T run(QCoro::Task<T>&& task)
    {
        return KestraneTestSupport::runTask(std::move(task));
    }

    // The KestraneAPIError a call ends with; a test failure when it ends otherwise.
    KestraneMac::KestraneAPIError apiError(const std::function<void()>& call)
    {
        // Exceptions of other types pass through and fail the test by themselves.
        try {
            call();
        } catch (const KestraneMac::KestraneAPIError& error) {
            return error;
        }
        // ADD_FAILURE does not leave the function, so some error must still be returned; the test
        // has failed whatever the caller compares it with.
        ADD_FAILURE() << "no KestraneAPIError";
        return KestraneMac::KestraneAPIError::requestTimedOut();
    }

    // Request targets of one method and path, in arrival order.
    QStringList targets(const QByteArray& method, const QString& path) const
    {
        QStringList out;
        for (const auto& r : server.requests(method, path))
            out << QString::fromUtf8(r.rawTarget);
        return out;
    }

    KestraneTestSupport::LoopbackHTTPServer server;
    QNetworkAccessManager network;
    KestraneTestSupport::ManualClock clock{QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53, 789), Qt::UTC)};
    std::shared_ptr<KestraneMac::CredentialStore> store;
    KestraneMac::KestraneAPIClient client;
};

} // namespace KestraneMacTests
