#pragma once

#include <QAbstractButton>

namespace KestraneDocumentsViews {

// The round check-mark button an owner may place beside an on-screen
// keyboard ("document.keyboard.done", "Done"). On the desktop it does
// nothing when pressed.
class DocumentKeyboardDoneButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit DocumentKeyboardDoneButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace KestraneDocumentsViews
