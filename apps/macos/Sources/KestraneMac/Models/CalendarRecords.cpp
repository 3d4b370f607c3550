/*
 * Reads a calendar event's times as dates and derives the capture context from the event. The
 * dates are parsed on each call, while the context carries the original time texts unchanged.
 */
#include <KestraneMac/Models/CalendarRecords.h>

#include <KestraneSupport/KestraneDate.h>

namespace KestraneMac {

std::optional<QDateTime> CalendarEvent::startDate() const
{
    return kestraneFromISO8601(startAt);
}

std::optional<QDateTime> CalendarEvent::endDate() const
{
    return kestraneFromISO8601(endAt);
}

ArtifactCaptureContext CalendarEvent::captureContext() const
{
    ArtifactCaptureContext context;
    context.calendarEventId = eventId;
    context.recurringEventId = recurringEventId;
    context.calendarConnectionId = calendarConnectionId;
    context.calendarId = calendarId;
    context.meetingTitle = title;
    context.scheduledStartAt = startAt;
    context.scheduledEndAt = endAt;
    context.organizerEmail = organizerEmail;
    // Without a join link the context's meeting URL is not assigned.
    if (joinUrl)
        context.meetingUrl = joinUrl->toString(QUrl::FullyEncoded);
    // An absent attendee list adds no participants, just like an empty one. Rooms and other
    // resources are skipped, so participants can be fewer than attendees.
    if (attendees) {
        for (const auto& attendee : *attendees) {
            if (attendee.isResource)
                continue;
            context.participants.push_back(ArtifactMeetingParticipant{attendee.displayName, attendee.email,
                                                                      attendee.responseStatus, attendee.isOrganizer,
                                                                      attendee.isSelf, QStringLiteral("calendar")});
        }
    }
    return context;
}

} // namespace KestraneMac
