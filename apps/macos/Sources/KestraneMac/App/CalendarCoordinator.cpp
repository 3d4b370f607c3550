/*
 * Keeps one account's calendar current and picks from it the meeting to prompt for and the event a
 * capture falls in. start() sets up a timer that moves m_now and a loop that calls refresh();
 * refresh() asks for the connection, then for events if there is one, and passes the results
 * through setters that notify observers. refresh() and disconnect() note m_generation before they
 * suspend and stop() advances it, so after a wait they can tell that their account has gone. A
 * QPointer tells them the same of the coordinator.
 */
#include <KestraneMac/App/CalendarCoordinator.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestranePlatform/ContinuousSleep.h>

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace KestraneMac {

namespace CalendarCoordinatorDetail {

// A rejected or missing session sends the user to sign in instead of showing
// an error.
bool calendarNeedsSignIn(const std::exception_ptr& error)
{
    // An exception_ptr can only be inspected by throwing it again, and it must not be null;
    // refresh() passes one it has just caught.
    try {
        std::rethrow_exception(error);
    } catch (const KestraneAPIError& apiError) {
        return (apiError.kind() == KestraneAPIError::Kind::httpError && apiError.statusCode() == 401)
               || apiError.kind() == KestraneAPIError::Kind::missingAuthToken;
    } catch (...) {
        // Other failures, such as a 500 or a lost connection, are ordinary errors for refresh() to
        // report.
        return false;
    }
}

} // namespace CalendarCoordinatorDetail

CalendarCoordinator::CalendarCoordinator(KestraneAPIClient& api, Environment environment, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_clock(environment.clock ? std::move(environment.clock) : KestraneFoundation::systemClock())
    , m_sleeper(std::move(environment.sleeper))
{
    // Assigned directly, not through setNow(), so construction emits no signal.
    m_now = currentTime();
}

CalendarCoordinator::~CalendarCoordinator()
{
    // The loop and its refreshes hold a QPointer, so they end without touching the destroyed
    // object.
    if (m_refreshTask)
        m_refreshTask->cancel();
}

QDateTime CalendarCoordinator::currentTime() const { return m_clock(); }

// The task doubles as the started flag: start() creates it and stop() resets it, while the loop
// itself leaves it alone.
bool CalendarCoordinator::isStarted() const { return m_refreshTask != nullptr; }

// ---- Observed state: a change is published only when the value differs.

void CalendarCoordinator::setConnection(CalendarConnection value)
{
    if (m_connection == value)
        return;
    m_connection = std::move(value);
    emit connectionChanged();
}

void CalendarCoordinator::setEvents(std::vector<CalendarEvent> value)
{
    if (m_events == value)
        return;
    m_events = std::move(value);
    emit eventsChanged();
    // onChange runs for events and for now because both decide scheduledPromptCandidate(); the
    // other setters only emit their signal.
    if (onChange)
        onChange();
}

void CalendarCoordinator::setIsRefreshing(bool value)
{
    if (m_isRefreshing == value)
        return;
    m_isRefreshing = value;
    emit isRefreshingChanged();
}

void CalendarCoordinator::setLastRefreshedAt(std::optional<QDateTime> value)
{
    if (m_lastRefreshedAt == value)
        return;
    m_lastRefreshedAt = std::move(value);
    emit lastRefreshedAtChanged();
}

void CalendarCoordinator::setNow(QDateTime value)
{
    if (m_now == value)
        return;
    m_now = std::move(value);
    emit nowChanged();
    if (onChange)
        onChange();
}

void CalendarCoordinator::setErrorMessage(std::optional<QString> value)
{
    if (m_errorMessage == value)
        return;
    m_errorMessage = std::move(value);
    emit errorMessageChanged();
}

// ---- Start and stop

void CalendarCoordinator::start()
{
    if (m_refreshTask)
        return;
    // Brings now up to date at once instead of at the first timer tick, five seconds later.
    setNow(currentTime());

    m_clockTimer = std::make_unique<QTimer>();
    m_clockTimer->setInterval(int(clockInterval.count()));
    QObject::connect(m_clockTimer.get(), &QTimer::timeout, this, [this] { setNow(currentTime()); });
    m_clockTimer->start();

    // The sleeper is copied into the loop, so a wait does not depend on the coordinator staying
    // alive.
    const KestraneFoundation::Sleeper sleep = m_sleeper ? m_sleeper : KestranePlatform::continuousSleeper();
    const QPointer<CalendarCoordinator> self(this);
    m_refreshTask = KestraneDocuments::LifecycleTask::make();
    m_refreshTask->start([self, sleep](std::stop_token stop) -> QCoro::Task<void> {
        if (!self)
            co_return;
        // Only this first refresh may show its failure to the user; the repeated ones below run
        // silently.
        auto first = self->refresh(false);
        co_await std::move(first);
        while (!stop.stop_requested()) {
            try {
                // The wait begins when the previous refresh has ended, so refreshes start five
                // minutes plus one refresh's duration apart.
                auto waiting = sleep(std::chrono::duration_cast<std::chrono::milliseconds>(refreshInterval), stop);
                co_await std::move(waiting);
            } catch (const KestraneFoundation::CancellationError&) {
                // Stopped while asleep; the check below ends the loop.
            }
            if (stop.stop_requested() || !self)
                co_return;
            auto again = self->refresh(true);
            co_await std::move(again);
        }
    });
}

void CalendarCoordinator::stop()
{
    // Marks suspended work as stale. A refresh begun at generation 3 wakes to find 4 and returns
    // before it writes the old account's events.
    ++m_generation;
    if (m_refreshTask) {
        m_refreshTask->cancel();
        m_refreshTask.reset();
    }
    m_clockTimer.reset();
    setEvents({});
    m_dismissedUntil.clear();
    setConnection(CalendarConnection::notConnected());
    // A refresh of the account before cannot clear the flag any more, and the
    // next account's first refresh must not be skipped.
    setIsRefreshing(false);
}

// ---- Refresh and disconnect

QCoro::Task<void> CalendarCoordinator::refresh(bool silently)
{
    // The flag is the lock. It is set before the first suspension, so on the main thread two calls
    // cannot both get past this test.
    if (m_isRefreshing)
        co_return;
    setIsRefreshing(true);
    const std::uint64_t generation = m_generation;
    const QPointer<CalendarCoordinator> self(this);
    std::exception_ptr failure;
    try {
        auto status = m_api.googleCalendarStatus();
        CalendarConnection connection = co_await std::move(status);
        // Returns without clearing isRefreshing: stop() has already done so, and by now the flag
        // may belong to the next account's refresh.
        if (!self || self->isStale(generation))
            co_return;
        // Published before the events are fetched, so if that second request fails the new
        // connection stands beside the events held before.
        self->setConnection(connection);
        if (!connection.connected) {
            self->setEvents({});
        } else {
            auto upcoming = self->m_api.upcomingCalendarEvents();
            CalendarEventsResponse response = co_await std::move(upcoming);
            if (!self || self->isStale(generation))
                co_return;
            self->setEvents(sortedEvents(std::move(response.events)));
        }
        // A refresh that finds no connection also counts as done and gets its time.
        self->setLastRefreshedAt(self->currentTime());
        // A silent success leaves an earlier error message in place.
        if (!silently)
            self->setErrorMessage(std::nullopt);
        self->setIsRefreshing(false);
        co_return;
    } catch (...) {
        // co_await is not allowed inside a catch handler, so the error is carried out and handled
        // below.
        failure = std::current_exception();
    }
    if (!self || self->isStale(generation))
        co_return;
    // Clears the message even on a silent refresh, since the sign-in request takes its place.
    if (CalendarCoordinatorDetail::calendarNeedsSignIn(failure)) {
        self->setErrorMessage(std::nullopt);
        if (self->onAuthenticationRequired) {
            try {
                auto signingIn = self->onAuthenticationRequired();
                co_await std::move(signingIn);
            } catch (...) {
                // Logged and dropped, because refresh() promises its callers not to throw.
                qCWarning(KestraneLog::app(), "Calendar sign-in request failed; error=%s",
                          qUtf8Printable(MacAppModel::describeError(std::current_exception())));
            }
        }
        // Signing in again stopped the calendar, which cleared the flag.
        if (self && !self->isStale(generation))
            self->setIsRefreshing(false);
        co_return;
    }
    const QString description = MacAppModel::describeError(failure);
    qCWarning(KestraneLog::app(), "Calendar refresh failed; error=%s", qUtf8Printable(description));
    if (!silently)
        self->setErrorMessage(description);
    self->setIsRefreshing(false);
}

// On failure the connection, events and dismissals stay as they were and only the message changes.
QCoro::Task<void> CalendarCoordinator::disconnect()
{
    const std::uint64_t generation = m_generation;
    const QPointer<CalendarCoordinator> self(this);
    std::exception_ptr failure;
    try {
        auto disconnecting = m_api.disconnectGoogleCalendar();
        CalendarConnection connection = co_await std::move(disconnecting);
        if (!self || self->isStale(generation))
            co_return;
        self->setConnection(std::move(connection));
        self->setEvents({});
        self->m_dismissedUntil.clear();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->isStale(generation))
        co_return;
    const QString description = MacAppModel::describeError(failure);
    qCWarning(KestraneLog::app(), "Calendar disconnect failed; error=%s", qUtf8Printable(description));
    self->setErrorMessage(description);
}

// ---- Prompt, match and lookup

std::vector<CalendarEvent> CalendarCoordinator::sortedEvents(std::vector<CalendarEvent> events)
{
    std::vector<std::pair<std::optional<QDateTime>, CalendarEvent>> keyed;
    keyed.reserve(events.size());
    // The start is read once for each event and kept as the sort key. std::move is only a cast
    // here, so startDate() still reads a whole event before the pair takes it over.
    for (CalendarEvent& event : events)
        keyed.emplace_back(event.startDate(), std::move(event));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // Keeps the ordering strict: a readable start comes before an unreadable one, and two
        // unreadable ones are equal. Starts of none, 10:00, 9:00, none become 9:00, 10:00, none,
        // none.
        if (!a.first || !b.first)
            return a.first.has_value() && !b.first.has_value();
        return *a.first < *b.first;
    });
    std::vector<CalendarEvent> sorted;
    sorted.reserve(keyed.size());
    for (auto& [start, event] : keyed)
        sorted.push_back(std::move(event));
    return sorted;
}

