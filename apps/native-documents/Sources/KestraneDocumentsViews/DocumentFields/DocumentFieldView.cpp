/*
 * Draws one document field and turns taps, menu choices and edits into calls on the callbacks held
 * in its inputs. New inputs are stored by setInputs, which calls rebuild when the drawing would
 * differ; rebuild makes an inline editor, a photo strip, a plain row or a tappable row, then
 * refreshes the attachment grid and the evidence mark. Editing copies value and revision into a
 * FieldDraft, and the finished value goes back with that revision. A title draft, kept here or by
 * the owner, switches the label to an editor. A saved value appears in the row once setInputs
 * brings it back.
 */
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldView.h>

#include <KestraneDocuments/DocumentPresentation/DocumentInlinePhotoIDs.h>
#include <KestraneDocuments/DocumentPresentation/DocumentMarkdown.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>
#include <KestraneDocumentsViews/DocumentAttachments/DocumentAttachmentViews.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceFlow.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceLinks.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentContentSlot.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldParts.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentInlineTextEditor.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentViewActions.h>
#include <KestraneDocumentsViews/Environment/DocumentLabelValueLayout.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>
#include <KestraneDocumentsViews/Text/DocumentMarkdownBlocks.h>

#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneAttributedTextView.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QAbstractButton>
#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QStyle>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

using namespace KestraneDocuments;

namespace DocumentFieldViewDetail {

// The tappable line: it draws nothing itself; its label shows through, at
// 75 % while pressed.
class FieldRowButton final : public QAbstractButton {
public:
    // The pressed look follows the button's own pressed and released signals, so it needs no mouse
    // handling here. The row's content comes later, from the layout that buildFieldRow installs on
    // this widget.
    explicit FieldRowButton(QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("document.field.row"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        connect(this, &QAbstractButton::pressed, this, [this] { setPressedLook(true); });
        connect(this, &QAbstractButton::released, this, [this] { setPressedLook(false); });
    }
    // Size questions go to the installed layout, so the line grows with its label and value.
    // Before a layout exists the answers are an invalid size and -1, which Qt reads as no
    // preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    // Wrapping text makes the height depend on the width; without this the line would keep one
    // height and cut off a value that wraps to more lines.
    int heightForWidth(int width) const override { return layout() ? layout()->totalHeightForWidth(width) : -1; }

protected:
    void paintEvent(QPaintEvent*) override {}
    // Taps land a little outside the line too.
    bool hitButton(const QPoint& position) const override { return rect().adjusted(-8, -8, 8, 8).contains(position); }

private:
    void setPressedLook(bool pressed)
    {
        // A release with no effect installed has nothing to undo, so no effect is created for it.
        // Once made, the effect stays on the widget, which owns it, and later presses just change
        // its opacity.
        if (!pressed && !graphicsEffect())
            return;
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(pressed ? 0.75 : 1.0);
    }
};

// The value as a short text, on a rounded plate when enabled.
class ValueChip final : public QLabel {
public:
    // The text is plain, so markup in an answer reads as typed, and the label ignores the mouse so
    // that a click on the value reaches the row under it.
    ValueChip(const QString& text, const QColor& fill, bool enabled, QWidget* parent)
        : QLabel(text, parent), m_fill(fill), m_enabled(enabled)
    {
        setObjectName(QStringLiteral("document.field.value"));
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Room for the plate: 6 pixels at the sides and 1 above and below. A disabled chip has no
        // margins, so its text starts flush. evidenceTextBounds measures inside these margins.
        setContentsMargins(enabled ? 6 : 0, enabled ? 1 : 0, enabled ? 6 : 0, enabled ? 1 : 0);
        setProperty("plateEnabled", enabled);
        setProperty("plateFill", fill);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // An enabled chip with a transparent fill, as "Add answer" has, keeps its margins but gets
        // no plate. The plate is painted before the label draws its text, or it would cover the
        // text.
        if (m_enabled && m_fill.alpha() > 0) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath plate;
            plate.addRoundedRect(QRectF(rect()), 6, 6);
            painter.fillPath(plate, m_fill);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor m_fill;
    bool m_enabled;
};

// The leading mark: a checkbox glyph or a bullet.
class LeadingMark final : public QWidget {
public:
    // An empty symbol selects the bullet. The mark is decoration, so it is hidden from
    // accessibility and lets clicks through to the row.
    LeadingMark(const QString& symbol, const QColor& color, QWidget* parent)
        : QWidget(parent), m_symbol(symbol), m_color(color)
    {
        setObjectName(QStringLiteral("document.field.mark"));
        setProperty("symbol", symbol);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        KestraneMac::KestraneAccessibility::hide(this);
        // A bullet takes 8 pixels of width and a glyph 18. The glyph is drawn 16 by 16 at (1, 2),
        // which leaves 1 pixel at each side and 2 above and below.
        setFixedSize(symbol.isEmpty() ? QSize(8, 20) : QSize(18, 20));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_symbol.isEmpty()) {
            painter.setPen(m_color);
            painter.setFont(DocumentTextStyle::body());
            painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("\u2022"));
            return;
        }
        KestraneSymbol::paint(painter, m_symbol, QRectF(1, 2, 16, 16), m_color);
    }

private:
    QString m_symbol;
    QColor m_color;
};

// The add tile of a photo strip: a plus, or a spinner-like ring while adding.
class AddPhotoTile final : public QAbstractButton {
public:
    // The state is fixed at construction; a change of addingPhotos reaches the tile because
    // drawsLike compares it and rebuild then makes a new one.
    AddPhotoTile(const DocumentTheme& theme, bool adding, QWidget* parent) : QAbstractButton(parent), m_theme(theme), m_adding(adding)
    {
        // The dashed square is 36 by 36 at (4, 6), so the tile keeps 4 pixels at each side and 6
        // above and below: 4 + 36 + 4 = 44 and 6 + 36 + 6 = 48. The whole tile takes clicks, not
        // just the square.
        setFixedSize(44, 48);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF square(4, 6, 36, 36);
        QPen dash(m_theme.border, 1, Qt::CustomDashLine);
        // Dash lengths count in pen widths; with a pen of width 1 this is 4 pixels drawn and 4
        // left open.
        dash.setDashPattern({4, 4});
        painter.setPen(dash);
        painter.drawRoundedRect(square, 8, 8);
        const QColor mark = DocumentTheme::withOpacity(m_theme.secondary, 0.65);
        if (m_adding) {
            painter.setPen(QPen(mark, 2));
            // Qt measures arcs in sixteenths of a degree, counterclockwise from three o'clock. The
            // ring starts at the top and runs 270 degrees, which leaves the upper right quarter
            // open. It is a still picture; nothing here animates it.
            painter.drawArc(square.adjusted(10, 10, -10, -10), 90 * 16, 270 * 16);
        } else {
            KestraneSymbol::paint(painter, QStringLiteral("plus"), square.adjusted(11, 11, -11, -11), mark);
        }
    }

private:
    DocumentTheme m_theme;
    bool m_adding;
};

} // namespace DocumentFieldViewDetail

