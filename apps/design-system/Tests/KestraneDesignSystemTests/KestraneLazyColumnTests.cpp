#include <KestraneDesignSystem/KestraneLazyColumn.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

QWidget* fixedRow(std::size_t index, int& made)
{
    ++made;
    auto* row = new QLabel(QString::number(index));
    row->setObjectName(QStringLiteral("row.") + QString::number(index));
    row->setFixedHeight(40);
    return row;
}

} // namespace

TEST(KestraneLazyColumnTests, MakesRowsAsTheyComeIntoView)
{
    KestraneMac::KestraneLazyColumn column;
    column.resize(300, 400);
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    int made = 0;
    column.setRows(1000, [&](std::size_t i) { return fixedRow(i, made); });
    // Two screenfuls of 40-point rows, give or take a batch; far from all.
    EXPECT_GE(column.builtRowCount() * 40, 2u * 400u);
    EXPECT_LT(column.builtRowCount(), 60u);
    EXPECT_EQ(made, static_cast<int>(column.builtRowCount()));
    EXPECT_TRUE(column.findChild<QLabel*>(QStringLiteral("row.0")));
    EXPECT_FALSE(column.findChild<QLabel*>(QStringLiteral("row.999")));

    // Scrolling to the end of what exists makes the next rows.
    const std::size_t before = column.builtRowCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return column.verticalScrollBar()->maximum() > 0; }, 10000));
    column.verticalScrollBar()->setValue(column.verticalScrollBar()->maximum());
    EXPECT_GT(column.builtRowCount(), before);
    EXPECT_LT(column.builtRowCount(), 1000u);

    // Asking for a row makes it and every row above it, once.
    QWidget* last = column.rowAt(999);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->objectName(), QStringLiteral("row.999"));
    EXPECT_EQ(column.builtRowCount(), 1000u);
    EXPECT_EQ(made, 1000);
    EXPECT_EQ(column.rowAt(1000), nullptr);

    // New rows replace the old ones; fewer than fill the view end the scroll.
    made = 0;
    column.setRows(3, [&](std::size_t i) { return fixedRow(i, made); });
    EXPECT_EQ(column.builtRowCount(), 3u);
    EXPECT_EQ(made, 3);
    EXPECT_EQ(column.findChildren<QLabel*>().size(), 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return column.verticalScrollBar()->value() == 0; }, 10000));
}

// New rows (a summary arriving, a refresh) keep the column where the user
// scrolled it, with the rows there made, and a focused row's control hands
// the focus to the same control of the new row.
TEST(KestraneLazyColumnTests, NewRowsKeepTheScrollPlaceAndTheFocus)
{
    KestraneMac::KestraneLazyColumn column;
    column.resize(300, 400);
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    column.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&column));
    int generation = 0;
    const auto fill = [&] {
        ++generation;
        column.setRows(200, [&, shown = generation](std::size_t i) -> QWidget* {
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("row.") + QString::number(i));
            row->setFixedHeight(40);
            auto* button = new QPushButton(QStringLiteral("%1.%2").arg(shown).arg(i), row);
            button->setObjectName(QStringLiteral("row.call.") + QString::number(i));
            return row;
        });
    };
    fill();
    auto* bar = column.verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() >= 2000; }, 10000));
    bar->setValue(2000);
    QPushButton* call = column.rowAt(52)->findChild<QPushButton*>();
    call->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(call->hasFocus());

    fill();
    EXPECT_EQ(bar->value(), 2000);
    QWidget* row = column.rowAt(52);
    EXPECT_EQ(row->findChild<QPushButton*>()->text(), "2.52");
    EXPECT_TRUE(row->findChild<QPushButton*>()->hasFocus());
    EXPECT_GE(static_cast<int>(column.builtRowCount()) * 40, 2000 + 400) << "the rows in view are made";
    // Once laid out, the place is still the same.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->y() == 52 * 40; }, 10000));
    EXPECT_EQ(bar->value(), 2000);
}

TEST(KestraneLazyColumnTests, AHiddenColumnStillMakesAFirstBatch)
{
    KestraneMac::KestraneLazyColumn column;
    int made = 0;
    column.setRows(100, [&](std::size_t i) { return fixedRow(i, made); });
    EXPECT_GE(column.builtRowCount(), KestraneMac::KestraneLazyColumn::initialRows);
    EXPECT_LT(column.builtRowCount(), 100u);
    column.setRows(0, [&](std::size_t i) { return fixedRow(i, made); });
    EXPECT_EQ(column.builtRowCount(), 0u);
}

