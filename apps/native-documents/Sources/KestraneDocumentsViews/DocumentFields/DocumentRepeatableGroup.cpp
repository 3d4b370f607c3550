/*
 * Shows the rows of a document item as a bulleted list, each with a summary button, an optional
 * delivery mark and a grid of its attachments. New inputs go through setInputs, which closes the
 * page of a vanished row and then has refresh reuse each entry whose row and look are unchanged
 * and rebuild the rest. A click on a summary, or a focus that asks for an editor, opens the row in
 * an entry page on a sheet, and later inputs reach that page in place. Removal is only requested
 * through the change action; the row stays listed until new inputs arrive without it.
 */
#include <KestraneDocumentsViews/DocumentFields/DocumentRepeatableGroup.h>

#include <KestraneDocuments/CaptureActivity/CaptureMissingField.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>
#include <KestraneDocumentsViews/DocumentAttachments/DocumentAttachmentViews.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldParts.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QAbstractButton>
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneDocumentsViews {

using namespace KestraneDocuments;

namespace DocumentRepeatableGroupDetail {

// The summary of a row: its title on a chip, its details under it.
class SummaryButton final : public QAbstractButton {
public:
    // Title and details are drawn by child labels, and paintEvent adds only the chip. The text set
    // on the button itself is therefore not what appears on screen.
    SummaryButton(const DocumentTheme& theme, const DocumentPresentation::RowSummary& summary, bool highlighted,
                  bool candidate, QWidget* parent)
        : QAbstractButton(parent), m_theme(theme), m_highlighted(highlighted), m_candidate(candidate)
    {
        // The title is the row's own text, never a shortcut.
        setText(KestraneMac::KestraneMnemonicText::literal(summary.title));
        setProperty("highlighted", highlighted);
        setProperty("candidate", candidate);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        // The margins leave room around the words for the chip, which is painted from this label's
        // geometry. Aligning the label left keeps the chip as wide as the title instead of the
        // whole column.
        m_title = documentFieldText(summary.title, DocumentTextStyle::body(), theme.text, QStringLiteral("document.row.title"), this);
        m_title->setContentsMargins(6, 1, 6, 1);
        column->addWidget(m_title, 0, Qt::AlignLeft);
        if (!summary.details.empty()) {
            QStringList details;
            for (const QString& detail : summary.details)
                details.append(detail);
            // Details share one label under the title: "A" and "B" read as "A · B". The left
            // margin of 6 matches the title's, so both texts start at the same x.
            QLabel* line = documentFieldText(details.join(QStringLiteral(" \u00b7 ")), DocumentTextStyle::subheadline(),
                                     theme.secondary, QStringLiteral("document.row.details"), this);
            line->setContentsMargins(6, 0, 0, 0);
            column->addWidget(line);
        }
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // The size follows the labels, so a summary without details is only as tall as its chip.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    // Mouse presses arrive only inside the widget, so the extra 8 pixels matter once a press is
    // under way: the pointer may slip that far outside and the release still counts as a click.
    bool hitButton(const QPoint& position) const override { return rect().adjusted(-8, -8, 8, 8).contains(position); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath chip;
        // The inset is half the 1.5 outline width, so the stroke stays within the label: for a
        // label 100 wide the path runs from 0.75 to 99.25 and the stroke covers 0 to 100. Children
        // paint after their parent, which puts the title on top of the chip.
        chip.addRoundedRect(QRectF(m_title->geometry()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        // A focused row and a row marked for removal share this fill; the outline below tells them
        // apart.
        painter.fillPath(chip, m_highlighted || m_candidate ? DocumentTheme::withOpacity(m_theme.action, 0.22)
                                                            : m_theme.editable);
        if (m_candidate) {
            painter.setPen(QPen(DocumentTheme::withOpacity(m_theme.action, 0.5), 1.5));
            painter.drawPath(chip);
        }
    }

private:
    DocumentTheme m_theme;
    // Both flags are fixed for the life of the button. When either changes, refresh builds a new
    // entry.
    bool m_highlighted;
    bool m_candidate;
    QLabel* m_title = nullptr;
};

// The line of one entry; a click on its blank space toggles the removal
// mark, and it publishes where it lies for every cell of its row.
class EntryLine final : public QWidget {
public:
    EntryLine(const DocumentEnvironment& environment, std::vector<QUuid> cellIDs, std::function<void()> blankTap,
              QWidget* parent)
        : QWidget(parent), m_environment(environment), m_cellIDs(std::move(cellIDs)), m_blankTap(std::move(blankTap))
    {
        setObjectName(QStringLiteral("document.row-line"));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release must fall inside the line, so dragging out before letting go cancels the
        // tap. Left clicks on the summary button are taken by the button and do not get here.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_blankTap)
            m_blankTap();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        publish();
    }
    void moveEvent(QMoveEvent* event) override
    {
        QWidget::moveEvent(event);
        publish();
    }

private:
    // Runs after both resizes and moves, because the layout can change either one alone.
    void publish()
    {
        if (!m_environment.preferences)
            return;
        // Bounds are in window coordinates, and the whole line stands for each of its cells: with
        // cells X and Y on a line at (16, 120) sized 300 by 28, both ids get that same rectangle.
        const QRectF bounds(mapTo(window(), QPoint(0, 0)), size());
        CaptureFieldBounds::Value value;
        for (const QUuid& id : m_cellIDs)
            value.insert(id, bounds);
        m_environment.publish<CaptureFieldBounds>(this, value);
    }

    DocumentEnvironment m_environment;
    std::vector<QUuid> m_cellIDs;
    std::function<void()> m_blankTap;
};

} // namespace DocumentRepeatableGroupDetail

DocumentRepeatableGroup::DocumentRepeatableGroup(const DocumentEnvironment& environment, Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("document.group"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // This dash stays at layout index 0 even while hidden, which is why refresh places entries
    // from index 1.
    m_empty = documentFieldText(QStringLiteral("\u2014"), DocumentTextStyle::body(),
                                                       m_environment.documentTheme.secondary,
                                                       QStringLiteral("document.group.empty"), this);
    m_empty->setMinimumHeight(44);
    m_layout->addWidget(m_empty);
    refresh();
    openFocusedRow();
}

// The sheet is a child of the window, not of this view, so it would otherwise stay open after the
// group goes. Disconnecting first keeps the finished handler from running on a half-destroyed
// object.
DocumentRepeatableGroup::~DocumentRepeatableGroup()
{
    if (m_sheet) {
        m_sheet->disconnect(this);
        m_sheet->dismiss();
    }
}

KestraneSheetFrame* DocumentRepeatableGroup::entrySheet() const
{
    return m_sheet;
}

void DocumentRepeatableGroup::setCaptureActive(bool active)
{
    // Kept in the environment so that a page opened later starts with the current state; a page
    // already open has to be told directly.
    m_environment.documentCaptureActive = active;
    if (m_page)
        m_page->setCaptureActive(active);
}

void DocumentRepeatableGroup::setInputs(Inputs inputs)
{
    // Compared before the inputs are moved into the member, since afterwards the old focus is
    // gone.
    const bool focusChanged = inputs.focus != m_inputs.focus;
    // What every entry line reads besides its row.
    m_rebuildAll = inputs.item.title != m_inputs.item.title || !(inputs.item.definition == m_inputs.item.definition)
        || inputs.item.attachmentDetails != m_inputs.item.attachmentDetails || inputs.editable != m_inputs.editable;
    // A different options pointer may still hold equal contents, so the options are compared cell
    // by cell and the entries are rebuilt only on a real difference.
    if (!m_rebuildAll && inputs.options != m_inputs.options) {
        for (const DocumentRow& row : inputs.item.rows)
            for (const DocumentCell& cell : row.cells)
                if (!documentFieldOptionsEqual(documentFieldOptions(inputs.options, cell.id),
                                               documentFieldOptions(m_inputs.options, cell.id)))
                    m_rebuildAll = true;
    }
    // Row ids from before and after the change show whether the set or order of rows moved. Only
    // then is it worth checking that the open row still exists.
    std::vector<QUuid> before;
    for (const DocumentRow& row : m_inputs.item.rows)
        before.push_back(row.id);
    m_inputs = std::move(inputs);
    std::vector<QUuid> after;
    for (const DocumentRow& row : m_inputs.item.rows)
        after.push_back(row.id);
    // A page whose row went closes.
    if (before != after && m_openRow && std::find(after.begin(), after.end(), m_openRow->id) == after.end())
        closePage();
    refresh();
    if (focusChanged)
        openFocusedRow();
    // An open page takes the new row values even when the focus did not change. With no page open
    // this does nothing.
    updatePage();
}

// Returns a sorted copy and leaves the inputs as they came. The sort is stable, so rows with equal
// positions keep their incoming order and do not swap between refreshes.
std::vector<DocumentRow> DocumentRepeatableGroup::rows() const
{
    std::vector<DocumentRow> rows = m_inputs.item.rows;
    std::stable_sort(rows.begin(), rows.end(), [](const DocumentRow& a, const DocumentRow& b) { return a.position < b.position; });
    return rows;
}

// The count must be above the minimum, so that one removal still leaves enough rows: with a
// minimum of 2, three rows allow a removal and two do not. Without a minimum, any row may go.
bool DocumentRepeatableGroup::canRemoveAny() const
{
    return m_inputs.editable && std::int64_t(m_inputs.item.rows.size()) > m_inputs.item.definition.minRows.value_or(0);
}

// Brings the entry widgets in line with the rows. For rows A, B, C with B removed, A is kept, C is
// rebuilt because its position went from 2 to 1, and B is left over in m_entries and dropped.
void DocumentRepeatableGroup::refresh()
{
    const std::vector<DocumentRow> rows = this->rows();
    // The dash appears only in a read-only group; an empty editable group shows nothing here.
    m_empty->setVisible(rows.empty() && !m_inputs.editable);
    const std::optional<DocumentFieldFocus>& focus = m_inputs.focus;
    std::map<QUuid, Entry> next;
    std::vector<QUuid> order;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const DocumentRow& row = rows[index];
        // Only a focus that does not open an editor highlights its row. One that does is handled
        // by openFocusedRow instead.
        const bool highlighted = focus && !focus->opensEditor && focus->cellID
            && std::any_of(row.cells.begin(), row.cells.end(), [&](const DocumentCell& c) { return c.id == *focus->cellID; });
        const bool candidate = m_deletionCandidate == row.id;
        Entry entry;
        // Each entry found is taken out of the old map, so whatever remains after the loop belongs
        // to rows that no longer exist.
        if (const auto found = m_entries.find(row.id); found != m_entries.end()) {
            entry = found->second;
            m_entries.erase(found);
        }
        // Position counts as part of the look because the row summary is computed from it. A new
        // row has no widget yet and always fails this test.
        const bool same = !m_rebuildAll && entry.widget && entry.row == row && entry.position == int(index)
            && entry.highlighted == highlighted && entry.candidate == candidate;
        if (!same) {
            QWidget* old = entry.widget;
            bool expanded = false;
            if (old) {
                // Whether the attachments were unfolded lives only in the old grid, so it is read
                // before the widget goes and replayed on the new grid below.
                if (auto* grid = old->findChild<DocumentAttachmentGrid*>())
                    expanded = grid->expanded();
                m_layout->removeWidget(old);
                old->hide();
                // Deletion is deferred because a refresh can start from a click on this very
                // entry, whose button or line is still handling the event.
                old->deleteLater();
            }
            entry.row = row;
            entry.position = int(index);
            entry.highlighted = highlighted;
            entry.candidate = candidate;
            entry.widget = buildEntry(row, int(index));
            // A grid without a fold button has nothing to unfold, so the earlier state is dropped.
            if (auto* grid = entry.widget->findChild<DocumentAttachmentGrid*>(); grid && expanded && grid->foldButton())
                grid->foldButton()->click();
        }
        order.push_back(row.id);
        next[row.id] = entry;
    }
    for (auto& [id, gone] : m_entries) {
        Q_UNUSED(id);
        m_layout->removeWidget(gone.widget);
        gone.widget->hide();
        gone.widget->deleteLater();
    }
    m_entries = std::move(next);
    // Only widgets at the wrong index are moved. The offset of 1 skips the dash at index 0, so the
    // first row belongs at index 1.
    for (std::size_t index = 0; index < order.size(); ++index) {
        QWidget* widget = m_entries[order[index]].widget;
        if (m_layout->indexOf(widget) != int(index) + 1) {
            m_layout->removeWidget(widget);
            m_layout->insertWidget(int(index) + 1, widget);
        }
        widget->show();
    }
    m_order = std::move(order);
    // The flag covers a single pass; setInputs decides it afresh for the next one.
    m_rebuildAll = false;
}

// Builds the widget for one row from the current inputs, with this view as parent. It is not in
// the layout yet; refresh inserts and shows it.
QWidget* DocumentRepeatableGroup::buildEntry(const DocumentRow& row, int position)
{
    using namespace DocumentRepeatableGroupDetail;
    const DocumentTheme& theme = m_environment.documentTheme;
    const DocumentItem& item = m_inputs.item;
    const DocumentOptionsMap empty;
    // Missing options read as an empty map. The local map must stay in scope because this
    // reference may point to it.
    const DocumentOptionsMap& options = m_inputs.options ? *m_inputs.options : empty;
    // The same test as in refresh. The two must stay in step, since refresh decides by its own
    // result whether this entry needs rebuilding.
    const bool highlighted = m_inputs.focus && !m_inputs.focus->opensEditor && m_inputs.focus->cellID
        && std::any_of(row.cells.begin(), row.cells.end(), [&](const DocumentCell& c) { return c.id == *m_inputs.focus->cellID; });
    const bool candidate = m_deletionCandidate == row.id;

    auto* entry = new QWidget(this);
    entry->setObjectName(QStringLiteral("document.entry.") + documentIdentifierID(row.id));
    auto* stack = new QVBoxLayout(entry);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);

    std::vector<QUuid> cellIDs;
    for (const DocumentCell& cell : row.cells)
        cellIDs.push_back(cell.id);
    // The handlers below capture the id by value, because the row reference points into a vector
    // that lives only as long as the refresh.
    const QUuid rowID = row.id;
    auto* line = new EntryLine(m_environment, cellIDs, [this, rowID] { toggleMark(rowID); }, entry);
    line->setProperty("rowID", rowID);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->setSpacing(8);
    line->setMinimumHeight(28);
    QLabel* bullet = documentFieldText(QStringLiteral("\u2022"), DocumentTextStyle::body(), theme.secondary,
                               QStringLiteral("document.row.bullet"), line);
    bullet->setWordWrap(false);
    KestraneMac::KestraneAccessibility::hide(bullet);
    layout->addWidget(bullet, 0, Qt::AlignTop);

    const DocumentPresentation::RowSummary summary = DocumentPresentation::rowSummary(item, row, position, options);
    auto* button = new SummaryButton(theme, summary, highlighted, candidate, line);
    button->setObjectName(QStringLiteral("document.row.") + documentIdentifierID(row.id));
    // Screen readers hear the missing note between title and details, for example "Row 1, No date,
    // Paid". SummaryButton does not draw that field.
    QStringList spoken{summary.title};
    if (summary.missing)
        spoken.append(*summary.missing);
    for (const QString& detail : summary.details)
        spoken.append(detail);
    button->setAccessibleName(spoken.join(QStringLiteral(", ")));
    DocumentAccessibility::setHint(button, QStringLiteral("Opens this entry"));
    // Added whether or not the row may be removed at present; remove checks that when the action
    // is triggered.
    auto* removeAction = new QAction(QStringLiteral("Remove"), button);
    removeAction->setObjectName(QStringLiteral("document.row.remove-action"));
    connect(removeAction, &QAction::triggered, this, [this, rowID] { remove(rowID); });
    button->addAction(removeAction);
    DocumentAccessibility::exposeActions(button);
    // Opening an entry also drops a pending removal mark, and the refresh repaints the chip that
    // carried it. No edit request is passed, so the page opens on the row alone.
    connect(button, &QAbstractButton::clicked, this, [this, rowID] {
        m_deletionCandidate.reset();
        open(OpenRow{rowID, std::nullopt});
        refresh();
    });
    layout->addWidget(button, 1, Qt::AlignTop | Qt::AlignLeft);
    layout->addStretch(0);

    if (const auto delivery = m_environment.documentRowDeliveries.find(row.id);
        delivery != m_environment.documentRowDeliveries.end()) {
        // Any state other than sent gets the error symbol and the ".not-sent" name. Only the
        // spoken name separates a row not sent from one not confirmed.
        const bool sent = delivery->second.state == DocumentRowDelivery::State::sent;
        auto* mark = new DocumentDeliveryMark(sent ? QStringLiteral("checkmark.circle") : QStringLiteral("xmark.circle"),
                                      sent ? theme.success : theme.error, line);
        mark->setObjectName(QStringLiteral("document.row.") + documentIdentifierID(row.id)
                            + (sent ? QStringLiteral(".sent") : QStringLiteral(".not-sent")));
        mark->setAccessibleName(sent ? QStringLiteral("Sent")
                                     : delivery->second.state == DocumentRowDelivery::State::notSent
                                         ? QStringLiteral("Not sent")
                                         : QStringLiteral("Not confirmed"));
        // A sent mark lets clicks fall through to the line, where they count as blank space. The
        // others are buttons that ask the environment to show the reason.
        if (sent) {
            mark->setAttribute(Qt::WA_TransparentForMouseEvents);
            mark->setFocusPolicy(Qt::NoFocus);
        } else {
            DocumentAccessibility::setHint(mark, QStringLiteral("Shows why"));
            connect(mark, &QAbstractButton::clicked, this, [this, rowID] {
                if (m_environment.documentRowDeliveryOpen)
                    m_environment.documentRowDeliveryOpen(rowID);
            });
        }
        layout->addWidget(mark, 0, Qt::AlignTop);
    }
    stack->addWidget(line);

    // Tiles follow the order of the columns, not of the cells, and all attachment columns of the
    // row share one grid. A column without a cell in this row is skipped.
    std::vector<DocumentAttachmentTile> tiles;
    for (const DocumentColumn& column : item.definition.columns.value_or(std::vector<DocumentColumn>{})) {
        if (column.definition.type != DocumentComponentKind::attachments)
            continue;
        const auto cell = std::find_if(row.cells.begin(), row.cells.end(),
                                       [&](const DocumentCell& c) { return c.columnKey == column.key; });
        if (cell == row.cells.end())
            continue;
        // The item holds the attachments of all its rows together, so those of this cell are
        // picked out by id.
        std::vector<DocumentAttachment> details;
        for (const DocumentAttachment& attachment : item.attachments())
            if (attachment.cellId == cell->id)
                details.push_back(attachment);
        const std::vector<DocumentAttachmentTile> cellTiles =
            DocumentPresentation::attachmentTiles(cell->value, details, documentFieldOptions(m_inputs.options, cell->id));
        tiles.insert(tiles.end(), cellTiles.begin(), cellTiles.end());
    }
    if (!tiles.empty()) {
        // The grid's label is the row's title as the first row would read it.
        auto* grid = new DocumentAttachmentGrid(m_environment, DocumentPresentation::rowSummary(item, row, 0, options).title,
                                                tiles, m_inputs.actions.evidence, entry);
        grid->setContentsMargins(16, 0, 0, 0);
        stack->addWidget(grid);
    }
    return entry;
}

// One row at most carries the mark: a tap on the marked row clears it, and a tap on another row
// moves it there.
void DocumentRepeatableGroup::toggleMark(const QUuid& rowID)
{
    if (!canRemoveAny())
        return;
    if (m_deletionCandidate == rowID)
        m_deletionCandidate.reset();
    else
        m_deletionCandidate = rowID;
    refresh();
}

void DocumentRepeatableGroup::remove(const QUuid& rowID)
{
    const bool hadMark = m_deletionCandidate.has_value();
    m_deletionCandidate.reset();
    // Runs on every way out, so the chip loses its mark even when the removal is refused. The
    // refresh is queued so that it does not replace entries while the action's handler is still
    // running.
    const auto refreshMark = qScopeGuard([this, hadMark] {
        if (hadMark)
            QMetaObject::invokeMethod(this, &DocumentRepeatableGroup::refresh, Qt::QueuedConnection);
    });
    if (!m_inputs.editable)
        return;
    const std::vector<DocumentRow>& rows = m_inputs.item.rows;
    if (std::none_of(rows.begin(), rows.end(), [&](const DocumentRow& r) { return r.id == rowID; }))
        return;
    if (!canRemoveAny())
        return;
    // Sends the revision of the value shown here along with the ids. The group's own rows stay as
    // they are.
    if (m_inputs.actions.change)
        m_inputs.actions.change(DocumentChange::RemoveRow{m_inputs.item.id, rowID, m_inputs.item.valueRevision});
}

// Finds the row that holds the focused cell and opens it with that cell as the edit request. If no
// row holds it, whatever was open stays open.
void DocumentRepeatableGroup::openFocusedRow()
{
    const std::optional<DocumentFieldFocus>& focus = m_inputs.focus;
    if (!focus || !focus->opensEditor || !focus->cellID)
        return;
    for (const DocumentRow& row : rows()) {
        for (const DocumentCell& cell : row.cells) {
            if (cell.id == *focus->cellID) {
                open(OpenRow{row.id, DocumentEntryEditRequest{cell.id, focus->requestID}});
                return;
            }
        }
    }
}

// Another row gets a fresh page, while the same row keeps its page and only receives the new
// request. The row is stored before updatePage, which reads it from the member.
void DocumentRepeatableGroup::open(const OpenRow& row)
{
    if (m_openRow && m_openRow->id != row.id)
        closePage();
    m_openRow = row;
    updatePage();
}

// The members are cleared and the handler disconnected before the sheet is dismissed, so a late
// finished signal cannot wipe the state of a row opened right afterwards.
void DocumentRepeatableGroup::closePage()
{
    m_openRow.reset();
    if (m_sheet) {
        KestraneSheetFrame* sheet = m_sheet;
        m_sheet = nullptr;
        m_page = nullptr;
        sheet->disconnect(this);
        sheet->dismiss();
    }
}

// Creates the page for the open row, or feeds the existing one. It returns early when no row is
// open or the row is not among the inputs.
void DocumentRepeatableGroup::updatePage()
{
    if (!m_openRow)
        return;
    const std::vector<DocumentRow>& rows = m_inputs.item.rows;
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const DocumentRow& r) { return r.id == m_openRow->id; });
    if (row == rows.end())
        return;
    // The page sits in a sheet that belongs to the window, so its close callback checks that this
    // group still exists.
    QPointer<DocumentRepeatableGroup> self(this);
    DocumentEntryPage::Inputs page{m_inputs.item,    *row, int(rows.size()), m_inputs.editable, m_inputs.options,
                                   m_openRow->editRequest, m_inputs.actions,
                                   [self] {
                                       if (self)
                                           self->closePage();
                                   }};
    // Reusing the page keeps its widget and sheet in place; only the inputs and the title change.
    if (m_page) {
        m_page->setInputs(std::move(page));
        if (m_sheet)
            m_sheet->setTitle(m_inputs.item.title);
        return;
    }
    // The page draws with this view's palette and evidence controller.
    m_page = new DocumentEntryPage(m_environment, std::move(page));
    KestraneSheetFrame::Options options;
    options.size = KestraneSheetSize::full;
    options.environment = m_environment;
    m_sheet = new KestraneSheetFrame(m_page, m_inputs.item.title, std::move(options), window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Covers a sheet closed by the user. It is deleted on close, so the group must forget it and
    // its page here, or the next open would update a page that is gone.
    connect(m_sheet, &QDialog::finished, this, [this] {
        m_openRow.reset();
        m_sheet = nullptr;
        m_page = nullptr;
    });
    // Returns at once instead of waiting for the sheet to close, so the clean-up happens in the
    // finished handler.
    m_sheet->open();
}

// Returns the whole entry, attachments included, or null when the row is not listed.
QWidget* DocumentRepeatableGroup::lineForRow(const QUuid& rowID) const
{
    for (const auto& [id, entry] : m_entries) {
        Q_UNUSED(id);
        if (entry.row.id == rowID)
            return entry.widget;
    }
    return nullptr;
}

// Cells have no widget of their own here, so the entry of the row that holds the cell stands in
// for it; null if there is none.
QWidget* DocumentRepeatableGroup::lineForCell(const QUuid& cellID) const
{
    for (const auto& [id, entry] : m_entries) {
        Q_UNUSED(id);
        for (const DocumentCell& cell : entry.row.cells)
            if (cell.id == cellID)
                return entry.widget;
    }
    return nullptr;
}

} // namespace KestraneDocumentsViews
