/*
 * Builds the editor for one document field, holds the edit in progress and turns it into a
 * DocumentValue for a save callback. The constructor seeds text, selection and date from the
 * current value, then build creates the one input that suits the field's type. Changes land in
 * m_text, m_selected or m_temporalDate, and updateDirty compares them with the starting state to
 * tell the sheet whether closing would lose work. Kinds with a single pick save as soon as a row
 * is tapped, while the others wait for the sheet's Save button, which calls submit. Saving sets
 * m_saved first, so one editor stores at most one value, and m_unavailable blocks saving
 * altogether.
 */
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldEditor.h>

#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>
#include <KestraneDocuments/DocumentPresentation/DocumentTemporal.h>
#include <KestraneDocumentsViews/DocumentAttachments/DocumentAttachmentViews.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldParts.h>
#include <KestraneDocumentsViews/SheetKit/DocumentButtonStyles.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDesignSystem/KestraneMnemonicText.h>

#include <KestraneFoundation/TextMetrics.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QAbstractButton>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace KestraneDocumentsViews {

using namespace KestraneDocuments;

namespace DocumentFieldEditorDetail {

// One message covers an unreadable number, a fraction in an integer field, a negative duration and
// a value beyond the field's bounds, because submit checks them in a single condition.
const QString rangeMessage = QStringLiteral("Enter a valid value within the allowed range.");
const QString lengthMessage = QStringLiteral("This text is too long.");

// Drives margins, spacing and alignment in build. Attachments also show a list of rows but are not
// in this set, so they keep the wider margins and left alignment of the typed inputs.
bool isCentred(DocumentComponentKind kind)
{
    return kind == DocumentComponentKind::checkbox || kind == DocumentComponentKind::singleSelect
        || kind == DocumentComponentKind::multiSelect || kind == DocumentComponentKind::reference;
}

// Kinds whose value is a list of rows. offersSave turns them away, so submit returns before its
// switch and cannot store them as plain text through the default case.
bool isGroup(DocumentComponentKind kind)
{
    return kind == DocumentComponentKind::table || kind == DocumentComponentKind::repeatableGroup;
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

bool isNumber(DocumentComponentKind kind)
{
    return kind == DocumentComponentKind::integer || kind == DocumentComponentKind::decimal
        || kind == DocumentComponentKind::duration;
}

// One option: its title centred on a plate of the editable colour while chosen.
class ChoiceRow final : public QAbstractButton {
public:
    ChoiceRow(const DocumentTheme& theme, const QString& title, bool selected, QWidget* parent)
        : QAbstractButton(parent), m_theme(theme)
    {
        setObjectName(QStringLiteral("document.field.choice"));
        // QAbstractButton reads an ampersand in its text as a shortcut marker, so the title is
        // stored in literal form. Sizing and painting go through shownTitle, and the accessible
        // name takes the title as it is.
        setText(KestraneMac::KestraneMnemonicText::literal(title));
        setAccessibleName(title);
        setCheckable(true);
        setChecked(selected);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The weight is chosen once, like the checked state. A change of selection is shown by
        // building new rows, not by updating this one.
        setFont(DocumentTextStyle::body(selected ? QFont::DemiBold : QFont::Normal));
    }
    QSize sizeHint() const override
    {
        // The 24 extra pixels are the 12 on each side that paintEvent keeps clear. The height has
        // a floor of 48: a text 20 high needs 36 and gets 48, one 40 high gets 56.
        const QSize text = fontMetrics().size(0, shownTitle());
        return {text.width() + 24, std::max(48, text.height() + 16)};
    }

protected:
    // A click on a checkable button normally flips its checked state. Doing nothing here keeps the
    // plate as the constructor set it, so a row looks chosen only when the editor rebuilds it that
    // way.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            QPainterPath plate;
            plate.addRoundedRect(QRectF(rect()), 12, 12);
            painter.fillPath(plate, m_theme.editable);
        }
        painter.setPen(m_theme.text);
        painter.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextWordWrap, shownTitle());
    }

private:
    QString shownTitle() const { return KestraneMac::KestraneMnemonicText::shown(text()); }

    DocumentTheme m_theme;
};