// Tells whether a view drawn from one set of inputs would look the same with the other. Callbacks
// cannot be compared, so those that affect the drawing count by whether they are set. The edit
// request is left out because setInputs handles it apart from drawing. An input that changes what
// is drawn must be added here, or a change to it alone will not cause a rebuild.
bool DocumentFieldInputs::drawsLike(const DocumentFieldInputs& other) const
{
    return label == other.label && definition == other.definition && value == other.value && revision == other.revision
        && editable == other.editable && documentFieldOptionsEqual(options, other.options)
        && compact == other.compact && icon == other.icon && hidesLabel == other.hidesLabel && stacked == other.stacked
        && bare == other.bare && entryStyle == other.entryStyle && bool(removeEntry) == bool(other.removeEntry)
        && accessibilityLabel == other.accessibilityLabel && attachments == other.attachments
        && bool(openEvidence) == bool(other.openEvidence) && bool(addPhotos) == bool(other.addPhotos)
        && addingPhotos == other.addingPhotos && wrappedEvidence == other.wrappedEvidence
        && bool(rename) == bool(other.rename) && titleDraft.has_value() == other.titleDraft.has_value()
        && displayOnly == other.displayOnly;
}

// Builds the content at once. An edit request that comes with the first inputs is taken last,
// after the content exists; the view is not visible yet, so presentEditor marks the sheet as
// pending and showEvent opens it.
DocumentFieldView::DocumentFieldView(const DocumentEnvironment& environment, DocumentFieldInputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("document.field"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    m_slot = new DocumentContentSlot(this);
    m_layout->addWidget(m_slot);
    rebuild();
    takeEditRequest();
}

// The sheet may still be open. Its signals are cut first, so that closing it does not run the
// finished handler on a view that is being destroyed.
DocumentFieldView::~DocumentFieldView()
{
    if (m_sheet) {
        m_sheet->disconnect(this);
        m_sheet->dismiss();
    }
}

KestraneSheetFrame* DocumentFieldView::editorSheet() const
{
    return m_sheet;
}

DocumentInlineTextEditor* DocumentFieldView::inlineEditor() const
{
    return m_inlineEditor;
}

// Takes new inputs while the view lives. Both comparisons need the old inputs, so they come before
// the move. An open sheet editor gets the new choices even when the row itself needs no redraw,
// and a new edit request is taken last, against the new value and revision.
void DocumentFieldView::setInputs(DocumentFieldInputs inputs)
{
    // The owner can start or end a rename in its own draft without changing the inputs, so the
    // live state is also checked against the one last drawn.
    const bool redraw = !inputs.drawsLike(m_inputs) || renaming() != m_drawnRenaming;
    const bool newRequest = inputs.editRequest != m_inputs.editRequest;
    m_inputs = std::move(inputs);
    if (redraw)
        rebuild();
    // An open editor follows the field: its choices and their status update.
    if (m_editor)
        m_editor->setInputs({m_inputs.label, m_inputs.definition, m_inputs.value, m_inputs.options, m_inputs.attachments});
    if (newRequest)
        takeEditRequest();
}

// Attachments become a strip when the entry style is not standard or when photos can be added. A
// standard attachments field without addPhotos is drawn as a row with a chip such as "3 photos"
// and the grid below.
bool DocumentFieldView::showsPhotoStrip() const
{
    return m_inputs.definition.type == DocumentComponentKind::attachments
        && (m_inputs.entryStyle != DocumentEntryFieldStyle::standard || m_inputs.addPhotos);
}

std::optional<DocumentTitleDraft> DocumentFieldView::renameDraft() const
{
    // A binding from the owner wins over the local draft, even when it holds no draft. A binding
    // without a getter counts as not renaming.
    if (m_inputs.titleDraft)
        return m_inputs.titleDraft->get ? m_inputs.titleDraft->get() : std::nullopt;
    return m_localTitleDraft;
}

bool DocumentFieldView::renaming() const
{
    return renameDraft().has_value();
}

DocumentTitleDraftBinding DocumentFieldView::draftBinding()
{
    if (m_inputs.titleDraft)
        return *m_inputs.titleDraft;
    // The closures are copied into the title editor and may be called late, so they check that the
    // view still exists before touching its draft.
    QPointer<DocumentFieldView> self(this);
    return {[self] { return self ? self->m_localTitleDraft : std::nullopt; },
            [self](std::optional<DocumentTitleDraft> draft) {
                if (self)
                    self->m_localTitleDraft = std::move(draft);
            }};
}

// Replaces the content from the current inputs and drafts. An inline draft comes first, then the
// photo strip, then a plain row for display or renaming, and last the tappable row. The grid and
// the evidence mark are refreshed after the new content is in the slot, since the mark is placed
// by the new value text.
void DocumentFieldView::rebuild()
{
    using namespace DocumentFieldViewDetail;
    m_drawnRenaming = renaming();
    // Hiding the old content takes the focus from an open title editor; that
    // is no finished rename.
    m_rebuilding = true;
    const auto rebuilt = qScopeGuard([this] { m_rebuilding = false; });
    if (m_content) {
        // The old content may be the sender of what led here (a finished
        // title edit): it goes once control is back in the event loop.
        m_content->hide();
        m_content->deleteLater();
    }
    // These point into the content just discarded. They are cleared before building because some
    // contents, such as the photo strip, set none of them, and a stale pointer would place the
    // evidence mark on text that is going away.
    m_button = nullptr;
    m_chip = nullptr;
    m_valueText = nullptr;

    if (m_inlineDraft) {
        m_content = new QWidget(m_slot);
        auto* row = new QHBoxLayout(m_content);
        row->setContentsMargins(0, 3, 0, 3);
        row->setSpacing(8);
        // An answered note starts flush, without a bullet, as buildFieldRow draws it too, so the
        // text does not shift sideways when editing starts.
        const bool answeredNote = m_inputs.definition.type == DocumentComponentKind::note
            && m_inlineDraft->value.state == DocumentValueState::answered;
        if (!m_inputs.bare && m_inputs.definition.type != DocumentComponentKind::checkbox && !answeredNote)
            row->addWidget(new LeadingMark(QString(), m_environment.documentTheme.secondary, m_content), 0, Qt::AlignTop);
        QPointer<DocumentFieldView> self(this);
        m_inlineEditor = new DocumentInlineTextEditor(
            m_environment,
            DocumentInlineTextEditor::Inputs{m_inputs.label, fieldAccessibilityLabel(), m_inputs.definition, *m_inlineDraft,
                                             m_inlineDraft->hidesLabel, m_inputs.entryStyle, std::nullopt},
            [self](const std::optional<DocumentValue>& value) {
                // The editor also reports when a rebuild hides it and it loses focus. Acting on
                // that would end the edit and start a rebuild within the running one.
                if (!self || !self->m_inlineDraft || self->m_rebuilding)
                    return;
                // Revision and comparison are read before the draft is reset. The draft goes
                // first, so that a rebuild caused by the change callback draws the normal row and
                // not the editor again.
                const std::int64_t revision = self->m_inlineDraft->revision;
                const bool changed = value && !(*value == self->m_inputs.value);
                self->m_inlineDraft.reset();
                if (changed && self->m_inputs.change)
                    self->m_inputs.change(*value, revision);
                // The change callback may have destroyed this view, so the pointer is checked once
                // more.
                if (self)
                    self->rebuild();
            },
            m_content);
        row->addWidget(m_inlineEditor, 1);
        m_slot->setContent(m_content);
        updateGrid();
        updateEvidenceOverlay();
        return;
    }
    m_inlineEditor = nullptr;

    if (showsPhotoStrip()) {
        m_content = buildPhotoStrip();
    } else if (m_inputs.displayOnly || m_drawnRenaming) {
        // While renaming, the host is a plain widget and not a button, so clicks meant for the
        // title editor do not also open the value editor.
        m_content = new QWidget(m_slot);
        buildFieldRow(m_content);
    } else {
        auto* button = new FieldRowButton(m_slot);
        m_button = button;
        m_content = button;
        buildFieldRow(button);
        const bool checkbox = m_inputs.definition.type == DocumentComponentKind::checkbox;
        // Disabling a widget also disables its children. A read-only field that can be renamed
        // therefore stays enabled, for its label button and its menu; tap itself ignores fields
        // that are not editable.
        button->setEnabled(m_inputs.editable || m_inputs.rename);
        button->setAccessibleName(fieldAccessibilityLabel());
        DocumentAccessibility::setValue(button,
                                        DocumentPresentation::value(m_inputs.value, m_inputs.definition, m_inputs.options));
        DocumentAccessibility::setHint(button, !m_inputs.editable ? QString()
                                                   : checkbox      ? QStringLiteral("Toggle checkbox")
                                                                   : QStringLiteral("Edit this field"));
        if (m_inputs.rename) {
            auto* renameAction = new QAction(QStringLiteral("Rename"), button);
            renameAction->setObjectName(QStringLiteral("document.field.accessibility-rename"));
            connect(renameAction, &QAction::triggered, this, &DocumentFieldView::beginRename);
            button->addAction(renameAction);
        }
        DocumentAccessibility::exposeActions(button);
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
            // The menu is made anew for each request, so it matches the inputs of that moment. An
            // empty menu is deleted here; one that is shown deletes itself when it closes.
            QMenu* menu = contextMenu();
            if (menu->actions().isEmpty()) {
                delete menu;
                return;
            }
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_button ? m_button->mapToGlobal(at) : mapToGlobal(at));
        });
        connect(button, &QAbstractButton::clicked, this, &DocumentFieldView::tap);
    }
    m_slot->setContent(m_content);
    updateGrid();
    updateEvidenceOverlay();
}

