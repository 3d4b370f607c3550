#pragma once
// The voice page's events and the protocol between the application and the
// page: the command scripts it evaluates and the messages it posts to the
// handler "kestraneVoice".
#include <KestraneFoundation/JSONCoding.h>

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace KestraneMac {

struct VoiceBridgeEvent {
    enum class Kind { offer, realtime, muteState, connectionState, connectionError, ready, dataChannelOpen, mediaError, sendError, closed };
    Kind kind = Kind::ready;
    QString text;    // offer: the SDP; connectionState: the word; connectionError: the reason
    QByteArray data; // realtime: one server event as UTF-8 JSON
    bool muted = false;

    static VoiceBridgeEvent offer(QString sdp) { return {Kind::offer, std::move(sdp), {}, false}; }
    static VoiceBridgeEvent realtime(QByteArray bytes) { return {Kind::realtime, {}, std::move(bytes), false}; }
    static VoiceBridgeEvent muteState(bool muted) { return {Kind::muteState, {}, {}, muted}; }
    static VoiceBridgeEvent connectionState(QString state) { return {Kind::connectionState, std::move(state), {}, false}; }
    static VoiceBridgeEvent connectionError(QString reason) { return {Kind::connectionError, std::move(reason), {}, false}; }
    static VoiceBridgeEvent of(Kind kind) { return {kind, {}, {}, false}; }

    bool operator==(const VoiceBridgeEvent&) const = default;
};

// A "log" message of the page.
struct VoiceBridgeLog {
    QString level;
    QString message;
    bool operator==(const VoiceBridgeLog&) const = default;
};

// What one page message asks for: nothing (malformed or unknown), an event
// (a "ready" message is the event `ready`), or a log line.
using VoiceBridgeMessage = std::variant<std::monostate, VoiceBridgeEvent, VoiceBridgeLog>;

namespace VoiceBridgeProtocol {

inline constexpr const char* handlerName = "kestraneVoice";
// The longest page log text that reaches our log.
inline constexpr int maximumLogLength = 2000;

VoiceBridgeMessage decodeMessage(const KestraneFoundation::Json& body);
VoiceBridgeMessage decodeMessage(const QByteArray& jsonText);

QString startScript();
QString activateMicrophoneScript();
QString setMutedScript(bool muted);
QString releaseMicrophoneScript();
QString closeScript();
// None when the text cannot be written as a JSON string.
std::optional<QString> applyAnswerScript(const QString& answerSDP);
// None when the event is not a JSON object or cannot be serialised.
std::optional<QString> sendEventScript(const KestraneFoundation::Json& event);

} // namespace VoiceBridgeProtocol

} // namespace KestraneMac
