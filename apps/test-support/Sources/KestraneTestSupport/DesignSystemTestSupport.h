#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace DesignSystemTestSupport {

inline QImage grabImage(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// A pixel in widget coordinates (grab() honours the device pixel ratio).
inline QColor pixelAt(const QImage& image, qreal x, qreal y)
{
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(x * ratio), int(y * ratio));
}

inline QColor pixelAt(QWidget& widget, qreal x, qreal y)
{
    return pixelAt(grabImage(widget), x, y);
}

// Colour equality within a small tolerance per channel (antialiasing and
// rounding of translucent colours).
inline ::testing::AssertionResult colorNear(const QColor& actual, const QColor& expected, int tolerance = 3)
{
    const int differences[] = {actual.red() - expected.red(), actual.green() - expected.green(),
                               actual.blue() - expected.blue(), actual.alpha() - expected.alpha()};
    for (int difference : differences) {
        if (std::abs(difference) > tolerance) {
            return ::testing::AssertionFailure()
                   << "colour " << actual.name(QColor::HexArgb).toStdString() << " is not near "
                   << expected.name(QColor::HexArgb).toStdString();
        }
    }
    return ::testing::AssertionSuccess();
}

// A translucent colour drawn over an opaque one.
inline QColor over(const QColor& top, const QColor& bottom)
{
    const qreal a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)), 1.0f);
}

// Whether any pixel of a region has (nearly) the given colour.
inline bool regionContains(const QImage& image, const QRect& region, const QColor& color, int tolerance = 6)
{
    const qreal ratio = image.devicePixelRatio();
    for (int y = int(region.top() * ratio); y <= int(region.bottom() * ratio); ++y) {
        for (int x = int(region.left() * ratio); x <= int(region.right() * ratio); ++x) {
            if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
                continue;
            if (colorNear(image.pixelColor(x, y), color, tolerance))
                return true;
        }
    }
    return false;
}

// A shown top-level window with a white background to host widgets under test.
class Host : public QWidget {
public:
    Host()
    {
        setAttribute(Qt::WA_DontShowOnScreen, false);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::white);
        setPalette(palette);
        setAutoFillBackground(true);
    }

    void showAndWait()
    {
        show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
    }
};

// Moves the pointer onto a widget (its window must be shown), so that it is
// hovered; and away again.
inline void hover(QWidget* widget)
{
    QTest::mouseMove(widget, widget->rect().center());
    QCoreApplication::processEvents();
}

inline void unhover(QWidget* widget)
{
    QWidget* window = widget->window();
    QTest::mouseMove(window, QPoint(window->width() - 1, window->height() - 1));
    QCoreApplication::processEvents();
}

// A round control focused from the keyboard is ringed by a circle: the ring's
// colour on the circle's top, and nothing drawn in the corners of its square
// but what the row draws around it.
inline ::testing::AssertionResult ringedRound(QWidget& row, QWidget& control, const QColor& ring)
{
    const QImage drawn = row.grab(QRect(control.mapTo(&row, QPoint()), control.size())).toImage();
    const int rowGrey = qGray(row.grab().toImage().pixelColor(2, 2).rgb());
    for (const QPoint corner : {QPoint(0, 0), QPoint(drawn.width() - 1, 0), QPoint(0, drawn.height() - 1),
                                QPoint(drawn.width() - 1, drawn.height() - 1)}) {
        if (std::abs(qGray(drawn.pixelColor(corner).rgb()) - rowGrey) >= 8)
            return ::testing::AssertionFailure() << "a frame in the corner at " << corner.x() << "," << corner.y();
    }
    // The ring crosses the square's middle column above its centre (antialiased).
    for (int y = 0; y < drawn.height() / 2; ++y) {
        if (colorNear(drawn.pixelColor(drawn.width() / 2, y), ring, 24))
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no ring on the circle's top: "
                                         << drawn.pixelColor(drawn.width() / 2, 0).name().toStdString();
}

} // namespace DesignSystemTestSupport
