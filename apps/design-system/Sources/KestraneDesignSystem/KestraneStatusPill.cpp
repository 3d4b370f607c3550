/*
 * Draws a short title, with an optional symbol before it, centred in a capsule whose colours
 * follow the tone. sizeHint() and paintEvent() add up the same font metrics, paddings and symbol
 * size, so a change to one must be made in the other or the content no longer fits. A new title
 * changes the size as well as the picture, while a new tone only needs a repaint.
 */
#include "KestraneStatusPill.h"

#include "KestraneColor.h"
#include "KestraneFont.h"
#include "KestraneShape.h"
#include <KestraneSymbol/KestraneSymbol.h>

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace KestraneMac {

namespace {

constexpr qreal statusPillHorizontalPadding = 8;
constexpr qreal statusPillVerticalPadding = 4;
constexpr qreal statusPillSpacing = 5;
constexpr qreal symbolSide = 9;

QFont statusPillTitleFont()
{
    return KestraneFont::system(10, QFont::DemiBold);
}

} // namespace

KestraneStatusPill::KestraneStatusPill(const QString& title, const std::optional<QString>& systemImage, Tone tone,
                                       QWidget* parent)
    : QWidget(parent), m_systemImage(systemImage), m_tone(tone)
{
    // Fixed both ways, so a layout keeps the pill at its sizeHint() instead of stretching the
    // capsule.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTitle(title);
}

void KestraneStatusPill::setTitle(const QString& title)
{
    m_title = title;
    setAccessibleName(title);
    // The hint depends on the title's width, so the layout has to ask for it again; update() alone
    // would repaint at the old size.
    updateGeometry();
    update();
}

void KestraneStatusPill::setTone(Tone tone)
{
    m_tone = tone;
    update();
}

QColor KestraneStatusPill::foreground(Tone tone)
{
    switch (tone) {
    case Tone::ready:
        return KestraneColor::textPrimary();
    case Tone::active:
        return KestraneColor::onAccent();
    case Tone::warning:
        return KestraneColor::textHeading();
    case Tone::neutral:
        return KestraneColor::textSecondary();
    }
    // Reached only by a value outside the enum. The switch has no default label, which lets
    // compilers warn when a new tone lacks a case.
    return KestraneColor::textSecondary();
}

QColor KestraneStatusPill::fill(Tone tone)
{
    switch (tone) {
    case Tone::ready:
        return KestraneColor::successBackground();
    case Tone::active:
        return KestraneColor::recording();
    case Tone::warning:
        return KestraneColor::warningBackground();
    case Tone::neutral:
        return KestraneColor::inset();
    }
    return KestraneColor::inset();
}

// Rounded up so that no fraction of the text is lost. A title 60 wide and 12 high with a symbol
// gives 60 + 9 + 5 + 16 = 90 by 12 + 8 = 20.
QSize KestraneStatusPill::sizeHint() const
{
    const QFontMetricsF metrics(statusPillTitleFont());
    qreal width = metrics.horizontalAdvance(m_title);
    if (m_systemImage)
        width += symbolSide + statusPillSpacing;
    const qreal height = std::max(metrics.height(), m_systemImage ? symbolSide : 0.0);
    return {int(std::ceil(width + 2 * statusPillHorizontalPadding)), int(std::ceil(height + 2 * statusPillVerticalPadding))};
}

void KestraneStatusPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    KestraneShape::fill(painter, KestraneShape::capsule(bounds), fill(m_tone));

    const QColor color = foreground(m_tone);
    const QFontMetricsF metrics(statusPillTitleFont());
    const qreal textWidth = metrics.horizontalAdvance(m_title);
    const qreal contentWidth = textWidth + (m_systemImage ? symbolSide + statusPillSpacing : 0);
    // Centres symbol and text as one block: in a pill 90 wide with 74 of content it starts at 45 -
    // 37 = 8, the horizontal padding, and the text follows at 22.
    qreal x = bounds.center().x() - contentWidth / 2;
    if (m_systemImage) {
        KestraneSymbol::paint(painter, *m_systemImage,
                              QRectF(x, bounds.center().y() - symbolSide / 2, symbolSide, symbolSide), color);
        x += symbolSide + statusPillSpacing;
    }
    painter.setFont(statusPillTitleFont());
    painter.setPen(color);
    // drawText() clips to its rectangle, so one extra unit of width keeps rounding from cutting
    // the last glyph.
    painter.drawText(QRectF(x, bounds.top(), textWidth + 1, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     m_title);
}

} // namespace KestraneMac