// A row whose click replaces the rows (a note opened from the list) is not
// deleted under its own click, and the new rows show at once.
TEST(KestraneLazyColumnTests, ARowMayReplaceTheRowsFromItsOwnClick)
{
    KestraneMac::KestraneLazyColumn column;
    column.resize(300, 400);
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    int generation = 0;
    std::function<void()> fill;
    fill = [&] {
        ++generation;
        column.setRows(3, [&, shown = generation](std::size_t i) -> QWidget* {
            auto* row = new QPushButton(QStringLiteral("%1.%2").arg(shown).arg(i));
            row->setObjectName(QStringLiteral("row.") + QString::number(i));
            row->setFixedHeight(40);
            QObject::connect(row, &QPushButton::clicked, row, [&, text = row->text()] {
                fill();
                // The clicked row is still whole here.
                EXPECT_EQ(text.isEmpty(), false);
            });
            return row;
        });
    };
    fill();
    QPointer<QPushButton> first = column.findChild<QPushButton*>(QStringLiteral("row.0"));
    ASSERT_TRUE(first);
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(generation, 2);
    EXPECT_EQ(column.findChild<QPushButton*>(QStringLiteral("row.0"))->text(), "2.0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first; }, 10000));
}

TEST(KestraneLazyColumnTests, NewRowsMayTakeUpRowsTheyReplace)
{
    KestraneMac::KestraneLazyColumn column;
    column.resize(300, 400);
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    int made = 0;
    column.setRows(100, [&](std::size_t i) { return fixedRow(i, made); });
    const std::size_t built = column.builtRowCount();
    ASSERT_GT(built, 5u);
    std::vector<QPointer<QWidget>> old;
    for (std::size_t i = 0; i < built; ++i)
        old.emplace_back(column.rowAt(i));

    // The new first row is the old fifth, the new third the old first; the
    // rest are new, and every old row not taken up goes.
    made = 0;
    column.setRows(100, [&](std::size_t i) -> QWidget* {
        if (i == 0)
            return old[4];
        if (i == 2)
            return old[0];
        return fixedRow(i + 1000, made);
    });
    ASSERT_TRUE(old[4] && old[0]);
    EXPECT_EQ(column.rowAt(0), old[4].data());
    EXPECT_EQ(column.rowAt(2), old[0].data());
    EXPECT_TRUE(old[4]->isVisible());
    for (std::size_t i = 1; i < built; ++i) {
        if (i != 4) {
            EXPECT_FALSE(old[i] && old[i]->isVisible()) << i;
            ASSERT_TRUE(QTest::qWaitFor([&] { return !old[i]; }, 10000));
        }
    }
    EXPECT_EQ(made + 2, static_cast<int>(column.builtRowCount()));
    EXPECT_EQ(column.findChildren<QLabel*>().size(), static_cast<qsizetype>(column.builtRowCount()));
    EXPECT_EQ(column.rowAt(1)->objectName(), QStringLiteral("row.1001"));

    // The kept rows are laid out in their new places.
    ASSERT_TRUE(QTest::qWaitFor([&] { return column.rowAt(2)->y() == 2 * 40; }, 10000));
    EXPECT_EQ(column.rowAt(0)->y(), 0);
}

// Rows that come or go above the view (a call added at the top of Recents,
// a note at the top of the feed) leave the rows in view where they are; a
// column at the top stays there and shows what arrived.
TEST(KestraneLazyColumnTests, RowsAddedOrRemovedAboveLeaveTheRowsInViewWhereTheyAre)
{
    struct Case {
        const char* name;
        int scrolledTo;
        std::vector<int> before;
        std::vector<int> after;
        int expectedTopRow;   // the row at the top of the view after
        int expectedOffset;   // that row's place in the view
    };
    std::vector<int> hundred;
    for (int i = 0; i < 100; ++i)
        hundred.push_back(i);
    const auto with = [&](std::vector<int> added, std::vector<int> rows) {
        rows.insert(rows.begin(), added.begin(), added.end());
        return rows;
    };
    auto withoutRow50 = hundred;
    withoutRow50.erase(withoutRow50.begin() + 50);
    auto withoutFirstTen = std::vector<int>(hundred.begin() + 10, hundred.end());
    const std::vector<Case> cases = {
        {"three rows added above", 50 * 40 + 10, hundred, with({1000, 1001, 1002}, hundred), 50, -10},
        {"ten rows gone above", 50 * 40 + 10, hundred, withoutFirstTen, 50, -10},
        {"the row in view gone: the next one keeps its place", 50 * 40 + 10, hundred, withoutRow50, 51, 30},
        {"at the top, a row arriving shows", 0, hundred, with({1000}, hundred), 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestraneMac::KestraneLazyColumn column;
        column.resize(300, 400);
        column.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
        const auto show = [&](const std::vector<int>& ids) {
            column.setRows(
                ids.size(),
                [ids](std::size_t i) -> QWidget* {
                    auto* row = new QLabel(QString::number(ids[i]));
                    row->setObjectName(QStringLiteral("row.") + QString::number(ids[i]));
                    // Rows of two heights: a pixel offset kept would not match any row.
                    row->setFixedHeight(ids[i] >= 1000 ? 56 : 40);
                    return row;
                },
                [ids](std::size_t i) { return QString::number(ids[i]); });
        };
        show(c.before);
        column.rowAt(70);
        auto* bar = column.verticalScrollBar();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() >= c.scrolledTo; }, 10000));
        bar->setValue(c.scrolledTo);

        show(c.after);
        const auto rowInView = [&] {
            auto* row = column.findChild<QLabel*>(QStringLiteral("row.") + QString::number(c.expectedTopRow));
            return row && row->isVisible() ? row->y() - bar->value() : INT_MIN;
        };
        // As the column shows it once it has laid out the rows it made.
        QCoreApplication::processEvents();
        EXPECT_EQ(rowInView(), c.expectedOffset);
    }
}

