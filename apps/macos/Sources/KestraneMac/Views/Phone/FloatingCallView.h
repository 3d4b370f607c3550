#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedWidget;
class QTimer;

namespace KestraneMac {

class CallControl;
class CallPulseDot;
class InCallKeypad;
class KestraneAvatar;
class MacAppModel;
class PhoneCoordinator;
class PhoneRoundButton;
struct MacActiveCall;

// The in-call window: who is on the line, the call's phase or running time,
// whether AI transcribes it, and mute, AI, keypad and hang-up; the keypad
// replaces the controls while open. It draws the phone's active call and
// nothing without one. Its object name is phone.call.window.
class FloatingCallView final : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    FloatingCallView(MacAppModel& model, PhoneCoordinator& phone, Clock clock = {}, QWidget* parent = nullptr);

    bool showsKeypad() const { return m_showsKeypad; }
    // "Calling…", "Ringing…", "Connected", the running time, "On hold", "Call ended".
    static QString statusText(const MacActiveCall& call, const QDateTime& now);

protected:
    // A press on the background moves the window.
    void mousePressEvent(QMouseEvent* event) override;

Q_SIGNALS:
    // The arrow asks for the main window in front.
    void openMainWindowRequested();

private:
    void render();
    void setShowsKeypad(bool shows);
    void openMainWindow();

    QPointer<MacAppModel> m_model;
    QPointer<PhoneCoordinator> m_phone;
    Clock m_clock;
    bool m_showsKeypad = false;
    QWidget* m_content = nullptr;
    KestraneAvatar* m_avatar = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_number = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_badge = nullptr;
    CallPulseDot* m_badgeDot = nullptr;
    QLabel* m_badgeText = nullptr;
    QStackedWidget* m_controls = nullptr;
    CallControl* m_mute = nullptr;
    CallControl* m_ai = nullptr;
    CallControl* m_keypad = nullptr;
    CallControl* m_end = nullptr;
    InCallKeypad* m_pad = nullptr;
    QTimer* m_ticker = nullptr;
};

} // namespace KestraneMac
