/*
 * Paints a capsule-shaped choice and keeps its selected state, which changes through setSelected()
 * and not through a click. The title is stored in the button's text through literal() and read
 * back through shown(), both when it is measured and when it is painted. sizeHint() and
 * paintEvent() also share the font and the padding constants, so a change to one of these reaches
 * both.
 */
#include "KestraneFilterChip.h"

#include "KestraneMnemonicText.h"

#include "KestraneAccessibility.h"
#include "KestraneColor.h"
#include "KestraneFont.h"
#include "KestraneShape.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace KestraneMac {

namespace {

constexpr qreal filterChipHorizontalPadding = 10;
constexpr qreal minimumCapsuleHeight = 28;
constexpr qreal outerVerticalPadding = 2;

QFont filterChipTitleFont()
{
    return KestraneFont::system(13, QFont::Medium);
}

} // namespace

KestraneFilterChip::KestraneFilterChip(const QString& title, bool selected, QWidget* parent)
    : QAbstractButton(parent), m_selected(selected)
{
    KestraneAccessibility::install();
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(filterChipTitleFont());
    // QAbstractButton takes an ampersand in its text as a shortcut marker, so the title is
    // converted before it is stored. Code that needs the visible title has to pass text() through
    // shown().
    setText(KestraneMnemonicText::literal(title));
}

void KestraneFilterChip::setSelected(bool selected)
{
    // Setting the same state again causes neither an announcement nor a repaint.
    if (m_selected == selected)
        return;
    // The new state is stored before the announcement, so whoever asks isSelected() in response
    // gets the current value.
    m_selected = selected;
    KestraneAccessibility::announceSelectionChange(this);
    update();
}

QSize KestraneFilterChip::sizeHint() const
{
    const QFontMetricsF metrics(filterChipTitleFont());
    // A font 16 high keeps the capsule at 28 and the widget at 32; one 30.2 high gives 31 and 35.
    const qreal capsuleHeight = std::max(minimumCapsuleHeight, std::ceil(metrics.height()));
    return {int(std::ceil(metrics.horizontalAdvance(KestraneMnemonicText::shown(text())) + 2 * filterChipHorizontalPadding)),
            int(capsuleHeight + 2 * outerVerticalPadding)};
}

void KestraneFilterChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.7);
    // Takes off the strips of 2 that sizeHint() added above and below. They stay part of the
    // widget, so they still take clicks.
    const QRectF capsule = QRectF(rect()).adjusted(0, outerVerticalPadding, 0, -outerVerticalPadding);
    KestraneShape::fill(painter, KestraneShape::capsule(capsule),
                        m_selected ? KestraneColor::interactiveFill() : KestraneColor::card());
    painter.setFont(filterChipTitleFont());
    painter.setPen(m_selected ? KestraneColor::interactiveOnFill() : KestraneColor::textSecondary());
    painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, KestraneMnemonicText::shown(text()));
    // Selected chips keep their (clear) outline, so selection never changes the size.
    KestraneShape::strokeOutline(painter, KestraneShape::capsule(KestraneShape::insetForStroke(capsule)),
                                 m_selected ? QColor(Qt::transparent) : KestraneColor::borderHairline());
}

} // namespace KestraneMac
