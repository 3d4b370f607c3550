#pragma once

#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <chrono>

namespace KestraneMac {

// Frames here are in screen coordinates whose y axis points up (origin at the
// bottom left of the screen), the way the layouts were designed; the panels
// convert them to Qt's top-left coordinates with the helpers below.

// The narrow meeting layout of the main window at the right edge of the
// visible area, vertically centred within a 12-point margin.
namespace MeetingWorkspaceWindowLayout {
QRectF frame(const QSizeF& workspaceSize, const QRectF& visibleFrame);
}

// A saved frame brought back inside the visible area, shrunk when it no
// longer fits.
namespace MainWindowFrameLayout {
QRectF frame(const QRectF& restoring, const QRectF& visibleFrame, qreal inset);
}

namespace MeetingPromptPolicy {
// How long a meeting prompt stays before it is dismissed on its own.
inline constexpr std::chrono::seconds visibleDuration{8};
} // namespace MeetingPromptPolicy

namespace FloatingPanelPlacement {
// Bottom centre, 48 above the visible area's bottom edge (the recorder).
QPointF bottomCentre(const QSizeF& panel, const QRectF& visibleFrame);
// Top right, 24 from both edges (the prompt and the call panels).
QPointF topRight(const QSizeF& panel, const QRectF& visibleFrame);
// The recorder's place: bottom centre unless that covers the main window's
// frame (none when the window is not shown); then the first of top centre and
// the four corners that covers none of it, or else the one that covers least.
QPointF recorder(const QSizeF& panel, const QRectF& visibleFrame, const QRectF& mainWindowFrame);

// Between Qt's y-down rectangles and the y-up frames above, on a screen of
// the given full geometry.
QRectF flipped(const QRectF& rect, const QRect& screenGeometry);
} // namespace FloatingPanelPlacement

} // namespace KestraneMac
