#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Small pieces the calendar screen and its rows share.
namespace KestraneMac::CalendarViewParts {

// Plain text in a font and a colour token, under an object name.
QLabel* label(const QString& text, const QFont& font, const QColor& color, const QString& objectName, QWidget* parent);
// A symbol as a fixed picture in a colour, hidden from accessibility.
QLabel* symbol(const QString& name, int side, const QColor& color, QWidget* parent);

} // namespace KestraneMac::CalendarViewParts
