/*
 * Builds calendar records and the JSON bodies a scripted calendar service answers with. Events
 * made by calendarEvent can be passed to calendarEventsBody, which encodes them the way the models
 * themselves encode, while calendarEventIDs reduces a list to ids so that a test can compare
 * content and order at once. The functions share no state and can be called in any order.
 */
#pragma once

#include <KestraneMac/Models/CalendarRecords.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QDateTime>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace CalendarTestSupport {

// Converting to UTC first makes the text end in Z whatever zone the test used: 14:00 at +02:00
// gives 12:00:00Z. This format carries whole seconds, so milliseconds are dropped.
inline QString calendarTime(const QDateTime& at) { return at.toUTC().toString(Qt::ISODate); }

// A timed event; an invalid start gives unreadable start and end texts.
inline KestraneMac::CalendarEvent calendarEvent(const QString& id, const QDateTime& start, int minutes = 30,
                                                std::int64_t attendees = 2)
{
    KestraneMac::CalendarEvent event;
    event.eventId = id;
    event.title = id;
    event.startAt = start.isValid() ? calendarTime(start) : QStringLiteral("not a date");
    // addSecs counts seconds, so the default 30 minutes become 1800 and a 12:00 start ends at
    // 12:30.
    event.endAt = start.isValid() ? calendarTime(start.addSecs(minutes * 60)) : QStringLiteral("not a date");
    event.attendeeCount = attendees;
    return event;
}

inline QStringList calendarEventIDs(const std::vector<KestraneMac::CalendarEvent>& events)
{
    QStringList ids;
    for (const KestraneMac::CalendarEvent& event : events)
        ids << event.eventId;
    return ids;
}

// The service's answers of the status and events calls.
inline QByteArray calendarConnectionBody(bool connected, std::optional<QString> email = QStringLiteral("pat@example.com"))
{
    KestraneFoundation::Json body{{"connected", connected}, {"provider", "google"},
                                  {"status", connected ? "connected" : "not_connected"}};
    // The key is left out entirely when there is no address, so passing nullopt gives a connected
    // account without an email.
    if (connected && email)
        body["email"] = email->toStdString();
    return KestraneFoundation::serializeJSON(body);
}

inline QByteArray calendarEventsBody(const std::vector<KestraneMac::CalendarEvent>& events)
{
    KestraneFoundation::Json list = KestraneFoundation::Json::array();
    for (const KestraneMac::CalendarEvent& event : events)
        list.push_back(KestraneFoundation::encodeJSON(event));
    return KestraneFoundation::serializeJSON(
        KestraneFoundation::Json{{"events", list}, {"syncedAt", "2026-03-06T12:00:00Z"}});
}

} // namespace CalendarTestSupport
