/*
 * Checks how a label and a value share a width: side by side with a gap of 6 while both fit,
 * stacked with a gap of 2 otherwise, and with matching baselines when side by side. Expected
 * numbers come from the labels' own size hints and font metrics, so they hold whatever font the
 * machine supplies. Arrangements and sizes are asked for first, then the pair is placed and the
 * widgets' real geometry compared.
 */
#include <KestraneDocumentsViews/Environment/DocumentLabelValueLayout.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

using KestraneDocumentsViews::DocumentLabelValueLayout;

namespace {

QLabel* layoutLabel(const QString& text, int pixelSize, bool wraps, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setWordWrap(wraps);
    // Text starts at the widget's top, so the baseline test can work out a baseline as y plus
    // ascent; the default vertical centring would break that sum in a label taller than its text.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

struct Pair {
    // Parent of the layout and both labels, so it deletes them; the raw pointers below stay valid
    // as long as the pair lives.
    QWidget host;
    QLabel* label;
    QLabel* value;
    DocumentLabelValueLayout* layout;

    Pair(int labelPixels, int valuePixels, const QString& valueText = QStringLiteral("Partly cloudy"))
    {
        layout = new DocumentLabelValueLayout(6, 2, &host);
        label = layoutLabel(QStringLiteral("Weather:"), labelPixels, false, &host);
        value = layoutLabel(valueText, valuePixels, true, &host);
        layout->addWidget(label);
        layout->addWidget(value);
    }
    qreal labelWidth() const { return label->sizeHint().width(); }
    qreal valueWidth() const { return value->sizeHint().width(); }
    void placeIn(int width)
    {
        layout->setGeometry(QRect(0, 0, width, layout->heightForWidth(width)));
    }
};

} // namespace

TEST(DocumentLabelValueLayoutTests, StaysSideBySideUpToTheExactWidthAndStacksOnePointLess)
{
    Pair pair(13, 13);
    // Size hints are whole pixels, so the cast loses nothing. With hints of 50 and 80, for
    // example, fits is 136: a width of 136 stays inline and 135 stacks.
    const int fits = int(6 + pair.labelWidth() + pair.valueWidth());
    struct Case {
        std::optional<qreal> width;
        bool isInline;
    };
    const std::vector<Case> cases{{std::nullopt, true}, {qreal(fits), true}, {qreal(fits + 40), true},
                                  {qreal(fits - 1), false}, {qreal(60), false}};
    for (const Case& c : cases)
        EXPECT_EQ(pair.layout->arrangement(c.width).isInline, c.isInline) << (c.width ? *c.width : -1);

    const QSizeF ideal = pair.layout->sizeThatFits(std::nullopt);
    EXPECT_EQ(ideal.width(), fits);
    // Both labels use the same font size, so lining up baselines adds no offset and the taller
    // hint is the whole height.
    EXPECT_EQ(ideal.height(), std::max(pair.label->sizeHint().height(), pair.value->sizeHint().height()));

    // Stacked: label height + 2 + value height, the value measured at the width.
    const auto stacked = pair.layout->arrangement(qreal(fits - 1));
    EXPECT_LE(stacked.value.width(), fits - 1);
    const QSizeF size = pair.layout->sizeThatFits(qreal(fits - 1));
    EXPECT_EQ(size.height(), stacked.label.height() + 2 + stacked.value.height());
    pair.placeIn(fits - 1);
    EXPECT_EQ(pair.label->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(pair.value->geometry().topLeft(), QPoint(0, int(stacked.label.height() + 2)));

    // A narrow width wraps the value under the label.
    const auto narrow = pair.layout->arrangement(60);
    EXPECT_GT(narrow.value.height(), pair.value->sizeHint().height());
}

TEST(DocumentLabelValueLayoutTests, SideBySideTheFirstBaselinesMeet)
{
    struct Case {
        int labelPixels;
        int valuePixels;
    };
    for (const Case& c : std::vector<Case>{{22, 11}, {11, 22}, {14, 14}}) {
        Pair pair(c.labelPixels, c.valuePixels);
        // Pushes the label's text down by 3 inside its widget, so a layout that ignored contents
        // margins would miss the baseline.
        pair.label->setContentsMargins(0, 3, 0, 0);
        pair.placeIn(600);
        const qreal labelBaseline = pair.label->y() + 3 + QFontMetricsF(pair.label->font()).ascent();
        const qreal valueBaseline = pair.value->y() + QFontMetricsF(pair.value->font()).ascent();
        // Widgets sit on whole pixels while ascents may be fractional, hence the tolerance of one
        // pixel.
        EXPECT_NEAR(labelBaseline, valueBaseline, 1.0) << c.labelPixels << "/" << c.valuePixels;
        // The one whose baseline lies lower starts at the top.
        EXPECT_EQ(std::min(pair.label->y(), pair.value->y()), 0);
        EXPECT_EQ(pair.value->x(), int(pair.labelWidth() + 6));
    }
}

TEST(DocumentLabelValueLayoutTests, AnyCountButTwoReportsTheSpacingAndPlacesNothing)
{
    for (int count : {0, 1, 3}) {
        QWidget host;
        auto* layout = new DocumentLabelValueLayout(6, 2, &host);
        std::vector<QLabel*> labels;
        for (int i = 0; i < count; ++i) {
            labels.push_back(layoutLabel(QStringLiteral("x"), 13, false, &host));
            // A marker rectangle; finding it unchanged after setGeometry shows that the layout
            // left the labels alone.
            labels.back()->setGeometry(5, 5, 7, 7);
            layout->addWidget(labels.back());
        }
        EXPECT_EQ(layout->sizeThatFits(std::nullopt), QSizeF(6, 0)) << count;
        EXPECT_EQ(layout->sizeThatFits(300), QSizeF(6, 0)) << count;
        layout->setGeometry(QRect(0, 0, 300, 40));
        for (QLabel* label : labels)
            EXPECT_EQ(label->geometry(), QRect(5, 5, 7, 7)) << count;
    }
}
