/*
 * Writes window-manager properties straight to an X11 window through the display connection Qt
 * already holds, and returns early when there is none.
 */
#include <KestraneMac/Shell/X11WindowState.h>

#include <QGuiApplication>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace KestraneMac::X11WindowState {

void makeSticky(QWidget* window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return;
    // Before the first map the window manager takes these as the initial state.
    const auto id = static_cast<::Window>(window->winId());
    Atom states[] = {XInternAtom(display, "_NET_WM_STATE_STICKY", False),
                     XInternAtom(display, "_NET_WM_STATE_ABOVE", False)};
    // Xlib expects format 32 data as an array of C longs, which Atom matches even where a long has
    // 64 bits. The count is in elements, not bytes.
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states), 2);
    long allDesktops = 0xFFFFFFFF;
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&allDesktops), 1);
    // Xlib buffers requests; this sends them now.
    XFlush(display);
}

} // namespace KestraneMac::X11WindowState
