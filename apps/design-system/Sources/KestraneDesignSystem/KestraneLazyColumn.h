#pragma once

#include <QMargins>
#include <QScrollArea>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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
    // Names row `index` without making it: the same entry has the same key
    // in the rows that replace it. It is asked only about the rows of the
    // `setRows` call it came with, while they are made or placed; the column
    // keeps each made row's key, so an owner may replace what the key reads
    // before it gives the next rows.
    using RowKey = std::function<QString(std::size_t index)>;

    explicit KestraneLazyColumn(QWidget* parent = nullptr);

    void setContentMargins(const QMargins& margins);
    void setSpacing(int spacing);
    // Replaces every row: the new ones are made as needed, and the old ones
    // go once the first new ones are made, except those taken up again. A
    // focused widget of a row that goes hands the focus to the widget of
    // the same name in the new row of its key (with no row of that key left,
    // to the column); without keys, to the first widget of that name.
    //
    // The column keeps its place. With keys, a column scrolled down keeps
    // the row at the top of its view where it was on screen, however many
    // rows come or go above it (one scrolled to the top stays there, and
    // shows a row arriving first); without keys, or once no row that was in
    // view is left, it keeps the scroll offset. A new query starts at the
    // top: its owner scrolls to the top before it gives the new rows.
    void setRows(std::size_t count, RowFactory make, RowKey key = {});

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
    struct Anchor {
        QString key;
        int offset = 0;
    };

    void fill();
    void buildThrough(std::size_t index);
    void settle();
    std::vector<Anchor> anchorsInView();
    void keepInView(const std::vector<Anchor>& anchors);
    void placeAt(int top);
    std::optional<std::size_t> indexOfKey(const QString& key) const;

    QWidget* m_content;
    QVBoxLayout* m_rows;
    RowFactory m_make;
    RowKey m_key;
    // The key of each row made, taken as it was made.
    std::vector<QString> m_builtKeys;
    std::size_t m_count = 0;
    std::size_t m_built = 0;
    // The rows being replaced, while setRows runs.
    std::vector<QWidget*> m_replaced;
    int m_builtHeight = 0;
    bool m_filling = false;
    // Counts the places kept, so that only the latest is put back.
    std::uint64_t m_anchoring = 0;
};

} // namespace KestraneMac