// One attachment to pick: its picture, title and caption, and a round mark.
class AttachmentChoiceRow final : public QAbstractButton {
public:
    AttachmentChoiceRow(const DocumentEnvironment& environment, const DocumentAttachmentTile& tile, const QString& title,
                        const std::optional<QString>& caption, bool selected, QWidget* parent)
        : QAbstractButton(parent), m_theme(environment.documentTheme), m_selected(selected)
    {
        setObjectName(QStringLiteral("document.field.attachment"));
        setProperty("mediaID", tile.id);
        setText(KestraneMac::KestraneMnemonicText::literal(title));
        setAccessibleName(caption ? title + QStringLiteral(", ") + *caption : title);
        // This button is not checkable, so assistive tools get the selected state as a value
        // instead. It is written once, like m_selected, and a toggle replaces the whole row.
        DocumentAccessibility::setValue(this, selected ? QStringLiteral("Selected") : QStringLiteral("Not selected"));
        setMinimumHeight(52);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(12);
        auto* image = new DocumentAttachmentImage(environment, tile, 44, this);
        image->setFixedSize(44, 44);
        // The picture and labels are child widgets lying over the button. Without this attribute
        // they would receive the mouse events, and a click on them might not press the row.
        image->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(image);
        auto* column = new QVBoxLayout();
        column->setSpacing(2);
        auto* titleLabel = documentFieldText(title, DocumentTextStyle::body(), m_theme.text,
                                            QStringLiteral("document.field.attachment-title"), this);
        titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(titleLabel);
        if (caption) {
            auto* captionLabel = documentFieldText(*caption, DocumentTextStyle::caption(), m_theme.secondary,
                                                  QStringLiteral("document.field.attachment-caption"), this);
            captionLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
            column->addWidget(captionLabel);
        }
        row->addLayout(column, 1);
        // Keeps the text column clear of the round mark, which paintEvent draws by hand and the
        // layout knows nothing about. The mark starts 24 pixels from the right edge, so changing
        // its size or place means changing this gap too.
        row->addSpacing(28);
    }
    QString markSymbol() const
    {
        return m_selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
    }
    QSize sizeHint() const override { return {280, 52}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Only the mark fades while the row is pressed, since the picture and labels are child
        // widgets that paint themselves.
        if (isDown())
            painter.setOpacity(0.7);
        // The mark is 22 square and centred vertically: in a row 52 high its top is at (52 - 22) /
        // 2 = 15.
        KestraneSymbol::paint(painter, markSymbol(), QRectF(width() - 24, (height() - 22) / 2.0, 22, 22),
                              m_selected ? m_theme.action : m_theme.secondary);
    }

private:
    DocumentTheme m_theme;
    bool m_selected;
};

} // namespace DocumentFieldEditorDetail

// Text is taken from a string first, then from a number; a value that is neither leaves it as the
// draft started. A number goes through numberText, so 3 is offered for editing as "3.0".
FieldDraft FieldDraft::make(const DocumentValue& value, std::int64_t revision, const DocumentDefinition& definition,
                            const DocumentFieldOptions& options, bool hidesLabel)
{
    FieldDraft draft;
    if (const std::optional<QString> string = value.data.string())
        draft.text = *string;
    else if (const std::optional<double> number = value.data.numberValue())
        draft.text = numberText(*number);
    draft.revision = revision;
    draft.value = value;
    draft.emptyMeasurement = value.state == DocumentValueState::unanswered
                                 ? QStringLiteral("Add answer")
                                 : DocumentPresentation::value(value, definition, options);
    draft.hidesLabel = hidesLabel;
    return draft;
}

// std::to_chars without a precision writes the shortest digits that read back as the same double,
// so opening and saving a number does not change it. That form fits well within 64 characters,
// which is why the error code is not examined.
QString FieldDraft::numberText(double number)
{
    char buffer[64];
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, number);
    std::string text(buffer, written.ptr);
    // Whole numbers get a decimal point: 3 is written "3" and becomes "3.0", while 0.5 and 1e+300
    // already hold a point or an exponent and stay as they are. The finite test comes first so
    // that "inf" does not become "inf.0".
    if (std::isfinite(number) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return QString::fromStdString(text);
}

// Accepts the text only if all of it is one number, with a point as decimal separator whatever the
// user's locale. "12.5" and "1e3" are read; "1,5", "12 ", " 12" and "+5" give nullopt. "inf" and
// "nan" do parse, so a caller has to test for finite values itself, as submit does.
std::optional<double> FieldDraft::readNumber(const QString& text)
{
    const std::string bytes = text.toStdString();
    if (bytes.empty())
        return std::nullopt;
    double number = 0;
    const char* end = bytes.data() + bytes.size();
    // from_chars stops at the first character it cannot use and still reports success, so "12abc"
    // reads as 12. Comparing the stop position with the end is what rejects such text.
    const std::from_chars_result read = std::from_chars(bytes.data(), end, number, std::chars_format::general);
    // A magnitude past the largest double reads as out of range, never as a number.
    if (read.ec != std::errc() || read.ptr != end)
        return std::nullopt;
    return number;
}

