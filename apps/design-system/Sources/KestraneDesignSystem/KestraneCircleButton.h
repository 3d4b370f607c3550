#pragma once

#include <QAbstractButton>

namespace KestraneMac {

// A round button with one symbol: white with a hairline, or filled in the
// destructive colour. Small circles keep a click target of at least 32 x 32.
class KestraneCircleButton final : public QAbstractButton {
    Q_OBJECT

public:
    KestraneCircleButton(const QString& systemImage, qreal size, bool destructive, const QString& label,
                         QWidget* parent = nullptr);

    QString systemImage() const { return m_systemImage; }
    void setSystemImage(const QString& systemImage);
    QString label() const { return m_label; }
    void setLabel(const QString& label);
    bool isDestructive() const { return m_destructive; }

    // The glyph's size for a circle of a diameter: 14 up to 32, then 0.3 x.
    static qreal glyphSize(qreal size);
    // The padding around the circle that makes the target at least 32 wide.
    static qreal targetPadding(qreal size);
    // The circle within the widget.
    QRectF circleRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_systemImage;
    qreal m_size;
    bool m_destructive;
    QString m_label;
};

} // namespace KestraneMac
