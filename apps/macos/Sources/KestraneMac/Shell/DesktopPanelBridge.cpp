/*
 * Shows and hides four floating panels as the capture, meeting and phone state change. update runs
 * on each change of the panel model and decides on the recorder and the meeting prompt;
 * updateCallPanels runs on each change of the phone and decides on the two call panels. Panels are
 * made at first need by makePanel, kept while hidden, and given a fresh view each time they open.
 * The order there is fixed: content first, since it sets the size, then the place, then show. A
 * meeting prompt also schedules its own dismissal, which a shared flag can call off.
 */
#include <KestraneMac/Shell/DesktopPanelBridge.h>

#include <KestraneMac/Phone/PhoneCoordinator.h>
#include <KestraneMac/Shell/ActivationHandback.h>
#include <KestraneMac/Shell/DesktopPanelModel.h>
#include <KestraneMac/Shell/FloatingPanelLayout.h>
#include <KestraneMac/Shell/FloatingPanelViews.h>
#include <KestraneMac/Shell/X11WindowState.h>
#include <KestraneSupport/KestraneLog.h>
#include <KestraneMac/Views/Capture/CaptureElapsedTicker.h>
#include <KestraneMac/Views/Phone/FloatingCallView.h>
#include <KestraneMac/Views/Phone/IncomingCallPanelView.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace KestraneMac {

namespace DesktopPanelBridgeDetail {

// The panel must have a QVBoxLayout, as makePanel gives it, because the cast is not checked.
void replacePanelContent(QWidget* panel, QWidget* content)
{
    auto* layout = static_cast<QVBoxLayout*>(panel->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        // takeAt hands the item to the caller, and deleting an item does not delete its widget, so
        // the two are released separately. The old view goes with deleteLater, in case one of its
        // own signals led here.
        if (QWidget* old = item->widget())
            old->deleteLater();
        delete item;
    }
    layout->addWidget(content);
    // The panel is exactly as large as its view wants to be, and follows it
    // (the in-call window grows for the keypad): a transparent margin of
    // these always-on-top windows would take the clicks meant for what lies
    // below. The size is set now, so that the panel is placed at it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->activate();
}

} // namespace DesktopPanelBridgeDetail

// Only the schedule and the clock get defaults; the other seams may stay empty and are tested
// where they are used. Nothing is shown until the model changes or update is called.
DesktopPanelBridge::DesktopPanelBridge(DesktopPanelModel& model, Seams seams, QObject* parent)
    : QObject(parent), m_model(&model), m_seams(std::move(seams)), m_handback(new ActivationHandback(this))
{
    if (!m_seams.schedule)
        m_seams.schedule = [](QObject* context, std::chrono::milliseconds delay, std::function<void()> action) {
            QTimer::singleShot(delay, context, std::move(action));
        };
    if (!m_seams.clock)
        m_seams.clock = [] { return QDateTime::currentDateTimeUtc(); };
    connect(&model, &DesktopPanelModel::changed, this, &DesktopPanelBridge::update);
}

// The panels have no parent widget, so they are deleted here. close comes first, to call off a
// scheduled dismissal.
DesktopPanelBridge::~DesktopPanelBridge()
{
    close();
    delete m_recorderPanel.data();
    delete m_meetingPanel.data();
    delete m_callPanel.data();
    delete m_incomingCallPanel.data();
}

void DesktopPanelBridge::attachPhone(MacAppModel& model, PhoneCoordinator& phone, std::function<void()> showMainWindow)
{
    m_appModel = &model;
    m_phone = &phone;
    m_showMainWindow = std::move(showMainWindow);
    connect(&phone, &PhoneCoordinator::callStateChanged, this, &DesktopPanelBridge::updateCallPanels);
    // A call may already be running or waiting when the phone is attached, and the signal would
    // not tell of it.
    updateCallPanels();
}

