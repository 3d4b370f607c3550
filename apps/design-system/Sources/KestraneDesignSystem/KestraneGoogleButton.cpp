/*
 * Paints a sign-in button with a logo at its left edge and a centred title, which gives way to a
 * spinner and a loading title while loading. updateState() brings the enabled state, the texts and
 * the animation into line with m_isLoading; the constructor and setLoading() both end in it. While
 * it runs, the animation writes m_spinAngle and asks for a repaint, and paintEvent() turns the
 * angle into an arc. The logo is loaded once per process, and each button keeps its own optional
 * copy, which setLogo() can replace.
 */
#include "KestraneGoogleButton.h"

#include "KestraneColor.h"
#include "KestraneFont.h"
#include "KestranePNGFile.h"
#include "KestraneShape.h"

#include <KestraneSupport/KestraneResourceBundle.h>

#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace KestraneMac {

namespace KestraneGoogleAsset {

std::optional<QImage> load(const std::optional<QString>& resourceBundle)
{
    if (!resourceBundle)
        return std::nullopt;
    return KestranePNGFile::read(QDir(*resourceBundle).filePath(QStringLiteral("GoogleG.png")));
}

const std::optional<QImage>& logo()
{
    // The first call resolves the bundle and reads the file, and the result stays for the life of
    // the process. A missing logo is remembered as well, so a file that appears later is not
    // picked up.
    static const std::optional<QImage> value = load(KestraneResourceBundle::resolve());
    return value;
}

} // namespace KestraneGoogleAsset

namespace {

constexpr qreal logoSide = 18;
constexpr qreal spinnerSide = 16;
constexpr qreal googleButtonHorizontalPadding = 12;
constexpr qreal rowSpacing = 8;
constexpr qreal googleButtonMinimumButtonHeight = 40;

QFont googleButtonTitleFont()
{
    return KestraneFont::system(12, QFont::Medium); // the callout style, medium
}

} // namespace

KestraneGoogleButton::KestraneGoogleButton(const QString& title, const QString& loadingTitle, bool isLoading,
                                           QWidget* parent)
    : QAbstractButton(parent)
    , m_title(title)
    , m_loadingTitle(loadingTitle)
    , m_isLoading(isLoading)
    , m_logo(KestraneGoogleAsset::logo())
    , m_spinner(new QVariantAnimation(this))
{
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_spinner->setStartValue(0.0);
    m_spinner->setEndValue(360.0);
    m_spinner->setDuration(1000);
    // A count of -1 repeats without end, so the spinner runs until updateState() stops it.
    m_spinner->setLoopCount(-1);
    connect(m_spinner, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_spinAngle = value.toReal();
        update();
    });
    // Comes last because it may start the animation, which needs its range, duration and
    // connection in place.
    updateState();
}

void KestraneGoogleButton::setLoading(bool isLoading)
{
    // Without this check a repeated call while loading would run through the whole state update
    // again.
    if (m_isLoading == isLoading)
        return;
    m_isLoading = isLoading;
    updateState();
}

void KestraneGoogleButton::setLogo(const std::optional<QImage>& logo)
{
    // The size needs no update, because sizeHint() reserves the logo's room whether or not there
    // is one.
    m_logo = logo;
    update();
}

void KestraneGoogleButton::updateState()
{
    // Disabling blocks clicks while loading. It also switches the palette to its disabled group,
    // from which paintEvent() takes the title's colour.
    setEnabled(!m_isLoading);
    setText(shownTitle());
    setAccessibleName(shownTitle());
    if (m_isLoading)
        m_spinner->start();
    else
        m_spinner->stop();
    updateGeometry();
    update();
}

