#pragma once

class QWidget;

// Window-manager hints that Qt has no call for. Compiled on its own: Xlib's
// macros must not reach other sources.
namespace KestraneMac::X11WindowState {

// Keeps a window on every desktop and above the others under an X11 window
// manager; does nothing elsewhere (Wayland, offscreen). Call before the first show.
void makeSticky(QWidget* window);

} // namespace KestraneMac::X11WindowState
