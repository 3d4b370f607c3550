#include <KestraneMac/Views/Phone/PhoneRoundButton.h>

#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneShape.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace KestraneMac {

PhoneRoundButton::PhoneRoundButton(qreal diameter, QWidget* parent)
    : QAbstractButton(parent)
    , m_diameter(diameter)
    , m_look{KestraneColor::card(), KestraneColor::textPrimary(), KestraneColor::borderHairline()}
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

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
    if (pulsing == isPulsing())
        return;
    if (!pulsing) {
        delete m_pulse;
        m_pulse = nullptr;
        m_scale = 1.0;
        update();
        return;
    }
    m_pulse = new QVariantAnimation(this);
    m_pulse->setDuration(1800);
    m_pulse->setKeyValueAt(0, 1.0);
    m_pulse->setKeyValueAt(0.5, 1.08);
    m_pulse->setKeyValueAt(1, 1.0);
    m_pulse->setEasingCurve(QEasingCurve::InOutSine);
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_scale = value.toReal();
        update();
    });
    m_pulse->start();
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
    if (!isEnabled())
        painter.setOpacity(m_disabledOpacity);
    else if (isDown())
        painter.setOpacity(0.7);
    const QPointF centre = QRectF(rect()).center();
    const qreal side = m_diameter * m_scale;
    const QRectF circle(centre.x() - side / 2, centre.y() - side / 2, side, side);
    KestraneShape::fill(painter, KestraneShape::circle(circle), m_look.fill);
    if (m_look.ring)
        KestraneShape::strokeOutline(painter, KestraneShape::circle(KestraneShape::insetForStroke(circle)), *m_look.ring);
    if (!m_systemImage.isEmpty()) {
        const qreal glyph = m_symbolSize * m_scale;
        KestraneSymbol::paint(painter, m_systemImage, QRectF(centre.x() - glyph / 2, centre.y() - glyph / 2, glyph, glyph),
                              m_look.content);
        return;
    }
    const QFont digitFont = KestraneFont::system(m_digitSize, QFont::Medium);
    QFont lettersFont = KestraneFont::system(m_lettersSize, QFont::DemiBold);
    lettersFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    const QFontMetricsF digitMetrics(digitFont);
    const QFontMetricsF lettersMetrics(lettersFont);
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
