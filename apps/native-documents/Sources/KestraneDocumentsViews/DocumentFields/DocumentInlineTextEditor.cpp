/*
 * Builds an editor that stands in a field's place, with a label, an input on a plate and caption
 * lines, and turns one edit into at most one call of the save callback. The layout is chosen once,
 * in the constructor, from the draft's value state and the entry style. Keystrokes pass through
 * setText, which keeps m_text as the working copy and tells the draft owner whether it differs
 * from the start. finish then judges m_text alone, so text must reach it through setText to count.
 */
#include <KestraneDocumentsViews/DocumentFields/DocumentInlineTextEditor.h>

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentController/DocumentEditorDraft.h>
#include <KestraneDocuments/Support/CanonicalText.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldParts.h>
#include <KestraneDocumentsViews/Environment/DocumentLabelValueLayout.h>
#include <KestraneDocumentsViews/InlineInputs/DocumentInlineTextInput.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>

#include <KestraneFoundation/TextMetrics.h>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

using namespace KestraneDocuments;

namespace DocumentInlineTextEditorDetail {

// The plate behind the input: padded and filled when enabled.
class Plate final : public QWidget {
public:
    // The flag decides only whether the fill is painted; the padding that goes with it is set by
    // the editor on the plate's layout.
    Plate(const QColor& fill, bool enabled, QWidget* parent) : QWidget(parent), m_fill(fill), m_enabled(enabled)
    {
        setObjectName(QStringLiteral("document.inline-editor.plate"));
        setProperty("plateEnabled", enabled);
        setProperty("plateFill", fill);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // A disabled plate paints nothing, so the input seems to stand straight on the sheet.
        if (!m_enabled)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(plate, m_fill);
    }

private:
    QColor m_fill;
    bool m_enabled;
};

} // namespace DocumentInlineTextEditorDetail

// m_text is taken from m_inputs, not from the parameter, which has been moved from by then; this
// relies on m_inputs being declared before m_text.
DocumentInlineTextEditor::DocumentInlineTextEditor(const DocumentEnvironment& environment, Inputs inputs,
                                                   std::function<void(const std::optional<DocumentValue>&)> save,
                                                   QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_inputs(std::move(inputs))
    , m_save(std::move(save))
    , m_text(m_inputs.draft.text)
    , m_editorDraft(std::make_unique<DocumentEditorDraft>())
{
    using namespace DocumentInlineTextEditorDetail;
    setObjectName(QStringLiteral("document.inline-editor"));
    const DocumentTheme& theme = m_environment.documentTheme;
    const DocumentValueState state = m_inputs.draft.value.state;
    const bool title = m_inputs.entryStyle == DocumentEntryFieldStyle::title;

    // An answered value gets a plate only as a detail entry with a visible label. An answered
    // title therefore has no fill and zero margins, while the same title unanswered is filled and
    // padded by 6 at the sides and 1 above and below.
    const bool plateEnabled = state != DocumentValueState::answered
        || (m_inputs.entryStyle == DocumentEntryFieldStyle::detail && !m_inputs.hidesLabel);
    const QColor fill = state == DocumentValueState::answered || state == DocumentValueState::notApplicable
                            ? theme.editable
                            : theme.warningBackground;
    auto* plate = new Plate(fill, plateEnabled, this);
    auto* plateLayout = new QVBoxLayout(plate);
    plateLayout->setContentsMargins(plateEnabled ? 6 : 0, plateEnabled ? 1 : 0, plateEnabled ? 6 : 0, plateEnabled ? 1 : 0);
    DocumentInlineTextInput::Options options;
    options.accessibilityLabel = m_inputs.accessibilityLabel;
    options.isHeading = title;
    options.allowsNewlines = true;
    options.caretPoint = m_inputs.caretPoint;
    options.endEditing = [this] { finish(); };
    // finish is handed over twice, here and as endEditing, so one edit may report its end more
    // than once; m_finished turns the later calls into no-ops.
    m_input = new DocumentInlineTextInput(m_inputs.label, m_text, options, [this] { finish(); }, plate);
    m_input->setObjectName(QStringLiteral("document.inline-editor.input"));
    m_input->setFont(DocumentTextStyle::body(title ? QFont::DemiBold : QFont::Normal));
    // An empty input shows, and measures, what the field reads when empty.
    m_input->setPlaceholderText(m_inputs.draft.emptyMeasurement.isEmpty() ? QStringLiteral(" ")
                                                                           : m_inputs.draft.emptyMeasurement);
    QPalette palette = m_input->palette();
    palette.setColor(QPalette::PlaceholderText, theme.secondary);
    palette.setColor(QPalette::Text, theme.text);
    m_input->setPalette(palette);
    // textEdited fires for the user's edits but not for QLineEdit::setText, so setText can write
    // to the input without calling itself again.
    connect(m_input, &QLineEdit::textEdited, this, &DocumentInlineTextEditor::setText);
    plateLayout->addWidget(m_input);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const QFont labelFont = DocumentTextStyle::body(QFont::DemiBold);
    // Three layouts follow: the plate alone, label and plate as a pair with a colon, or, for an
    // answered value that is not a detail entry, the label on a line above the plate.
    if (m_inputs.hidesLabel) {
        column->addWidget(plate);
    } else if (state != DocumentValueState::answered || m_inputs.entryStyle == DocumentEntryFieldStyle::detail) {
        auto* pair = new QWidget(this);
        auto* layout = new DocumentLabelValueLayout(6, 2, pair);
        layout->addWidget(documentFieldText(m_inputs.label + QLatin1Char(':'), labelFont, theme.text,
                                           QStringLiteral("document.inline-editor.label"), pair));
        plate->setParent(pair);
        layout->addWidget(plate);
        column->addWidget(pair);
    } else {
        QLabel* label = documentFieldText(m_inputs.label, labelFont, theme.text, QStringLiteral("document.inline-editor.label"), this);
        label->setContentsMargins(0, 0, 0, 3);
        column->addWidget(label);
        column->addWidget(plate);
    }
    // This caption reflects the state the edit began with and does not change while typing.
    if (state == DocumentValueState::invalid || state == DocumentValueState::conflicting)
        column->addWidget(documentFieldText(state == DocumentValueState::invalid ? QStringLiteral("Check this value")
                                                                                : QStringLiteral("Choose a value"),
                                           DocumentTextStyle::caption(), theme.error,
                                           QStringLiteral("document.inline-editor.caption"), this));
    m_errorLabel = documentFieldText(QString(), DocumentTextStyle::caption(), theme.error,
                                    QStringLiteral("document.inline-editor.error"), this);
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);
}

