// A reply ends once: one that has failed and is about to report its end is
// not aborted on top of it, whoever lets go of it in between.
#include <KestranePlatform/NetworkByteStream.h>

#include <KestraneFoundation/Cancellation.h>

#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/MessageLog.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace NetworkReplyEndTests {

using namespace KestraneTestSupport;

bool reportsAnEndTwice(const MessageLog& messages)
{
    for (const auto& line : messages.lines())
        if (line.text.contains(QStringLiteral("this method must only be called once")))
            return true;
    return false;
}

// Streams of the service feed from a loopback server.
class NetworkReplyEnd : public ::testing::Test {
protected:
    std::unique_ptr<KestraneFoundation::HTTPByteStream> openStream(const QString& path)
    {
        KestraneFoundation::HTTPStreamRequest request;
        request.url = server.baseURL().resolved(QUrl(path));
        request.idleTimeout = std::chrono::seconds(45);
        return runTask(open(request, {}));
    }
    // The one reply the streams have open.
    QNetworkReply* onlyReply()
    {
        const auto replies = network.findChildren<QNetworkReply*>();
        return replies.size() == 1 ? replies.front() : nullptr;
    }

    LoopbackHTTPServer server;
    QNetworkAccessManager network;
    KestraneFoundation::HTTPByteStreamOpener open =
        KestranePlatform::networkByteStreamOpener(&network, KestranePlatform::NetworkByteStreamMode::serviceFeed);
};

// The reader drops a stream whose answer (a 404 that the service ends by
// closing) has just failed: the failure is the reply's end, not a cancellation.
TEST_F(NetworkReplyEnd, AStreamDroppedAsItsAnswerFailsEndsItOnce)
{
    ScriptedResponse gone = ScriptedResponse::eventStream({{QByteArrayLiteral("not here"), 0}}, true);
    gone.status = 404;
    server.on("GET", QStringLiteral("/gone"), gone);
    std::unique_ptr<KestraneFoundation::HTTPByteStream> stream = openStream(QStringLiteral("/gone"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openStreamCount() == 1; }, 5000));
    QNetworkReply* reply = onlyReply();
    ASSERT_NE(reply, nullptr);
    ASSERT_FALSE(reply->isFinished());

    MessageLog messages;
    bool failed = false;
    QObject::connect(reply, &QNetworkReply::errorOccurred, reply, [&] {
        failed = true;
        stream.reset();
    });
    server.closeStreams();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed; }, 5000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(reportsAnEndTwice(messages)) << messages.text().toStdString();
}

// The reader drops a stream as soon as its status tells it to go (a 503 or
// a 401, as the push channel does): the rest of the answer, on its way from
// the network thread by then, is the reply's end, never an end on top of an
// abort. The window is narrow, so the drop is repeated.
TEST_F(NetworkReplyEnd, AStreamDroppedOnItsStatusEndsItOnce)
{
    server.on("GET", QStringLiteral("/busy"), ScriptedResponse::json(503, "{}"));

    MessageLog messages;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::unique_ptr<KestraneFoundation::HTTPByteStream> stream = openStream(QStringLiteral("/busy"));
        ASSERT_EQ(stream->statusCode(), 503);
        QPointer<QNetworkReply> reply(onlyReply());
        ASSERT_FALSE(reply.isNull());
        stream.reset();
        // Until the dropped reply is gone, whatever the network thread still
        // sent it has been delivered.
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply.isNull(); }, 5000));
    }
    EXPECT_FALSE(reportsAnEndTwice(messages)) << messages.text().toStdString();
}

// A stream let go of while its answer is still open, whether dropped or
// stopped in a read, hangs up its connection.
TEST_F(NetworkReplyEnd, AStreamLetGoOfHangsUpItsConnection)
{
    server.on("GET", QStringLiteral("/feed"), ScriptedResponse::eventStream({{QByteArrayLiteral(": hi\n\n"), 0}}, true));

    std::unique_ptr<KestraneFoundation::HTTPByteStream> dropped = openStream(QStringLiteral("/feed"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openStreamCount() == 1; }, 5000));
    dropped.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openStreamCount() == 0; }, 5000)) << "a dropped stream";

    std::unique_ptr<KestraneFoundation::HTTPByteStream> stopped = openStream(QStringLiteral("/feed"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openStreamCount() == 1; }, 5000));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(runTask(stopped->read(stop.get_token())), KestraneFoundation::CancellationError);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openStreamCount() == 0; }, 5000)) << "a stopped read";
}

} // namespace NetworkReplyEndTests
