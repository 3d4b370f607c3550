/*
 * Paints the check and radio marks, option rows and source chips of a capture guide, and runs the
 * short fades behind them. A glyph's state change sets a fade's target; the fade moves a value
 * between 0 and 1 and asks for repaints, and painting turns that value into fill, border and mark
 * colours. An option row combines a glyph, a label and a hover fade, and takes its whole state at
 * construction, so a changed answer needs a new row. Clicks on rows and chips run the callback
 * passed in.
 */
#include <KestraneMac/Views/CaptureGuide/CaptureGuideAnswerControls.h>

#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneAccessibilitySettings.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

namespace KestraneMac {

namespace {

// Interpolates each channel linearly, alpha included: from alpha 0 to alpha 1 at t = 0.25 gives
// 0.25. Expects t within 0 to 1, which holds for fade values because the OutCubic curve does not
// overshoot.
QColor captureGuideBlend(const QColor& from, const QColor& to, qreal t)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

// Fill, border and mark of a check or radio glyph at a degree of being on.
struct CaptureGuideGlyphColors {
    QColor fill;
    QColor border;
    // Shrinks to 0 as an enabled glyph turns on; the painters skip the stroke at 0.01 or below.
    qreal borderWidth;
    QColor mark;
};

CaptureGuideGlyphColors captureGuideGlyphColors(bool disabled, qreal on)
{
    // Disabled glyphs keep the same fill and border whether on or off, so the mark alone shows the
    // answer.
    if (disabled) {
        QColor mark = KestraneColor::textSecondary();
        mark.setAlphaF(mark.alphaF() * on);
        return {KestraneColor::surfaceInset(), KestraneColor::borderHairline(), 1.25, mark};
    }
    const QColor clear(0, 0, 0, 0);
    QColor mark = KestraneColor::interactiveOnFill();
    mark.setAlphaF(mark.alphaF() * on);
    QColor border = KestraneColor::textPrimary();
    border.setAlphaF(border.alphaF() * (1 - on));
    return {captureGuideBlend(clear, KestraneColor::interactiveFill(), on), border, 1.25 * (1 - on), mark};
}

} // namespace

// The widget is also the QObject parent, so the fade is destroyed with it and the raw m_widget
// pointer stays valid for the fade's callbacks.
CaptureGuideFade::CaptureGuideFade(QWidget* widget, int durationMs)
    : QObject(widget)
    , m_widget(widget)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_value = value.toReal();
        m_widget->update();
    });
}

void CaptureGuideFade::setOn(bool on)
{
    // Repeating the current target must not restart a running fade, since setState calls this on
    // each state update.
    if (on == m_on)
        return;
    m_on = on;
    m_animation->stop();
    const qreal target = on ? 1.0 : 0.0;
    // A hidden widget jumps straight to the target, so a state set while a row is being built
    // appears at once instead of animating when first shown.
    if (KestraneAccessibilitySettings::shared().reduceMotion() || !m_widget->isVisible()) {
        m_value = target;
        m_widget->update();
        return;
    }
    // Starting from the present value lets a reversal continue smoothly: switched off at 0.4, the
    // fade runs from 0.4 to 0, not from 1.
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->start();
}

CaptureGuideCheckGlyph::CaptureGuideCheckGlyph(int size, qreal cornerRadius, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_cornerRadius(cornerRadius)
    , m_mark(new CaptureGuideFade(this, 120))
{
    setFixedSize(size, size);
    // Lets clicks through to the widget underneath, such as the option row that acts as the
    // button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    KestraneAccessibility::hide(this);
    setProperty("symbolName", QString());
}

void CaptureGuideCheckGlyph::setState(bool checked, bool disabled)
{
    m_disabled = disabled;
    m_mark->setOn(checked);
    setProperty("symbolName", checked ? QStringLiteral("checkmark") : QString());
    // Needed for a change of disabled alone, where setOn returns early and requests no repaint.
    update();
}

void CaptureGuideCheckGlyph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto colors = captureGuideGlyphColors(m_disabled, m_mark->value());
    const QRectF box(0, 0, m_size, m_size);
    KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(box, m_cornerRadius), colors.fill);
    if (colors.borderWidth > 0.01)
        KestraneShape::strokeOutline(painter,
                                     KestraneShape::continuousRoundedRect(KestraneShape::insetForStroke(box, colors.borderWidth),
                                                                          m_cornerRadius),
                                     colors.border, colors.borderWidth);
    if (colors.mark.alphaF() > 0.01) {
        // Centres the checkmark at 60% of the box: a size of 16 gives a side of 9.6 and an offset
        // of 3.2.
        const qreal side = m_size * 0.6;
        KestraneSymbol::paint(painter, QStringLiteral("checkmark"),
                              QRectF((m_size - side) / 2, (m_size - side) / 2, side, side), colors.mark);
    }
}

