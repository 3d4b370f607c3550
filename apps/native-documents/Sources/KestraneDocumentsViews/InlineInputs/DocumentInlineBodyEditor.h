#pragma once

#include <QPlainTextEdit>
#include <QPointF>

#include <functional>
#include <optional>

namespace KestraneDocumentsViews {

// A body-text editor that grows with its text and hands its result back
// once, on Return or on the first loss of focus, whichever comes first:
// nothing when the text is exactly the original, else the edited text.
// Shift+Return starts a new line. It asks for the focus when shown.
class DocumentInlineBodyEditor final : public QPlainTextEdit {
    Q_OBJECT

public:
    DocumentInlineBodyEditor(const QString& label, const QString& text, std::optional<QPointF> caretPoint,
                             std::function<void(std::optional<QString>)> finish, QWidget* parent = nullptr);

    QString original() const { return m_original; }
    bool finished() const { return m_finished; }
    // The height the text needs at a width: at least one line, and a last
    // empty line after a trailing line feed.
    int textHeight(int width) const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void done();
    void fitHeight();

    QString m_original;
    std::function<void(std::optional<QString>)> m_finish;
    bool m_finished = false;
};

} // namespace KestraneDocumentsViews
