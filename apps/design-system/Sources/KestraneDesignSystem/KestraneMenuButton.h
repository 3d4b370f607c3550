#pragma once

#include <QPushButton>

class QMenu;

namespace KestraneMac {

// A fixed-width field-like button that opens a menu of choices; the title is
// kept to one line and an up-down chevron replaces the usual menu indicator.
class KestraneMenuButton final : public QPushButton {
    Q_OBJECT

public:
    // The menu becomes the button's child when it has no parent.
    KestraneMenuButton(const QString& title, qreal width, QMenu* content, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    // The title as drawn: elided to the room the fixed width leaves.
    QString shownTitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF titleRect() const;

    QString m_title;
    qreal m_width;
};

} // namespace KestraneMac
