#pragma once

#include <QColor>
#include <QObject>
#include <QWidget>

class QVariantAnimation;

namespace KestraneMac {

// The slow grow-and-shrink of the call windows' live marks (the Answer
// button, the AI dot): while active the target draws itself scaled between
// 1 and 1.08, eased, 0.9 s each way, for as long as it lives; inactive, at 1.
class CallPulseModifier final : public QObject {
    Q_OBJECT

public:
    explicit CallPulseModifier(QWidget* target);

    void setActive(bool active);
    bool isActive() const { return m_animation != nullptr; }
    // The scale to draw the target at now.
    qreal scale() const { return m_scale; }

private:
    QWidget* m_target;
    QVariantAnimation* m_animation = nullptr;
    qreal m_scale = 1.0;
};

// A small filled circle that pulses while told to: the in-call window's AI dot.
class CallPulseDot final : public QWidget {
    Q_OBJECT

public:
    CallPulseDot(qreal diameter, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    void setPulsing(bool pulsing) { m_pulse->setActive(pulsing); }
    bool isPulsing() const { return m_pulse->isActive(); }
    qreal scale() const { return m_pulse->scale(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_diameter;
    QColor m_color;
    CallPulseModifier* m_pulse;
};

} // namespace KestraneMac
