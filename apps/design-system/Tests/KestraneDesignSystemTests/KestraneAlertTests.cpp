// The design system's alert: its buttons take the design system's styles by
// role, Return and Escape press the default and escape buttons, and a button
// reports itself before the alert closes.
#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace KestraneAlertTests {

using KestraneMac::KestraneAlert;
using KestraneMac::KestranePrimaryButtonStyle;
using KestraneMac::KestraneSecondaryButtonStyle;

struct AlertHarness {
    AlertHarness()
    {
        parent.resize(600, 400);
        parent.show();
        alert = new KestraneAlert(&parent);
        alert->setText(QStringLiteral("Discard changes?"));
        discard = alert->addButton(QStringLiteral("Discard"), KestraneAlert::Role::destructive, QStringLiteral("discard"));
        keep = alert->addButton(QStringLiteral("Keep editing"), KestraneAlert::Role::reject, QStringLiteral("keep"));
        QObject::connect(alert, &KestraneAlert::buttonClicked, alert, [this](QAbstractButton* button) {
            clicks.push_back({button, alert->isVisible()});
        });
        QObject::connect(alert, &QDialog::finished, alert, [this](int result) { results.push_back(result); });
    }
    QWidget parent;
    KestraneAlert* alert = nullptr;
    QPushButton* discard = nullptr;
    QPushButton* keep = nullptr;
    std::vector<std::pair<QAbstractButton*, bool>> clicks;
    std::vector<int> results;
};

TEST(KestraneAlert, ButtonsTakeTheDesignSystemsStylesByRole)
{
    AlertHarness h;
    // A destructive button is never the default of itself: Return goes the
    // "not now" button's way until an accept button comes.
    EXPECT_EQ(h.alert->defaultButton(), h.keep);
    auto* accept = h.alert->addButton(QStringLiteral("OK"), KestraneAlert::Role::accept, QStringLiteral("ok"));
    const auto* destructive = qobject_cast<KestranePrimaryButtonStyle*>(h.discard->style());
    ASSERT_TRUE(destructive);
    EXPECT_EQ(destructive->options().tone, KestranePrimaryButtonStyle::Tone::destructive);
    const auto* brand = qobject_cast<KestranePrimaryButtonStyle*>(accept->style());
    ASSERT_TRUE(brand);
    EXPECT_EQ(brand->options().tone, KestranePrimaryButtonStyle::Tone::brand);
    EXPECT_TRUE(qobject_cast<KestraneSecondaryButtonStyle*>(h.keep->style()));
    EXPECT_EQ(h.alert->role(h.keep), KestraneAlert::Role::reject);
    // The first accept button is the default; the first "not now" one, the escape.
    EXPECT_EQ(h.alert->defaultButton(), accept);
    EXPECT_EQ(h.alert->escapeButton(), h.keep);

    // The detail line shows only when there is one.
    h.alert->open();
    auto* detail = h.alert->findChild<QLabel*>(QStringLiteral("alert.informativeText"));
    EXPECT_FALSE(detail->isVisible());
    h.alert->setInformativeText(QStringLiteral("Your edits will be lost."));
    EXPECT_TRUE(detail->isVisible());
    EXPECT_EQ(h.alert->findChild<QLabel*>(QStringLiteral("alert.text"))->text(), "Discard changes?");
}

TEST(KestraneAlert, KeysAndClicksCloseItAfterReportingTheButton)
{
    AlertHarness h;
    h.alert->setDefaultButton(h.keep);
    const struct {
        const char* name;
        std::function<void(AlertHarness&)> act;
        QPushButton* AlertHarness::*expected;
        int result;
    } cases[] = {
        {"Return presses the default", [](AlertHarness& a) { QTest::keyClick(a.alert, Qt::Key_Return); }, &AlertHarness::keep,
         QDialog::Rejected},
        {"Escape presses the escape button", [](AlertHarness& a) { QTest::keyClick(a.alert, Qt::Key_Escape); },
         &AlertHarness::keep, QDialog::Rejected},
        {"a click", [](AlertHarness& a) { a.discard->click(); }, &AlertHarness::discard, QDialog::Accepted},
    };
    for (const auto& test : cases) {
        h.clicks.clear();
        h.results.clear();
        h.alert->open();
        ASSERT_TRUE(h.alert->isVisible()) << test.name;
        EXPECT_FALSE(h.alert->clickedButton()) << test.name;
        test.act(h);
        ASSERT_EQ(h.clicks.size(), 1u) << test.name;
        EXPECT_EQ(h.clicks[0].first, h.*test.expected) << test.name;
        EXPECT_TRUE(h.clicks[0].second) << test.name << ": reported while still open";
        EXPECT_EQ(h.alert->clickedButton(), h.*test.expected) << test.name;
        EXPECT_FALSE(h.alert->isVisible()) << test.name;
        EXPECT_EQ(h.results, std::vector<int>{test.result}) << test.name;
    }
}

// The window manager shows the window's title; without one it shows the
// application's id.
TEST(KestraneAlert, ItsWindowIsNamedByItsHeadlineUnlessItsOwnerNamedIt)
{
    AlertHarness h;
    EXPECT_EQ(h.alert->windowTitle(), QStringLiteral("Discard changes?"));
    h.alert->setText(QStringLiteral("Microphone access is off"));
    EXPECT_EQ(h.alert->windowTitle(), QStringLiteral("Microphone access is off"));
    h.alert->setWindowTitle(QStringLiteral("Recording"));
    h.alert->setText(QStringLiteral("Stop recording?"));
    EXPECT_EQ(h.alert->windowTitle(), QStringLiteral("Recording"));
}

} // namespace KestraneAlertTests