DocumentFieldEditor::DocumentFieldEditor(const DocumentEnvironment& environment, Inputs inputs, const QString& text,
                                         std::function<void(const DocumentValue&)> save, std::function<void()> cancel,
                                         QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_inputs(std::move(inputs))
    , m_save(std::move(save))
    , m_cancel(std::move(cancel))
    , m_startText(text)
    , m_text(text)
{
    setObjectName(QStringLiteral("document.field.editor"));
    setMinimumWidth(280);
    const DocumentComponentKind kind = m_inputs.definition.type;
    // When parse yields nothing, as an empty answer may, the picker starts at the current time in
    // the document's zone. submit stores from m_temporalDate whether or not the picker was
    // touched, so this fallback can become the answer.
    m_temporalDate = DocumentTemporal::parse(text, kind, m_environment.documentTimeZone)
                         .value_or(QDateTime::currentDateTime().toTimeZone(m_environment.documentTimeZone));
    std::vector<QString> strings = m_inputs.value.data.strings();
    // Attachment ids are put into the form that attachmentIDs returns before they enter the
    // selection, because the rows are matched and toggled by that form.
    if (kind == DocumentComponentKind::attachments)
        strings = DocumentPresentation::attachmentIDs(strings, m_inputs.options);
    m_selected = std::set<QString>(strings.begin(), strings.end());
    // Taken after the ids are converted, so the conversion alone does not count as an edit in
    // updateDirty.
    m_startSelected = m_selected;
    // Has to come last: build reads the inputs, the text, the date and the selection set up above.
    build();
}

// These kinds hold exactly one pick, so a tap completes the answer and a Save button would have
// nothing to add.
bool DocumentFieldEditor::commitsOnTap(DocumentComponentKind kind)
{
    return kind == DocumentComponentKind::checkbox || kind == DocumentComponentKind::singleSelect
        || kind == DocumentComponentKind::reference;
}

// Decides in three places whether Save exists: present adds the button, setUnavailable refreshes
// it and submit refuses to run without it. They must agree, so a new kind is classified here and
// not in the callers.
bool DocumentFieldEditor::offersSave() const
{
    const DocumentComponentKind kind = m_inputs.definition.type;
    return !commitsOnTap(kind) && !DocumentFieldEditorDetail::isGroup(kind);
}

const QString DocumentFieldEditor::unavailableNotice = QStringLiteral("This entry is no longer available.");

// The availability flag is read when the confirm is made and does not follow later changes, which
// is why setUnavailable builds a new one. The action holds a bare pointer, so the editor must live
// as long as the sheet can call it.
KestraneSheetConfirm DocumentFieldEditor::saveConfirm(DocumentFieldEditor* editor)
{
    return KestraneSheetConfirm{QStringLiteral("Save"), !editor->m_unavailable, false, QStringLiteral("document.field.save"),
                                [editor] { editor->submit(); }};
}

KestraneSheetFrame* DocumentFieldEditor::present(DocumentFieldEditor* editor, QWidget* over)
{
    KestraneSheetFrame::Options options;
    options.size = KestraneSheetSize::halfThenFull;
    if (editor->offersSave())
        options.confirm = saveConfirm(editor);
    options.closeIdentifier = QStringLiteral("document.field.close");
    options.onClose = [editor] {
        if (editor->m_cancel)
            editor->m_cancel();
    };
    options.environment = editor->m_environment;
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("document.field.scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the editor here, so the caller of present must not delete
    // it separately.
    scroll->setWidget(editor);
    auto* frame = new KestraneSheetFrame(scroll, editor->m_inputs.label, std::move(options), over ? over->window() : nullptr);
    // The sheet deletes itself once closed. The returned pointer is valid only until then, so a
    // caller that keeps it needs a guarded pointer or must drop it on close.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    // Typed text is never thrown away without asking.
    QObject::connect(editor, &DocumentFieldEditor::dirtyChanged, frame, &KestraneSheetFrame::setDirty);
    frame->open();
    return frame;
}

// Runs once, from the constructor. The column is filled in reading order: notice, instructions,
// input, error, then the buttons that store a value without an input. Only the input for the
// field's kind is made, and later code tests m_picker and m_choices to learn which one exists.
void DocumentFieldEditor::build()
{
    using namespace DocumentFieldEditorDetail;
    const DocumentComponentKind kind = m_inputs.definition.type;
    const DocumentTheme& theme = m_environment.documentTheme;
    const bool centred = isCentred(kind);
    m_column = new QVBoxLayout(this);
    m_column->setSpacing(centred ? 4 : 16);
    m_column->setContentsMargins(centred ? 16 : 20, 8, centred ? 16 : 20, 8);
    const Qt::Alignment alignment = centred ? Qt::AlignHCenter : Qt::AlignLeft;

    m_unavailableLabel = documentFieldText(unavailableNotice, DocumentTextStyle::subheadline(), theme.secondary,
                                           QStringLiteral("document.field.unavailable"), this);
    m_unavailableLabel->setAlignment(alignment);
    m_unavailableLabel->hide();
    m_column->addWidget(m_unavailableLabel);

    if (m_inputs.definition.instructions) {
        QLabel* instructions = documentFieldText(*m_inputs.definition.instructions, DocumentTextStyle::subheadline(),
                                                theme.secondary, QStringLiteral("document.field.instructions"), this);
        instructions->setAlignment(alignment);
        instructions->setContentsMargins(0, 0, 0, 8);
        m_column->addWidget(instructions);
    }

    switch (kind) {
    case DocumentComponentKind::note: {
        m_note = new QPlainTextEdit(m_text, this);
        m_note->setObjectName(QStringLiteral("document.field.text"));
        m_note->setAccessibleName(m_inputs.label);
        m_note->setMinimumHeight(160);
        m_note->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 12px; padding: 6px; }")
                                  .arg(theme.border.name(QColor::HexArgb)));
        // Connected after the text is loaded, so m_text keeps the exact starting string until the
        // first edit. From then on it is what toPlainText returns, where line breaks are plain
        // newlines.
        connect(m_note, &QPlainTextEdit::textChanged, this, [this] { setText(m_note->toPlainText()); });
        m_column->addWidget(m_note);
        break;
    }
    case DocumentComponentKind::date:
    case DocumentComponentKind::datetime: {
        m_picker = new QDateTimeEdit(this);
        m_picker->setObjectName(QStringLiteral("document.temporal-picker"));
        m_picker->setAccessibleName(m_inputs.label);
        m_picker->setCalendarPopup(true);
        m_picker->setDisplayFormat(kind == DocumentComponentKind::date ? QStringLiteral("d MMM yyyy")
                                                                       : QStringLiteral("d MMM yyyy HH:mm"));
        // The picker shows the wall-clock time of the zone; the instant is
        // read back in that zone.
        const QDateTime local = m_temporalDate.toTimeZone(m_environment.documentTimeZone);
        // Set before the signal is connected, so filling the picker does not rewrite
        // m_temporalDate. The date and time are copied without their zone, which makes the picker
        // show those digits as they are: 12:00 UTC in a document zone of UTC+2 appears as 14:00.
        m_picker->setDateTime(QDateTime(local.date(), local.time()));
        connect(m_picker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& shown) {
            // Reverses the step above by attaching the document's zone to the digits shown. With a
            // zone of UTC+2, choosing 15:00 gives the instant 13:00 UTC, whatever zone the
            // computer uses.
            m_temporalDate = QDateTime(shown.date(), shown.time(), m_environment.documentTimeZone);
            updateDirty();
        });
        m_column->addWidget(m_picker);
        break;
    }
    case DocumentComponentKind::integer:
    case DocumentComponentKind::decimal:
    case DocumentComponentKind::duration: {
        m_line = new QLineEdit(m_text, this);
        m_line->setObjectName(QStringLiteral("document.field.text"));
        m_line->setPlaceholderText(m_inputs.label);
        m_line->setAccessibleName(m_inputs.label);
        // textEdited fires for the user's typing and not for setText on the line edit. Code that
        // fills the line itself must therefore also update m_text, or submit will read the old
        // text.
        connect(m_line, &QLineEdit::textEdited, this, [this](const QString& text) { setText(text); });
        m_column->addWidget(m_line);
        if (m_inputs.definition.unit)
            m_column->addWidget(documentFieldText(*m_inputs.definition.unit, DocumentTextStyle::caption(), theme.secondary,
                                                 QStringLiteral("document.field.unit"), this));
        break;
    }
    case DocumentComponentKind::table:
    case DocumentComponentKind::repeatableGroup:
        // A list of rows has no text form: only clearing is offered here.
        break;
    default:
        // The remaining kinds choose from rows. They get a container of their own so that
        // rebuildChoices can swap all the rows at once and leave the rest of the column alone.
        m_choices = new QWidget(this);
        m_choices->setObjectName(QStringLiteral("document.field.choices"));
        m_column->addWidget(m_choices);
        rebuildChoices();
        break;
    }

    auto* errorRow = new QWidget(this);
    errorRow->setObjectName(QStringLiteral("document.field.error-row"));
    auto* errorLayout = new QHBoxLayout(errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    auto* triangle = new QLabel(errorRow);
    triangle->setPixmap(QPixmap::fromImage(KestraneSymbol::image(QStringLiteral("exclamationmark.triangle"), 16, theme.text)));
    errorLayout->addWidget(triangle);
    // The label must stay a direct child of the error row, because setError shows and hides the
    // row through the label's parent widget.
    m_errorLabel = documentFieldText(QString(), DocumentTextStyle::body(), theme.text, QStringLiteral("document.field.error"),
                                    errorRow);
    errorLayout->addWidget(m_errorLabel, 1);
    errorRow->hide();
    m_column->addWidget(errorRow);

    auto quietButton = [&](const QString& title, const QString& name, std::function<void()> action) {
        auto* button = new DocumentQuietButton(title, this);
        // setUnavailable looks these buttons up by object name, so the names passed below must
        // match the ones listed there.
        button->setObjectName(name);
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, theme.secondary);
        button->setPalette(palette);
        connect(button, &QAbstractButton::clicked, this, std::move(action));
        m_column->addWidget(button, 0, alignment);
    };
    // An unanswered field has nothing to clear. This is settled when the editor is built, and
    // setInputs does not add or remove the button later.
    if (m_inputs.value.state != DocumentValueState::unanswered) {
        if (centred)
            m_column->addSpacing(8);
        quietButton(QStringLiteral("Clear answer"), QStringLiteral("document.field.clear"), [this] {
            // Does not go through answer, which always marks the value as answered. The same three
            // conditions are therefore repeated here and in the next button.
            if (!m_saved && !m_unavailable && m_save) {
                m_saved = true;
                m_save(DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()});
            }
        });
    }
    if (m_inputs.definition.allowsNotApplicable)
        quietButton(QStringLiteral("Not applicable"), QStringLiteral("document.field.not-applicable"), [this] {
            if (!m_saved && !m_unavailable && m_save) {
                m_saved = true;
                m_save(DocumentValue{DocumentValueState::notApplicable, DocumentJSON::null()});
            }
        });
    // Takes up the spare height at the bottom, so a short field stays at the top of a tall sheet.
    m_column->addStretch(1);
}

