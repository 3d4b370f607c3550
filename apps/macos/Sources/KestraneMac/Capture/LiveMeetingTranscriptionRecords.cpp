/*
 * Turns one text message of the live-transcription socket into a typed message in two steps. The
 * JSON is first decoded into a private wire struct with optional payloads, then the type string
 * picks the kind and the matching payload is moved into an event. A payload under a type that does
 * not use it is dropped. Malformed JSON and unknown types both end as the default ignored message.
 */
#include <KestraneMac/Capture/LiveMeetingTranscriptionRecords.h>

#include <KestraneFoundation/JSONCoding.h>

namespace KestraneMac {

namespace {

// The decoded wire message; unknown keys are ignored, null reads as absent.
struct LiveMeetingTranscriptionWireMessage {
    QString type;
    std::optional<ArtifactTranscriptSegment> segment;
    std::optional<LiveMeetingState> state;

    static auto jsonFields()
    {
        using T = LiveMeetingTranscriptionWireMessage;
        return std::tuple{KestraneFoundation::field("type", &T::type), KestraneFoundation::field("segment", &T::segment),
                          KestraneFoundation::field("state", &T::state)};
    }
};

} // namespace

LiveMeetingTranscriptionMessage decodeLiveMeetingTranscriptionMessage(const QString& text)
{
    using Kind = LiveMeetingTranscriptionMessageKind;
    LiveMeetingTranscriptionWireMessage wire;
    try {
        wire = KestraneFoundation::decodeJSONBytes<LiveMeetingTranscriptionWireMessage>(text.toUtf8());
    } catch (const KestraneFoundation::JSONDecodingError&) {
        return {};
    }
    if (wire.type == QLatin1String("ready"))
        return {Kind::ready, std::nullopt};
    if (wire.type == QLatin1String("complete"))
        return {Kind::complete, std::nullopt};
    if (wire.type == QLatin1String("partial")) {
        // A missing payload keeps the kind but leaves the event empty, so callers must test the
        // event first.
        if (!wire.segment)
            return {Kind::partial, std::nullopt};
        return {Kind::partial, LiveMeetingTranscriptionEvent::partial(std::move(*wire.segment))};
    }
    if (wire.type == QLatin1String("state")) {
        if (!wire.state)
            return {Kind::state, std::nullopt};
        return {Kind::state, LiveMeetingTranscriptionEvent::state(std::move(*wire.state))};
    }
    return {};
}

} // namespace KestraneMac
