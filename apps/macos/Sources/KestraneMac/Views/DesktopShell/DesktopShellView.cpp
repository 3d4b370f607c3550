/*
 * Builds the signed-in window and keeps it in step with the model. The constructor picks the voice
 * and call sources, lays out sidebar, workspace host and notice, and then connects the model's
 * signals to slots that swap the workspace, slide the notice or end a voice conversation. Those
 * slots compare the present value with one remembered from the last change, so a repeated signal
 * starts no second swap, slide or ending. Destination changes go through showDestination, which
 * replaces the one widget in the host; capture and call changes meet in callOrCaptureStarted. The
 * notice lies outside the layout and is placed by hand or by its animation, never by both at once.
 */
#include <KestraneMac/Views/DesktopShell/DesktopShellView.h>

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Assistant/VoiceAssistantSessionModel.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneMac/Phone/PhoneCoordinator.h>
#include <KestraneMac/Views/Assistant/AssistantWorkspace.h>
#include <KestraneMac/Views/Calendar/CalendarWorkspace.h>
#include <KestraneMac/Views/Capture/CaptureScreenModel.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Views/Capture/CaptureView.h>
#include <KestraneMac/Views/DesktopShell/PrimarySidebar.h>
#include <KestraneMac/Views/DesktopShell/TasksWorkspace.h>
#include <KestraneMac/Views/DocumentsWorkspace/DocumentsWorkspace.h>
#include <KestraneMac/Views/Phone/PhoneWorkspace.h>
#include <KestraneMac/Views/Projects/ProjectMeetingAssignmentSheet.h>
#include <KestraneMac/Views/Projects/ProjectWorkspace.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>

namespace KestraneMac {

namespace DesktopShellDetail {

// In a window 800 high the capsule rests at y = 800 - 20 - 44 = 736, and it slides there from y =
// 800, just below the visible area.
constexpr int noticeHeight = 44;
constexpr int noticeBottom = 20;
constexpr int noticeMotionMilliseconds = 200;

// The main assistant's conversation.
class AssistantVoiceConversation final : public DesktopVoiceConversation {
public:
    explicit AssistantVoiceConversation(AssistantModel& assistant) : m_assistant(&assistant) {}
    void interrupt(const QString& reason) override
    {
        // Nobody waits for the task's result. The application is the context, as it outlives the
        // shell, so the ending does not depend on the widget that asked for it.
        if (m_assistant)
            QCoro::connect(m_assistant->interruptVoiceSession(reason), QCoreApplication::instance(), [] {});
    }
    bool hasSession() const override { return m_assistant && m_assistant->voiceSession(); }
    void handleCallOrCaptureStarted() override
    {
        if (VoiceAssistantSessionModel* session = m_assistant ? m_assistant->voiceSession() : nullptr)
            session->handleCallOrCaptureStarted();
    }

private:
    // Goes null with the model, which turns both calls into no-ops and makes hasSession false.
    QPointer<AssistantModel> m_assistant;
};

// The phone's call values.
class PhoneCallWatch final : public DesktopCallWatching {
public:
    explicit PhoneCallWatch(PhoneCoordinator& phone) : m_phone(&phone)
    {
        // Four signals are passed on as one, since the listener reads the full state anyway.
        // Direct inbound ringing has no signal of its own in this list; it is read again whenever
        // one of these arrives.
        for (auto signal : {&PhoneCoordinator::activeCallChanged, &PhoneCoordinator::pendingIncomingCallChanged,
                            &PhoneCoordinator::isBridgingChanged, &PhoneCoordinator::callStateChanged})
            connect(&phone, signal, this, &DesktopCallWatching::callStateChanged);
    }
    DesktopCallState callState() const override
    {
        DesktopCallState state;
        // With the phone gone the state is empty. The shell's tests each need a value that is
        // present or true, so this state cannot end a conversation.
        if (!m_phone)
            return state;
        state.activeCall = m_phone->activeCall();
        if (const auto& pending = m_phone->pendingIncomingCall())
            state.pendingCallControlID = pending->callControlId;
        state.isDirectInboundRinging = m_phone->isDirectInboundRinging();
        state.isBridging = m_phone->isBridging();
        return state;
    }

private:
    QPointer<PhoneCoordinator> m_phone;
};

// The "Archived" capsule: translucent fill, hairline outline.
class ArchivedNotice final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = KestraneShape::capsule(KestraneShape::insetForStroke(QRectF(rect())));
        KestraneShape::fill(painter, shape, KestraneColor::withOpacity(KestraneColor::sheet(), 0.92));
        KestraneShape::strokeOutline(painter, shape, KestraneColor::borderHairline());
    }
};

