/*
 * Draws two kinds of push button entirely in their own paint methods, without the platform style.
 * Both read the palette through DocumentTheme::of() at each repaint, so a repaint is enough to
 * pick up a new theme. Their size hints come from the current font and text.
 */
#include <KestraneDocumentsViews/SheetKit/DocumentButtonStyles.h>

#include <KestraneDocumentsViews/Environment/DocumentTheme.h>

#include <QPainter>
#include <QPainterPath>

namespace KestraneDocumentsViews {

namespace DocumentButtonStylesDetail {

QFont weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

} // namespace DocumentButtonStylesDetail

DocumentPrimaryButton::DocumentPrimaryButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    setFont(DocumentButtonStylesDetail::weighted(font(), QFont::DemiBold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize DocumentPrimaryButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The centred text gets 16 on each side. The height stays 56 until the font's line height
    // passes 40, then grows with it.
    return {metrics.horizontalAdvance(text()) + 32, std::max(56, metrics.height() + 16)};
}

void DocumentPrimaryButton::paintEvent(QPaintEvent*)
{
    const DocumentTheme theme = DocumentTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so the shape and the label fade together while pressed.
    painter.setOpacity(isDown() ? 0.8 : 1.0);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, isEnabled() ? theme.action : theme.border);
    painter.setPen(isEnabled() ? theme.actionText : theme.secondary);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

DocumentQuietButton::DocumentQuietButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    setFont(DocumentButtonStylesDetail::weighted(font(), QFont::Medium));
    // Fixed in both directions, so a layout keeps this button at its text's width, where the
    // primary button stretches.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize DocumentQuietButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The text is drawn from the left edge, so the 4 spare pixels fall on its right.
    return {metrics.horizontalAdvance(text()) + 4, std::max(44, metrics.height())};
}

void DocumentQuietButton::paintEvent(QPaintEvent*)
{
    const DocumentTheme theme = DocumentTheme::of(this);
    QPainter painter(this);
    painter.setOpacity(isDown() ? 0.7 : 1.0);
    painter.setPen(theme.action);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace KestraneDocumentsViews