CaptureGuideRadioGlyph::CaptureGuideRadioGlyph(QWidget* parent)
    : QWidget(parent)
    , m_mark(new CaptureGuideFade(this, 120))
{
    setFixedSize(16, 16);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    KestraneAccessibility::hide(this);
}

void CaptureGuideRadioGlyph::setState(bool selected, bool disabled)
{
    m_disabled = disabled;
    m_mark->setOn(selected);
    // Repaints even when the selection is unchanged, because disabled also picks the colours.
    update();
}

void CaptureGuideRadioGlyph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto colors = captureGuideGlyphColors(m_disabled, m_mark->value());
    const QRectF box(0, 0, 16, 16);
    KestraneShape::fill(painter, KestraneShape::circle(box), colors.fill);
    if (colors.borderWidth > 0.01)
        KestraneShape::strokeOutline(painter, KestraneShape::circle(KestraneShape::insetForStroke(box, colors.borderWidth)),
                                     colors.border, colors.borderWidth);
    // The dot is 6 wide and centred in the 16 box: (16 - 6) / 2 = 5.
    if (colors.mark.alphaF() > 0.01)
        KestraneShape::fill(painter, KestraneShape::circle(QRectF(5, 5, 6, 6)), colors.mark);
}

// Builds the row's children and accessibility texts once from the options.
CaptureGuideOptionRow::CaptureGuideOptionRow(const Options& options, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_options(options)
    , m_hover(new CaptureGuideFade(this, 100))
{
    setObjectName(QStringLiteral("captureGuideOption"));
    // A disabled button emits no clicked signal, so a non-interactive row never runs its action.
    setEnabled(options.interactive);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Puts answer, kind and place into one spoken name, for example "Blue, option 2 of 3", with ",
    // no longer offered" added for a dropped choice. The glyph hides itself from accessibility, so
    // the row has to carry this and the selected state.
    QString label = options.label + QStringLiteral(", ") + (options.single ? QStringLiteral("option") : QStringLiteral("checkbox"))
        + QLatin1Char(' ') + QString::number(options.position) + QStringLiteral(" of ") + QString::number(options.count);
    if (options.gone)
        label += QStringLiteral(", no longer offered");
    setAccessibleName(label);
    const QString value = options.on ? QStringLiteral("Selected") : QStringLiteral("Not selected");
    setAccessibleDescription(value);
    setProperty("accessibilityValue", value);
    setProperty("selected", options.on);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(8);
    if (options.single) {
        auto* radio = new CaptureGuideRadioGlyph(this);
        radio->setState(options.on, !options.interactive);
        m_mark = radio;
    } else {
        auto* check = new CaptureGuideCheckGlyph(16, 4, this);
        check->setState(options.on, !options.interactive);
        m_mark = check;
    }
    m_mark->setObjectName(QStringLiteral("captureGuideOption.mark"));
    m_mark->setContentsMargins(0, 1, 0, 0);
    layout->addWidget(m_mark, 0, Qt::AlignTop);
    m_text = new KestraneTextLabel(options.label, this);
    m_text->setObjectName(QStringLiteral("captureGuideOption.label"));
    m_text->setFont(KestraneFont::system(13, options.on ? QFont::DemiBold : QFont::Normal));
    // A chosen answer keeps the primary colour even when it can't be changed; an unchosen one in a
    // read-only row is dimmed.
    m_text->setColor(options.on || options.interactive ? KestraneColor::textPrimary() : KestraneColor::textSecondary());
    // Without this the label could take mouse events meant for the button around it.
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_text, 1, Qt::AlignTop);
    if (options.gone) {
        m_gone = new KestraneTextLabel(QStringLiteral("no longer offered"), this);
        m_gone->setObjectName(QStringLiteral("captureGuideOption.gone"));
        m_gone->setFont(KestraneFont::system(11));
        m_gone->setColor(KestraneColor::textSecondary());
        m_gone->setContentsMargins(0, 2, 0, 0);
        m_gone->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(m_gone, 0, Qt::AlignTop);
    }
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function would throw, so a row without an action ignores the
        // click.
        if (action)
            action();
    });
}

