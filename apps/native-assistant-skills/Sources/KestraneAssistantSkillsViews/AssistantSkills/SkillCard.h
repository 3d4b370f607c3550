#pragma once

#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsAppearance.h>

#include <QFrame>

class QVBoxLayout;

namespace KestraneAssistantSkillsViews {

// A rounded rectangle of radius 12 outlined 1 point wide in the border
// colour; a card also fills it with the canvas and stacks rows without spacing.
class SkillCard final : public QFrame {
    Q_OBJECT

public:
    enum class Kind { card, outline };

    SkillCard(Kind kind, const AssistantSkillsAppearance& appearance, QWidget* parent = nullptr);

    QVBoxLayout* rows() const { return m_rows; }
    // A 1-point rule in the border colour, inset 16 on both sides.
    void addDivider();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
    AssistantSkillsAppearance m_appearance;
    QVBoxLayout* m_rows;
};

} // namespace KestraneAssistantSkillsViews