// Fills the host with the leading mark and a column holding label, value and, where needed, a
// caption. Along the way buildValueChip or buildNoteText records the value text that the evidence
// mark later follows; a checkbox row records none.
QWidget* DocumentFieldView::buildFieldRow(QWidget* host)
{
    using namespace DocumentFieldViewDetail;
    const DocumentTheme& theme = m_environment.documentTheme;
    const DocumentComponentKind kind = m_inputs.definition.type;
    const DocumentValue& value = m_inputs.value;
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(8);
    host->setMinimumHeight(28);
    host->setFont(DocumentTextStyle::body());

    if (kind == DocumentComponentKind::checkbox) {
        // The box is ticked just for a stored true. A false value and data without a boolean both
        // draw the empty square.
        const bool checked = value.data.boolValue() == std::optional<bool>(true);
        row->addWidget(new LeadingMark(checked ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                                       theme.text, host),
                       0, Qt::AlignTop);
    } else if (!m_inputs.bare && !(kind == DocumentComponentKind::note && value.state == DocumentValueState::answered)) {
        row->addWidget(new LeadingMark(QString(), theme.secondary, host), 0, Qt::AlignTop);
    }

    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    const bool renamingNow = renaming();
    const std::optional<QString> noteString = value.data.string();
    if (kind == DocumentComponentKind::checkbox) {
        // A checkbox has no separate value text: its glyph is the value, and its label is drawn in
        // normal weight without a colon.
        column->addWidget(buildLabel(host, false, std::nullopt));
    } else if (kind == DocumentComponentKind::note
               && (m_inputs.entryStyle != DocumentEntryFieldStyle::detail || m_inputs.hidesLabel) && noteString
               && value.state == DocumentValueState::answered) {
        // A rename needs an editor to type into, so the label appears during one even where the
        // field hides it.
        const bool showsLabel = !m_inputs.hidesLabel || renamingNow;
        if (showsLabel) {
            QWidget* label = buildLabel(host, true, std::nullopt);
            label->setContentsMargins(0, 0, 0, 3);
            column->addWidget(label);
        }
        // A note that merely repeats its label is not shown twice: with the label "Summary" and
        // the note " Summary " just the label is drawn. With the label hidden the note is always
        // drawn, since nothing else would show it.
        const bool repeatsLabel = !m_inputs.hidesLabel && noteString->trimmed() == m_inputs.label.trimmed();
        if (!repeatsLabel)
            column->addWidget(buildNoteText(host, *noteString));
    } else if (!m_inputs.hidesLabel || renamingNow) {
        auto* pair = new QWidget(host);
        pair->setObjectName(QStringLiteral("document.field.label-value"));
        auto* layout = new DocumentLabelValueLayout(6, 2, pair);
        layout->addWidget(buildLabel(pair, true, QStringLiteral(":")));
        layout->addWidget(buildValueChip(pair));
        column->addWidget(pair);
    } else {
        // Left alignment keeps the chip as wide as its text; otherwise its plate would stretch
        // across the column.
        column->addWidget(buildValueChip(host), 0, Qt::AlignLeft);
    }
    // Invalid and conflicting values still show their text above; the caption adds what the user
    // has to do about them.
    if (value.state == DocumentValueState::invalid || value.state == DocumentValueState::conflicting)
        column->addWidget(documentFieldText(value.state == DocumentValueState::invalid ? QStringLiteral("Check this value")
                                                                                    : QStringLiteral("Choose a value"),
                                        DocumentTextStyle::caption(), theme.error, QStringLiteral("document.field.caption"),
                                        host));
    row->addLayout(column, 1);
    return host;
}