QSize KestraneGoogleButton::sizeHint() const
{
    const QFontMetricsF metrics(googleButtonTitleFont());
    // Takes the wider of the two states, so the button keeps its width when loading starts or
    // ends. With a title of 120 and a loading title of 80, the second row needs 16 + 8 + 80 = 104,
    // so 120 counts and the full width is 24 + 52 + 120 = 196.
    const qreal text = std::max(metrics.horizontalAdvance(m_title),
                                spinnerSide + rowSpacing + metrics.horizontalAdvance(m_loadingTitle));
    // Room for the logo on both sides keeps the centred title clear of it.
    const qreal width = 2 * googleButtonHorizontalPadding + 2 * (logoSide + rowSpacing) + text;
    return {int(std::ceil(width)), int(std::max(googleButtonMinimumButtonHeight, std::ceil(metrics.height())))};
}

QSize KestraneGoogleButton::minimumSizeHint() const
{
    // Just the logo between its paddings, 24 + 18 = 42 wide. Below the width of the hint,
    // paintEvent() shortens the title with an ellipsis once it no longer fits.
    return {int(2 * googleButtonHorizontalPadding + logoSide), int(googleButtonMinimumButtonHeight)};
}

void KestraneGoogleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.7);
    const QRectF bounds = rect();
    const QPainterPath shape = KestraneShape::continuousRoundedRect(bounds, 8);
    KestraneShape::fill(painter, shape, KestraneColor::card());

    const QColor foreground = palette().color(foregroundRole());
    const QRectF content = bounds.adjusted(googleButtonHorizontalPadding, 0, -googleButtonHorizontalPadding, 0);

    // Back layer: the centred row of spinner and title.
    const QFontMetricsF metrics(googleButtonTitleFont());
    // The spinner and its gap come off the available width first, so that the whole row, not just
    // the title, fits between the paddings.
    const QString shown = metrics.elidedText(shownTitle(), Qt::ElideRight,
                                             content.width() - (m_isLoading ? spinnerSide + rowSpacing : 0));
    const qreal textWidth = metrics.horizontalAdvance(shown);
    const qreal rowWidth = textWidth + (m_isLoading ? spinnerSide + rowSpacing : 0);
    // Spinner and title are centred as one row. Around a centre of 150, a loading title 60 wide
    // makes a row of 84: the spinner starts at 108 and the title at 132.
    qreal x = content.center().x() - rowWidth / 2;
    if (m_isLoading) {
        const QRectF spinner(x, bounds.center().y() - spinnerSide / 2, spinnerSide, spinnerSide);
        painter.save();
        QPen pen(KestraneColor::textSecondary(), 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise, so the minus sign makes
        // the spinner turn clockwise. The span of 270 degrees leaves a quarter open, and the inset
        // of 2 keeps the thick pen within the spinner's square.
        painter.drawArc(spinner.adjusted(2, 2, -2, -2), int(-m_spinAngle * 16), 270 * 16);
        painter.restore();
        x += spinnerSide + rowSpacing;
    }
    painter.setFont(googleButtonTitleFont());
    painter.setPen(foreground);
    // The extra 1 allows for rounding, so that the last letter is not cut at the measured width.
    painter.drawText(QRectF(x, bounds.top(), textWidth + 1, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);

    // Front layer: the logo at the leading edge; without it the title stands alone.
    const QRectF logoRect(content.left(), bounds.center().y() - logoSide / 2, logoSide, logoSide);
    if (m_logo) {
        // Keeps the image's proportions: one of 48 x 24 becomes 18 x 9, centred with 4.5 free
        // above and below.
        const QSizeF fitted = QSizeF(m_logo->size()).scaled(logoRect.size(), Qt::KeepAspectRatio);
        const QRectF target(logoRect.center().x() - fitted.width() / 2, logoRect.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, *m_logo);
    }

    KestraneShape::strokeOutline(painter, KestraneShape::continuousRoundedRect(KestraneShape::insetForStroke(bounds), 8),
                                 KestraneColor::withOpacity(KestraneColor::borderHairline(), 0.9));
}

} // namespace KestraneMac
