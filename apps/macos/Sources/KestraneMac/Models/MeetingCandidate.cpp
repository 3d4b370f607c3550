/*
 * Builds meeting candidates from a window on the screen or from a calendar event, and can lay an
 * event's details over an existing candidate without touching the original.
 */
#include <KestraneMac/Models/MeetingCandidate.h>

namespace KestraneMac {

MeetingCandidate MeetingCandidate::detected(const QString& bundleIdentifier, const QString& rawWindowTitle,
                                            const QString& applicationName, const QString& cleanedTitle)
{
    // Lower-casing both parts makes the signature ignore case: "com.App" with "Standup" gives
    // "com.app|standup".
    return MeetingCandidate{bundleIdentifier.toLower() + QLatin1Char('|') + rawWindowTitle.toLower(),
                            applicationName, cleanedTitle, std::nullopt, std::nullopt, std::nullopt, false};
}

MeetingCandidate MeetingCandidate::scheduled(const CalendarEvent& event)
{
    // The prefix marks the signature as a calendar one; the event id keeps its case, unlike the
    // parts of a detected signature.
    return MeetingCandidate{QStringLiteral("google-calendar|") + event.eventId,
                            QStringLiteral("Google Calendar"),
                            event.title,
                            event.eventId,
                            event.joinUrl,
                            event.startDate(),
                            true};
}

MeetingCandidate MeetingCandidate::matched(const CalendarEvent& event) const
{
    MeetingCandidate candidate = *this;
    candidate.title = event.title;
    candidate.calendarEventID = event.eventId;
    candidate.joinURL = event.joinUrl;
    candidate.startAt = event.startDate();
    return candidate;
}

} // namespace KestraneMac