// Gives a title editor while renaming, a flat button when the label can be renamed, and a plain
// label otherwise. The button takes its own clicks, so a click on the label starts a rename while
// a click beside it goes to the row.
QWidget* DocumentFieldView::buildLabel(QWidget* parent, bool semibold, const std::optional<QString>& suffix)
{
    const DocumentTheme& theme = m_environment.documentTheme;
    if (renaming()) {
        // Reads the draft while it lasts, then the one it was built with, so
        // a cleared draft never leaves the editor without text.
        DocumentTitleDraftBinding binding = draftBinding();
        // Both closures share this copy. The setter updates it on each real draft, so after the
        // binding is cleared the getter still returns the last text typed.
        auto held = std::make_shared<std::optional<DocumentTitleDraft>>(renameDraft());
        DocumentTitleDraftBinding editing{[binding, held] {
                                              std::optional<DocumentTitleDraft> current = binding.get();
                                              return current ? current : *held;
                                          },
                                          [binding, held](std::optional<DocumentTitleDraft> draft) {
                                              if (draft)
                                                  *held = draft;
                                              binding.set(std::move(draft));
                                          }};
        QPointer<DocumentFieldView> self(this);
        // A rebuild hides this editor and takes its focus, which would otherwise look like a
        // finished rename.
        auto* editor = new DocumentInlineTitleEditor(m_environment, editing, semibold, suffix, [self] {
            if (self && !self->m_rebuilding)
                self->finishRename();
        }, parent);
        editor->setObjectName(QStringLiteral("document.field.title-editor"));
        return editor;
    }
    const QString text = m_inputs.label + suffix.value_or(QString());
    const QFont font = DocumentTextStyle::body(semibold ? QFont::DemiBold : QFont::Normal);
    if (m_inputs.rename) {
        // The literal form keeps an ampersand in the label visible, where a button would read it
        // as a keyboard mnemonic.
        auto* button = new QPushButton(KestraneMac::KestraneMnemonicText::literal(text), parent);
        button->setObjectName(QStringLiteral("document.item-title"));
        button->setFlat(true);
        button->setFont(font);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: %1; }")
                                  .arg(theme.text.name(QColor::HexArgb)));
        connect(button, &QPushButton::clicked, this, &DocumentFieldView::beginRename);
        return button;
    }
    QLabel* label = documentFieldText(text, font, theme.text, QStringLiteral("document.field.label"), parent);
    // documentFieldText turns wrapping on; a label stays on one line, and the value beside or
    // below it is what wraps.
    label->setWordWrap(false);
    return label;
}

