#pragma once

#include <KestraneDocumentsViews/DocumentHeading/DocumentProjectPicker.h>
#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QPlainTextEdit>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace KestraneDocumentsViews {

class DocumentEditableTitle;
class DocumentPeopleButton;
class DocumentLocationButton;

// The host's notes under the heading: a two-way text and what to report.
struct DocumentPageNotesInputs {
    std::function<QString()> text;
    std::function<void(const QString&)> setText;
    bool editable = true;
    bool focusRequested = false;
    std::function<void(const QRect&)> inputFrameChanged;
    std::function<void(bool)> focusChanged;
};

// What a page hands down as its heading; every change leaves through one of
// its operations.
struct DocumentPageHeadingInputs {
    QString title;
    std::optional<QString> timestamp;
    std::optional<QString> projectName;
    std::vector<DocumentProjectChoice> projects;
    std::function<void(const QString&)> saveTitle;
    std::function<void(std::optional<QString>)> selectProject;
    std::function<void()> createProject;
    std::optional<QString> projectID;
    std::optional<DocumentPageNotesInputs> notes;
    QString placeholder;
};

// The notes field: 1 to 12 lines tall as it grows, every keystroke straight
// into the host's text, focus following the request and reported back.
class DocumentPageNotes final : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int maximumLines = 12;

    DocumentPageNotes(const DocumentEnvironment& environment, DocumentPageNotesInputs inputs, QWidget* parent = nullptr);

    // A new request moves the focus; the first one applies when shown.
    void setFocusRequested(bool requested);
    int visibleLines() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reportFrame();
    void applyFocus();

    DocumentPageNotesInputs m_inputs;
    bool m_shownOnce = false;
    std::optional<QRect> m_reportedFrame;
};

// The heading of a capture's document page: the editable title, a wrapping
// row of pills (time and people, project, location) and the notes.
class DocumentPageHeading final : public QWidget {
    Q_OBJECT

public:
    static constexpr int horizontalInset = 20;
    static constexpr int topInset = 4;

    DocumentPageHeading(const DocumentEnvironment& environment, DocumentPageHeadingInputs inputs, QWidget* parent = nullptr);

    DocumentEditableTitle* title() const { return m_title; }
    QWidget* pillRow() const { return m_pills; }
    QWidget* timeCapsule() const { return m_capsule; }
    QLabel* timestamp() const { return m_timestamp; }
    DocumentPeopleButton* people() const { return m_people; }
    DocumentProjectButton* project() const { return m_project; }
    DocumentLocationButton* location() const { return m_location; }
    DocumentPageNotes* notes() const { return m_notes; }

private:
    QWidget* m_pills = nullptr;
    DocumentEditableTitle* m_title = nullptr;
    QWidget* m_capsule = nullptr;
    QLabel* m_timestamp = nullptr;
    DocumentPeopleButton* m_people = nullptr;
    DocumentProjectButton* m_project = nullptr;
    DocumentLocationButton* m_location = nullptr;
    DocumentPageNotes* m_notes = nullptr;
};

} // namespace KestraneDocumentsViews
