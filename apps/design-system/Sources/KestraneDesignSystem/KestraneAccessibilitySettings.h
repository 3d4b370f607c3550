#pragma once

#include <QObject>

namespace KestraneMac {

// The accessibility preferences the design system follows. Reduce motion stops
// the press scale of buttons, the loading spin and the waveform's animation.
// The desktop offers no portable switch for it, so the application sets it
// (from its settings) and every control listens for changes.
class KestraneAccessibilitySettings final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)

public:
    static KestraneAccessibilitySettings& shared();

    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion);

signals:
    void reduceMotionChanged(bool reduceMotion);

private:
    KestraneAccessibilitySettings() = default;
    bool m_reduceMotion = false;
};

} // namespace KestraneMac
