/*
 * Turns symbol names into single-colour pictures of a requested size. A table gives each known
 * name a list of icon theme files and a drawing; mask() renders the first file found, falls back
 * to the drawing, and caches the result by name and size. Only the transparency of that mask
 * matters afterwards, because tinted() replaces its colour. image() and paint() build on these
 * two, and icon() wraps a name in an engine that calls back into paint() and mask(). An unknown
 * name gives a placeholder and one log line instead of an error.
 */
#include <KestraneSymbol/KestraneSymbol.h>

#include <QCache>
#include <QIconEngine>
#include <QLoggingCategory>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QStandardPaths>

#include <cmath>
#include <functional>
#include <map>

namespace KestraneSymbol {

namespace {

// Drawn shapes work in a 16 x 16 box (the grid of the symbolic icon themes),
// in black on a transparent image; knock-outs clear pixels.
using Drawing = std::function<void(QPainter&)>;

// One table row. Both members describe the same symbol, and which of them is used depends on the
// icon themes installed on the machine, so the drawing has to work as a full substitute for the
// files.
struct Entry {
    // Paths below an "icons" folder of the system's data locations, in order of preference. An
    // empty list means that the symbol is drawn by the code on each machine.
    QStringList themeFiles;
    // Must be set even where theme files are listed: it is called when none of them is found or
    // can be read, and calling an empty std::function throws.
    Drawing drawing;
};

// Round caps reach half the width beyond the end points, so a line of width 2 that ends at x = 14
// paints up to x = 15. Coordinates near the edge of the box have to leave room for that.
QPen strokePen(qreal width)
{
    QPen pen(Qt::black, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Leaves its pen and its empty brush set on the painter. A drawing that goes on to outline a shape
// with another width must set the pen again, as "doc.text.magnifyingglass" does between its text
// lines and its lens.
void strokePolyline(QPainter& p, std::initializer_list<QPointF> points, qreal width = 2.0)
{
    p.setPen(strokePen(width));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(std::data(points), int(points.size()));
}

// Uses neither the painter's pen nor its brush, so it can stand between stroked parts without
// disturbing them and adds no outline to the shape. A path built by hand follows Qt's odd-even
// rule, by which an area covered by two of its subpaths stays empty; overlapping parts are
// therefore united first or filled one by one.
void fillPath(QPainter& p, const QPainterPath& path)
{
    p.fillPath(path, Qt::black);
}

// Clear mode makes the covered pixels transparent whatever the colour, so what lies behind the
// finished symbol shows through. It erases only what is already painted, which is why the order of
// fills and cuts matters in the drawings. Without the restore, later fills would erase as well.
void knockOut(QPainter& p, const QPainterPath& path)
{
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillPath(path, Qt::black);
    p.restore();
}

// Takes a single radius, so the result is a circle.
QPainterPath ellipse(QPointF centre, qreal radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// The rectangle is given as left, top, width and height, not as two corners: {3, 2, 3.5, 12}
// covers x from 3 to 6.5 and y from 2 to 14. The radius is in the units of the box, not a
// percentage.
QPainterPath roundedRect(QRectF rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The full-size shield of the filled shield symbols.
QPainterPath filledShield()
{
    QPainterPath shield;
    shield.moveTo(8, 0.8);
    shield.lineTo(14.5, 3.2);
    // The two curves mirror each other about x = 8, with their outer ends 6.5 to either side.
    // Closing the path adds the missing upper left edge back to the top point, so a change on one
    // side needs its counterpart on the other.
    shield.cubicTo(14.5, 9.5, 11.5, 13.5, 8, 15.2);
    shield.cubicTo(4.5, 13.5, 1.5, 9.5, 1.5, 3.2);
    shield.closeSubpath();
    return shield;
}

// Builds a head and shoulders whose measures grow from the centre of the head. For {8, 4.5} and
// scale 1 the head has radius 3 and reaches from y = 1.5 to 7.5, and the body covers x from 2 to
// 14 and y from 8.8 to 15. Callers cut a gap around a figure by clearing the same figure at a
// larger scale before filling it at a smaller one.
QPainterPath person(QPointF headCentre, qreal scale)
{
    QPainterPath path = ellipse(headCentre, 3.0 * scale);
    const qreal top = headCentre.y() + 4.3 * scale;
    const qreal bottom = headCentre.y() + 10.5 * scale;
    const qreal half = 6.0 * scale;
    const qreal x = headCentre.x();
    QPainterPath body;
    body.moveTo(x - half, bottom);
    body.lineTo(x - half, top + 3.0 * scale);
    body.cubicTo(x - half, top + 1.0 * scale, x - 3.5 * scale, top, x, top);
    body.cubicTo(x + 3.5 * scale, top, x + half, top + 1.0 * scale, x + half, top + 3.0 * scale);
    body.lineTo(x + half, bottom);
    body.closeSubpath();
    return path.united(body);
}

// Five bars of a level meter, centred on the box's middle line; few and
// wide enough to stay legible at small sizes.
QPainterPath waveformBars(QRectF box)
{
    // Fractions of the box's height, from left to right. The number of bars is repeated in the
    // step and in the loop below, so the three must change together.
    static constexpr qreal heights[] = {0.35, 0.75, 1.0, 0.6, 0.3};
    QPainterPath path;
    // In a box 14 wide each bar gets a slot of 2.8, of which it fills 62 percent, about 1.74. The
    // remainder is split evenly to its left and right, so the row stays centred.
    const qreal step = box.width() / 5.0;
    const qreal barWidth = step * 0.62;
    for (int i = 0; i < 5; ++i) {
        // A bar is never lower than it is wide, since its rounded ends need that height to form at
        // least a full circle. In a box 14 wide and 4 high the last bar would be 1.2 high and is
        // raised to about 1.74.
        const qreal h = std::max(barWidth, box.height() * heights[i]);
        const QRectF bar(box.left() + step * i + (step - barWidth) / 2, box.center().y() - h / 2, barWidth, h);
        path.addRoundedRect(bar, barWidth / 2, barWidth / 2);
    }
    return path;
}

// A speech bubble filling most of the box, with its tail at the lower left.
// A raised hand: the palm and four fingers, the middle one longest.
QPainterPath raisedHand()
{
    // The palm begins at y = 7 and the fingers run down past that line, so the unions merge them
    // into one outline without inner edges. That lets the same path serve both the filled and the
    // outlined hand.
    QPainterPath hand = roundedRect({3.5, 7, 9, 8}, 3);
    // Exactly one finger starts 0.8 higher, at y = 1.2 instead of 2. Comparing the fractions for
    // equality works here because x is taken unchanged from the same literal.
    for (qreal x : {4.0, 6.4, 8.8})
        hand = hand.united(roundedRect({x, 2 + (x == 6.4 ? -0.8 : 0), 2, 8}, 1));
    return hand.united(roundedRect({11.2, 3.5, 2, 7}, 1));
}

// The body covers y from 1.5 to 11.5, and the tail starts from two points inside it, at y = 10 and
// y = 11. The union turns both into one outline; as two subpaths of one path their overlap would
// stay empty when filled. Marks placed in the bubble centre on y = 6.5, the middle of the body
// without its tail.
QPainterPath speechBubble()
{
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1, 1.5, 14, 10), 3, 3);
    QPainterPath tail;
    tail.moveTo(3.5, 10);
    tail.lineTo(3, 15);
    tail.lineTo(8, 11);
    tail.closeSubpath();
    return bubble.united(tail);
}

// Turns a line into the area its stroke would cover. knockOut() fills the path it is given, so a
// bare line would not do there. Caps and joins match strokePen(), which makes a cut line look like
// a painted one of the same width. Without points the result is an empty path and nothing is cut.
QPainterPath strokedLine(std::initializer_list<QPointF> points, qreal width)
{
    QPainterPath line;
    // The first point has to be a move: a lineTo() on an empty path would start from the origin
    // and add a stray segment from the corner of the box.
    bool first = true;
    for (const QPointF& point : points) {
        if (first)
            line.moveTo(point);
        else
            line.lineTo(point);
        first = false;
    }
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line);
}

// The table is built on the first call and is not changed afterwards, so references and iterators
// into it stay valid while the program runs. The map sorts by name, which is the order names()
// returns.
const std::map<QString, Entry>& table()
{
    static const std::map<QString, Entry> entries = [] {
        std::map<QString, Entry> t;
        t[QStringLiteral("play.fill")] = {
            {QStringLiteral("Adwaita/scalable/actions/media-playback-start-symbolic.svg"),
             QStringLiteral("breeze/actions/symbolic/media-playback-start-symbolic.svg")},
            [](QPainter& p) {
                // The right-hand point lies at mid-height, and the two left corners are 6 above
                // and below it, so the triangle is symmetric about the box's middle line.
                QPainterPath path;
                path.moveTo(3.5, 2);
                path.lineTo(14, 8);
                path.lineTo(3.5, 14);
                path.closeSubpath();
                fillPath(p, path);
            }};
        t[QStringLiteral("pause.fill")] = {
            {QStringLiteral("Adwaita/scalable/actions/media-playback-pause-symbolic.svg"),
             QStringLiteral("breeze/actions/symbolic/media-playback-pause-symbolic.svg")},
            [](QPainter& p) {
                // The bars cover x from 3 to 6.5 and from 9.5 to 13, which leaves a gap of 3
                // centred on x = 8.
                fillPath(p, roundedRect({3, 2, 3.5, 12}, 1));
                fillPath(p, roundedRect({9.5, 2, 3.5, 12}, 1));
            }};
        t[QStringLiteral("stop.fill")] = {
            {QStringLiteral("Adwaita/scalable/actions/media-playback-stop-symbolic.svg"),
             QStringLiteral("breeze/actions/symbolic/media-playback-stop-symbolic.svg")},
            [](QPainter& p) { fillPath(p, roundedRect({2.5, 2.5, 11, 11}, 2)); }};
        t[QStringLiteral("record.circle.fill")] = {
            {QStringLiteral("Adwaita/scalable/actions/media-record-symbolic.svg"),
             QStringLiteral("breeze/actions/symbolic/media-record-symbolic.svg")},
            [](QPainter& p) {
                // Three steps make a ring around a dot: the disc of radius 7 is emptied to 5.2,
                // which leaves a ring 1.8 thick, and the dot of 3.8 goes back in with a gap of
                // 1.4. The dot must come last, or the cut would remove it.
                fillPath(p, ellipse({8, 8}, 7));
                knockOut(p, ellipse({8, 8}, 5.2));
                fillPath(p, ellipse({8, 8}, 3.8));
            }};
        // The stroke is centred on its radius, so a pen of 1.5 on radius 6.5 covers 5.75 to 7.25.
        // Between it and the dot of 3.5 a gap of 2.25 stays open.
        t[QStringLiteral("record.circle")] = {{}, [](QPainter& p) {
                                                 p.setPen(strokePen(1.5));
                                                 p.setBrush(Qt::NoBrush);
                                                 p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
                                                 fillPath(p, ellipse({8, 8}, 3.5));
                                             }};
        // The cuts lie at x from 5.2 to 7.2 and from 8.8 to 10.8, the same distance to either side
        // of the disc's centre, with a bridge of 1.6 left between them.
        t[QStringLiteral("pause.circle.fill")] = {{}, [](QPainter& p) {
                                                     fillPath(p, ellipse({8, 8}, 7.5));
                                                     knockOut(p, roundedRect({5.2, 4.5, 2, 7}, 0.6));
                                                     knockOut(p, roundedRect({8.8, 4.5, 2, 7}, 0.6));
                                                 }};
        t[QStringLiteral("circle.fill")] = {{}, [](QPainter& p) { fillPath(p, ellipse({8, 8}, 7)); }};
        t[QStringLiteral("slash.circle")] = {{}, [](QPainter& p) {
                                                p.setPen(strokePen(1.5));
                                                p.setBrush(Qt::NoBrush);
                                                p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
                                                // The line passes through the centre at (8, 8). With
                                                // its round cap it reaches about 4.7 from there,
                                                // while the ring's inner edge lies at 5.75, so the
                                                // two do not touch.
                                                strokePolyline(p, {{9.8, 4.5}, {6.2, 11.5}}, 1.6);
                                            }};
        // The tracks are 4 apart and each knob has a radius of 2, so a knob reaches just halfway
        // to the next track. Track and knob are both painted black and simply merge; no cut is
        // needed.
        t[QStringLiteral("slider.horizontal.3")] = {{}, [](QPainter& p) {
                                                       strokePolyline(p, {{2, 4}, {14, 4}}, 1.4);
                                                       strokePolyline(p, {{2, 8}, {14, 8}}, 1.4);
                                                       strokePolyline(p, {{2, 12}, {14, 12}}, 1.4);
                                                       fillPath(p, ellipse({10, 4}, 2));
                                                       fillPath(p, ellipse({5, 8}, 2));
                                                       fillPath(p, ellipse({11, 12}, 2));
                                                   }};
        t[QStringLiteral("ellipsis")] = {
            {QStringLiteral("Adwaita/scalable/actions/view-more-horizontal-symbolic.svg"),
             QStringLiteral("breeze/actions/symbolic/view-more-horizontal-symbolic.svg")},
            [](QPainter& p) {
                // Centres at 3, 8 and 13 with radius 1.6 fill x from 1.4 to 14.6 and leave gaps of
                // 1.8 between the dots.
                fillPath(p, ellipse({3, 8}, 1.6));
                fillPath(p, ellipse({8, 8}, 1.6));
                fillPath(p, ellipse({13, 8}, 1.6));
            }};
        t[QStringLiteral("magnifyingglass")] = {
            {QStringLiteral("Adwaita/scalable/actions/system-search-symbolic.svg"),
             QStringLiteral("breeze/actions/symbolic/system-search-symbolic.svg")},
            [](QPainter& p) {
                p.setPen(strokePen(1.8));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
                strokePolyline(p, {{10, 10}, {14, 14}}, 2.0);
            }};
        t[QStringLiteral("xmark")] = {
            {QStringLiteral("Adwaita/scalable/ui/window-close-symbolic.svg"),
             QStringLiteral("breeze/actions/symbolic/window-close-symbolic.svg")},
            [](QPainter& p) {
                strokePolyline(p, {{3.5, 3.5}, {12.5, 12.5}});
                strokePolyline(p, {{12.5, 3.5}, {3.5, 12.5}});
            }};
        t[QStringLiteral("xmark.circle.fill")] = {
            {},
            [](QPainter& p) {
                fillPath(p, ellipse({8, 8}, 7.5));
                // The two strokes are cut one after the other, so their crossing at (8, 8) is
                // merely cleared twice. The lines go through strokedLine() because the cut needs
                // an area.
                knockOut(p, strokedLine({{5.2, 5.2}, {10.8, 10.8}}, 1.6));
                knockOut(p, strokedLine({{10.8, 5.2}, {5.2, 10.8}}, 1.6));
            }};
        t[QStringLiteral("magnifyingglass")] = {
            {QStringLiteral("Adwaita/scalable/actions/edit-find-symbolic.svg"),
             QStringLiteral("breeze/actions/symbolic/edit-find-symbolic.svg")},
            [](QPainter& p) {
                p.setPen(strokePen(1.6));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(QPointF(6.5, 6.5), 4.7, 4.7);
                strokePolyline(p, {{10, 10}, {14, 14}}, 1.8);
            }};
        t[QStringLiteral("chevron.right")] = {
            {QStringLiteral("Adwaita/scalable/ui/pan-end-symbolic.svg"),
             QStringLiteral("breeze/actions/symbolic/pan-end-symbolic.svg")},
            [](QPainter& p) { strokePolyline(p, {{5.5, 2.5}, {11, 8}, {5.5, 13.5}}); }};
        // The chevrons are mirror images about y = 8: the upper one has its ends at 6 and its tip
        // at 2, the lower one at 10 and 14.
        t[QStringLiteral("chevron.up.chevron.down")] = {{}, [](QPainter& p) {
                                                           strokePolyline(p, {{4, 6}, {8, 2}, {12, 6}}, 1.8);
                                                           strokePolyline(p, {{4, 10}, {8, 14}, {12, 10}}, 1.8);
                                                       }};
        t[QStringLiteral("person.fill")] = {
            {QStringLiteral("Adwaita/scalable/status/avatar-default-symbolic.svg"),
             QStringLiteral("breeze/status/symbolic/avatar-default-symbolic.svg")},
            [](QPainter& p) { fillPath(p, person({8, 4.5}, 1.0)); }};
        t[QStringLiteral("person.3.fill")] = {
            {QStringLiteral("Adwaita/scalable/legacy/system-users-symbolic.svg")},
            [](QPainter& p) {
                // The two outer figures come first, then the middle one is cleared at scale 0.95
                // and filled at 0.75. Around its head this leaves a ring of 0.6 (2.85 less 2.25),
                // and beside its body a gap of 1.2 (5.7 less 4.5). Without the cut the three would
                // run together into one black shape.
                fillPath(p, person({3.5, 6.5}, 0.6));
                fillPath(p, person({12.5, 6.5}, 0.6));
                knockOut(p, person({8, 4.5}, 0.95));
                fillPath(p, person({8, 4.5}, 0.75));
            }};
        t[QStringLiteral("mic.fill")] = {
            {QStringLiteral("Adwaita/scalable/devices/audio-input-microphone-symbolic.svg"),
             QStringLiteral("breeze/devices/symbolic/audio-input-microphone-symbolic.svg")},
            [](QPainter& p) {
                fillPath(p, roundedRect({5.5, 1, 5, 9}, 2.5));
                p.setPen(strokePen(1.4));
                p.setBrush(Qt::NoBrush);
                // Qt gives arc angles in sixteenths of a degree, counter-clockwise from three
                // o'clock. Starting at 180 and sweeping 180 more passes through the bottom, which
                // draws the lower half of the ellipse. Its lowest point is at y = 12.5, where the
                // stand begins.
                p.drawArc(QRectF(3, 3.5, 10, 9), 180 * 16, 180 * 16);
                strokePolyline(p, {{8, 12.5}, {8, 15}}, 1.4);
                strokePolyline(p, {{5.5, 15}, {10.5, 15}}, 1.4);
            }};
        t[QStringLiteral("mic.slash.fill")] = {
            {QStringLiteral("Adwaita/scalable/status/microphone-disabled-symbolic.svg"),
             QStringLiteral("breeze/status/symbolic/microphone-sensitivity-muted-symbolic.svg")},
            [](QPainter& p) {
                fillPath(p, roundedRect({5.5, 1, 5, 9}, 2.5));
                strokePolyline(p, {{8, 12.5}, {8, 15}}, 1.4);
                strokePolyline(p, {{2, 2}, {14, 14}}, 1.6);
            }};
        t[QStringLiteral("checkmark")] = {
            {QStringLiteral("Adwaita/scalable/actions/object-select-symbolic.svg"),
             QStringLiteral("breeze/actions/symbolic/object-select-symbolic.svg")},
            [](QPainter& p) { strokePolyline(p, {{2.5, 8.5}, {6.5, 12.5}, {13.5, 4}}); }};
        t[QStringLiteral("lock.fill")] = {
            {QStringLiteral("Adwaita/scalable/status/system-lock-screen-symbolic.svg"),
             QStringLiteral("breeze/status/symbolic/system-lock-screen-symbolic.svg")},
            [](QPainter& p) {
                fillPath(p, roundedRect({3, 7, 10, 8}, 1.5));
                p.setPen(strokePen(1.6));
                p.setBrush(Qt::NoBrush);
                // A sweep of 180 degrees from three o'clock passes over the top and draws the
                // upper half only. It ends at y = 6.5 on both sides, and the two short lines below
                // carry it down into the body, which starts at y = 7.
                p.drawArc(QRectF(5, 2, 6, 9), 0, 180 * 16);
                strokePolyline(p, {{5, 6.5}, {5, 7.5}}, 1.6);
                strokePolyline(p, {{11, 6.5}, {11, 7.5}}, 1.6);
            }};
        // The sign-in window's symbols.
        t[QStringLiteral("eye.slash.fill")] = {
            {QStringLiteral("Adwaita/scalable/actions/view-conceal-symbolic.svg")},
            [](QPainter& p) {
                QPainterPath eye;
                // A quadratic curve goes only halfway to its control point: with controls at y =
                // 0.5 and 15.5 the lids pass through y = 4.25 and 11.75 in the middle, so the eye
                // is 7.5 high although the controls lie 15 apart.
                eye.moveTo(1, 8);
                eye.quadTo(8, 0.5, 15, 8);
                eye.quadTo(8, 15.5, 1, 8);
                eye.closeSubpath();
                fillPath(p, eye);
                knockOut(p, ellipse({8, 8}, 2.6));
                QPainterPathStroker gap;
                // The cleared band is wider than the slash painted into it afterwards: 3.4 less
                // 1.5 leaves 0.95 open on each side. Painted directly on the black eye, the slash
                // would not be visible there.
                gap.setWidth(3.4);
                QPainterPath line;
                line.moveTo(2, 2);
                line.lineTo(14, 14);
                knockOut(p, gap.createStroke(line));
                strokePolyline(p, {{2, 2}, {14, 14}}, 1.5);
            }};
        t[QStringLiteral("macbook")] = {{}, [](QPainter& p) {
                                           fillPath(p, roundedRect({2.5, 3, 11, 7.5}, 1));
                                           // The cut leaves a frame of 1.3 on each side of the
                                           // screen, for example from x = 2.5 to 3.8 on the left
                                           // and from y = 9.2 to 10.5 at the bottom.
                                           knockOut(p, roundedRect({3.8, 4.3, 8.4, 4.9}, 0.4));
                                           fillPath(p, roundedRect({0.5, 11.2, 15, 1.8}, 0.9));
                                       }};
        t[QStringLiteral("sparkles")] = {{}, [](QPainter& p) {
                                            const auto star = [](QPointF c, qreal r) {
                                                QPainterPath path;
                                                // The control points sit close to the centre and
                                                // pull the sides inwards between the four tips. For
                                                // a radius of 6 they are 1.68 away on each axis, and
                                                // a side then passes about 2.34 from the centre on
                                                // both axes; a larger factor makes a fuller star.
                                                const qreal w = r * 0.28;
                                                path.moveTo(c.x(), c.y() - r);
                                                path.quadTo(c.x() + w, c.y() - w, c.x() + r, c.y());
                                                path.quadTo(c.x() + w, c.y() + w, c.x(), c.y() + r);
                                                path.quadTo(c.x() - w, c.y() + w, c.x() - r, c.y());
                                                path.quadTo(c.x() - w, c.y() - w, c.x(), c.y() - r);
                                                path.closeSubpath();
                                                return path;
                                            };
                                            fillPath(p, star({6.5, 9}, 6));
                                            fillPath(p, star({12.5, 3.5}, 3));
                                            fillPath(p, star({13, 12.5}, 2.2));
                                        }};
        t[QStringLiteral("lock.shield.fill")] = {
            {QStringLiteral("Adwaita/scalable/status/security-high-symbolic.svg"),
             QStringLiteral("breeze/status/symbolic/security-high-symbolic.svg")},
            [](QPainter& p) {
                fillPath(p, filledShield());
                // The padlock is cut in two overlapping steps. The shackle's ends at y = 7.4 lie
                // below the top of its body at 7.2, so both cuts join into one opening.
                knockOut(p, roundedRect({5.2, 7.2, 5.6, 4.3}, 0.8));
                QPainterPathStroker shackle;
                shackle.setWidth(1.2);
                QPainterPath arc;
                arc.moveTo(6.2, 7.4);
                arc.lineTo(6.2, 5.9);
                // The curve does not reach its control points at y = 3.9; the middle of the
                // shackle's line passes through y = 4.4.
                arc.cubicTo(6.2, 3.9, 9.8, 3.9, 9.8, 5.9);
                arc.lineTo(9.8, 7.4);
                knockOut(p, shackle.createStroke(arc));
            }};
        // The filled shield with a tick cut out of it (signed in and synced).
        t[QStringLiteral("checkmark.shield.fill")] = {{}, [](QPainter& p) {
                                                         fillPath(p, filledShield());
                                                         // The tick is one path with a corner rather than two
                                                         // lines, so the stroker can round the join at its
                                                         // lowest point.
                                                         QPainterPath tick;
                                                         tick.moveTo(5.2, 7.8);
                                                         tick.lineTo(7.2, 9.8);
                                                         tick.lineTo(10.9, 5.6);
                                                         QPainterPathStroker stroker;
                                                         stroker.setWidth(1.5);
                                                         stroker.setCapStyle(Qt::RoundCap);
                                                         stroker.setJoinStyle(Qt::RoundJoin);
                                                         knockOut(p, stroker.createStroke(tick));
                                                     }};
        t[QStringLiteral("hammer.fill")] = {{}, [](QPainter& p) {
                                               // Upright, then tilted like a hammer in the hand.
                                               p.save();
                                               // Rotation works about the origin, so the centre of
                                               // the box is moved there and back again. The calls
                                               // multiply onto the scale that renderDrawing() has
                                               // already set, and the calls nearest the drawing act
                                               // on the points first. With y pointing down, a
                                               // negative angle turns counter-clockwise.
                                               p.translate(8, 8);
                                               p.rotate(-40);
                                               p.translate(-8, -8);
                                               QPainterPath head;
                                               head.moveTo(2.5, 4.2);
                                               head.lineTo(5.5, 2.2);
                                               head.lineTo(13.5, 2.2);
                                               head.lineTo(13.5, 6.2);
                                               head.lineTo(5.5, 6.2);
                                               head.lineTo(2.5, 5.4);
                                               head.closeSubpath();
                                               fillPath(p, head);
                                               // The handle starts at y = 5.5, inside the head,
                                               // which ends at 6.2, so no seam shows between the
                                               // two fills.
                                               fillPath(p, roundedRect({8.4, 5.5, 2.6, 9.5}, 1.3));
                                               p.restore();
                                           }};
        t[QStringLiteral("video.fill")] = {
            {QStringLiteral("Adwaita/scalable/devices/camera-video-symbolic.svg"),
             QStringLiteral("breeze/devices/symbolic/camera-video-symbolic.svg")},
            [](QPainter& p) {
                fillPath(p, roundedRect({1, 4, 10, 8}, 2));
                QPainterPath lens;
                // The lens starts at x = 11.5 while the body ends at 11, which keeps a narrow gap
                // of 0.5 between them.
                lens.moveTo(11.5, 8);
                lens.lineTo(15, 5);
                lens.lineTo(15, 11);
                lens.closeSubpath();
                fillPath(p, lens);
            }};
        t[QStringLiteral("macbook.and.iphone")] = {
            {QStringLiteral("Adwaita/scalable/devices/computer-symbolic.svg"),
             QStringLiteral("breeze/devices/symbolic/computer-symbolic.svg")},
            [](QPainter& p) {
                // The laptop is outlined and the phone filled, so the two stay distinguishable
                // even where they stand close together at small sizes.
                p.setPen(strokePen(1.3));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(QRectF(1.5, 3, 9.5, 7), 1, 1);
                strokePolyline(p, {{0.5, 12}, {11.5, 12}}, 1.3);
                fillPath(p, roundedRect({12, 5.5, 3.5, 8}, 0.8));
            }};
        t[QStringLiteral("gearshape")] = {
            {QStringLiteral("Adwaita/scalable/emblems/emblem-system-symbolic.svg"),
             QStringLiteral("breeze/emblems/symbolic/emblem-system-symbolic.svg")},
            [](QPainter& p) {
                p.setPen(strokePen(2));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(QPointF(8, 8), 4, 4);
                // Eight teeth stand 45 degrees apart and reuse the ring's pen. With its round caps
                // of 1 a tooth covers radii from 4.2 to 7.8: its root overlaps the ring, which
                // ends at 5, and its tip stays inside the box, whose edge is 8 from the centre.
                for (int tooth = 0; tooth < 8; ++tooth) {
                    const qreal angle = tooth * M_PI / 4;
                    const QPointF inner(8 + 5.2 * std::cos(angle), 8 + 5.2 * std::sin(angle));
                    const QPointF outer(8 + 6.8 * std::cos(angle), 8 + 6.8 * std::sin(angle));
                    p.drawLine(inner, outer);
                }
            }};
        t[QStringLiteral("arrow.clockwise")] = {
            {QStringLiteral("Adwaita/scalable/actions/view-refresh-symbolic.svg"),
             QStringLiteral("breeze/actions/symbolic/view-refresh-symbolic.svg")},
            [](QPainter& p) {
                p.setPen(strokePen(1.8));
                p.setBrush(Qt::NoBrush);
                // The arc starts at 60 degrees, in the upper right, and sweeps 290 degrees
                // counter-clockwise to just below three o'clock. The 70 degrees left open are
                // where the arrowhead goes.
                p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 290 * 16);
                QPainterPath head;
                head.moveTo(14.5, 1.5);
                head.lineTo(14.5, 7);
                head.lineTo(9, 7);
                head.closeSubpath();
                fillPath(p, head);
            }};
        t[QStringLiteral("waveform")] = {{}, [](QPainter& p) { fillPath(p, waveformBars({1, 1.5, 14, 13})); }};
        // The bars' box is centred on (8, 8), and its corners are about 5.5 from there. The ring's
        // inner edge is at 6.35, so the bars cannot touch it.
        t[QStringLiteral("waveform.circle")] = {{}, [](QPainter& p) {
                                                   p.setPen(strokePen(1.3));
                                                   p.setBrush(Qt::NoBrush);
                                                   p.drawEllipse(QPointF(8, 8), 7, 7);
                                                   fillPath(p, waveformBars({3.8, 4.5, 8.4, 7}));
                                               }};
        // Uses the same box for the bars as "waveform.circle", so the outlined and the filled form
        // show the waveform at the same place and size.
        t[QStringLiteral("waveform.circle.fill")] = {{}, [](QPainter& p) {
                                                        fillPath(p, ellipse({8, 8}, 7.5));
                                                        knockOut(p, waveformBars({3.8, 4.5, 8.4, 7}));
                                                    }};
        t[QStringLiteral("circle")] = {{}, [](QPainter& p) {
                                          p.setPen(strokePen(1.4));
                                          p.setBrush(Qt::NoBrush);
                                          // With a pen of 1.4 the ring ends at radius 7.3. Several
                                          // other outlined symbols, among them "xmark.circle",
                                          // "plus.circle" and "clock", repeat this radius and pen
                                          // and so match it in size.
                                          p.drawEllipse(QPointF(8, 8), 6.6, 6.6);
                                      }};
        t[QStringLiteral("checkmark.circle.fill")] = {{}, [](QPainter& p) {
                                                         fillPath(p, ellipse({8, 8}, 7.5));
                                                         QPainterPath tick;
                                                         // The tick is turned into an area before it is cut,
                                                         // with round caps and a round corner. Its points lie
                                                         // well inside the disc, so the rim stays unbroken.
                                                         tick.moveTo(4.6, 8.2);
                                                         tick.lineTo(7.0, 10.6);
                                                         tick.lineTo(11.6, 5.6);
                                                         QPainterPathStroker stroker;
                                                         stroker.setWidth(1.8);
                                                         stroker.setCapStyle(Qt::RoundCap);
                                                         stroker.setJoinStyle(Qt::RoundJoin);
                                                         knockOut(p, stroker.createStroke(tick));
                                                     }};
        // A cloud crossed out: saved data shown while the service cannot be reached.
        t[QStringLiteral("exclamationmark.triangle.fill")] = {
            {QStringLiteral("Adwaita/scalable/status/dialog-warning-symbolic.svg"),
             QStringLiteral("breeze/status/symbolic/dialog-warning-symbolic.svg")},
            [](QPainter& p) {
                QPainterPath triangle;
                triangle.moveTo(8, 1.5);
                triangle.lineTo(15, 14.5);
                triangle.lineTo(1, 14.5);
                triangle.closeSubpath();
                fillPath(p, triangle);
                QPainterPath mark;
                // Bar and dot may share one path because they do not overlap: the bar ends at y =
                // 10.5 and the dot begins at 11.4. Where such parts met, the odd-even rule would
                // leave the shared area uncut.
                mark.addRoundedRect(QRectF(7.1, 5.5, 1.8, 5), 0.9, 0.9);
                mark.addEllipse(QPointF(8, 12.4), 1, 1);
                knockOut(p, mark);
            }};
        t[QStringLiteral("clock.fill")] = {
            {QStringLiteral("Adwaita/scalable/status/appointment-soon-symbolic.svg")},
            [](QPainter& p) {
                fillPath(p, ellipse({8, 8}, 7));
                QPainterPathStroker hands;
                hands.setWidth(1.6);
                hands.setCapStyle(Qt::RoundCap);
                QPainterPath line;
                // Both hands form a single line with its corner at the centre of the disc, so one
                // cut shapes them together and no seam appears where they meet.
                line.moveTo(8, 3.8);
                line.lineTo(8, 8);
                line.lineTo(11, 9.8);
                knockOut(p, hands.createStroke(line));
            }};
        t[QStringLiteral("arrow.down.circle.fill")] = {{}, [](QPainter& p) {
                                                          fillPath(p, ellipse({8, 8}, 7));
                                                          QPainterPath arrow;
                                                          // The arrow is given as a closed outline, so it can
                                                          // be cut without a stroker. Its points are mirrored
                                                          // about x = 8, for example 7.1 with 8.9 and 3.8 with
                                                          // 12.2.
                                                          arrow.moveTo(7.1, 3.8);
                                                          arrow.lineTo(8.9, 3.8);
                                                          arrow.lineTo(8.9, 8.6);
                                                          arrow.lineTo(11, 6.6);
                                                          arrow.lineTo(12.2, 7.8);
                                                          arrow.lineTo(8, 12.1);
                                                          arrow.lineTo(3.8, 7.8);
                                                          arrow.lineTo(5, 6.6);
                                                          arrow.lineTo(7.1, 8.6);
                                                          arrow.closeSubpath();
                                                          knockOut(p, arrow);
                                                      }};
        t[QStringLiteral("icloud.slash")] = {{}, [](QPainter& p) {
                                                QPainterPath cloud;
                                                cloud.addEllipse(QPointF(5.5, 9.5), 3.2, 3.2);
                                                cloud.addEllipse(QPointF(8.8, 7.2), 4.0, 4.0);
                                                cloud.addEllipse(QPointF(11.8, 10.0), 2.8, 2.8);
                                                cloud.addRoundedRect(QRectF(3.5, 9.5, 10.5, 3.3), 1.6, 1.6);
                                                // Merges the three circles and the base into one
                                                // outline. Without this, drawPath() would also
                                                // stroke the edges that run through the inside of
                                                // the cloud.
                                                cloud = cloud.simplified();
                                                p.setPen(strokePen(1.3));
                                                p.setBrush(Qt::NoBrush);
                                                p.drawPath(cloud);
                                                QPainterPathStroker gap;
                                                // The band of 3.2 is cleared first and the slash of
                                                // 1.3 painted into it, which leaves 0.95 free on
                                                // either side. In the opposite order the cut would
                                                // take the slash away.
                                                gap.setWidth(3.2);
                                                QPainterPath line;
                                                line.moveTo(2.5, 2.5);
                                                line.lineTo(13.5, 13.5);
                                                knockOut(p, gap.createStroke(line));
                                                strokePolyline(p, {{2.5, 2.5}, {13.5, 13.5}}, 1.3);
                                            }};
        // The capture screens' symbols.
        t[QStringLiteral("plus")] = {
            {QStringLiteral("Adwaita/scalable/actions/list-add-symbolic.svg"),
             QStringLiteral("breeze/actions/symbolic/list-add-symbolic.svg")},
            [](QPainter& p) {
                strokePolyline(p, {{8, 2.5}, {8, 13.5}});
                strokePolyline(p, {{2.5, 8}, {13.5, 8}});
            }};
        t[QStringLiteral("camera.fill")] = {
            {QStringLiteral("Adwaita/scalable/devices/camera-photo-symbolic.svg"),
             QStringLiteral("breeze/devices/symbolic/camera-photo-symbolic.svg")},
            [](QPainter& p) {
                // The bump on top spans y from 2.5 to 5.5 and the body starts at 4. Uniting them
                // before the fill keeps their overlap solid.
                fillPath(p, roundedRect({1, 4, 14, 10}, 2).united(roundedRect({5, 2.5, 6, 3}, 1)));
                // Clearing radius 3.2 and filling 2.0 again leaves a transparent ring of 1.2
                // around the lens.
                knockOut(p, ellipse({8, 9}, 3.2));
                fillPath(p, ellipse({8, 9}, 2.0));
            }};
        t[QStringLiteral("person.2.fill")] = {
            {QStringLiteral("Adwaita/scalable/legacy/system-users-symbolic.svg")},
            [](QPainter& p) {
                // The figure at the back is painted first. The one in front is cleared at scale
                // 0.95 and filled at 0.8, which separates its head by 0.45 and the sides of its
                // body by 0.9 from what lies behind.
                fillPath(p, person({10.5, 5}, 0.7));
                knockOut(p, person({6, 5.5}, 0.95));
                fillPath(p, person({6, 5.5}, 0.8));
            }};
        t[QStringLiteral("person.2.badge.gearshape")] = {
            {QStringLiteral("Adwaita/scalable/legacy/system-users-symbolic.svg")},
            [](QPainter& p) {
                fillPath(p, person({5, 4.5}, 0.7));
                fillPath(p, person({10, 4.5}, 0.6));
                // Clears a disc of radius 4 out of the figures to make room for the badge. The
                // badge's ring reaches radius 2.9 with half its pen, so a gap of 1.1 remains
                // around it.
                knockOut(p, ellipse({12, 12}, 4));
                p.setPen(strokePen(1.2));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(QPointF(12, 12), 2.3, 2.3);
            }};
        t[QStringLiteral("hand.raised.fill")] = {{}, [](QPainter& p) {
                                                   fillPath(p, raisedHand());
                                               }};
        t[QStringLiteral("photo.on.rectangle")] = {
            {QStringLiteral("Adwaita/scalable/mimetypes/image-x-generic-symbolic.svg")},
            [](QPainter& p) {
                p.setPen(strokePen(1.2));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(QRectF(1, 1.5, 11, 9), 1.5, 1.5);
                // The front picture is filled over the outline of the back one and hides the part
                // it covers. The back one therefore has to be drawn first, and only its upper and
                // left sides remain visible.
                fillPath(p, roundedRect({4, 5, 11, 9.5}, 1.5));
                knockOut(p, ellipse({7.5, 8}, 1.3));
            }};
        // The project screens: kinds of meetings, documents and tasks.
        t[QStringLiteral("checkmark.circle")] = {{}, [](QPainter& p) {
                                                    p.setPen(strokePen(1.4));
                                                    p.setBrush(Qt::NoBrush);
                                                    p.drawEllipse(QPointF(8, 8), 6.8, 6.8);
                                                    strokePolyline(p, {{4.9, 8.2}, {7.0, 10.3}, {11.2, 5.9}}, 1.6);
                                                }};
        t[QStringLiteral("doc")] = {{}, [](QPainter& p) {
                                       p.setPen(strokePen(1.3));
                                       p.setBrush(Qt::NoBrush);
                                       // The same rectangle as in "doc.fill". The outline is
                                       // centred on the edge, so half of its pen, 0.65, lies
                                       // outside the area that the filled form covers.
                                       p.drawRoundedRect(QRectF(3, 1.5, 10, 13), 1.5, 1.5);
                                   }};
        t[QStringLiteral("doc.fill")] = {{}, [](QPainter& p) { fillPath(p, roundedRect({3, 1.5, 10, 13}, 1.5)); }};
        t[QStringLiteral("doc.text")] = {{}, [](QPainter& p) {
                                            p.setPen(strokePen(1.3));
                                            p.setBrush(Qt::NoBrush);
                                            p.drawRoundedRect(QRectF(3, 1.5, 10, 13), 1.5, 1.5);
                                            // The lines are 3 apart, and the last one is shorter,
                                            // like the end of a paragraph.
                                            strokePolyline(p, {{5.5, 5.5}, {10.5, 5.5}}, 1.2);
                                            strokePolyline(p, {{5.5, 8.5}, {10.5, 8.5}}, 1.2);
                                            strokePolyline(p, {{5.5, 11.5}, {8.5, 11.5}}, 1.2);
                                        }};
        t[QStringLiteral("doc.text.magnifyingglass")] = {{}, [](QPainter& p) {
                                                            p.setPen(strokePen(1.3));
                                                            p.setBrush(Qt::NoBrush);
                                                            p.drawRoundedRect(QRectF(2, 1.5, 9, 12), 1.5, 1.5);
                                                            strokePolyline(p, {{4.5, 5}, {8.5, 5}}, 1.2);
                                                            strokePolyline(p, {{4.5, 8}, {6.5, 8}}, 1.2);
                                                            // The text lines above have left a pen of 1.2, so
                                                            // the lens needs its own. The brush is still empty
                                                            // and is not set again.
                                                            p.setPen(strokePen(1.4));
                                                            p.drawEllipse(QPointF(10.5, 10.5), 2.6, 2.6);
                                                            // The handle starts on the ring: at 45 degrees the
                                                            // circle of radius 2.6 passes through about (12.34,
                                                            // 12.34).
                                                            strokePolyline(p, {{12.4, 12.4}, {14.5, 14.5}}, 1.6);
                                                        }};
        t[QStringLiteral("photo")] = {{}, [](QPainter& p) {
                                         p.setPen(strokePen(1.3));
                                         p.setBrush(Qt::NoBrush);
                                         p.drawRoundedRect(QRectF(1.5, 3, 13, 10), 1.5, 1.5);
                                         fillPath(p, ellipse({5.5, 6.5}, 1.3));
                                         strokePolyline(p, {{3, 11.5}, {6.5, 8.5}, {9, 10.5}, {11, 8.5}, {13.5, 11}}, 1.2);
                                     }};
        t[QStringLiteral("photo.fill")] = {{}, [](QPainter& p) {
                                              fillPath(p, roundedRect({1, 3, 14, 10.5}, 1.8));
                                              knockOut(p, ellipse({5.3, 6.6}, 1.4));
                                              // Cuts the same line of hills that "photo" strokes,
                                              // so both forms of the picture show the same
                                              // landscape.
                                              knockOut(p, strokedLine({{3, 11.5}, {6.5, 8.5}, {9, 10.5}, {11, 8.5}, {13.5, 11}}, 1.3));
                                          }};
        t[QStringLiteral("photo.badge.exclamationmark")] = {{}, [](QPainter& p) {
                                                               p.setPen(strokePen(1.3));
                                                               p.setBrush(Qt::NoBrush);
                                                               p.drawRoundedRect(QRectF(1.5, 3, 10, 9), 1.5, 1.5);
                                                               // The badge is filled over the picture's lower right
                                                               // corner, and its mark is cut out afterwards. The
                                                               // cuts go right through the badge and also clear any
                                                               // outline of the picture beneath them.
                                                               fillPath(p, ellipse({12, 11.5}, 3.8));
                                                               knockOut(p, strokedLine({{12, 9.4}, {12, 11.9}}, 1.2));
                                                               knockOut(p, ellipse({12, 13.5}, 0.7));
                                                           }};
        t[QStringLiteral("video")] = {{}, [](QPainter& p) {
                                         fillPath(p, roundedRect({1, 4, 10, 8}, 1.5));
                                         QPainterPath lens;
                                         lens.moveTo(11.5, 7);
                                         lens.lineTo(15, 4.8);
                                         lens.lineTo(15, 11.2);
                                         lens.lineTo(11.5, 9);
                                         lens.closeSubpath();
                                         fillPath(p, lens);
                                     }};
        t[QStringLiteral("folder")] = {{}, [](QPainter& p) {
                                          p.setPen(strokePen(1.3));
                                          p.setBrush(Qt::NoBrush);
                                          p.drawRoundedRect(QRectF(1.5, 4, 13, 9.5), 1.5, 1.5);
                                          // The tab is an open line from the folder's left edge to
                                          // its top edge at y = 4. The outline of the folder
                                          // closes it from below.
                                          strokePolyline(p, {{1.5, 5}, {2, 2.8}, {6, 2.8}, {7.2, 4}}, 1.3);
                                      }};
        t[QStringLiteral("folder.badge.plus")] = {{}, [](QPainter& p) {
                                                     p.setPen(strokePen(1.3));
                                                     p.setBrush(Qt::NoBrush);
                                                     p.drawRoundedRect(QRectF(1.5, 4, 11, 8.5), 1.5, 1.5);
                                                     fillPath(p, ellipse({12, 11.5}, 3.8));
                                                     // The two bars of the plus are 3.6 long and cross at
                                                     // the badge's centre, (12, 11.5). They are cut
                                                     // separately, so the crossing is open as well.
                                                     knockOut(p, strokedLine({{10.2, 11.5}, {13.8, 11.5}}, 1.2));
                                                     knockOut(p, strokedLine({{12, 9.7}, {12, 13.3}}, 1.2));
                                                 }};
        t[QStringLiteral("folder.badge.minus")] = {{}, [](QPainter& p) {
                                                      p.setPen(strokePen(1.3));
                                                      p.setBrush(Qt::NoBrush);
                                                      // Folder, badge and horizontal bar match
                                                      // "folder.badge.plus"; the vertical bar is the one
                                                      // difference. A change of position or size belongs
                                                      // in both.
                                                      p.drawRoundedRect(QRectF(1.5, 4, 11, 8.5), 1.5, 1.5);
                                                      fillPath(p, ellipse({12, 11.5}, 3.8));
                                                      knockOut(p, strokedLine({{10.2, 11.5}, {13.8, 11.5}}, 1.2));
                                                  }};
        t[QStringLiteral("mappin")] = {{}, [](QPainter& p) {
                                          fillPath(p, ellipse({8, 4.5}, 3.2));
                                          knockOut(p, ellipse({8, 4.5}, 1.1));
                                          // The stem starts at y = 7.5, just inside the head,
                                          // which ends at 7.7, so they join without a gap. The
                                          // hole ends at 5.6 and stays clear of the stem's round
                                          // cap.
                                          strokePolyline(p, {{8, 7.5}, {8, 14.5}}, 1.4);
                                      }};
        t[QStringLiteral("mappin.and.ellipse")] = {{}, [](QPainter& p) {
                                                      fillPath(p, ellipse({8, 4}, 3));
                                                      knockOut(p, ellipse({8, 4}, 1));
                                                      strokePolyline(p, {{8, 7}, {8, 12}}, 1.4);
                                                      p.setPen(strokePen(1.1));
                                                      p.setBrush(Qt::NoBrush);
                                                      // The two radii differ, 6 across and 2 up and down,
                                                      // which makes the circle on the ground look seen at
                                                      // an angle. Its centre lies just below the stem's
                                                      // lower end.
                                                      p.drawEllipse(QPointF(8, 12.5), 6, 2);
                                                  }};
        t[QStringLiteral("note.text")] = {{}, [](QPainter& p) {
                                             fillPath(p, roundedRect({2, 2, 12, 12}, 2));
                                             knockOut(p, strokedLine({{4.5, 5.5}, {11.5, 5.5}}, 1.3));
                                             knockOut(p, strokedLine({{4.5, 8.5}, {11.5, 8.5}}, 1.3));
                                             knockOut(p, strokedLine({{4.5, 11.5}, {8.5, 11.5}}, 1.3));
                                         }};
        t[QStringLiteral("folder.fill")] = {{}, [](QPainter& p) {
                                               // The tab and the body overlap between y = 4 and
                                               // 5.5. As two separate fills they simply merge; as
                                               // two subpaths of one path that strip would stay
                                               // empty.
                                               fillPath(p, roundedRect({1, 2.5, 6, 3}, 1));
                                               fillPath(p, roundedRect({1, 4, 14, 10}, 1.5));
                                           }};
        t[QStringLiteral("phone")] = {{}, [](QPainter& p) {
                                         QPainterPath handset;
                                         handset.moveTo(3, 2.5);
                                         handset.lineTo(5.8, 2);
                                         handset.lineTo(7, 5.2);
                                         handset.lineTo(5.4, 6.6);
                                         handset.cubicTo(6.3, 8.5, 7.5, 9.7, 9.4, 10.6);
                                         handset.lineTo(10.8, 9);
                                         handset.lineTo(14, 10.2);
                                         handset.lineTo(13.5, 13);
                                         // The last curve ends at the starting point, so the
                                         // outline is complete without an explicit close.
                                         handset.cubicTo(7.5, 13.5, 2.5, 8.5, 3, 2.5);
                                         p.setPen(strokePen(1.3));
                                         p.setBrush(Qt::NoBrush);
                                         p.drawPath(handset);
                                     }};
        // The softphone: handsets, the keypad and the dialler's delete key.
        const auto handset = [](QPainter& p, qreal angle) {
            // Turns the handset about the centre of the box, clockwise for positive angles. The
            // painter is restored at the end, so whatever a caller adds afterwards, such as an
            // arrow, is not turned with it.
            p.save();
            p.translate(8, 8);
            p.rotate(angle);
            p.translate(-8, -8);
            QPainterPath shape;
            shape.moveTo(3, 2.5);
            shape.lineTo(5.8, 2);
            shape.lineTo(7, 5.2);
            shape.lineTo(5.4, 6.6);
            shape.cubicTo(6.3, 8.5, 7.5, 9.7, 9.4, 10.6);
            shape.lineTo(10.8, 9);
            shape.lineTo(14, 10.2);
            shape.lineTo(13.5, 13);
            shape.cubicTo(7.5, 13.5, 2.5, 8.5, 3, 2.5);
            fillPath(p, shape);
            p.restore();
        };
        // The helper is captured by copy. The drawings are kept in the table and run long after
        // this initialiser has returned, when a reference to a local would no longer be valid.
        t[QStringLiteral("phone.fill")] = {{QStringLiteral("breeze/actions/symbolic/call-start-symbolic.svg")},
                                          [handset](QPainter& p) { handset(p, 0); }};
        // Unturned, the handset runs from the upper left to the lower right. A further 135 degrees
        // clockwise lays it level with its hollow side down, like a receiver that has been put
        // back.
        t[QStringLiteral("phone.down.fill")] = {{QStringLiteral("breeze/actions/symbolic/call-stop-symbolic.svg")},
                                               [handset](QPainter& p) { handset(p, 135); }};
        t[QStringLiteral("phone.arrow.up.right")] = {{QStringLiteral("breeze/status/symbolic/call-outgoing-symbolic.svg")},
                                                    [handset](QPainter& p) {
                                                        handset(p, 0);
                                                        // The arrow points away from the handset: its head
                                                        // is at the outer end, (14.5, 1.5).
                                                        strokePolyline(p, {{10, 6}, {14.5, 1.5}}, 1.3);
                                                        strokePolyline(p, {{11, 1.5}, {14.5, 1.5}, {14.5, 5}}, 1.3);
                                                    }};
        t[QStringLiteral("phone.arrow.down.left")] = {{QStringLiteral("breeze/status/symbolic/call-incoming-symbolic.svg")},
                                                     [handset](QPainter& p) {
                                                         handset(p, 0);
                                                         // The same shaft as in the outgoing form, but with
                                                         // the head at its inner end, (10, 6), so the arrow
                                                         // points at the handset.
                                                         strokePolyline(p, {{14.5, 1.5}, {10, 6}}, 1.3);
                                                         strokePolyline(p, {{10, 2.5}, {10, 6}, {13.5, 6}}, 1.3);
                                                     }};
        t[QStringLiteral("circle.grid.3x3.fill")] = {
            {QStringLiteral("Adwaita/scalable/devices/input-dialpad-symbolic.svg"),
             QStringLiteral("breeze/devices/symbolic/input-dialpad-symbolic.svg")},
            [](QPainter& p) {
                // Without a pen the dots keep their radius of 1.6; an outline would enlarge them
                // by half its width.
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::black);
                // Steps of 5 put the centres at 3, 8 and 13 in both directions, so the grid is
                // centred in the box.
                for (int row = 0; row < 3; ++row) {
                    for (int column = 0; column < 3; ++column)
                        p.drawEllipse(QPointF(3 + column * 5, 3 + row * 5), 1.6, 1.6);
                }
            }};
        t[QStringLiteral("star.fill")] = {{QStringLiteral("Adwaita/scalable/status/starred-symbolic.svg")},
                                         [](QPainter& p) {
                                             QPainterPath star;
                                             // Ten corners alternate between the outer radius 7 at
                                             // even steps and the inner radius 3 at odd ones, 36
                                             // degrees apart. The first, at 90 degrees, is the top
                                             // point (8, 1.5), and the second is about (6.24,
                                             // 6.07).
                                             for (int i = 0; i < 10; ++i) {
                                                 const qreal radius = i % 2 ? 3.0 : 7.0;
                                                 const qreal angle = M_PI / 2 + i * M_PI / 5;
                                                 // The sine is subtracted because y grows downwards.
                                                 // The centre lies at 8.5 rather than 8 because a
                                                 // five-pointed star reaches less far down than up:
                                                 // it covers y from 1.5 to about 14.2.
                                                 const QPointF point(8 + radius * std::cos(angle), 8.5 - radius * std::sin(angle));
                                                 if (i == 0)
                                                     star.moveTo(point);
                                                 else
                                                     star.lineTo(point);
                                             }
                                             star.closeSubpath();
                                             fillPath(p, star);
                                         }};
        t[QStringLiteral("delete.left")] = {{QStringLiteral("Adwaita/scalable/actions/edit-clear-symbolic.svg")},
                                           [](QPainter& p) {
                                               QPainterPath key;
                                               key.moveTo(1, 8);
                                               // The outline comes to a point on the left at
                                               // mid-height. The cross is centred on x = 9.75, in
                                               // the middle of the part to the right of the slope.
                                               key.lineTo(5, 3);
                                               key.lineTo(15, 3);
                                               key.lineTo(15, 13);
                                               key.lineTo(5, 13);
                                               key.closeSubpath();
                                               p.setPen(strokePen(1.3));
                                               p.setBrush(Qt::NoBrush);
                                               p.drawPath(key);
                                               strokePolyline(p, {{7.5, 5.5}, {12, 10.5}}, 1.3);
                                               strokePolyline(p, {{12, 5.5}, {7.5, 10.5}}, 1.3);
                                           }};
        t[QStringLiteral("magnifyingglass")] = {{QStringLiteral("Adwaita/scalable/actions/system-search-symbolic.svg")},
                                                [](QPainter& p) {
                                                    p.setPen(strokePen(1.6));
                                                    p.setBrush(Qt::NoBrush);
                                                    p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
                                                    // The handle begins at (10, 10), within the ring's
                                                    // stroke, whose outer edge at 45 degrees lies near
                                                    // (10.25, 10.25), so the two join.
                                                    strokePolyline(p, {{10, 10}, {14, 14}}, 2.0);
                                                }};
        // The calendar screen's empty state and its rows' attendee label.
        t[QStringLiteral("calendar")] = {{QStringLiteral("Adwaita/scalable/mimetypes/x-office-calendar-symbolic.svg")},
                                         [](QPainter& p) {
                                             p.setPen(strokePen(1.3));
                                             p.setBrush(Qt::NoBrush);
                                             p.drawRoundedRect(QRectF(1.5, 2.5, 13, 12), 1.5, 1.5);
                                             // The header strip has the same left, top and width
                                             // as the outline, so its edges disappear under the
                                             // frame's stroke.
                                             fillPath(p, roundedRect({1.5, 2.5, 13, 3.5}, 1));
                                         }};
        t[QStringLiteral("person.2")] = {{QStringLiteral("Adwaita/scalable/legacy/system-users-symbolic.svg")},
                                         [](QPainter& p) {
                                             fillPath(p, person({10.5, 5}, 0.7));
                                             knockOut(p, person({6, 5.5}, 0.95));
                                             fillPath(p, person({6, 5.5}, 0.8));
                                             // One more cut, at scale 0.45, hollows the front
                                             // figure out. Its head keeps a wall of about 1.05 at
                                             // the top and sides, 2.4 less 1.35, which sets this
                                             // form apart from "person.2.fill".
                                             knockOut(p, person({6, 5.5}, 0.45));
                                         }};
        t[QStringLiteral("calendar.badge.plus")] = {
            {QStringLiteral("Adwaita/scalable/mimetypes/x-office-calendar-symbolic.svg")},
            [](QPainter& p) {
                p.setPen(strokePen(1.3));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(QRectF(1, 2.5, 11, 10), 1.5, 1.5);
                fillPath(p, roundedRect({1, 2.5, 11, 3}, 1));
                // The plus stands beside the page, centred on x = 13, and overlaps its lower right
                // corner. Both are black there, so they merge.
                strokePolyline(p, {{13, 9.5}, {13, 15}}, 1.6);
                strokePolyline(p, {{10.3, 12.2}, {15.7, 12.2}}, 1.6);
            }};
        // The assistant's chat list and timeline.
        t[QStringLiteral("bubble.left.and.bubble.right")] = {{}, [](QPainter& p) {
                                                               QPainterPath back;
                                                               back.addRoundedRect(QRectF(5.5, 1, 9.5, 7), 2.2, 2.2);
                                                               fillPath(p, back);
                                                               QPainterPath front;
                                                               front.addRoundedRect(QRectF(1, 5.5, 10, 7), 2.2, 2.2);
                                                               front.moveTo(3, 12);
                                                               front.lineTo(2.5, 15);
                                                               front.lineTo(6, 12.2);
                                                               // A gap keeps the front bubble apart from the back one.
                                                               QPainterPathStroker gap;
                                                               // The stroke is centred on the outline, so half of
                                                               // its width, 1.2, falls outside the front bubble and
                                                               // becomes the gap.
                                                               gap.setWidth(2.4);
                                                               knockOut(p, gap.createStroke(front).united(front));
                                                               fillPath(p, front);
                                                           }};
        t[QStringLiteral("arrow.up")] = {{}, [](QPainter& p) {
                                          // The shaft's upper end and the arrowhead's tip share
                                          // the point (8, 3), so the round joins cover each other
                                          // and the tip stays clean at any size.
                                          strokePolyline(p, {{8, 13.5}, {8, 3}});
                                          strokePolyline(p, {{3.5, 7.5}, {8, 3}, {12.5, 7.5}});
                                      }};
        t[QStringLiteral("trash")] = {{QStringLiteral("Adwaita/scalable/places/user-trash-symbolic.svg")},
                                      [](QPainter& p) {
                                          strokePolyline(p, {{2.5, 4}, {13.5, 4}}, 1.4);
                                          // The handle starts and ends on the lid's line at y = 4,
                                          // which closes it from below.
                                          strokePolyline(p, {{6, 4}, {6.5, 2}, {9.5, 2}, {10, 4}}, 1.2);
                                          p.setPen(strokePen(1.3));
                                          p.setBrush(Qt::NoBrush);
                                          p.drawRoundedRect(QRectF(4, 4.5, 8, 10), 1.2, 1.2);
                                          strokePolyline(p, {{6.8, 7}, {6.8, 12}}, 1.1);
                                          strokePolyline(p, {{9.2, 7}, {9.2, 12}}, 1.1);
                                      }};
        t[QStringLiteral("arrow.forward.circle.fill")] = {{}, [](QPainter& p) {
                                                            fillPath(p, ellipse({8, 8}, 7.5));
                                                            // Shaft and head are cut with the same width and
                                                            // meet at (11, 8). The area cleared by both cuts is
                                                            // just cleared twice.
                                                            knockOut(p, strokedLine({{4.5, 8}, {11, 8}}, 1.6));
                                                            knockOut(p, strokedLine({{8, 5}, {11, 8}, {8, 11}}, 1.6));
                                                        }};
        // The live transcript drawer's empty states.
        t[QStringLiteral("text.bubble")] = {{}, [](QPainter& p) {
                                               fillPath(p, speechBubble());
                                               // The lines at y = 5 and y = 8 lie evenly about 6.5,
                                               // the middle of the bubble's body.
                                               knockOut(p, strokedLine({{4.5, 5}, {11.5, 5}}, 1.4));
                                               knockOut(p, strokedLine({{4.5, 8}, {9.5, 8}}, 1.4));
                                           }};
        // The voice sheet's states: thinking, and the assistant speaking.
        t[QStringLiteral("ellipsis.bubble")] = {{}, [](QPainter& p) {
                                                   fillPath(p, speechBubble());
                                                   QPainterPath dots;
                                                   // With centres 3.2 apart and a radius of 1.1 the
                                                   // dots keep a distance of 1, so one path can hold
                                                   // them without any overlap left uncut.
                                                   for (const double x : {4.8, 8.0, 11.2})
                                                       dots.addEllipse(QPointF(x, 6.5), 1.1, 1.1);
                                                   knockOut(p, dots);
                                               }};
        t[QStringLiteral("speaker.wave.2.fill")] = {{}, [](QPainter& p) {
                                                       QPainterPath speaker;
                                                       speaker.moveTo(1, 5.8);
                                                       speaker.lineTo(3.8, 5.8);
                                                       speaker.lineTo(7.6, 2.4);
                                                       speaker.lineTo(7.6, 13.6);
                                                       speaker.lineTo(3.8, 10.2);
                                                       speaker.lineTo(1, 10.2);
                                                       speaker.closeSubpath();
                                                       fillPath(p, speaker);
                                                       p.setPen(strokePen(1.3));
                                                       p.setBrush(Qt::NoBrush);
                                                       // A start of -50 and a sweep of 100 degrees spread
                                                       // the arc evenly above and below three o'clock. Both
                                                       // arcs are centred on (10, 8), so they open to the
                                                       // right one behind the other.
                                                       p.drawArc(QRectF(6.6, 4.6, 6.8, 6.8), -50 * 16, 100 * 16);
                                                       p.drawArc(QRectF(5.0, 2.0, 10.0, 12.0), -55 * 16, 110 * 16);
                                                   }};
        t[QStringLiteral("exclamationmark.bubble")] = {{}, [](QPainter& p) {
                                                          fillPath(p, speechBubble());
                                                          QPainterPath mark;
                                                          // The bar ends at y = 7.8 and the dot begins at
                                                          // 8.55. They must stay apart, because an overlap
                                                          // within this one path would not be cut.
                                                          mark.addRoundedRect(QRectF(7.2, 3.2, 1.6, 4.6), 0.8, 0.8);
                                                          mark.addEllipse(QPointF(8, 9.5), 0.95, 0.95);
                                                          knockOut(p, mark);
                                                      }};
        // The capture guide's rows.
        t[QStringLiteral("exclamationmark.triangle")] = {{}, [](QPainter& p) {
                                                            QPainterPath triangle;
                                                            triangle.moveTo(8, 2);
                                                            triangle.lineTo(14.5, 14);
                                                            triangle.lineTo(1.5, 14);
                                                            triangle.closeSubpath();
                                                            p.setPen(strokePen(1.5));
                                                            p.setBrush(Qt::NoBrush);
                                                            p.drawPath(triangle);
                                                            QPainterPath mark;
                                                            mark.addRoundedRect(QRectF(7.2, 6, 1.6, 4.4), 0.8, 0.8);
                                                            mark.addEllipse(QPointF(8, 12), 0.9, 0.9);
                                                            // The triangle is only outlined here, so the mark is
                                                            // filled in black rather than cut out as in the
                                                            // filled form.
                                                            fillPath(p, mark);
                                                        }};
        t[QStringLiteral("checkmark.square")] = {{}, [](QPainter& p) {
                                                    p.setPen(strokePen(1.5));
                                                    p.setBrush(Qt::NoBrush);
                                                    // With half the pen of 1.5 outside, this frame
                                                    // reaches from 1 to 15. That equals the 14 x 14
                                                    // square of "checkmark.square.fill", and "square"
                                                    // uses the same frame, so switching between the
                                                    // three does not change the size.
                                                    p.drawRoundedRect(QRectF(1.75, 1.75, 12.5, 12.5), 2.5, 2.5);
                                                    strokePolyline(p, {{4.8, 8.2}, {7, 10.6}, {11.4, 5.4}}, 1.6);
                                                }};
        t[QStringLiteral("square")] = {{}, [](QPainter& p) {
                                          p.setPen(strokePen(1.5));
                                          p.setBrush(Qt::NoBrush);
                                          p.drawRoundedRect(QRectF(1.75, 1.75, 12.5, 12.5), 2.5, 2.5);
                                      }};
        t[QStringLiteral("checkmark.square.fill")] = {{}, [](QPainter& p) {
                                                         QPainterPath tick;
                                                         tick.moveTo(4.8, 8.2);
                                                         tick.lineTo(7, 10.6);
                                                         tick.lineTo(11.4, 5.4);
                                                         QPainterPathStroker stroker;
                                                         stroker.setWidth(1.8);
                                                         stroker.setCapStyle(Qt::RoundCap);
                                                         stroker.setJoinStyle(Qt::RoundJoin);
                                                         // Here the tick is taken out of the shape before
                                                         // anything is painted, instead of clearing pixels
                                                         // afterwards. On an empty image the result is the
                                                         // same as with a cut.
                                                         fillPath(p, roundedRect(QRectF(1, 1, 14, 14), 3)
                                                                         .subtracted(stroker.createStroke(tick)));
                                                     }};
        t[QStringLiteral("arrow.right")] = {{}, [](QPainter& p) {
                                               strokePolyline(p, {{2.5, 8}, {13, 8}});
                                               // The head's middle point is also the end of the
                                               // shaft, so both strokes meet at (13, 8).
                                               strokePolyline(p, {{8.5, 3.5}, {13, 8}, {8.5, 12.5}});
                                           }};
        t[QStringLiteral("questionmark.circle")] = {{}, [](QPainter& p) {
                                                       p.setPen(strokePen(1.5));
                                                       p.setBrush(Qt::NoBrush);
                                                       p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
                                                       QPainterPath hook;
                                                       hook.moveTo(5.9, 6.2);
                                                       // Unlike drawArc(), arcTo() takes whole degrees.
                                                       // From nine o'clock it sweeps 250 degrees clockwise,
                                                       // over the top and down the right side to about
                                                       // (8.7, 8). From there the next line leads to the
                                                       // stem's end at (8, 9.3).
                                                       hook.arcTo(QRectF(5.9, 3.9, 4.2, 4.2), 180, -250);
                                                       hook.lineTo(8, 9.3);
                                                       QPainterPathStroker stroker;
                                                       stroker.setWidth(1.5);
                                                       stroker.setCapStyle(Qt::RoundCap);
                                                       // The hook is turned into an area and filled, which
                                                       // gives the mark its own width of 1.5 without a
                                                       // further pen. The dot at y = 11.6 stays clear of
                                                       // the stem.
                                                       fillPath(p, stroker.createStroke(hook));
                                                       fillPath(p, ellipse({8, 11.6}, 0.9));
                                                   }};
        t[QStringLiteral("person")] = {{}, [](QPainter& p) {
                                          p.setPen(strokePen(1.4));
                                          p.setBrush(Qt::NoBrush);
                                          // Head and body do not touch, so drawPath() outlines
                                          // them as two closed shapes. With a smaller scale than
                                          // in "person.fill" there is room for the half of the pen
                                          // that lies outside them.
                                          p.drawPath(person({8, 4.8}, 0.95));
                                      }};
        // A person with a plus beside the shoulder (add a person).
        t[QStringLiteral("person.badge.plus")] = {{}, [](QPainter& p) {
                                                      p.setPen(strokePen(1.4));
                                                      p.setBrush(Qt::NoBrush);
                                                      p.drawPath(person({6.5, 4.8}, 0.8));
                                                      // The figure is moved left to x = 6.5 and scaled
                                                      // down to 0.8, which frees the upper right for the
                                                      // plus centred on (12.5, 5).
                                                      strokePolyline(p, {{12.5, 2.5}, {12.5, 7.5}}, 1.4);
                                                      strokePolyline(p, {{10, 5}, {15, 5}}, 1.4);
                                                  }};
        // The outlined shield, alone or with a tick (a change waiting for approval).
        const auto shieldOutline = [](QPainter& p) {
            // Shared by "shield" and "checkmark.shield" so that their outlines are identical. It
            // leaves its pen set, and the tick added afterwards brings its own.
            QPainterPath shield;
            shield.moveTo(8, 1.5);
            shield.lineTo(13.5, 3.5);
            shield.cubicTo(13.5, 9.5, 11.5, 12.5, 8, 14.5);
            shield.cubicTo(4.5, 12.5, 2.5, 9.5, 2.5, 3.5);
            shield.closeSubpath();
            p.setPen(strokePen(1.5));
            p.setBrush(Qt::NoBrush);
            p.drawPath(shield);
        };
        t[QStringLiteral("shield")] = {{}, shieldOutline};
        // A copy of the outline helper is kept inside this drawing, since the local variable is
        // gone by the time the symbol is painted.
        t[QStringLiteral("checkmark.shield")] = {{}, [shieldOutline](QPainter& p) {
                                                    shieldOutline(p);
                                                    strokePolyline(p, {{5.4, 7.6}, {7.4, 9.6}, {10.8, 5.6}}, 1.5);
                                                }};
        t[QStringLiteral("camera")] = {{}, [](QPainter& p) {
                                          p.setPen(strokePen(1.4));
                                          p.setBrush(Qt::NoBrush);
                                          QPainterPath body;
                                          body.addRoundedRect(QRectF(1.5, 4.5, 13, 9), 2, 2);
                                          body.addRect(QRectF(5.5, 2.8, 5, 2));
                                          // The bump from y = 2.8 to 4.8 dips into the body, which
                                          // starts at 4.5. Merging both into one outline keeps the
                                          // strokes of their shared area from showing inside the
                                          // camera.
                                          p.drawPath(body.simplified());
                                          p.drawEllipse(QPointF(8, 9), 2.4, 2.4);
                                      }};
        // The glyphs of document fields.
        t[QStringLiteral("hand.raised")] = {{}, [](QPainter& p) {
                                               p.setPen(strokePen(1.2));
                                               p.setBrush(Qt::NoBrush);
                                               // Outlining works because raisedHand() has already
                                               // merged palm and fingers; separate parts would show
                                               // their hidden edges across the palm.
                                               p.drawPath(raisedHand().simplified());
                                           }};
        t[QStringLiteral("arrow.turn.up.right")] = {{}, [](QPainter& p) {
                                                       strokePolyline(p, {{3, 14}, {3, 8.5}, {5.5, 6}, {13, 6}}, 1.6);
                                                       strokePolyline(p, {{9.5, 2.5}, {13, 6}, {9.5, 9.5}}, 1.6);
                                                   }};
        t[QStringLiteral("shield.lefthalf.filled")] = {{}, [](QPainter& p) {
                                                          QPainterPath shield;
                                                          shield.moveTo(8, 1.5);
                                                          shield.lineTo(13.5, 3.5);
                                                          shield.cubicTo(13.5, 9.5, 11.5, 12.5, 8, 14.5);
                                                          shield.cubicTo(4.5, 12.5, 2.5, 9.5, 2.5, 3.5);
                                                          shield.closeSubpath();
                                                          QPainterPath left;
                                                          left.addRect(QRectF(0, 0, 8, 16));
                                                          // Intersecting with a rectangle that ends at x = 8
                                                          // keeps just the left half of the shield. The
                                                          // outline is then stroked around the whole, so the
                                                          // right half appears as an empty frame.
                                                          fillPath(p, shield.intersected(left));
                                                          p.setPen(strokePen(1.5));
                                                          p.setBrush(Qt::NoBrush);
                                                          p.drawPath(shield);
                                                      }};
        t[QStringLiteral("arrow.triangle.branch")] = {{}, [](QPainter& p) {
                                                         // One line bends at (8, 8) from the trunk into the
                                                         // left branch, and the right branch starts from the
                                                         // same point. The arrowheads mirror each other about
                                                         // x = 8, with corners at 2.5 and 13.5.
                                                         strokePolyline(p, {{8, 15}, {8, 8}, {3.5, 3.5}}, 1.6);
                                                         strokePolyline(p, {{8, 8}, {12.5, 3.5}}, 1.6);
                                                         strokePolyline(p, {{2.5, 6.5}, {2.5, 2.5}, {6.5, 2.5}}, 1.6);
                                                         strokePolyline(p, {{9.5, 2.5}, {13.5, 2.5}, {13.5, 6.5}}, 1.6);
                                                     }};
        t[QStringLiteral("text.alignleft")] = {{}, [](QPainter& p) {
                                                  strokePolyline(p, {{2, 3.5}, {14, 3.5}}, 1.5);
                                                  strokePolyline(p, {{2, 6.5}, {10, 6.5}}, 1.5);
                                                  strokePolyline(p, {{2, 9.5}, {14, 9.5}}, 1.5);
                                                  strokePolyline(p, {{2, 12.5}, {9, 12.5}}, 1.5);
                                              }};
        t[QStringLiteral("pencil")] = {{}, [](QPainter& p) {
                                          QPainterPath pencil;
                                          pencil.moveTo(11, 1.8);
                                          pencil.lineTo(14.2, 5);
                                          pencil.lineTo(5.2, 14);
                                          pencil.lineTo(1.6, 14.4);
                                          pencil.lineTo(2, 10.8);
                                          pencil.closeSubpath();
                                          fillPath(p, pencil);
                                          // The cut runs parallel to the pencil's upper end, as
                                          // both go down and to the right at 45 degrees, and so
                                          // sets off a short piece of even length there.
                                          knockOut(p, strokedLine({{9.4, 3.6}, {12.4, 6.6}}, 0.9));
                                      }};
        // The capture task and missing-field views.
        t[QStringLiteral("chevron.up")] = {{}, [](QPainter& p) { strokePolyline(p, {{2.5, 10.5}, {8, 5}, {13.5, 10.5}}); }};
        // Mirrors "chevron.up" about y = 8: its ends at 10.5 become 5.5, and its tip at 5 becomes
        // 11.
        t[QStringLiteral("chevron.down")] = {{}, [](QPainter& p) { strokePolyline(p, {{2.5, 5.5}, {8, 11}, {13.5, 5.5}}); }};
        // Mirrors the drawn form of "chevron.right" about x = 8, with the tip at 5 instead of 11.
        t[QStringLiteral("chevron.left")] = {{}, [](QPainter& p) { strokePolyline(p, {{10.5, 2.5}, {5, 8}, {10.5, 13.5}}); }};
        t[QStringLiteral("xmark.circle")] = {{}, [](QPainter& p) {
                                                p.setPen(strokePen(1.4));
                                                p.setBrush(Qt::NoBrush);
                                                p.drawEllipse(QPointF(8, 8), 6.6, 6.6);
                                                // The cross reaches 2.4 from the centre along each
                                                // axis, about 3.4 along the diagonal, and so keeps
                                                // well inside the ring.
                                                strokePolyline(p, {{5.6, 5.6}, {10.4, 10.4}}, 1.5);
                                                strokePolyline(p, {{10.4, 5.6}, {5.6, 10.4}}, 1.5);
                                            }};
        t[QStringLiteral("exclamationmark.circle")] = {{}, [](QPainter& p) {
                                                          p.setPen(strokePen(1.4));
                                                          p.setBrush(Qt::NoBrush);
                                                          p.drawEllipse(QPointF(8, 8), 6.6, 6.6);
                                                          strokePolyline(p, {{8, 4.6}, {8, 8.8}}, 1.6);
                                                          fillPath(p, ellipse({8, 11.3}, 0.95));
                                                      }};
        t[QStringLiteral("exclamationmark.circle.fill")] = {{}, [](QPainter& p) {
                                                               fillPath(p, ellipse({8, 8}, 7.5));
                                                               QPainterPath mark;
                                                               mark.moveTo(8, 4.4);
                                                               mark.lineTo(8, 8.8);
                                                               QPainterPathStroker stroker;
                                                               stroker.setWidth(1.8);
                                                               stroker.setCapStyle(Qt::RoundCap);
                                                               QPainterPath cut = stroker.createStroke(mark);
                                                               // The bar's stroke ends at y = 9.7 with its round
                                                               // cap and the dot begins at 10.35, so adding the dot
                                                               // to the same path creates no overlap.
                                                               cut.addEllipse(QPointF(8, 11.4), 1.05, 1.05);
                                                               knockOut(p, cut);
                                                           }};
        t[QStringLiteral("minus.circle.fill")] = {{}, [](QPainter& p) {
                                                     fillPath(p, ellipse({8, 8}, 7.5));
                                                     QPainterPath bar;
                                                     bar.moveTo(4.8, 8);
                                                     bar.lineTo(11.2, 8);
                                                     QPainterPathStroker stroker;
                                                     stroker.setWidth(1.8);
                                                     stroker.setCapStyle(Qt::RoundCap);
                                                     // The bar spans 4.8 to 11.2, plus 0.9 for each cap,
                                                     // and stays centred in the disc.
                                                     knockOut(p, stroker.createStroke(bar));
                                                 }};
        // A page with a picture and lines: a formatted document.
        t[QStringLiteral("doc.richtext")] = {{}, [](QPainter& p) {
                                                p.setPen(strokePen(1.3));
                                                p.setBrush(Qt::NoBrush);
                                                p.drawRoundedRect(QRectF(3, 1.5, 10, 13), 1.5, 1.5);
                                                // A filled block stands for the picture. The page is
                                                // outlined, so nothing has to be cleared, and the
                                                // two text lines below follow the pattern of
                                                // "doc.text".
                                                fillPath(p, roundedRect({5.2, 3.8, 5.6, 3.4}, 0.8));
                                                strokePolyline(p, {{5.5, 9.4}, {10.5, 9.4}}, 1.2);
                                                strokePolyline(p, {{5.5, 11.9}, {8.5, 11.9}}, 1.2);
                                            }};
        t[QStringLiteral("clock")] = {{}, [](QPainter& p) {
                                         p.setPen(strokePen(1.4));
                                         p.setBrush(Qt::NoBrush);
                                         p.drawEllipse(QPointF(8, 8), 6.6, 6.6);
                                         // Both hands are one line bent at the centre, which gives
                                         // a rounded corner there.
                                         strokePolyline(p, {{8, 4.2}, {8, 8}, {10.8, 9.6}}, 1.4);
                                     }};
        t[QStringLiteral("wifi.slash")] = {{}, [](QPainter& p) {
                                              p.setPen(strokePen(1.5));
                                              p.setBrush(Qt::NoBrush);
                                              // From 45 degrees, a sweep of 90 is the upper
                                              // quarter of the circle, which makes the arcs of a
                                              // signal symbol. Their tops lie at y = 3.5 and 6.5.
                                              p.drawArc(QRectF(1.5, 3.5, 13, 13), 45 * 16, 90 * 16);
                                              p.drawArc(QRectF(4, 6.5, 8, 8), 45 * 16, 90 * 16);
                                              fillPath(p, ellipse({8, 12.6}, 1.1));
                                              strokePolyline(p, {{2.5, 2.5}, {13.5, 13.5}}, 1.5);
                                          }};
        // The note page: its status badge, context, copy, placeholder, archive and photo tiles.
        t[QStringLiteral("waveform.badge.magnifyingglass")] = {{}, [](QPainter& p) {
                                                                  // The waveform is moved to the upper left, in a box
                                                                  // of 9 x 9, so that the lens at the lower right has
                                                                  // room. waveformBars() scales the bar widths with
                                                                  // the box.
                                                                  fillPath(p, waveformBars({0.5, 2.5, 9, 9}));
                                                                  p.setPen(strokePen(1.4));
                                                                  p.setBrush(Qt::NoBrush);
                                                                  p.drawEllipse(QPointF(11, 11), 2.8, 2.8);
                                                                  strokePolyline(p, {{13, 13}, {15, 15}}, 1.6);
                                                              }};
        t[QStringLiteral("text.quote")] = {{}, [](QPainter& p) {
                                              strokePolyline(p, {{2.5, 3}, {2.5, 13}}, 1.6);
                                              strokePolyline(p, {{5.5, 4}, {13.5, 4}}, 1.4);
                                              strokePolyline(p, {{5.5, 8}, {13.5, 8}}, 1.4);
                                              strokePolyline(p, {{5.5, 12}, {10.5, 12}}, 1.4);
                                          }};
        t[QStringLiteral("doc.on.doc")] = {{}, [](QPainter& p) {
                                              p.setPen(strokePen(1.3));
                                              p.setBrush(Qt::NoBrush);
                                              p.drawRoundedRect(QRectF(5.5, 4.5, 8, 10), 1.5, 1.5);
                                              // Only the visible edges of the page at the back are
                                              // drawn, as an open line that stops beside the front
                                              // page. No clearing is needed this way.
                                              strokePolyline(p, {{3, 11.5}, {2.5, 11.5}, {2.5, 1.5}, {10, 1.5}, {10, 2.5}}, 1.3);
                                          }};
        t[QStringLiteral("plus.circle")] = {{}, [](QPainter& p) {
                                               p.setPen(strokePen(1.4));
                                               p.setBrush(Qt::NoBrush);
                                               p.drawEllipse(QPointF(8, 8), 6.6, 6.6);
                                               strokePolyline(p, {{8, 5}, {8, 11}}, 1.4);
                                               strokePolyline(p, {{5, 8}, {11, 8}}, 1.4);
                                           }};
        t[QStringLiteral("archivebox")] = {{}, [](QPainter& p) {
                                              p.setPen(strokePen(1.3));
                                              p.setBrush(Qt::NoBrush);
                                              p.drawRoundedRect(QRectF(1.5, 2.5, 13, 3.5), 1, 1);
                                              // The box is open at the top; its two upper ends
                                              // meet the lower edge of the lid at y = 6.
                                              strokePolyline(p, {{2.5, 6}, {2.5, 13.5}, {13.5, 13.5}, {13.5, 6}}, 1.3);
                                              strokePolyline(p, {{6.5, 8.5}, {9.5, 8.5}}, 1.4);
                                          }};
        t[QStringLiteral("arrow.up.left.and.arrow.down.right")] = {{}, [](QPainter& p) {
                                                                      strokePolyline(p, {{2.5, 2.5}, {6.5, 6.5}}, 1.5);
                                                                      strokePolyline(p, {{2.5, 6.5}, {2.5, 2.5}, {6.5, 2.5}}, 1.5);
                                                                      strokePolyline(p, {{13.5, 13.5}, {9.5, 9.5}}, 1.5);
                                                                      strokePolyline(p, {{13.5, 9.5}, {13.5, 13.5}, {9.5, 13.5}}, 1.5);
                                                                  }};
        t[QStringLiteral("arrow.up.right")] = {{}, [](QPainter& p) {
                                                  strokePolyline(p, {{3.5, 12.5}, {12.5, 3.5}}, 1.6);
                                                  strokePolyline(p, {{5.5, 3.5}, {12.5, 3.5}, {12.5, 10.5}}, 1.6);
                                              }};
        // The live notes' card, status line and photo link.
        t[QStringLiteral("list.bullet.clipboard")] = {{}, [](QPainter& p) {
                                                         p.setPen(strokePen(1.3));
                                                         p.setBrush(Qt::NoBrush);
                                                         p.drawRoundedRect(QRectF(2.5, 2.5, 11, 12.5), 1.5, 1.5);
                                                         fillPath(p, roundedRect({5.5, 1, 5, 3}, 1));
                                                         // Three rows 2.8 apart, each a dot and a line on the
                                                         // same height. The row's y feeds both, so they
                                                         // cannot drift apart.
                                                         for (qreal y : {7.0, 9.8, 12.6}) {
                                                             fillPath(p, ellipse({5.3, y}, 0.8));
                                                             strokePolyline(p, {{7.3, y}, {11.3, y}}, 1.2);
                                                         }
                                                     }};
        t[QStringLiteral("lock")] = {{}, [](QPainter& p) {
                                        p.setPen(strokePen(1.4));
                                        p.setBrush(Qt::NoBrush);
                                        p.drawRoundedRect(QRectF(3, 7, 10, 7.5), 1.5, 1.5);
                                        // The same shackle as in "lock.fill". It ends at y = 6.5,
                                        // and the short lines lead it to the body's upper edge at
                                        // 7.
                                        p.drawArc(QRectF(5, 2, 6, 9), 0, 180 * 16);
                                        strokePolyline(p, {{5, 6.5}, {5, 7}}, 1.4);
                                        strokePolyline(p, {{11, 6.5}, {11, 7}}, 1.4);
                                    }};
        t[QStringLiteral("pause.circle")] = {{}, [](QPainter& p) {
                                                p.setPen(strokePen(1.4));
                                                p.setBrush(Qt::NoBrush);
                                                // Given as a bounding rectangle this time: 1.5 to
                                                // 14.5 is the circle of radius 6.5 around (8, 8).
                                                p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
                                                strokePolyline(p, {{6.2, 5.5}, {6.2, 10.5}}, 1.6);
                                                strokePolyline(p, {{9.8, 5.5}, {9.8, 10.5}}, 1.6);
                                            }};
        t[QStringLiteral("speaker.slash")] = {{}, [](QPainter& p) {
                                                 QPainterPath speaker;
                                                 speaker.moveTo(1.5, 5.8);
                                                 speaker.lineTo(4.2, 5.8);
                                                 speaker.lineTo(8, 2.4);
                                                 speaker.lineTo(8, 13.6);
                                                 speaker.lineTo(4.2, 10.2);
                                                 speaker.lineTo(1.5, 10.2);
                                                 speaker.closeSubpath();
                                                 fillPath(p, speaker);
                                                 strokePolyline(p, {{1.5, 1.5}, {14.5, 14.5}}, 1.4);
                                             }};
        t[QStringLiteral("mic")] = {{}, [](QPainter& p) {
                                       p.setPen(strokePen(1.4));
                                       p.setBrush(Qt::NoBrush);
                                       p.drawRoundedRect(QRectF(5.5, 1.5, 5, 8.5), 2.5, 2.5);
                                       p.drawArc(QRectF(3, 4.5, 10, 8), 180 * 16, 180 * 16);
                                       strokePolyline(p, {{8, 12.5}, {8, 14.5}}, 1.4);
                                   }};
        t[QStringLiteral("sparkle")] = {{}, [](QPainter& p) {
                                           QPainterPath star;
                                           star.moveTo(8, 1);
                                           // Control points 0.6 from the centre on each axis draw
                                           // the sides far inwards. The first curve passes through
                                           // about (10.05, 5.95), so the four tips come out long
                                           // and thin.
                                           star.quadTo(8.6, 7.4, 15, 8);
                                           star.quadTo(8.6, 8.6, 8, 15);
                                           star.quadTo(7.4, 8.6, 1, 8);
                                           star.quadTo(7.4, 7.4, 8, 1);
                                           fillPath(p, star);
                                       }};
        t[QStringLiteral("info.circle")] = {{}, [](QPainter& p) {
                                               p.setPen(strokePen(1.4));
                                               p.setBrush(Qt::NoBrush);
                                               p.drawEllipse(QPointF(8, 8), 6.6, 6.6);
                                               strokePolyline(p, {{8, 7.2}, {8, 11.5}}, 1.6);
                                               // The dot is above and the bar below, the reverse of
                                               // an exclamation mark. The dot ends at y = 5.75 and
                                               // the bar's cap begins at 6.4.
                                               fillPath(p, ellipse({8, 4.8}, 0.95));
                                           }};
        t[QStringLiteral("arrow.up.right.square")] = {{}, [](QPainter& p) {
                                                         p.setPen(strokePen(1.3));
                                                         p.setBrush(Qt::NoBrush);
                                                         p.drawRoundedRect(QRectF(1.75, 1.75, 12.5, 12.5), 2.5, 2.5);
                                                         strokePolyline(p, {{5.5, 10.5}, {10.5, 5.5}}, 1.4);
                                                         strokePolyline(p, {{6.5, 5.5}, {10.5, 5.5}, {10.5, 9.5}}, 1.4);
                                                     }};
        // The meeting workspace and the participant sheets.
        auto personInCircle = [](QPainter& p) {
            // Shared by "person.crop.circle" and its badge form. The figure's lower corners are
            // about 4.4 from the centre, and the ring's inner edge is at 5.85, so the figure
            // stands free inside it.
            p.setPen(strokePen(1.3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            fillPath(p, person({8, 5.2}, 0.55));
        };
        t[QStringLiteral("person.crop.circle")] = {{QStringLiteral("Adwaita/scalable/status/avatar-default-symbolic.svg")},
                                                   personInCircle};
        t[QStringLiteral("person.crop.circle.fill")] = {{QStringLiteral("Adwaita/scalable/status/avatar-default-symbolic.svg")},
                                                        [](QPainter& p) {
                                                            fillPath(p, ellipse({8, 8}, 7));
                                                            // Cuts the figure that the outlined form fills, at
                                                            // the same place and scale, so the two forms line
                                                            // up.
                                                            knockOut(p, person({8, 5.2}, 0.55));
                                                        }};
        t[QStringLiteral("person.crop.circle.badge.questionmark")] = {{}, [personInCircle](QPainter& p) {
                                                                          personInCircle(p);
                                                                          // Clears radius 3.5 and fills 2.6, which leaves a
                                                                          // gap of 0.9 between the badge and the ring it
                                                                          // interrupts.
                                                                          knockOut(p, ellipse({12.5, 12.5}, 3.5));
                                                                          fillPath(p, ellipse({12.5, 12.5}, 2.6));
                                                                      }};
        t[QStringLiteral("person.wave.2.fill")] = {{}, [](QPainter& p) {
                                                       fillPath(p, person({6, 5}, 0.7));
                                                       p.setPen(strokePen(1.2));
                                                       p.setBrush(Qt::NoBrush);
                                                       // The arcs run from 60 degrees below three o'clock
                                                       // to 60 above it. Both ellipses are centred on y =
                                                       // 6, so the waves spread evenly to the right.
                                                       p.drawArc(QRectF(9, 3, 4, 6), -60 * 16, 120 * 16);
                                                       p.drawArc(QRectF(9, 1, 6.5, 10), -60 * 16, 120 * 16);
                                                   }};
        // Copies the finished entry, files and drawing alike, so this line must come after the one
        // that fills "arrow.clockwise". Reading a name that is not there yet would create an empty
        // entry, and its empty drawing would throw when called.
        t[QStringLiteral("arrow.triangle.2.circlepath")] = t[QStringLiteral("arrow.clockwise")];
        t[QStringLiteral("arrow.up.circle.fill")] = {{}, [](QPainter& p) {
                                                         fillPath(p, ellipse({8, 8}, 7));
                                                         // Shaft and head are separate cuts that meet at the
                                                         // tip, (8, 4.5). Each goes through strokedLine(),
                                                         // since a cut needs an area.
                                                         knockOut(p, strokedLine({{8, 12}, {8, 4.5}}, 1.8));
                                                         knockOut(p, strokedLine({{5, 7.5}, {8, 4.5}, {11, 7.5}}, 1.8));
                                                     }};
        t[QStringLiteral("square.and.pencil")] = {{QStringLiteral("Adwaita/scalable/actions/document-edit-symbolic.svg")},
                                                  [](QPainter& p) {
                                                      p.setPen(strokePen(1.3));
                                                      p.setBrush(Qt::NoBrush);
                                                      p.drawRoundedRect(QRectF(1.5, 3.5, 10.5, 10.5), 2, 2);
                                                      // The pencil is a single thick line that leaves the
                                                      // square through its upper right corner. It crosses
                                                      // the frame without a gap.
                                                      strokePolyline(p, {{7, 9}, {14, 2}}, 1.6);
                                                  }};
        t[QStringLiteral("square.and.arrow.up")] = {{QStringLiteral("Adwaita/scalable/actions/send-to-symbolic.svg")},
                                                    [](QPainter& p) {
                                                        // The box is an open line whose ends at x = 5 and 11
                                                        // leave the middle of the top free for the arrow's
                                                        // shaft at x = 8.
                                                        strokePolyline(p, {{5, 6.5}, {3, 6.5}, {3, 14.5}, {13, 14.5}, {13, 6.5}, {11, 6.5}}, 1.3);
                                                        strokePolyline(p, {{8, 10}, {8, 1.5}}, 1.5);
                                                        strokePolyline(p, {{5.5, 4}, {8, 1.5}, {10.5, 4}}, 1.5);
                                                    }};
        t[QStringLiteral("envelope")] = {{QStringLiteral("Adwaita/scalable/actions/mail-send-symbolic.svg")},
                                         [](QPainter& p) {
                                             p.setPen(strokePen(1.3));
                                             p.setBrush(Qt::NoBrush);
                                             p.drawRoundedRect(QRectF(1.5, 3.5, 13, 9.5), 1.5, 1.5);
                                             // The flap runs from near the two upper corners to
                                             // its lowest point at (8, 9), inside the envelope's
                                             // outline.
                                             strokePolyline(p, {{2, 4.5}, {8, 9}, {14, 4.5}}, 1.3);
                                         }};
        t[QStringLiteral("paperclip")] = {{QStringLiteral("Adwaita/scalable/status/mail-attachment-symbolic.svg")},
                                          [](QPainter& p) {
                                              p.setPen(strokePen(1.3));
                                              p.setBrush(Qt::NoBrush);
                                              QPainterPath clip;
                                              clip.moveTo(10.5, 5);
                                              clip.lineTo(10.5, 11);
                                              // A negative sweep goes clockwise: from the right
                                              // end of the lower loop through the bottom to (5.5,
                                              // 11). The upper arc then goes from the left over
                                              // the top to (12.5, 4). Each arc starts where the
                                              // line before it ended, so the wire is continuous.
                                              clip.arcTo(QRectF(5.5, 8.5, 5, 5), 0, -180);
                                              clip.lineTo(5.5, 4);
                                              clip.arcTo(QRectF(5.5, 1.5, 7, 5), 180, -180);
                                              clip.lineTo(12.5, 11.5);
                                              p.drawPath(clip);
                                          }};
        t[QStringLiteral("link")] = {{QStringLiteral("Adwaita/scalable/actions/insert-link-symbolic.svg")}, [](QPainter& p) {
                                         p.setPen(strokePen(1.6));
                                         p.setBrush(Qt::NoBrush);
                                         p.drawRoundedRect(QRectF(1.5, 5.5, 7.5, 5), 2.5, 2.5);
                                         // The links overlap between x = 7 and 9. Both are only
                                         // outlined, so the crossing edges stay visible and read
                                         // as a chain.
                                         p.drawRoundedRect(QRectF(7, 5.5, 7.5, 5), 2.5, 2.5);
                                     }};
        t[QStringLiteral("mic")] = {{QStringLiteral("Adwaita/scalable/devices/audio-input-microphone-symbolic.svg")},
                                    [](QPainter& p) {
                                        p.setPen(strokePen(1.3));
                                        p.setBrush(Qt::NoBrush);
                                        p.drawRoundedRect(QRectF(5.5, 1.5, 5, 8.5), 2.5, 2.5);
                                        // The cradle sweeps 140 degrees from 200 to 340, evenly
                                        // about the bottom. Its lowest point at y = 12.5 is the
                                        // start of the stand.
                                        p.drawArc(QRectF(3, 5, 10, 7.5), 200 * 16, 140 * 16);
                                        strokePolyline(p, {{8, 12.5}, {8, 14.5}}, 1.3);
                                    }};
        t[QStringLiteral("wifi.exclamationmark")] = {
            {QStringLiteral("Adwaita/scalable/status/network-wireless-acquiring-symbolic.svg")}, [](QPainter& p) {
                p.setPen(strokePen(1.4));
                p.setBrush(Qt::NoBrush);
                // Both arcs take the upper quarter of their ellipses, from 45 to 135 degrees. The
                // mark stands at x = 13.5, to the right of the arcs.
                p.drawArc(QRectF(1, 3, 14, 12), 45 * 16, 90 * 16);
                p.drawArc(QRectF(3.5, 6, 9, 8), 45 * 16, 90 * 16);
                strokePolyline(p, {{13.5, 9}, {13.5, 12}}, 1.6);
                fillPath(p, ellipse({13.5, 14.2}, 0.9));
            }};
        t[QStringLiteral("puzzlepiece.extension")] = {{}, [](QPainter& p) {
                                                          // The knobs are circles whose centres lie just
                                                          // outside the body's edges, at y = 3.5 above an edge
                                                          // at 4 and at x = 12.5 beside one at 12. Somewhat
                                                          // more than half of each sticks out.
                                                          fillPath(p, roundedRect({2, 4, 10, 10}, 1.5));
                                                          fillPath(p, ellipse({7, 3.5}, 2));
                                                          fillPath(p, ellipse({12.5, 9}, 2));
                                                      }};
        t[QStringLiteral("building.2")] = {{}, [](QPainter& p) {
                                               p.setPen(strokePen(1.3));
                                               p.setBrush(Qt::NoBrush);
                                               p.drawRect(QRectF(2, 5.5, 5.5, 9));
                                               // The taller building starts at x = 7.5, where the
                                               // lower one ends, so they share one wall.
                                               p.drawRect(QRectF(7.5, 1.5, 6.5, 13));
                                           }};
        return t;
    }();
    return entries;
}

// Names that are not in the table: a small rounded square, so the gap shows.
void drawPlaceholder(QPainter& p)
{
    p.setPen(strokePen(1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 3, 10, 10), 2, 2);
}

// The category is created on first use, so it does not depend on the order in which static objects
// of the program are set up. Its name is what logging rules can filter by.
const QLoggingCategory& symbolLog()
{
    static const QLoggingCategory category("com.kestrane.symbols");
    return category;
}

// Symbols are painted again and again and at several sizes, so a missing name would otherwise fill
// the log. Names are remembered for the life of the process. The set has no lock and relies on the
// same single-thread rule as the cache in mask().
void logUnknownOnce(const QString& name)
{
    static QSet<QString> reported;
    if (reported.contains(name))
        return;
    reported.insert(name);
    qCWarning(symbolLog(), "Symbol not mapped; name=%s", qPrintable(name));
}

// Gives a null image when the file cannot be read, for instance because no plugin handles its
// format; mask() then uses the drawing. The result has the same pixel format as renderDrawing(),
// so callers need not know where a mask came from.
QImage renderThemeFile(const QString& path, int side)
{
    QImageReader reader(path);
    // Set before reading, so that a vector file can be rendered at the final size instead of being
    // enlarged from its own small one.
    reader.setScaledSize(QSize(side, side));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage renderDrawing(const Drawing& drawing, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels. Without this fill, leftovers in memory would show up as
    // part of the symbol.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 16-unit box to the image: at 32 pixels the factor is 2, and a stroke of 1.5 becomes
    // 3 pixels wide. Dividing by 16.0 keeps fractions, so 20 pixels give 1.25 and not 1.
    painter.scale(side / 16.0, side / 16.0);
    drawing(painter);
    // Painting is ended before the image is handed on, so no painter is active on it any more.
    painter.end();
    return image;
}

// Lets a QIcon draw a symbol at whatever size it is asked for. It stores just the name and gets
// its pictures from mask() and paint(), so copies of an icon share the cached masks. Mode and
// state are ignored: a disabled or selected icon gets the same black picture.
class SymbolIconEngine final : public QIconEngine {
public:
    explicit SymbolIconEngine(QString name) : m_name(std::move(name)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        // The qualified name is needed: inside the class a plain paint() would mean this member
        // and not the free function.
        KestraneSymbol::paint(*painter, m_name, rect, Qt::black);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override
    {
        // The symbol is square, so the shorter side counts. A size of 16 x 20 at scale 2 gives 32
        // pixels, which the ratio set below shows as 16 x 16. At least one pixel is kept, since an
        // image of size 0 would be null.
        const int side = std::max(1, int(std::lround(std::min(size.width(), size.height()) * scale)));
        QPixmap pixmap = QPixmap::fromImage(mask(m_name, side));
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    // Reports the square that is really filled, 16 x 16 for a request of 24 x 16, in agreement
    // with scaledPixmap().
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QString key() const override { return QStringLiteral("KestraneSymbol"); }
    // The new engine belongs to the caller. Copying the name is enough, since the engine holds no
    // other state.
    QIconEngine* clone() const override { return new SymbolIconEngine(m_name); }
    // QIcon::name() asks the engine for this, and nameOf() depends on it to get the symbol's name
    // back from an icon.
    QString iconName() override { return m_name; }
    // An unmapped name still has a picture, the placeholder, so an icon built on this engine does
    // not count as null.
    bool isNull() override { return false; }

private:
    QString m_name;
};

} // namespace

// The names come out sorted, in the map's order, and not in the order in which the table is
// written.
QStringList names()
{
    QStringList result;
    for (const auto& [name, entry] : table())
        result.append(name);
    return result;
}

// Tells whether a name has an entry, not whether a theme file for it is installed. A name without
// one can still be painted, but shows the placeholder.
bool isMapped(const QString& name)
{
    return table().count(name) > 0;
}

QStringList themeCandidates(const QString& name)
{
    const auto found = table().find(name);
    // An unknown name and a symbol without theme files both give an empty list; isMapped() tells
    // them apart.
    return found == table().end() ? QStringList() : found->second.themeFiles;
}

std::optional<QString> themeFile(const QString& name)
{
    // The outer loop goes by candidate, so the first listed file wins wherever it is installed,
    // ahead of a later one in a preferred data folder. The file is only located here; whether it
    // can be rendered shows in renderThemeFile().
    for (const QString& candidate : themeCandidates(name)) {
        const QString path =
            QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("icons/") + candidate);
        if (!path.isEmpty())
            return path;
    }
    return std::nullopt;
}

// Returns the symbol as a square image in which the transparency carries the shape. Sizes below 1
// are raised to 1. The steps are: cache, table, theme file, drawing; each is tried only if the one
// before gave nothing.
QImage mask(const QString& name, int pixelSide)
{
    const int side = std::max(1, pixelSide);
    // Symbols are drawn on the main thread only, so the cache needs no lock.
    static QCache<QString, QImage> cache(512);
    // The size is part of the key because each size is rendered afresh: "play.fill@16" and
    // "play.fill@32" are separate entries. The clamped side is used, so requests for 0 and 1 share
    // one. The cache holds up to 512 images, each counting as one.
    const QString key = name + QLatin1Char('@') + QString::number(side);
    if (const QImage* cached = cache.object(key))
        return *cached;

    QImage result;
    const auto found = table().find(name);
    if (found == table().end()) {
        logUnknownOnce(name);
        // The placeholder is cached like any other mask, so repeated painting of an unknown name
        // does not render it again.
        result = renderDrawing(drawPlaceholder, side);
    } else {
        if (const auto file = themeFile(name))
            result = renderThemeFile(*file, side);
        // Covers both cases in one test: no theme file was found, or one was found but could not
        // be read.
        if (result.isNull())
            result = renderDrawing(found->second.drawing, side);
    }
    // The cache takes ownership of the new image and may delete it at any later insertion, so the
    // local copy is what gets returned. An entry is kept until it is pushed out; a theme installed
    // meanwhile is not noticed for it.
    cache.insert(key, new QImage(result));
    return result;
}

// Replaces the colour of an image and keeps its shape. The caller's image is not changed: the
// painter works on a copy, which separates its pixels from shared ones when painting starts.
QImage tinted(const QImage& source, const QColor& color)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn keeps the fill only in proportion to the transparency already there. Holes stay
    // open, smooth edges stay smooth, and a half-transparent colour on a half-covered pixel ends
    // at about a quarter. The original colour is dropped, so a theme file need not be black.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    return image;
}

// Only the mask comes from the cache; the tint is applied anew on each call. Any number of colours
// therefore costs one cache entry per size.
QImage image(const QString& name, int pixelSide, const QColor& color)
{
    return tinted(mask(name, pixelSide), color);
}

void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color)
{
    const qreal side = std::min(rect.width(), rect.height());
    // An empty rectangle has no square to fill, and a fully transparent colour would leave no
    // trace, so both end before a mask is rendered.
    if (side <= 0 || color.alpha() == 0)
        return;
    // On a screen with a ratio of 1.5 a symbol of 16 units needs 24 pixels to look sharp. Without
    // a device the ratio is taken as 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage picture = image(name, int(std::lround(side * ratio)), color);
    picture.setDevicePixelRatio(ratio);
    // The symbol keeps its proportions and is centred: in a rectangle 40 wide and 20 high it fills
    // the square from x = 10 to 30.
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    // Matters when the pixels do not match the target exactly, for example when a side of 16.3 is
    // rounded to a 16-pixel picture. The surrounding save and restore keep the caller's own hint.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture);
    painter.restore();
}

QIcon icon(const QString& name)
{
    // QIcon takes ownership of the engine. The name is not checked here; an unknown one shows up
    // as the placeholder and in the log when the icon is first rendered.
    return QIcon(new SymbolIconEngine(name));
}

// Gives back the name that icon() was called with. An icon made in another way reports whatever
// name it carries, so a result that is not empty does not prove that the table knows it.
QString nameOf(const QIcon& icon)
{
    return icon.isNull() ? QString() : icon.name();
}

} // namespace KestraneSymbol
