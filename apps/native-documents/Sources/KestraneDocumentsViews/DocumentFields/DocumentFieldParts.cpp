#include <KestraneDocumentsViews/DocumentFields/DocumentFieldParts.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QLabel>
#include <QPainter>

#include <array>

namespace KestraneDocumentsViews {

namespace {

// A wrapping label that remembers the heights it measured. Layouts ask a
// wrapping label for its height at a width many times per pass (its minimum
// height for a width is never cached by them), and each answer lays the text
// out anew; in a long document every relayout would measure every label again.
// The memo is keyed by everything the measure reads, so it never answers for
// a text, font or margin it did not measure.
class DocumentFieldLabel final : public QLabel {
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override
    {
        const QMargins margins = contentsMargins();
        for (const Measure& measure : m_measures)
            if (measure.width == width && measure.text == text() && measure.font == font()
                && measure.margins == margins && measure.margin == margin() && measure.indent == indent()
                && measure.wraps == wordWrap() && measure.alignment == alignment())
                return measure.height;
        const int height = QLabel::heightForWidth(width);
        m_measures[m_next] = Measure{width, text(), font(), margins, margin(), indent(), wordWrap(), alignment(), height};
        m_next = (m_next + 1) % m_measures.size();
        return height;
    }

private:
    struct Measure {
        int width = -1;
        QString text;
        QFont font;
        QMargins margins;
        int margin = 0;
        int indent = 0;
        bool wraps = false;
        Qt::Alignment alignment;
        int height = 0;
    };
    mutable std::array<Measure, 2> m_measures;
    mutable std::size_t m_next = 0;
};

} // namespace

QLabel* documentFieldText(const QString& text, const QFont& font, const QColor& color, const QString& name, QWidget* parent)
{
    auto* label = new DocumentFieldLabel(text, parent);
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
