#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace KestraneAssistantSkillsViews {
class AssistantSkillsControl;
class SkillComposerBinding;
struct AssistantSkillsAppearance;
} // namespace KestraneAssistantSkillsViews

namespace KestraneMac {

class AssistantModel;
class MacAppModel;

// The skills control's colours, taken from the design system.
KestraneAssistantSkillsViews::AssistantSkillsAppearance assistantSkillsAppearance();
// The account a skills control works for: the signed-in user, or "".
QString assistantSkillsAccountID(const MacAppModel* app);

// Where an assistant composer keeps its skills control: shown while the
// service offers skills, and made anew for another account.
class AssistantSkillsSlot final : public QWidget {
    Q_OBJECT

public:
    AssistantSkillsSlot(QString controlName, QWidget* parent = nullptr);

    KestraneAssistantSkillsViews::AssistantSkillsControl* control() const { return m_control; }
    void update(AssistantModel& model, const MacAppModel* app, std::optional<QString> projectID,
                KestraneAssistantSkillsViews::SkillComposerBinding* draft);

private:
    QString m_controlName;
    KestraneAssistantSkillsViews::AssistantSkillsControl* m_control = nullptr;
    QString m_account;
};

} // namespace KestraneMac