// Takes fresh data while the editor is open. Typed text, the picked date and m_selected are left
// alone, so an edit in progress survives a refresh. Kinds that save on tap mark their row from the
// value in m_inputs, so those rows do follow a new value.
void DocumentFieldEditor::setInputs(Inputs inputs)
{
    // Has to be worked out before m_inputs is overwritten below. Rows are replaced only when
    // something they show has changed, since a rebuild also drops the keyboard focus of a row. A
    // new retryChoices does not count, because the Retry button looks it up when clicked.
    const bool choicesChanged = !(inputs.options.references == m_inputs.options.references)
        || !(inputs.options.attachments == m_inputs.options.attachments)
        || inputs.options.attachmentAliases != m_inputs.options.attachmentAliases
        || inputs.options.attachmentPhotos != m_inputs.options.attachmentPhotos
        || !(inputs.options.selections == m_inputs.options.selections)
        || inputs.options.choiceStatus != m_inputs.options.choiceStatus || !(inputs.value == m_inputs.value)
        || !(inputs.definition == m_inputs.definition) || !(inputs.attachments == m_inputs.attachments);
    // A field renamed while its editor is open: the title bar follows.
    if (inputs.label != m_inputs.label)
        if (KestraneSheetFrame* sheet = KestraneSheetFrame::containing(this))
            sheet->setTitle(inputs.label);
    m_inputs = std::move(inputs);
    if (choicesChanged && m_choices)
        rebuildChoices();
}

