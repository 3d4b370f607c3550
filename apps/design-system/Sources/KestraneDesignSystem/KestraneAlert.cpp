/*
 * Builds a modal dialog with a headline, an optional detail text and a row of buttons, and leads
 * mouse and keyboard through one path. A click reaches press(), which records the button, emits
 * buttonClicked and closes the dialog; Return and Escape click the default and escape buttons to
 * get there. Those two are worked out from the roles as buttons are added, unless the owner
 * chooses the default. Each showing starts with no clicked button.
 */
#include <KestraneDesignSystem/KestraneAlert.h>

#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneShape.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

constexpr int kestraneAlertWidth = 420;

QLabel* kestraneAlertLabel(const QFont& font, const QColor& color, const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setWordWrap(true);
    // Without this QLabel would guess the format, and a message that looks like markup would be
    // rendered instead of shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

KestraneAlert::KestraneAlert(QWidget* parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kestraneAlertWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(8);
    m_text = kestraneAlertLabel(KestraneFont::system(15, QFont::Bold), KestraneColor::textHeading(),
                                QStringLiteral("alert.text"), this);
    column->addWidget(m_text);
    m_informative = kestraneAlertLabel(KestraneFont::system(13), KestraneColor::textSecondary(),
                                       QStringLiteral("alert.informativeText"), this);
    m_informative->hide();
    column->addWidget(m_informative);
    column->addSpacing(12);
    m_buttons = new QHBoxLayout();
    m_buttons->setSpacing(10);
    // Pushes the buttons, which are added after it, to the trailing end.
    m_buttons->addStretch(1);
    column->addLayout(m_buttons);
}

QString KestraneAlert::text() const
{
    return m_text->text();
}

void KestraneAlert::setText(const QString& text)
{
    // Its window is named by its headline, unless its owner named it: with
    // no title, the window manager shows the application's id instead.
    if (windowTitle().isEmpty() || windowTitle() == m_text->text())
        setWindowTitle(text);
    // Comes after the title test, which needs the old headline. Going from "A" to "B", a title "A"
    // follows to "B", while a title "Report" set by the owner stays.
    m_text->setText(text);
}

QString KestraneAlert::informativeText() const
{
    return m_informative->text();
}

void KestraneAlert::setInformativeText(const QString& text)
{
    m_informative->setText(text);
    m_informative->setVisible(!text.isEmpty());
}

QPushButton* KestraneAlert::addButton(const QString& title, Role role, const QString& objectName)
{
    auto* button = new QPushButton(KestraneMnemonicText::literal(title), this);
    button->setObjectName(objectName);
    // Push buttons in a QDialog are auto-default unless told otherwise; turned off so that
    // keyPressEvent() decides what Return presses.
    button->setAutoDefault(false);
    switch (role) {
    case Role::accept:
        KestranePrimaryButtonStyle::apply(button, {false, KestranePrimaryButtonStyle::Tone::brand, true});
        break;
    case Role::destructive:
        KestranePrimaryButtonStyle::apply(button, {false, KestranePrimaryButtonStyle::Tone::destructive, true});
        break;
    case Role::reject:
        KestraneSecondaryButtonStyle::apply(button);
        break;
    }
    m_buttons->addWidget(button);
    // The list, like the other button members, holds plain pointers to children of the dialog, so
    // a button must live as long as the alert.
    m_roles.emplace_back(button, role);
    if (role == Role::reject && !m_escape)
        m_escape = button;
    // Worked out anew for each button, after the role and escape button are recorded. Adding a
    // destructive, a reject and an accept button in turn gives no default, then the reject button,
    // then the accept one.
    if (!m_defaultIsChosen)
        m_default = impliedDefault();
    connect(button, &QPushButton::clicked, this, [this, button] { press(button); });
    return button;
}

KestraneAlert::Role KestraneAlert::role(const QAbstractButton* button) const
{
    for (const auto& [candidate, role] : m_roles)
        if (candidate == button)
            return role;
    // Also the answer for null or a button that is not in this alert.
    return Role::reject;
}

void KestraneAlert::setDefaultButton(QPushButton* button)
{
    m_default = button;
    // Later addButton() calls now leave the default alone, even if null was passed.
    m_defaultIsChosen = true;
}

QPushButton* KestraneAlert::impliedDefault() const
{
    // Return never destroys of itself: a destructive button is pressed only
    // by a deliberate choice, and with no accept button Return goes the
    // escape button's way.
    for (const auto& [button, role] : m_roles)
        if (role == Role::accept)
            return button;
    return m_escape;
}

void KestraneAlert::press(QPushButton* button)
{
    // Set before the signal so that a slot can already read clickedButton(); closing comes last. A
    // destructive button also ends as Accepted, so callers tell it apart by its role. With no
    // escape button, every button accepts.
    m_clicked = button;
    emit buttonClicked(button);
    done(button == m_escape ? QDialog::Rejected : QDialog::Accepted);
}

void KestraneAlert::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked out so that Enter on the keypad counts as plain; a combination
    // such as Shift+Return goes to QDialog.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QDialog::keyPressEvent(event);
        return;
    }
    QPushButton* target = nullptr;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        target = m_default;
    else if (event->key() == Qt::Key_Escape)
        target = m_escape;
    // With the button missing or disabled the key goes to QDialog, whose own handling of Escape
    // rejects the dialog without buttonClicked.
    if (target && target->isEnabled()) {
        // Clicking, rather than calling press(), gives the key the same path and signals as the
        // mouse.
        target->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void KestraneAlert::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.fillRect(bounds, KestraneColor::sheet());
    QPainterPath edge;
    edge.addRect(KestraneShape::insetForStroke(bounds));
    KestraneShape::strokeOutline(painter, edge, KestraneColor::borderHairline());
}

void KestraneAlert::showEvent(QShowEvent* event)
{
    // An alert shown again and closed without a button must not report the previous choice.
    m_clicked = nullptr;
    QDialog::showEvent(event);
    if (m_default)
        m_default->setFocus(Qt::OtherFocusReason);
}

} // namespace KestraneMac
