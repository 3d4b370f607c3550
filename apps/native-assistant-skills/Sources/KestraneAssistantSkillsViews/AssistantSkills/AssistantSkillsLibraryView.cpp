/*
 * Hosts a SkillsPanel directly in a widget, without a dialog or a presentation to track, and gives
 * it a SkillsModel created for this view.
 */
#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsLibraryView.h>

#include <KestraneAssistantSkillsViews/AssistantSkills/SkillsPanel.h>

#include <KestraneAssistantSkills/AssistantSkills/SkillsModel.h>

#include <QVBoxLayout>

namespace KestraneAssistantSkillsViews {

AssistantSkillsLibraryView::AssistantSkillsLibraryView(const KestraneAssistantSkills::AssistantSkillsClient& client,
                                                       const QString& accountID,
                                                       const std::optional<QString>& projectID,
                                                       const AssistantSkillsAppearance& appearance,
                                                       SkillComposerBinding* composer, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("assistantSkillsLibraryView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The account and project are read only here and the view has no setters for them, so showing
    // another account or project takes a new view.
    m_panel = new SkillsPanel(new KestraneAssistantSkills::SkillsModel(client, accountID, projectID), composer,
                              appearance, this);
    layout->addWidget(m_panel);
}

} // namespace KestraneAssistantSkillsViews
