#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QLayout;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace KestraneMac {
class KestraneTextLabel;
}

// Small pieces the calendar and project screens share.
namespace KestraneMac::ScreenParts {

// Plain text in a font and a colour token, under an object name.
QLabel* label(const QString& text, const QFont& font, const QColor& color, const QString& objectName, QWidget* parent);
// A round tick (a task's done circle) drawn as its symbol alone: no square
// hover panel or focus frame round it, and a focus ring that is a circle.
void makeRoundTick(QToolButton* tick, int iconSide);
// The same, one line with its digits monospaced (a phone number, a time).
QLabel* digitsLabel(const QString& text, const QFont& font, const QColor& color, const QString& objectName, QWidget* parent);
// The same, wrapping onto as many lines as it needs.
QLabel* wrappedLabel(const QString& text, const QFont& font, const QColor& color, const QString& objectName, QWidget* parent);
// Plain text that wraps at word boundaries, its height following its width.
KestraneTextLabel* text(const QString& text, const QFont& font, const QColor& color, const QString& objectName, QWidget* parent);
// A symbol as a fixed picture in a colour, hidden from accessibility; its
// name is the property "symbolName".
QLabel* symbol(const QString& name, int side, const QColor& color, QWidget* parent);
// Draws another symbol, or the same one in another colour, in such a label.
void setSymbol(QLabel* label, const QString& name, int side, const QColor& color);
// A 1-point line of the hairline colour at an opacity.
QFrame* hairline(Qt::Orientation orientation, qreal opacity, QWidget* parent);
// The title the window has where no screen names one.
QString applicationTitle();
// Titles the window the view sits in.
void titleWindow(QWidget* view, const QString& title);
// A text-only button in the quiet style, and a small outlined one.
QPushButton* quietButton(const QString& title, const QString& objectName, QWidget* parent);
QPushButton* smallButton(const QString& title, const QString& objectName, QWidget* parent);
// Fills `host` with a vertical scroll view on the canvas colour, scroll bar
// always shown, holding one column at most `contentWidth` wide (plus 24 on
// each side, 24 above and below, 24 between children) centred in the width;
// returns the column's layout. Object names "<prefix>.scroll" and
// "<prefix>.column".
QVBoxLayout* scrollingPage(QWidget* host, int contentWidth, const QString& prefix);
// Takes every item out of a layout; its widgets leave the screen at once and
// are deleted once the event that led here ends.
void clear(QLayout* layout);

// A filled circle of one colour, `side` points across.
class Dot final : public QWidget {
public:
    Dot(int side, QColor color, QWidget* parent);
    const QColor& color() const { return m_color; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

} // namespace KestraneMac::ScreenParts
