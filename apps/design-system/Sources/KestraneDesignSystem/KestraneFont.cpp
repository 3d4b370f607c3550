#include "KestraneFont.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include <cmath>

namespace KestraneMac::KestraneFont {

namespace {

qreal logicalDpi()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchY();
    return 96.0;
}

void setSize(QFont& font, qreal pixels)
{
    if (std::abs(pixels - std::round(pixels)) < 0.001) {
        font.setPixelSize(std::max(1, int(std::lround(pixels))));
    } else {
        // QFont takes whole pixels only; a point size converted at the
        // screen's DPI renders the same fractional pixel size.
        font.setPointSizeF(pixels * 72.0 / logicalDpi());
    }
}

} // namespace

QFont system(qreal size, QFont::Weight weight)
{
    QFont font;
    // One family: a second one makes every new font work out its fallback
    // list as it loads. Characters Inter lacks still fall back, on demand,
    // and without Inter the style hint picks the system's sans-serif face.
    font.setFamily(QStringLiteral("Inter"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(weight);
    font.setItalic(false);
    setSize(font, size);
    return font;
}

QFont monospaced(qreal size, QFont::Weight weight)
{
    QFont font;
    font.setFamilies({QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setWeight(weight);
    setSize(font, size);
    return font;
}

qreal size(const QFont& font)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() * logicalDpi() / 72.0;
}

QFont ktPageTitle() { return system(22, QFont::DemiBold); }
QFont ktSectionTitle() { return system(13, QFont::Medium); }
QFont ktSidebar() { return system(14); }
QFont ktInterface() { return system(13); }
QFont ktInterfaceEmphasis() { return system(13, QFont::DemiBold); }
QFont ktRowTitle() { return system(14, QFont::DemiBold); }
QFont ktSupporting() { return system(12); }

} // namespace KestraneMac::KestraneFont
