/*
 * Shows who is calling and sends the two buttons to the coordinator call that fits. Two kinds of
 * call share the panel: a pending one, and one ringing directly, which is read from the active
 * call. The pending call is looked at first in the texts and in both buttons, so the caller shown
 * is the one acted on. render() reads everything again on three coordinator signals and once at
 * construction, and keeps no copy of the call.
 */
#include <KestraneMac/Views/Phone/IncomingCallPanelView.h>

#include <KestraneDesignSystem/KestraneAvatar.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneMac/Phone/PhoneCoordinator.h>
#include <KestraneSupport/PhoneNumberFormatter.h>
#include <KestraneMac/Views/Phone/PhoneRoundButton.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>
#include <KestraneMac/Views/Shared/WindowDrag.h>

#include <KestraneFoundation/DetachedTask.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

// Keeps the task in its own coroutine frame while it runs, so a click handler can start it and
// return.
KestraneFoundation::DetachedTask incomingCallRun(QCoro::Task<void> task)
{
    co_await std::move(task);
}

} // namespace

IncomingCallPanelView::IncomingCallPanelView(PhoneCoordinator& phone, QWidget* parent)
    : QWidget(parent)
    , m_phone(&phone)
{
    setObjectName(QStringLiteral("phone.incoming.panel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // As large as its row: the window hosting it takes that size.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    auto* glass = new KestraneFloatingGlass(content, 12, true, this);
    // Only the width is fixed, so a long name can't widen the banner; the height comes from the
    // content.
    glass->setFixedWidth(380);
    outer->addWidget(glass);

    m_avatar = new KestraneAvatar(QString(), 44, content);
    m_avatar->setObjectName(QStringLiteral("phone.incoming.avatar"));
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Upper case is applied by the font when drawing, so the label's text itself stays "Incoming
    // call", also for translators.
    QFont heading = KestraneFont::system(11, QFont::DemiBold);
    heading.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    heading.setCapitalization(QFont::AllUppercase);
    texts->addWidget(ScreenParts::label(tr("Incoming call"), heading, KestraneColor::textSecondary(),
                                        QStringLiteral("phone.incoming.heading"), content));
    m_name = ScreenParts::label(QString(), KestraneFont::system(15, QFont::DemiBold), KestraneColor::textPrimary(),
                                QStringLiteral("phone.incoming.name"), content);
    m_number = ScreenParts::digitsLabel(QString(), KestraneFont::system(13), KestraneColor::textSecondary(),
                                        QStringLiteral("phone.incoming.number"), content);
    texts->addWidget(m_name);
    texts->addWidget(m_number);
    // The texts take the spare width, which keeps the buttons at the right edge whatever the
    // name's length.
    row->addLayout(texts, 1);
    row->addSpacing(8);

    auto* decline = new PhoneRoundButton(44, content);
    decline->setObjectName(QStringLiteral("phone.incoming.decline"));
    decline->setSymbol(QStringLiteral("phone.down.fill"), 17);
    decline->setLook({KestraneColor::destructive(), KestraneColor::interactiveOnFill(), std::nullopt});
    decline->setAccessibleName(tr("Decline"));
    // Kept in a member because render() switches its pulse; the decline button needs no later
    // change.
    auto* answer = m_answer = new PhoneRoundButton(44, content);
    answer->setObjectName(QStringLiteral("phone.incoming.answer"));
    answer->setSymbol(QStringLiteral("phone.fill"), 17);
    answer->setLook({KestraneColor::interactiveFill(), KestraneColor::interactiveOnFill(), std::nullopt});
    answer->setAccessibleName(tr("Answer"));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(decline, 0, Qt::AlignVCenter);
    buttons->addWidget(answer, 0, Qt::AlignVCenter);
    row->addLayout(buttons);
    connect(decline, &QAbstractButton::clicked, this, &IncomingCallPanelView::decline);
    connect(answer, &QAbstractButton::clicked, this, &IncomingCallPanelView::answer);

    // The name and number can come from the pending call or the active one, so a change of either
    // leads to the same refresh.
    connect(&phone, &PhoneCoordinator::pendingIncomingCallChanged, this, &IncomingCallPanelView::render);
    connect(&phone, &PhoneCoordinator::activeCallChanged, this, &IncomingCallPanelView::render);
    // The banner hides on a change of the call's state; its button stops with it.
    connect(&phone, &PhoneCoordinator::callStateChanged, this, &IncomingCallPanelView::render);
    // Draws a call that was already waiting before the signals were connected.
    render();
}

QString IncomingCallPanelView::callerName(const PhoneCoordinator& phone)
{
    // The const reference keeps a returned temporary alive until the end of the if statement, so
    // the fields can be read inside it.
    if (const auto& pending = phone.pendingIncomingCall())
        return pending->displayName ? *pending->displayName : PhoneNumberFormatter::display(pending->from);
    if (const auto& call = phone.activeCall())
        return call->displayName ? *call->displayName : PhoneNumberFormatter::display(call->remoteNumber);
    return QStringLiteral("Unknown caller");
}

QString IncomingCallPanelView::callerNumber(const PhoneCoordinator& phone)
{
    QString number;
    if (const auto& pending = phone.pendingIncomingCall())
        number = pending->from;
    else if (const auto& call = phone.activeCall())
        number = call->remoteNumber;
    // An empty number covers two cases: no call at all, and a call that came without a number.
    return number.isEmpty() ? QStringLiteral("Unknown") : PhoneNumberFormatter::display(number);
}

// The pulse at the end uses the same two tests as answer(), so the button pulses just when a press
// would start something. Change them together.
void IncomingCallPanelView::render()
{
    // With the coordinator gone, the panel keeps what it last showed.
    if (!m_phone)
        return;
    const QString name = callerName(*m_phone);
    m_avatar->setName(name);
    m_name->setText(name);
    m_number->setText(tr("%1 · Kestrane").arg(callerNumber(*m_phone)));
    // Answer pulses only while there is a call to take.
    m_answer->setPulsing(m_phone->pendingIncomingCall() || m_phone->isDirectInboundRinging());
}

void IncomingCallPanelView::mousePressEvent(QMouseEvent* event)
{
    // Where no drag begins, the press is left to QWidget's own handling.
    if (!WindowDrag::begin(this, event))
        QWidget::mousePressEvent(event);
}

// The pending call goes first. If neither kind is there any more, for example because the caller
// gave up just before the click, the press does nothing.
void IncomingCallPanelView::answer()
{
    if (!m_phone)
        return;
    if (m_phone->pendingIncomingCall())
        incomingCallRun(m_phone->acceptPendingCall());
    else if (m_phone->isDirectInboundRinging())
        incomingCallRun(m_phone->answerDirectCall());
}

void IncomingCallPanelView::decline()
{
    if (!m_phone)
        return;
    // Only a pending call has a decline of its own; a call ringing directly is refused by hanging
    // up. That is a plain call, so no task is started for it.
    if (!m_phone->pendingIncomingCall())
        m_phone->hangup();
    else
        incomingCallRun(m_phone->declinePendingCall());
}

} // namespace KestraneMac
