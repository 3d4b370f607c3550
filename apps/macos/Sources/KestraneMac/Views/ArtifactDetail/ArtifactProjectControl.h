#pragma once

#include <KestraneMac/Models/Artifact.h>

#include <KestraneFoundation/TaskSet.h>

#include <QPointer>
#include <QPushButton>

namespace KestraneMac {

class MacAppModel;
class NewProjectSheet;
class ProjectPickerPopover;

// The project button in a note's heading: the note's project, a searchable
// list that moves the note to another project or back to "My notes", and a
// sheet that creates a project and moves the note into it. The model does the
// moving and reports failures.
//
// Object name "artifactProject"; the popover "projectPicker", the sheet "newProject".
class ArtifactProjectControl final : public QPushButton {
    Q_OBJECT

public:
    ArtifactProjectControl(MacAppModel& model, Artifact artifact, QWidget* parent = nullptr);
    ~ArtifactProjectControl() override;

    void setArtifact(const Artifact& artifact);
    static QString title(const Artifact& artifact);
    static QString symbolName(const Artifact& artifact);
    static QString accessibilityLabel(const Artifact& artifact);

    const QString& projectSearch() const { return m_projectSearch; }
    const QString& newProjectName() const { return m_newProjectName; }
    ProjectPickerPopover* projectPicker() const;
    NewProjectSheet* newProjectSheet() const;

private:
    void render();
    void toggleProjectPicker();
    void changeProject(std::optional<QString> projectID);
    void openNewProject();
    void createProject();

    QPointer<MacAppModel> m_model;
    Artifact m_artifact;
    QString m_projectSearch;
    QString m_newProjectName;
    QPointer<ProjectPickerPopover> m_picker;
    QPointer<NewProjectSheet> m_newProject;
    KestraneFoundation::TaskSet m_running;
};

} // namespace KestraneMac
