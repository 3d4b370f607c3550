#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace KestraneMac {

class KestraneAvatar;
class PhoneCoordinator;
class PhoneRoundButton;

// The banner of a call waiting to be taken: a parked call the service offers,
// or one ringing this desktop directly. Its object name is phone.incoming.panel.
class IncomingCallPanelView final : public QWidget {
    Q_OBJECT

public:
    explicit IncomingCallPanelView(PhoneCoordinator& phone, QWidget* parent = nullptr);

    // The waiting call's name, else the active call's, else "Unknown caller".
    static QString callerName(const PhoneCoordinator& phone);
    // Its number in display form, or "Unknown".
    static QString callerNumber(const PhoneCoordinator& phone);

protected:
    // A press on the background moves the window.
    void mousePressEvent(QMouseEvent* event) override;

private:
    void render();
    void answer();
    void decline();

    QPointer<PhoneCoordinator> m_phone;
    KestraneAvatar* m_avatar = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_number = nullptr;
    PhoneRoundButton* m_answer = nullptr;
};

} // namespace KestraneMac
