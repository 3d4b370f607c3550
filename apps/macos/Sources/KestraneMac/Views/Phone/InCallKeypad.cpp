/*
 * Lays out the standard dial pad keys as round buttons and turns each click into one digitPressed
 * signal. The list's order is the order on screen.
 */
#include <KestraneMac/Views/Phone/InCallKeypad.h>

#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneMac/Models/DialPadKey.h>
#include <KestraneMac/Views/Phone/PhoneRoundButton.h>

#include <QGridLayout>

namespace KestraneMac {

InCallKeypad::InCallKeypad(const QString& objectName, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(objectName);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(10);
    const auto& keys = DialPadKey::standard();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const DialPadKey& key = keys[i];
        auto* button = new PhoneRoundButton(52, this);
        button->setObjectName(objectName + QStringLiteral(".key.") + key.digit);
        // A key without letters passes a single space in their place.
        button->setKeyTexts(key.digit, key.letters.value_or(QStringLiteral(" ")), 18, 8, KestraneColor::textSecondary());
        button->setLook({KestraneColor::inset(), KestraneColor::textHeading(), KestraneColor::borderHairline()});
        button->setAccessibleName(key.accessibilityLabel);
        // The digit is copied into the handler, which outlives the loop's reference.
        connect(button, &QAbstractButton::clicked, this, [this, digit = key.digit] { Q_EMIT digitPressed(digit); });
        // Three keys to a row: index 7 lands in row 7 / 3 = 2, column 7 % 3 = 1.
        grid->addWidget(button, int(i / 3), int(i % 3), Qt::AlignCenter);
    }
}

} // namespace KestraneMac
