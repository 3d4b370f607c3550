/*
 * Wraps plain text to a width, caches the result per width, and uses the same lines for measuring
 * and painting. heightForWidth() and paintEvent() both go through lines(), which calls
 * breakLines() only when the width is not cached. A change of text, font or line limit must pass
 * through textLayoutChanged(), or stale lines would be measured and drawn. Colour and alignment do
 * not affect line breaks, so their setters only repaint.
 */
#include "KestraneTextLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace KestraneMac {

KestraneTextLabel::KestraneTextLabel(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_color(palette().color(QPalette::WindowText))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text);
}

void KestraneTextLabel::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    setAccessibleName(text);
    textLayoutChanged();
}

void KestraneTextLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void KestraneTextLabel::setMaximumLines(int lines)
{
    // Negative limits become 0, which means unlimited.
    const int limit = std::max(0, lines);
    if (limit == m_maximumLines)
        return;
    m_maximumLines = limit;
    textLayoutChanged();
}

void KestraneTextLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void KestraneTextLabel::textLayoutChanged()
{
    // Resetting the entries puts their width back to -1, which no laid-out widget width matches.
    m_measured.fill({});
    m_naturalWidth.reset();
    updateGeometry();
    update();
}

QStringList KestraneTextLabel::lines(int width) const
{
    for (const MeasuredLines& measured : m_measured) {
        if (measured.width == width)
            return measured.lines;
    }
    // Slots are reused in turn, so a fourth distinct width overwrites the oldest of the three.
    MeasuredLines& slot = m_measured[m_nextMeasured];
    m_nextMeasured = (m_nextMeasured + 1) % m_measured.size();
    slot.width = width;
    slot.lines = breakLines(width);
    return slot.lines;
}

QStringList KestraneTextLabel::breakLines(int width) const
{
    QStringList result;
    if (m_text.isEmpty())
        return result;
    const QFontMetricsF metrics(font());
    const qreal available = std::max(1, width);
    QString text = m_text;
    // QTextLayout breaks lines at the Unicode line separator, not at a newline. The swap is one
    // code unit for one, so positions stay the same.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);

    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(available);
        // With a limit of 2 this is reached when one line is already stored. Text that fits is
        // returned by elidedText() unchanged.
        if (m_maximumLines > 0 && result.size() == m_maximumLines - 1) {
            // The last allowed line takes the rest of the text, elided.
            QString rest = text.mid(line.textStart());
            // Later paragraphs are joined with spaces, because the final line is drawn as a single
            // line.
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            const QString elided = metrics.elidedText(rest, Qt::ElideRight, available);
            result.append(elided);
            break;
        }
        result.append(text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed());
    }
    layout.endLayout();
    return result;
}

int KestraneTextLabel::heightForWidth(int width) const
{
    const QFontMetricsF metrics(font());
    // An empty label has no lines but still takes the height of one.
    const qsizetype count = std::max<qsizetype>(1, lines(width).size());
    // Leading lies between lines, not after the last: three lines with spacing 20 and leading 2
    // need 58.
    return int(std::ceil(count * metrics.lineSpacing() - metrics.leading()));
}

QSize KestraneTextLabel::sizeHint() const
{
    if (!m_naturalWidth) {
        const QFontMetricsF metrics(font());
        qreal widest = 0;
        for (const QString& line : m_text.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        // The extra pixel gives the widest line some slack, so rounding is less likely to wrap it
        // at its own natural width.
        m_naturalWidth = int(std::ceil(widest)) + 1;
    }
    return {*m_naturalWidth, heightForWidth(*m_naturalWidth)};
}

QSize KestraneTextLabel::minimumSizeHint() const
{
    const QFontMetricsF metrics(font());
    // The minimum is two ellipses wide and one line high, whatever the text.
    const int width = int(std::ceil(metrics.horizontalAdvance(QChar(0x2026)) * 2));
    return {width, int(std::ceil(metrics.height()))};
}

void KestraneTextLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color);
    const QFontMetricsF metrics(font());
    qreal y = 0;
    for (const QString& line : lines(width())) {
        painter.drawText(QRectF(0, y, width(), metrics.height()), int(m_alignment | Qt::AlignTop | Qt::TextSingleLine),
                         line);
        // The step is the line spacing that heightForWidth() counts with, so the drawn lines fill
        // the height it reports.
        y += metrics.lineSpacing();
    }
}

void KestraneTextLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        textLayoutChanged();
    QWidget::changeEvent(event);
}

} // namespace KestraneMac
