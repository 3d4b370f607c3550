/*
 * Draws a push button entirely by hand: colours follow the enabled state, and the size follows the
 * font with a fixed floor.
 */
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillPrimaryButton.h>

#include <KestraneAssistantSkillsViews/AssistantSkills/SkillTextStyle.h>

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace KestraneAssistantSkillsViews {

SkillPrimaryButton::SkillPrimaryButton(const QString& title, const AssistantSkillsAppearance& appearance,
                                       QWidget* parent)
    : QPushButton(title, parent)
    , m_appearance(appearance)
{
    setFont(skillFont(SkillTextStyle::headline));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize SkillPrimaryButton::sizeHint() const
{
    // A font 20 high gives max(56, 44) = 56; the height grows only once the font is taller than
    // 32.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 48, std::max(56, metrics.height() + 24)};
}

QSize SkillPrimaryButton::minimumSizeHint() const
{
    // The width may shrink to 80 in a tight layout, while the height stays that of sizeHint().
    return {80, sizeHint().height()};
}

QColor SkillPrimaryButton::labelColor() const
{
    return isEnabled() ? m_appearance.onFill : m_appearance.secondary;
}

QColor SkillPrimaryButton::capsuleColor() const
{
    return isEnabled() ? m_appearance.fill : m_appearance.inset;
}

void SkillPrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity stays on for the rest of the painting, so capsule and label dim together.
    if (isEnabled() && isDown())
        painter.setOpacity(0.82);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    // Half the height as radius makes the ends full half circles.
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, capsuleColor());
    if (hasFocus()) {
        painter.setPen(QPen(m_appearance.quiet, 2));
        painter.drawPath(capsule);
    }
    painter.setPen(labelColor());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace KestraneAssistantSkillsViews
