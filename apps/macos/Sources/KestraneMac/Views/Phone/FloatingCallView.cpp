/*
 * Builds the window of a running call once and then refreshes it from the coordinator's active
 * call. render() is where the call's state reaches the widgets: it runs at the end of the
 * constructor, on activeCallChanged, and from a ticker while a running time is shown. Presses go
 * the other way, to the coordinator, and don't change the labels themselves. Whether the keypad is
 * open is the view's own state, which render() leaves alone.
 */
#include <KestraneMac/Views/Phone/FloatingCallView.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneAvatar.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneMac/Phone/PhoneCoordinator.h>
#include <KestraneSupport/CaptureDurationFormatter.h>
#include <KestraneSupport/PhoneNumberFormatter.h>
#include <KestraneMac/Views/Phone/CallControl.h>
#include <KestraneMac/Views/Phone/CallPulseModifier.h>
#include <KestraneMac/Views/Phone/InCallKeypad.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>
#include <KestraneMac/Views/Shared/WindowDrag.h>

#include <KestraneFoundation/DetachedTask.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

// Lets a plain slot start a coroutine. The task is taken by value, so it lives in this coroutine's
// frame while it is awaited, not in the slot that made it.
KestraneFoundation::DetachedTask floatingCallRun(QCoro::Task<void> task)
{
    co_await std::move(task);
}

// HexArgb keeps the alpha in the style sheet: a colour at 0.15 opacity is written with alpha 38 of
// 255, as "#26" and then its red, green and blue. The plain name() would drop the alpha and give a
// solid fill.
QString floatingCallStyle(const QColor& fill, qreal radius)
{
    return QStringLiteral("background: %1; border-radius: %2px;").arg(fill.name(QColor::HexArgb)).arg(radius);
}

} // namespace

