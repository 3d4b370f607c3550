#include <KestraneDocumentsViews/DocumentFields/DocumentFieldParts.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QLabel>
#include <QPainter>

namespace KestraneDocumentsViews {

QLabel* documentFieldText(const QString& text, const QFont& font, const QColor& color, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setDocumentFieldTextColor(label, color);
    return label;
}

void setDocumentFieldTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

DocumentDeliveryMark::DocumentDeliveryMark(const QString& symbol, const QColor& color, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_color(color)
{
    setProperty("symbol", symbol);
    setMinimumSize(44, 28);
}

void DocumentDeliveryMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KestraneSymbol::paint(painter, m_symbol, QRectF(width() - 20, (height() - 18) / 2.0, 18, 18), m_color);
}

} // namespace KestraneDocumentsViews
