/*
 * Holds the records of a transcript: timed segments of speech, and the name given to each speaker.
 * The two are tied together by speakerId, while each segment also carries its own copy of the
 * speaker's name. Both list their JSON keys in jsonFields.
 */
#pragma once

#include <KestraneMac/Models/RecordCoding.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <tuple>

namespace KestraneMac {

// One timed, speaker-attributed transcript segment.
struct ArtifactTranscriptSegment {
    QString segmentId;
    // Many segments can share this value; copyArtifactFields matches on it to carry names from one
    // transcript to another.
    QString speakerId;
    QString speakerLabel;
    // Repeats the speaker's name on the segment itself, so a rename has to reach the segments as
    // well as the attributions.
    std::optional<QString> speakerName;
    QString source; // "microphone" or "system"
    // Start and end are whole milliseconds.
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    QString text;
    std::optional<double> transcriptionConfidence;
    std::optional<double> attributionScore;
    QString attributionConfidence;
    QString attributionMethod;

    const QString& id() const { return segmentId; }

    static auto jsonFields()
    {
        using T = ArtifactTranscriptSegment;
        // The strings are the keys in the JSON and have to stay as they are when a member is
        // renamed.
        return std::tuple{field("segmentId", &T::segmentId),
                          field("speakerId", &T::speakerId),
                          field("speakerLabel", &T::speakerLabel),
                          field("speakerName", &T::speakerName),
                          field("source", &T::source),
                          field("startMs", &T::startMs),
                          field("endMs", &T::endMs),
                          field("text", &T::text),
                          field("transcriptionConfidence", &T::transcriptionConfidence),
                          field("attributionScore", &T::attributionScore),
                          field("attributionConfidence", &T::attributionConfidence),
                          field("attributionMethod", &T::attributionMethod)};
    }
    // Compares every member, the two scores exactly, so a change in a score alone makes segments
    // unequal.
    bool operator==(const ArtifactTranscriptSegment&) const = default;
};

// The name assigned to one transcript speaker.
struct ArtifactSpeakerAttribution {
    QString speakerId;
    QString speakerLabel;
    std::optional<QString> name;
    QString source; // "microphone" is the user's own microphone
    QString confidence;
    QString method; // "channel", "calendar_context", "browser_context", "user_confirmed", ...

    // Identity is the speaker, not the entry: two attributions of one speaker have the same id.
    const QString& id() const { return speakerId; }

    static auto jsonFields()
    {
        using T = ArtifactSpeakerAttribution;
        return std::tuple{field("speakerId", &T::speakerId),
                          field("speakerLabel", &T::speakerLabel),
                          field("name", &T::name),
                          field("source", &T::source),
                          field("confidence", &T::confidence),
                          field("method", &T::method)};
    }
    // Takes in source, confidence and method too, so the same name reached by another method
    // compares as different.
    bool operator==(const ArtifactSpeakerAttribution&) const = default;
};

} // namespace KestraneMac