// A direct inbound call that rings shows only the incoming panel, even if it is already the active
// call. Once it is answered, the same pass hides that panel and opens the in-call one. Both are up
// together when a parked call waits during a running call.
void DesktopPanelBridge::updateCallPanels()
{
    if (!m_phone || !m_appModel)
        return;
    const bool ringing = m_phone->isDirectInboundRinging();
    if (m_phone->pendingIncomingCall() || ringing) {
        if (!m_incomingCallPanel)
            m_incomingCallPanel = makePanel(QStringLiteral("incomingCallPanel"), QStringLiteral("Incoming call"), true);
        // Only the step from hidden to visible builds and places the view, so further state
        // changes neither reset it nor move a panel the user dragged.
        if (!m_incomingCallPanel->isVisible()) {
            DesktopPanelBridgeDetail::replacePanelContent(m_incomingCallPanel, new IncomingCallPanelView(*m_phone));
            placeTopRight(m_incomingCallPanel);
            m_incomingCallPanel->show();
            m_incomingCallPanel->raise();
        }
    } else if (m_incomingCallPanel) {
        m_incomingCallPanel->hide();
    }
    if (m_phone->activeCall() && !ringing) {
        if (!m_callPanel)
            m_callPanel = makePanel(QStringLiteral("callPanel"), QStringLiteral("Call"), true);
        // Each showing starts on the controls, not the keypad.
        if (!m_callPanel->isVisible()) {
            auto* view = new FloatingCallView(*m_appModel, *m_phone, m_seams.clock);
            connect(view, &FloatingCallView::openMainWindowRequested, this, [this] {
                if (m_showMainWindow)
                    m_showMainWindow();
            });
            DesktopPanelBridgeDetail::replacePanelContent(m_callPanel, view);
            placeTopRight(m_callPanel);
            m_callPanel->show();
            m_callPanel->raise();
        }
    } else if (m_callPanel) {
        m_callPanel->hide();
    }
}

// Makes a hidden panel with an empty layout; the caller fills, places and shows it, and the
// bridge's destructor deletes it. With canBecomeKey false the window never takes the keyboard, as
// for the meeting prompt, which comes up unasked.
QWidget* DesktopPanelBridge::makePanel(const QString& name, const QString& title, bool canBecomeKey)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (!canBecomeKey)
        flags |= Qt::WindowDoesNotAcceptFocus;
    auto* panel = new QWidget(nullptr, flags);
    panel->setObjectName(name);
    // What the window manager's switcher and lists name it by: without a
    // title they show the application's id.
    panel->setWindowTitle(title);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    X11WindowState::makeSticky(panel);
    // A panel clicked into has the keyboard; it goes back when the panel hides.
    m_handback->watch(panel);
    return panel;
}

// FloatingPanelPlacement works in flipped coordinates, so the rectangles are flipped on the way in
// and the result is flipped back before the move. The panel must have its final size by now.
// keepClearOf counts only for the bottom centre place.
void DesktopPanelBridge::place(QWidget* panel, bool bottomCentre, const QRect& keepClearOf)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return; // keeps its previous place
    const QRect geometry = screen->geometry();
    const QRectF visible = FloatingPanelPlacement::flipped(QRectF(screen->availableGeometry()), geometry);
    const QSizeF size = panel->size();
    // An empty rectangle is passed on as empty and not flipped, so that it still means nothing to
    // avoid.
    const QRectF clear = keepClearOf.isEmpty() ? QRectF() : FloatingPanelPlacement::flipped(QRectF(keepClearOf), geometry);
    const QPointF origin = bottomCentre ? FloatingPanelPlacement::recorder(size, visible, clear)
                                        : FloatingPanelPlacement::topRight(size, visible);
    const QRectF frame = FloatingPanelPlacement::flipped(QRectF(origin, size), geometry);
    panel->move(frame.topLeft().toPoint());
}

// Takes the usual top right place first and moves the panel down only if it would then touch the
// title bar.
void DesktopPanelBridge::placeTopRight(QWidget* panel) const
{
    place(panel, false);
    const QRect titleBar = m_seams.titleBarOf ? m_seams.titleBarOf() : QRect();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (titleBar.isEmpty() || !screen || !panel->frameGeometry().intersects(titleBar))
        return;
    const QRect visible = screen->availableGeometry();
    // QRect::bottom() is the last row inside, so + 1 gives the first row below the bar and 8 is
    // the gap: a bar at 30 with height 40 has bottom 69 and gives 78.
    const int below = titleBar.bottom() + 1 + 8;
    // Kept on the screen: with 1080 visible rows from 0, a panel 200 high stays at 78, one 1050
    // high moves up to 30, and one 1100 high would start at -20 and is held at 0.
    panel->move(panel->x(), std::max(visible.top(), std::min(below, visible.bottom() + 1 - panel->height())));
}

void DesktopPanelBridge::update()
{
    if (!m_model)
        return;
    const CapturePhase phase = m_model->capturePhase();
    const bool capturing = phase.is<CapturePhase::Recording>() || phase.is<CapturePhase::Paused>();
    // The detector is told before the candidate is read below, so any effect this has on the
    // candidate counts in the same pass.
    m_model->setMeetingDetectorCaptureActive(capturing);
    // While a capture is finishing the recorder is already hidden, but capturing can still be true
    // and then keeps the meeting prompt away.
    if (capturing && !m_model->isFinishingCapture())
        showRecorder();
    else if (m_recorderPanel)
        m_recorderPanel->hide();
    const auto candidate = m_model->meetingCandidate();
    if (candidate && !capturing)
        showMeeting(*candidate);
    else
        hideMeeting();
}

