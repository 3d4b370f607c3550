/*
 * Defines the value records of an assistant thread, nested from the view through turns and steps
 * or messages down to parts. Each record pairs its JSON keys with its members in jsonFields(), and
 * those meant to be compared or used as hash keys add a memberwise equality and a qHash overload.
 * The list response and the full view are plain containers with neither.
 */
#pragma once

// Assistant threads as the service lists and shows them: summaries, the full
// view of a thread, its turns, steps, messages and message parts.

#include <KestraneMac/Models/AgentToolCards.h>
#include <KestraneMac/Models/AssistantThreadContext.h>
#include <KestraneMac/Models/RecordCoding.h>

#include <QString>

#include <cstddef>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac {

// The creating surfaces' sources.
inline const QString agentMainAssistantSource = QStringLiteral("MACOS_ASSISTANT");
// Goes out with privateToMeeting set to true in AgentCreateThreadRequest::meetingAssistant(); the
// main assistant's request leaves that key out.
inline const QString agentMeetingAssistantSource = QStringLiteral("INTERNAL");

struct AgentThreadSummary {
    std::optional<AgentProjectContext> context;
    std::optional<ArtifactAssistantReference> artifactContext;
    QString id;
    std::optional<QString> title;
    QString status;
    QString source;
    // Kept as text and not parsed, so equality compares the spelling: "2024-05-01T10:00:00Z" and
    // "2024-05-01T10:00:00.000Z" are one instant but make two summaries unequal.
    QString createdAt; // the service's ISO-8601 text
    QString updatedAt;

    // This list is kept by hand. A new member joins the defaulted equality by itself, but has no
    // JSON key until it is added here too.
    static auto jsonFields()
    {
        using T = AgentThreadSummary;
        return std::tuple{field("context", &T::context),
                          field("artifactContext", &T::artifactContext),
                          field("id", &T::id),
                          field("title", &T::title),
                          field("status", &T::status),
                          field("source", &T::source),
                          field("createdAt", &T::createdAt),
                          field("updatedAt", &T::updatedAt)};
    }
    bool operator==(const AgentThreadSummary&) const = default;
};

struct AgentThreadListResponse {
    std::vector<AgentThreadSummary> threads;

    static auto jsonFields() { return std::tuple{field("threads", &AgentThreadListResponse::threads)}; }
};

// AgentStartRunRequest::typedMessage() fills this struct by position, so reordering the members,
// or putting a new one between them, would shift its values into the wrong fields.
struct AgentPart {
    QString type;
    std::optional<QString> text;
    std::optional<QString> mediaType;
    std::optional<QString> url;
    std::optional<QString> name;

    static auto jsonFields()
    {
        using T = AgentPart;
        return std::tuple{field("type", &T::type), field("text", &T::text), field("mediaType", &T::mediaType),
                          field("url", &T::url), field("name", &T::name)};
    }
    bool operator==(const AgentPart&) const = default;
};

// The texts of the parts that have one, in order, joined by one line feed.
QString agentDisplayText(const std::vector<AgentPart>& parts);

struct AgentMessage {
    QString id;
    QString role;
    // Order counts: agentDisplayText() joins the texts in this order, and equality compares the
    // parts one by one.
    std::vector<AgentPart> parts;
    QString status;
    QString createdAt;

    static auto jsonFields()
    {
        using T = AgentMessage;
        return std::tuple{field("id", &T::id), field("role", &T::role), field("parts", &T::parts),
                          field("status", &T::status), field("createdAt", &T::createdAt)};
    }
    bool operator==(const AgentMessage&) const = default;
};

// The type does not bind the other two members: a step of another type can hold a card, and a
// "tool" step can lack one. Timeline code should therefore ask timelineToolCard() and not read the
// tool member directly.
struct AgentStep {
    QString type;
    std::optional<AgentToolCard> tool;
    std::optional<QString> text;

    // The card a timeline shows for this step: only a "tool" step that carries one.
    std::optional<AgentToolCard> timelineToolCard() const;

    static auto jsonFields()
    {
        using T = AgentStep;
        return std::tuple{field("type", &T::type), field("tool", &T::tool), field("text", &T::text)};
    }
    bool operator==(const AgentStep&) const = default;
};

struct AgentTurn {
    QString id;
    QString status;
    // Absent differs from present but empty here: a turn without a user message is unequal to one
    // whose message has no parts.
    std::optional<AgentMessage> userMessage;
    std::vector<AgentStep> steps;
    std::optional<AgentMessage> assistantMessage;
    std::optional<AgentPendingApproval> pendingApproval;
    std::optional<AgentPendingContinuation> pendingContinuation;

    static auto jsonFields()
    {
        using T = AgentTurn;
        return std::tuple{field("id", &T::id),
                          field("status", &T::status),
                          field("userMessage", &T::userMessage),
                          field("steps", &T::steps),
                          field("assistantMessage", &T::assistantMessage),
                          field("pendingApproval", &T::pendingApproval),
                          field("pendingContinuation", &T::pendingContinuation)};
    }
    bool operator==(const AgentTurn&) const = default;
};

struct AgentThreadView {
    AgentThreadSummary thread;
    std::vector<AgentTurn> turns;

    static auto jsonFields()
    {
        using T = AgentThreadView;
        return std::tuple{field("thread", &T::thread), field("turns", &T::turns)};
    }
};

// Found by QHash and QSet through argument-dependent lookup, so these overloads must stay in the
// namespace of their records. Equal values must hash alike under the same seed, so a change to a
// record's equality has to be matched in its hash. Being noexcept, an exception escaping one ends
// the program.
std::size_t qHash(const AgentThreadSummary& value, std::size_t seed = 0) noexcept;
std::size_t qHash(const AgentPart& value, std::size_t seed = 0) noexcept;
std::size_t qHash(const AgentMessage& value, std::size_t seed = 0) noexcept;
std::size_t qHash(const AgentStep& value, std::size_t seed = 0) noexcept;
std::size_t qHash(const AgentTurn& value, std::size_t seed = 0) noexcept;

} // namespace KestraneMac

// Lets the standard unordered containers use a summary as key. It calls qHash with the default
// seed of 0, and has to be declared before the first use that would instantiate std::hash for this
// type.
template <>
struct std::hash<KestraneMac::AgentThreadSummary> {
    std::size_t operator()(const KestraneMac::AgentThreadSummary& v) const noexcept { return KestraneMac::qHash(v); }
};
