#include <KestraneDesignSystem/KestraneLazyColumn.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLayoutItem>
#include <QPointer>
#include <QRect>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace KestraneMac {

KestraneLazyColumn::KestraneLazyColumn(QWidget* parent)
    : QScrollArea(parent), m_content(new QWidget), m_rows(new QVBoxLayout(m_content))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    m_content->setAutoFillBackground(false);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_rows->addStretch(1);
    setWidget(m_content);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &KestraneLazyColumn::fill);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &KestraneLazyColumn::fill);
}

void KestraneLazyColumn::setContentMargins(const QMargins& margins) { m_rows->setContentsMargins(margins); }

void KestraneLazyColumn::setSpacing(int spacing) { m_rows->setSpacing(spacing); }

void KestraneLazyColumn::setRows(std::size_t count, RowFactory make, RowKey key)
{
    // The rows in view are named before they go, to be found in the new
    // ones: by the keys they were made with, as the old key may now read
    // the new rows.
    const std::vector<Anchor> anchors = key ? anchorsInView() : std::vector<Anchor>();
    // A widget of the rows holding the focus keeps it if its row is taken
    // up again, else hands it to the new row's widget of its name. It lets
    // go first: a focused row leaving would pass the focus on to the next
    // row, and the scroll area would scroll to that one.
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused && !m_content->isAncestorOf(focused))
        focused = nullptr;
    const bool hadFocus = focused;
    const QString focusedName = focused ? focused->objectName() : QString();
    // The row it is in, by the key the row was made with: rows often repeat
    // their controls' names, so the name alone would find another row's.
    std::optional<QString> focusedKey;
    bool focusedIsRow = false;
    for (std::size_t i = 0; focused && i < m_built; ++i) {
        QWidget* row = m_rows->itemAt(static_cast<int>(i))->widget();
        if (row == focused || row->isAncestorOf(focused)) {
            if (!m_builtKeys[i].isEmpty())
                focusedKey = m_builtKeys[i];
            focusedIsRow = row == focused;
            break;
        }
    }
    if (focused)
        focused->clearFocus();
    // Everything but the closing stretch leaves the layout; what the new
    // factory does not take up again goes once the first rows are made.
    m_replaced.clear();
    while (m_rows->count() > 1) {
        QLayoutItem* item = m_rows->takeAt(0);
        if (QWidget* row = item->widget())
            m_replaced.push_back(row);
        delete item;
    }
    m_make = std::move(make);
    m_key = std::move(key);
    m_count = m_make ? count : 0;
    m_built = 0;
    m_builtKeys.clear();
    m_builtHeight = 0;
    // Without a row to keep in view the scroll offset stays: rows are made
    // down to it, and the next layout pass keeps it unless the new rows end
    // above it.
    buildThrough(std::min(m_count, initialRows));
    fill();
    const std::vector<QWidget*> unused = std::move(m_replaced);
    m_replaced.clear();
    for (QWidget* row : unused) {
        // A row may be the sender of what led here (a click that opened a
        // note): it leaves the screen now and goes once control is back in
        // the event loop.
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
    }
    keepInView(anchors);
    if (hadFocus) {
        QWidget* again = focused && m_content->isAncestorOf(focused) ? focused.data() : nullptr;
        if (!again && focusedKey) {
            // The new row of that key, if it is still listed; else no other
            // row's control of that name, but the column, takes the focus.
            const std::optional<std::size_t> index = indexOfKey(*focusedKey);
            if (QWidget* row = index ? rowAt(*index) : nullptr)
                again = focusedIsRow ? row : (focusedName.isEmpty() ? nullptr : row->findChild<QWidget*>(focusedName));
        } else if (!again && !focusedName.isEmpty()) {
            again = m_content->findChild<QWidget*>(focusedName);
        }
        (again ? again : this)->setFocus(Qt::OtherFocusReason);
    }
}

std::optional<std::size_t> KestraneLazyColumn::indexOfKey(const QString& key) const
{
    // The rows made so far are named by their kept keys; only rows not yet
    // made are asked about, through the latest call's own key.
    if (!m_key)
        return std::nullopt;
    for (std::size_t index = 0; index < m_count; ++index) {
        if ((index < m_built ? m_builtKeys[index] : m_key(index)) == key)
            return index;
    }
    return std::nullopt;
}

