/*
 * Lays out and paints a line of text in which the digits 0 to 9 share one cell width.
 * digitsLabelRuns() splits the text into single digits and runs of other characters, and both
 * textWidth() and paintEvent() go through it, so the measured and the drawn widths agree.
 * sizeHint() adds the margins to that width. Nothing is cached: each call measures the current
 * text and font afresh.
 */
#include <KestraneDesignSystem/KestraneDigitsLabel.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace KestraneMac {

namespace {

qreal digitCell(const QFontMetricsF& metrics)
{
    qreal widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
    return widest;
}

// Each character, or the run of characters that is no digit, with its width.
template <typename Visit>
void digitsLabelRuns(const QString& text, const QFontMetricsF& metrics, Visit visit)
{
    const qreal cell = digitCell(metrics);
    qsizetype start = 0;
    // The loop goes one step past the end so that a trailing run is visited too. For "a12b" the
    // visits are "a" when "1" is met, then "1", "2", and "b" at the end.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // isDigit() also accepts digits of other scripts. The limit to ASCII matches digitCell(),
        // which measures just 0 to 9; the others stay in runs with their own widths.
        const bool digit = i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 0x80;
        if (!digit && i < text.size())
            continue;
        if (i > start) {
            const QString run = text.mid(start, i - start);
            visit(run, metrics.horizontalAdvance(run), false);
        }
        if (digit)
            visit(text.mid(i, 1), cell, true);
        start = i + 1;
    }
}

} // namespace

KestraneDigitsLabel::KestraneDigitsLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

qreal KestraneDigitsLabel::textWidth() const
{
    qreal width = 0;
    digitsLabelRuns(text(), QFontMetricsF(font()), [&width](const QString&, qreal advance, bool) { width += advance; });
    return width;
}

QSize KestraneDigitsLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const QFontMetricsF metrics(font());
    return {int(std::ceil(textWidth())) + margins.left() + margins.right(),
            int(std::ceil(metrics.height())) + margins.top() + margins.bottom()};
}

QSize KestraneDigitsLabel::minimumSizeHint() const
{
    // The minimum equals the hint, so a layout that honours it leaves the whole text room.
    return sizeHint();
}

void KestraneDigitsLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetricsF metrics(font());
    const QRectF area = contentsRect();
    const qreal width = textWidth();
    qreal x = area.left();
    // visualAlignment() swaps left and right for a right-to-left layout. With 100 of width and 60
    // of text, centring shifts x by 20 and right alignment by 40.
    const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignHCenter)
        x += (area.width() - width) / 2;
    else if (horizontal & Qt::AlignRight)
        x += area.width() - width;
    // drawText() with a point takes the baseline. In an area 30 high, a font of height 20 and
    // ascent 16 gets its baseline at 5 + 16 = 21 below the top.
    const qreal baseline = area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent();
    digitsLabelRuns(text(), metrics, [&](const QString& run, qreal advance, bool digit) {
        // A digit 5 wide in a cell of 8 is moved in by 1.5, while x still advances by the full 8.
        const qreal inset = digit ? (advance - metrics.horizontalAdvance(run)) / 2 : 0;
        painter.drawText(QPointF(x + inset, baseline), run);
        x += advance;
    });
}

} // namespace KestraneMac
