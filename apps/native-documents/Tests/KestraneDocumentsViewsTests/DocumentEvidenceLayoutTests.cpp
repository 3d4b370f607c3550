/*
 * Checks the geometry of two wrapping arrangements: a flow for evidence and a row for pills. The
 * static arrange functions are tested as plain arithmetic, from child sizes and an optional width
 * to frames and a total size. One further test puts real widgets in a DocumentEvidenceFlow to show
 * that its size hint, height and placement follow the same sums.
 */
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceFlow.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentPillRow.h>

#include <QWidget>

#include <gtest/gtest.h>

using KestraneDocumentsViews::DocumentEvidenceFlow;
using KestraneDocumentsViews::DocumentPillRow;

// Children sit 8 apart and rows touch. In the first case two children take 100 + 8 + 100 = 208, a
// third would need 316 of 250, so it starts a row at y 30, the height of the taller child above.
// Without a width the gap after the last child counts too: 3 * 108 = 324. When testing whether a
// child fits, that gap does not count, so 56 + 8 + 56 fills 120 exactly.
TEST(DocumentEvidenceFlow, Arrangements)
{
    struct Case {
        const char* name;
        std::vector<QSize> natural;
        std::optional<int> width;
        std::vector<QRect> frames;
        QSize size;
    };
    const std::vector<Case> cases{
        {"wraps the third", {{100, 20}, {100, 30}, {100, 10}}, 250, {{0, 0, 100, 20}, {108, 0, 100, 30}, {0, 30, 100, 10}},
         {250, 40}},
        {"unspecified width is one row with a trailing gap", {{100, 20}, {100, 30}, {100, 10}}, std::nullopt,
         {{0, 0, 100, 20}, {108, 0, 100, 30}, {216, 0, 100, 10}}, {324, 30}},
        {"a child wider than the row gets the row", {{300, 20}}, 120, {{0, 0, 120, 20}}, {120, 20}},
        {"a wide child after another starts a row", {{50, 10}, {300, 20}}, 120, {{0, 0, 50, 10}, {0, 10, 120, 20}}, {120, 30}},
        {"exactly fits", {{56, 10}, {56, 10}}, 120, {{0, 0, 56, 10}, {64, 0, 56, 10}}, {120, 10}},
        {"negative width counts as none", {{10, 10}}, -5, {{0, 0, 0, 10}}, {0, 10}},
        {"nothing", {}, 200, {}, {200, 0}},
    };
    for (const Case& c : cases) {
        const auto arrangement = DocumentEvidenceFlow::arrange(c.natural, c.width);
        EXPECT_EQ(arrangement.frames, c.frames) << c.name;
        EXPECT_EQ(arrangement.size, c.size) << c.name;
    }
    // Heights come from the width each child is offered.
    const auto wrapped = DocumentEvidenceFlow::arrange({{300, 20}}, 100, [](std::size_t, int width) { return 6000 / width; });
    // The child is cut from 300 to the 100 on offer, and the callback then gives 6000 / 100 = 60,
    // which replaces the natural height of 20.
    EXPECT_EQ(wrapped.frames.front(), QRect(0, 0, 100, 60));
}

TEST(DocumentEvidenceFlow, PlacesWidgetsItMeasures)
{
    QWidget host;
    auto* flow = new DocumentEvidenceFlow(&host);
    std::vector<QWidget*> children;
    for (int i = 0; i < 3; ++i) {
        auto* child = new QWidget;
        // The heights 20, 21 and 22 differ so that the row heights can be told apart: one row is
        // 22 high, while at width 250 the rows are 21 and 22.
        child->setFixedSize(100, 20 + i);
        flow->addWidget(child);
        children.push_back(child);
    }
    EXPECT_EQ(flow->sizeHint(), QSize(324, 22));
    EXPECT_EQ(flow->heightForWidth(250), 21 + 22);
    // The origin of the rectangle is added to the frames: the second child lands at 10 + 108 =
    // 118, and the third at y 5 + 21 = 26.
    flow->setGeometry(QRect(10, 5, 250, 100));
    EXPECT_EQ(children[1]->geometry(), QRect(118, 5, 100, 21));
    EXPECT_EQ(children[2]->geometry(), QRect(10, 26, 100, 22));
}

TEST(DocumentPillRow, Arrangements)
{
    struct Case {
        const char* name;
        std::vector<QSize> ideal;
        std::optional<int> width;
        std::vector<QRect> frames;
        QSize size;
    };
    const std::vector<Case> cases{
        {"one line, centred in its height", {{60, 32}, {80, 44}}, 300, {{0, 6, 60, 32}, {68, 0, 80, 44}}, {300, 44}},
        {"wraps with 4 between lines", {{100, 32}, {100, 44}, {100, 32}}, 220,
         {{0, 6, 100, 32}, {108, 0, 100, 44}, {0, 48, 100, 32}}, {220, 80}},
        {"an empty slot takes no place", {{0, 32}, {60, 32}}, 300, {{0, 0, 0, 0}, {0, 0, 60, 32}}, {300, 32}},
        {"a pill wider than the line sits alone at its width", {{40, 32}, {500, 32}, {40, 32}}, 200,
         {{0, 0, 40, 32}, {0, 36, 200, 32}, {0, 72, 40, 32}}, {200, 104}},
        {"no width: one line, used width", {{60, 32}, {80, 32}}, std::nullopt, {{0, 0, 60, 32}, {68, 0, 80, 32}}, {148, 32}},
        {"nothing", {}, 100, {}, {100, 0}},
    };
    for (const Case& c : cases) {
        const auto arrangement = DocumentPillRow::arrange(c.ideal, c.width);
        EXPECT_EQ(arrangement.frames, c.frames) << c.name;
        EXPECT_EQ(arrangement.size, c.size) << c.name;
    }
}