QWidget* KestraneLazyColumn::rowAt(std::size_t index)
{
    if (index >= m_count)
        return nullptr;
    buildThrough(index + 1);
    return m_rows->itemAt(static_cast<int>(index))->widget();
}

void KestraneLazyColumn::buildThrough(std::size_t count)
{
    count = std::min(count, m_count);
    for (; m_built < count; ++m_built) {
        QWidget* row = m_make(m_built);
        const auto replaced = std::find(m_replaced.begin(), m_replaced.end(), row);
        if (replaced != m_replaced.end())
            m_replaced.erase(replaced);
        else
            row->setParent(m_content);
        m_rows->insertWidget(static_cast<int>(m_built), row);
        m_builtKeys.push_back(m_key ? m_key(m_built) : QString());
        if (m_content->isVisible())
            row->show();
        m_builtHeight += row->sizeHint().height() + m_rows->spacing();
    }
}

void KestraneLazyColumn::settle()
{
    // A layout pass asked for and not yet run is run now, so a place can be
    // read from where the rows are.
    QCoreApplication::sendPostedEvents(m_content, QEvent::LayoutRequest);
}

std::vector<KestraneLazyColumn::Anchor> KestraneLazyColumn::anchorsInView()
{
    std::vector<Anchor> anchors;
    const int top = verticalScrollBar()->value();
    if (!m_key || m_builtKeys.size() != m_built || top <= 0 || !m_content->isVisible())
        return anchors;
    settle();
    const int bottom = top + viewport()->height();
    for (std::size_t i = 0; i < m_built; ++i) {
        const QRect place = m_rows->itemAt(static_cast<int>(i))->geometry();
        if (place.bottom() < top)
            continue;
        if (place.top() >= bottom)
            break;
        anchors.push_back({m_builtKeys[i], place.top() - top});
    }
    return anchors;
}

void KestraneLazyColumn::keepInView(const std::vector<Anchor>& anchors)
{
    // The first row that was in view and is still listed keeps its place in
    // the view; the rows above it are made so that its place is known.
    const std::uint64_t generation = ++m_anchoring;
    for (const Anchor& anchor : anchors) {
        const std::optional<std::size_t> found = indexOfKey(anchor.key);
        if (!found)
            continue;
        const std::size_t index = *found;
        buildThrough(index + 1);
        // Until the rows are laid out, their place is what they ask for.
        int estimate = m_rows->contentsMargins().top();
        for (std::size_t i = 0; i < index; ++i)
            estimate += m_rows->itemAt(static_cast<int>(i))->widget()->sizeHint().height() + m_rows->spacing();
        placeAt(estimate - anchor.offset);
        // New rows take their final sizes once polished and laid out in the
        // next pass; the row is put back in its place after it.
        QPointer<KestraneLazyColumn> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, generation, key = anchor.key, offset = anchor.offset] {
                if (!self || generation != self->m_anchoring)
                    return;
                self->settle();
                for (std::size_t i = 0; i < self->m_built && i < self->m_builtKeys.size(); ++i) {
                    if (self->m_builtKeys[i] == key) {
                        self->placeAt(self->m_rows->itemAt(static_cast<int>(i))->geometry().top() - offset);
                        return;
                    }
                }
            },
            Qt::QueuedConnection);
        return;
    }
}

void KestraneLazyColumn::placeAt(int top)
{
    // The range follows the rows' widget in the next layout pass; a place
    // below the old end is not cut short meanwhile.
    QScrollBar* bar = verticalScrollBar();
    if (top > bar->maximum())
        bar->setMaximum(top);
    bar->setValue(top);
}

void KestraneLazyColumn::fill()
{
    // Rows below the visible part, one screenful deep, are made ahead so a
    // scroll never shows a gap. Heights are the rows' own wishes, so the
    // measure does not wait for a layout pass.
    if (m_filling || m_built >= m_count)
        return;
    m_filling = true;
    const int wanted = verticalScrollBar()->value() + 2 * viewport()->height();
    while (m_built < m_count && m_rows->contentsMargins().top() + m_builtHeight < wanted)
        buildThrough(m_built + 8);
    m_filling = false;
}

void KestraneLazyColumn::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fill();
}

void KestraneLazyColumn::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    fill();
}

} // namespace KestraneMac
