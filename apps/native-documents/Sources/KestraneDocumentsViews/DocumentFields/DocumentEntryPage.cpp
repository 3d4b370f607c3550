/*
 * Shows one row's cells as a column of fields and turns edits into changes for the callbacks in
 * its inputs. The constructor builds the fixed frame once; refresh then fills it, and runs again
 * on each setInputs, reusing widgets through m_columns, which is keyed by column key. Edits leave
 * through the actions without altering m_inputs, so the page takes new values only when new inputs
 * arrive. Removal goes from askRemoval through an alert to confirmRemoval, which checks the inputs
 * again before it sends the change and calls done.
 */
#include <KestraneDocumentsViews/DocumentFields/DocumentEntryPage.h>

#include <KestraneDocuments/DocumentPresentation/DocumentClockPair.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceLinks.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentClockField.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldView.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>

#include <KestraneDesignSystem/KestraneAlert.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneDocumentsViews {

using namespace KestraneDocuments;

namespace DocumentEntryPageDetail {

QPushButton* entryHeaderButton(const QString& symbol, const QString& label, const QColor& tint, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setFixedSize(44, 44);
    button->setIcon(QIcon(QPixmap::fromImage(KestraneSymbol::image(symbol, 40, tint))));
    button->setIconSize(QSize(20, 20));
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setProperty("symbol", symbol);
    return button;
}

} // namespace DocumentEntryPageDetail

