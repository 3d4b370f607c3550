/*
 * Holds the shared text and caret state; equal values are dropped without a signal, so two sides
 * that echo each other's writes do not loop.
 */
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillComposerBinding.h>

namespace KestraneAssistantSkillsViews {

void SkillComposerBinding::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
}

void SkillComposerBinding::setState(const KestraneAssistantSkills::AssistantSkillComposerState& state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

} // namespace KestraneAssistantSkillsViews