// Chooses text and colours from the value's state. An unanswered field reads "Add answer" in a
// quiet colour when it can be edited and a dash when it cannot. Otherwise attachments with tiles
// are counted, and other values are written out by DocumentPresentation.
QWidget* DocumentFieldView::buildValueChip(QWidget* parent)
{
    const DocumentTheme& theme = m_environment.documentTheme;
    const DocumentValue& value = m_inputs.value;
    // A page being prepared for capture draws the plates as if it could be edited, even where the
    // field is read-only.
    const bool plate = m_inputs.editable || m_environment.documentPreparingCapture;
    const bool title = m_inputs.entryStyle == DocumentEntryFieldStyle::title;
    QString text;
    QColor color = theme.text;
    QColor fill = theme.editable;
    bool enabled = plate;
    bool semibold = title;
    if (value.state != DocumentValueState::unanswered) {
        const std::size_t tiles =
            m_inputs.definition.type == DocumentComponentKind::attachments
                ? DocumentPresentation::attachmentTiles(value, m_inputs.attachments, m_inputs.options).size()
                : 0;
        if (tiles > 0) {
            text = tiles == 1 ? QStringLiteral("1 photo") : QStringLiteral("%1 photos").arg(tiles);
        } else {
            text = DocumentPresentation::value(value, m_inputs.definition, m_inputs.options);
            // The unit belongs to a real answer: a value written as "12" with the unit "mm" reads
            // "12 mm", while an invalid value is shown without it.
            if (value.state == DocumentValueState::answered && m_inputs.definition.unit)
                text += QLatin1Char(' ') + *m_inputs.definition.unit;
        }
    } else if (plate) {
        text = QStringLiteral("Add answer");
        color = theme.quiet;
        fill = Qt::transparent;
    } else {
        text = QStringLiteral("\u2014");
        color = theme.secondary;
        enabled = false;
        semibold = false;
    }
    auto* chip = new DocumentFieldViewDetail::ValueChip(text, fill, enabled, parent);
    chip->setFont(DocumentTextStyle::body(semibold ? QFont::DemiBold : QFont::Normal));
    QPalette palette = chip->palette();
    palette.setColor(QPalette::WindowText, color);
    chip->setPalette(palette);
    m_chip = chip;
    m_valueText = chip;
    return chip;
}

// Records the widget as the value text whichever form the builder below returns, so the evidence
// mark finds it for plain, styled and block notes alike.
QWidget* DocumentFieldView::buildNoteText(QWidget* parent, const QString& text)
{
    QWidget* built = buildNoteTextWidget(parent, text);
    m_valueText = built;
    return built;
}

// The order of the cases matters. A title that is not markdown is drawn bold, markdown with block
// syntax gets the block view, other markdown gets inline styling, and the rest is plain text. Each
// result ignores the mouse, so a click on the note reaches the row.
QWidget* DocumentFieldView::buildNoteTextWidget(QWidget* parent, const QString& text)
{
    const DocumentTheme& theme = m_environment.documentTheme;
    const bool markdown = m_inputs.definition.format == DocumentTextFormat::markdown;
    if (m_inputs.entryStyle == DocumentEntryFieldStyle::title && !markdown)
        return documentFieldText(text, DocumentTextStyle::body(QFont::DemiBold), theme.text,
                                                      QStringLiteral("document.field.note"), parent);
    if (markdown && DocumentMarkdown::hasBlocks(text)) {
        auto* blocks = new DocumentMarkdownBlocks(m_environment, text, {}, parent);
        blocks->setObjectName(QStringLiteral("document.field.note"));
        blocks->setAttribute(Qt::WA_TransparentForMouseEvents);
        return blocks;
    }
    // With the label hidden the note stands alone and takes the body font and main colour; under a
    // label it is smaller and in the secondary colour.
    const QFont font = m_inputs.hidesLabel ? DocumentTextStyle::body() : DocumentTextStyle::subheadline();
    const QColor color = m_inputs.hidesLabel ? theme.text : theme.secondary;
    if (markdown) {
        // Inline styling only, line by line: a note's HTML and block syntax
        // read as typed.
        auto* styled = new KestraneMac::KestraneAttributedTextView(parent);
        styled->setObjectName(QStringLiteral("document.field.note"));
        styled->setFont(font);
        styled->setColor(color);
        styled->setText(DocumentMarkdownBlocks::lineText(text));
        styled->setAttribute(Qt::WA_TransparentForMouseEvents);
        return styled;
    }
    return documentFieldText(text, font, color, QStringLiteral("document.field.note"), parent);
}

