/*
 * Sets up a fixed-size round button and paints its disc and check mark by hand, with the disc in
 * the widget palette's highlight colour.
 */
#include <KestraneDocumentsViews/InlineInputs/DocumentKeyboardDoneButton.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QPainter>

namespace KestraneDocumentsViews {

DocumentKeyboardDoneButton::DocumentKeyboardDoneButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("document.keyboard.done"));
    setAccessibleName(QStringLiteral("Done"));
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
}

void DocumentKeyboardDoneButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isDown() ? 0.8 : 1.0);
    // The 36-pixel disc sits centred in the 44-pixel pressing area, 4 from each edge. Insetting it
    // by 11 leaves 14 x 14 for the mark.
    const QRectF circle(4, 4, 36, 36);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawEllipse(circle);
    KestraneSymbol::paint(painter, QStringLiteral("checkmark"), circle.adjusted(11, 11, -11, -11), Qt::white);
}

} // namespace KestraneDocumentsViews
