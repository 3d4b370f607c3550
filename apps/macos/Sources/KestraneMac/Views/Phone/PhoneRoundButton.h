#pragma once

#include <QAbstractButton>
#include <QColor>

#include <optional>


namespace KestraneMac {

class CallPulseModifier;

// The round buttons of the phone: a filled circle with an optional hairline
// ring, holding a symbol (call controls, answer and hang-up, the call button)
// or a digit over its letters (keypad keys). Disabled buttons are drawn
// faded; a pulsing one grows and shrinks by 8 % in a slow loop.
class PhoneRoundButton final : public QAbstractButton {
    Q_OBJECT

public:
    struct Look {
        QColor fill;
        QColor content;
        std::optional<QColor> ring;
    };

    PhoneRoundButton(qreal diameter, QWidget* parent = nullptr);

    // A symbol of the given point size.
    void setSymbol(const QString& systemImage, qreal pointSize);
    QString systemImage() const { return m_systemImage; }
    // A keypad key: the digit and the line under it (a space when it has none).
    void setKeyTexts(const QString& digit, const QString& letters, qreal digitSize, qreal lettersSize,
                     const QColor& lettersColor);
    void setLook(const Look& look);
    const Look& look() const { return m_look; }
    // The opacity while disabled (1 leaves it as it is; 0 hides it but keeps its place).
    void setDisabledOpacity(qreal opacity);
    void setPulsing(bool pulsing);
    bool isPulsing() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_diameter;
    QString m_systemImage;
    qreal m_symbolSize = 18;
    QString m_digit;
    QString m_letters;
    qreal m_digitSize = 18;
    qreal m_lettersSize = 8;
    QColor m_lettersColor;
    Look m_look;
    qreal m_disabledOpacity = 0.45;
    CallPulseModifier* m_pulse;
};

} // namespace KestraneMac
