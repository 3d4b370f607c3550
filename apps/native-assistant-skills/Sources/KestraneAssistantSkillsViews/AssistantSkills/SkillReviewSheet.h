#pragma once

#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsAppearance.h>

#include <QDialog>
#include <QPointer>

namespace KestraneAssistantSkills {
class SkillsModel;
}

namespace KestraneAssistantSkillsViews {

// The latest saved version of the skill being edited beside the user's draft,
// shown while the store holds a reviewed skill. Any way of leaving it clears
// the reviewed skill and keeps the draft; its button accepts the revision.
class SkillReviewSheet final : public QDialog {
    Q_OBJECT

public:
    SkillReviewSheet(KestraneAssistantSkills::SkillsModel* model, const AssistantSkillsAppearance& appearance,
                     QWidget* parent);

private:
    QPointer<KestraneAssistantSkills::SkillsModel> m_model;
};

} // namespace KestraneAssistantSkillsViews
