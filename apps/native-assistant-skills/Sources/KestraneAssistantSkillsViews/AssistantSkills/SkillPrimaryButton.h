#pragma once

#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsAppearance.h>

#include <QPushButton>

namespace KestraneAssistantSkillsViews {

// The skills views' primary button: a full-width capsule at least 56 high,
// filled while enabled and inset while disabled, dimmed while pressed.
class SkillPrimaryButton final : public QPushButton {
    Q_OBJECT

public:
    SkillPrimaryButton(const QString& title, const AssistantSkillsAppearance& appearance, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QColor labelColor() const;
    QColor capsuleColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AssistantSkillsAppearance m_appearance;
};

} // namespace KestraneAssistantSkillsViews
