#include <KestraneDocumentsViews/InlineInputs/DocumentInlineTextInput.h>

#include <QFocusEvent>

namespace KestraneDocumentsViews {

DocumentInlineTextInput::DocumentInlineTextInput(const QString& label, const QString& text, Options options,
                                                 std::function<void()> submit, QWidget* parent)
    : QLineEdit(text, parent)
    , m_options(std::move(options))
    , m_submit(std::move(submit))
{
    setFrame(false);
    QPalette plain = palette();
    plain.setColor(QPalette::Base, Qt::transparent);
    setPalette(plain);
    setPlaceholderText(m_options.isTitle ? QString() : label);
    // An empty given label replaces the label too.
    setAccessibleName(m_options.accessibilityLabel.value_or(label));
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (m_submit)
            m_submit();
    });
}

void DocumentInlineTextInput::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void DocumentInlineTextInput::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    m_focused = true;
}

void DocumentInlineTextInput::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (!m_focused)
        return;
    m_focused = false;
    if (!m_options.endEditing)
        return;
    // A window takes the focus while it closes, and a window being destroyed
    // closes with what it holds half torn down: the edit ends once control is
    // back in the event loop, and not at all when the input goes with it.
    if (window()->isHidden()) {
        QMetaObject::invokeMethod(this, [this] {
            if (m_options.endEditing)
                m_options.endEditing();
        }, Qt::QueuedConnection);
        return;
    }
    m_options.endEditing();
}

} // namespace KestraneDocumentsViews