// Makes the rows anew from m_inputs and m_selected. The first call, from build, finds a container
// without a layout and fills it in place. Later calls put a new container in the same position of
// the column, so pointers to old rows must not be kept.
void DocumentFieldEditor::rebuildChoices()
{
    // The tapped row may be the sender of what led here: the old rows go once
    // control is back in the event loop.
    if (m_choices->layout()) {
        QWidget* old = m_choices;
        m_choices = new QWidget(this);
        m_choices->setObjectName(QStringLiteral("document.field.choices"));
        // A new widget starts out enabled, so the unavailable state has to be carried over;
        // otherwise a refresh would make the rows of a removed entry clickable again.
        m_choices->setEnabled(!m_unavailable);
        m_column->replaceWidget(old, m_choices);
        old->hide();
        old->deleteLater();
    }
    auto* column = new QVBoxLayout(m_choices);
    column->setContentsMargins(0, 0, 0, 0);
    const DocumentComponentKind kind = m_inputs.definition.type;
    column->setSpacing(kind == DocumentComponentKind::attachments ? 16 : 4);
    const DocumentJSON& data = m_inputs.value.data;

    switch (kind) {
    case DocumentComponentKind::checkbox:
        // Compared with a filled optional so that three cases stay apart: true marks Yes, false
        // marks No, and a value without a boolean marks neither.
        addChoiceRow(column, QStringLiteral("Yes"), data.boolValue() == std::optional<bool>(true),
                     [this] { answer(DocumentJSON::fromBool(true)); });
        addChoiceRow(column, QStringLiteral("No"), data.boolValue() == std::optional<bool>(false),
                     [this] { answer(DocumentJSON::fromBool(false)); });
        break;
    case DocumentComponentKind::singleSelect:
    case DocumentComponentKind::multiSelect: {
        // A resolver key means that the choices come from the project and arrive through the
        // options, so they can be loading, stale or failed. Without one the list is fixed in the
        // definition, and an empty list needs just a plain message.
        const bool projectList = m_inputs.definition.resolverKey.has_value();
        const std::vector<DocumentSelectOption> options =
            projectList ? m_inputs.options.selections : m_inputs.definition.options.value_or(std::vector<DocumentSelectOption>{});
        if (projectList)
            buildChoiceState(column, options.empty());
        else if (options.empty())
            column->addWidget(documentFieldText(
                QStringLiteral("No choices are available for this field."), DocumentTextStyle::body(),
                m_environment.documentTheme.text, QStringLiteral("document.field.no-choices"), m_choices));
        for (const DocumentSelectOption& option : options) {
            // A single choice is marked from the saved value, because tapping it saves at once.
            // Multiple choices are marked from m_selected, which holds picks not yet saved. Both
            // actions copy the id, as the options list here is gone by the time a row is clicked.
            if (kind == DocumentComponentKind::singleSelect) {
                addChoiceRow(column, option.label, data.string() == std::optional<QString>(option.id),
                             [this, id = option.id] { answer(DocumentJSON::fromString(id)); });
            } else {
                addChoiceRow(column, option.label, m_selected.count(option.id) > 0,
                             [this, id = option.id] { toggleSelection(id); });
            }
        }
        break;
    }
    case DocumentComponentKind::reference: {
        std::vector<DocumentReferenceOption> references;
        // Without a reference kind nothing is listed. Emptiness is judged after filtering, so a
        // project that has references only of other kinds still gets the message for an empty
        // list.
        if (m_inputs.definition.referenceKind)
            for (const DocumentReferenceOption& option : m_inputs.options.references)
                if (option.kind == *m_inputs.definition.referenceKind)
                    references.push_back(option);
        buildChoiceState(column, references.empty());
        for (const DocumentReferenceOption& option : references)
            addChoiceRow(column, option.label, data == option.value(), [this, value = option.value()] { answer(value); });
        break;
    }
    case DocumentComponentKind::attachments:
        buildAttachments(column);
        break;
    default:
        break;
    }
    // A child created under a parent that is already on screen starts hidden, which is the case on
    // every rebuild after the first showing.
    m_choices->show();
}