// Keeps at least 26 in height: the 16 glyph plus margins of 4 above and below is 24, which is
// raised to 26.
QSize CaptureGuideOptionRow::sizeHint() const
{
    const QSize hint = layout()->sizeHint();
    return {hint.width(), std::max(26, hint.height())};
}

QSize CaptureGuideOptionRow::minimumSizeHint() const
{
    return {layout()->minimumSize().width(), 26};
}

int CaptureGuideOptionRow::heightForWidth(int width) const
{
    // QLayout returns -1 when none of its items depends on width; the maximum turns that into 26.
    return std::max(26, layout()->heightForWidth(width));
}

// Paints just the hover background, with the fade value as its opacity; glyph and labels are child
// widgets that paint themselves on top.
void CaptureGuideOptionRow::paintEvent(QPaintEvent*)
{
    if (m_hover->value() <= 0.01)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(rect(), 5),
                        KestraneColor::withOpacity(KestraneColor::surfaceInset(), m_hover->value()));
}

void CaptureGuideOptionRow::enterEvent(QEnterEvent* event)
{
    // For a non-interactive row this passes false, so the hover background stays off.
    m_hover->setOn(m_options.interactive);
    QAbstractButton::enterEvent(event);
}

void CaptureGuideOptionRow::leaveEvent(QEvent* event)
{
    m_hover->setOn(false);
    QAbstractButton::leaveEvent(event);
}

CaptureGuideSourceChip::CaptureGuideSourceChip(const QString& title, const QString& systemImage, std::function<void()> action,
                                               QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(systemImage)
{
    setObjectName(QStringLiteral("captureGuideSourceChip"));
    setText(title);
    setFont(KestraneFont::system(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setProperty("symbolName", systemImage);
    // The fixed policy makes sizeHint the chip's size in a layout, which is what paintEvent's
    // offsets rely on.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

// Adds up padding, icon, gap, text and padding. With a font height of 14 and a text 50 wide, the
// icon is 12 and the chip 8 + 12 + 4 + 50 + 8 = 82 by 20. Change these numbers together with those
// in paintEvent.
QSize CaptureGuideSourceChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int icon = metrics.height() - 2;
    return {8 + icon + 4 + metrics.horizontalAdvance(text()) + 8, metrics.height() + 6};
}

void CaptureGuideSourceChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    KestraneShape::strokeOutline(painter, KestraneShape::capsule(KestraneShape::insetForStroke(box, 1)),
                                 KestraneColor::borderHairline(), 1);
    const QFontMetrics metrics(font());
    const int icon = metrics.height() - 2;
    const QColor color = KestraneColor::interactiveQuiet();
    KestraneSymbol::paint(painter, m_symbol, QRectF(8, (height() - icon) / 2.0, icon, icon), color);
    painter.setFont(font());
    painter.setPen(color);
    // Text begins after padding, icon and gap, at 24 for a 12 icon, and may run to the right edge;
    // the last 8 are the padding from sizeHint.
    painter.drawText(QRectF(8 + icon + 4, 0, width() - (8 + icon + 4), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace KestraneMac
