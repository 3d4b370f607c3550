#pragma once

#include <QPushButton>

namespace KestraneDocumentsViews {

// The full-width primary action of a screen or sheet: semibold label, at least
// 56 high, on a rounded rectangle of the palette's action colour; disabled,
// the label is secondary on the border colour; pressed, drawn at 0.8.
class DocumentPrimaryButton final : public QPushButton {
    Q_OBJECT

public:
    explicit DocumentPrimaryButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A secondary text action: medium-weight label in the action colour, at
// least 44 high, no background; pressed, drawn at 0.7.
class DocumentQuietButton final : public QPushButton {
    Q_OBJECT

public:
    explicit DocumentQuietButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace KestraneDocumentsViews