// Returns the first event that fits, which is the earliest only if the caller passes a sorted
// list, as m_events is after a refresh.
std::optional<CalendarEvent> CalendarCoordinator::scheduledPromptEvent(const std::vector<CalendarEvent>& events,
                                                                       const QDateTime& at,
                                                                       const std::map<QString, QDateTime>& dismissedUntil)
{
    for (const CalendarEvent& event : events) {
        if (event.allDay || event.attendeeCount < 2)
            continue;
        const std::optional<QDateTime> start = event.startDate();
        if (!start)
            continue;
        // A dismissal ends at its own instant: with until equal to at, the event is offered again.
        const auto dismissed = dismissedUntil.find(event.eventId);
        if (dismissed != dismissedUntil.end() && dismissed->second > at)
            continue;
        // Positive before the start, negative after it. For a 10:00:00 start, 09:59:00 gives 60000
        // and 10:15:00 gives -900000; both still fit, as the limits are inclusive.
        const qint64 untilStart = at.msecsTo(*start);
        if (untilStart <= promptLeadSeconds * 1000 && -untilStart <= promptLateSeconds * 1000)
            return event;
    }
    return std::nullopt;
}

std::optional<CalendarEvent> CalendarCoordinator::calendarMatch(const std::vector<CalendarEvent>& events,
                                                                const QDateTime& at)
{
    for (const CalendarEvent& event : events) {
        if (event.allDay)
            continue;
        const std::optional<QDateTime> start = event.startDate();
        if (!start)
            continue;
        // For a 10:00:00 start, 10:15:00 gives 900000 and matches, while 09:59:59 gives -1000 and
        // does not. With sorted starts of 10:00 and 10:10, a capture at 10:12 gets the 10:00
        // event.
        const qint64 sinceStart = start->msecsTo(at);
        if (sinceStart >= 0 && sinceStart <= matchLateSeconds * 1000)
            return event;
    }
    return std::nullopt;
}

std::optional<MeetingCandidate> CalendarCoordinator::scheduledPromptCandidate() const
{
    // Uses the published now, not the clock, so the answer agrees with what observers last saw and
    // can lag by one tick.
    const auto event = scheduledPromptEvent(m_events, m_now, m_dismissedUntil);
    if (!event)
        return std::nullopt;
    return MeetingCandidate::scheduled(*event);
}

std::optional<CalendarEvent> CalendarCoordinator::calendarMatch(const QDateTime& at) const
{
    return calendarMatch(m_events, at);
}

std::optional<CalendarEvent> CalendarCoordinator::event(const std::optional<QString>& id) const
{
    if (!id)
        return std::nullopt;
    for (const CalendarEvent& event : m_events) {
        if (event.eventId == *id)
            return event;
    }
    return std::nullopt;
}

// A later call replaces the earlier time, even with a sooner one. Entries last until stop() or a
// successful disconnect().
void CalendarCoordinator::dismissUntil(const QString& eventID, const QDateTime& until)
{
    // Not observed: the prompt shows the change at the next tick.
    m_dismissedUntil[eventID] = until;
}

} // namespace KestraneMac
