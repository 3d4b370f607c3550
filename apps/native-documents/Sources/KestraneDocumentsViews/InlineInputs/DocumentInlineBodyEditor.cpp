/*
 * Edits text in place, keeping the widget as tall as its text and reporting the result through one
 * exit. Text changes and resizes run fitHeight(), which measures with heightForWidth() and
 * textHeight() and fixes the height. Return and loss of focus both end in done(), where m_finished
 * lets just the first call reach the callback.
 */
#include <KestraneDocumentsViews/InlineInputs/DocumentInlineBodyEditor.h>

#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>

#include <QKeyEvent>
#include <QTextDocument>

#include <cmath>

namespace KestraneDocumentsViews {

DocumentInlineBodyEditor::DocumentInlineBodyEditor(const QString& label, const QString& text,
                                                   std::optional<QPointF> caretPoint,
                                                   std::function<void(std::optional<QString>)> finish, QWidget* parent)
    : QPlainTextEdit(text, parent)
    , m_original(text)
    , m_finish(std::move(finish))
{
    Q_UNUSED(caretPoint) // no effect on the desktop
    setFont(DocumentTextStyle::body());
    setFrameShape(QFrame::NoFrame);
    setPlaceholderText(label);
    setAccessibleName(label);
    // The widget grows to fit its text, so it needs no scroll bars, and a vertical one would
    // narrow the wrapping width.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette plain = palette();
    plain.setColor(QPalette::Base, Qt::transparent);
    setPalette(plain);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QPlainTextEdit::textChanged, this, &DocumentInlineBodyEditor::fitHeight);
    // The base constructor set the text before the signal was connected, so the first fit has to
    // be made by hand.
    fitHeight();
}

int DocumentInlineBodyEditor::textHeight(int width) const
{
    // The sizing text: one space for an empty text, and one after a trailing
    // line feed so the empty last line counts.
    QString sizing = toPlainText();
    if (sizing.isEmpty() || sizing.endsWith(QLatin1Char('\n')))
        sizing.append(QLatin1Char(' '));
    // A separate QTextDocument does the measuring because the plain-text layout of QPlainTextEdit
    // gives its height in lines, not pixels. Font and margin are copied so that the wrapping
    // matches.
    QTextDocument measure;
    measure.setDefaultFont(font());
    measure.setDocumentMargin(document()->documentMargin());
    measure.setPlainText(sizing);
    // A negative text width would turn wrapping off, so the width is kept at 1 or more even when
    // the margins exceed it.
    measure.setTextWidth(std::max(1, width));
    return int(std::ceil(measure.size().height()));
}

int DocumentInlineBodyEditor::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return textHeight(width - margins.left() - margins.right()) + margins.top() + margins.bottom();
}

QSize DocumentInlineBodyEditor::sizeHint() const
{
    const int width = std::max(this->width(), 200);
    return {width, heightForWidth(width)};
}

void DocumentInlineBodyEditor::fitHeight()
{
    const int height = heightForWidth(width());
    // setFixedHeight() causes a resize, which calls this method again; the comparison ends that
    // cycle once the height fits.
    if (height != this->height()) {
        setFixedHeight(height);
        updateGeometry();
    }
}

void DocumentInlineBodyEditor::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void DocumentInlineBodyEditor::showEvent(QShowEvent* event)
{
    QPlainTextEdit::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void DocumentInlineBodyEditor::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Return and the keypad's Enter finish the edit without reaching the base class, so no line
    // feed gets into the text.
    if (isReturn && !(event->modifiers() & Qt::ShiftModifier)) {
        done();
        return;
    }
    if (isReturn) {
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void DocumentInlineBodyEditor::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    done();
}

void DocumentInlineBodyEditor::done()
{
    if (m_finished)
        return;
    // Set before the callback runs: if the callback takes the focus away, focusOutEvent() calls
    // done() again and must find the edit finished.
    m_finished = true;
    const QString text = toPlainText();
    // Exactly the original, nothing trimmed: any change counts.
    if (m_finish)
        m_finish(text == m_original ? std::nullopt : std::optional<QString>(text));
}

} // namespace KestraneDocumentsViews
