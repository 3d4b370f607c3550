/*
 * Measures and paints buttons through shared style objects that replace the button's own painting.
 * apply() picks the style object for a configuration and adopt() sets it on the button; polish()
 * then sets the font and size limits and installs the style as an event filter. On each paint
 * event the filter reads the button's state and hands it to the concrete style's paint(), which
 * draws the shape and calls paintLabel(). Because one style serves many buttons, the state of a
 * press animation is kept on the button itself, as dynamic properties and a child animation.
 */
#include "KestraneButtonStyles.h"

#include "KestraneAccessibilitySettings.h"
#include "KestraneColor.h"
#include "KestraneFont.h"
#include "KestraneMnemonicText.h"
#include "KestraneShape.h"
#include <KestraneSymbol/KestraneSymbol.h>

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOption>
#include <QVariantAnimation>

#include <cmath>
#include <map>

namespace KestraneMac {

namespace {

// The scale now shown and the pressed state last animated towards, both stored per button; the
// third name finds the button's animation among its children.
constexpr char pressScaleProperty[] = "_kestranePressScale";
constexpr char pressTargetProperty[] = "_kestranePressTarget";
constexpr char pressAnimationName[] = "_kestranePressAnimation";
constexpr qreal pressedScale = 0.985;
constexpr int pressAnimationMilliseconds = 120;
constexpr qreal labelSpacing = 6;

// The icon scales with the text and is rounded to whole pixels: a font size of 13 gives 14.3, so
// 14.
qreal iconSide(const QFont& font)
{
    return std::round(KestraneFont::size(font) * 1.1);
}

} // namespace

KestraneButtonStyle::KestraneButtonStyle() = default;

// The height is that of a text line even when the text is empty, so an icon-only button is as high
// as a labelled one. Text 40.3 wide with an icon of 14 gives 40.3 + 14 + 6 = 60.3, rounded up to
// 61 so that the text is not elided at its own size hint.
QSize KestraneButtonStyle::labelSize(const QFont& font, const QString& text, bool hasIcon)
{
    const QFontMetricsF metrics(font);
    qreal width = text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
    qreal height = metrics.height();
    if (hasIcon) {
        const qreal side = iconSide(font);
        width += side + (text.isEmpty() ? 0 : labelSpacing);
        height = std::max(height, side);
    }
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void KestraneButtonStyle::paintLabel(QPainter& painter, const QRectF& rect, const QFont& font, const QColor& color,
                                     const QString& text, const QIcon& icon, Qt::Alignment alignment)
{
    const QFontMetricsF metrics(font);
    const bool hasIcon = !icon.isNull();
    const qreal side = hasIcon ? iconSide(font) : 0;
    const qreal gap = hasIcon && !text.isEmpty() ? labelSpacing : 0;
    // The icon and gap are reserved first, so in a narrow button only the text shrinks. The clamp
    // keeps the width from going negative when not even the icon fits.
    const qreal available = std::max<qreal>(0, rect.width() - side - gap);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, available);
    const qreal width = side + gap + (shown.isEmpty() ? 0 : metrics.horizontalAdvance(shown));

    // Places icon and text as one block. Centred in a rect 100 wide, an icon of 14, a gap of 6 and
    // text of 40 make 60, so the block starts 20 from the left. Without a centre or right flag it
    // starts at the left edge.
    qreal x = rect.left();
    if (alignment & Qt::AlignHCenter)
        x = rect.center().x() - width / 2;
    else if (alignment & Qt::AlignRight)
        x = rect.right() - width;

    painter.save();
    if (hasIcon) {
        const QRectF iconRect(x, rect.center().y() - side / 2, side, side);
        // An icon that carries a symbol name is drawn from that symbol in the label colour. Any
        // other icon is rendered to a pixmap at the device's pixel ratio and tinted, so that both
        // follow the label colour.
        const QString name = KestraneSymbol::nameOf(icon);
        if (!name.isEmpty()) {
            KestraneSymbol::paint(painter, name, iconRect, color);
        } else {
            const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
            QImage picture = KestraneSymbol::tinted(
                icon.pixmap(QSize(int(side), int(side)), ratio).toImage(), color);
            picture.setDevicePixelRatio(ratio);
            painter.drawImage(iconRect, picture);
        }
        x += side + gap;
    }
    if (!shown.isEmpty()) {
        painter.setFont(font);
        painter.setPen(color);
        // Runs to the right edge of the rect rather than to the measured width, so a rounding
        // difference cannot clip the last glyph.
        const QRectF textRect(x, rect.top(), rect.right() - x, rect.height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    painter.restore();
}

QSize KestraneButtonStyle::sizeFor(const QString& text, bool hasIcon) const
{
    return buttonSize(labelSize(labelFont(), text, hasIcon));
}

// Reduce motion overrides whatever scale is stored, so turning it on during a press takes effect
// at the next paint. A button that has not been pressed yet has no stored value and counts as 1.
qreal KestraneButtonStyle::pressScale(const QAbstractButton* button)
{
    if (KestraneAccessibilitySettings::shared().reduceMotion())
        return 1.0;
    const QVariant value = button->property(pressScaleProperty);
    return value.isValid() ? value.toReal() : 1.0;
}

KestraneButtonStyle::ButtonState KestraneButtonStyle::stateOf(const QAbstractButton* button)
{
    ButtonState state;
    state.rect = QRectF(button->rect());
    // The same conversion as in sizeFromContents(), so the text painted is the text that was
    // measured.
    state.text = KestraneMnemonicText::shown(button->text());
    state.icon = button->icon();
    state.enabled = button->isEnabled();
    state.pressed = button->isDown();
    state.hovered = button->underMouse();
    state.pressScale = pressScale(button);
    return state;
}

void KestraneButtonStyle::adopt(QAbstractButton* button)
{
    // Setting the style again would polish the button again for nothing. QWidget::setStyle() does
    // not take ownership, so a shared style outlives its buttons.
    if (button->style() != this)
        button->setStyle(this);
    // Asks the layout to read the size hint again, since another style can have other padding or
    // another font.
    button->updateGeometry();
    button->update();
}

void KestraneButtonStyle::polish(QWidget* widget)
{
    // The base class goes first so that the settings below have the last word.
    QProxyStyle::polish(widget);
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (!button)
        return;
    // Makes Qt repaint the button when the pointer enters or leaves; the hovered state is read
    // only while painting.
    button->setAttribute(Qt::WA_Hover);
    button->setFont(labelFont());
    button->setSizePolicy(stretchesHorizontally() ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                          QSizePolicy::Fixed);
    // The height for an empty label, which includes the font's line height, so a layout short of
    // space cannot squash the button below one line.
    button->setMinimumHeight(sizeFor(QString(), false).height());
    button->installEventFilter(this);
}

void KestraneButtonStyle::unpolish(QWidget* widget)
{
    // Stops this style from painting a button that moves on to another one. The font, size policy
    // and minimum height stay as they are; polish() of another of these styles sets all three
    // again.
    widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
}

QSize KestraneButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                            const QWidget* widget) const
{
    // The contents size the button computed is ignored here: the size comes from its text and
    // icon, so it matches what paint() draws. Other content types keep the proxied style's answer.
    if (type == CT_PushButton || type == CT_ToolButton) {
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            return sizeFor(KestraneMnemonicText::shown(button->text()), !button->icon().isNull());
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

bool KestraneButtonStyle::eventFilter(QObject* watched, QEvent* event)
{
    auto* button = qobject_cast<QAbstractButton*>(watched);
    // Only paint events of a button that still uses this style are taken over; everything else
    // goes on to the base class.
    if (!button || button->style() != this || event->type() != QEvent::Paint)
        return QProxyStyle::eventFilter(watched, event);

    // The pressed flag changes with a repaint, so the paint is where the
    // press animation learns of it.
    if (animatesPress()) {
        const bool down = button->isDown();
        // Compares with the state last animated towards, so a change starts one animation and the
        // repaints it causes do not start more. An unset property reads as false, which matches a
        // button at rest.
        if (button->property(pressTargetProperty).toBool() != down)
            startPressAnimation(button, down);
    }
    QPainter painter(button);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, stateOf(button));
    // Consumes the event, so the button's own paintEvent() does not draw over this.
    return true;
}

void KestraneButtonStyle::startPressAnimation(QAbstractButton* button, bool pressed)
{
    // Recorded before anything else, in the reduce motion path too, so the next paint sees no
    // change.
    button->setProperty(pressTargetProperty, pressed);
    const qreal target = pressed ? pressedScale : 1.0;
    auto* animation = button->findChild<QVariantAnimation*>(QLatin1String(pressAnimationName),
                                                            Qt::FindDirectChildrenOnly);
    // Jumps straight to the end value. pressScale() reports 1 while the setting is on; the stored
    // value keeps the scale in line with the button should the setting be turned off.
    if (KestraneAccessibilitySettings::shared().reduceMotion()) {
        if (animation)
            animation->stop();
        button->setProperty(pressScaleProperty, target);
        return;
    }
    if (!animation) {
        // Created on the first press and reused after that. The button is its parent, so it is
        // destroyed with the button.
        animation = new QVariantAnimation(button);
        animation->setObjectName(QLatin1String(pressAnimationName));
        animation->setDuration(pressAnimationMilliseconds);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(animation, &QVariantAnimation::valueChanged, button, [button](const QVariant& value) {
            button->setProperty(pressScaleProperty, value);
            button->update();
        });
    }
    animation->stop();
    const QVariant current = button->property(pressScaleProperty);
    // Starts from the scale now shown, not from an end point: a release while the button is at
    // 0.99 runs from 0.99 to 1 without a jump.
    animation->setStartValue(current.isValid() ? current.toReal() : 1.0);
    animation->setEndValue(target);
    animation->start();
}

// Primary

KestranePrimaryButtonStyle::KestranePrimaryButtonStyle(const Options& options) : m_options(options) {}

KestranePrimaryButtonStyle* KestranePrimaryButtonStyle::shared(const Options& options)
{
    static std::map<std::tuple<bool, Tone, bool>, KestranePrimaryButtonStyle*> styles;
    const auto key = std::make_tuple(options.isFullWidth, options.tone, options.usesWorkspaceDensity);
    // A reference into the map, where a new key starts as a null pointer, so the assignment below
    // stores the new style for later calls. Two flags and three tones allow at most 12 styles. A
    // new option that affects size or drawing must join the key, or buttons with different options
    // would share a style.
    auto& style = styles[key];
    if (!style)
        style = new KestranePrimaryButtonStyle(options);
    return style;
}

void KestranePrimaryButtonStyle::apply(QAbstractButton* button, const Options& options)
{
    shared(options)->adopt(button);
}

QColor KestranePrimaryButtonStyle::fillColor() const
{
    switch (m_options.tone) {
    case Tone::brand:
        return KestraneColor::interactiveFill();
    case Tone::accent:
        return KestraneColor::accent();
    case Tone::destructive:
        return KestraneColor::destructive();
    }
    // Reached only if the tone holds a value outside the enumerators.
    return KestraneColor::interactiveFill();
}

QColor KestranePrimaryButtonStyle::labelColor() const
{
    return m_options.tone == Tone::accent ? KestraneColor::onAccent() : KestraneColor::interactiveOnFill();
}

QFont KestranePrimaryButtonStyle::labelFont() const
{
    return KestraneFont::system(13, QFont::DemiBold);
}

QSize KestranePrimaryButtonStyle::buttonSize(const QSize& label) const
{
    // The compact height includes 2 pixels above and below the capsule, which paint() takes off
    // again. A label of 60 x 16 gives 84 x 36 here and 92 x 38 in the standard form.
    if (m_options.usesWorkspaceDensity)
        return {label.width() + 2 * 12, std::max(32, label.height()) + 2 * 2};
    return {label.width() + 2 * 16, std::max(38, label.height())};
}

void KestranePrimaryButtonStyle::paint(QPainter& painter, const ButtonState& state) const
{
    painter.save();
    const QPointF centre = state.rect.center();
    // Moves the origin to the centre for the scaling, so the button shrinks evenly on all sides:
    // at 0.985 a width of 200 becomes 197, 1.5 less at each end. The label is drawn under the same
    // transform and shrinks too.
    painter.translate(centre);
    painter.scale(state.pressScale, state.pressScale);
    painter.translate(-centre);

    QRectF shapeRect = state.rect;
    QPainterPath shape;
    QColor fill;
    QColor label;
    qreal padding;
    // The paddings must match those in buttonSize(), or a label would be elided or sit loose at
    // its own size hint. When disabled, the compact form changes to neutral colours, while the
    // standard form fades its own.
    if (m_options.usesWorkspaceDensity) {
        shapeRect.adjust(0, 2, 0, -2);
        shape = KestraneShape::capsule(shapeRect);
        fill = state.enabled ? fillColor() : KestraneColor::surfaceInset();
        label = state.enabled ? labelColor() : KestraneColor::textSecondary();
        padding = 12;
    } else {
        shape = KestraneShape::continuousRoundedRect(shapeRect, 8);
        fill = state.enabled ? fillColor() : KestraneColor::withOpacity(fillColor(), 0.45);
        label = state.enabled ? labelColor() : KestraneColor::withOpacity(labelColor(), 0.7);
        padding = 16;
    }
    KestraneShape::fill(painter, shape, fill);
    paintLabel(painter, shapeRect.adjusted(padding, 0, -padding, 0), labelFont(), label, state.text, state.icon,
               Qt::AlignCenter);
    painter.restore();
}

// Secondary

KestraneSecondaryButtonStyle* KestraneSecondaryButtonStyle::shared()
{
    static auto* style = new KestraneSecondaryButtonStyle();
    return style;
}

void KestraneSecondaryButtonStyle::apply(QAbstractButton* button)
{
    shared()->adopt(button);
}

QFont KestraneSecondaryButtonStyle::labelFont() const
{
    return KestraneFont::ktInterfaceEmphasis();
}

QSize KestraneSecondaryButtonStyle::buttonSize(const QSize& label) const
{
    // A capsule at least 28 high plus the 2 pixel margins that paint() leaves above and below it,
    // so at least 32 in all.
    return {label.width() + 2 * 10, std::max(28, label.height()) + 2 * 2};
}

void KestraneSecondaryButtonStyle::paint(QPainter& painter, const ButtonState& state) const
{
    const QRectF inner = state.rect.adjusted(0, 2, 0, -2);
    KestraneShape::fill(painter, KestraneShape::capsule(inner),
                        state.pressed ? KestraneColor::surfaceInset() : KestraneColor::surfaceRaised());
    paintLabel(painter, inner.adjusted(10, 0, -10, 0), labelFont(),
               state.enabled ? KestraneColor::textPrimary() : KestraneColor::textSecondary(), state.text, state.icon,
               Qt::AlignCenter);
    // Drawn last so that the fill does not cover it, on a path inset for the stroke's width.
    KestraneShape::strokeOutline(painter, KestraneShape::capsule(KestraneShape::insetForStroke(inner)),
                                 KestraneColor::borderHairline());
}

// Quiet

KestraneQuietButtonStyle* KestraneQuietButtonStyle::shared()
{
    static auto* style = new KestraneQuietButtonStyle();
    return style;
}

void KestraneQuietButtonStyle::apply(QAbstractButton* button)
{
    shared()->adopt(button);
}

QFont KestraneQuietButtonStyle::labelFont() const
{
    return KestraneFont::ktInterface();
}

QSize KestraneQuietButtonStyle::buttonSize(const QSize& label) const
{
    return {label.width() + 2 * 8, std::max(32, label.height())};
}

void KestraneQuietButtonStyle::paint(QPainter& painter, const ButtonState& state) const
{
    // At rest there is no background at all; the capsule appears only while pressed.
    if (state.pressed)
        KestraneShape::fill(painter, KestraneShape::capsule(state.rect), KestraneColor::surfaceInset());
    paintLabel(painter, state.rect.adjusted(8, 0, -8, 0), labelFont(),
               state.enabled ? KestraneColor::interactiveQuiet() : KestraneColor::textSecondary(), state.text,
               state.icon, Qt::AlignCenter);
}

// Sidebar

KestraneSidebarButtonStyle::KestraneSidebarButtonStyle(bool isSelected) : m_isSelected(isSelected) {}

KestraneSidebarButtonStyle* KestraneSidebarButtonStyle::shared(bool isSelected)
{
    // Both styles are created on the first call, so a row that changes its selection switches
    // between two existing objects.
    static auto* selected = new KestraneSidebarButtonStyle(true);
    static auto* unselected = new KestraneSidebarButtonStyle(false);
    return isSelected ? selected : unselected;
}

void KestraneSidebarButtonStyle::apply(QAbstractButton* button, bool isSelected)
{
    shared(isSelected)->adopt(button);
}

QFont KestraneSidebarButtonStyle::labelFont() const
{
    return KestraneFont::ktSidebar();
}

QSize KestraneSidebarButtonStyle::buttonSize(const QSize& label) const
{
    // Vertical padding counts only once the text outgrows the minimum: a label 16 high gives
    // max(28, 24) + 4 = 32, one 22 high gives max(28, 30) + 4 = 34.
    return {label.width() + 2 * 10, std::max(28, label.height() + 2 * 4) + 2 * 2};
}

void KestraneSidebarButtonStyle::paint(QPainter& painter, const ButtonState& state) const
{
    const QRectF inner = state.rect.adjusted(0, 2, 0, -2);
    QColor fill = Qt::transparent;
    // Selection wins over hover and press, so a selected row does not change under the pointer.
    if (m_isSelected)
        fill = KestraneColor::interactiveFill();
    else if (state.hovered || state.pressed)
        fill = KestraneColor::surfaceInset();
    KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(inner, 6), fill);
    // The insets of 10 and 4 mirror the padding in buttonSize(). The label starts at the left,
    // which lines up the icons of rows stretched to the same width.
    paintLabel(painter, inner.adjusted(10, 4, -10, -4), labelFont(),
               m_isSelected ? KestraneColor::interactiveOnFill() : KestraneColor::textPrimary(), state.text,
               state.icon, Qt::AlignLeft | Qt::AlignVCenter);
}

} // namespace KestraneMac
