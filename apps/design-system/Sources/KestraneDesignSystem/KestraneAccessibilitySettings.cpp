/*
 * Keeps one settings object for the process, created on first use and not destroyed at exit, which
 * signals only real changes of value.
 */
#include "KestraneAccessibilitySettings.h"

namespace KestraneMac {

KestraneAccessibilitySettings& KestraneAccessibilitySettings::shared()
{
    static KestraneAccessibilitySettings* instance = new KestraneAccessibilitySettings();
    return *instance;
}

void KestraneAccessibilitySettings::setReduceMotion(bool reduceMotion)
{
    if (m_reduceMotion == reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    emit reduceMotionChanged(reduceMotion);
}

} // namespace KestraneMac
