#include <KestraneMac/Shell/WindowBackingStore.h>

#include <QBackingStore>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class WindowBackingStorePaintedWidget : public QWidget {
public:
    int paints = 0;
    const uchar* paintedInto = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::darkCyan);
        ++paints;
        if (QBackingStore* store = backingStore())
            paintedInto = static_cast<QImage*>(store->paintDevice())->constBits();
    }
};

} // namespace

// The buffer prepared after the show is the one the first paint draws into,
// at the window's size, so the pages mapped ahead of it are not thrown away.
TEST(WindowBackingStoreTests, FirstPaintDrawsIntoThePreparedBuffer)
{
    WindowBackingStorePaintedWidget window;
    window.resize(640, 400);
    window.show();
    ASSERT_TRUE(KestraneMac::WindowBackingStore::prepare(window));
    QBackingStore* store = window.backingStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->size(), QSize(640, 400));
    const uchar* prepared = static_cast<QImage*>(store->paintDevice())->constBits();

    ASSERT_TRUE(QTest::qWaitFor([&] { return window.paints > 0; }));
    EXPECT_EQ(window.paintedInto, prepared);
    const QImage drawn = window.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(320, 200), QColor(Qt::darkCyan));
}

// Nothing to prepare before a window exists, nor for a widget inside one.
TEST(WindowBackingStoreTests, LeavesWidgetsWithoutTheirOwnWindowAlone)
{
    QWidget hidden;
    hidden.resize(200, 100);
    EXPECT_FALSE(KestraneMac::WindowBackingStore::prepare(hidden));

    QWidget window;
    window.resize(200, 100);
    auto* child = new QWidget(&window);
    child->resize(50, 50);
    window.show();
    EXPECT_FALSE(KestraneMac::WindowBackingStore::prepare(*child));
}
