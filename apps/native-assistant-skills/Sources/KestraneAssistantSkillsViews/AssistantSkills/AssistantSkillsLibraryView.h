#pragma once

#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsAppearance.h>

#include <KestraneAssistantSkills/AssistantSkills/AssistantSkillsClient.h>

#include <QWidget>

#include <optional>

namespace KestraneAssistantSkillsViews {

class SkillComposerBinding;
class SkillsPanel;

// The skills panel in place, for a host that shows the library inline, with
// a store that lives as long as this view.
class AssistantSkillsLibraryView final : public QWidget {
    Q_OBJECT

public:
    AssistantSkillsLibraryView(const KestraneAssistantSkills::AssistantSkillsClient& client, const QString& accountID,
                               const std::optional<QString>& projectID, const AssistantSkillsAppearance& appearance,
                               SkillComposerBinding* composer, QWidget* parent = nullptr);

    SkillsPanel* panel() const { return m_panel; }

private:
    SkillsPanel* m_panel;
};

} // namespace KestraneAssistantSkillsViews