// An owner whose key reads its own rows, and which replaces them before it
// gives the new ones (as Recents, Contacts and the feed do), cannot mislead
// the column: the rows in view are named by the keys they were made with.
// Rows gone from under a user at the foot are never asked about.
TEST(KestraneLazyColumnTests, AnOwnerThatReplacesItsRowsFirstCannotMisleadTheColumn)
{
    std::vector<int> listed;
    for (int i = 0; i < 100; ++i)
        listed.push_back(i);
    KestraneMac::KestraneLazyColumn column;
    column.resize(300, 400);
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    const auto show = [&] {
        // at(): a key asked about a row past the end throws instead of reading it.
        column.setRows(
            listed.size(),
            [&listed](std::size_t i) -> QWidget* {
                auto* row = new QLabel(QString::number(listed.at(i)));
                row->setObjectName(QStringLiteral("row.") + QString::number(listed.at(i)));
                row->setFixedHeight(40);
                return row;
            },
            [&listed](std::size_t i) { return QString::number(listed.at(i)); });
    };
    show();
    column.rowAt(70);
    auto* bar = column.verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() >= 50 * 40 + 10; }, 10000));
    bar->setValue(50 * 40 + 10);
    const auto placeOf = [&](int id) {
        QCoreApplication::processEvents();
        auto* row = column.findChild<QLabel*>(QStringLiteral("row.") + QString::number(id));
        return row && row->isVisible() ? row->y() - bar->value() : INT_MIN;
    };

    listed.insert(listed.begin(), {1000, 1001, 1002});
    show();
    EXPECT_EQ(placeOf(50), -10) << "three rows added above";

    column.rowAt(listed.size() - 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 90 * 40; }, 10000));
    bar->setValue(bar->maximum());
    listed.resize(listed.size() - 5);
    EXPECT_NO_THROW(show()) << "five rows gone under the foot";
    EXPECT_EQ(column.rowCount(), 98u);
    QCoreApplication::processEvents();
    EXPECT_NE(placeOf(94), INT_MIN) << "the new last row is in view";
}

// Rows of a keyed list repeat their controls' names (each row's "call"): a
// focused control hands the focus to the control of its own row's new
// version, wherever the rows above moved it, never to another row's. With
// its row gone, the column takes the focus.
TEST(KestraneLazyColumnTests, AFocusedControlStaysWithItsRowByKey)
{
    KestraneMac::KestraneLazyColumn column;
    column.resize(300, 400);
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    column.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&column));
    std::vector<int> listed;
    for (int i = 0; i < 40; ++i)
        listed.push_back(i);
    const auto show = [&] {
        column.setRows(
            listed.size(),
            [listed](std::size_t i) -> QWidget* {
                auto* row = new QWidget;
                row->setObjectName(QStringLiteral("row.") + QString::number(listed[i]));
                row->setFixedHeight(40);
                auto* button = new QPushButton(QString::number(listed[i]), row);
                button->setObjectName(QStringLiteral("call"));
                return row;
            },
            [listed](std::size_t i) { return QString::number(listed[i]); });
    };
    show();
    const auto focusedRow = [&]() -> std::string {
        QWidget* focused = QApplication::focusWidget();
        if (focused == &column)
            return "column";
        return focused && focused->objectName() == QStringLiteral("call")
                   ? focused->parentWidget()->objectName().toStdString()
                   : std::string();
    };
    column.rowAt(3)->findChild<QPushButton*>()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focusedRow(), "row.3");

    listed.insert(listed.begin(), {100, 101});
    show();
    EXPECT_EQ(focusedRow(), "row.3") << "two rows added above";

    std::erase(listed, 0);
    show();
    EXPECT_EQ(focusedRow(), "row.3") << "a row gone above";

    std::erase(listed, 3);
    show();
    EXPECT_EQ(focusedRow(), "column") << "its row gone";
}
