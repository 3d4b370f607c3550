#pragma once

#include <QFont>

// The type scale. Sizes are device-independent pixels (the points of the
// design), set as pixel sizes so they do not grow with the screen's DPI
// setting. The system font is Inter, with the generic sans-serif as fallback.
namespace KestraneMac::KestraneFont {

// The system font at a size and weight. Fractional sizes (12.5, 0.35 x an
// avatar's diameter) are kept exact.
QFont system(qreal size, QFont::Weight weight = QFont::Normal);
// The monospaced design at a size and weight.
QFont monospaced(qreal size, QFont::Weight weight = QFont::Normal);

// The size of a font in device-independent pixels.
qreal size(const QFont& font);

QFont ktPageTitle();         // 22 semibold
QFont ktSectionTitle();      // 13 medium
QFont ktSidebar();           // 14 regular
QFont ktInterface();         // 13 regular
QFont ktInterfaceEmphasis(); // 13 semibold
QFont ktRowTitle();          // 14 semibold
QFont ktSupporting();        // 12 regular

} // namespace KestraneMac::KestraneFont
