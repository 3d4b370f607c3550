// A reply ends once: one that has failed and is about to report its end is
// not aborted on top of it, whoever lets go of it in between.
#include <KestranePlatform/NetworkByteStream.h>

#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/MessageLog.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <gtest/gtest.h>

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

// The reader drops a stream whose answer (a 404 that the service ends by
// closing) has just failed: the failure is the reply's end, not a cancellation.
TEST(NetworkReplyEnd, AStreamDroppedAsItsAnswerFailsEndsItOnce)
{
    LoopbackHTTPServer server;
    ScriptedResponse gone = ScriptedResponse::eventStream({{QByteArrayLiteral("not here"), 0}}, true);
    gone.status = 404;
    server.on("GET", QStringLiteral("/gone"), gone);
    QNetworkAccessManager network;
    const auto open = KestranePlatform::networkByteStreamOpener(&network, KestranePlatform::NetworkByteStreamMode::serviceFeed);
    KestraneFoundation::HTTPStreamRequest request;
    request.url = server.baseURL().resolved(QUrl(QStringLiteral("/gone")));
    std::unique_ptr<KestraneFoundation::HTTPByteStream> stream = runTask(open(request, {}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openStreamCount() == 1; }, 5000));
    const auto replies = network.findChildren<QNetworkReply*>();
    ASSERT_EQ(replies.size(), 1);
    QNetworkReply* reply = replies.front();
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

} // namespace NetworkReplyEndTests
