#pragma once

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>
#include <KestraneDocumentsViews/SheetKit/KestranePickerSheet.h>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace KestraneDocumentsViews {

class KestraneSheetFrame;
class KestraneSheetRow;

// A project the capture can be moved to.
struct DocumentProjectChoice {
    QString id;
    QString name;
    std::optional<QString> detail;
    bool suggested = false;

    bool operator==(const DocumentProjectChoice&) const = default;
};

// The picker's texts: its title, its confirm title (else "Move") and an
// optional message above the lists.
struct DocumentProjectPickerOptions {
    QString title = QStringLiteral("Move to project");
    std::optional<QString> confirmTitle;
    std::optional<QString> message;
};

// The searchable sheet that moves a capture to a project or out of it:
// clicking a row only stages it; the confirm button ("Move", or "Remove"
// for a staged removal) commits through `select`.
class DocumentProjectPicker final : public QWidget {
    Q_OBJECT

public:
    using Options = DocumentProjectPickerOptions;
    // What is staged: none, removal (an empty inner value) or a project.
    using Staged = std::optional<std::optional<QString>>;

    DocumentProjectPicker(const DocumentEnvironment& environment, std::vector<DocumentProjectChoice> projects,
                          std::optional<QString> selectedID, std::optional<QString> selectedName,
                          std::function<void(std::optional<QString>)> select, std::function<void()> create,
                          Options options = {}, QWidget* parent = nullptr);

    // The picker in a full-height sheet with its confirm button; the frame owns it.
    KestraneSheetFrame* present(QWidget* parent);

    std::optional<QString> currentChoice() const;
    bool changed() const;
    KestraneSheetConfirm confirm() const;
    std::vector<KestranePickerSection> sections() const;
    KestranePickerSheet* picker() const { return m_picker; }
    KestraneSheetRow* removeRow() const { return m_removeRow; }

private:
    void stage(Staged staged);
    void refresh();
    void rebuildRemoveRow();

    DocumentEnvironment m_environment;
    std::vector<DocumentProjectChoice> m_projects;
    std::optional<QString> m_selectedID;
    std::optional<QString> m_selectedName;
    std::function<void(std::optional<QString>)> m_select;
    std::function<void()> m_create;
    Options m_options;
    Staged m_staged;
    KestranePickerSheet* m_picker = nullptr;
    QWidget* m_removeHost = nullptr;
    KestraneSheetRow* m_removeRow = nullptr;
    QPointer<KestraneSheetFrame> m_frame;
};

// The project pill of the heading: it shows the capture's project and opens
// the picker; project creation starts only once the picker has closed.
class DocumentProjectButton final : public QAbstractButton {
    Q_OBJECT

public:
    DocumentProjectButton(const DocumentEnvironment& environment, std::optional<QString> projectName,
                          std::optional<QString> projectID, std::vector<DocumentProjectChoice> projects,
                          std::function<void(std::optional<QString>)> selectProject, std::function<void()> createProject,
                          QWidget* parent = nullptr);

    KestraneSheetFrame* sheet() const { return m_sheet; }
    DocumentProjectPicker* openPicker() const { return m_picker; }
    QWidget* face() const { return m_face; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showProjects();

    DocumentEnvironment m_environment;
    std::optional<QString> m_projectName;
    std::optional<QString> m_projectID;
    std::vector<DocumentProjectChoice> m_projects;
    std::function<void(std::optional<QString>)> m_selectProject;
    std::function<void()> m_createProject;
    QWidget* m_face = nullptr;
    QPointer<KestraneSheetFrame> m_sheet;
    QPointer<DocumentProjectPicker> m_picker;
    bool m_createsProject = false;
};

} // namespace KestraneDocumentsViews
