/*
 * Shows a pair of hour and minute columns as one clickable field and edits them as a single time
 * of day in a sheet. A click, or a focus request that asks for editing, leads to openEditor, which
 * copies the pair, the row and a starting time into an editor inside the sheet. The editor turns
 * the chosen time into changes through the pair, checks their numbers against the column ranges,
 * then hands them to the host's action and dismisses. The field stores no answer itself: new
 * values arrive through setInputs, and refresh redraws from them. Both sides read and build times
 * in the environment's document time zone.
 */
#include <KestraneDocumentsViews/DocumentFields/DocumentClockField.h>

#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldParts.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentViewActions.h>
#include <KestraneDocumentsViews/SheetKit/DocumentButtonStyles.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

using namespace KestraneDocuments;

namespace DocumentClockFieldDetail {

// Picked times are all placed on this one day, so choosing 09:30 builds the same date and time
// whichever day the editor is opened.
const QDate clockDay(2001, 1, 1);

} // namespace DocumentClockFieldDetail

// The editor works on its own copies of the pair, the draft and both callbacks, so it does not
// depend on the field's inputs staying the same while it is open.
DocumentClockEditor::DocumentClockEditor(const DocumentEnvironment& environment, const QUuid& itemID, DocumentClockPair pair,
                                         ClockDraft draft, DocumentChangesAction change, std::function<void()> dismiss,
                                         QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_itemID(itemID)
    , m_pair(std::move(pair))
    , m_draft(std::move(draft))
    , m_change(std::move(change))
    , m_dismiss(std::move(dismiss))
    , m_selection(m_draft.selection)
{
    using namespace DocumentClockFieldDetail;
    setObjectName(QStringLiteral("document.clock-editor"));
    const DocumentTheme& theme = m_environment.documentTheme;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    m_picker = new QTimeEdit(this);
    m_picker->setObjectName(QStringLiteral("document.clock-picker"));
    m_picker->setAccessibleName(m_pair.label());
    m_picker->setDisplayFormat(QStringLiteral("HH:mm"));
    // Set before timeChanged is connected, so filling the picker does not replace the draft's
    // selection. Until the user changes the time, Save sends the draft's date and time as they
    // came.
    m_picker->setTime(m_selection.toTimeZone(m_environment.documentTimeZone).time());
    connect(m_picker, &QTimeEdit::timeChanged, this, [this](const QTime& time) {
        // Only the hour and minute are carried over, so seconds become zero.
        m_selection = QDateTime(DocumentClockFieldDetail::clockDay, QTime(time.hour(), time.minute()),
                                m_environment.documentTimeZone);
    });
    column->addWidget(m_picker, 0, Qt::AlignLeft);
    if (m_pair.hour.definition.instructions)
        column->addWidget(documentFieldText(*m_pair.hour.definition.instructions, DocumentTextStyle::subheadline(), theme.secondary,
                                    QStringLiteral("document.clock.instructions"), this));
    m_errorLabel = documentFieldText(QString(), DocumentTextStyle::body(), theme.error, QStringLiteral("document.clock.error"), this);
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);

    auto* save = new DocumentPrimaryButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("document.clock.save"));
    connect(save, &QAbstractButton::clicked, this, [this] { this->save(m_selection); });
    column->addWidget(save);
    const std::optional<DocumentClockPair::Cells> cells = m_pair.cells(m_draft.row);
    // Clearing is offered as soon as either half holds something other than unanswered, so a
    // half-filled pair can be cleared too. The check runs once, against the row copied when the
    // editor opened.
    if (cells
        && (cells->hour.value.state != DocumentValueState::unanswered
            || cells->minute.value.state != DocumentValueState::unanswered)) {
        auto* clear = new DocumentQuietButton(QStringLiteral("Clear answer"), this);
        clear->setObjectName(QStringLiteral("document.clock.clear"));
        connect(clear, &QAbstractButton::clicked, this, [this] { this->save(std::nullopt); });
        column->addWidget(clear);
    }
    // Both columns must allow it, because the same value is written to the hour and the minute
    // together. It goes straight to finish, since a null value has no number to check against a
    // range.
    if (m_pair.hour.definition.allowsNotApplicable && m_pair.minute.definition.allowsNotApplicable) {
        auto* notApplicable = new DocumentQuietButton(QStringLiteral("Not applicable"), this);
        notApplicable->setObjectName(QStringLiteral("document.clock.not-applicable"));
        connect(notApplicable, &QAbstractButton::clicked, this, [this] {
            const DocumentValue value{DocumentValueState::notApplicable, DocumentJSON::null()};
            finish(m_pair.changes(m_itemID, m_draft.row, {value, value}));
        });
        column->addWidget(notApplicable);
    }
    column->addWidget(documentFieldText(QStringLiteral("Your edit stays in place when new information arrives. Conflicting "
                                               "suggestions are offered for review."),
                                DocumentTextStyle::caption(), theme.secondary, QStringLiteral("document.clock.note"), this));
    column->addStretch(1);
}

