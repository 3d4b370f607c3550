#pragma once

#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsAppearance.h>

#include <KestraneAssistantSkills/AssistantSkills/AssistantSkillsClient.h>

#include <QDialog>

#include <optional>

namespace KestraneAssistantSkillsViews {

class SkillComposerBinding;
class SkillsPanel;

// The skills panel presented as a modal sheet with a new store of its own.
// Escape and the window's close button are refused while the store works or
// holds unsaved edits; the panel's own close and use end it.
class SkillsPanelDialog final : public QDialog {
    Q_OBJECT

public:
    SkillsPanelDialog(const KestraneAssistantSkills::AssistantSkillsClient& client, const QString& accountID,
                      const std::optional<QString>& projectID, SkillComposerBinding* composer,
                      const AssistantSkillsAppearance& appearance, QWidget* parent);

    SkillsPanel* panel() const { return m_panel; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    SkillsPanel* m_panel;
};

} // namespace KestraneAssistantSkillsViews
