// One instance per build on the session bus: the first claims the name, a
// later start hands its URLs over or asks for the main window.
#include <KestraneMac/Shell/KestraneApplicationInstance.h>

#include <KestraneMeetBridgeCore/DistributedNotification.h>

#include <QDBusConnection>
#include <QUuid>

#include <gtest/gtest.h>

namespace KestraneApplicationInstanceTests {

using KestraneMac::KestraneApplicationInstance;

// The tests use the real session bus, so a claim and a hand-over travel over D-Bus. One object
// claims the name for a build identifier; later starts are refused the claim and call handOver,
// which returns 0 when the running instance took the request and 1 otherwise. Each test makes a
// fresh identifier from a UUID, so no other run holds its name. The letter before the UUID keeps
// that name element from starting with a digit, which D-Bus forbids.
QString applicationInstanceTestIdentifier()
{
    return QStringLiteral("com.kestrane.mac.test.i") + QUuid::createUuid().toString(QUuid::Id128);
}

TEST(ApplicationInstance, FirstClaimsTheBuildsNameAndTheHelperCountsItRunning)
{
    const QString identifier = applicationInstanceTestIdentifier();
    const auto bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    EXPECT_FALSE(KestraneMeetBridgeCore::DistributedNotification::isApplicationRunning(bus, identifier));
    {
        KestraneApplicationInstance first(identifier);
        ASSERT_TRUE(first.claim());
        EXPECT_TRUE(KestraneMeetBridgeCore::DistributedNotification::isApplicationRunning(bus, identifier));
        // A second object in the same process is refused too, so the claim belongs to the object.
        KestraneApplicationInstance second(identifier);
        EXPECT_FALSE(second.claim());
    }
    // Leaving the scope destroyed the first instance, and that released the name.
    EXPECT_FALSE(KestraneMeetBridgeCore::DistributedNotification::isApplicationRunning(bus, identifier));
}

TEST(ApplicationInstance, LaterStartsHandTheirURLsOverOrShowTheWindow)
{
    const QString identifier = applicationInstanceTestIdentifier();
    KestraneApplicationInstance running(identifier);
    std::vector<QUrl> opened;
    int shown = 0;
    running.openURL = [&](const QUrl& url) {
        opened.push_back(url);
        // Only https counts as handled, which lets the callback URL further down fail.
        return url.scheme() == QLatin1String("https");
    };
    running.showMainWindow = [&] { ++shown; };
    ASSERT_TRUE(running.claim());

    EXPECT_EQ(KestraneApplicationInstance::handOver(identifier, identifier + QStringLiteral(".SignInCallback"),
                                                    {QStringLiteral("https://app.kestrane.com/share/abc"),
                                                     QStringLiteral("not a url")}),
              0);
    // The text that is not a URL is dropped without reaching openURL or failing the hand-over.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), QUrl(QStringLiteral("https://app.kestrane.com/share/abc")));
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(KestraneApplicationInstance::handOver(identifier, identifier + QStringLiteral(".SignInCallback"), {}), 0);
    // An empty list asks for the window; the URL before it did not.
    EXPECT_EQ(shown, 1);
    // A sign-in callback with no sign-in waiting is not delivered.
    EXPECT_EQ(KestraneApplicationInstance::handOver(identifier, identifier + QStringLiteral(".SignInCallback"),
                                                    {QStringLiteral("dravenlok://callback?code=x")}),
              1);
    // Nobody running: the hand-over fails.
    EXPECT_EQ(KestraneApplicationInstance::handOver(applicationInstanceTestIdentifier(), QStringLiteral("x.y"), {}), 1);
}

} // namespace KestraneApplicationInstanceTests
