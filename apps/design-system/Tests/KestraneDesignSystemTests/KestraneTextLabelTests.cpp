#include <KestraneDesignSystem/KestraneTextLabel.h>

#include <QFont>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const QString longText = QStringLiteral("The concrete pour on level three moved to Thursday because the pump truck "
                                        "was double booked and the inspector asked for a new slump test");

// Twice as large, whether the font is sized in points or in pixels (the
// application's theme sizes its fonts in pixels).
QFont textLabelDoubledFont(QFont font)
{
    if (font.pixelSize() > 0)
        font.setPixelSize(font.pixelSize() * 2);
    else
        font.setPointSizeF(font.pointSizeF() * 2);
    return font;
}

} // namespace

// The label keeps the lines it measured; every change of what they depend on
// (text, font, line limit) must show in the next answer, at a width measured
// before as well as at a new one.
TEST(KestraneTextLabelTests, MeasuredLinesFollowTextFontAndLineLimit)
{
    KestraneMac::KestraneTextLabel label(longText);
    const int width = 200;
    const QStringList first = label.lines(width);
    ASSERT_GT(first.size(), 2);
    EXPECT_EQ(label.lines(width), first);
    EXPECT_EQ(first.join(QLatin1Char(' ')), longText);
    const int tallest = label.heightForWidth(width);

    label.setText(QStringLiteral("Pour moved"));
    EXPECT_EQ(label.lines(width), QStringList{QStringLiteral("Pour moved")});
    EXPECT_LT(label.heightForWidth(width), tallest);
    const int narrowHint = label.sizeHint().width();
    label.setText(longText);
    EXPECT_EQ(label.lines(width), first);
    EXPECT_GT(label.sizeHint().width(), narrowHint);

    label.setMaximumLines(2);
    const QStringList limited = label.lines(width);
    ASSERT_EQ(limited.size(), 2);
    EXPECT_EQ(limited.first(), first.first());
    EXPECT_TRUE(limited.last().endsWith(QChar(0x2026)));
    label.setMaximumLines(0);
    EXPECT_EQ(label.lines(width), first);

    const QFont larger = textLabelDoubledFont(label.font());
    const int hintBefore = label.sizeHint().width();
    label.setFont(larger);
    EXPECT_GT(label.lines(width).size(), first.size());
    EXPECT_GT(label.sizeHint().width(), hintBefore);
    EXPECT_GT(label.heightForWidth(width), tallest);

    // Many widths in turn, each answered as if measured for the first time.
    KestraneMac::KestraneTextLabel fresh(longText);
    fresh.setFont(larger);
    for (int round = 0; round < 2; ++round) {
        for (int each : {120, 200, 320, 480, 640})
            EXPECT_EQ(label.lines(each), fresh.lines(each)) << each;
    }
}

// A font the label inherits from its parent changes the lines too.
TEST(KestraneTextLabelTests, AnInheritedFontChangeMeasuresAgain)
{
    QWidget parent;
    auto* layout = new QVBoxLayout(&parent);
    auto* label = new KestraneMac::KestraneTextLabel(longText, &parent);
    layout->addWidget(label);
    const QStringList before = label->lines(200);
    const QFont larger = textLabelDoubledFont(parent.font());
    parent.setFont(larger);
    EXPECT_GT(label->lines(200).size(), before.size());
}