QAbstractButton* DocumentFieldEditor::addChoiceRow(QVBoxLayout* column, const QString& title, bool selected,
                                                   std::function<void()> action)
{
    auto* row = new DocumentFieldEditorDetail::ChoiceRow(m_environment.documentTheme, title, selected, m_choices);
    connect(row, &QAbstractButton::clicked, this, std::move(action));
    column->addWidget(row);
    return row;
}

// Adds the message that belongs above project choices, depending on their status and on whether
// there are rows. Loading and failed stay silent when rows exist, so choices already at hand
// remain usable without a warning. An unresolved status is shown in either case.
void DocumentFieldEditor::buildChoiceState(QVBoxLayout* column, bool isEmpty)
{
    using namespace DocumentFieldEditorDetail;
    const DocumentTheme& theme = m_environment.documentTheme;
    auto text = [&](const QString& message, const QString& name, const QFont& font, const QColor& color) {
        QLabel* label = documentFieldText(message, font, color, name, m_choices);
        label->setAlignment(Qt::AlignHCenter);
        column->addWidget(label);
    };
    const QString noChoices = QStringLiteral("This project has no choices for this field.");
    const QString staleNote = QStringLiteral("Showing saved project choices. They may be out of date.");
    const std::optional<DocumentChoiceStatus>& status = m_inputs.options.choiceStatus;
    // No status at all means that nothing has been reported about the project's choices, so the
    // user is told something only if the list is empty as well.
    if (!status) {
        if (isEmpty)
            text(QStringLiteral("Project choices aren\u2019t available for this capture yet."),
                 QStringLiteral("document.field.choice-status"), DocumentTextStyle::body(), theme.text);
        return;
    }
    switch (status->kind()) {
    case DocumentChoiceStatus::Kind::ready:
        if (isEmpty)
            text(noChoices, QStringLiteral("document.field.choice-status"), DocumentTextStyle::body(), theme.text);
        // Independent of the test above: an empty list that is also stale shows both lines.
        if (status->stale())
            text(staleNote, QStringLiteral("document.field.choice-stale"), DocumentTextStyle::caption(), theme.secondary);
        break;
    case DocumentChoiceStatus::Kind::loading:
        if (isEmpty) {
            auto* line = new QHBoxLayout();
            line->setSpacing(8);
            line->addStretch(1);
            auto* busy = new QProgressBar(m_choices);
            busy->setObjectName(QStringLiteral("document.field.choice-progress"));
            // An equal minimum and maximum of zero puts QProgressBar into its busy state, which
            // shows activity without a percentage.
            busy->setRange(0, 0);
            busy->setTextVisible(false);
            busy->setMaximumWidth(48);
            busy->setAccessibleName(QString());
            line->addWidget(busy, 0, Qt::AlignVCenter);
            line->addWidget(documentFieldText(QStringLiteral("Loading project choices\u2026"), DocumentTextStyle::body(),
                                              theme.secondary, QStringLiteral("document.field.choice-status"), m_choices));
            line->addStretch(1);
            column->addLayout(line);
        }
        break;
    case DocumentChoiceStatus::Kind::failed:
        if (isEmpty) {
            text(QStringLiteral("Couldn\u2019t load project choices."), QStringLiteral("document.field.choice-status"),
                 DocumentTextStyle::body(), theme.text);
            if (m_inputs.options.retryChoices) {
                auto* retry = new DocumentQuietButton(QStringLiteral("Retry"), m_choices);
                retry->setObjectName(QStringLiteral("document.field.retry"));
                connect(retry, &QAbstractButton::clicked, this, [this] {
                    // Checked again on click because setInputs may have replaced or removed the
                    // callback since the button was made.
                    if (m_inputs.options.retryChoices)
                        m_inputs.options.retryChoices();
                });
                column->addWidget(retry, 0, Qt::AlignHCenter);
            }
        }
        break;
    case DocumentChoiceStatus::Kind::unresolved:
        text(DocumentPresentation::unresolvedChoicesMessage({}), QStringLiteral("document.field.choice-status"),
             DocumentTextStyle::body(), theme.text);
        break;
    }
}

