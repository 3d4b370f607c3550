#include <KestraneMac/DesignSystem/KestraneLazyColumn.h>

#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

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

TEST(KestraneLazyColumnTests, MakesRowsAsTheyComeIntoViewAndStartsAfreshOnNewRows)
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
    QTRY_VERIFY_WITH_TIMEOUT(column.verticalScrollBar()->maximum() > 0, 10000);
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

    // New rows replace the old ones and start at the top.
    made = 0;
    column.setRows(3, [&](std::size_t i) { return fixedRow(i, made); });
    EXPECT_EQ(column.builtRowCount(), 3u);
    EXPECT_EQ(made, 3);
    EXPECT_EQ(column.findChildren<QLabel*>().size(), 3);
    EXPECT_EQ(column.verticalScrollBar()->value(), 0);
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
