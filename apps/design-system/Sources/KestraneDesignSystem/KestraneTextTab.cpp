/*
 * Draws a tab title with an underline when selected, on top of QAbstractButton's click and press
 * handling. The m_selected flag picks the font weight, the text colour and whether the line is
 * drawn, and it changes only through setSelected(). The button's text is stored in the form made
 * by literal(), so measuring and painting both pass it through shown() first.
 */
#include "KestraneTextTab.h"

#include "KestraneMnemonicText.h"

#include "KestraneAccessibility.h"
#include "KestraneColor.h"
#include "KestraneFont.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace KestraneMac {

namespace {

constexpr qreal textTabSpacing = 6;
constexpr qreal underlineHeight = 2;

} // namespace

KestraneTextTab::KestraneTextTab(const QString& title, bool isSelected, QWidget* parent)
    : QAbstractButton(parent), m_selected(isSelected)
{
    KestraneAccessibility::install();
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // QAbstractButton reads an ampersand in its text as a shortcut marker, so the title is
    // converted before it is stored.
    setText(KestraneMnemonicText::literal(title));
    setFont(titleFont());
}

QFont KestraneTextTab::titleFont() const
{
    return KestraneFont::system(12.5, m_selected ? QFont::DemiBold : QFont::Medium);
}

void KestraneTextTab::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // titleFont() reads m_selected, so the flag has to be updated first.
    setFont(titleFont());
    KestraneAccessibility::announceSelectionChange(this);
    update();
}

QSize KestraneTextTab::sizeHint() const
{
    // Measured in the heavier weight, so selecting a tab never widens it.
    const QFontMetricsF metrics(KestraneFont::system(12.5, QFont::DemiBold));
    return {int(std::ceil(metrics.horizontalAdvance(KestraneMnemonicText::shown(text())))),
            int(std::ceil(metrics.height() + textTabSpacing + underlineHeight))};
}

QSize KestraneTextTab::minimumSizeHint() const
{
    // A zero minimum width lets a row squeeze its tabs; paintEvent() then elides the title.
    return {0, sizeHint().height()};
}

void KestraneTextTab::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Set before any drawing, so a pressed tab dims its title and underline alike.
    if (isDown())
        painter.setOpacity(0.7);
    const QFontMetricsF metrics(titleFont());
    const QRectF textRect(0, 0, width(), std::ceil(metrics.height()));
    painter.setFont(titleFont());
    painter.setPen(m_selected ? KestraneColor::textPrimary() : KestraneColor::textSecondary());
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                     metrics.elidedText(KestraneMnemonicText::shown(text()), Qt::ElideRight, width()));
    if (m_selected) {
        // The line is anchored to the bottom edge; at the hinted height this leaves about 6 units
        // below the title.
        painter.fillRect(QRectF(0, height() - underlineHeight, width(), underlineHeight),
                         KestraneColor::interactiveQuiet());
    }
}

} // namespace KestraneMac
