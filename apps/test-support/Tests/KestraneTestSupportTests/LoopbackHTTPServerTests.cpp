/*
 * Checks the loopback server by sending it real requests through QNetworkAccessManager and
 * comparing what the client received with what the server recorded. Client and server share the
 * test's thread, so replies arrive only while runTask() turns the event loop.
 */
#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

using namespace KestraneTestSupport;

namespace {

// Returns the finished reply whether it succeeded or not, so callers can check a 404 or a dropped
// connection. The reply is also a child of the manager: declare the manager first, so that the
// reply is destroyed before it and not deleted twice.
std::unique_ptr<QNetworkReply> send(QNetworkAccessManager& manager, const QByteArray& method, const QUrl& url,
                                    const QByteArray& body = {})
{
    QNetworkRequest request(url);
    request.setRawHeader("X-Test", "yes");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, body));
    runTask(KestraneFoundation::awaitReply(reply.get()));
    return reply;
}

} // namespace

TEST(LoopbackHTTPServer, RecordsRequestsAndPlaysResponsesInOrder)
{
    LoopbackHTTPServer server;
    // Two responses are scripted for three requests: the third is expected to get the last one,
    // 409, again.
    server.on("POST", "/items", std::vector<ScriptedResponse>{ScriptedResponse::json(201, R"({"n":1})"),
                                                            ScriptedResponse::json(409, R"({"n":2})")});
    QNetworkAccessManager manager;
    const QUrl url = server.baseURL().resolved(QUrl("/items?x=a%2Fb"));
    auto first = send(manager, "POST", url, R"({"a":1})");
    auto second = send(manager, "POST", url, "{}");
    auto third = send(manager, "POST", url, "{}");
    EXPECT_EQ(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    EXPECT_EQ(second->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 409);
    EXPECT_EQ(third->readAll(), R"({"n":2})");

    // This has to stop the test on failure, as first() must not be called on an empty list.
    ASSERT_EQ(server.requests().size(), 3);
    const RecordedRequest r = server.requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/items");
    // The query is expected exactly as sent, with %2F not decoded to a slash.
    EXPECT_EQ(r.query, "x=a%2Fb");
    // The header went out as X-Test, so this lookup also checks that case is ignored.
    EXPECT_EQ(r.header("x-test"), "yes");
    EXPECT_EQ(r.body, R"({"a":1})");

    auto missing = send(manager, "GET", server.baseURL().resolved(QUrl("/nothing")));
    EXPECT_EQ(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
}

TEST(LoopbackHTTPServer, DropsConnectionsAndStreamsEvents)
{
    LoopbackHTTPServer server;
    server.on("GET", "/drop", ScriptedResponse::dropped());
    server.on("GET", "/events", ScriptedResponse::eventStream({{"data: one\n\n", 0}, {"data: two\n\n", 50}}));
    QNetworkAccessManager manager;
    auto dropped = send(manager, "GET", server.baseURL().resolved(QUrl("/drop")));
    EXPECT_NE(dropped->error(), QNetworkReply::NoError);

    QNetworkRequest request(server.baseURL().resolved(QUrl("/events")));
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QList<QByteArray> pieces;
    // Connected before the event loop runs, so the first piece cannot be missed.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] { pieces.append(reply->readAll()); });
    runTask(KestraneFoundation::awaitReply(reply.get()));
    EXPECT_EQ(pieces.join(), "data: one\n\ndata: two\n\n");
    // The joined text would be the same had both events come in one read; only the number of
    // pieces shows that they were streamed.
    EXPECT_GE(pieces.size(), 2); // arrived in separate reads
}
