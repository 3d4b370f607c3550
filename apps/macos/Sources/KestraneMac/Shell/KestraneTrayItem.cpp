/*
 * Keeps a tray icon's image and tooltip in step with inputs that a callback hands over afresh at
 * each redraw. A one-second timer calls tick(), which may move the stored m_now and then calls
 * refresh(). The label is built from m_now, not from the clock, so a redraw between ticks shows
 * new inputs without moving the time.
 */
#include <KestraneMac/Shell/KestraneTrayItem.h>

#include <QSystemTrayIcon>
#include <QTimer>

namespace KestraneMac {

KestraneTrayItem::KestraneTrayItem(std::function<Inputs()> inputs, std::function<QDateTime()> clock, QObject* parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTimeUtc(); })
    , m_now(m_clock())
    , m_icon(new QSystemTrayIcon(this))
    , m_timer(new QTimer(this))
{
    m_icon->setObjectName(QStringLiteral("kestraneTrayItem"));
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit activated();
    });
    m_timer->setInterval(1000);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { tick(m_clock()); });
    m_timer->start();
    // Calls m_inputs while still constructing, so the callback must already be usable; it also
    // gives the icon its image before show().
    refresh();
    if (isAvailable())
        m_icon->show();
}

KestraneTrayItem::~KestraneTrayItem() = default;

bool KestraneTrayItem::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

std::optional<CalendarEvent> KestraneTrayItem::nextMeeting(const std::vector<CalendarEvent>& events, const QDateTime& now)
{
    // The list must be sorted by start for this to be the soonest: at 10:00, events at 15:00 and
    // then 11:00 give 15:00.
    for (const auto& event : events) {
        if (event.allDay)
            continue;
        const auto start = event.startDate();
        if (start && *start > now)
            return event;
    }
    return std::nullopt;
}

std::optional<PendingCaptureStatus> KestraneTrayItem::pendingStatus(const std::vector<PendingCaptureStatus>& statuses)
{
    for (const auto status : statuses)
        if (status != PendingCaptureStatus::failed)
            return status;
    return std::nullopt;
}

KestraneMenuBarPresentation KestraneTrayItem::presentation() const
{
    const Inputs inputs = m_inputs();
    const auto meeting = nextMeeting(inputs.calendarEvents, m_now);
    return KestraneMenuBarPresentation(inputs.capturePhase, pendingStatus(inputs.pendingStatuses), m_now,
                                       meeting ? std::optional(meeting->title) : std::nullopt,
                                       meeting ? meeting->startDate() : std::nullopt);
}

void KestraneTrayItem::tick(const QDateTime& firedAt)
{
    // The test uses the old m_now, so with a meeting at 10:00:00 the tick from 09:59:59 is still
    // stored; the next one finds nothing upcoming.
    const Inputs inputs = m_inputs();
    // Paused with nothing upcoming, the label stands still.
    if (inputs.capturePhase.is<CapturePhase::Recording>() || nextMeeting(inputs.calendarEvents, m_now))
        m_now = firedAt;
    refresh();
}

void KestraneTrayItem::refresh()
{
    const auto p = presentation();
    m_icon->setIcon(p.usesRecordingIcon ? KestraneMenuBarAsset::recordingImage() : KestraneMenuBarAsset::templateImage());
    m_icon->setToolTip(p.tooltip());
}

} // namespace KestraneMac