// Stands in when a destination yields no workspace, so that the host's layout still has a widget
// to show.
QWidget* emptyCanvas(QWidget* parent)
{
    auto* canvas = new QWidget(parent);
    canvas->setObjectName(QStringLiteral("shell.workspace.empty"));
    canvas->setAutoFillBackground(true);
    QPalette palette = canvas->palette();
    palette.setColor(QPalette::Window, KestraneColor::canvas());
    canvas->setPalette(palette);
    return canvas;
}

// From idle, recording, pausing and resuming make three phase changes that all pass this test. Any
// other phase leaves the conversation alone.
bool startsVoiceInterruption(const CapturePhase& phase)
{
    return phase.is<CapturePhase::Recording>() || phase.is<CapturePhase::Paused>();
}

} // namespace DesktopShellDetail

// Returns null when an object that the destination cannot do without is missing; showDestination
// turns that null into the empty canvas. The caller's parent owns what is made.
QWidget* DesktopWorkspaces::make(MacAppModel& model, DesktopDestination destination, QWidget* parent) const
{
    switch (destination) {
    case DesktopDestination::feed:
        return makeFeedWorkspace ? makeFeedWorkspace(parent) : nullptr;
    case DesktopDestination::calendar:
        // Both are handed on by reference, so both must exist before the workspace can be made.
        if (!calendar || !webAuthentication)
            return nullptr;
        return new CalendarWorkspace(model, *calendar, *webAuthentication, {}, parent);
    case DesktopDestination::phone:
        return phone ? new PhoneWorkspace(model, *phone, {}, parent) : nullptr;
    case DesktopDestination::tasks:
        return new TasksWorkspace(model, {}, parent);
    case DesktopDestination::documents:
        return new DocumentsWorkspace(model, {}, parent);
    case DesktopDestination::assistant: {
        if (!assistant)
            return nullptr;
        auto* workspace = new AssistantWorkspace(&model, *assistant, {}, parent);
        // Started each time it is shown; the model does its start-up once.
        QCoro::connect(assistant->bootstrap(), workspace, [] {});
        return workspace;
    }
    case DesktopDestination::projects: {
        ProjectWorkspace::Seams seams;
        // Unlike the calendar or the phone, projects open even when these are missing: the
        // pointers are passed on as they are, null or not.
        seams.makeDetail = makeProjectDetail;
        seams.assistant = assistant;
        seams.phone = phone;
        return new ProjectWorkspace(model, std::move(seams), parent);
    }
    case DesktopDestination::settings:
        // Only the update coordinator is required here; a null calendar is passed on to the page.
        return updates ? new DesktopSettingsView(model, *updates, calendar, settings, parent) : nullptr;
    }
    return nullptr;
}

