/*
 * Checks a layout that holds several panes but measures and places just the selected one. Panes
 * with fixed size hints make the expected sizes exact, and marker rectangles reveal whether an
 * unselected pane was touched. An index outside the panes counts as no selection: the size is zero
 * and nothing moves. The last test puts the layout in a shown window, where a change of selection
 * has to resize the container.
 */
#include <KestraneDocumentsViews/DocumentWorkspace/DocumentPaneLayout.h>

#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <QWidget>

#include <memory>

using KestraneDocumentsViews::DocumentPaneLayout;

namespace {

// A pane that asks for a fixed size.
class SizedPane final : public QWidget {
public:
    explicit SizedPane(QSize hint)
        : m_hint(hint)
    {
    }
    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return {0, 0}; }

private:
    QSize m_hint;
};

struct PaneHost {
    // Declared before the layout, whose initializer uses it; the layout then belongs to this
    // widget.
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    DocumentPaneLayout* layout = new DocumentPaneLayout(host.get());
    std::vector<SizedPane*> panes;

    explicit PaneHost(std::vector<QSize> sizes)
    {
        for (const QSize& size : sizes) {
            panes.push_back(new SizedPane(size));
            layout->addWidget(panes.back());
        }
    }
};

} // namespace

TEST(DocumentPaneLayoutTests, MeasuresOnlyTheSelectedPane)
{
    const struct {
        const char* name;
        std::vector<QSize> panes;
        int selected;
        QSize expected;
    } cases[] = {
        {"first of three", {{300, 500}, {200, 900}, {0, 0}}, 0, {300, 500}},
        {"a taller second", {{300, 500}, {200, 900}, {0, 0}}, 1, {200, 900}},
        {"an empty placeholder", {{300, 500}, {200, 900}, {0, 0}}, 2, {0, 0}},
        {"negative index", {{300, 500}, {200, 900}}, -1, {0, 0}},
        {"index at the end", {{300, 500}, {200, 900}}, 2, {0, 0}},
        {"empty container", {}, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PaneHost host(c.panes);
        host.layout->setSelectedIndex(c.selected);
        EXPECT_EQ(host.layout->sizeHint(), c.expected);
        // A widget with a layout takes its size hint from it, so the container reports the same
        // size to whatever holds it.
        EXPECT_EQ(host.host->sizeHint(), c.expected);
    }
}

TEST(DocumentPaneLayoutTests, PlacesOnlyTheSelectedPaneOverTheBounds)
{
    PaneHost host({{100, 50}, {200, 80}});
    const QRect untouched(1, 2, 3, 4);
    for (SizedPane* pane : host.panes)
        pane->setGeometry(untouched);

    host.layout->setSelectedIndex(1);
    host.layout->setGeometry(QRect(10, 20, 400, 300));
    // A pane smaller than the bounds still sits at their top-leading corner
    // and is given all of them.
    EXPECT_EQ(host.panes[1]->geometry(), QRect(10, 20, 400, 300));
    EXPECT_EQ(host.panes[0]->geometry(), untouched);

    // Puts the marker back, since the placement above overwrote it and the next check needs to see
    // that no pane moves.
    host.panes[1]->setGeometry(untouched);
    host.layout->setSelectedIndex(5);
    host.layout->setGeometry(QRect(0, 0, 400, 300));
    EXPECT_EQ(host.panes[0]->geometry(), untouched);
    EXPECT_EQ(host.panes[1]->geometry(), untouched);
}

TEST(DocumentPaneLayoutTests, ContainerFollowsTheSelectionInALayout)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    // Fixes the window at the column's size hint, so the container gets the selected pane's size
    // with no spare room.
    column->setSizeConstraint(QLayout::SetFixedSize);
    auto* container = new QWidget;
    auto* panes = new DocumentPaneLayout(container);
    auto* small = new SizedPane({120, 40});
    auto* tall = new SizedPane({120, 400});
    panes->addWidget(small);
    panes->addWidget(tall);
    column->addWidget(container);
    window.show();
    column->activate();
    // No index has been set yet, so this also pins the first pane as the initial selection.
    EXPECT_EQ(container->size(), QSize(120, 40));

    panes->setSelectedIndex(1);
    // activate() redoes a layout that has been invalidated, so the new height shows up here once
    // the selection change has reached the outer column.
    column->activate();
    EXPECT_EQ(container->size(), QSize(120, 400));
    EXPECT_EQ(tall->geometry(), QRect(0, 0, 120, 400));
}
