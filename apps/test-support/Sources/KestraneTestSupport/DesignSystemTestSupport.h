#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <cmath>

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

} // namespace DesignSystemTestSupport
