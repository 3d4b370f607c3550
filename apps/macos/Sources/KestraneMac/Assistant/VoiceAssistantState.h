#pragma once
// What a voice conversation shows: its state with a one-line label, the lines
// of the live transcript and the tool approval that waits for the user.
#include <QString>

#include <optional>

namespace KestraneMac {

struct VoiceAssistantState {
    enum class Kind { connecting, listening, userSpeaking, thinking, assistantSpeaking, usingTool, awaitingApproval, ended, failed };
    Kind kind = Kind::connecting;
    std::optional<QString> toolName; // usingTool; none when the tool has no name
    std::optional<QString> message;  // failed

    static VoiceAssistantState connecting() { return {}; }
    static VoiceAssistantState listening() { return {Kind::listening, {}, {}}; }
    static VoiceAssistantState userSpeaking() { return {Kind::userSpeaking, {}, {}}; }
    static VoiceAssistantState thinking() { return {Kind::thinking, {}, {}}; }
    static VoiceAssistantState assistantSpeaking() { return {Kind::assistantSpeaking, {}, {}}; }
    static VoiceAssistantState usingTool(std::optional<QString> name) { return {Kind::usingTool, std::move(name), {}}; }
    static VoiceAssistantState awaitingApproval() { return {Kind::awaitingApproval, {}, {}}; }
    static VoiceAssistantState ended() { return {Kind::ended, {}, {}}; }
    static VoiceAssistantState failed(QString message) { return {Kind::failed, {}, std::move(message)}; }

    // Ended or failed: the conversation is over.
    bool isFinished() const { return kind == Kind::ended || kind == Kind::failed; }
    QString label() const;
    bool operator==(const VoiceAssistantState&) const = default;
};

struct VoiceTranscriptLine {
    QString id;
    QString role; // "user" or "assistant"
    QString text;
    bool finalized = false;
    bool operator==(const VoiceTranscriptLine&) const = default;
};

struct VoiceToolApproval {
    QString id;
    QString serverLabel;
    QString name;
    QString arguments;
    bool operator==(const VoiceToolApproval&) const = default;
};

// A tool's name as the user reads it: underscores become blanks.
inline QString voiceToolDisplayName(QString name) { return name.replace(QLatin1Char('_'), QLatin1Char(' ')); }

} // namespace KestraneMac