// Lays out one tile for each attachment and, where allowed, the add tile at the end. The strip
// sets no value text, so the evidence mark does not appear on it.
QWidget* DocumentFieldView::buildPhotoStrip()
{
    using namespace DocumentFieldViewDetail;
    auto* strip = new QWidget(m_slot);
    strip->setObjectName(QStringLiteral("document.field.photos"));
    auto* flow = new DocumentEvidenceFlow(strip);
    flow->setContentsMargins(0, 4, 0, 4);
    const std::vector<DocumentAttachmentTile> tiles =
        DocumentPresentation::attachmentTiles(m_inputs.value, m_inputs.attachments, m_inputs.options);
    DocumentInlinePhotoIDs::Value shownIDs;
    for (const DocumentAttachmentTile& tile : tiles) {
        flow->addWidget(new DocumentAttachmentTileView(m_environment, tile, 48, m_inputs.openEvidence, strip));
        // Ids are stored in lower case so that the same id written in another case still matches.
        // A tile backed by media evidence adds its source id as well, because the photo may be
        // known by either.
        shownIDs.insert(tile.id.toLower());
        if (tile.evidence && tile.evidence->locator.sourceKind == DocumentSourceKind::media)
            shownIDs.insert(tile.evidence->locator.sourceId.toString(QUuid::WithoutBraces).toLower());
    }
    // Photos shown here need not show again elsewhere on the page.
    m_environment.publish<DocumentInlinePhotoIDs>(strip, shownIDs);
    if (m_inputs.editable || m_environment.documentPreparingCapture) {
        auto* add = new AddPhotoTile(m_environment.documentTheme, m_inputs.addingPhotos, strip);
        add->setObjectName(QStringLiteral("document.field.add-photos"));
        add->setAccessibleName(m_inputs.addingPhotos ? QStringLiteral("Adding photos")
                                                     : QStringLiteral("Add ") + m_inputs.label.toLower());
        if (m_inputs.displayOnly) {
            add->setAttribute(Qt::WA_TransparentForMouseEvents);
        } else {
            // While photos are being added the tile is disabled, so a second click cannot start
            // another round. On a read-only page being prepared for capture it is drawn but
            // disabled.
            add->setEnabled(m_inputs.editable && !m_inputs.addingPhotos);
            connect(add, &QAbstractButton::clicked, this, [this] {
                // The callback is looked up at the time of the click, so inputs replaced without a
                // rebuild are used. Without one, the click opens the value editor.
                if (m_inputs.addPhotos)
                    m_inputs.addPhotos();
                else
                    beginEditing();
            });
            if (m_inputs.addPhotos) {
                auto* choose = new QAction(QStringLiteral("Choose photos from this note"), add);
                choose->setObjectName(QStringLiteral("document.field.choose-photos"));
                connect(choose, &QAction::triggered, this, &DocumentFieldView::beginEditing);
                add->addAction(choose);
                add->setContextMenuPolicy(Qt::ActionsContextMenu);
            }
        }
        flow->addWidget(add);
    }
    return strip;
}

// Gives the widget and rectangle of the value text, in that widget's own coordinates; callers
// convert them with in(this). isVisibleTo asks about visibility relative to this view, so the
// answer also holds before the view itself is shown.
DocumentEvidenceTextBounds::Value DocumentFieldView::evidenceTextBounds() const
{
    if (!m_valueText || !m_valueText->isVisibleTo(this))
        return DocumentEvidenceTextBounds::defaultValue();
    // The text itself, not the room its layout gave it: a label's lines
    // where its alignment draws them, another text's whole rectangle.
    const QRect room = m_valueText->contentsRect();
    const auto* label = qobject_cast<const QLabel*>(m_valueText.data());
    if (!label || label->text().isEmpty())
        return DocumentEvidenceTextBounds::Anchor{m_valueText.data(), room};
    // The flags repeat what the label uses to draw: alignment mirrored for right-to-left text, and
    // wrapping. In a room 300 wide, a value that takes 80 then gives a box about 80 wide, and the
    // mark sits by the text instead of at the far edge.
    const int flags = int(QStyle::visualAlignment(label->layoutDirection(), label->alignment()))
                      | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    return DocumentEvidenceTextBounds::Anchor{m_valueText.data(), label->fontMetrics().boundingRect(room, flags, label->text())};
}

void DocumentFieldView::setCaptureActive(bool active)
{
    // Stored as well as passed on, so that an evidence mark made by a later rebuild starts with
    // the same setting.
    m_environment.documentCaptureActive = active;
    if (m_evidenceOverlay)
        m_evidenceOverlay->setCaptureActive(active);
}

DocumentEvidenceLinks* DocumentFieldView::evidenceOverlay() const
{
    return m_evidenceOverlay;
}

// Shows the mark when there is evidence, a way to open it and a value text to sit on; otherwise it
// hides the frame but keeps it for later. The frame is made once and its content is replaced on
// each call.
void DocumentFieldView::updateEvidenceOverlay()
{
    const DocumentEvidenceTextBounds::Value anchor = evidenceTextBounds();
    const std::optional<QRect> bounds = anchor ? anchor->in(this) : std::nullopt;
    if (m_inputs.wrappedEvidence.empty() || !m_inputs.openEvidence || !bounds) {
        if (m_evidenceFrame)
            m_evidenceFrame->hide();
        return;
    }
    if (!m_evidenceFrame) {
        m_evidenceFrame = new QWidget(this);
        m_evidenceFrame->setObjectName(QStringLiteral("document.field.evidence"));
        m_evidenceFrame->setFixedSize(44, 44);
        auto* centre = new QVBoxLayout(m_evidenceFrame);
        centre->setContentsMargins(0, 0, 0, 0);
    }
    // Each rebuild makes a new value text, and the filter moves to it. Without that the mark would
    // not follow the text when the layout moves or resizes it.
    if (m_evidenceValueText != m_valueText) {
        if (m_evidenceValueText)
            m_evidenceValueText->removeEventFilter(this);
        m_evidenceValueText = m_valueText;
        m_evidenceValueText->installEventFilter(this);
    }
    // Re-made with each redraw: the inspect action may have changed with the
    // evidence.
    auto* links = new DocumentEvidenceLinks(m_environment, m_inputs.wrappedEvidence, m_inputs.openEvidence, m_evidenceFrame);
    auto* centre = static_cast<QVBoxLayout*>(m_evidenceFrame->layout());
    if (m_evidenceOverlay) {
        centre->removeWidget(m_evidenceOverlay);
        m_evidenceOverlay->hide();
        m_evidenceOverlay->deleteLater();
    }
    m_evidenceOverlay = links;
    centre->addWidget(links, 0, Qt::AlignCenter);
    placeEvidenceOverlay();
}

