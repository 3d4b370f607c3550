#pragma once

#include <KestraneDocuments/DocumentModels/DocumentFieldFocus.h>
#include <KestraneDocuments/DocumentPresentation/DocumentClockPair.h>
#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QAbstractButton>
#include <QDateTime>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QTimeEdit;
class QVBoxLayout;

namespace KestraneDocumentsViews {

class KestraneSheetFrame;

using DocumentChangesAction = std::function<void(const std::vector<KestraneDocuments::DocumentChange>&)>;

// Where the clock editor starts: the row as it was when the editor opened,
// and the time the picker shows.
struct ClockDraft {
    KestraneDocuments::DocumentRow row;
    QDateTime selection;
};

// The sheet in which the time of a clock pair is picked, cleared or marked
// not applicable. A time outside the columns' bounds stays open with a message.
class DocumentClockEditor final : public QWidget {
    Q_OBJECT

public:
    DocumentClockEditor(const DocumentEnvironment& environment, const QUuid& itemID, KestraneDocuments::DocumentClockPair pair,
                        ClockDraft draft, DocumentChangesAction change, std::function<void()> dismiss,
                        QWidget* parent = nullptr);

    // Stores the selection, or clears the pair without one.
    void save(const std::optional<QDateTime>& selection);
    QDateTime selection() const { return m_selection; }
    void setSelection(const QDateTime& selection);
    const std::optional<QString>& error() const { return m_error; }
    QTimeEdit* picker() const { return m_picker; }

private:
    void finish(const std::vector<KestraneDocuments::DocumentChange>& changes);

    DocumentEnvironment m_environment;
    QUuid m_itemID;
    KestraneDocuments::DocumentClockPair m_pair;
    ClockDraft m_draft;
    DocumentChangesAction m_change;
    std::function<void()> m_dismiss;
    QDateTime m_selection;
    std::optional<QString> m_error;
    QTimeEdit* m_picker = nullptr;
    QLabel* m_errorLabel = nullptr;
};

// One time of day of a row, kept in an hour and a minute cell: its label,
// the time or a state text, and a required marker. A tap, or a focus
// request on either cell that asks for it (once per request), opens the
// clock editor; its edits leave as the pair's two changes together.
class DocumentClockField final : public QAbstractButton {
    Q_OBJECT

public:
    struct Inputs {
        QUuid itemID;
        KestraneDocuments::DocumentRow row;
        KestraneDocuments::DocumentClockPair pair;
        std::optional<KestraneDocuments::DocumentFieldFocus> focus;
        bool editable = false;
        DocumentChangesAction change;
    };

    DocumentClockField(const DocumentEnvironment& environment, Inputs inputs, QWidget* parent = nullptr);
    ~DocumentClockField() override;

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }
    // The capture starts or stops being active: its insets and its
    // unanswered marking follow.
    void setCaptureActive(bool active);

    bool needsAnswer() const;
    bool highlighted() const;
    // The id a scroll container finds the field under.
    QUuid identity() const;
    QString displayText() const;
    const std::optional<ClockDraft>& draft() const { return m_draft; }
    const std::optional<QUuid>& handledEditRequest() const { return m_handledEditRequest; }
    KestraneSheetFrame* editorSheet() const;
    DocumentClockEditor* editor() const { return m_editor; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void openEditor();
    void openFocused();

    DocumentEnvironment m_environment;
    Inputs m_inputs;
    std::optional<ClockDraft> m_draft;
    std::optional<QUuid> m_handledEditRequest;
    QVBoxLayout* m_stack = nullptr;
    QLabel* m_label = nullptr;
    QLabel* m_display = nullptr;
    QLabel* m_marker = nullptr;
    QPointer<KestraneSheetFrame> m_sheet;
    QPointer<DocumentClockEditor> m_editor;
};

} // namespace KestraneDocumentsViews
