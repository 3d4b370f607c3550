#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace KestraneMac {

class PhoneCoordinator;
class PhoneRoundButton;

// The Keypad tab: a number typed or clicked in (18 characters at most, kept
// as entered, shown formatted), the AI choice of the next call and the call
// button. Keys reach it on key-down and auto-repeat. Its object name is phone.dialer.
class PhoneDialerPad final : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumLength = 18;

    explicit PhoneDialerPad(PhoneCoordinator& phone, QWidget* parent = nullptr);

    const QString& digits() const { return m_digits; }
    // One character at the end, unless 18 are entered.
    void append(const QString& character);
    void deleteLast();
    // Clears the entry and hands it to the phone as typed; a call the phone
    // refuses puts the entry back.
    void dial();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void render();
    QCoro::Task<void> callAndKeepRefused(QString number);

    QPointer<PhoneCoordinator> m_phone;
    QString m_digits;
    QLabel* m_display = nullptr;
    QPushButton* m_ai = nullptr;
    PhoneRoundButton* m_call = nullptr;
    PhoneRoundButton* m_delete = nullptr;
};

} // namespace KestraneMac
