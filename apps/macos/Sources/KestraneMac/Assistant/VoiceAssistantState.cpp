/*
 * Turns the kind of a voice conversation state into its one-line label. A failed state's message
 * is not part of the label.
 */
#include <KestraneMac/Assistant/VoiceAssistantState.h>

namespace KestraneMac {

QString VoiceAssistantState::label() const
{
    switch (kind) {
    case Kind::connecting:
        return QStringLiteral("Connecting\u2026");
    case Kind::listening:
        return QStringLiteral("Listening");
    case Kind::userSpeaking:
        return QStringLiteral("Listening to you");
    case Kind::thinking:
        return QStringLiteral("Kestrane is thinking");
    case Kind::assistantSpeaking:
        return QStringLiteral("Kestrane is speaking");
    case Kind::usingTool:
        // The name is used as given: "web search" reads "Using web search…". Without a name a
        // general line is shown.
        return toolName ? QStringLiteral("Using ") + *toolName + QStringLiteral("\u2026")
                        : QStringLiteral("Checking your information\u2026");
    case Kind::awaitingApproval:
        return QStringLiteral("Approval needed");
    case Kind::ended:
        return QStringLiteral("Ended");
    case Kind::failed:
        return QStringLiteral("Voice mode ended");
    }
    // Reached only by a value outside the enumeration, as the switch covers each kind.
    return {};
}

} // namespace KestraneMac
