#pragma once

#include <KestraneMeetBridgeCore/MeetSpeakerObservation.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>

#include <optional>
#include <variant>

namespace KestraneMeetBridgeCore {

// One message from the extension to the helper.
struct NativeMeetMessage {
    struct Hello {
        bool operator==(const Hello&) const = default;
    };
    struct SpeakerObservation {
        MeetSpeakerObservation payload;
        bool operator==(const SpeakerObservation&) const = default;
    };

    std::variant<Hello, SpeakerObservation> value;

    static NativeMeetMessage hello() { return {Hello{}}; }
    static NativeMeetMessage speakerObservation(MeetSpeakerObservation observation)
    {
        return {SpeakerObservation{std::move(observation)}};
    }

    // {"type":"hello"} or {"type":"speaker_observation","payload":{...}}. A
    // hello's payload, if any, is not looked at.
    KestraneFoundation::Json toJSON() const;
    static NativeMeetMessage fromJSON(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path);

    bool operator==(const NativeMeetMessage&) const = default;
};

// The helper's reply to every message; "error" is written only when present.
struct NativeMeetResponse {
    bool ok = false;
    std::optional<QString> error;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{field("ok", &NativeMeetResponse::ok), field("error", &NativeMeetResponse::error)};
    }
    bool operator==(const NativeMeetResponse&) const = default;
};

} // namespace KestraneMeetBridgeCore
