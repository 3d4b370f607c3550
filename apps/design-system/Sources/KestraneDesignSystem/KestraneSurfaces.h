#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QPainterPath;

namespace KestraneMac {

// A surface that holds one content widget: a fill behind it, its shape
// clipping it, and an outline drawn above it. The three surfaces of the
// design system differ in fill, shape, padding and outline.
class KestraneSurface : public QWidget {
    Q_OBJECT

public:
    QWidget* content() const { return m_content; }
    // The content becomes the surface's child; a previous one is deleted.
    void setContent(QWidget* content);

protected:
    KestraneSurface(QWidget* content, qreal padding, QWidget* parent);

    virtual QPainterPath shape(const QRectF& bounds) const = 0;
    virtual QColor fillColor() const = 0;
    // The outline's colour and whether the whole line shows (it is then drawn
    // just inside the edge) or only its inner half (clipped at the edge).
    virtual QColor outlineColor() const = 0;
    virtual bool showsWholeOutline() const = 0;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Outline;
    void updateClip();

    qreal m_padding;
    QPointer<QWidget> m_content;
    Outline* m_outline;
};

// The surface of input fields: the inset or the raised sheet colour in a
// rounded rectangle with a hairline.
class KestraneInputSurface final : public KestraneSurface {
    Q_OBJECT

public:
    KestraneInputSurface(QWidget* content, bool inset, qreal radius, QWidget* parent = nullptr);

    bool isInset() const { return m_inset; }
    qreal radius() const { return m_radius; }

protected:
    QPainterPath shape(const QRectF& bounds) const override;
    QColor fillColor() const override;
    QColor outlineColor() const override;
    bool showsWholeOutline() const override { return true; }

private:
    bool m_inset;
    qreal m_radius;
};

// A card: padded content on the sheet colour, radius 12, with an outline of a
// chosen strength of which the clip leaves the inner half.
class KestraneCard final : public KestraneSurface {
    Q_OBJECT

public:
    KestraneCard(QWidget* content, qreal padding, qreal borderOpacity, QWidget* parent = nullptr);

    qreal borderOpacity() const { return m_borderOpacity; }

protected:
    QPainterPath shape(const QRectF& bounds) const override;
    QColor fillColor() const override;
    QColor outlineColor() const override;
    bool showsWholeOutline() const override { return false; }

private:
    qreal m_borderOpacity;
};

// The surface of floating panels. Without a system glass effect on this
// desktop it is a translucent light material (the window behind shows
// through) in a rounded rectangle with a hairline; isInteractive only mattered
// to the glass effect and changes nothing here.
class KestraneFloatingGlass final : public KestraneSurface {
    Q_OBJECT

public:
    KestraneFloatingGlass(QWidget* content, qreal cornerRadius, bool isInteractive, QWidget* parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }
    bool isInteractive() const { return m_isInteractive; }
    // The material's colour: the canvas, mostly opaque.
    static QColor materialColor();

protected:
    QPainterPath shape(const QRectF& bounds) const override;
    QColor fillColor() const override;
    QColor outlineColor() const override;
    bool showsWholeOutline() const override { return true; }

private:
    qreal m_cornerRadius;
    bool m_isInteractive;
};

} // namespace KestraneMac
