/*
 * Pure geometry for the main window and the floating panels: each function works from its
 * arguments alone and keeps no state. Input and output are y-up frames, so a rectangle's top() is
 * its lower edge on screen and bottom() its upper one. Callers pass rectangles through flipped on
 * the way in from Qt and again on the way back.
 */
#include <KestraneMac/Shell/FloatingPanelLayout.h>

#include <algorithm>

namespace KestraneMac {

QRectF MeetingWorkspaceWindowLayout::frame(const QSizeF& workspaceSize, const QRectF& visibleFrame)
{
    const QRectF& v = visibleFrame;
    const qreal m = std::min<qreal>(12, v.width() / 2);
    // At least 400 wide, but the visible width less both margins wins on a small screen. With a
    // 1440 x 900 area at the origin and a 380 x 600 workspace the frame is 400 x 640 at (1028,
    // 130).
    const qreal width = std::min(std::max<qreal>(1, v.width() - 2 * m), std::max<qreal>(workspaceSize.width(), 400));
    const qreal height = std::min(std::max<qreal>(1, v.height() - 2 * m), std::max<qreal>(workspaceSize.height(), 640));
    // QRectF's right() and bottom() are x + width and y + height: the y-up
    // maximum is bottom().
    const qreal x = v.right() - m - width;
    const qreal y = std::min(v.bottom() - m - height, std::max(v.center().y() - height / 2, v.top() + m));
    return {x, y, width, height};
}

QRectF MainWindowFrameLayout::frame(const QRectF& restoring, const QRectF& visibleFrame, qreal inset)
{
    const QRectF& v = visibleFrame;
    if (v.isEmpty())
        return restoring;
    const auto axis = [inset](qreal origin, qreal size, qreal vMin, qreal vExtent) {
        // Capping the inset at half the extent keeps the space between the two insets from going
        // negative.
        const qreal e = std::min(inset, vExtent / 2);
        const qreal clampedSize = std::min(std::max<qreal>(1, vExtent - 2 * e), size);
        // The size is settled first because the highest origin depends on it: with inset 20 in 0
        // to 1000, origin 900 and size 1200 become 20 and 960.
        const qreal clampedOrigin = std::min(std::max(origin, vMin + e), vMin + vExtent - e - clampedSize);
        return std::pair{clampedOrigin, clampedSize};
    };
    const auto [x, width] = axis(restoring.x(), restoring.width(), v.x(), v.width());
    const auto [y, height] = axis(restoring.y(), restoring.height(), v.y(), v.height());
    return {x, y, width, height};
}

QPointF FloatingPanelPlacement::bottomCentre(const QSizeF& panel, const QRectF& visibleFrame)
{
    return {visibleFrame.center().x() - panel.width() / 2, visibleFrame.top() + 48};
}

QPointF FloatingPanelPlacement::topRight(const QSizeF& panel, const QRectF& visibleFrame)
{
    return {visibleFrame.right() - panel.width() - 24, visibleFrame.bottom() - panel.height() - 24};
}

QPointF FloatingPanelPlacement::recorder(const QSizeF& panel, const QRectF& visibleFrame, const QRectF& mainWindowFrame)
{
    const QRectF& v = visibleFrame;
    const qreal centreX = v.center().x() - panel.width() / 2;
    const qreal bottomY = v.top() + 48;
    const qreal topY = v.bottom() - panel.height() - 24;
    // The order is the preference: the loop returns the first place that leaves the window
    // uncovered.
    const QPointF candidates[] = {
        bottomCentre(panel, v),
        {centreX, topY},
        {v.right() - panel.width() - 24, bottomY},
        {v.left() + 24, bottomY},
        {v.right() - panel.width() - 24, topY},
        {v.left() + 24, topY},
    };
    if (mainWindowFrame.isEmpty())
        return candidates[0];
    QPointF best = candidates[0];
    qreal bestCovered = -1;
    for (const QPointF& candidate : candidates) {
        const QRectF covered = QRectF(candidate, panel).intersected(mainWindowFrame);
        const qreal area = covered.isEmpty() ? 0 : covered.width() * covered.height();
        if (area == 0)
            return candidate;
        // The strict comparison lets the earlier place win a tie.
        if (bestCovered < 0 || area < bestCovered) {
            best = candidate;
            bestCovered = area;
        }
    }
    return best;
}

QRectF FloatingPanelPlacement::flipped(const QRectF& rect, const QRect& screenGeometry)
{
    // Mirror about the screen's horizontal middle; the same formula goes both ways.
    const qreal screenBottom = screenGeometry.y() + screenGeometry.height();
    const qreal screenTop = screenGeometry.y();
    return {rect.x(), screenTop + screenBottom - (rect.y() + rect.height()), rect.width(), rect.height()};
}

} // namespace KestraneMac
