#pragma once

#include <KestraneMac/App/MacAppModelCollaborators.h>
#include <KestraneMac/Models/CalendarRecords.h>
#include <KestraneMac/Models/MeetingCandidate.h>

#include <KestraneFoundation/Injectables.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace KestraneDocuments {
class LifecycleTask;
}

namespace KestraneMac {

class KestraneAPIClient;

// The account's calendar: its Google Calendar connection as the service last
// reported it, the upcoming events, the scheduled meeting to offer and the
// event a capture belongs to. Started at sign-in, stopped at sign-out; while
// started it refreshes every five minutes on the continuous clock and moves
// `now` every five seconds. Main thread.
class CalendarCoordinator final : public QObject, public CalendarCoordination {
    Q_OBJECT
    Q_PROPERTY(KestraneMac::CalendarConnection connection READ connection NOTIFY connectionChanged)
    Q_PROPERTY(std::vector<KestraneMac::CalendarEvent> events READ events NOTIFY eventsChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(std::optional<QDateTime> lastRefreshedAt READ lastRefreshedAt NOTIFY lastRefreshedAtChanged)
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)

public:
    static constexpr std::chrono::seconds refreshInterval{300};
    static constexpr std::chrono::milliseconds clockInterval{5000};
    // The prompt offers an event from a minute before its start until
    // fifteen minutes after it; a capture matches an event that started at
    // most fifteen minutes earlier.
    static constexpr qint64 promptLeadSeconds = 60;
    static constexpr qint64 promptLateSeconds = 900;
    static constexpr qint64 matchLateSeconds = 900;

    struct Environment {
        // Wall time of `now` and `lastRefreshedAt`; the system's when empty.
        KestraneFoundation::Clock clock;
        // The refresh loop's wait; the continuous clock's when empty.
        KestraneFoundation::Sleeper sleeper;
    };

    explicit CalendarCoordinator(KestraneAPIClient& api, Environment environment = {}, QObject* parent = nullptr);
    ~CalendarCoordinator() override;

    KestraneAPIClient& api() const { return m_api; }

    const CalendarConnection& connection() const { return m_connection; }
    std::vector<CalendarEvent> events() const override { return m_events; }
    bool isRefreshing() const { return m_isRefreshing; }
    const std::optional<QDateTime>& lastRefreshedAt() const { return m_lastRefreshedAt; }
    const QDateTime& now() const { return m_now; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> value);
    bool isStarted() const;

    // No effect while started.
    void start() override;
    // Ends the loop and the clock and forgets the account's calendar; a
    // refresh or disconnect still under way writes nothing when it ends.
    void stop() override;
    // Returns at once while another refresh runs. Never throws.
    QCoro::Task<void> refresh(bool silently) override;
    // Never throws; a failure shows in errorMessage.
    QCoro::Task<void> disconnect();

    std::optional<MeetingCandidate> scheduledPromptCandidate() const override;
    std::optional<CalendarEvent> calendarMatch(const QDateTime& at) const override;
    std::optional<CalendarEvent> event(const std::optional<QString>& id) const override;
    void dismissUntil(const QString& eventID, const QDateTime& until) override;
    const std::map<QString, QDateTime>& dismissedUntil() const { return m_dismissedUntil; }

    // Pure rules.
    static std::optional<CalendarEvent> scheduledPromptEvent(const std::vector<CalendarEvent>& events,
                                                             const QDateTime& at,
                                                             const std::map<QString, QDateTime>& dismissedUntil);
    static std::optional<CalendarEvent> calendarMatch(const std::vector<CalendarEvent>& events, const QDateTime& at);
    // By start, stable; events whose start cannot be read go last.
    static std::vector<CalendarEvent> sortedEvents(std::vector<CalendarEvent> events);

signals:
    void connectionChanged();
    void eventsChanged();
    void isRefreshingChanged();
    void lastRefreshedAtChanged();
    void nowChanged();
    void errorMessageChanged();

private:
    void setConnection(CalendarConnection value);
    void setEvents(std::vector<CalendarEvent> value);
    void setIsRefreshing(bool value);
    void setLastRefreshedAt(std::optional<QDateTime> value);
    void setNow(QDateTime value);
    QDateTime currentTime() const;
    bool isStale(std::uint64_t generation) const { return generation != m_generation; }

    KestraneAPIClient& m_api;
    KestraneFoundation::Clock m_clock;
    KestraneFoundation::Sleeper m_sleeper;

    CalendarConnection m_connection = CalendarConnection::loading();
    std::vector<CalendarEvent> m_events;
    bool m_isRefreshing = false;
    std::optional<QDateTime> m_lastRefreshedAt;
    QDateTime m_now;
    std::optional<QString> m_errorMessage;

    std::shared_ptr<KestraneDocuments::LifecycleTask> m_refreshTask;
    std::unique_ptr<QTimer> m_clockTimer;
    std::map<QString, QDateTime> m_dismissedUntil;
    // Advanced by stop(): work begun for the account before does not write.
    std::uint64_t m_generation = 0;
};

} // namespace KestraneMac