void DocumentClockEditor::setSelection(const QDateTime& selection)
{
    // The picker goes first: its timeChanged handler rebuilds m_selection on the fixed day, and
    // the assignment below then puts back the exact date and time passed in. In the other order
    // that would be lost.
    m_picker->setTime(selection.toTimeZone(m_environment.documentTimeZone).time());
    m_selection = selection;
}

// Passing no selection is how Clear answer arrives here. Nothing is sent to the host until every
// checked number is in range, so a failed check leaves the editor open with its message and no
// half-applied time.
void DocumentClockEditor::save(const std::optional<QDateTime>& selection)
{
    const std::vector<DocumentChange> changes =
        m_pair.changes(m_itemID, m_draft.row, selection, m_environment.documentTimeZone);
    // Matched to the changes by index, so this relies on the pair returning the hour's change
    // first and the minute's second.
    const DocumentColumn* columns[] = {&m_pair.hour, &m_pair.minute};
    for (std::size_t index = 0; index < changes.size() && index < 2; ++index) {
        const auto* set = changes[index].as<DocumentChange::SetValue>();
        const std::optional<double> number = set ? set->value.data.numberValue() : std::nullopt;
        if (!number)
            continue;
        const DocumentDefinition& definition = columns[index]->definition;
        // Both limits are inclusive and optional. With an hour maximum of 17, a first change
        // carrying 17 passes, while 18 shows the message and returns before finish.
        if ((definition.minimum && *number < *definition.minimum) || (definition.maximum && *number > *definition.maximum)) {
            m_error = QStringLiteral("Choose a time within the allowed range.");
            m_errorLabel->setText(*m_error);
            m_errorLabel->show();
            return;
        }
    }
    finish(changes);
}

void DocumentClockEditor::finish(const std::vector<DocumentChange>& changes)
{
    // Dismissing deletes this editor: hold what runs after it.
    DocumentChangesAction change = m_change;
    std::function<void()> dismiss = m_dismiss;
    if (change)
        change(changes);
    if (dismiss)
        dismiss();
}

DocumentClockField::DocumentClockField(const DocumentEnvironment& environment, Inputs inputs, QWidget* parent)
    : QAbstractButton(parent)
    , m_environment(environment)
    , m_inputs(std::move(inputs))
{
    using namespace DocumentClockFieldDetail;
    const DocumentTheme& theme = m_environment.documentTheme;
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(4);
    m_stack = stack;
    m_label = documentFieldText(QString(), DocumentTextStyle::caption(), theme.secondary, QStringLiteral("document.clock.label"), this);
    m_display = documentFieldText(QString(), DocumentTextStyle::body(), theme.text, QStringLiteral("document.clock.value"), this);
    m_marker = documentFieldText(QString(), DocumentTextStyle::caption(), theme.error, QStringLiteral("document.clock.marker"), this);
    stack->addWidget(m_label);
    stack->addWidget(m_display);
    stack->addWidget(m_marker);
    setMinimumHeight(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_inputs.editable)
            openEditor();
    });
    refresh();
    openFocused();
}

