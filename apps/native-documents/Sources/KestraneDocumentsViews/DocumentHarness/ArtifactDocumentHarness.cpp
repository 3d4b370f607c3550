/*
 * Shows one of two documents at a time and holds the controller behind it. Showing the widget, or
 * picking the other role while it is visible, leads to runRoleTask, which cancels the old
 * controller, asks the source for a new one, starts it and rebuilds the content below the picker.
 * Hiding the widget or losing scene activity cancels the foreground work but keeps the controller.
 * Before the first show there is no controller, so the rebuild at the end of the constructor puts
 * up the storage notice.
 */
#include <KestraneDocumentsViews/DocumentHarness/ArtifactDocumentHarness.h>

#include <KestraneDocumentsViews/Environment/DocumentTheme.h>

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/Support/SceneActivity.h>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {


ArtifactDocumentHarness::ArtifactDocumentHarness(std::function<void()> continueCapture, ControllerSource makeController,
                                                 WorkspaceFactory makeWorkspace, QWidget* parent)
    : QWidget(parent),
      m_continueCapture(std::move(continueCapture)),
      m_makeController(std::move(makeController)),
      m_makeWorkspace(std::move(makeWorkspace))
{
    setObjectName(QStringLiteral("document.harness"));
    setMinimumHeight(300);
    m_layout = new QVBoxLayout(this);
    m_layout->setAlignment(Qt::AlignCenter);

    auto* title = new QLabel(QStringLiteral("Document integration harness"), this);
    title->setObjectName(QStringLiteral("document.harness.title"));
    QFont headline = title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.2);
    title->setFont(headline);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, DocumentTheme::of(this).text);
    title->setPalette(titlePalette);
    m_layout->addWidget(title, 0, Qt::AlignLeft);

    // The segmented picker labelled "Document".
    auto* picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("document.harness.picker"));
    picker->setAccessibleName(QStringLiteral("Document"));
    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    group->setExclusive(true);
    m_output = new QPushButton(QStringLiteral("Output"), picker);
    m_output->setObjectName(QStringLiteral("document.harness.output"));
    m_liveNotes = new QPushButton(QStringLiteral("Live notes"), picker);
    m_liveNotes->setObjectName(QStringLiteral("document.harness.liveNotes"));
    for (QAbstractButton* button : {m_output, m_liveNotes}) {
        button->setCheckable(true);
        group->addButton(button);
        row->addWidget(button);
    }
    m_output->setChecked(true);
    // Connected to clicked, not toggled, so the setChecked calls here and in choose move the
    // highlight without starting a role change.
    connect(m_output, &QAbstractButton::clicked, this, [this] { choose(DocumentRole::output); });
    connect(m_liveNotes, &QAbstractButton::clicked, this, [this] { choose(DocumentRole::liveNotes); });
    m_layout->addWidget(picker, 0, Qt::AlignLeft);

    rebuildContent();
    // Only changes of the scene's activity count, not the state at start.
    if (auto* scene = KestraneDocuments::SceneActivity::application())
        connect(scene, &KestraneDocuments::SceneActivity::activeChanged, this, &ArtifactDocumentHarness::scenePhaseChanged);
}

ArtifactDocumentHarness::~ArtifactDocumentHarness() = default;

// Each show asks for a new controller, even for an unchanged role, and replaces the content built
// on the previous one.
void ArtifactDocumentHarness::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    runRoleTask();
}

void ArtifactDocumentHarness::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_controller)
        m_controller->cancelForegroundWork();
}

// A click on the button already checked still emits clicked; the role check keeps that from
// replacing a running controller. While the harness is hidden only the role and the buttons
// change, and showEvent loads the document later.
void ArtifactDocumentHarness::choose(DocumentRole role)
{
    if (role == m_role)
        return;
    m_role = role;
    m_output->setChecked(role == DocumentRole::output);
    m_liveNotes->setChecked(role == DocumentRole::liveNotes);
    if (isVisible())
        runRoleTask();
}

void ArtifactDocumentHarness::runRoleTask()
{
    // The workspace on screen was handed this shared pointer too, so letting go of it here need
    // not destroy the controller; its work has to be cancelled explicitly.
    if (m_controller)
        m_controller->cancelForegroundWork();
    m_controller = m_makeController ? m_makeController(m_role) : nullptr;
    if (m_controller)
        m_controller->start();
    rebuildContent();
}

// Resumes or stops the present controller without making a new one or rebuilding the content. A
// hidden harness ignores the change, because its next show replaces the controller anyway.
void ArtifactDocumentHarness::scenePhaseChanged(bool active)
{
    if (!m_controller || !isVisible())
        return;
    if (active)
        m_controller->start();
    else
        m_controller->cancelForegroundWork();
}

void ArtifactDocumentHarness::rebuildContent()
{
    if (m_content) {
        m_layout->removeWidget(m_content);
        // Out of the tree at once; deleted once whatever it is doing returns.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
        m_content = nullptr;
    }
    if (m_controller && m_makeWorkspace) {
        ArtifactDocumentWorkspaceOptions options;
        options.controller = m_controller;
        options.continueCapture = m_continueCapture;
        m_content = m_makeWorkspace(options);
    }
    // Three cases arrive here without a widget: no controller, no factory, or a factory that
    // returned null. The label then takes the same slot, so m_content is set from here on.
    if (!m_content) {
        auto* unavailable = new QLabel(QStringLiteral("Document storage is unavailable."));
        unavailable->setObjectName(QStringLiteral("document.harness.unavailable"));
        QPalette quiet = unavailable->palette();
        quiet.setColor(QPalette::WindowText, DocumentTheme::of(this).secondary);
        unavailable->setPalette(quiet);
        m_content = unavailable;
    } else if (m_content->objectName().isEmpty()) {
        // A name given by the factory is kept; only an unnamed workspace gets this one.
        m_content->setObjectName(QStringLiteral("document.harness.workspace"));
    }
    m_content->setParent(this);
    m_layout->addWidget(m_content, 1);
    m_content->show();
}

} // namespace KestraneDocumentsViews
