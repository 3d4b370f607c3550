/*
 * Loads the application icon and paints it in a square, with the product name to its right if
 * asked for. The constructor picks a rendering by the mark's size in device pixels, taking it from
 * two process-wide caches, one small and one full size. paintEvent() checks that choice again,
 * because the pixel ratio can change after construction. An image given through setIcon() turns
 * that check off and is clipped to the rounded square, as is the symbol drawn when there is no
 * image.
 */
#include "KestraneBrandMark.h"

#include "KestraneColor.h"
#include "KestraneFont.h"
#include "KestranePNGFile.h"
#include "KestraneRawImage.h"
#include "KestraneShape.h"
#include <KestraneSymbol/KestraneSymbol.h>

#include <KestranePlatform/ApplicationBundle.h>

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace KestraneMac {

namespace KestraneBrandAsset {

std::optional<QImage> load(const std::optional<QString>& resourcesFolder, int pixels)
{
    if (!resourcesFolder)
        return std::nullopt;
    const QDir folder(*resourcesFolder);
    // A small file that cannot be opened or decoded is no failure: control falls through to the
    // PNG below, and only that result can come back empty.
    if (pixels <= smallSide) {
        QFile file(folder.filePath(QStringLiteral("KestraneIcon-128.argb")));
        if (file.open(QIODevice::ReadOnly)) {
            if (auto small = KestraneRawImage::decode(file.readAll()))
                return small;
        }
    }
    return KestranePNGFile::read(folder.filePath(QStringLiteral("KestraneIcon.png")));
}

// Each static is filled on the first call that needs it and then kept, an empty result included,
// so a failed load is not tried again. The small one is loaded with smallSide rather than
// `pixels`, which keeps the cached image independent of which size asked first. The full one
// relies on load()'s default of smallSide + 1, which skips the small file.
const std::optional<QImage>& icon(int pixels)
{
    if (pixels <= smallSide) {
        static const std::optional<QImage> small = load(KestranePlatform::ApplicationBundle::main().resourcesPath(), smallSide);
        return small;
    }
    static const std::optional<QImage> full = load(KestranePlatform::ApplicationBundle::main().resourcesPath());
    return full;
}

} // namespace KestraneBrandAsset

namespace {

constexpr qreal brandMarkSpacing = 8;
const QString productName = QStringLiteral("Kestrane");

} // namespace

KestraneBrandMark::KestraneBrandMark(qreal size, bool showsName, QWidget* parent)
    : QWidget(parent), m_size(size), m_showsName(showsName)
{
    m_icon = KestraneBrandAsset::icon(iconPixels());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(productName);
}

qreal KestraneBrandMark::nameSize(qreal iconSize)
{
    // The floor applies to icons below about 27.6: an icon of 20 would give 11.6 and gets 16,
    // while one of 40 gets 23.2.
    return std::max(0.58 * iconSize, 16.0);
}

void KestraneBrandMark::setIcon(const std::optional<QImage>& icon)
{
    m_icon = icon;
    // Keeps paintEvent() from swapping the given image for the bundle's on a dense screen, and
    // makes it clip the image.
    m_bundleIcon = false;
    update();
}

int KestraneBrandMark::iconPixels() const
{
    // A mark of 48 at a pixel ratio of 2 needs 96 pixels, which the small rendering covers; one of
    // 72 needs 144 and takes the full icon.
    return int(std::ceil(m_size * devicePixelRatioF()));
}

QSize KestraneBrandMark::sizeHint() const
{
    qreal width = m_size;
    qreal height = m_size;
    if (m_showsName) {
        const QFontMetricsF metrics(KestraneFont::system(nameSize(m_size), QFont::Bold));
        width += brandMarkSpacing + metrics.horizontalAdvance(productName);
        // The name's line can be taller than a small icon, which is why paintEvent() centres the
        // icon square vertically.
        height = std::max(height, metrics.height());
    }
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void KestraneBrandMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, (height() - m_size) / 2, m_size, m_size);
    painter.save();
    // Moved to a denser screen than the small rendering suits: the full icon.
    if (m_bundleIcon && m_icon && m_icon->width() < iconPixels())
        m_icon = KestraneBrandAsset::icon(iconPixels());
    // The bundle's icon draws its own rounded square inside this one, so it
    // needs no clip; an antialiased clip also splits the draw into enough
    // spans for the raster engine to start its fill threads for the first
    // frame. Any other image, and the symbol, are clipped to the shape.
    if (!(m_bundleIcon && m_icon))
        painter.setClipPath(KestraneShape::continuousRoundedRect(square, 0.22 * m_size));
    if (m_icon) {
        // Fits the whole image inside the square without distortion: a 200 x 100 image in a square
        // of 50 becomes 50 x 25, centred.
        const QSizeF fitted = QSizeF(m_icon->size()).scaled(square.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(square.center().x() - fitted.width() / 2, square.center().y() - fitted.height() / 2,
                                 fitted.width(), fitted.height()),
                          *m_icon);
    } else {
        KestraneSymbol::paint(painter, QStringLiteral("waveform.circle.fill"), square,
                              KestraneColor::interactiveFill());
    }
    // Lifts the clip, which would otherwise cut away the name drawn to the right of the square.
    painter.restore();

    if (m_showsName) {
        painter.setFont(KestraneFont::system(nameSize(m_size), QFont::Bold));
        painter.setPen(KestraneColor::textHeading());
        painter.drawText(QRectF(m_size + brandMarkSpacing, 0, width() - m_size - brandMarkSpacing, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, productName);
    }
}

} // namespace KestraneMac