// Lists two groups: first the attachments that the value carries, then those offered by the
// options. Selection is tested on the converted ids, so a row's id must be in that form to appear
// selected.
void DocumentFieldEditor::buildAttachments(QVBoxLayout* column)
{
    const std::vector<DocumentAttachmentTile> tiles =
        DocumentPresentation::attachmentTiles(m_inputs.value, m_inputs.attachments, m_inputs.options);
    const std::vector<QString> carriedIDs =
        DocumentPresentation::carriedAttachmentIDs(m_inputs.value.data.strings(), m_inputs.options);
    const std::vector<QString> canonical = canonicalSelection();
    auto isSelected = [&](const QString& id) { return std::find(canonical.begin(), canonical.end(), id) != canonical.end(); };
    // Tiles and carried ids both name an attachment as the value wrote it;
    // its row selects by the id the value is saved with.
    std::vector<DocumentAttachmentTile> carried;
    for (const DocumentAttachmentTile& tile : tiles) {
        // The match uses the id as the value wrote it and so has to come before the id is
        // replaced. If attachmentIDs turns "a" into "b", the tile is found as "a" while its row is
        // selected and toggled as "b".
        if (std::find(carriedIDs.begin(), carriedIDs.end(), tile.id) == carriedIDs.end())
            continue;
        DocumentAttachmentTile row = tile;
        // Calling front relies on attachmentIDs returning at least one id for the one it is given.
        row.id = DocumentPresentation::attachmentIDs({tile.id}, m_inputs.options).front();
        carried.push_back(std::move(row));
    }
    if (m_inputs.options.attachments.empty() && carried.empty())
        column->addWidget(documentFieldText(
            QStringLiteral("Add photos or files to this capture to select them here."), DocumentTextStyle::body(),
            m_environment.documentTheme.text, QStringLiteral("document.field.attachments-empty"), m_choices));
    auto addRow = [&](const DocumentAttachmentTile& tile, const QString& title, const std::optional<QString>& caption) {
        auto* row = new DocumentFieldEditorDetail::AttachmentChoiceRow(m_environment, tile, title, caption,
                                                                       isSelected(tile.id), m_choices);
        connect(row, &QAbstractButton::clicked, this, [this, id = tile.id] { toggleAttachment(id); });
        column->addWidget(row);
    };
    for (const DocumentAttachmentTile& tile : carried)
        addRow(tile, tile.unavailable ? QStringLiteral("Attachment unavailable") : tile.name,
               tile.source ? std::optional<QString>(QStringLiteral("From ") + *tile.source) : std::nullopt);
    for (const DocumentSelectOption& option : m_inputs.options.attachments) {
        DocumentAttachmentTile tile{option.id, option.label, DocumentPresentation::optionEvidence(option.id, m_inputs.options),
                                    std::nullopt, false};
        addRow(tile, option.label, std::nullopt);
    }
}

// Worked out on each call and not stored, because setInputs can bring new options that change how
// the ids convert.
std::vector<QString> DocumentFieldEditor::canonicalSelection() const
{
    return DocumentPresentation::attachmentIDs(std::vector<QString>(m_selected.begin(), m_selected.end()), m_inputs.options);
}

// Works on a converted copy of the selection and stores it back only once the change is accepted,
// so a refused tap leaves m_selected and the rows as they were.
void DocumentFieldEditor::toggleAttachment(const QString& id)
{
    const std::vector<QString> canonical = canonicalSelection();
    std::set<QString> selected(canonical.begin(), canonical.end());
    if (selected.count(id) > 0) {
        selected.erase(id);
    } else {
        const std::optional<std::int64_t> maxCount = m_inputs.definition.maxCount;
        // The limit applies to adding only. With a maximum of 3 and three chosen, a fourth tap is
        // ignored, but a chosen row can still be removed to make room. The size is cast so that
        // both sides of the comparison are signed.
        if (maxCount && std::int64_t(selected.size()) >= *maxCount)
            return;
        selected.insert(id);
    }
    m_selected = std::move(selected);
    rebuildChoices();
    updateDirty();
}

void DocumentFieldEditor::toggleSelection(const QString& id)
{
    if (m_selected.count(id) > 0)
        m_selected.erase(id);
    else
        m_selected.insert(id);
    // The rows cannot change their look after construction, so showing the new selection takes a
    // rebuild.
    rebuildChoices();
    updateDirty();
}

// Stores the text without judging it. Checks wait for submit, so a half-typed number such as "1e"
// raises no error while the user is still typing.
void DocumentFieldEditor::setText(const QString& text)
{
    m_text = text;
    updateDirty();
}

bool DocumentFieldEditor::isDirty() const
{
    return m_dirty;
}

// Compares with the starting state and does not count edits, so choosing an option and then
// removing it makes the editor clean again. The signal is sent only when the answer flips, not on
// every keystroke.
void DocumentFieldEditor::updateDirty()
{
    const DocumentComponentKind kind = m_inputs.definition.type;
    bool dirty = m_text != m_startText || m_selected != m_startSelected;
    // A picker does not write to m_text, so the text comparison would miss its changes. What
    // submit would store is compared with the starting text instead, through the same call that
    // submit makes.
    if (m_picker)
        dirty = DocumentTemporal::stored(m_temporalDate, kind, m_startText, m_environment.documentTimeZone) != m_startText;
    if (dirty == m_dirty)
        return;
    m_dirty = dirty;
    emit dirtyChanged(dirty);
}

