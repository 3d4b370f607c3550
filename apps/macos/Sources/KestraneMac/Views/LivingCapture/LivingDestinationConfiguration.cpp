/*
 * Runs the sheet as a stack of two pages, a project chooser and a setup view that is built on
 * demand. The constructor lays out the chooser, fills the project list and then lets the
 * artifact's own project, if it has one, lead straight to the setup. Otherwise the user's pick is
 * held in m_selectedProjectID, which drives the Continue button, and pressing it takes the same
 * route. Both routes turn the project id into a UUID, ask the document domain for a setup
 * controller and pass it to showSetup, which swaps the pages.
 */
#include <KestraneMac/Views/LivingCapture/LivingDestinationConfiguration.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Views/LivingCapture/LivingSheetParts.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneDocuments/CaptureActions/DestinationSetupController.h>
#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QUuid>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

// `part` is read as Latin-1 and appended to the sheet's prefix, so "stack" gives
// "livingDestination.stack".
QString destinationName(const char* part)
{
    return QStringLiteral("livingDestination.") + QLatin1String(part);
}

} // namespace

LivingDestinationConfiguration::LivingDestinationConfiguration(
    MacAppModel& model, QString artifactID, std::optional<QString> projectID,
    std::shared_ptr<KestraneDocuments::CaptureLifecycleController> lifecycle, SetupSeams seams, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_artifactID(std::move(artifactID))
    , m_projectID(std::move(projectID))
    , m_lifecycle(std::move(lifecycle))
    , m_seams(std::move(seams))
{
    setObjectName(QStringLiteral("livingDestination"));
    setWindowTitle(QStringLiteral("Destinations"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(500, 440);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(destinationName("stack"));
    outer->addWidget(m_stack);

    m_chooser = new QWidget(m_stack);
    m_chooser->setObjectName(destinationName("chooser"));
    auto* column = new QVBoxLayout(m_chooser);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    auto* header = new QHBoxLayout;
    header->addWidget(ScreenParts::label(QStringLiteral("Choose a project"), KestraneFont::system(17, QFont::DemiBold),
                                         KestraneColor::textPrimary(), destinationName("title"), m_chooser));
    header->addStretch(1);
    auto* cancel = ScreenParts::quietButton(QStringLiteral("Cancel"), destinationName("cancel"), m_chooser);
    // Push buttons in a dialog are auto-default unless told otherwise, so Return could press
    // Cancel. Continue gets the same setting below.
    cancel->setAutoDefault(false);
    header->addWidget(cancel);
    column->addLayout(header);
    column->addWidget(ScreenParts::wrappedLabel(QStringLiteral("Destinations use the connections and requirements of this project."),
                                                KestraneFont::system(13), KestraneColor::textSecondary(),
                                                destinationName("explanation"), m_chooser));
    auto* picker = new QHBoxLayout;
    picker->addWidget(ScreenParts::label(QStringLiteral("Project"), KestraneFont::system(13), KestraneColor::textPrimary(),
                                         destinationName("project.title"), m_chooser));
    m_project = new QComboBox(m_chooser);
    m_project->setObjectName(destinationName("project"));
    m_project->setAccessibleName(QStringLiteral("Project"));
    picker->addWidget(m_project, 1);
    column->addLayout(picker);
    auto* buttons = new QHBoxLayout;
    m_continue = new QPushButton(QStringLiteral("Continue"), m_chooser);
    m_continue->setObjectName(destinationName("continue"));
    m_continue->setAutoDefault(false);
    KestranePrimaryButtonStyle::apply(m_continue, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    buttons->addWidget(m_continue);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    // The first widget added to a QStackedWidget becomes its current page, so the chooser shows
    // until showSetup adds and selects another.
    m_stack->addWidget(m_chooser);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_continue, &QPushButton::clicked, this, &LivingDestinationConfiguration::chooseContinue);
    // QComboBox emits activated only when the user picks a row, not when code sets the index. That
    // is why fillProjects has to keep m_selectedProjectID and the button in step itself.
    connect(m_project, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_project->itemData(index);
        // The "Choose a project" row carries no item data, so picking it yields an invalid
        // QVariant and clears the selection.
        m_selectedProjectID = value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
        updateContinue();
    });
    connect(&m_model, &MacAppModel::projectsChanged, this, &LivingDestinationConfiguration::fillProjects);
    if (ArtifactDocumentDomain* domain = m_model.documentDomain())
        connect(domain, &ArtifactDocumentDomain::accountIDChanged, this, &LivingDestinationConfiguration::settleProject);
    KestraneSheetKeys::install(this, m_continue);
    fillProjects();
    // Comes last because it may switch pages at once, which needs the stack and the chooser in
    // place.
    settleProject();
}

LivingDestinationConfiguration::~LivingDestinationConfiguration() = default;

// Rebuilds the list from the model and carries the selection over by project id, not by row, since
// rows can shift between two fills. It runs once from the constructor and again on each
// projectsChanged.
void LivingDestinationConfiguration::fillProjects()
{
    const QSignalBlocker blocker(m_project);
    m_project->clear();
    m_project->addItem(QStringLiteral("Choose a project"));
    int current = 0;
    for (const KestraneProject& project : m_model.projects()) {
        m_project->addItem(project.name, project.projectId);
        // The row was just added, so its index is the count less one. With projects A, B and C and
        // B selected, the count is 3 after adding B (placeholder, A, B) and current becomes 2.
        if (m_selectedProjectID == project.projectId)
            current = m_project->count() - 1;
    }
    // Row 0 is the placeholder, so 0 here means that no project matched. A selection whose project
    // has left the list is dropped, which also disables Continue.
    if (current == 0)
        m_selectedProjectID.reset();
    m_project->setCurrentIndex(current);
    updateContinue();
}

void LivingDestinationConfiguration::updateContinue()
{
    m_continue->setEnabled(m_selectedProjectID.has_value());
}

void LivingDestinationConfiguration::settleProject()
{
    // Only an artifact that has a project settles it here; otherwise the
    // choice stays with the user.
    const std::optional<QUuid> project = LivingSheetParts::uuidOf(m_projectID);
    if (!project)
        return;
    ArtifactDocumentDomain* domain = m_model.documentDomain();
    // Without a domain, showSetup gets null and goes back to the chooser, so an account change can
    // also take an open setup away.
    showSetup(domain ? domain->destinationSetup(m_artifactID, *project) : nullptr);
}

// An id that does not read as a UUID, or a domain that gives no setup, leaves the current page as
// it is. settleProject differs here: it passes a null setup on.
void LivingDestinationConfiguration::chooseContinue()
{
    const std::optional<QUuid> project = LivingSheetParts::uuidOf(m_selectedProjectID);
    if (!project)
        return;
    ArtifactDocumentDomain* domain = m_model.documentDomain();
    if (auto setup = domain ? domain->destinationSetup(m_artifactID, *project) : nullptr)
        showSetup(std::move(setup));
}

// Replaces whatever setup page is up. A null setup means no setup page, and the chooser comes
// back.
void LivingDestinationConfiguration::showSetup(std::shared_ptr<KestraneDocuments::DestinationSetupController> setup)
{
    if (m_setupView) {
        // removeWidget only takes the page out of the stack and does not delete it. deleteLater
        // waits for the event loop, so a call that arrives from inside the old view's own signal
        // does not destroy it while it is still running. m_setupView is a QPointer and turns null
        // once the view is gone, unless a new view has been assigned by then.
        m_stack->removeWidget(m_setupView);
        m_setupView->deleteLater();
    }
    m_setup = std::move(setup);
    if (!m_setup) {
        m_stack->setCurrentWidget(m_chooser);
        return;
    }
    m_setupView = new KestraneDocumentsViews::DocumentDestinationSetupView(m_setup, m_lifecycle, true, m_seams, m_stack);
    m_setupView->setObjectName(destinationName("setup"));
    // The setup screen closes the sheet itself.
    connect(m_setupView, &KestraneDocumentsViews::DocumentDestinationSetupView::dismissed, this, &QDialog::accept);
    m_stack->addWidget(m_setupView);
    m_stack->setCurrentWidget(m_setupView);
}

} // namespace KestraneMac
