#pragma once

#include <KestraneMac/Models/ArtifactCaptureContext.h>
#include <KestraneMac/Models/RecordCoding.h>

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac {

// One invited person or resource of a calendar event.
struct CalendarAttendee {
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> responseStatus; // "declined" in any case means not attending
    bool isOrganizer = false;
    bool isSelf = false;
    bool isResource = false; // a room or other resource rather than a person

    static auto jsonFields()
    {
        using T = CalendarAttendee;
        return std::tuple{field("email", &T::email),
                          field("displayName", &T::displayName),
                          field("responseStatus", &T::responseStatus),
                          field("isOrganizer", &T::isOrganizer),
                          field("isSelf", &T::isSelf),
                          field("isResource", &T::isResource)};
    }
    bool operator==(const CalendarAttendee&) const = default;
};

// One event of the user's connected calendar. Times stay the service's text.
struct CalendarEvent {
    QString eventId;
    QString title;
    QString startAt;
    QString endAt;
    bool allDay = false;
    std::int64_t attendeeCount = 0;
    std::optional<std::vector<CalendarAttendee>> attendees;
    std::optional<QString> organizerEmail;
    std::optional<QUrl> joinUrl;
    std::optional<QUrl> calendarUrl;
    std::optional<QString> location;
    std::optional<QString> description;
    std::optional<QString> recurringEventId;
    std::optional<QString> calendarConnectionId;
    std::optional<QString> calendarId;

    const QString& id() const { return eventId; }
    std::optional<QDateTime> startDate() const;
    std::optional<QDateTime> endDate() const;
    // The meeting context of a capture of this event: its identity, schedule,
    // organiser, join link and the attendees that are people.
    ArtifactCaptureContext captureContext() const;

    static auto jsonFields()
    {
        using T = CalendarEvent;
        return std::tuple{field("eventId", &T::eventId),
                          field("title", &T::title),
                          field("startAt", &T::startAt),
                          field("endAt", &T::endAt),
                          field("allDay", &T::allDay),
                          field("attendeeCount", &T::attendeeCount),
                          field("attendees", &T::attendees),
                          field("organizerEmail", &T::organizerEmail),
                          field("joinUrl", &T::joinUrl, urlText),
                          field("calendarUrl", &T::calendarUrl, urlText),
                          field("location", &T::location),
                          field("description", &T::description),
                          field("recurringEventId", &T::recurringEventId),
                          field("calendarConnectionId", &T::calendarConnectionId),
                          field("calendarId", &T::calendarId)};
    }
    bool operator==(const CalendarEvent&) const = default;
};

// The answer of the events call. One failing event fails it.
struct CalendarEventsResponse {
    std::vector<CalendarEvent> events;
    QString syncedAt; // required, though the calendar stamps its own refresh time

    static auto jsonFields()
    {
        using T = CalendarEventsResponse;
        return std::tuple{field("events", &T::events), field("syncedAt", &T::syncedAt)};
    }
};

// The state of the user's Google Calendar connection.
struct CalendarConnection {
    bool connected = false;
    QString provider;
    std::optional<QString> email;
    QString status;
    std::optional<QString> error;

    // The calendar's own values before its first answer and after it stops.
    static CalendarConnection loading() { return {false, QStringLiteral("google"), std::nullopt, QStringLiteral("loading"), std::nullopt}; }
    static CalendarConnection notConnected()
    {
        return {false, QStringLiteral("google"), std::nullopt, QStringLiteral("not_connected"), std::nullopt};
    }

    static auto jsonFields()
    {
        using T = CalendarConnection;
        return std::tuple{field("connected", &T::connected),
                          field("provider", &T::provider),
                          field("email", &T::email),
                          field("status", &T::status),
                          field("error", &T::error)};
    }
    bool operator==(const CalendarConnection&) const = default;
};

// The answer that starts connecting the calendar.
struct CalendarOAuthStartResponse {
    QUrl authorizationUrl;

    static auto jsonFields()
    {
        return std::tuple{field("authorizationUrl", &CalendarOAuthStartResponse::authorizationUrl, urlText)};
    }
};

} // namespace KestraneMac
