#pragma once

#include <KestraneMac/Models/RecordCoding.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac {

// One expected participant of a captured meeting.
struct ArtifactMeetingParticipant {
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> responseStatus; // as the calendar gives it, e.g. "declined"
    bool isOrganizer = false;
    bool isSelf = false;
    std::optional<QString> source; // "calendar" or "manual"

    static auto jsonFields()
    {
        using T = ArtifactMeetingParticipant;
        return std::tuple{field("name", &T::name),
                          field("email", &T::email),
                          field("responseStatus", &T::responseStatus),
                          field("isOrganizer", &T::isOrganizer),
                          field("isSelf", &T::isSelf),
                          field("source", &T::source)};
    }
    bool operator==(const ArtifactMeetingParticipant&) const = default;
};

// One speaker interval observed in an online meeting during a capture.
struct ArtifactSpeakerEvent {
    QString speakerName;
    QString source; // "google_meet_active_speaker" or "google_meet_caption"
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::optional<QString> participantId;
    std::optional<QString> meetingUrl;

    static auto jsonFields()
    {
        using T = ArtifactSpeakerEvent;
        return std::tuple{field("speakerName", &T::speakerName),
                          field("source", &T::source),
                          field("startMs", &T::startMs),
                          field("endMs", &T::endMs),
                          field("participantId", &T::participantId),
                          field("meetingUrl", &T::meetingUrl)};
    }
    bool operator==(const ArtifactSpeakerEvent&) const = default;
};

// What the application knows about the meeting a capture belongs to. Both lists
// read as empty when absent or null and are always written.
struct ArtifactCaptureContext {
    std::optional<QString> calendarEventId;
    std::optional<QString> recurringEventId;
    std::optional<QString> calendarConnectionId;
    std::optional<QString> calendarId;
    std::optional<QString> meetingTitle;
    std::optional<QString> scheduledStartAt;
    std::optional<QString> scheduledEndAt;
    std::optional<QString> organizerEmail;
    std::optional<QString> meetingUrl;
    std::optional<QString> captureKind; // "online_meeting", "in_person_meeting", "voice_note" or any other
    std::optional<std::int64_t> expectedSpeakerCount;
    std::vector<ArtifactMeetingParticipant> participants;
    std::vector<ArtifactSpeakerEvent> speakerEvents;

    static auto jsonFields()
    {
        using T = ArtifactCaptureContext;
        return std::tuple{field("calendarEventId", &T::calendarEventId),
                          field("recurringEventId", &T::recurringEventId),
                          field("calendarConnectionId", &T::calendarConnectionId),
                          field("calendarId", &T::calendarId),
                          field("meetingTitle", &T::meetingTitle),
                          field("scheduledStartAt", &T::scheduledStartAt),
                          field("scheduledEndAt", &T::scheduledEndAt),
                          field("organizerEmail", &T::organizerEmail),
                          field("meetingUrl", &T::meetingUrl),
                          field("captureKind", &T::captureKind),
                          field("expectedSpeakerCount", &T::expectedSpeakerCount),
                          field("participants", &T::participants).orDefault(),
                          field("speakerEvents", &T::speakerEvents).orDefault()};
    }
    bool operator==(const ArtifactCaptureContext&) const = default;
};

} // namespace KestraneMac
