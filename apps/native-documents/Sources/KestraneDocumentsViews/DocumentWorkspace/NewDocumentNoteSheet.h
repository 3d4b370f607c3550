#pragma once

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

class QPlainTextEdit;

namespace KestraneDocuments {
class DocumentEditorDraft;
}

namespace KestraneDocumentsViews {

class KestraneSheetFrame;
struct KestraneSheetConfirm;

// A request to write a new note; its id becomes the note item's id.
struct NewDocumentNote {
    QUuid id;
    bool operator==(const NewDocumentNote&) const = default;
};

// "Add a note": one free text. While the text is not blank it is an unsaved
// draft of the document controller that owns drafts, and the sheet asks
// before closing throws it away. "Add" hands the text over exactly as typed.
class NewDocumentNoteSheet final : public QWidget {
    Q_OBJECT

public:
    NewDocumentNoteSheet(const DocumentEnvironment& environment, NewDocumentNote draft,
                         std::function<void(const QString&)> save, std::function<void()> cancel,
                         QWidget* parent = nullptr);
    ~NewDocumentNoteSheet() override;

    const NewDocumentNote& draft() const { return m_draft; }
    QString text() const;
    // Whether the text holds more than blanks and line breaks.
    bool hasText() const;
    QPlainTextEdit* editor() const { return m_editor; }

    // Presents the sheet without blocking; the host closes it by dismissing
    // the returned frame once save or cancel reached it.
    static KestraneSheetFrame* present(const DocumentEnvironment& environment, NewDocumentNote draft,
                                       std::function<void(const QString&)> save, std::function<void()> cancel,
                                       QWidget* parent);

private:
    void textChanged();
    void add();
    void close();
    KestraneSheetFrame* frame() const;
    KestraneSheetConfirm confirm(bool enabled);

    DocumentEnvironment m_environment;
    NewDocumentNote m_draft;
    std::function<void(const QString&)> m_save;
    std::function<void()> m_cancel;
    std::unique_ptr<KestraneDocuments::DocumentEditorDraft> m_editorDraft;
    QPlainTextEdit* m_editor = nullptr;
};

} // namespace KestraneDocumentsViews
