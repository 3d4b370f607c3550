#pragma once

#include <KestraneDocuments/DocumentEvidence/DocumentPhotoDestination.h>
#include <KestraneDocuments/DocumentModels/DocumentAttachment.h>
#include <KestraneDocuments/DocumentModels/DocumentDefinition.h>
#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>
#include <KestraneDocuments/DocumentModels/DocumentFieldOptions.h>
#include <KestraneDocuments/DocumentModels/DocumentValue.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldEditor.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceTextBounds.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentEditableTitle.h>
#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace KestraneDocumentsViews {

class DocumentAttachmentGrid;
class DocumentContentSlot;
class DocumentEvidenceLinks;
class DocumentInlineTextEditor;
class KestraneSheetFrame;

// A new value of a field and the revision it was made against.
using DocumentFieldChange = std::function<void(const KestraneDocuments::DocumentValue&, std::int64_t)>;

// Everything a field row is built from; every caller sets every member.
struct DocumentFieldInputs {
    QString label;
    KestraneDocuments::DocumentDefinition definition;
    KestraneDocuments::DocumentValue value;
    std::int64_t revision = 0;
    bool editable = false;
    KestraneDocuments::DocumentFieldOptions options;
    // A request to open the editor, acted on once per id.
    std::optional<QUuid> editRequest;
    bool compact = false;
    std::optional<QString> icon;
    bool hidesLabel = false;
    bool stacked = false;
    bool bare = false;
    KestraneDocuments::DocumentEntryFieldStyle entryStyle = KestraneDocuments::DocumentEntryFieldStyle::standard;
    std::function<void()> removeEntry;
    // The label read to assistive technologies; the label when none.
    std::optional<QString> accessibilityLabel;
    std::vector<KestraneDocuments::DocumentAttachment> attachments;
    std::function<void(const KestraneDocuments::DocumentEvidence&)> openEvidence;
    std::function<void()> addPhotos;
    bool addingPhotos = false;
    std::vector<KestraneDocuments::DocumentEvidence> wrappedEvidence;
    std::function<void(const QString&)> rename;
    // The caller's place for the rename draft; the row keeps its own without.
    std::optional<DocumentTitleDraftBinding> titleDraft;
    bool displayOnly = false;
    DocumentFieldChange change;

    // Whether two inputs draw the same row (actions compared by presence).
    bool drawsLike(const DocumentFieldInputs& other) const;
};

// The row of one field: its label and value as one tappable line. A
// checkbox toggles at once; every other kind opens the modal editor with a
// draft of the value, whose save reports the value with the draft's
// revision. It renames its label in place and opens its editor once per
// edit request. New inputs update it in place; its drafts and the handled
// request stay.
class DocumentFieldView final : public QWidget {
    Q_OBJECT

public:
    DocumentFieldView(const DocumentEnvironment& environment, DocumentFieldInputs inputs, QWidget* parent = nullptr);
    ~DocumentFieldView() override;

    void setInputs(DocumentFieldInputs inputs);
    const DocumentFieldInputs& inputs() const { return m_inputs; }
    // The capture starts or stops being active: its evidence links take it.
    void setCaptureActive(bool active);

    // Opens the modal editor for the current value; nothing unless editable.
    void beginEditing();
    void beginRename();
    void finishRename();
    bool renaming() const;
    // Lets go of the rename before the row goes or is put aside: the draft
    // stays with the caller, and the input losing the focus finishes nothing.
    void releaseRename();
    // Edits the value where it stands, in place of the row.
    void beginInlineEditing();

    const std::optional<FieldDraft>& draft() const { return m_draft; }
    const std::optional<FieldDraft>& inlineDraft() const { return m_inlineDraft; }
    const std::optional<QUuid>& handledEditRequest() const { return m_handledEditRequest; }
    KestraneSheetFrame* editorSheet() const;
    DocumentFieldEditor* editor() const { return m_editor; }
    DocumentInlineTextEditor* inlineEditor() const;

    // The line as a button; none while renaming, display-only or a photo strip.
    QAbstractButton* rowButton() const { return m_button; }
    // The value as the chip reads it ("Add answer", "—", "2 photos", ...).
    QString valueText() const;
    DocumentAttachmentGrid* grid() const { return m_grid; }
    // The context menu as it would open now; the caller owns it.
    QMenu* contextMenu();
    // Where the value's text lies, for the wrapped evidence's links.
    DocumentEvidenceTextBounds::Value evidenceTextBounds() const;
    // The links to the wrapped evidence over the corner of the value's text;
    // none without evidence, an inspect action or a text to place them on.
    DocumentEvidenceLinks* evidenceOverlay() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    QWidget* buildFieldRow(QWidget* host);
    QWidget* buildLabel(QWidget* parent, bool semibold, const std::optional<QString>& suffix);
    QWidget* buildValueChip(QWidget* parent);
    QWidget* buildNoteText(QWidget* parent, const QString& text);
    QWidget* buildNoteTextWidget(QWidget* parent, const QString& text);
    QWidget* buildPhotoStrip();
    void updateGrid();
    void updateEvidenceOverlay();
    void placeEvidenceOverlay();
    void tap();
    void takeEditRequest();
    void presentEditor();
    void closeEditor();
    DocumentTitleDraftBinding draftBinding();
    std::optional<KestraneDocuments::DocumentTitleDraft> renameDraft() const;
    QString fieldAccessibilityLabel() const { return m_inputs.accessibilityLabel.value_or(m_inputs.label); }
    bool showsPhotoStrip() const;

    DocumentEnvironment m_environment;
    DocumentFieldInputs m_inputs;
    std::optional<KestraneDocuments::DocumentTitleDraft> m_localTitleDraft;
    std::optional<FieldDraft> m_draft;
    std::optional<FieldDraft> m_inlineDraft;
    std::optional<QUuid> m_handledEditRequest;
    bool m_drawnRenaming = false;
    bool m_presentPending = false;
    bool m_rebuilding = false;

    QVBoxLayout* m_layout = nullptr;
    DocumentContentSlot* m_slot = nullptr;
    QWidget* m_content = nullptr;
    QAbstractButton* m_button = nullptr;
    QLabel* m_chip = nullptr;
    QPointer<QWidget> m_valueText;
    QPointer<QWidget> m_evidenceFrame;
    QPointer<QWidget> m_evidenceValueText;
    QPointer<DocumentEvidenceLinks> m_evidenceOverlay;
    DocumentAttachmentGrid* m_grid = nullptr;
    QPointer<KestraneSheetFrame> m_sheet;
    QPointer<DocumentFieldEditor> m_editor;
    QPointer<DocumentInlineTextEditor> m_inlineEditor;
};

} // namespace KestraneDocumentsViews