// Moves the existing frame to the current place of the text. It runs on each resize and on each
// layout change of the text, so it creates nothing and returns at once when there is nothing to
// show.
void DocumentFieldView::placeEvidenceOverlay()
{
    if (!m_evidenceFrame || m_inputs.wrappedEvidence.empty() || !m_inputs.openEvidence)
        return;
    const DocumentEvidenceTextBounds::Value anchor = evidenceTextBounds();
    const std::optional<QRect> bounds = anchor ? anchor->in(this) : std::nullopt;
    if (!bounds) {
        m_evidenceFrame->hide();
        return;
    }
    // Centred 22 points inside the bottom corner on the trailing side.
    const int centreX = layoutDirection() == Qt::RightToLeft ? bounds->left() + 22 : bounds->left() + bounds->width() - 22;
    const int centreY = bounds->top() + bounds->height() - 22;
    // The frame is 44 square, so its edges meet the text's bottom trailing corner. For text at
    // (100, 40) sized 80 by 20 the centre is (158, 38) and the frame moves to (136, 16), ending at
    // 180 and 60 like the text. Right to left, the centre is 122 and the frame starts at 100.
    m_evidenceFrame->move(centreX - 22, centreY - 22);
    m_evidenceFrame->show();
    // Content built later would otherwise lie above the frame and take its clicks.
    m_evidenceFrame->raise();
}

void DocumentFieldView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeEvidenceOverlay();
}

bool DocumentFieldView::eventFilter(QObject* watched, QEvent* event)
{
    // The layout can move the text without resizing this view, so resizeEvent alone would miss it.
    // The event is passed on as usual afterwards.
    if (watched == m_evidenceValueText && (event->type() == QEvent::Move || event->type() == QEvent::Resize
                                           || event->type() == QEvent::Show))
        placeEvidenceOverlay();
    return QWidget::eventFilter(watched, event);
}

// Replaces the grid below the content on each rebuild. It is shown for standard attachments that
// have tiles; other entry styles show their photos in the strip.
void DocumentFieldView::updateGrid()
{
    const std::vector<DocumentAttachmentTile> tiles =
        m_inputs.definition.type == DocumentComponentKind::attachments
            ? DocumentPresentation::attachmentTiles(m_inputs.value, m_inputs.attachments, m_inputs.options)
            : std::vector<DocumentAttachmentTile>{};
    const bool shows = !tiles.empty() && m_inputs.entryStyle == DocumentEntryFieldStyle::standard;
    // Read before the old grid is dropped, since the state lives in that widget alone.
    const bool wasExpanded = m_grid && m_grid->expanded();
    if (m_grid) {
        m_layout->removeWidget(m_grid);
        m_grid->hide();
        m_grid->deleteLater();
        m_grid = nullptr;
    }
    if (!shows)
        return;
    m_grid = new DocumentAttachmentGrid(m_environment, m_inputs.label, tiles, m_inputs.openEvidence, this);
    // A refresh keeps a grid the user opened open.
    if (wasExpanded && m_grid->foldButton())
        m_grid->foldButton()->click();
    m_layout->addWidget(m_grid);
    m_grid->show();
}

QString DocumentFieldView::valueText() const
{
    // Empty when no chip was drawn, as for a checkbox, a note shown as text, a photo strip or an
    // inline editor.
    return m_chip ? m_chip->text() : QString();
}

// Builds a menu with the actions the current inputs allow, which may be none. The caller has to
// delete it or set it to delete on close; otherwise each request leaves one more menu under this
// view.
QMenu* DocumentFieldView::contextMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("document.field.menu"));
    if (m_inputs.editable) {
        QAction* edit = menu->addAction(QStringLiteral("Edit answer"), this, &DocumentFieldView::beginEditing);
        edit->setObjectName(QStringLiteral("document.field.edit-answer"));
    }
    if (m_inputs.rename) {
        QAction* rename = menu->addAction(QStringLiteral("Rename label"), this, &DocumentFieldView::beginRename);
        rename->setObjectName(QStringLiteral("document.field.rename-label"));
    }
    if (m_inputs.editable && m_inputs.removeEntry) {
        QAction* remove = menu->addAction(QStringLiteral("Remove entry"), this, [this] {
            // The inputs can change while the menu is open, so the callback is checked again when
            // the action is chosen.
            if (m_inputs.removeEntry)
                m_inputs.removeEntry();
        });
        remove->setObjectName(QStringLiteral("document.field.remove-entry"));
        remove->setProperty("destructive", true);
    }
    return menu;
}

// A checkbox is answered directly, and other kinds open the editor. The toggle is reported with
// the current revision and nothing is redrawn here.
void DocumentFieldView::tap()
{
    if (!m_inputs.editable)
        return;
    if (m_inputs.definition.type == DocumentComponentKind::checkbox) {
        const std::optional<bool> current = m_inputs.value.data.boolValue();
        // True becomes false and false becomes true; a checkbox with no boolean yet becomes true,
        // so the first tap ticks it.
        if (m_inputs.change)
            m_inputs.change(DocumentValue{DocumentValueState::answered, DocumentJSON::fromBool(current ? !*current : true)},
                            m_inputs.revision);
        return;
    }
    beginEditing();
}