void DesktopPanelBridge::showRecorder()
{
    if (!m_recorderPanel)
        m_recorderPanel = makePanel(QStringLiteral("recorderPanel"), QStringLiteral("Recorder"), true);
    // An open recorder stays where the user dragged it.
    if (m_recorderPanel->isVisible() && m_recorderPanel->layout()->count() > 0)
        return;
    DesktopPanelBridgeDetail::replacePanelContent(
        m_recorderPanel, new FloatingRecorderView(*m_model, m_seams.clock, nullptr, m_seams.ticker.data()));
    // Placed after the content is in, since the place depends on the size of the view.
    place(m_recorderPanel, true, m_seams.keepClearOf ? m_seams.keepClearOf() : QRect());
    m_recorderPanel->show();
    m_recorderPanel->raise();
}

// Shows a prompt for the candidate and schedules its dismissal. A scheduled action cannot be taken
// back, so each prompt has a flag of its own, shared with its action; setting it to true turns the
// action into nothing.
void DesktopPanelBridge::showMeeting(const MeetingCandidate& candidate)
{
    if (!m_meetingPanel)
        m_meetingPanel = makePanel(QStringLiteral("meetingPromptPanel"), QStringLiteral("Meeting detected"), false);
    // update comes here on every model change, so a prompt already shown for this signature keeps
    // its view, place and deadline. An empty signature never counts as already shown.
    if (m_meetingPromptSignature == candidate.signature && !m_meetingPromptSignature.isEmpty())
        return;
    // When candidate B replaces A, the action of A is still to run and must not dismiss B.
    if (m_meetingDismissToken)
        *m_meetingDismissToken = true;
    m_meetingPromptSignature = candidate.signature;
    // The view gets the same end time that the schedule below works to, taken from the same clock
    // seam the view reads.
    const QDateTime deadline = m_seams.clock().addMSecs(
        std::chrono::duration_cast<std::chrono::milliseconds>(MeetingPromptPolicy::visibleDuration).count());
    DesktopPanelBridgeDetail::replacePanelContent(m_meetingPanel,
                                                  new MeetingPromptView(*m_model, deadline, m_seams.clock));
    placeTopRight(m_meetingPanel);
    m_meetingPanel->show();
    m_meetingPanel->raise();
    const QRect frame = m_meetingPanel->geometry();
    qCInfo(KestraneLog::capture(), "Meeting prompt shown; frame={{%d, %d}, {%d, %d}}; level=%d", frame.x(), frame.y(),
           frame.width(), frame.height(), 25);

    auto token = std::make_shared<bool>(false);
    m_meetingDismissToken = token;
    QPointer<DesktopPanelBridge> self(this);
    QPointer<DesktopPanelModel> model(m_model);
    const MeetingCandidate shown = candidate;
    // The action checks for itself that the bridge and the model still exist, so it does not
    // depend on a replaced scheduler honouring the context.
    m_seams.schedule(this, MeetingPromptPolicy::visibleDuration, [self, model, token, shown] {
        if (*token || !self || !model)
            return;
        if (self->m_meetingPromptSignature.isEmpty() || self->m_meetingPromptSignature != shown.signature)
            return;
        // The model may have moved on to another meeting, or to none, so the candidate is read
        // again and only the one that was shown is dismissed.
        const auto current = model->meetingCandidate();
        if (!current || current->signature != shown.signature)
            return;
        model->dismissMeeting(shown);
        if (self->m_meetingPanel)
            self->m_meetingPanel->hide();
        self->m_meetingPromptSignature.clear();
        self->m_meetingDismissToken.reset();
    });
}

// Runs on every update without a prompt to show, so each step allows for there being nothing to
// hide. Clearing the signature lets the same meeting be shown again later.
void DesktopPanelBridge::hideMeeting()
{
    if (m_meetingPanel)
        m_meetingPanel->hide();
    // The scheduled action holds its own copy of the pointer, so resetting ours would not stop it;
    // the flag has to be set first.
    if (m_meetingDismissToken) {
        *m_meetingDismissToken = true;
        m_meetingDismissToken.reset();
    }
    m_meetingPromptSignature.clear();
}

void DesktopPanelBridge::close()
{
    if (m_meetingDismissToken) {
        *m_meetingDismissToken = true;
        m_meetingDismissToken.reset();
    }
    // These panels are not set to be deleted on close, so closing only hides them and they can be
    // shown again.
    if (m_recorderPanel)
        m_recorderPanel->close();
    if (m_meetingPanel)
        m_meetingPanel->close();
}

} // namespace KestraneMac
