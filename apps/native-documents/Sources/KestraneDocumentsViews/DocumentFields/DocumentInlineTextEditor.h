#pragma once

#include <KestraneDocuments/DocumentEvidence/DocumentPhotoDestination.h>
#include <KestraneDocuments/DocumentModels/DocumentDefinition.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldEditor.h>
#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace KestraneDocuments {
class DocumentEditorDraft;
}

namespace KestraneDocumentsViews {

class DocumentInlineTextInput;

// Edits a field's text where the field stands. While the text differs from
// where it started it counts as an unsaved draft of the document controller
// that owns drafts; Return or leaving the input ends the edit once: nothing
// when unchanged, an unanswered value for blank text, else the text as typed.
// A text longer than the field allows stays open with an error.
class DocumentInlineTextEditor final : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        QString label;
        QString accessibilityLabel;
        KestraneDocuments::DocumentDefinition definition;
        FieldDraft draft;
        bool hidesLabel = false;
        KestraneDocuments::DocumentEntryFieldStyle entryStyle = KestraneDocuments::DocumentEntryFieldStyle::standard;
        std::optional<QPointF> caretPoint;
    };

    DocumentInlineTextEditor(const DocumentEnvironment& environment, Inputs inputs,
                             std::function<void(const std::optional<KestraneDocuments::DocumentValue>&)> save,
                             QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    const std::optional<QString>& error() const { return m_error; }
    bool finished() const { return m_finished; }
    // Ends editing; later calls do nothing once it has saved.
    void finish();

    DocumentInlineTextInput* input() const { return m_input; }
    const KestraneDocuments::DocumentEditorDraft& editorDraft() const { return *m_editorDraft; }
    ~DocumentInlineTextEditor() override;

private:
    DocumentEnvironment m_environment;
    Inputs m_inputs;
    std::function<void(const std::optional<KestraneDocuments::DocumentValue>&)> m_save;
    QString m_text;
    std::optional<QString> m_error;
    bool m_finished = false;
    std::unique_ptr<KestraneDocuments::DocumentEditorDraft> m_editorDraft;
    DocumentInlineTextInput* m_input = nullptr;
    QLabel* m_errorLabel = nullptr;
};

} // namespace KestraneDocumentsViews
