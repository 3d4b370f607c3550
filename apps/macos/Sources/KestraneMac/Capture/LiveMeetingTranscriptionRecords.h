#pragma once

#include <KestraneMac/Models/ArtifactTranscript.h>
#include <KestraneMac/Models/LiveMeetingState.h>

#include <QString>

#include <optional>
#include <variant>

namespace KestraneMac {

// What the capture screens show of live transcription.
enum class LiveMeetingTranscriptionStatus { connecting, live, degraded, unavailable };

// An answer of the service handed to the application model.
struct LiveMeetingTranscriptionEvent {
    struct Partial {
        ArtifactTranscriptSegment segment;
        bool operator==(const Partial&) const = default;
    };
    struct State {
        LiveMeetingState state;
        bool operator==(const State&) const = default;
    };
    std::variant<Partial, State> value;

    static LiveMeetingTranscriptionEvent partial(ArtifactTranscriptSegment segment) { return {Partial{std::move(segment)}}; }
    static LiveMeetingTranscriptionEvent state(LiveMeetingState state) { return {State{std::move(state)}}; }
    bool operator==(const LiveMeetingTranscriptionEvent&) const = default;
};

// One text message of the live-transcription socket, by its "type".
enum class LiveMeetingTranscriptionMessageKind { ready, partial, state, complete, ignored };

struct LiveMeetingTranscriptionMessage {
    LiveMeetingTranscriptionMessageKind kind = LiveMeetingTranscriptionMessageKind::ignored;
    // The event a "partial" or "state" carries; absent when its payload is missing.
    std::optional<LiveMeetingTranscriptionEvent> event;
};

// Reads one service message. Anything that is not an object with a string
// "type", or whose "segment" or "state" has the wrong shape, is ignored.
LiveMeetingTranscriptionMessage decodeLiveMeetingTranscriptionMessage(const QString& text);

} // namespace KestraneMac
