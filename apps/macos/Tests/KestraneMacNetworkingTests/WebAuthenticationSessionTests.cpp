/*
 * Tests the browser sign-in: a session opens a URL and waits until a callback of the expected
 * scheme is delivered, a newer sign-in replaces it, or a stop is requested. The opener is replaced
 * throughout, so no browser starts. The forwarder tests pass a callback to the registered
 * receiver, which hands it to its session.
 */
#include <KestraneMac/Networking/GoogleSSO.h>
#include <KestraneMac/Networking/WebAuthenticationSession.h>

#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QTimer>

using namespace KestraneMac;
using namespace KestraneFoundation;
using KestraneTestSupport::runTask;

TEST(WebAuthenticationSession, ReturnsTheCallbackOfItsScheme)
{
    WebAuthenticationSession session;
    QUrl opened;
    session.setOpener([&](const QUrl& url) {
        opened = url;
        return true;
    });
    // Nobody is waiting yet, so the callback is refused and not kept for the later sign-in.
    EXPECT_FALSE(session.deliverCallback(QUrl(QStringLiteral("dravenlok://auth/sso/callback?code=early"))));

    auto signIn = session.authenticate(QUrl(QStringLiteral("http://127.0.0.1:1/__local/google/sign-in?request=r")),
                                       QString::fromLatin1(googleSSOCallbackScheme));
    // The URL is opened by the call itself, before the task is awaited.
    EXPECT_EQ(opened, QUrl(QStringLiteral("http://127.0.0.1:1/__local/google/sign-in?request=r")));
    EXPECT_TRUE(session.isWaiting());
    // A foreign scheme is refused without ending the wait.
    EXPECT_FALSE(session.deliverCallback(QUrl(QStringLiteral("https://elsewhere.example/?code=x"))));
    const QUrl callback(QStringLiteral("dravenlok://auth/sso/callback?code=abc&state=s"));
    // The timer fires only once runTask runs the event loop, so the callback arrives during the
    // wait.
    QTimer::singleShot(10, [&] { EXPECT_TRUE(session.deliverCallback(callback)); });
    EXPECT_EQ(runTask(std::move(signIn)), callback);
    EXPECT_FALSE(session.isWaiting());
}

TEST(WebAuthenticationSession, ANewSignInOrACancellationEndsTheWait)
{
    WebAuthenticationSession session;
    session.setOpener([](const QUrl&) { return true; });
    auto first = session.authenticate(QUrl(QStringLiteral("https://a.example")), QStringLiteral("dravenlok"));
    // Starting the second sign-in cancels the first, just as the third later cancels the second.
    auto second = session.authenticate(QUrl(QStringLiteral("https://b.example")), QStringLiteral("dravenlok"));
    EXPECT_THROW(runTask(std::move(first)), CancellationError);

    std::stop_source stop;
    auto third = session.authenticate(QUrl(QStringLiteral("https://c.example")), QStringLiteral("dravenlok"),
                                      RequestContext{stop.get_token(), {}});
    EXPECT_THROW(runTask(std::move(second)), CancellationError);
    QTimer::singleShot(10, [&] { stop.request_stop(); });
    EXPECT_THROW(runTask(std::move(third)), CancellationError);

    // When the URL cannot be opened, the call fails and leaves no wait behind.
    session.setOpener([](const QUrl&) { return false; });
    EXPECT_ANY_THROW(runTask(session.authenticate(QUrl(QStringLiteral("https://d.example")), QStringLiteral("dravenlok"))));
    EXPECT_FALSE(session.isWaiting());
}

TEST(SignInCallbackForwarder, ASecondInstanceHandsTheURLToTheRunningOne)
{
    // A fresh name for each run keeps test runs from taking each other's receiver.
    const QString serviceName = QStringLiteral("com.kestrane.mac.tests.signin") + lowerUUIDString(makeUUID()).remove(QLatin1Char('-'));
    WebAuthenticationSession session;
    session.setOpener([](const QUrl&) { return true; });
    SignInCallbackForwarder receiver(serviceName, &session);
    ASSERT_TRUE(receiver.registerReceiver());
    SignInCallbackForwarder another(serviceName, &session);
    EXPECT_FALSE(another.registerReceiver());

    const QUrl callback(QStringLiteral("dravenlok://auth/sso/callback?code=a%2Bb&state=s"));
    // A receiver is registered, but its session is not waiting, so the forwarding reports failure.
    EXPECT_FALSE(SignInCallbackForwarder::forwardToRunningInstance(serviceName, callback));
    auto signIn = session.authenticate(QUrl(QStringLiteral("https://a.example")), QStringLiteral("dravenlok"));
    EXPECT_TRUE(SignInCallbackForwarder::forwardToRunningInstance(serviceName, callback));
    // The callback arrives with %2B still encoded.
    EXPECT_EQ(runTask(std::move(signIn)), callback);
}
