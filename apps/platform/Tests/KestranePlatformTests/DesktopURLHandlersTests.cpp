/*
 * Shows that DesktopURLHandlers answers from the desktop's current state, by adding and removing a
 * mailto handler on a test desktop between calls to handlerFor and open.
 */
#include <KestranePlatform/DesktopURLHandlers.h>

#include <KestraneTestSupport/TestDesktop.h>

#include <QUrl>

#include <gtest/gtest.h>

using namespace KestranePlatform;

// The desktop's own choice, as its files say: no program, then one set up for
// the scheme and started with the address, then none again.
TEST(DesktopURLHandlers, AnAddressGoesToTheProgramTheDesktopNamesForItsScheme)
{
    KestraneTestSupport::TestDesktop desktop;
    ASSERT_TRUE(desktop.isValid()) << "GLib read another desktop's folders before the test's";
    const QUrl mail(QStringLiteral("mailto:?body=Tasks%20for%20Ana%0A%5B%20%5D%20Fix%20the%20roof"));

    EXPECT_FALSE(DesktopURLHandlers::handlerFor(QStringLiteral("mailto")));
    EXPECT_FALSE(DesktopURLHandlers::open(mail));
    EXPECT_FALSE(DesktopURLHandlers::handlerFor(QString()));

    ASSERT_TRUE(desktop.registerHandler(QStringLiteral("mailto")));
    EXPECT_EQ(DesktopURLHandlers::handlerFor(QStringLiteral("mailto")), KestraneTestSupport::TestDesktop::handlerID(QStringLiteral("mailto")));
    EXPECT_FALSE(DesktopURLHandlers::handlerFor(QStringLiteral("x-kestrane-unknown")));
    ASSERT_TRUE(DesktopURLHandlers::open(mail));
    // The handler is a program of its own, so the list is read only once it has recorded one
    // address.
    ASSERT_TRUE(desktop.waitUntilOpened(1));
    EXPECT_EQ(desktop.opened(), std::vector<QString>{mail.toString(QUrl::FullyEncoded)});

    ASSERT_TRUE(desktop.removeHandler(QStringLiteral("mailto")));
    EXPECT_FALSE(DesktopURLHandlers::open(mail));
    // Still one entry: the open refused after the removal started nothing.
    EXPECT_EQ(desktop.opened().size(), 1u);
}
