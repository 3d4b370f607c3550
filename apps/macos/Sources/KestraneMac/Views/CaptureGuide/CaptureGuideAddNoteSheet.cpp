/*
 * Shows a dialog that takes the text of a note and a target section, and adds the note to a
 * capture through the coordinator. Typing leads to refresh(), which sets the state of buttons and
 * error label, while a new projection leads to refreshSections(), which rebuilds the section list
 * around the current choice. Saving sets m_isSaving, runs a coroutine on copies of the input and
 * ends by accepting the sheet or showing an error for another try. Until then the buttons are
 * disabled and reject() does nothing.
 */
#include <KestraneMac/Views/CaptureGuide/CaptureGuideAddNoteSheet.h>

#include <KestraneMac/Capture/CaptureGuideCoordinator.h>
#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneMac/Models/CaptureGuideViewModel.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneFoundation/TextMetrics.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QComboBox>
#include <QCoroCore>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <stdexcept>

namespace KestraneMac {

namespace {

// Returns the error text to show, or nothing on success. It is a free function with parameters
// taken by value, so the coroutine owns all it needs and does not touch the sheet after
// suspending.
QCoro::Task<std::optional<QString>> addNoteSheetSave(QPointer<CaptureGuideCoordinator> coordinator, QString captureID, QString text,
                                                     std::optional<QString> sectionID)
{
    // The coordinator is held weakly and may be gone. The exception made here is not a
    // CaptureGuideError, so errorText() turns it into the general message.
    if (!coordinator)
        co_return CaptureGuideAddNoteSheet::errorText(std::make_exception_ptr(std::runtime_error("no coordinator")));
    // Both the call and the await are inside the block, so a failure at either point becomes a
    // text instead of escaping the coroutine.
    try {
        auto adding = coordinator->addNote(captureID, text, sectionID, {});
        co_await std::move(adding);
    } catch (...) {
        co_return CaptureGuideAddNoteSheet::errorText(std::current_exception());
    }
    co_return std::nullopt;
}


} // namespace

CaptureGuideAddNoteSheet::CaptureGuideAddNoteSheet(CaptureGuideViewEnvironment environment, QString captureID, QWidget* parent)
    : QDialog(parent)
    , m_environment(std::move(environment))
    , m_captureID(std::move(captureID))
{
    setObjectName(QStringLiteral("captureGuideAddNoteSheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Add a note"));
    setFixedWidth(480);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, KestraneColor::sheet());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(ScreenParts::wrappedLabel(QStringLiteral("Add a note"), KestraneFont::system(20, QFont::Bold),
                                        KestraneColor::textPrimary(), QStringLiteral("captureGuideAddNote.title"), this));
    titles->addWidget(ScreenParts::wrappedLabel(QStringLiteral("Your note is saved with this capture’s Live notes. It does not start a new "
                                                       "capture."),
                                        KestraneFont::system(12), KestraneColor::textSecondary(),
                                        QStringLiteral("captureGuideAddNote.subtitle"), this));
    header->addLayout(titles, 1);
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("captureGuideAddNote.close"));
    m_close->setIcon(KestraneSymbol::icon(QStringLiteral("xmark")));
    m_close->setFlat(true);
    m_close->setFixedSize(32, 32);
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &CaptureGuideAddNoteSheet::reject);
    header->addWidget(m_close, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("captureGuideAddNote.text"));
    m_text->setAccessibleName(QStringLiteral("Note text"));
    m_text->setFont(KestraneFont::system(13));
    m_text->setMinimumHeight(140);
    // Tab moves on to the section list and the buttons instead of being typed into the note.
    m_text->setTabChangesFocus(true);
    connect(m_text, &QPlainTextEdit::textChanged, this, &CaptureGuideAddNoteSheet::refresh);
    column->addWidget(m_text);

    auto* sectionRow = new QHBoxLayout;
    sectionRow->addWidget(ScreenParts::wrappedLabel(QStringLiteral("Adds to"), KestraneFont::system(12), KestraneColor::textSecondary(),
                                            QStringLiteral("captureGuideAddNote.addsTo"), this));
    m_sections = new QComboBox(this);
    m_sections->setObjectName(QStringLiteral("captureGuideAddNote.section"));
    m_sections->setAccessibleName(QStringLiteral("Section"));
    m_sections->setMaximumWidth(260);
    // Qt emits activated only for a choice made by the user, so the index changes made by
    // refreshSections() do not overwrite the chosen section.
    connect(m_sections, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_sections->itemData(index);
        // The "Notes" entry carries no data, which stands for no section. The title is remembered
        // as well, because refreshSections() needs it if the section disappears.
        m_sectionID = id.isNull() ? std::nullopt : std::optional(id.toString());
        m_chosenTitle = m_sections->itemText(index);
    });
    sectionRow->addWidget(m_sections);
    sectionRow->addStretch(1);
    column->addLayout(sectionRow);

    m_errorLabel = new KestraneTextLabel({}, this);
    m_errorLabel->setObjectName(QStringLiteral("captureGuideAddNote.error"));
    m_errorLabel->setFont(KestraneFont::system(12));
    m_errorLabel->setColor(KestraneColor::textSecondary());
    column->addWidget(m_errorLabel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("captureGuideAddNote.cancel"));
    m_cancel->setAutoDefault(false);
    KestraneSecondaryButtonStyle::apply(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, &CaptureGuideAddNoteSheet::reject);
    buttons->addWidget(m_cancel);
    m_save = new QPushButton(QStringLiteral("Add note"), this);
    m_save->setObjectName(QStringLiteral("captureGuideAddNote.save"));
    m_save->setDefault(true);
    KestranePrimaryButtonStyle::apply(m_save, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    connect(m_save, &QPushButton::clicked, this, &CaptureGuideAddNoteSheet::save);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    // The note takes the first keys; Ctrl+Return adds it.
    KestraneSheetKeys::install(this, m_save);
    // Escape is the Cancel button's key, which closes the sheet as it is.
    KestraneSheetKeys::letEscapeClose(this);

    // Without a coordinator there is no model to follow, and the list offers just "Notes".
    if (m_environment.coordinator) {
        m_model = m_environment.coordinator->model(m_captureID);
        connect(m_model, &CaptureGuideViewModel::projectionChanged, this, &CaptureGuideAddNoteSheet::refreshSections);
    }
    refreshSections();
    refresh();
}

