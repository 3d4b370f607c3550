#pragma once

#include <KestraneDocuments/DocumentModels/DocumentAttachment.h>
#include <KestraneDocuments/DocumentModels/DocumentDefinition.h>
#include <KestraneDocuments/DocumentModels/DocumentFieldOptions.h>
#include <KestraneDocuments/DocumentModels/DocumentValue.h>
#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class QAbstractButton;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace KestraneDocumentsViews {

class KestraneSheetFrame;
struct KestraneSheetConfirm;

// The value of one field as its editor opens: the text to edit, the
// revision the edit is made against (the draft's identity), the value then
// and the text an empty inline editor measures.
struct FieldDraft {
    QString text;
    std::int64_t revision = 0;
    KestraneDocuments::DocumentValue value;
    QString emptyMeasurement;
    bool hidesLabel = false;

    // The draft of a value as it stands.
    static FieldDraft make(const KestraneDocuments::DocumentValue& value, std::int64_t revision,
                           const KestraneDocuments::DocumentDefinition& definition,
                           const KestraneDocuments::DocumentFieldOptions& options, bool hidesLabel);
    // A number's shortest text that reads back as the same double, a whole
    // number keeping ".0" (5 reads 5.0).
    static QString numberText(double number);
    // The whole text as a decimal literal, or none ("+", blanks, "0x" and
    // every other text refused).
    static std::optional<double> readNumber(const QString& text);

    bool operator==(const FieldDraft&) const = default;
};

// The modal editor of one field value: an input chosen by the field's kind,
// "Clear answer" and "Not applicable" where they apply, and a Save that
// checks the input. One finished value leaves through `save`; the header's
// close calls `cancel`.
class DocumentFieldEditor final : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        QString label;
        KestraneDocuments::DocumentDefinition definition;
        KestraneDocuments::DocumentValue value;
        KestraneDocuments::DocumentFieldOptions options;
        std::vector<KestraneDocuments::DocumentAttachment> attachments;
    };

    DocumentFieldEditor(const DocumentEnvironment& environment, Inputs inputs, const QString& text,
                        std::function<void(const KestraneDocuments::DocumentValue&)> save, std::function<void()> cancel,
                        QWidget* parent = nullptr);

    // Presents an editor as a sheet over a window; the sheet deletes itself
    // when it closes.
    static KestraneSheetFrame* present(DocumentFieldEditor* editor, QWidget* over);

    // The kinds that commit with one tap and have no Save.
    static bool commitsOnTap(KestraneDocuments::DocumentComponentKind kind);
    // Whether Save is offered: never for a list of rows, which no text stands for.
    bool offersSave() const;

    // New inputs while open: choices and their status follow, what the user
    // typed or chose stays.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }

    // Checks and converts the input; saves once or shows why not.
    void submit();

    // The field left the document under the open editor: the notice says so
    // and nothing can be saved, while the typed text stays to copy or keep
    // editing. False takes the notice away again (the field is back).
    void setUnavailable(bool unavailable);
    bool isUnavailable() const { return m_unavailable; }
    static const QString unavailableNotice;

    QString text() const { return m_text; }
    const std::set<QString>& selected() const { return m_selected; }
    QDateTime temporalDate() const { return m_temporalDate; }
    const std::optional<QString>& error() const { return m_error; }
    // The typed text or the choice differs from where the editor started.
    bool isDirty() const;

signals:
    void dirtyChanged(bool dirty);

private:
    void build();
    void rebuildChoices();
    void buildChoiceState(QVBoxLayout* column, bool isEmpty);
    QAbstractButton* addChoiceRow(QVBoxLayout* column, const QString& title, bool selected, std::function<void()> action);
    void buildAttachments(QVBoxLayout* column);
    void toggleAttachment(const QString& id);
    void toggleSelection(const QString& id);
    void setText(const QString& text);
    void setError(const std::optional<QString>& error);
    void updateDirty();
    static KestraneSheetConfirm saveConfirm(DocumentFieldEditor* editor);
    void answer(KestraneDocuments::DocumentJSON data);
    std::vector<QString> canonicalSelection() const;

    DocumentEnvironment m_environment;
    Inputs m_inputs;
    std::function<void(const KestraneDocuments::DocumentValue&)> m_save;
    std::function<void()> m_cancel;
    const QString m_startText;
    QString m_text;
    std::set<QString> m_startSelected;
    std::set<QString> m_selected;
    QDateTime m_temporalDate;
    std::optional<QString> m_error;
    bool m_dirty = false;
    bool m_saved = false;
    bool m_unavailable = false;

    QVBoxLayout* m_column = nullptr;
    QWidget* m_choices = nullptr;
    QLabel* m_errorLabel = nullptr;
    QLabel* m_unavailableLabel = nullptr;
    QPlainTextEdit* m_note = nullptr;
    QLineEdit* m_line = nullptr;
    QDateTimeEdit* m_picker = nullptr;
};

} // namespace KestraneDocumentsViews
