/*
 * Lays out, measures and paints rich text through a QTextDocument that the view owns. The
 * document's text width is shared by sizing, painting and hit testing, so each of them goes
 * through layOut() first: a size query may have left the document wrapped to another width.
 * Changes to text or spacing rewrite the block formats, then ask for new geometry and a repaint. A
 * link is reported when the left button is pressed and released on it.
 */
#include "KestraneAttributedTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace KestraneMac {

KestraneAttributedTextView::KestraneAttributedTextView(QWidget* parent)
    : QWidget(parent), m_document(new QTextDocument(this)), m_color(palette().color(QPalette::WindowText))
{
    // With no margin, document and widget coordinates coincide, which painting, linkAt() and
    // pointOfPosition() rely on.
    m_document->setDocumentMargin(0);
    m_document->setDefaultFont(font());
    // The text is read-only to the user, so setText() need not pile up undo steps.
    m_document->setUndoRedoEnabled(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Delivers moves with no button down, which the link cursor in mouseMoveEvent() needs.
    setMouseTracking(true);
}

void KestraneAttributedTextView::setText(const QTextDocumentFragment& text)
{
    m_document->clear();
    QTextCursor(m_document).insertFragment(text);
    // Must follow the insertion, because the fragment brings block formats of its own.
    applyLayoutFormats();
    setAccessibleName(plainText());
    updateGeometry();
    update();
}

QTextDocumentFragment KestraneAttributedTextView::text() const
{
    return QTextDocumentFragment(m_document);
}

QString KestraneAttributedTextView::plainText() const
{
    return m_document->toPlainText();
}

void KestraneAttributedTextView::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void KestraneAttributedTextView::setLineSpacing(qreal spacing)
{
    m_lineSpacing = spacing;
    applyLayoutFormats();
    updateGeometry();
    update();
}

void KestraneAttributedTextView::applyLayoutFormats()
{
    // Blocks stand flush: the column around the view spaces them.
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        // Starts from the block's own format, so alignment, indents and the like survive; only the
        // margins and line height are replaced.
        QTextBlockFormat format = block.blockFormat();
        format.setTopMargin(0);
        format.setBottomMargin(0);
        // This height type adds the value to the natural line height, so 0 leaves the lines as
        // they are.
        format.setLineHeight(m_lineSpacing, QTextBlockFormat::LineDistanceHeight);
        cursor.setBlockFormat(format);
    }
}

void KestraneAttributedTextView::layOut(qreal width) const
{
    // Skips a needless relayout. A new document has a text width of -1, meaning unwrapped, so the
    // first call sets it.
    if (!qFuzzyCompare(m_document->textWidth(), width))
        m_document->setTextWidth(width);
}

int KestraneAttributedTextView::heightForWidth(int width) const
{
    // Held at 1 or more because QTextDocument takes a negative width as no wrapping at all.
    layOut(std::max(1, width));
    return int(std::ceil(m_document->size().height()));
}

QSize KestraneAttributedTextView::sizeHint() const
{
    // Unconstrained, the text prefers one line up to a readable measure.
    const qreal ideal = std::ceil(m_document->idealWidth());
    // An ideal width of 250.3 becomes 251, while 900 is capped at 400 and the height is then that
    // of the wrapped text.
    const qreal width = std::max<qreal>(1, std::min<qreal>(ideal, 400));
    return {int(width), heightForWidth(int(width))};
}

QSize KestraneAttributedTextView::minimumSizeHint() const
{
    // The width may shrink to 0, but the height is what the text needs at the view's present
    // width.
    return {0, heightForWidth(std::max(1, width()))};
}

QString KestraneAttributedTextView::linkAt(const QPointF& point) const
{
    layOut(width());
    return m_document->documentLayout()->anchorAt(point);
}

QPointF KestraneAttributedTextView::pointOfPosition(int position) const
{
    layOut(width());
    const QTextBlock block = m_document->findBlock(position);
    // A position outside the document gives a null point rather than a failure.
    if (!block.isValid() || !block.layout())
        return {};
    const QTextLayout* layout = block.layout();
    const int inBlock = position - block.position();
    const QTextLine line = layout->lineForTextPosition(inBlock);
    if (!line.isValid())
        return {};
    // Line coordinates are relative to their block, so the block's corner in the document is added
    // at the end.
    const QPointF origin = m_document->documentLayout()->blockBoundingRect(block).topLeft();
    // Averages the two edges of the character: from 20 to 28 gives 24.
    const qreal x = (line.cursorToX(inBlock) + line.cursorToX(inBlock + 1)) / 2;
    return origin + QPointF(x, line.y() + line.height() / 2);
}

void KestraneAttributedTextView::paintEvent(QPaintEvent*)
{
    layOut(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // Text with no foreground colour of its own is drawn in this palette colour; a coloured run
    // keeps its own.
    context.palette.setColor(QPalette::Text, m_color);
    context.clip = rect();
    m_document->documentLayout()->draw(&painter, context);
}

void KestraneAttributedTextView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut(width());
}

void KestraneAttributedTextView::mousePressEvent(QMouseEvent* event)
{
    m_pressedLink = event->button() == Qt::LeftButton ? linkAt(event->position()) : QString();
    // A press off a link goes to the base, which ignores it, so a clickable parent still receives
    // it.
    if (m_pressedLink.isEmpty())
        QWidget::mousePressEvent(event);
}

void KestraneAttributedTextView::mouseReleaseEvent(QMouseEvent* event)
{
    // Cleared before the signal, so no pressed link is left over whatever the receiver does or
    // wherever the release falls.
    const QString pressed = std::exchange(m_pressedLink, QString());
    // Moving off the link before letting go cancels the click.
    if (!pressed.isEmpty() && event->button() == Qt::LeftButton && linkAt(event->position()) == pressed) {
        emit linkActivated(pressed);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void KestraneAttributedTextView::mouseMoveEvent(QMouseEvent* event)
{
    if (linkAt(event->position()).isEmpty())
        unsetCursor();
    else
        setCursor(Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(event);
}

void KestraneAttributedTextView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // The document keeps its own default font, so a change of the view's font has to be passed
        // on.
        m_document->setDefaultFont(font());
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace KestraneMac