DocumentEntryPage::DocumentEntryPage(const DocumentEnvironment& environment, Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_inputs(std::move(inputs))
{
    using namespace DocumentEntryPageDetail;
    setObjectName(QStringLiteral("document.entry-page"));
    const DocumentTheme& theme = m_environment.documentTheme;
    setAutoFillBackground(true);
    QPalette page = palette();
    // The page fills its own background, so a fully transparent canvas colour would let whatever
    // lies behind show through; white stands in for it.
    page.setColor(QPalette::Window, theme.canvas.alpha() == 0 ? QColor(Qt::white) : theme.canvas);
    page.setColor(QPalette::WindowText, theme.text);
    page.setColor(QPalette::Highlight, theme.action);
    setPalette(page);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(8, 0, 8, 0);
    QPushButton* back = entryHeaderButton(QStringLiteral("chevron.left"), QStringLiteral("Back"), theme.action, this);
    back->setObjectName(QStringLiteral("document.row-back"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (m_inputs.done)
            m_inputs.done();
    });
    header->addWidget(back);
    header->addStretch(1);
    // The label is empty here because the accessible name contains the item's noun; refresh sets
    // it whenever the inputs change.
    QPushButton* remove = entryHeaderButton(QStringLiteral("trash"), QString(), theme.action, this);
    remove->setObjectName(QStringLiteral("document.row-remove"));
    connect(remove, &QPushButton::clicked, this, &DocumentEntryPage::askRemoval);
    m_remove = remove;
    header->addWidget(remove);
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("document.entry-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 0, 20, 24);
    stack->setSpacing(0);
    m_title = new QLabel(content);
    m_title->setObjectName(QStringLiteral("document.entry.title"));
    // Named after the item's title, the document's own text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(DocumentTextStyle::title2(QFont::DemiBold));
    m_title->setContentsMargins(0, 0, 0, 10);
    m_title->setWordWrap(true);
    stack->addWidget(m_title);
    m_fields = new QVBoxLayout();
    m_fields->setSpacing(0);
    stack->addLayout(m_fields);
    m_evidence = new DocumentEvidenceLinks(m_environment, {}, {}, content);
    m_evidence->setContentsMargins(0, 8, 0, 0);
    stack->addWidget(m_evidence, 0, Qt::AlignLeft);
    stack->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    // This has to come last: refresh writes to m_title, m_remove, m_fields and m_evidence without
    // checking that they exist.
    refresh();
}

void DocumentEntryPage::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    refresh();
}

void DocumentEntryPage::setCaptureActive(bool active)
{
    // Stored as well as passed on, because refresh hands m_environment to the widgets it makes
    // later. Those already made hold their own state and are told one by one below.
    m_environment.documentCaptureActive = active;
    for (const auto& [key, shown] : m_columns) {
        Q_UNUSED(key);
        if (auto* clock = qobject_cast<DocumentClockField*>(shown.widget))
            clock->setCaptureActive(active);
        else if (auto* field = qobject_cast<DocumentFieldView*>(shown.widget))
            field->setCaptureActive(active);
    }
    m_evidence->setCaptureActive(active);
}

QString DocumentEntryPage::noun() const
{
    return DocumentPresentation::entryNoun(m_inputs.item.title);
}

// True from the moment askRemoval creates the alert until its finished signal clears the pointer.
bool DocumentEntryPage::confirmsRemoval() const
{
    return m_confirmation != nullptr;
}

KestraneMac::KestraneAlert* DocumentEntryPage::removalConfirmation() const
{
    return m_confirmation;
}

// The count must not fall below the minimum after the removal. With minRows 1, a rowCount of 2
// gives true and a rowCount of 1 gives false. Without minRows the bound is 0, so even the last row
// can go.
bool DocumentEntryPage::removable() const
{
    return m_inputs.editable && m_inputs.rowCount > m_inputs.item.definition.minRows.value_or(0);
}

// Null for an unknown key, for a column without a cell in the row, and for the minute column of a
// clock field, which is kept under the hour column's key.
QWidget* DocumentEntryPage::columnWidget(const QString& key) const
{
    const auto found = m_columns.find(key);
    return found == m_columns.end() ? nullptr : found->second.widget;
}

// Matches widgets to columns in one pass. A shown column takes its former entry out of m_columns
// and is recorded in next, so whatever remains in m_columns afterwards belongs to columns no
// longer shown and is disposed of. For the columns hour, minute and note, where the pair finds its
// cells, hour yields a clock field at index 0, minute is skipped and note yields a field at index
// 1.
void DocumentEntryPage::refresh()
{
    const QString noun = this->noun();
    m_title->setText(noun.isEmpty() ? QString() : noun.left(1).toUpper() + noun.mid(1));
    m_remove->setVisible(removable());
    m_remove->setAccessibleName(QStringLiteral("Remove ") + noun);

    const DocumentItem& item = m_inputs.item;
    const DocumentRow& row = m_inputs.row;
    const std::vector<DocumentColumn> columns = item.definition.columns.value_or(std::vector<DocumentColumn>{});
    const std::vector<DocumentClockPair> pairs = DocumentClockPair::pairs(columns);
    std::map<QString, Shown> next;
    int index = 0;
    for (const DocumentColumn& column : columns) {
        const auto pair = std::find_if(pairs.begin(), pairs.end(),
                                       [&](const DocumentClockPair& p) { return p.hour.key == column.key; });
        // The minute column is skipped only if the pair finds its cells in this row. Otherwise
        // hour and minute are treated as ordinary columns, and whichever has a cell gets a field
        // of its own.
        const bool minuteOfPair = std::any_of(pairs.begin(), pairs.end(), [&](const DocumentClockPair& p) {
            return p.minute.key == column.key && p.cells(row).has_value();
        });
        const auto cell = std::find_if(row.cells.begin(), row.cells.end(),
                                       [&](const DocumentCell& c) { return c.columnKey == column.key; });
        Shown shown;
        if (pair != pairs.end() && pair->cells(row)) {
            shown.kind = QStringLiteral("clock");
            shown.id = pair->cells(row)->hour.id;
        } else if (minuteOfPair || cell == row.cells.end()) {
            continue;
        } else {
            shown.kind = QStringLiteral("field");
            shown.id = cell->id;
        }
        Shown existing;
        if (const auto found = m_columns.find(column.key); found != m_columns.end()) {
            existing = found->second;
            m_columns.erase(found);
        }
        // A widget is kept only for the same kind and the same cell id, so state held for one cell
        // is not carried over to another. Deletion is deferred because an edit in this very widget
        // may have led to the refresh, and its handler still has to return.
        if (existing.widget && (existing.kind != shown.kind || existing.id != shown.id)) {
            existing.widget->hide();
            existing.widget->deleteLater();
            existing.widget = nullptr;
        }
        if (shown.kind == QStringLiteral("clock")) {
            DocumentClockField::Inputs clock;
            clock.itemID = item.id;
            clock.row = row;
            clock.pair = *pair;
            // The wrapper assigned to change below is never empty itself, so a missing
            // changeValues action has to be reflected here: the clock is then not editable.
            clock.editable = m_inputs.editable && bool(m_inputs.actions.changeValues);
            clock.change = [changeValues = m_inputs.actions.changeValues](const std::vector<DocumentChange>& changes) {
                if (changeValues)
                    changeValues(changes);
            };
            if (auto* field = qobject_cast<DocumentClockField*>(existing.widget))
                field->setInputs(std::move(clock));
            else
                existing.widget = new DocumentClockField(m_environment, std::move(clock), this);
        } else {
            DocumentFieldInputs field;
            field.label = column.label;
            field.definition = column.definition;
            field.value = cell->value;
            field.revision = cell->revision;
            field.editable = m_inputs.editable;
            field.options = documentFieldOptions(m_inputs.options, cell->id);
            if (m_inputs.editRequest && m_inputs.editRequest->cellID == cell->id)
                field.editRequest = m_inputs.editRequest->requestID;
            field.bare = true;
            field.accessibilityLabel = column.label;
            for (const DocumentAttachment& attachment : item.attachments())
                if (attachment.cellId == cell->id)
                    field.attachments.push_back(attachment);
            field.openEvidence = m_inputs.actions.evidence;
            // The action and the ids are captured by value, since item, row and cell refer into
            // m_inputs, which the next setInputs replaces while the field may live on. The
            // revision comes from the field along with the value.
            field.change = [change = m_inputs.actions.change, itemID = item.id, rowID = row.id,
                            cellID = cell->id](const DocumentValue& value, std::int64_t revision) {
                if (change)
                    change(DocumentChange::SetValue{itemID, rowID, cellID, revision, value, std::nullopt});
            };
            if (auto* view = qobject_cast<DocumentFieldView*>(existing.widget)) {
                view->setInputs(std::move(field));
            } else {
                auto* created = new DocumentFieldView(m_environment, std::move(field), this);
                // Naming the widget once is enough: a cell with another id gets a new widget
                // above.
                created->setObjectName(QStringLiteral("document.cell.") + documentIdentifierID(cell->id));
                existing.widget = created;
            }
        }
        existing.kind = shown.kind;
        existing.id = shown.id;
        // Widgets being deleted still occupy places in the layout, so position is checked against
        // index and not assumed. If A goes from A, B, C, then B is found at 1 instead of 0 and
        // moved, giving B, A, C; C is found at 2 instead of 1 and moved, giving B, C, A with A
        // hidden. A new widget has index -1 and is always inserted.
        if (m_fields->indexOf(existing.widget) != index) {
            m_fields->removeWidget(existing.widget);
            m_fields->insertWidget(index, existing.widget);
        }
        existing.widget->show();
        ++index;
        next[column.key] = existing;
    }
    for (auto& [key, gone] : m_columns) {
        Q_UNUSED(key);
        if (gone.widget) {
            gone.widget->hide();
            gone.widget->deleteLater();
        }
    }
    m_columns = std::move(next);

    std::vector<DocumentEvidence> rowEvidence;
    for (const DocumentEvidence& evidence : item.evidence) {
        // Evidence counts as the row's own if it names the row itself or one of the row's cells.
        const bool ofRow = evidence.rowId == row.id
            || (evidence.cellId && std::any_of(row.cells.begin(), row.cells.end(),
                                               [&](const DocumentCell& c) { return c.id == *evidence.cellId; }));
        if (ofRow)
            rowEvidence.push_back(evidence);
    }
    m_evidence->setVisible(!rowEvidence.empty());
    m_evidence->setSources(std::move(rowEvidence));
}

void DocumentEntryPage::askRemoval()
{
    // One question at a time: a second request while the alert exists would replace the pointer
    // and leave two alerts open.
    if (m_confirmation)
        return;
    const QString noun = this->noun();
    m_confirmation = new KestraneMac::KestraneAlert(this);
    m_confirmation->setObjectName(QStringLiteral("document.row-remove.confirmation"));
    m_confirmation->setWindowTitle(QStringLiteral("Remove this ") + noun + QStringLiteral("?"));
    m_confirmation->setText(QStringLiteral("Remove this ") + noun + QStringLiteral("?"));
    m_confirmation->setInformativeText(QStringLiteral("Only this entry will be removed. Other entries stay unchanged."));
    QPushButton* remove = m_confirmation->addButton(QStringLiteral("Remove"), KestraneMac::KestraneAlert::Role::destructive,
                                                    QStringLiteral("document.row-remove.confirm"));
    m_confirmation->addButton(QStringLiteral("Cancel"), KestraneMac::KestraneAlert::Role::reject,
                              QStringLiteral("document.row-remove.cancel"));
    // The alert deletes itself on closing, so m_confirmation is a QPointer and nothing here
    // deletes it.
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    // Closed by either button or by the window: the question is over.
    connect(m_confirmation, &QDialog::finished, this, [this] { m_confirmation = nullptr; });
    connect(m_confirmation, &KestraneMac::KestraneAlert::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
        // Queued so that the alert finishes handling its click first. confirmRemoval calls done,
        // which may dispose of this page and with it the alert, its child. If the page is gone
        // before the call is delivered, Qt drops it.
        if (clicked == remove)
            QMetaObject::invokeMethod(this, &DocumentEntryPage::confirmRemoval, Qt::QueuedConnection);
    });
    m_confirmation->open();
}

void DocumentEntryPage::confirmRemoval()
{
    // The row may have lost its removability while the question was open (a
    // removal elsewhere, editing turned off): ask the current inputs again.
    const bool present = std::any_of(m_inputs.item.rows.begin(), m_inputs.item.rows.end(),
                                     [&](const DocumentRow& r) { return r.id == m_inputs.row.id; });
    if (!removable() || !present)
        return;
    // Works on a copy because the change action may lead to setInputs, which replaces m_inputs, or
    // to the end of the page. The copy keeps done callable after that, and no member is touched
    // from here on. The change goes out before done, so the row's removal is requested before the
    // page is left.
    const Inputs inputs = m_inputs;
    if (inputs.actions.change)
        inputs.actions.change(DocumentChange::RemoveRow{inputs.item.id, inputs.row.id, inputs.item.valueRevision});
    if (inputs.done)
        inputs.done();
}

} // namespace KestraneDocumentsViews
