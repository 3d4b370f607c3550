/*
 * Gives API client tests a fixture with a scripted loopback server, a credential store of their
 * own and a client joined to both. The constructor saves a signed-in session before the test body
 * runs, and the destructor clears the store again. Tests script answers on the server, run client
 * tasks to completion through run, and catch expected failures with apiError. The free functions
 * build artifact JSON to use as answers.
 */
#pragma once

#include "APITestSupport.h"

#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

namespace KestraneMacTests {

// A client of a scriptable loopback server, signed in as "user-1" with a
// session that needs no refresh.
class ArtifactAPITest : public ::testing::Test {
protected:
    // The client is given the server's address, the store and a pointer to the network manager, so
    // those members must be constructed first. The declaration order below ensures this, not the
    // order written here.
    ArtifactAPITest()
        : store(makeTestCredentialStore())
        , client(server.baseURL(), store, &network, KestraneMac::APIClientMetadata{QStringLiteral("1.0"), QStringLiteral("7")})
    {
        KestraneMac::AuthSession session;
        session.token = idToken(QStringLiteral("user-1"));
        session.refreshToken = QStringLiteral("refresh-1");
        // One hour ahead, so the token counts as current while a test runs.
        session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
        KestraneTestSupport::runTask(store->save(session));
    }
    // The members still exist while this body runs, so the store can be used for its own cleanup.
    ~ArtifactAPITest() override { clearTestKeychain(*store); }

    // The next refresh is answered with a new token.
    void answerRefresh()
    {
        // The nonce "2" makes this token's text differ from the one saved at construction, which
        // has the default nonce "1". A test can thus tell which of them a request carried.
        KestraneFoundation::Json body{{"token", idToken(QStringLiteral("user-1"), QStringLiteral("2")).toStdString()},
                                      {"refreshToken", "refresh-2"},
                                      {"expiresIn", 3600}};
        server.on("POST", QStringLiteral("/api/auth/refresh"),
                  KestraneTestSupport::ScriptedResponse::json(200, KestraneFoundation::serializeJSON(body)));
    }

    // Runs f and returns the KestraneAPIError it throws, so that a test can inspect it. Exceptions
    // of other types pass through to the test.
    template <class F>
    KestraneMac::KestraneAPIError apiError(F&& f)
    {
        try {
            f();
        } catch (const KestraneMac::KestraneAPIError& error) {
            return error;
        }
        // Records a failure without stopping the test. The error returned next only satisfies the
        // return type.
        ADD_FAILURE() << "no KestraneAPIError";
        return KestraneMac::KestraneAPIError::invalidResponse();
    }

    template <class T>
    T run(QCoro::Task<T>&& task)
    {
        return KestraneTestSupport::runTask(std::move(task));
    }
    // The template above would also need a value to return, so tasks without a result have this
    // overload.
    void run(QCoro::Task<void>&& task) { KestraneTestSupport::runTask(std::move(task)); }

    KestraneTestSupport::LoopbackHTTPServer server;
    QNetworkAccessManager network;
    std::shared_ptr<KestraneMac::CredentialStore> store;
    // Declared last so that it is destroyed first, while the network manager it points to still
    // exists.
    KestraneMac::KestraneAPIClient client;
};

// A minimal artifact answer.
inline KestraneFoundation::Json artifactJSON(const std::string& id)
{
    auto json = KestraneFoundation::Json::parse(R"({"type":"note","source":"desktop_capture","title":"T","status":"ready",
        "tags":[],"timestamp":"2024-05-01T10:00:00Z","createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-01T10:00:00Z"})");
    // The id is added after parsing, so the fixed text needs no escaping for it.
    json["artifactId"] = id;
    return json;
}

// Puts the artifact under an "artifact" key, as in {"artifact": {...}}, and returns the bytes for
// a scripted answer.
inline QByteArray wrappedArtifact(const std::string& id)
{
    return KestraneFoundation::serializeJSON(KestraneFoundation::Json{{"artifact", artifactJSON(id)}});
}

} // namespace KestraneMacTests
