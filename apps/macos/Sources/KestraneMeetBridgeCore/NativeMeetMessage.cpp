#include <KestraneMeetBridgeCore/NativeMeetMessage.h>

namespace KestraneMeetBridgeCore {

namespace {

enum class MessageType { hello, speakerObservation };

} // namespace

} // namespace KestraneMeetBridgeCore

template <>
struct KestraneFoundation::EnumStrings<KestraneMeetBridgeCore::MessageType> {
    static constexpr std::array values{
        std::pair{KestraneMeetBridgeCore::MessageType::hello, "hello"},
        std::pair{KestraneMeetBridgeCore::MessageType::speakerObservation, "speaker_observation"},
    };
};

namespace KestraneMeetBridgeCore {

using KestraneFoundation::Json;
using KestraneFoundation::JSONPath;

Json NativeMeetMessage::toJSON() const
{
    Json object = Json::object();
    if (const auto* observation = std::get_if<SpeakerObservation>(&value)) {
        object["type"] = KestraneFoundation::encodeJSON(MessageType::speakerObservation);
        object["payload"] = KestraneFoundation::encodeJSON(observation->payload);
    } else {
        object["type"] = KestraneFoundation::encodeJSON(MessageType::hello);
    }
    return object;
}

NativeMeetMessage NativeMeetMessage::fromJSON(const Json& json, const JSONPath& path)
{
    switch (KestraneFoundation::decodeMember<MessageType>(json, "type", path)) {
    case MessageType::hello:
        return hello();
    case MessageType::speakerObservation:
        return speakerObservation(KestraneFoundation::decodeMember<MeetSpeakerObservation>(json, "payload", path));
    }
    KestraneFoundation::throwJSONError(path.member("type"), "unknown message type");
}

} // namespace KestraneMeetBridgeCore
