#pragma once

#include <QMargins>
#include <QScrollArea>

#include <cstddef>
#include <functional>
#include <vector>

class QVBoxLayout;

namespace KestraneMac {

// A scrolling column whose rows are made only as they come into view: the
// first screenful (and one more below it) at once, the rest as the user
// scrolls or the column grows. Long lists stay cheap to show and to redraw.
class KestraneLazyColumn final : public QScrollArea {
    Q_OBJECT

public:
    // Makes row `index`; the column owns what it returns. While `setRows`
    // makes the first rows, the factory may also hand back, once, a row it
    // made for the rows being replaced, which the column then keeps.
    using RowFactory = std::function<QWidget*(std::size_t index)>;

    explicit KestraneLazyColumn(QWidget* parent = nullptr);

    void setContentMargins(const QMargins& margins);
    void setSpacing(int spacing);
    // Replaces every row: the new ones are made as needed, and the old ones
    // go once the first new ones are made, except those taken up again. The
    // column keeps its scroll place, and a focused widget of a row that goes
    // hands the focus to the new row's widget of the same name.
    void setRows(std::size_t count, RowFactory make);

    std::size_t rowCount() const { return m_count; }
    std::size_t builtRowCount() const { return m_built; }
    // Makes every row up to `index` (for scrolling to one) and returns it.
    QWidget* rowAt(std::size_t index);

    // Rows made at least at once, whatever the viewport's size.
    static constexpr std::size_t initialRows = 16;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fill();
    void buildThrough(std::size_t index);

    QWidget* m_content;
    QVBoxLayout* m_rows;
    RowFactory m_make;
    std::size_t m_count = 0;
    std::size_t m_built = 0;
    // The rows being replaced, while setRows runs.
    std::vector<QWidget*> m_replaced;
    int m_builtHeight = 0;
    bool m_filling = false;
};

} // namespace KestraneMac
