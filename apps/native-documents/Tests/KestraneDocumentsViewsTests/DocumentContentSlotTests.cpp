#include <KestraneDocumentsViews/DocumentFields/DocumentContentSlot.h>

#include <KestraneTestSupport/QueuedEvents.h>

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using KestraneDocumentsViews::DocumentContentSlot;

namespace {

// Counts the layout requests a widget receives.
class LayoutRequests final : public QObject {
public:
    explicit LayoutRequests(QWidget* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        return false;
    }
};

// A 100 by 20 widget that, narrower than 100, needs `narrowHeight`.
class NarrowingWidget final : public QWidget {
public:
    NarrowingWidget(int narrowHeight, QWidget* parent) : QWidget(parent), m_narrowHeight(narrowHeight)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QSize sizeHint() const override { return {100, 20}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width >= 100 ? 20 : m_narrowHeight; }

private:
    int m_narrowHeight;
};

QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// A window with a fixed-height row above the slot and another below, so that
// the slot's height shows in where the row below it sits.
struct SlotWindow {
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    DocumentContentSlot* slot = new DocumentContentSlot(&window);
    QWidget* below = new QWidget(&window);

    SlotWindow()
    {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(slot);
        below->setFixedHeight(10);
        layout->addWidget(below);
        layout->addStretch(1);
        window.resize(200, 600);
    }
};

} // namespace

TEST(DocumentContentSlotTests, TheEnclosingLayoutFollowsTheContentsSize)
{
    SlotWindow shown;
    shown.slot->setContent(wrappedLabel(QStringLiteral("One line"), shown.slot));
    shown.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    const int oneLine = shown.below->y();
    EXPECT_GT(oneLine, 0);
    EXPECT_EQ(shown.slot->content()->geometry(), shown.slot->rect());

    // Longer content, as a replacement and as a change inside the content:
    // either way the slot grows and the row below moves down.
    const QString paragraph = QStringLiteral("A sentence long enough to wrap over several lines at this width, "
                                             "and then some more words so that it surely does.");
    QPointer<QWidget> old = shown.slot->content();
    shown.slot->setContent(wrappedLabel(paragraph, shown.slot));
    delete old;
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.below->y() > oneLine; }, 10000));
    EXPECT_EQ(shown.slot->content()->geometry(), shown.slot->rect());

    auto* label = static_cast<QLabel*>(shown.slot->content());
    label->setText(QStringLiteral("One line"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.below->y() == oneLine; }, 10000));
    label->setText(paragraph);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.below->y() > oneLine; }, 10000));
    EXPECT_EQ(label->height(), shown.slot->height());
}

// Content of the same size takes the old content's place without the window
// laying out again; a window of another width then still gets the new
// content's height for that width.
TEST(DocumentContentSlotTests, ContentOfTheSameSizeLeavesTheEnclosingLayoutAlone)
{
    SlotWindow shown;
    shown.slot->setContent(new NarrowingWidget(20, shown.slot));
    shown.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    // The enclosing layout has asked, and noted, its height when narrow too.
    shown.window.resize(60, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.slot->width() == 60; }, 10000));
    shown.window.resize(200, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.slot->width() == 200; }, 10000));
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    const int before = shown.below->y();
    EXPECT_EQ(before, 20);
    LayoutRequests requests(&shown.window);

    // As tall at this width, taller when narrow.
    QPointer<QWidget> old = shown.slot->content();
    shown.slot->setContent(new NarrowingWidget(80, shown.slot));
    delete old;
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_EQ(requests.count, 0);
    EXPECT_EQ(shown.below->y(), before);
    EXPECT_TRUE(shown.slot->content()->isVisible());
    EXPECT_EQ(shown.slot->content()->geometry(), shown.slot->rect());

    shown.window.resize(60, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.below->y() == 80; }, 10000));
    EXPECT_EQ(shown.slot->content()->geometry(), shown.slot->rect());
}
