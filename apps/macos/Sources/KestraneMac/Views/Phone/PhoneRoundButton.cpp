/*
 * Draws a circular button by hand from a few stored values: a look, a symbol or two lines of text,
 * and an opacity for the disabled state. Setters that change the picture store their values and
 * ask for a repaint, so they can be called in any order. The pulse belongs to a helper object,
 * whose current scale is read at each paint. The widget's own size never follows the pulse, which
 * keeps the surrounding layout still.
 */
#include <KestraneMac/Views/Phone/PhoneRoundButton.h>

#include <KestraneMac/Views/Phone/CallPulseModifier.h>

#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneShape.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QPainter>

#include <cmath>

namespace KestraneMac {

PhoneRoundButton::PhoneRoundButton(qreal diameter, QWidget* parent)
    : QAbstractButton(parent)
    , m_diameter(diameter)
    , m_look{KestraneColor::card(), KestraneColor::textPrimary(), KestraneColor::borderHairline()}
    , m_pulse(new CallPulseModifier(this))
{
    // Reached with Tab but not focused by a click; the keypad turns off even that for its buttons.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// A symbol wins over key texts when painting; they are drawn only while the symbol name is empty.
void PhoneRoundButton::setSymbol(const QString& systemImage, qreal pointSize)
{
    m_systemImage = systemImage;
    m_symbolSize = pointSize;
    update();
}

void PhoneRoundButton::setKeyTexts(const QString& digit, const QString& letters, qreal digitSize, qreal lettersSize,
                                   const QColor& lettersColor)
{
    m_digit = digit;
    m_letters = letters;
    m_digitSize = digitSize;
    m_lettersSize = lettersSize;
    m_lettersColor = lettersColor;
    update();
}

void PhoneRoundButton::setLook(const Look& look)
{
    m_look = look;
    update();
}

void PhoneRoundButton::setDisabledOpacity(qreal opacity)
{
    m_disabledOpacity = opacity;
    update();
}

void PhoneRoundButton::setPulsing(bool pulsing)
{
    m_pulse->setActive(pulsing);
}

bool PhoneRoundButton::isPulsing() const
{
    return m_pulse->isActive();
}

QSize PhoneRoundButton::sizeHint() const
{
    // Room for the pulse's growth.
    const int side = int(std::ceil(m_diameter * 1.08));
    return {side, side};
}

void PhoneRoundButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity holds for all that is painted below, so 0 hides circle, ring and content
    // together. Being disabled comes before being pressed.
    if (!isEnabled())
        painter.setOpacity(m_disabledOpacity);
    else if (isDown())
        painter.setOpacity(0.7);
    // Taken in floating point, as an integer rectangle 70 wide would give 34 instead of 35. A 64
    // circle at scale 1 then starts at 35 - 32 = 3.
    const QPointF centre = QRectF(rect()).center();
    const qreal side = m_diameter * m_pulse->scale();
    const QRectF circle(centre.x() - side / 2, centre.y() - side / 2, side, side);
    KestraneShape::fill(painter, KestraneShape::circle(circle), m_look.fill);
    if (m_look.ring)
        KestraneShape::strokeOutline(painter, KestraneShape::circle(KestraneShape::insetForStroke(circle)), *m_look.ring);
    if (!m_systemImage.isEmpty()) {
        // The symbol grows with the circle, while the key texts further down keep their size.
        const qreal glyph = m_symbolSize * m_pulse->scale();
        KestraneSymbol::paint(painter, m_systemImage, QRectF(centre.x() - glyph / 2, centre.y() - glyph / 2, glyph, glyph),
                              m_look.content);
        return;
    }
    const QFont digitFont = KestraneFont::system(m_digitSize, QFont::Medium);
    QFont lettersFont = KestraneFont::system(m_lettersSize, QFont::DemiBold);
    lettersFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    const QFontMetricsF digitMetrics(digitFont);
    const QFontMetricsF lettersMetrics(lettersFont);
    // Both lines are centred as one block. The height comes from the fonts and not from the text,
    // so a key whose letters are a space has its digit at the same height as the others.
    const qreal height = digitMetrics.height() + lettersMetrics.height();
    const qreal top = centre.y() - height / 2;
    painter.setFont(digitFont);
    painter.setPen(m_look.content);
    painter.drawText(QRectF(circle.left(), top, circle.width(), digitMetrics.height()), Qt::AlignCenter, m_digit);
    painter.setFont(lettersFont);
    painter.setPen(m_lettersColor);
    painter.drawText(QRectF(circle.left(), top + digitMetrics.height(), circle.width(), lettersMetrics.height()),
                     Qt::AlignCenter, m_letters);
}

} // namespace KestraneMac