// The environment's update coordinator must be set, because the sidebar takes it by reference. The
// model is held by reference too and must outlive the shell. Destination and phase are remembered
// before any signal is connected, so the first signal is compared with the state found here.
DesktopShellView::DesktopShellView(MacAppModel& model, Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_environment(std::move(environment))
    , m_lastDestination(model.destination())
    , m_lastPhase(model.terminationSafety().capturePhase)
{
    namespace D = DesktopShellDetail;
    setObjectName(QStringLiteral("desktopShell"));

    // A conversation given from outside wins over the assistant's. With neither, m_voice stays
    // null and the slots skip it.
    m_voice = m_environment.voice;
    if (!m_voice && m_environment.workspaces.assistant)
        m_voice = std::make_shared<D::AssistantVoiceConversation>(*m_environment.workspaces.assistant);
    m_calls = m_environment.calls;
    // A watcher given from outside is only borrowed, and m_calls goes null if it is destroyed. The
    // phone's watcher is made here and kept alive by m_ownCalls.
    if (!m_calls && m_environment.workspaces.phone) {
        m_ownCalls = std::make_unique<D::PhoneCallWatch>(*m_environment.workspaces.phone);
        m_calls = m_ownCalls.get();
    }
    if (m_calls)
        m_lastCalls = m_calls->callState();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new PrimarySidebar(model, *m_environment.updates, m_environment.updateInputs, this);
    row->addWidget(m_sidebar);
    m_host = new QWidget(this);
    m_host->setObjectName(QStringLiteral("shell.workspace"));
    auto* hostLayout = new QVBoxLayout(m_host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(0);
    row->addWidget(m_host, 1);

    // The notice lies over the row, bottom centre.
    m_notice = new D::ArchivedNotice(this);
    // The notice is a child of the shell but not an item of its row, so it takes no room from the
    // workspace, and nothing but the code below sets its position.
    m_notice->setObjectName(QStringLiteral("shell.archivedNotice"));
    m_notice->setFixedHeight(D::noticeHeight);
    // One flat row, so that a new title resizes the capsule at once.
    auto* notice = new QHBoxLayout(m_notice);
    notice->setContentsMargins(18, 0, 18, 0);
    notice->setSpacing(0);
    notice->addWidget(ScreenParts::symbol(QStringLiteral("archivebox"), 13, KestraneColor::textPrimary(), m_notice));
    notice->addSpacing(6);
    m_noticeText = ScreenParts::label(QString(), KestraneFont::system(13, QFont::Medium), KestraneColor::textPrimary(),
                                      QStringLiteral("shell.archivedNotice.text"), m_notice);
    // The title is a note's own text: any markup in it must appear as typed, not be rendered.
    m_noticeText->setTextFormat(Qt::PlainText);
    notice->addWidget(m_noticeText);
    notice->addSpacing(18);
    auto* undo = new QPushButton(QStringLiteral("Undo"), m_notice);
    undo->setObjectName(QStringLiteral("shell.archivedNotice.undo"));
    undo->setFlat(true);
    undo->setCursor(Qt::PointingHandCursor);
    undo->setFont(KestraneFont::system(13, QFont::Bold));
    undo->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                            .arg(KestraneColor::textPrimary().name()));
    // The click does not hide the capsule. That is left to refreshNotice, once the model reports
    // that the archived note has changed.
    connect(undo, &QPushButton::clicked, this, [this] {
        QCoro::connect(m_model.undoArchive(), QCoreApplication::instance(), [] {});
    });
    notice->addWidget(undo);
    m_notice->hide();
    // One animation serves both directions, so an entrance and an exit cannot run against each
    // other.
    m_noticeMotion = new QPropertyAnimation(m_notice, "pos", this);
    m_noticeMotion->setDuration(D::noticeMotionMilliseconds);
    m_noticeMotion->setEasingCurve(QEasingCurve::OutCubic);
    // The remembered id tells which motion has ended. After an entrance the capsule is placed
    // again, because a resize during the motion was skipped by placeNotice; after an exit it is
    // hidden.
    connect(m_noticeMotion, &QPropertyAnimation::finished, this, [this] {
        if (m_noticeID)
            placeNotice(true);
        else
            m_notice->hide();
    });

    // The new-capture sheet over the window while the model presents it.
    if (CaptureScreenModel* screens = m_environment.captureScreens) {
        m_sheet = std::make_unique<CaptureSheetPresenter>(*screens, this, m_environment.livingCaptureConfiguration);
        // Connected only after the presenter exists, since guardSheet asks it for its sheet. The
        // direct call after this covers a capture that is already presented.
        connect(screens, &CaptureScreenModel::isCapturePresentedChanged, this, &DesktopShellView::guardSheet);
        guardSheet();
    }

    connect(&model, &MacAppModel::destinationChanged, this, &DesktopShellView::destinationChanged);
    connect(&model, &MacAppModel::recentlyArchivedChanged, this, &DesktopShellView::refreshNotice);
    // The signal stands for the termination record as a whole; the slot reads just the capture
    // phase from it and ignores a change that leaves the phase as it was.
    connect(&model, &MacAppModel::terminationSafetyChanged, this, &DesktopShellView::capturePhaseChanged);
    if (m_calls)
        connect(m_calls, &DesktopCallWatching::callStateChanged, this, &DesktopShellView::callStateChanged);
    // Signals report later changes only, so the first state is drawn by hand. showDestination
    // raises the notice, which therefore has to be built by now.
    showDestination();
    refreshNotice();
}

DesktopShellView::~DesktopShellView()
{
    // The sheet goes before the widgets it sits over.
    m_sheet.reset();
}

void DesktopShellView::showDestination()
{
    auto* layout = static_cast<QVBoxLayout*>(m_host->layout());
    if (m_workspace) {
        // The change may come from the workspace's own button: it goes once
        // that click has returned.
        QWidget* old = m_workspace;
        layout->removeWidget(old);
        old->hide();
        old->deleteLater();
        m_workspace = nullptr;
    }
    // No destination's screen but the notes' pages names the window.
    ScreenParts::titleWindow(this, ScreenParts::applicationTitle());
    // Made after the title was reset, so a title that the new workspace sets while it is being
    // built stays.
    const DesktopDestination destination = m_model.destination();
    // A set makeWorkspace replaces the built-in choice altogether: its null leads to the empty
    // canvas, not to the workspaces' own maker.
    QWidget* made = m_environment.makeWorkspace ? m_environment.makeWorkspace(destination, m_host)
                                                : m_environment.workspaces.make(m_model, destination, m_host);
    if (!made)
        made = DesktopShellDetail::emptyCanvas(m_host);
    m_workspace = made;
    layout->addWidget(made);
    made->show();
    m_notice->raise();
}

void DesktopShellView::destinationChanged()
{
    const DesktopDestination previous = m_lastDestination;
    m_lastDestination = m_model.destination();
    // Without this return a repeated signal would rebuild the workspace and throw away its state.
    if (previous == m_lastDestination)
        return;
    showDestination();
    // Leaving the assistant for the phone first shows the phone's workspace and then interrupts;
    // going from the phone to the assistant interrupts nothing.
    if (previous == DesktopDestination::assistant && m_voice)
        m_voice->interrupt(QStringLiteral("navigation"));
}

void DesktopShellView::capturePhaseChanged()
{
    const CapturePhase phase = m_model.terminationSafety().capturePhase;
    if (phase == m_lastPhase)
        return;
    m_lastPhase = phase;
    if (DesktopShellDetail::startsVoiceInterruption(phase))
        callOrCaptureStarted();
}

void DesktopShellView::callStateChanged()
{
    if (!m_calls)
        return;
    const DesktopCallState now = m_calls->callState();
    const DesktopCallState before = m_lastCalls;
    // Stored before anything is ended, so a signal raised by the ending itself is compared with
    // the new state and does not fire again.
    m_lastCalls = now;
    // A value has to be present and different. A parked call going from "A" to "B" fires, while
    // "B" to none does not, so hanging up ends no conversation. The two flags below count only
    // when they turn from false to true.
    const bool callBegan = now.activeCall && now.activeCall != before.activeCall;
    const bool parkedOffered = now.pendingCallControlID && now.pendingCallControlID != before.pendingCallControlID;
    const bool ringing = now.isDirectInboundRinging && !before.isDirectInboundRinging;
    const bool bridging = now.isBridging && !before.isBridging;
    // One change may trip several watches; each asks for the end.
    for (bool fired : {callBegan, parkedOffered, ringing, bridging}) {
        if (fired)
            callOrCaptureStarted();
    }
}

void DesktopShellView::callOrCaptureStarted()
{
    // Checked on each ask: when one change trips several watches, the later asks get through only
    // while a conversation is still held.
    if (m_voice && m_voice->hasSession())
        m_voice->handleCallOrCaptureStarted();
}

// Works out the step from the remembered id to the present one: none to A slides in, A to B
// changes the capsule in place, A to none slides out. An unchanged id starts no motion.
void DesktopShellView::refreshNotice()
{
    const std::optional<Artifact>& archived = m_model.recentlyArchived();
    const std::optional<QString> id = archived ? std::optional<QString>(archived->artifactId) : std::nullopt;
    // The text is not cleared when the note goes, so the capsule still carries its title while it
    // slides out.
    if (archived)
        m_noticeText->setText(QStringLiteral("Archived ") + archived->title);
    if (id == m_noticeID)
        return;
    const bool wasShown = m_noticeID.has_value();
    m_noticeID = id;
    if (id && wasShown) {
        // Another note: the same capsule with the new text, centred again,
        // wherever its entrance has got to.
        m_notice->adjustSize();
        const int x = (width() - m_notice->width()) / 2;
        // A motion running at this point is an entrance, as a note was already shown. Its start
        // height and elapsed time are kept and only the centring and the end point are worked out
        // anew, so it goes on without starting over. A capsule 240 wide in a window of 1000 gets x
        // = 380.
        if (m_noticeMotion->state() == QAbstractAnimation::Running) {
            m_noticeMotion->setStartValue(QPoint(x, m_noticeMotion->startValue().toPoint().y()));
            m_noticeMotion->setEndValue(QPoint(x, height() - DesktopShellDetail::noticeBottom - m_notice->height()));
        } else {
            placeNotice(true);
        }
        return;
    }
    m_notice->adjustSize();
    const int x = (width() - m_notice->width()) / 2;
    const QPoint shownAt(x, height() - DesktopShellDetail::noticeBottom - m_notice->height());
    const QPoint below(x, height());
    // Stopping a motion midway does not emit finished, so an exit that is cut short cannot hide
    // the capsule about to enter.
    m_noticeMotion->stop();
    if (id) {
        m_notice->move(below);
        m_notice->show();
        m_notice->raise();
        m_noticeMotion->setStartValue(below);
        m_noticeMotion->setEndValue(shownAt);
    } else {
        // Leaves from where it is now, so that an exit during the entrance turns round without a
        // jump.
        m_noticeMotion->setStartValue(m_notice->pos());
        m_noticeMotion->setEndValue(below);
    }
    m_noticeMotion->start();
}

void DesktopShellView::placeNotice(bool shown)
{
    // While the animation runs it owns the position, and moving the capsule here would be undone
    // by its next step. The finished handler calls again afterwards.
    if (!shown || m_noticeMotion->state() == QAbstractAnimation::Running)
        return;
    m_notice->adjustSize();
    m_notice->move((width() - m_notice->width()) / 2, height() - DesktopShellDetail::noticeBottom - m_notice->height());
}

void DesktopShellView::guardSheet()
{
    CaptureView* sheet = m_sheet ? m_sheet->sheet() : nullptr;
    // The comparison installs the filter once for each sheet. The remembered pointer goes null
    // when its sheet is destroyed, so the next one is taken up afresh.
    if (sheet && sheet != m_guardedSheet) {
        sheet->installEventFilter(this);
        m_guardedSheet = sheet;
    }
}

bool DesktopShellView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_guardedSheet.data() && event->type() == QEvent::KeyPress && m_environment.captureScreens) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Read at the key press, not remembered, because the phase moves on while the sheet stays
        // open.
        const CapturePhase phase = m_environment.captureScreens->capture().phase();
        // Escape may not dismiss the sheet while a capture starts, runs or
        // ends; while it records the sheet's own Escape asks to discard.
        if (key->key() == Qt::Key_Escape && !CaptureView::allowsInteractiveDismissal(phase)
            && !CaptureView::showsRecordingView(phase)) {
            // Returning true keeps the key from the sheet; in the phases excluded above it falls
            // through to the sheet's own handling.
            key->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopShellView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps a resting capsule centred above the bottom edge as the window changes size; with no
    // archived note there is nothing to place.
    placeNotice(m_noticeID.has_value());
}

void DesktopShellView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KestraneColor::background());
}

} // namespace KestraneMac
