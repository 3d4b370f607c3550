#include <KestraneMac/Views/Shared/WindowDrag.h>

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace KestraneMac::WindowDrag {

bool begin(QWidget* widget, QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    // The window manager moves the window and ends the move on release.
    if (QWindow* handle = widget->window()->windowHandle())
        handle->startSystemMove();
    event->accept();
    return true;
}

} // namespace KestraneMac::WindowDrag
