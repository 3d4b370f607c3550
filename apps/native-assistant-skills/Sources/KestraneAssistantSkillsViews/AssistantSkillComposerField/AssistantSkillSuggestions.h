#pragma once

#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsAppearance.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillViewTask.h>

#include <KestraneAssistantSkills/AssistantSkillComposerField/AssistantSkillToken.h>
#include <KestraneAssistantSkills/AssistantSkills/AssistantSkillsClient.h>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QPushButton;

namespace KestraneAssistantSkills {
struct AssistantSkill;
class SkillsModel;
}

namespace KestraneAssistantSkillsViews {

class SkillComposerBinding;
class SkillListModel;
class SkillsPanelDialog;

// The skills matching the slash word under a composer's caret, shown under
// its text field: choosing one writes its invocation into the text, and
// "Manage skills" leads to the skills panel. It also keeps the composer
// state's command range on the active slash command. For a composer that
// reports its caret into the binding's state.
class AssistantSkillSuggestions final : public QWidget {
    Q_OBJECT

public:
    // Gives the suggestion panel the host's look.
    using Surface = std::function<void(QWidget* panel)>;

    static constexpr int maximumRowsHeight = 210;

    AssistantSkillSuggestions(const KestraneAssistantSkills::AssistantSkillsClient& client, const QString& accountID,
                              const std::optional<QString>& projectID, const AssistantSkillsAppearance& appearance,
                              Surface surface, bool isActive, SkillComposerBinding* composer,
                              QWidget* parent = nullptr);
    ~AssistantSkillSuggestions() override;

    KestraneAssistantSkills::SkillsModel* model() const { return m_model; }
    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    bool isManaging() const { return m_isManaging; }
    void setManaging(bool managing);
    int loadGeneration() const { return m_loadGeneration; }
    SkillsPanelDialog* panelDialog() const { return m_dialog; }

    std::optional<KestraneAssistantSkills::AssistantSkillToken> token() const;
    std::optional<KestraneAssistantSkills::AssistantSkillToken> visibleToken() const;

signals:
    void managingChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void composerChanged();
    void raiseLoadGeneration();
    void startLoad();
    void updateActiveCommand();
    void render();
    void choose(const KestraneAssistantSkills::AssistantSkill& skill);
    void setRowsHeight();

    KestraneAssistantSkills::SkillsModel* m_model;
    AssistantSkillsAppearance m_appearance;
    bool m_isActive;
    bool m_isManaging = false;
    QPointer<SkillComposerBinding> m_composer;
    int m_loadGeneration = 0;
    bool m_appeared = false;
    bool m_hadToken = false;
    SkillViewTask m_loadTask;
    QPointer<SkillsPanelDialog> m_dialog;

    QWidget* m_panel;
    QListView* m_list;
    SkillListModel* m_rows;
    QLabel* m_message;
    QWidget* m_loading;
    QWidget* m_failed;
    QLabel* m_failure;
    QPushButton* m_manage;
};

} // namespace KestraneAssistantSkillsViews
