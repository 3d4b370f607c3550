#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace KestraneMac {

// A square, borderless button showing one symbol; while loading it is
// disabled and its glyph spins (upright instead under reduce motion).
class KestraneIconButton final : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading WRITE setLoading)

public:
    KestraneIconButton(const QString& systemImage, const QString& label, bool isLoading, qreal size,
                       QWidget* parent = nullptr);

    QString systemImage() const { return m_systemImage; }
    QString label() const { return m_label; }
    bool isLoading() const { return m_isLoading; }
    void setLoading(bool isLoading);
    // The glyph's current rotation in degrees.
    qreal rotation() const { return m_rotation; }
    bool isRotated() const { return m_isRotated; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateRotation();
    void updateTexts();

    QString m_systemImage;
    QString m_label;
    bool m_isLoading;
    qreal m_size;
    bool m_isRotated = false;
    qreal m_rotation = 0;
    QVariantAnimation* m_animation;
};

} // namespace KestraneMac
