/*
 * Checks that a label made by ScreenParts resolves its foreground role to the colour passed in,
 * whether its parent is a QPushButton or a plain QWidget, the latter being the case for
 * comparison.
 */
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QAbstractButton>
#include <QFont>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

TEST(ScreenParts, ALabelKeepsItsColourInsideAButton)
{
    // A button's children otherwise draw in the button's text colour.
    const QColor grey(0x88, 0x88, 0x88);
    QPushButton button;
    QWidget plain;
    for (QWidget* parent : {static_cast<QWidget*>(&button), &plain}) {
        QLabel* label = KestraneMac::ScreenParts::label(QStringLiteral("Today"), QFont(), grey, QStringLiteral("label"), parent);
        EXPECT_EQ(label->palette().color(label->foregroundRole()), grey) << parent->metaObject()->className();
    }
}
