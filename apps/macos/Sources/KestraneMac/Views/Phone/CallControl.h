#pragma once

#include <QWidget>

class QLabel;

namespace KestraneMac {

class PhoneRoundButton;

// One round control of the call window with its caption: normal or the red
// hang-up look, shown active (muted, AI on, keypad open) or not, and dimmed
// and unpressable when disabled. The button is "<objectName>.button".
class CallControl final : public QWidget {
    Q_OBJECT

public:
    enum class Tint { normal, end };

    CallControl(const QString& systemImage, const QString& label, Tint tint, QWidget* parent = nullptr);

    void setState(const QString& systemImage, const QString& label, bool isActive, bool isEnabled);
    PhoneRoundButton* button() const { return m_button; }
    QString caption() const;
    bool isActive() const { return m_isActive; }

Q_SIGNALS:
    void pressed();

private:
    void applyLook();

    Tint m_tint;
    bool m_isActive = false;
    PhoneRoundButton* m_button = nullptr;
    QLabel* m_caption = nullptr;
};

} // namespace KestraneMac