// The sheet is opened on the window rather than inside this field, so it is closed here.
// Disconnecting first keeps its finished handler from running against a field that is being
// destroyed.
DocumentClockField::~DocumentClockField()
{
    if (m_sheet) {
        m_sheet->disconnect(this);
        m_sheet->dismiss();
    }
}

KestraneSheetFrame* DocumentClockField::editorSheet() const
{
    return m_sheet;
}

void DocumentClockField::setInputs(Inputs inputs)
{
    // Compared before the move below overwrites the old focus. Opening waits until after refresh,
    // so a newly requested editor is built from the new inputs.
    const bool focusChanged = inputs.focus != m_inputs.focus;
    m_inputs = std::move(inputs);
    refresh();
    // An open editor's title bar follows a renamed field.
    if (m_sheet)
        m_sheet->setTitle(m_inputs.pair.label());
    if (focusChanged)
        openFocused();
}

void DocumentClockField::setCaptureActive(bool active)
{
    if (active == m_environment.documentCaptureActive)
        return;
    m_environment.documentCaptureActive = active;
    refresh();
}

// Only the unanswered state counts as missing, so a required half marked not applicable is
// satisfied. Without cells for the row, one required column is enough. For example, with both
// required, an answered hour and an unanswered minute still need an answer.
bool DocumentClockField::needsAnswer() const
{
    const DocumentClockPair& pair = m_inputs.pair;
    const std::optional<DocumentClockPair::Cells> cells = pair.cells(m_inputs.row);
    if (!cells)
        return pair.hour.definition.required || pair.minute.definition.required;
    if (pair.hour.definition.required && cells->hour.value.state == DocumentValueState::unanswered)
        return true;
    if (pair.minute.definition.required)
        return cells->minute.value.state == DocumentValueState::unanswered;
    return false;
}

// A focus that opens the editor does not highlight; only one that merely points at the hour or
// minute cell does.
bool DocumentClockField::highlighted() const
{
    const std::optional<DocumentClockPair::Cells> cells = m_inputs.pair.cells(m_inputs.row);
    const std::optional<DocumentFieldFocus>& focus = m_inputs.focus;
    return cells && focus && !focus->opensEditor && focus->cellID
        && (*focus->cellID == cells->hour.id || *focus->cellID == cells->minute.id);
}

// The focused cell's id wins while highlighted, so a focus on the minute can be found by that id.
// Otherwise the hour cell stands for the pair, and the row's id is used when there are no cells.
QUuid DocumentClockField::identity() const
{
    std::optional<QUuid> id;
    if (highlighted())
        id = m_inputs.focus->cellID;
    else if (const std::optional<DocumentClockPair::Cells> cells = m_inputs.pair.cells(m_inputs.row))
        id = cells->hour.id;
    return id.value_or(m_inputs.row.id);
}

QString DocumentClockField::displayText() const
{
    return m_inputs.pair.display(m_inputs.row, QLocale(), m_environment.documentTimeZone);
}

