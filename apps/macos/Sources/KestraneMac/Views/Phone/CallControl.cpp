/*
 * Stacks a round button above its caption and passes the button's clicks on as pressed(). A click
 * changes nothing here: the owner answers the signal and calls setState(), which updates the
 * symbol, texts and enabled state and then picks the colours.
 */
#include <KestraneMac/Views/Phone/CallControl.h>

#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Views/Phone/PhoneRoundButton.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QLabel>
#include <QVBoxLayout>

namespace KestraneMac {

CallControl::CallControl(const QString& systemImage, const QString& label, Tint tint, QWidget* parent)
    : QWidget(parent)
    , m_tint(tint)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    m_button = new PhoneRoundButton(56, this);
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    m_caption = ScreenParts::label(label, KestraneFont::system(11), KestraneColor::textSecondary(), QString(), this);
    m_caption->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_caption, 0, Qt::AlignHCenter);
    // pressed() follows clicked, so it fires when the press is completed, not when the mouse goes
    // down.
    connect(m_button, &QAbstractButton::clicked, this, &CallControl::pressed);
    setState(systemImage, label, false, true);
}

void CallControl::setState(const QString& systemImage, const QString& label, bool isActive, bool isEnabled)
{
    // The name is derived anew on each call, so set the object name before calling setState():
    // "mute" gives "mute.button".
    m_button->setObjectName(objectName() + QStringLiteral(".button"));
    m_button->setSymbol(systemImage, 18);
    m_button->setAccessibleName(label);
    m_button->setToolTip(label);
    m_caption->setText(label);
    m_isActive = isActive;
    m_button->setEnabled(isEnabled);
    applyLook();
}

QString CallControl::caption() const
{
    return m_caption->text();
}

// The end tint is tested first, so such a control keeps its look even when active.
void CallControl::applyLook()
{
    if (m_tint == Tint::end)
        m_button->setLook({KestraneColor::destructive(), KestraneColor::interactiveOnFill(), std::nullopt});
    else if (m_isActive)
        m_button->setLook({KestraneColor::surfaceInset(), KestraneColor::interactiveFill(), KestraneColor::borderHairline()});
    else
        m_button->setLook({KestraneColor::card(), KestraneColor::textPrimary(), KestraneColor::borderHairline()});
}

} // namespace KestraneMac
