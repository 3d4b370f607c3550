/*
 * Edits a note's title, summary or context in a sheet, and provides the button for an empty
 * section and the copy button with its temporary confirmation. The sheet starts from the text in
 * its own copy of the artifact, and each text change decides again whether Save is available.
 * Saving passes the trimmed text to one of two supplied asynchronous operations and locks the
 * sheet until the answer arrives: true closes it, false leaves it open with its text. The copy
 * button keeps no state of its own but redraws whenever its CopyFeedback reports a change.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactTextEditing.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailParts.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace KestraneMac {

// ---- Fields

QString ArtifactEditFields::rawValue(ArtifactEditField field)
{
    switch (field) {
    case ArtifactEditField::title:
        return QStringLiteral("title");
    case ArtifactEditField::summary:
        return QStringLiteral("summary");
    case ArtifactEditField::context:
        return QStringLiteral("context");
    }
    return {};
}

std::optional<ArtifactEditField> ArtifactEditFields::field(const QString& rawValue)
{
    // The reverse lookup runs the forward mapping over this list, so the strings exist in one
    // place. A new field has to be added here too, or its string is not recognized. The match is
    // exact: "title" is found, "Title" gives nullopt.
    for (ArtifactEditField field : {ArtifactEditField::title, ArtifactEditField::summary, ArtifactEditField::context}) {
        if (ArtifactEditFields::rawValue(field) == rawValue)
            return field;
    }
    return std::nullopt;
}

QString ArtifactEditFields::storedValue(const Artifact& artifact, ArtifactEditField field)
{
    switch (field) {
    case ArtifactEditField::title:
        return artifact.title;
    case ArtifactEditField::summary:
        // A note without processing and one whose processing has no summary both read as empty, so
        // the sheet handles them alike.
        return artifact.processing ? artifact.processing->summary.value_or(QString()) : QString();
    case ArtifactEditField::context:
        return artifact.description.value_or(QString());
    }
    return {};
}

// ---- Sheet

ArtifactTextEditSheet::Operations ArtifactTextEditSheet::Operations::of(MacAppModel& model)
{
    // The operations may be called after the model is gone. The guarded pointer turns that into an
    // answer of false, which the sheet treats like any refused save. Artifact and text are passed
    // by value so that the coroutine owns them while it is suspended.
    QPointer<MacAppModel> held(&model);
    Operations operations;
    operations.rename = [held](Artifact artifact, QString title) -> QCoro::Task<bool> {
        if (!held)
            co_return false;
        co_return co_await held->renameArtifact(std::move(artifact), std::move(title));
    };
    operations.saveEdit = [held](Artifact artifact, ArtifactUpdateRequest request) -> QCoro::Task<bool> {
        if (!held)
            co_return false;
        co_return co_await held->saveArtifactEdit(std::move(artifact), std::move(request));
    };
    return operations;
}

QString ArtifactTextEditSheet::sheetTitle(ArtifactEditField field)
{
    switch (field) {
    case ArtifactEditField::title:
        return QStringLiteral("Rename Note");
    case ArtifactEditField::summary:
        return QStringLiteral("Edit Summary");
    case ArtifactEditField::context:
        return QStringLiteral("Edit Context");
    }
    return {};
}

QString ArtifactTextEditSheet::subtitle(ArtifactEditField field)
{
    return field == ArtifactEditField::title ? QStringLiteral("Use a short, recognizable name.")
                                             : QStringLiteral("Changes are saved to this note everywhere in Kestrane.");
}

QString ArtifactTextEditSheet::inputLabel(ArtifactEditField field)
{
    switch (field) {
    case ArtifactEditField::title:
        return QStringLiteral("Title");
    case ArtifactEditField::summary:
        return QStringLiteral("Summary");
    case ArtifactEditField::context:
        return QStringLiteral("Context");
    }
    return {};
}

// Both sides are trimmed before they are compared, so changes in outer whitespace alone do not
// count: with "Plan" stored, " Plan " cannot be saved. An empty title is refused, while an empty
// summary or context may be saved if the stored one was not empty, which is how it is cleared.
bool ArtifactTextEditSheet::canSave(ArtifactEditField field, const QString& text, const QString& stored, bool isSaving)
{
    if (isSaving)
        return false;
    const QString trimmed = text.trimmed();
    if (field == ArtifactEditField::title && trimmed.isEmpty())
        return false;
    return trimmed != stored.trimmed();
}

// One field is set and the others keep their defaults. A cleared summary or context is sent as an
// empty string, not left out. The sheet's own save takes the rename operation for titles and calls
// this for the other two fields.
ArtifactUpdateRequest ArtifactTextEditSheet::request(ArtifactEditField field, const QString& trimmedText)
{
    ArtifactUpdateRequest request;
    if (field == ArtifactEditField::summary)
        request.processing = ArtifactProcessingUpdateRequest{trimmedText};
    else if (field == ArtifactEditField::context)
        request.description = trimmedText;
    else
        request.title = trimmedText;
    return request;
}

ArtifactTextEditSheet::ArtifactTextEditSheet(Artifact artifact, ArtifactEditField field, Operations operations, QWidget* parent)
    : QDialog(parent), m_artifact(std::move(artifact)), m_field(field), m_operations(std::move(operations))
{
    namespace Parts = ArtifactDetailParts;
    setObjectName(QStringLiteral("textEdit"));
    setWindowTitle(sheetTitle(field));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(560);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, KestraneColor::sheet());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(20);
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(ScreenParts::label(sheetTitle(field), Parts::title2(), KestraneColor::textHeading(),
                                         QStringLiteral("textEdit.title"), this));
    header->addWidget(ScreenParts::wrappedLabel(subtitle(field), Parts::callout(), KestraneColor::textSecondary(),
                                                QStringLiteral("textEdit.subtitle"), this));
    column->addLayout(header);

    auto* input = new QVBoxLayout;
    input->setSpacing(8);
    input->addWidget(ScreenParts::label(inputLabel(field).toUpper(), Parts::sectionCaption(), KestraneColor::interactiveFill(),
                                        QStringLiteral("textEdit.label"), this));
    const QString stored = ArtifactEditFields::storedValue(m_artifact, field);
    // Exactly one of m_line and m_editor is created, and the other stays null. text() and
    // setText() tell them apart by testing m_line.
    if (field == ArtifactEditField::title) {
        m_line = new QLineEdit(stored, this);
        m_line->setObjectName(QStringLiteral("textEdit.field"));
        m_line->setPlaceholderText(QStringLiteral("Title"));
        connect(m_line, &QLineEdit::textChanged, this, &ArtifactTextEditSheet::render);
        input->addWidget(m_line);
    } else {
        m_editor = new QPlainTextEdit(this);
        m_editor->setObjectName(QStringLiteral("textEdit.editor"));
        m_editor->setPlainText(stored);
        m_editor->setFont(Parts::body());
        m_editor->setMinimumHeight(220);
        m_editor->document()->setDocumentMargin(8);
        m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                    .arg(KestraneColor::sheet().name(QColor::HexArgb),
                                         KestraneColor::borderHairline().name(QColor::HexArgb)));
        // Connected after the text and the document margin are set, because render() uses the
        // buttons and the progress bar, which are not built until further down.
        connect(m_editor, &QPlainTextEdit::textChanged, this, &ArtifactTextEditSheet::render);
        input->addWidget(m_editor);
    }
    column->addLayout(input);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("textEdit.cancel"));
    // In a dialog, a push button with auto-default on becomes the default when focused. Turning it
    // off keeps Return from cancelling the edit.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setObjectName(QStringLiteral("textEdit.save"));
    m_save->setMinimumWidth(44);
    connect(m_save, &QAbstractButton::clicked, this, &ArtifactTextEditSheet::save);
    buttons->addWidget(m_save);
    m_saving = Parts::progressBar(QStringLiteral("textEdit.saving"), this);
    // A range from 0 to 0 makes the bar a busy indicator, since a save reports no measurable
    // progress.
    m_saving->setRange(0, 0);
    m_saving->setFixedWidth(44);
    buttons->addWidget(m_saving);
    column->addLayout(buttons);
    // Return in the title, Ctrl+Return in the multi-line editors, saves.
    KestraneSheetKeys::install(this, m_save);
    // Escape is the Cancel button's key, which closes the sheet as it is.
    KestraneSheetKeys::letEscapeClose(this);
    // Sets the first state: the text still equals the stored value, so Save starts disabled and
    // the busy bar hidden.
    render();
}

QString ArtifactTextEditSheet::text() const
{
    return m_line ? m_line->text() : m_editor->toPlainText();
}

void ArtifactTextEditSheet::setText(const QString& text)
{
    // Going through the widget emits textChanged when the text differs, so Save is updated just as
    // it is after typing.
    if (m_line)
        m_line->setText(text);
    else
        m_editor->setPlainText(text);
}

bool ArtifactTextEditSheet::canSave() const
{
    // The comparison is with the artifact copy taken when the sheet was built; later changes to
    // the note elsewhere do not reach it.
    return canSave(m_field, text(), ArtifactEditFields::storedValue(m_artifact, m_field), m_isSaving);
}

void ArtifactTextEditSheet::render()
{
    m_cancel->setEnabled(!m_isSaving);
    m_save->setEnabled(canSave());
    // Save and the busy bar take turns in the same corner of the row, so exactly one of them is
    // shown.
    m_save->setVisible(!m_isSaving);
    m_saving->setVisible(m_isSaving);
}

void ArtifactTextEditSheet::reject()
{
    // The sheet closes on the save's answer, not under it.
    if (m_isSaving)
        return;
    QDialog::reject();
}

void ArtifactTextEditSheet::save()
{
    // Checked again here because save() is public and can be called without the button. It also
    // stops a second save while one is running.
    if (!canSave())
        return;
    // The lock comes before the operation starts, because a coroutine task runs at once up to its
    // first suspension and may already be finished when the call returns.
    m_isSaving = true;
    render();
    const QString trimmed = text().trimmed();
    QCoro::Task<bool> saving = m_field == ArtifactEditField::title
                                   ? m_operations.rename(m_artifact, trimmed)
                                   : m_operations.saveEdit(m_artifact, request(m_field, trimmed));
    // The sheet and the task are parameters, not captures: the lambda object is gone after this
    // statement, while parameters live in the coroutine's own frame. The sheet may be destroyed
    // during the wait, hence the guarded pointer and its check after co_await.
    m_tasks.keep([](QPointer<ArtifactTextEditSheet> self, QCoro::Task<bool> saving) -> QCoro::Task<void> {
        const bool saved = co_await std::move(saving);
        if (!self)
            co_return;
        // The lock is lifted for either answer. After a refusal Save is available again as long as
        // the text still differs from the stored one.
        self->m_isSaving = false;
        self->render();
        if (saved)
            self->accept();
    }(QPointer<ArtifactTextEditSheet>(this), std::move(saving)));
}

// ---- Placeholder

ArtifactEditableEmptyState::ArtifactEditableEmptyState(const QString& title, std::function<void()> action, QWidget* parent)
    : QPushButton(KestraneSymbol::icon(QStringLiteral("plus.circle")), title, parent)
{
    setFlat(true);
    setFont(ArtifactDetailParts::callout());
    setMinimumHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; color: %1; }")
                      .arg(KestraneColor::textSecondary().name(QColor::HexArgb)));
    setAccessibleDescription(QStringLiteral("Opens the note editor"));
    // The action is called without a check, so it must not be empty; calling an empty
    // std::function throws.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// ---- Copy feedback

CopyFeedback::CopyFeedback(QObject* parent) : QObject(parent), m_reset(new QTimer(this))
{
    m_reset->setSingleShot(true);
    m_reset->setInterval(2500);
    // The interval has run out without another copy, so the flag falls back and listeners are told
    // to redraw.
    connect(m_reset, &QTimer::timeout, this, [this] {
        m_didCopy = false;
        emit changed();
    });
}

void CopyFeedback::copied()
{
    // The flag changes before the signal because listeners read didCopy() when it arrives. With
    // copies at 0 s and 2 s, the copied look ends at 4.5 s, not at 2.5 s.
    m_didCopy = true;
    // Restarting drops the reset of an earlier copy.
    m_reset->start();
    emit changed();
}

// The summary is fixed at construction, so a changed summary needs a new button. A click goes to
// copySummary(), that marks the feedback as copied, and the feedback's signal leads back to
// render(), as does the later reset.
SummaryCopyButton::SummaryCopyButton(QString summary, std::shared_ptr<CaptureGuideClipboard> clipboard, QWidget* parent)
    : QPushButton(parent), m_summary(std::move(summary)), m_clipboard(std::move(clipboard)), m_feedback(new CopyFeedback(this))
{
    setFlat(true);
    setFixedSize(44, 44);
    setIconSize(QSize(12, 12));
    connect(this, &QAbstractButton::clicked, this, &SummaryCopyButton::copySummary);
    connect(m_feedback, &CopyFeedback::changed, this, &SummaryCopyButton::render);
    render();
}

bool SummaryCopyButton::didCopy() const
{
    return m_feedback->didCopy();
}

void SummaryCopyButton::copySummary()
{
    if (m_clipboard)
        m_clipboard->setText(m_summary);
    m_feedback->copied();
}

void SummaryCopyButton::render()
{
    const bool copied = didCopy();
    setIcon(QIcon(QPixmap::fromImage(KestraneSymbol::image(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), 24,
                                                           copied ? KestraneColor::success() : KestraneColor::textPrimary()))));
    // One label serves as tooltip and accessible name, so assistive technology learns of the
    // copied state as well as the eye does.
    const QString label = copied ? QStringLiteral("Summary copied") : QStringLiteral("Copy summary");
    setToolTip(label);
    setAccessibleName(label);
}

} // namespace KestraneMac