// Passing nullopt hides the whole row, icon included. submit sets a message on failure and leaves
// m_saved untouched, so the user can correct the input and save again.
void DocumentFieldEditor::setError(const std::optional<QString>& error)
{
    m_error = error;
    m_errorLabel->setText(error.value_or(QString()));
    m_errorLabel->parentWidget()->setVisible(error.has_value());
}

void DocumentFieldEditor::setUnavailable(bool unavailable)
{
    if (m_unavailable == unavailable)
        return;
    m_unavailable = unavailable;
    m_unavailableLabel->setVisible(unavailable);
    // Every way of storing a value goes; the input stays as typed.
    for (const char* name : {"document.field.clear", "document.field.not-applicable"})
        if (auto* button = findChild<QAbstractButton*>(QLatin1String(name))) {
            button->setEnabled(!unavailable);
            button->setVisible(!unavailable);
        }
    if (m_choices)
        m_choices->setEnabled(!unavailable);
    // The sheet holds a confirm with the old flag, so it gets a new one. Outside a sheet there is
    // nothing to update, and present reads the current state when it makes its own.
    if (offersSave())
        if (KestraneSheetFrame* sheet = KestraneSheetFrame::containing(this))
            sheet->setConfirm(saveConfirm(this));
}

// The common exit for answered values, used by taps and by submit. m_saved is set before the
// callback runs, so a double click or a call back into the editor cannot save twice. Nothing here
// touches a member after the callback, which may close the sheet.
void DocumentFieldEditor::answer(DocumentJSON data)
{
    if (m_saved || m_unavailable || !m_save)
        return;
    m_saved = true;
    m_save(DocumentValue{DocumentValueState::answered, std::move(data)});
}

// Turns the pending edit into JSON according to the field's kind. Availability and repeated saves
// are not checked here but in answer, so each branch has to finish through it.
void DocumentFieldEditor::submit()
{
    using namespace DocumentFieldEditorDetail;
    const DocumentDefinition& definition = m_inputs.definition;
    const DocumentComponentKind kind = definition.type;
    if (!offersSave())
        return;
    switch (kind) {
    case DocumentComponentKind::multiSelect:
    case DocumentComponentKind::attachments: {
        std::vector<QString> ids = kind == DocumentComponentKind::attachments
                                       ? canonicalSelection()
                                       : std::vector<QString>(m_selected.begin(), m_selected.end());
        // Sorting makes the stored array depend only on which ids are chosen, not on the order of
        // taps or of the conversion. An empty selection is saved as an answered empty list; only
        // Clear answer makes the field unanswered.
        std::sort(ids.begin(), ids.end());
        DocumentJSON::Array array;
        for (const QString& id : ids)
            array.push_back(DocumentJSON::fromString(id));
        answer(DocumentJSON::fromArray(std::move(array)));
        return;
    }
    case DocumentComponentKind::date:
    case DocumentComponentKind::datetime:
        answer(DocumentJSON::fromString(
            DocumentTemporal::stored(m_temporalDate, kind, m_startText, m_environment.documentTimeZone)));
        return;
    case DocumentComponentKind::integer:
    case DocumentComponentKind::decimal:
    case DocumentComponentKind::duration: {
        const std::optional<double> number = FieldDraft::readNumber(m_text);
        // The first test guards the dereferences after it. An integer may be written "3.0", which
        // is how numberText offers it, but not "3.5". The finite test stops "inf", which
        // readNumber lets through. Both bounds are inclusive: with a minimum of 0, the value 0 is
        // accepted.
        const bool valid = number && std::isfinite(*number)
            && (kind != DocumentComponentKind::integer || std::trunc(*number) == *number)
            && (kind != DocumentComponentKind::duration || *number >= 0)
            && (!definition.minimum || *number >= *definition.minimum)
            && (!definition.maximum || *number <= *definition.maximum);
        if (!valid) {
            setError(rangeMessage);
            return;
        }
        answer(DocumentJSON::fromNumber(*number));
        return;
    }
    // Kinds without a case of their own, such as note, are saved as text. The limit counts
    // grapheme clusters, not the UTF-16 units of QString, so an emoji made of several code points
    // uses up one. Text of exactly the maximum length is accepted.
    default: {
        // Saved as typed, blank lines and spaces included: Ctrl+Return saves,
        // so a Return is a line the user wrote.
        if (definition.maxLength && KestraneFoundation::graphemeClusterCount(m_text) > *definition.maxLength) {
            setError(lengthMessage);
            return;
        }
        // Empty text is stored as an answer holding an empty string, which differs from the
        // unanswered state that Clear answer stores.
        answer(DocumentJSON::fromString(m_text));
        return;
    }
    }
}

} // namespace KestraneDocumentsViews
