#pragma once

class QMouseEvent;
class QWidget;

namespace KestraneMac::WindowDrag {

// Hands a left-button press on `widget` to the window manager as the start
// of a move of its window (a frameless panel has no title bar to drag). True
// when the press was taken; other buttons are left to the caller.
bool begin(QWidget* widget, QMouseEvent* event);

} // namespace KestraneMac::WindowDrag
