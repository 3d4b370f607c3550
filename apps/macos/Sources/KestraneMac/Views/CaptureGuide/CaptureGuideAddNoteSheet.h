#pragma once

#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>

#include <QDialog>
#include <QPointer>

#include <exception>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace KestraneMac {

class CaptureGuideViewModel;
class KestraneTextLabel;

// The sheet in which the user writes a note for a capture's live notes,
// without a section ("Notes") or into one of the guide's sections. It closes
// as soon as the engine has queued the note; a failure stays on the sheet.
class CaptureGuideAddNoteSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr qsizetype maximumCharacters = 4000;

    CaptureGuideAddNoteSheet(CaptureGuideViewEnvironment environment, QString captureID, QWidget* parent = nullptr);

    bool isSaving() const { return m_isSaving; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& sectionID() const { return m_sectionID; }
    // Whether a typed text may be saved: not blank, at most 4,000 user-perceived characters as typed.
    static bool canSave(const QString& text, bool isSaving);
    // The text shown for a failed save.
    static QString errorText(const std::exception_ptr& error);
    // Ids of the sections offered, in the snapshot's order: those that are UUIDs.
    static std::vector<std::pair<QString, QString>> offeredSections(const CaptureGuideViewModel& model);

    void save();
    void reject() override;

private:
    void refreshSections();
    void refresh();

    CaptureGuideViewEnvironment m_environment;
    QString m_captureID;
    QPointer<CaptureGuideViewModel> m_model;
    std::optional<QString> m_sectionID;
    QString m_chosenTitle;
    bool m_isSaving = false;
    std::optional<QString> m_error;
    QPlainTextEdit* m_text;
    QComboBox* m_sections;
    KestraneTextLabel* m_errorLabel;
    QPushButton* m_close;
    QPushButton* m_cancel;
    QPushButton* m_save;
};

} // namespace KestraneMac
