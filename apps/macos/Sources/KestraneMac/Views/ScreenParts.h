#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QLayout;
class QWidget;

// Small pieces the calendar and project screens share.
namespace KestraneMac::ScreenParts {

// Plain text in a font and a colour token, under an object name.
QLabel* label(const QString& text, const QFont& font, const QColor& color, const QString& objectName, QWidget* parent);
// A symbol as a fixed picture in a colour, hidden from accessibility.
QLabel* symbol(const QString& name, int side, const QColor& color, QWidget* parent);
// A 1-point line of the hairline colour at an opacity.
QFrame* hairline(Qt::Orientation orientation, qreal opacity, QWidget* parent);
// Takes every item out of a layout; its widgets leave the screen at once and
// are deleted once the event that led here ends.
void clear(QLayout* layout);

} // namespace KestraneMac::ScreenParts
