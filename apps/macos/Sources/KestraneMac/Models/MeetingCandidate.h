#pragma once

#include <KestraneMac/Models/CalendarRecords.h>

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace KestraneMac {

// A meeting offered for capture: found on the screen or scheduled in the
// calendar. Never sent, stored or decoded.
struct MeetingCandidate {
    QString signature; // identity for the detector's bookkeeping and for dismissal
    QString applicationName;
    QString title;
    std::optional<QString> calendarEventID;
    std::optional<QUrl> joinURL;
    std::optional<QDateTime> startAt;
    bool isScheduled = false;

    // A meeting window on the screen. The signature uses the raw window title,
    // before it is cleaned for display.
    static MeetingCandidate detected(const QString& bundleIdentifier, const QString& rawWindowTitle,
                                     const QString& applicationName, const QString& cleanedTitle);
    // A calendar event offered before it starts.
    static MeetingCandidate scheduled(const CalendarEvent& event);
    // The same meeting shown as the event it was matched to; signature,
    // application and isScheduled never change.
    MeetingCandidate matched(const CalendarEvent& event) const;

    bool operator==(const MeetingCandidate&) const = default;
};

} // namespace KestraneMac
