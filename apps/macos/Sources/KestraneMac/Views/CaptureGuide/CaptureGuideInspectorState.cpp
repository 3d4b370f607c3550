/*
 * Stores the inspector's target and visibility; each setter ignores an equal value and stores a
 * new one before it signals, so slots read the current state.
 */
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorState.h>

namespace KestraneMac {

void CaptureGuideInspectorState::setTarget(const std::optional<CaptureGuideInspectorTarget>& target)
{
    if (target == m_target)
        return;
    m_target = target;
    emit targetChanged();
}

void CaptureGuideInspectorState::setPresented(bool presented)
{
    if (presented == m_isPresented)
        return;
    m_isPresented = presented;
    emit isPresentedChanged();
}

} // namespace KestraneMac