// Opens the editor once for each request id. A request that meets a read-only field is not marked
// as handled. The id is stored before editing starts, so the same request does not open the editor
// again.
void DocumentFieldView::takeEditRequest()
{
    const std::optional<QUuid>& request = m_inputs.editRequest;
    if (!request || request == m_handledEditRequest || !m_inputs.editable)
        return;
    m_handledEditRequest = request;
    beginEditing();
}

// Takes a fresh draft of the current value and revision and opens the sheet, or leaves it pending
// while the view is hidden.
void DocumentFieldView::beginEditing()
{
    if (!m_inputs.editable)
        return;
    m_draft = FieldDraft::make(m_inputs.value, m_inputs.revision, m_inputs.definition, m_inputs.options, m_inputs.hidesLabel);
    presentEditor();
}

// Edits in place of the row. Setting the inline draft is what makes rebuild choose the inline
// editor, and the row returns when that editor reports back.
void DocumentFieldView::beginInlineEditing()
{
    if (!m_inputs.editable)
        return;
    m_inlineDraft =
        FieldDraft::make(m_inputs.value, m_inputs.revision, m_inputs.definition, m_inputs.options, m_inputs.hidesLabel);
    rebuild();
}

void DocumentFieldView::presentEditor()
{
    // Cutting the old sheet's signals first matters: its finished handler would reset the draft
    // that beginEditing has just made.
    if (m_sheet) {
        m_sheet->disconnect(this);
        m_sheet->dismiss();
    }
    // A sheet needs a visible window to open over. The draft stays, and showEvent tries again.
    if (!isVisible()) {
        m_presentPending = true;
        return;
    }
    m_presentPending = false;
    QPointer<DocumentFieldView> self(this);
    // Copied because closeEditor resets the draft before the change is reported. If the sheet
    // opened at revision 7 and new inputs bring 8 meanwhile, the save still reports 7, and the
    // receiver can tell what the edit was based on.
    const std::int64_t draftRevision = m_draft->revision;
    DocumentEnvironment environment = m_environment;
    m_editor = new DocumentFieldEditor(
        environment, {m_inputs.label, m_inputs.definition, m_inputs.value, m_inputs.options, m_inputs.attachments},
        m_draft->text,
        [self, draftRevision](const DocumentValue& value) {
            if (!self)
                return;
            // The edit was made against the value the draft opened on.
            DocumentFieldChange change = self->m_inputs.change;
            // The sheet closes before the change is reported, so a callback that replaces the
            // inputs or destroys the view finds no open editor. The callback is a local copy, and
            // the view is not touched after it.
            self->closeEditor();
            if (change)
                change(value, draftRevision);
        },
        [self] {
            if (self)
                self->closeEditor();
        });
    m_sheet = DocumentFieldEditor::present(m_editor, this);
    // Covers a sheet that closes by itself. Closing through closeEditor cuts this connection and
    // does the same clearing there.
    connect(m_sheet, &QDialog::finished, this, [this] {
        m_draft.reset();
        m_sheet = nullptr;
        m_editor = nullptr;
    });
}

// The members are cleared before the sheet is dismissed, so code that runs during the dismissal
// sees the editor as closed. Calling this with no sheet open just drops the draft.
void DocumentFieldView::closeEditor()
{
    m_draft.reset();
    if (m_sheet) {
        KestraneSheetFrame* sheet = m_sheet;
        m_sheet = nullptr;
        m_editor = nullptr;
        sheet->disconnect(this);
        sheet->dismiss();
    }
}

void DocumentFieldView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The sheet opens from the event loop, after the show event has finished. By then the view may
    // be hidden again or the sheet already open, so the conditions are checked a second time;
    // presentEditor clears the flag, and further queued calls do nothing.
    if (m_presentPending && m_draft)
        QMetaObject::invokeMethod(this, [this] {
            if (m_presentPending && m_draft && isVisible())
                presentEditor();
        }, Qt::QueuedConnection);
}

// Starts the draft from the current label and redraws, which swaps the label for the title editor.
// With a binding from the owner the draft is stored there, so it can outlast this view.
void DocumentFieldView::beginRename()
{
    draftBinding().set(DocumentTitleDraft(m_inputs.label));
    rebuild();
}

// Ends this view's part in a rename. The empty binding reports no draft and ignores new ones, so a
// title editor that finishes later meets the early return in finishRename and calls no rename
// callback. Nothing is redrawn here.
void DocumentFieldView::releaseRename()
{
    m_inputs.titleDraft = DocumentTitleDraftBinding{[] { return std::optional<DocumentTitleDraft>(); },
                                                    [](std::optional<DocumentTitleDraft>) {}};
    m_localTitleDraft.reset();
    m_inputs.rename = nullptr;
}

// Ends a rename and reports the new name. The draft is read before it is cleared and cleared
// before rebuild, or rebuild would draw the title editor again. A second call finds no draft and
// returns.
void DocumentFieldView::finishRename()
{
    std::optional<DocumentTitleDraft> draft = renameDraft();
    if (!draft)
        return;
    draftBinding().set(std::nullopt);
    const std::optional<QString> renamed = draft->renamed();
    rebuild();
    // Reported last, when the view is back in its normal state. The label just redrawn is still
    // the old one; the new name shows once the owner sends it with new inputs.
    if (renamed && m_inputs.rename)
        m_inputs.rename(*renamed);
}

} // namespace KestraneDocumentsViews
