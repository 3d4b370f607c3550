/*
 * Shows which project a note belongs to on a flat button, and lets the user move the note to
 * another project or to a new one. A click opens a picker, whose actions either change the project
 * or open a sheet that names a new one. Both routes end in coroutines that ask the app model to do
 * the work, using their own copy of the note. The button redraws when it is given a note or when
 * the model's changing project id changes.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactProjectControl.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneTextCharacters.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneMac/Models/ProjectPolicies.h>
#include <KestraneMac/Views/MeetingWorkspace/NewProjectSheet.h>
#include <KestraneMac/Views/MeetingWorkspace/ProjectPickerPopover.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QPixmap>

namespace KestraneMac {

QString ArtifactProjectControl::title(const Artifact& artifact)
{
    return ProjectArtifactPolicy::selectedProjectName(artifact).value_or(QStringLiteral("Project"));
}

QString ArtifactProjectControl::symbolName(const Artifact& artifact)
{
    return ProjectArtifactPolicy::selectedProjectID(artifact) ? QStringLiteral("folder.fill")
                                                              : QStringLiteral("folder.badge.plus");
}

QString ArtifactProjectControl::accessibilityLabel(const Artifact& artifact)
{
    // Differs from the visible title: a note without a project is announced as "Project. My notes"
    // while the button reads "Project".
    const QString name = ProjectArtifactPolicy::selectedProjectID(artifact)
                             ? ProjectArtifactPolicy::selectedProjectName(artifact).value_or(QStringLiteral("Project"))
                             : QStringLiteral("My notes");
    return QStringLiteral("Project. ") + name;
}

ArtifactProjectControl::ArtifactProjectControl(MacAppModel& model, Artifact artifact, QWidget* parent)
    : QPushButton(parent), m_model(&model), m_artifact(std::move(artifact))
{
    setObjectName(QStringLiteral("artifactProject"));
    setFlat(true);
    setFont(KestraneFont::system(11.5, QFont::Medium));
    setMinimumHeight(28);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The colour is written with its alpha first, a form Qt style sheets accept.
    setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 4px; color: %1; text-align: left; }")
                      .arg(KestraneColor::textPrimary().name(QColor::HexArgb)));
    setToolTip(QStringLiteral("Move this meeting to another Project"));
    setAccessibleDescription(QStringLiteral("Moves this meeting to another Project or back to My notes"));
    connect(this, &QAbstractButton::clicked, this, &ArtifactProjectControl::toggleProjectPicker);
    // Keeps the enabled state current, as render() reads the model's changing id each time.
    connect(&model, &MacAppModel::changingProjectArtifactIDChanged, this, &ArtifactProjectControl::render);
    render();
}

ArtifactProjectControl::~ArtifactProjectControl()
{
    // The picker's actions hold a plain pointer to this control, so it is closed while the
    // control's members still exist.
    if (m_picker)
        m_picker->close();
}

ProjectPickerPopover* ArtifactProjectControl::projectPicker() const
{
    return m_picker;
}

NewProjectSheet* ArtifactProjectControl::newProjectSheet() const
{
    return m_newProject;
}

void ArtifactProjectControl::setArtifact(const Artifact& artifact)
{
    m_artifact = artifact;
    render();
}

void ArtifactProjectControl::render()
{
    // Button text treats an ampersand as a shortcut mark, so a project name goes through literal()
    // first.
    setText(KestraneMnemonicText::literal(title(m_artifact)));
    setProperty("symbolName", symbolName(m_artifact));
    setIcon(QIcon(QPixmap::fromImage(KestraneSymbol::image(symbolName(m_artifact), 24, KestraneColor::textPrimary()))));
    setIconSize(QSize(12, 12));
    setAccessibleName(accessibilityLabel(m_artifact));
    // Any note's project change keeps every project control waiting.
    setEnabled(!(m_model && m_model->changingProjectArtifactID()));
    // The length of the project name changes the width needed, so the size is worked out again
    // after the text and icon.
    adjustSize();
}

void ArtifactProjectControl::toggleProjectPicker()
{
    // Cleared on opening and closing alike, so a new picker starts without the last search.
    m_projectSearch.clear();
    // A second click while the picker is up closes it and opens nothing.
    if (m_picker) {
        m_picker->close();
        return;
    }
    if (!m_model)
        return;
    ProjectPickerPopover::Actions actions;
    // These callbacks use this control directly, which is also the picker's parent.
    actions.onSelect = [this](std::optional<QString> id) { changeProject(std::move(id)); };
    actions.onCreate = [this] { openNewProject(); };
    actions.onSearchChanged = [this](const QString& text) { m_projectSearch = text; };
    m_picker = new ProjectPickerPopover(m_model->projects(), ProjectArtifactPolicy::selectedProjectID(m_artifact),
                                        m_projectSearch, std::move(actions), this);
    m_picker->setFixedWidth(310);
    // Must follow the fixed width, so that the height is worked out for a width of 310.
    m_picker->adjustSize();
    // Places the picker's top left corner at the button's bottom left, in screen coordinates.
    m_picker->move(mapToGlobal(QPoint(0, height())));
    m_picker->show();
}

void ArtifactProjectControl::changeProject(std::optional<QString> projectID)
{
    if (m_picker)
        m_picker->close();
    if (!m_model)
        return;
    // The model reports a failure; the answer is not needed here.
    m_running.keep([](QPointer<MacAppModel> model, Artifact artifact, std::optional<QString> projectID) -> QCoro::Task<void> {
        if (model)
            co_await model->changeProject(std::move(artifact), std::move(projectID));
    }(m_model, m_artifact, std::move(projectID)));
}

void ArtifactProjectControl::openNewProject()
{
    if (m_picker)
        m_picker->close();
    m_newProjectName.clear();
    // A sheet already open is kept, so there is at most one for this control.
    if (m_newProject || !m_model)
        return;
    NewProjectSheet::Actions actions;
    actions.onCancel = [] {};
    actions.onCreate = [this] { createProject(); };
    actions.onNameChanged = [this](const QString& text) { m_newProjectName = text; };
    auto* sheet = new NewProjectSheet(m_newProjectName, m_model->isLoadingProjects(), std::move(actions), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet is the connection's context, so the connection ends with it and the lambda cannot
    // use a deleted sheet.
    connect(m_model, &MacAppModel::isLoadingProjectsChanged, sheet,
            [this, sheet] { sheet->setCreating(m_model && m_model->isLoadingProjects()); });
    m_newProject = sheet;
    // Returns at once; the outcome arrives through the actions set above.
    sheet->open();
}

void ArtifactProjectControl::createProject()
{
    const QString trimmed = KestraneTextCharacters::trimmedWhitespace(m_newProjectName);
    // A name of spaces alone does nothing and leaves the sheet open for another try.
    if (trimmed.isEmpty() || !m_model)
        return;
    // The trimmed copy is already taken, so closing the sheet cannot affect the name sent.
    if (m_newProject)
        m_newProject->accept();
    m_running.keep([](QPointer<MacAppModel> model, Artifact artifact, QString name) -> QCoro::Task<void> {
        if (!model)
            co_return;
        const std::optional<KestraneProject> project = co_await model->createProject(std::move(name), false);
        // The model is tested again because it may have gone during the wait. Without a created
        // project the note stays where it was.
        if (project && model)
            co_await model->changeProject(std::move(artifact), project->projectId);
    }(m_model, m_artifact, trimmed));
}

} // namespace KestraneMac
