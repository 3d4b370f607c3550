/*
 * Translates between the native side and the page's window.KestraneVoiceBridge object. Incoming
 * JSON becomes a typed event or a log entry, and anything unrecognised becomes an empty message
 * instead of an error. Outgoing calls are built as JavaScript source, with their data passed
 * through compactJSON. The functions keep no state, so they need no particular order among
 * themselves.
 */
#include <KestraneMac/Assistant/VoiceBridgeEvent.h>

namespace KestraneMac::VoiceBridgeProtocol {

using KestraneFoundation::Json;

namespace {

// The fallback also covers a member of the wrong type: a "state" of 5 reads as "unknown". An empty
// string that is present stays empty.
QString stringMember(const Json& body, const char* key, const QString& fallback)
{
    const auto found = body.find(key);
    if (found == body.end() || !found->is_string())
        return fallback;
    return QString::fromStdString(found->get<std::string>());
}

// JSON text with every forward slash escaped, so that no "</script>" or
// similar sequence survives into the page's source.
std::optional<std::string> compactJSON(const Json& value)
{
    std::string text;
    try {
        // Strict handling throws on text that is not valid UTF-8; the caller then gets no script
        // at all instead of an altered one.
        text = value.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // In JSON a slash occurs only inside strings, where \/ is a legal escape for the same
        // character, so "a/b" still reads as a/b on the page.
        if (c == '/')
            escaped += "\\/";
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

VoiceBridgeMessage decodeMessage(const Json& body)
{
    if (!body.is_object())
        return std::monostate{};
    const auto type = body.find("type");
    if (type == body.end() || !type->is_string())
        return std::monostate{};
    const std::string word = type->get<std::string>();
    using Kind = VoiceBridgeEvent::Kind;
    if (word == "ready")
        return VoiceBridgeEvent::of(Kind::ready);
    if (word == "offer")
        return VoiceBridgeEvent::offer(stringMember(body, "sdp", QString()));
    if (word == "dataChannelOpen")
        return VoiceBridgeEvent::of(Kind::dataChannelOpen);
    if (word == "realtimeEvent") {
        // There is no useful fallback for an event without its text, so the message is dropped.
        // The text is passed on as bytes and is not parsed here.
        const auto event = body.find("eventJSON");
        if (event == body.end() || !event->is_string())
            return std::monostate{};
        const std::string& text = event->get_ref<const std::string&>();
        return VoiceBridgeEvent::realtime(QByteArray(text.data(), qsizetype(text.size())));
    }
    if (word == "muteState") {
        const auto muted = body.find("muted");
        // Only a JSON true counts as muted; a missing member, 1 or the string "true" reads as not
        // muted.
        return VoiceBridgeEvent::muteState(muted != body.end() && muted->is_boolean() && muted->get<bool>());
    }
    if (word == "connectionState")
        return VoiceBridgeEvent::connectionState(stringMember(body, "state", QStringLiteral("unknown")));
    if (word == "connectionError")
        return VoiceBridgeEvent::connectionError(stringMember(body, "reason", QStringLiteral("unknown")));
    if (word == "mediaError")
        return VoiceBridgeEvent::of(Kind::mediaError);
    if (word == "sendError")
        return VoiceBridgeEvent::of(Kind::sendError);
    if (word == "closed")
        return VoiceBridgeEvent::of(Kind::closed);
    // The message is cut to the limit, so the page cannot flood the log with one long entry; the
    // level is not cut.
    if (word == "log")
        return VoiceBridgeLog{stringMember(body, "level", QStringLiteral("info")),
                              stringMember(body, "message", QString()).left(maximumLogLength)};
    return std::monostate{};
}

VoiceBridgeMessage decodeMessage(const QByteArray& jsonText)
{
    // Parses without exceptions: malformed text gives a discarded value, which is treated like an
    // unknown message.
    const Json body = Json::parse(jsonText.constBegin(), jsonText.constEnd(), nullptr, false);
    if (body.is_discarded())
        return std::monostate{};
    return decodeMessage(body);
}

QString startScript() { return QStringLiteral("window.KestraneVoiceBridge.start()"); }
QString activateMicrophoneScript() { return QStringLiteral("window.KestraneVoiceBridge.activateMicrophone()"); }
QString releaseMicrophoneScript() { return QStringLiteral("window.KestraneVoiceBridge.releaseMicrophone()"); }
QString closeScript() { return QStringLiteral("window.KestraneVoiceBridge.close()"); }

QString setMutedScript(bool muted)
{
    return QStringLiteral("window.KestraneVoiceBridge.setMuted(") + (muted ? QStringLiteral("true") : QStringLiteral("false"))
           + QLatin1Char(')');
}

std::optional<QString> applyAnswerScript(const QString& answerSDP)
{
    // Wrapping the SDP as a JSON string supplies the quotes and escapes its line breaks, which
    // would otherwise end the JavaScript literal.
    const auto text = compactJSON(Json(answerSDP.toStdString()));
    if (!text)
        return std::nullopt;
    return QStringLiteral("window.KestraneVoiceBridge.applyAnswer(") + QString::fromStdString(*text) + QLatin1Char(')');
}

std::optional<QString> sendEventScript(const Json& event)
{
    // Arrays and plain values are refused before serialising, so the page's sendEvent receives
    // only objects.
    if (!event.is_object())
        return std::nullopt;
    const auto text = compactJSON(event);
    if (!text)
        return std::nullopt;
    return QStringLiteral("window.KestraneVoiceBridge.sendEvent(") + QString::fromStdString(*text) + QLatin1Char(')');
}

} // namespace KestraneMac::VoiceBridgeProtocol