// Blank text is refused, but the length is taken from the untrimmed text, so surrounding spaces
// count. It counts grapheme clusters, so a letter with a combining accent is one character, and a
// text of exactly the maximum length passes.
bool CaptureGuideAddNoteSheet::canSave(const QString& text, bool isSaving)
{
    return !isSaving && !text.trimmed().isEmpty() && KestraneFoundation::graphemeClusterCount(text) <= maximumCharacters;
}

// Rethrows the stored exception to sort it by type: a CaptureGuideError supplies its own
// description, anything else the general message. The pointer must not be null, as
// std::rethrow_exception requires.
QString CaptureGuideAddNoteSheet::errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CaptureGuideError& guideError) {
        return guideError.errorDescription();
    } catch (...) {
    }
    return QStringLiteral("Couldn’t save this note. Try again.");
}

// Keeps the snapshot's order and leaves out sections whose ID is not a UUID in that form. A braced
// UUID has 38 characters, so the size test drops it although QUuid could parse it.
std::vector<std::pair<QString, QString>> CaptureGuideAddNoteSheet::offeredSections(const CaptureGuideViewModel& model)
{
    std::vector<std::pair<QString, QString>> offered;
    for (const CaptureGuideSection& section : model.projection().snapshot.sections)
        // The hyphenated 36-character form only, in either letter case.
        if (section.id.size() == 36 && !QUuid::fromString(section.id).isNull())
            offered.emplace_back(section.id, section.title);
    return offered;
}

// Rebuilds the list and finds the choice again by ID, since a section's position may differ in the
// new snapshot.
void CaptureGuideAddNoteSheet::refreshSections()
{
    m_sections->clear();
    m_sections->addItem(QStringLiteral("Notes"));
    int chosen = 0;
    bool listed = false;
    if (m_model) {
        for (const auto& [id, title] : offeredSections(*m_model)) {
            m_sections->addItem(title, id);
            if (m_sectionID == id) {
                chosen = m_sections->count() - 1;
                listed = true;
                // A renamed section is remembered under its new title from here on.
                m_chosenTitle = title;
            }
        }
    }
    // A chosen section that left the snapshot stays chosen.
    if (m_sectionID && !listed) {
        // With A, B and C listed and C chosen, a snapshot without C gives Notes, A, B and then C
        // again at index 3, under its last known title, so the note's target does not change
        // unnoticed.
        m_sections->addItem(m_chosenTitle, *m_sectionID);
        chosen = m_sections->count() - 1;
    }
    m_sections->setCurrentIndex(chosen);
}

void CaptureGuideAddNoteSheet::refresh()
{
    m_save->setEnabled(canSave(m_text->toPlainText(), m_isSaving));
    m_save->setText(m_isSaving ? QStringLiteral("Adding…") : QStringLiteral("Add note"));
    m_cancel->setEnabled(!m_isSaving);
    m_close->setEnabled(!m_isSaving);
    // The label is hidden while there is no error, so it takes no room in the layout.
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    setProperty("isSaving", m_isSaving);
}

void CaptureGuideAddNoteSheet::save()
{
    // Checked here too, so that saving does not depend on the button's state, and a second call
    // during a save ends at once.
    if (!canSave(m_text->toPlainText(), m_isSaving))
        return;
    // Set before refresh(), which reads it to disable the buttons and change the label.
    m_isSaving = true;
    m_error.reset();
    refresh();
    // The text and section are copied at this moment, so later edits do not affect the note being
    // saved. The sheet is the context object: if it is destroyed first, the callback is not run.
    QCoro::connect(addNoteSheetSave(m_environment.coordinator, m_captureID, m_text->toPlainText(), m_sectionID), this,
                   [this](std::optional<QString> error) {
                       if (!error) {
                           // The flag is cleared only after accept() returns, so a reject()
                           // arriving while the sheet closes is still ignored.
                           accept();
                           m_isSaving = false;
                           return;
                       }
                       m_error = std::move(error);
                       // Cleared before refresh(), so the save button is enabled again and the
                       // text, still in place, can be sent once more.
                       m_isSaving = false;
                       refresh();
                   });
}

void CaptureGuideAddNoteSheet::reject()
{
    // While the note is being saved, neither Escape nor the buttons close the sheet.
    if (m_isSaving)
        return;
    QDialog::reject();
}

} // namespace KestraneMac
