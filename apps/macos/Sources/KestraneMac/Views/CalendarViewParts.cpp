/*
 * Builds the text and icon labels for calendar views, each styled once from its arguments and
 * owned by the parent it is given.
 */
#include <KestraneMac/Views/CalendarViewParts.h>

#include <KestraneMac/DesignSystem/KestraneAccessibility.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QLabel>

namespace KestraneMac::CalendarViewParts {

QLabel* label(const QString& text, const QFont& font, const QColor& color, const QString& objectName, QWidget* parent)
{
    auto* made = new QLabel(text, parent);
    made->setObjectName(objectName);
    // Keeps Qt from detecting rich text, so a text such as "<b>" appears literally.
    made->setTextFormat(Qt::PlainText);
    made->setFont(font);
    QPalette palette = made->palette();
    palette.setColor(QPalette::WindowText, color);
    made->setPalette(palette);
    return made;
}

QLabel* symbol(const QString& name, int side, const QColor& color, QWidget* parent)
{
    auto* made = new QLabel(parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    // Drawn in device pixels, then tagged with the ratio: side 16 at ratio 2 gives a 32 pixel
    // image shown at 16.
    QPixmap pixmap = QPixmap::fromImage(KestraneSymbol::image(name, int(side * ratio), color));
    pixmap.setDevicePixelRatio(ratio);
    made->setPixmap(pixmap);
    made->setFixedSize(side, side);
    KestraneAccessibility::hide(made);
    return made;
}

} // namespace KestraneMac::CalendarViewParts
