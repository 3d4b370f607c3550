/*
 * Hosts a plain-text editor inside a sheet frame and keeps the frame's state matched to the text.
 * Each edit recomputes whether the note is more than whitespace, and that one answer drives the
 * draft registration, the frame's dirty flag and its confirm button. Adding and closing both
 * withdraw the draft and clear the dirty flag before calling the host's callback. Neither
 * dismisses the frame; that is left to the host.
 */
#include <KestraneDocumentsViews/DocumentWorkspace/NewDocumentNoteSheet.h>

#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentController/DocumentEditorDraft.h>

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

NewDocumentNoteSheet::NewDocumentNoteSheet(const DocumentEnvironment& environment, NewDocumentNote draft,
                                           std::function<void(const QString&)> save, std::function<void()> cancel,
                                           QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_draft(draft)
    , m_save(std::move(save))
    , m_cancel(std::move(cancel))
    , m_editorDraft(std::make_unique<KestraneDocuments::DocumentEditorDraft>())
{
    setObjectName(QStringLiteral("document.add-note"));
    setMinimumWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);
    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(QStringLiteral("document.add-note.text"));
    m_editor->setAccessibleName(QStringLiteral("Note"));
    m_editor->setFont(DocumentTextStyle::body());
    m_editor->setMinimumHeight(150);
    layout->addWidget(m_editor);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &NewDocumentNoteSheet::textChanged);
}

// Defined here, where DocumentEditorDraft is complete, because the header only forward-declares it
// and unique_ptr needs the full type to delete it.
NewDocumentNoteSheet::~NewDocumentNoteSheet() = default;

QString NewDocumentNoteSheet::text() const
{
    return m_editor->toPlainText();
}

bool NewDocumentNoteSheet::hasText() const
{
    return !text().trimmed().isEmpty();
}

KestraneSheetFrame* NewDocumentNoteSheet::frame() const
{
    return KestraneSheetFrame::containing(this);
}

void NewDocumentNoteSheet::textChanged()
{
    const bool dirty = hasText();
    // The owner is a QPointer, so it reads as null once that controller is gone.
    m_editorDraft->update(m_environment.documentDraftOwner.data(), dirty);
    if (KestraneSheetFrame* sheet = frame()) {
        // A note being written is never thrown away without asking.
        sheet->setDirty(dirty);
        // The confirm is a value with its enabled state baked in, so it is rebuilt and set again
        // on each edit.
        sheet->setConfirm(confirm(dirty));
    }
}

void NewDocumentNoteSheet::add()
{
    // Text such as two spaces and a line break trims to empty, so nothing is saved and the draft
    // stays as it is.
    if (!hasText())
        return;
    // Taken untrimmed: " milk " reaches the host with both spaces.
    const QString note = text();
    // This resets the draft object itself, not the unique_ptr, so a later edit can still call
    // update on it.
    m_editorDraft->reset();
    if (KestraneSheetFrame* sheet = frame())
        sheet->setDirty(false);
    if (m_save)
        m_save(note);
}

void NewDocumentNoteSheet::close()
{
    m_editorDraft->reset();
    if (KestraneSheetFrame* sheet = frame())
        sheet->setDirty(false);
    if (m_cancel)
        m_cancel();
}

KestraneSheetConfirm NewDocumentNoteSheet::confirm(bool enabled)
{
    // The action captures this, so it must not run after the widget is destroyed.
    return KestraneSheetConfirm{QStringLiteral("Add"), enabled, false, QStringLiteral("document.add-note.add"),
                                [this] { add(); }};
}

KestraneSheetFrame* NewDocumentNoteSheet::present(const DocumentEnvironment& environment, NewDocumentNote draft,
                                                  std::function<void(const QString&)> save, std::function<void()> cancel,
                                                  QWidget* parent)
{
    auto* content = new NewDocumentNoteSheet(environment, draft, std::move(save), std::move(cancel));
    KestraneSheetFrame::Options options;
    options.size = KestraneSheetSize::halfThenFull;
    // Starts disabled because the editor is empty; the first non-blank edit enables it through
    // textChanged.
    options.confirm = content->confirm(false);
    options.closeIdentifier = QStringLiteral("document.add-note.close");
    options.onClose = [content] { content->close(); };
    options.environment = environment;
    auto* sheet = new KestraneSheetFrame(content, QStringLiteral("Add a note"), std::move(options),
                                         parent ? parent->window() : nullptr);
    sheet->setObjectName(QStringLiteral("document.add-note.sheet"));
    // Qt deletes the frame once it closes, so callers must not keep the returned pointer beyond
    // that.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    content->m_editor->setFocus();
    return sheet;
}

} // namespace KestraneDocumentsViews
