/*
 * Decides when the skills control exists. The slot starts hidden and empty; each update() first
 * drops a control that no longer fits, then makes one if needed or passes the project to the one
 * it has, and last shows or hides itself to match.
 */
#include <KestraneMac/Views/Assistant/AssistantSkillsSlot.h>

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneColor.h>

#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsAppearance.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsControl.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillComposerBinding.h>

#include <QHBoxLayout>

namespace KestraneMac {

KestraneAssistantSkillsViews::AssistantSkillsAppearance assistantSkillsAppearance()
{
    return {KestraneColor::textPrimary(),      KestraneColor::textSecondary(),  KestraneColor::canvas(),
            KestraneColor::interactiveQuiet(), KestraneColor::borderHairline(), KestraneColor::surfaceInset(),
            KestraneColor::interactiveFill(),  KestraneColor::interactiveOnFill()};
}

QString assistantSkillsAccountID(const MacAppModel* app)
{
    return app && app->profile() ? app->profile()->userId : QString();
}

AssistantSkillsSlot::AssistantSkillsSlot(QString controlName, QWidget* parent)
    : QWidget(parent), m_controlName(std::move(controlName))
{
    // update() casts layout() back to this type, so the two must change together.
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    setVisible(false);
}

void AssistantSkillsSlot::update(AssistantModel& model, const MacAppModel* app, std::optional<QString> projectID,
                                 KestraneAssistantSkillsViews::SkillComposerBinding* draft)
{
    const QString account = assistantSkillsAccountID(app);
    // The account is fixed when a control is made, so a change of user means a new control. Going
    // from "a" to "b" deletes here and creates below within the same call.
    if (m_control && (!model.skillsEnabled() || account != m_account)) {
        delete m_control;
        m_control = nullptr;
    }
    // The draft is used only at creation; without one no control is made and the slot stays
    // hidden.
    if (model.skillsEnabled() && !m_control && draft) {
        m_control = new KestraneAssistantSkillsViews::AssistantSkillsControl(
            model.skillsClient(), account, projectID, assistantSkillsAppearance(), draft, this);
        m_control->setObjectName(m_controlName);
        // At the leading edge, in line with the chips and the field below.
        static_cast<QHBoxLayout*>(layout())->addWidget(m_control, 0, Qt::AlignLeading | Qt::AlignVCenter);
        m_account = account;
    } else if (m_control) {
        m_control->setProjectID(projectID);
    }
    setVisible(m_control != nullptr);
}

} // namespace KestraneMac
