#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactUpdateRequests.h>
#include <KestraneMac/Views/ArtifactDetail/RemoteArtifactDetail.h>

#include <KestraneFoundation/TaskSet.h>

#include <QCoroTask>
#include <QDialog>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QTimer;

namespace KestraneMac {

class CaptureGuideClipboard;
class MacAppModel;

namespace ArtifactEditFields {
QString rawValue(ArtifactEditField field);
std::optional<ArtifactEditField> field(const QString& rawValue);
// The text of the field as the note stores it; empty when absent.
QString storedValue(const Artifact& artifact, ArtifactEditField field);
} // namespace ArtifactEditFields

// The sheet that renames a note or edits its summary or context and saves it
// through the model; it closes only when the model accepted the change.
//
// Object names, under "textEdit.": title, subtitle, label, field (title) or
// editor (summary, context), cancel, save, saving.
class ArtifactTextEditSheet final : public QDialog {
    Q_OBJECT

public:
    struct Operations {
        std::function<QCoro::Task<bool>(Artifact, QString)> rename;
        std::function<QCoro::Task<bool>(Artifact, ArtifactUpdateRequest)> saveEdit;
        static Operations of(MacAppModel& model);
    };

    ArtifactTextEditSheet(Artifact artifact, ArtifactEditField field, Operations operations, QWidget* parent = nullptr);

    ArtifactEditField field() const { return m_field; }
    QString text() const;
    void setText(const QString& text);
    bool isSaving() const { return m_isSaving; }
    bool canSave() const;
    static bool canSave(ArtifactEditField field, const QString& text, const QString& stored, bool isSaving);
    // The request that saves a summary or context, only that field present.
    static ArtifactUpdateRequest request(ArtifactEditField field, const QString& trimmedText);
    void save();

    static QString sheetTitle(ArtifactEditField field);
    static QString subtitle(ArtifactEditField field);
    static QString inputLabel(ArtifactEditField field);

    // Cancel, Escape and the window's close; refused while a save runs.
    void reject() override;

private:
    void render();

    Artifact m_artifact;
    ArtifactEditField m_field;
    Operations m_operations;
    bool m_isSaving = false;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QPushButton* m_cancel;
    QPushButton* m_save;
    QProgressBar* m_saving;
    KestraneFoundation::TaskSet m_tasks;
};

// The full-width placeholder inside an empty summary or context section.
class ArtifactEditableEmptyState final : public QPushButton {
    Q_OBJECT
public:
    ArtifactEditableEmptyState(const QString& title, std::function<void()> action, QWidget* parent = nullptr);
};

// A button that copies to the clipboard and shows that it did for 2.5 seconds
// after the latest copy. Its reset timer is "<objectName>.reset".
class CopyFeedback final : public QObject {
    Q_OBJECT
public:
    explicit CopyFeedback(QObject* parent);
    bool didCopy() const { return m_didCopy; }
    // The copied look now, and its end 2.5 s after this latest copy.
    void copied();
    QTimer* resetTimer() const { return m_reset; }

signals:
    void changed();

private:
    bool m_didCopy = false;
    QTimer* m_reset;
};

// The icon button beside the summary that copies it.
class SummaryCopyButton final : public QPushButton {
    Q_OBJECT
public:
    SummaryCopyButton(QString summary, std::shared_ptr<CaptureGuideClipboard> clipboard, QWidget* parent = nullptr);
    bool didCopy() const;
    void copySummary();
    CopyFeedback* feedback() const { return m_feedback; }

private:
    void render();

    QString m_summary;
    std::shared_ptr<CaptureGuideClipboard> m_clipboard;
    CopyFeedback* m_feedback;
};

} // namespace KestraneMac