// Defined here because the header only forward-declares DocumentEditorDraft, and the unique_ptr
// needs the complete type to delete it.
DocumentInlineTextEditor::~DocumentInlineTextEditor() = default;

void DocumentInlineTextEditor::setText(const QString& text)
{
    m_text = text;
    // On a keystroke the input already holds this text; setting it again would throw the caret to
    // the end.
    if (m_input->text() != text)
        m_input->setText(text);
    // The comparison is with the starting text, not the previous keystroke, so typing a letter and
    // deleting it again leaves no unsaved change.
    m_editorDraft->update(m_environment.documentDraftOwner.data(), !canonicallyEqual(text, m_inputs.draft.text));
}

void DocumentInlineTextEditor::finish()
{
    if (m_finished)
        return;
    const std::optional<std::int64_t> maxLength = m_inputs.definition.maxLength;
    // Length is counted in grapheme clusters, so a letter with a combining accent counts as one.
    // With a limit of 5, five clusters pass and six fail. Returning before m_finished is set keeps
    // the edit open for another try.
    if (maxLength && *maxLength < KestraneFoundation::graphemeClusterCount(m_text)) {
        m_error = QStringLiteral("This text is too long.");
        m_errorLabel->setText(*m_error);
        m_errorLabel->show();
        return;
    }
    // Set before the callback runs, so that a focus loss caused by saving cannot enter here a
    // second time.
    m_finished = true;
    // An empty result means the text is unchanged; the callback still runs with it, so the owner
    // learns that the edit is over.
    std::optional<DocumentValue> result;
    if (!canonicallyEqual(m_text, m_inputs.draft.text)) {
        // Trimming serves only this test: three spaces become an unanswered null value, but a word
        // typed with a space before it is saved with that space.
        if (m_text.trimmed().isEmpty())
            result = DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()};
        else
            result = DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(m_text)};
    }
    // The draft is reset first, so this edit is no longer pending when the owner receives the
    // value.
    m_editorDraft->reset();
    if (m_save)
        m_save(result);
}

} // namespace KestraneDocumentsViews
