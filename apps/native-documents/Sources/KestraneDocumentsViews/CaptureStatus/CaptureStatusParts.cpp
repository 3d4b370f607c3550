/*
 * Supplies the small pieces the capture status views are put together from: a one-colour symbol, a
 * button that paints nothing itself, and a helper for plain text labels whose colour is set
 * through the palette.
 */
#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>

#include <KestraneDesignSystem/KestraneAccessibility.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QLabel>
#include <QPainter>

namespace KestraneDocumentsViews::CaptureStatusParts {

SymbolView::SymbolView(const QString& name, const QColor& color, int side, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_color(color)
{
    setFixedSize(side, side);
    setObjectName(QStringLiteral("symbol.") + name);
    KestraneMac::KestraneAccessibility::hide(this);
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KestraneSymbol::paint(painter, m_name, rect(), m_color);
}

PlainButton::PlainButton(int minimumHeight, QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(minimumHeight);
}

// QAbstractButton leaves painting to its subclasses, so this empty body is required; child widgets
// provide the look.
void PlainButton::paintEvent(QPaintEvent*) {}

QLabel* text(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    // QLabel guesses the format by default, so text that looks like markup would otherwise be
    // rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    setTextColor(label, color);
    return label;
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

} // namespace KestraneDocumentsViews::CaptureStatusParts
