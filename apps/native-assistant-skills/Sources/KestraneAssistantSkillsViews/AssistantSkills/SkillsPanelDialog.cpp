/*
 * Hosts one skills panel in a modal dialog and decides how that dialog may close. The constructor
 * makes a new store for the account and project and gives it to the panel, which fills the layout.
 * Escape and the window's close button first ask the panel whether it allows dismissal, while the
 * panel's own dismiss signal ends the dialog without asking.
 */
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillsPanelDialog.h>

#include <KestraneDesignSystem/KestraneSheetKeys.h>

#include <KestraneAssistantSkillsViews/AssistantSkills/SkillsPanel.h>

#include <KestraneAssistantSkills/AssistantSkills/SkillsModel.h>

#include <QCloseEvent>
#include <QVBoxLayout>

namespace KestraneAssistantSkillsViews {

SkillsPanelDialog::SkillsPanelDialog(const KestraneAssistantSkills::AssistantSkillsClient& client,
                                     const QString& accountID, const std::optional<QString>& projectID,
                                     SkillComposerBinding* composer, const AssistantSkillsAppearance& appearance,
                                     QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("skillsPanelDialog"));
    setWindowTitle(QStringLiteral("Skills"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_panel = new SkillsPanel(new KestraneAssistantSkills::SkillsModel(client, accountID, projectID), composer,
                              appearance, this);
    layout->addWidget(m_panel);
    resize(m_panel->sizeHint());
    KestraneMac::KestraneSheetKeys::install(this, nullptr);
    // The panel decides itself whether Escape may close it.
    KestraneMac::KestraneSheetKeys::letEscapeClose(this);
    // The panel's own close and use: not an interactive dismissal.
    connect(m_panel, &SkillsPanel::dismissRequested, this, [this] { QDialog::reject(); });
}

// Overrides the slot that Escape reaches, so a refusal leaves the dialog open. The panel's signal
// calls QDialog::reject by its qualified name and therefore skips this check.
void SkillsPanelDialog::reject()
{
    if (m_panel->allowsInteractiveDismissal())
        QDialog::reject();
}

void SkillsPanelDialog::closeEvent(QCloseEvent* event)
{
    if (!m_panel->allowsInteractiveDismissal()) {
        // Ignoring the event keeps the window open.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace KestraneAssistantSkillsViews
