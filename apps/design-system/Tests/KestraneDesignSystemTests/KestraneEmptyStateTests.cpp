/*
 * Checks that an empty state shows its title and detail, joins them into its accessible name, and
 * hides the detail label when that text is empty.
 */
#include <KestraneDesignSystem/KestraneEmptyState.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>

#include <QTest>

#include <gtest/gtest.h>

TEST(KestraneEmptyStateTests, ShowsTitleAndDetailCentredAndLeavesOutAnEmptyDetail)
{
    KestraneMac::KestraneEmptyState state(QStringLiteral("calendar"), QStringLiteral("No upcoming meetings"),
                                          QStringLiteral("Your next seven days are clear."));
    state.resize(300, 240);
    state.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&state));
    // Both labels are looked up by object name and type; a mismatch in either gives null, which
    // the assert catches before any dereference.
    auto* title = state.findChild<KestraneMac::KestraneTextLabel*>(QStringLiteral("emptyState.title"));
    auto* detail = state.findChild<KestraneMac::KestraneTextLabel*>(QStringLiteral("emptyState.detail"));
    ASSERT_TRUE(title && detail);
    EXPECT_EQ(title->text(), QStringLiteral("No upcoming meetings"));
    EXPECT_EQ(detail->text(), QStringLiteral("Your next seven days are clear."));
    EXPECT_TRUE(detail->isVisible());
    // The mask drops any vertical alignment flags, so only horizontal centring is compared.
    EXPECT_EQ(detail->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    // The detail wraps to the width it is given rather than running past it.
    EXPECT_LE(detail->width(), state.width());
    EXPECT_GT(detail->lines(detail->width()).size(), 0);
    EXPECT_EQ(state.accessibleName(), QStringLiteral("No upcoming meetings, Your next seven days are clear."));

    KestraneMac::KestraneEmptyState titleOnly(QStringLiteral("calendar"), QStringLiteral("No documents yet"), QString());
    // A child of an unshown window is never visible, so without this call the hidden-detail check
    // would pass whatever the widget did.
    titleOnly.show();
    EXPECT_FALSE(titleOnly.findChild<QWidget*>(QStringLiteral("emptyState.detail"))->isVisible());
    // With no detail, the name is the title alone, with no trailing comma.
    EXPECT_EQ(titleOnly.accessibleName(), QStringLiteral("No documents yet"));
}
