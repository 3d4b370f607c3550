#pragma once

#include <QLineEdit>
#include <QPointF>

#include <functional>
#include <optional>

namespace KestraneDocumentsViews {

// A borderless single-line field that edits a text where it stands: it asks
// for the focus when shown, calls submit on Return (keeping its focus) and
// endEditing on every loss of the focus (one its window's close takes, only
// once the window has gone, and never when the input goes with it). The text
// is read through text() and textChanged; it sets no object name of its own.
class DocumentInlineTextInput final : public QLineEdit {
    Q_OBJECT

public:
    struct Options {
        std::optional<QString> accessibilityLabel;
        bool isTitle = false;
        // Accepted for touch keyboards; no effect on the desktop.
        bool isCompactTitle = false;
        bool isHeading = false;
        bool allowsNewlines = false;
        std::optional<QPointF> caretPoint;
        std::function<void()> endEditing;
    };

    DocumentInlineTextInput(const QString& label, const QString& text, Options options, std::function<void()> submit,
                            QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    bool focused() const { return m_focused; }

protected:
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    Options m_options;
    std::function<void()> m_submit;
    bool m_focused = false;
};

} // namespace KestraneDocumentsViews
