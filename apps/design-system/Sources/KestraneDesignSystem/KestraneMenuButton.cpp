/*
 * Draws a fixed-size button that opens a menu, painting the whole face itself rather than through
 * the style. The constructor attaches the menu and sets the title. setTitle keeps the raw title
 * for painting and hands QPushButton an escaped copy. titleRect and paintEvent use the same
 * padding and chevron constants, so a change to one of them moves the title's room and the chevron
 * together.
 */
#include "KestraneMenuButton.h"

#include "KestraneMnemonicText.h"

#include "KestraneColor.h"
#include "KestraneFont.h"
#include "KestraneShape.h"
#include <KestraneSymbol/KestraneSymbol.h>

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace KestraneMac {

namespace {

constexpr qreal menuButtonHorizontalPadding = 12;
constexpr qreal minimumGap = 8;
constexpr qreal chevronSide = 9;
constexpr qreal menuButtonMinimumButtonHeight = 28;

QFont menuButtonTitleFont()
{
    return KestraneFont::system(12.5, QFont::Medium);
}

} // namespace

KestraneMenuButton::KestraneMenuButton(const QString& title, qreal width, QMenu* content, QWidget* parent)
    : QPushButton(parent), m_width(width)
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A menu that already has a parent keeps its owner. The window flags are passed along because
    // setParent with the parent alone resets them, and the menu would no longer be a popup.
    if (content && !content->parent())
        content->setParent(this, content->windowFlags());
    setMenu(content);
    setTitle(title);
}

void KestraneMenuButton::setTitle(const QString& title)
{
    m_title = title;
    setText(KestraneMnemonicText::literal(title));
    setAccessibleName(title + QStringLiteral(". Choose an option"));
    update();
}

QRectF KestraneMenuButton::titleRect() const
{
    const QRectF content = QRectF(rect()).adjusted(menuButtonHorizontalPadding, 0, -menuButtonHorizontalPadding, 0);
    // For a width of 200, the padding leaves 176 and the gap and chevron take 17, so the title
    // gets 159.
    return content.adjusted(0, 0, -(minimumGap + chevronSide), 0);
}

QString KestraneMenuButton::shownTitle() const
{
    // Measured with the font paintEvent draws with; another font would elide at the wrong place.
    return QFontMetricsF(menuButtonTitleFont()).elidedText(m_title, Qt::ElideRight, titleRect().width());
}

QSize KestraneMenuButton::sizeHint() const
{
    const qreal height = std::max(menuButtonMinimumButtonHeight, std::ceil(QFontMetricsF(menuButtonTitleFont()).height()));
    return {int(std::ceil(m_width)), int(height)};
}

QSize KestraneMenuButton::minimumSizeHint() const
{
    return sizeHint();
}

void KestraneMenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so fill, title, chevron and outline all dim together.
    if (isDown())
        painter.setOpacity(0.7);
    const QRectF bounds = rect();
    KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(bounds, 8), KestraneColor::sheet());

    painter.setFont(menuButtonTitleFont());
    painter.setPen(KestraneColor::textPrimary());
    painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle());

    // At a width of 200 the chevron starts at 179, eight past the title's end at 171.
    const QRectF chevron(bounds.right() - menuButtonHorizontalPadding - chevronSide, bounds.center().y() - chevronSide / 2,
                         chevronSide, chevronSide);
    KestraneSymbol::paint(painter, QStringLiteral("chevron.up.chevron.down"), chevron,
                          KestraneColor::interactiveFill());

    KestraneShape::strokeOutline(painter, KestraneShape::continuousRoundedRect(KestraneShape::insetForStroke(bounds), 8),
                                 KestraneColor::withOpacity(KestraneColor::borderHairline(), 0.9));
}

} // namespace KestraneMac