void DocumentClockField::refresh()
{
    using namespace DocumentClockFieldDetail;
    const DocumentTheme& theme = m_environment.documentTheme;
    const bool active = m_environment.documentCaptureActive;
    m_stack->setContentsMargins(active ? 8 : 0, 6, active ? 8 : 0, 6);
    const bool needs = needsAnswer();
    const QString label = m_inputs.pair.label();
    const QString display = displayText();
    m_label->setText(label);
    m_display->setText(display);
    // During a capture a missing answer is shown in the ordinary text colour, and the marker below
    // turns to the quieter "Not provided".
    setDocumentFieldTextColor(m_display, needs && !active ? theme.error : theme.text);
    m_marker->setVisible(needs);
    m_marker->setText(active ? QStringLiteral("Not provided") : QStringLiteral("Required \u00b7 not answered"));
    setDocumentFieldTextColor(m_marker, active ? theme.secondary : theme.error);
    setEnabled(m_inputs.editable);
    setObjectName(QStringLiteral("document.clock.") + documentIdentifierID(m_inputs.row.id) + QLatin1Char('.')
                  + m_inputs.pair.hour.key);
    setAccessibleName(label);
    DocumentAccessibility::setValue(this, display);
    DocumentAccessibility::setHint(this, m_inputs.editable ? QStringLiteral("Edit this time") : QString());
    // Set again on every refresh because the identity follows the focus and the row.
    setProperty("scrollIdentity", identity());
    update();
}

QSize DocumentClockField::sizeHint() const
{
    // Only the height has a floor: a layout hint 44 high becomes 60, one 72 high stays 72, and the
    // width is left alone.
    return layout() ? layout()->sizeHint().expandedTo(QSize(0, 60)) : QSize(200, 60);
}

// The child labels draw the text, so only the highlight is painted here.
void DocumentClockField::paintEvent(QPaintEvent*)
{
    if (!highlighted())
        return;
    const DocumentTheme& theme = m_environment.documentTheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Inset by 1 because the 2-wide pen is centred on the path; without it the outer half of the
    // straight edges would be cut off.
    shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    painter.fillPath(shape, theme.inset);
    painter.setPen(QPen(theme.quiet, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(shape);
}

void DocumentClockField::openEditor()
{
    // One sheet at a time: a second click while it is open does nothing.
    if (!m_inputs.editable || m_sheet)
        return;
    const QTimeZone& zone = m_environment.documentTimeZone;
    const std::optional<QDateTime> current = m_inputs.pair.date(m_inputs.row, zone);
    // An unanswered pair starts at the current time in the document's zone, and pressing Save
    // without touching the picker submits that time.
    m_draft = ClockDraft{m_inputs.row, current.value_or(QDateTime::currentDateTime().toTimeZone(zone))};
    QPointer<DocumentClockField> self(this);
    // Holds a guarded pointer, since the host's change action runs before this and may have
    // removed the field.
    auto dismiss = [self] {
        if (self && self->m_sheet)
            self->m_sheet->dismiss();
    };
    m_editor = new DocumentClockEditor(m_environment, m_inputs.itemID, m_inputs.pair, *m_draft, m_inputs.change, dismiss);
    KestraneSheetFrame::Options options;
    options.size = KestraneSheetSize::halfThenFull;
    options.closeIdentifier = QStringLiteral("document.clock.close");
    options.environment = m_environment;
    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(m_editor);
    m_sheet = new KestraneSheetFrame(scroll, m_inputs.pair.label(), std::move(options), window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Clearing these when the sheet finishes, however it was closed, is what lets openEditor run
    // again.
    connect(m_sheet, &QDialog::finished, this, [this] {
        m_draft.reset();
        m_sheet = nullptr;
        m_editor = nullptr;
    });
    m_sheet->open();
}

void DocumentClockField::openFocused()
{
    const std::optional<DocumentFieldFocus>& focus = m_inputs.focus;
    if (!m_inputs.editable || !focus || !focus->opensEditor || focus->requestID == m_handledEditRequest || !focus->cellID)
        return;
    const std::optional<DocumentClockPair::Cells> cells = m_inputs.pair.cells(m_inputs.row);
    if (!cells || (*focus->cellID != cells->hour.id && *focus->cellID != cells->minute.id))
        return;
    // Recorded so that later inputs carrying the same request do not reopen an editor the user has
    // closed; a new request id opens it again.
    m_handledEditRequest = focus->requestID;
    openEditor();
}

} // namespace KestraneDocumentsViews