// Without a clock the view reads the current UTC time; a caller can pass its own to control the
// running time shown. The model and the coordinator are held as QPointers, which turn null when
// those objects are destroyed, so code that runs later tests them first.
FloatingCallView::FloatingCallView(MacAppModel& model, PhoneCoordinator& phone, Clock clock, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_phone(&phone)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
    setObjectName(QStringLiteral("phone.call.window"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // As large as its content, in the grid and in the keypad alike: the
    // window hosting it takes that size, with nothing transparent around it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    m_content = new QWidget;
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(22, 14, 22, 24);
    column->setSpacing(6);
    column->setAlignment(Qt::AlignHCenter);
    auto* glass = new KestraneFloatingGlass(m_content, 12, true, this);
    glass->setFixedWidth(320);
    outer->addWidget(glass);

    auto* topBar = new QHBoxLayout;
    topBar->addStretch(1);
    auto* open = new QToolButton(m_content);
    open->setObjectName(QStringLiteral("phone.call.open"));
    open->setAutoRaise(true);
    QColor arrow = KestraneColor::textSecondary();
    arrow.setAlphaF(0.7);
    open->setIcon(QIcon(QPixmap::fromImage(KestraneSymbol::image(QStringLiteral("arrow.up.right"), 26, arrow))));
    open->setIconSize(QSize(13, 13));
    open->setAccessibleName(tr("Open Kestrane"));
    open->setToolTip(tr("Open Kestrane"));
    connect(open, &QToolButton::clicked, this, &FloatingCallView::openMainWindow);
    topBar->addWidget(open);
    column->addLayout(topBar);

    m_avatar = new KestraneAvatar(QString(), 64, m_content);
    m_avatar->setObjectName(QStringLiteral("phone.call.avatar"));
    column->addWidget(m_avatar, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    m_name = ScreenParts::label(QString(), KestraneFont::system(20, QFont::Bold), KestraneColor::textHeading(),
                                QStringLiteral("phone.call.name"), m_content);
    m_number = ScreenParts::digitsLabel(QString(), KestraneFont::system(13), KestraneColor::textSecondary(),
                                        QStringLiteral("phone.call.number"), m_content);
    m_status = ScreenParts::label(QString(), KestraneFont::system(15, QFont::DemiBold), KestraneColor::textSecondary(),
                                  QStringLiteral("phone.call.status"), m_content);
    for (QLabel* label : {m_name, m_number, m_status}) {
        label->setAlignment(Qt::AlignHCenter);
        column->addWidget(label, 0, Qt::AlignHCenter);
    }

    // The object name given here is also the selector of the badge's style sheet in render(), so
    // the two must change together.
    m_badge = new QWidget(m_content);
    m_badge->setObjectName(QStringLiteral("phone.call.aiBadge"));
    auto* badgeRow = new QHBoxLayout(m_badge);
    badgeRow->setContentsMargins(10, 4, 10, 4);
    badgeRow->setSpacing(6);
    m_badgeDot = new CallPulseDot(7, m_badge);
    m_badgeDot->setObjectName(QStringLiteral("phone.call.aiBadge.dot"));
    m_badgeText = ScreenParts::label(QString(), KestraneFont::system(12, QFont::DemiBold), KestraneColor::textSecondary(),
                                     QStringLiteral("phone.call.aiBadge.text"), m_badge);
    badgeRow->addWidget(m_badgeDot, 0, Qt::AlignVCenter);
    badgeRow->addWidget(m_badgeText, 0, Qt::AlignVCenter);
    column->addWidget(m_badge, 0, Qt::AlignHCenter);

    m_controls = new QStackedWidget(m_content);
    // The grid: Mute, AI, Keypad; End under AI.
    auto* gridPage = new QWidget;
    auto* grid = new QGridLayout(gridPage);
    grid->setContentsMargins(0, 16, 0, 0);
    grid->setHorizontalSpacing(22);
    grid->setVerticalSpacing(16);
    // Makes a grid button with its starting look; render() later sets the state of Mute, AI and
    // Keypad again, while End keeps this one. The texts are read as Latin-1, so a literal with
    // characters outside ASCII would come out garbled from a UTF-8 source.
    auto control = [&](const char* name, const char* symbol, const char* label, CallControl::Tint tint) {
        auto* made = new CallControl(QString::fromLatin1(symbol), QString::fromLatin1(label), tint, gridPage);
        made->setObjectName(QString::fromLatin1(name));
        made->setState(QString::fromLatin1(symbol), QString::fromLatin1(label), false, true);
        return made;
    };
    m_mute = control("phone.call.mute", "mic.fill", "Mute", CallControl::Tint::normal);
    m_ai = control("phone.call.ai", "sparkles", "AI", CallControl::Tint::normal);
    m_keypad = control("phone.call.keypad", "circle.grid.3x3.fill", "Keypad", CallControl::Tint::normal);
    m_end = control("phone.call.end", "phone.down.fill", "End", CallControl::Tint::end);
    grid->addWidget(m_mute, 0, 0, Qt::AlignCenter);
    grid->addWidget(m_ai, 0, 1, Qt::AlignCenter);
    grid->addWidget(m_keypad, 0, 2, Qt::AlignCenter);
    grid->addWidget(m_end, 1, 1, Qt::AlignCenter);
    for (int c = 0; c < 3; ++c)
        grid->setColumnMinimumWidth(c, 56);
    // The order of adding fixes the page numbers setShowsKeypad() uses: this grid is 0, the keypad
    // page added below is 1.
    m_controls->addWidget(gridPage);

    // The keypad with End and Hide under it.
    auto* padPage = new QWidget;
    auto* padColumn = new QVBoxLayout(padPage);
    padColumn->setContentsMargins(0, 12, 0, 0);
    padColumn->setSpacing(12);
    m_pad = new InCallKeypad(QStringLiteral("phone.call.keypad.pad"), padPage);
    padColumn->addWidget(m_pad, 0, Qt::AlignHCenter);
    auto* padRow = new QHBoxLayout;
    padRow->setSpacing(22);
    auto* padEnd = new CallControl(QStringLiteral("phone.down.fill"), QStringLiteral("End"), CallControl::Tint::end, padPage);
    padEnd->setObjectName(QStringLiteral("phone.call.keypad.end"));
    padEnd->setState(QStringLiteral("phone.down.fill"), QStringLiteral("End"), false, true);
    auto* hide = new CallControl(QStringLiteral("circle.grid.3x3.fill"), QStringLiteral("Hide"), CallControl::Tint::normal, padPage);
    hide->setObjectName(QStringLiteral("phone.call.keypad.hide"));
    hide->setState(QStringLiteral("circle.grid.3x3.fill"), QStringLiteral("Hide"), true, true);
    padRow->addStretch(1);
    padRow->addWidget(padEnd);
    padRow->addWidget(hide);
    padRow->addStretch(1);
    padColumn->addLayout(padRow);
    m_controls->addWidget(padPage);
    column->addWidget(m_controls, 0, Qt::AlignHCenter);
    // Called once both pages are in the stack, because it sets the size policy of each page it
    // finds there. Earlier, a page added afterwards would keep its default policy and count
    // towards the window's height.
    setShowsKeypad(false);

    connect(m_mute, &CallControl::pressed, this, [this] {
        if (m_phone)
            m_phone->toggleMute();
    });
    connect(m_ai, &CallControl::pressed, this, [this] {
        // The press doesn't wait for the task to finish. The badge and the button follow when the
        // coordinator reports a changed call.
        if (m_phone)
            floatingCallRun(m_phone->toggleAI());
    });
    connect(m_keypad, &CallControl::pressed, this, [this] { setShowsKeypad(true); });
    connect(hide, &CallControl::pressed, this, [this] { setShowsKeypad(false); });
    // The grid and the keypad page each have their own End button, so the call can be ended from
    // either page without switching back.
    for (CallControl* end : {m_end, padEnd}) {
        connect(end, &CallControl::pressed, this, [this] {
            if (m_phone)
                m_phone->hangup();
        });
    }
    // Key tones go straight to the call page.
    connect(m_pad, &InCallKeypad::digitPressed, this, [this](const QString& digit) {
        if (m_phone)
            m_phone->sendDTMF(digit);
    });

    // The timer must exist before the first render() below, which reaches it through the pointer.
    // It isn't started here: render() runs it only while there is a time to count.
    m_ticker = new QTimer(this);
    m_ticker->setInterval(1000);
    connect(m_ticker, &QTimer::timeout, this, &FloatingCallView::render);
    connect(&phone, &PhoneCoordinator::activeCallChanged, this, &FloatingCallView::render);
    // The signal reports only later changes, so a call that is already up when the window is made
    // has to be drawn here.
    render();
}

// Static and given the time as an argument, so the text depends on nothing but the call and that
// moment.
QString FloatingCallView::statusText(const MacActiveCall& call, const QDateTime& now)
{
    switch (call.phase) {
    case CallPhase::requesting:
    case CallPhase::trying:
        return QStringLiteral("Calling…");
    case CallPhase::ringing:
        return QStringLiteral("Ringing…");
    case CallPhase::active:
        // An active call without a connection time has nothing to count from, so it gets a word
        // instead of a duration.
        if (!call.connectedAt)
            return QStringLiteral("Connected");
        // Dividing by 1000.0 keeps the fraction: 65250 ms is passed on as 65.25 seconds.
        return CaptureDurationFormatter::string(double(call.connectedAt->msecsTo(now)) / 1000.0);
    case CallPhase::held:
        return QStringLiteral("On hold");
    case CallPhase::ended:
        return QStringLiteral("Call ended");
    }
    // Reached only with a value outside the listed phases. Having no default label lets a compiler
    // that checks enum switches point out a phase added later.
    return {};
}

void FloatingCallView::mousePressEvent(QMouseEvent* event)
{
    // A press that doesn't begin a drag gets QWidget's normal handling, which leaves the event to
    // the parent widget.
    if (!WindowDrag::begin(this, event))
        QWidget::mousePressEvent(event);
}

// Switches the page and makes the window follow its size. The flag, the current page and the page
// policies change together here, so the keypad should be opened and closed only through this
// method.
void FloatingCallView::setShowsKeypad(bool shows)
{
    m_showsKeypad = shows;
    m_controls->setCurrentIndex(shows ? 1 : 0);
    // The window is as high as the page shown, not as the taller of the two.
    for (int i = 0; i < m_controls->count(); ++i) {
        // A stacked layout takes the largest of its pages' size hints, but counts a hint as zero
        // where the policy is Ignored. The hidden page therefore stops holding the window at its
        // own size.
        const auto policy = i == m_controls->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        m_controls->widget(i)->setSizePolicy(policy, policy);
    }
    // Tells the layouts above that the size hint has changed. With the fixed size constraint on
    // the outer layout, the window then takes the new page's size.
    m_controls->updateGeometry();
}

void FloatingCallView::openMainWindow()
{
    Q_EMIT openMainWindowRequested();
    // The destination is set only when it differs, so a click with the phone screen already chosen
    // just asks for the window.
    if (m_model && m_model->destination() != DesktopDestination::phone)
        m_model->setDestination(DesktopDestination::phone);
}

void FloatingCallView::render()
{
    // A destroyed coordinator counts as no call. The call is copied, so all the widgets below are
    // filled from one state.
    const auto call = m_phone ? m_phone->activeCall() : std::nullopt;
    m_content->setVisible(call.has_value());
    if (!call) {
        // The window hides with the call; nothing in it runs on.
        m_ticker->stop();
        m_badgeDot->setPulsing(false);
        return;
    }
    const QString formatted = PhoneNumberFormatter::display(call->remoteNumber);
    // Without a display name the formatted number stands in, and then the avatar and both text
    // lines are made from it.
    const QString name = call->displayName ? *call->displayName : formatted;
    m_avatar->setName(name);
    m_name->setText(name);
    m_number->setText(formatted);
    m_status->setText(statusText(*call, m_clock()));
    // Digits of equal width keep the centred time from shifting as it counts. The condition is the
    // one under which statusText() returns a duration, and the ticker below uses it too; the three
    // must stay the same.
    m_status->setFont(call->phase == CallPhase::active && call->connectedAt ? KestraneFont::monospaced(15, QFont::DemiBold)
                                                                             : KestraneFont::system(15, QFont::DemiBold));
    if (call->phase == CallPhase::active && call->connectedAt) {
        // Starting a running QTimer begins its interval again, so a call that changes often would
        // keep pushing the next tick back.
        if (!m_ticker->isActive())
            m_ticker->start();
    } else {
        m_ticker->stop();
    }

    const bool ai = call->aiEnabled;
    m_badgeText->setText(ai ? tr("Transcribing — AI on") : tr("AI off"));
    m_badgeText->setStyleSheet(QStringLiteral("color: %1;").arg(
        (ai ? KestraneColor::interactiveFill() : KestraneColor::textSecondary()).name(QColor::HexArgb)));
    m_badgeDot->setColor(ai ? KestraneColor::success() : KestraneColor::textTertiary());
    // It pulses only while AI is on.
    m_badgeDot->setPulsing(ai);
    // With AI on, the badge is a 15 % tint of the colour its dot has in full; with AI off, the
    // inset colour is used unchanged.
    QColor badgeFill = ai ? KestraneColor::success() : KestraneColor::inset();
    if (ai)
        badgeFill.setAlphaF(0.15);
    // The dots in the name are escaped, as a style sheet would otherwise read them as class
    // selectors. Naming the badge keeps the fill and the rounded corners off the dot and the label
    // inside it.
    m_badge->setStyleSheet(QStringLiteral("#phone\\.call\\.aiBadge { %1 }").arg(floatingCallStyle(badgeFill, 10)));
    // Makes Qt paint the widget's background from its style sheet.
    m_badge->setAttribute(Qt::WA_StyledBackground, true);

    // The symbol shows the present state while the label names what a press will do: a muted call
    // shows the struck-out microphone and "Unmute".
    m_mute->setState(call->isMuted ? QStringLiteral("mic.slash.fill") : QStringLiteral("mic.fill"),
                     call->isMuted ? QStringLiteral("Unmute") : QStringLiteral("Mute"), call->isMuted, true);
    // The last flag is true only while the call has a callControlId.
    m_ai->setState(QStringLiteral("sparkles"), QStringLiteral("AI"), ai, call->callControlId.has_value());
    // The last flag is true only in the active phase. It concerns the button alone: a keypad that
    // is already open isn't closed when the phase changes.
    m_keypad->setState(QStringLiteral("circle.grid.3x3.fill"), QStringLiteral("Keypad"), false, call->phase == CallPhase::active);
}

} // namespace KestraneMac
