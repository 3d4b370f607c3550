#pragma once

// Tool calls of an assistant run, the approvals a run waits for, and the
// decisions the user sends back.

#include <KestraneMac/Models/JSONValue.h>
#include <KestraneMac/Models/RecordCoding.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace KestraneMac {

struct AgentToolError {
    QString code;
    QString message;

    static auto jsonFields()
    {
        using T = AgentToolError;
        return std::tuple{field("code", &T::code), field("message", &T::message)};
    }
    bool operator==(const AgentToolError&) const = default;
};

// One tool call of a run. `status` stays the service's text; see the
// classification below for the values the application acts on.
struct AgentToolCard {
    QString toolCallId;
    QString toolNamespace; // "namespace" on the wire
    QString name;
    std::optional<QString> displayName;
    std::optional<QString> userSummary;
    std::optional<QString> inputPreview;
    QString status;
    std::optional<std::int64_t> latencyMs;
    std::optional<std::map<QString, JSONValue>> structuredContent;
    std::optional<std::map<QString, JSONValue>> uiPayload;
    std::optional<AgentToolError> error;
    std::int64_t schemaVersion = 0;

    static auto jsonFields()
    {
        using T = AgentToolCard;
        return std::tuple{field("toolCallId", &T::toolCallId),
                          field("namespace", &T::toolNamespace),
                          field("name", &T::name),
                          field("displayName", &T::displayName),
                          field("userSummary", &T::userSummary),
                          field("inputPreview", &T::inputPreview),
                          field("status", &T::status),
                          field("latencyMs", &T::latencyMs),
                          field("structuredContent", &T::structuredContent),
                          field("uiPayload", &T::uiPayload),
                          field("error", &T::error),
                          field("schemaVersion", &T::schemaVersion)};
    }
    bool operator==(const AgentToolCard&) const = default;
};

// What a card's status means to the application; unknown texts are ordinary calls.
enum class AgentToolCallState { ordinary, awaitingApproval, approved, denied, failed };
AgentToolCallState agentToolCallState(const QString& status);

struct AgentPendingApproval {
    QString runId;
    std::vector<AgentToolCard> toolCalls;

    static auto jsonFields()
    {
        using T = AgentPendingApproval;
        return std::tuple{field("runId", &T::runId), field("toolCalls", &T::toolCalls)};
    }
    bool operator==(const AgentPendingApproval&) const = default;
};

struct AgentPendingContinuation {
    QString runId;
    QString reason;
    QString message;

    static auto jsonFields()
    {
        using T = AgentPendingContinuation;
        return std::tuple{field("runId", &T::runId), field("reason", &T::reason), field("message", &T::message)};
    }
    bool operator==(const AgentPendingContinuation&) const = default;
};

struct AgentApprovalDecision {
    QString toolCallId;
    QString decision; // "approve" or "deny"

    static AgentApprovalDecision deciding(QString toolCallId, bool approved);

    static auto jsonFields()
    {
        using T = AgentApprovalDecision;
        return std::tuple{field("toolCallId", &T::toolCallId), field("decision", &T::decision)};
    }
    bool operator==(const AgentApprovalDecision&) const = default;
};

struct AgentApprovalRequest {
    std::vector<AgentApprovalDecision> decisions; // always written, [] when empty

    // One decision per (call identifier, approved) pair, in the user's order.
    static AgentApprovalRequest deciding(const std::vector<std::pair<QString, bool>>& choices);

    static auto jsonFields() { return std::tuple{field("decisions", &AgentApprovalRequest::decisions)}; }
    bool operator==(const AgentApprovalRequest&) const = default;
};

struct AgentApprovalResponse {
    QString newRunId;
    QString status;

    // The run still waits for decisions: the thread view is reloaded rather
    // than the turn's event stream followed.
    bool stillAwaitingApproval() const;

    static auto jsonFields()
    {
        using T = AgentApprovalResponse;
        return std::tuple{field("newRunId", &T::newRunId), field("status", &T::status)};
    }
};

std::size_t qHash(const AgentToolError& value, std::size_t seed = 0) noexcept;
std::size_t qHash(const AgentToolCard& value, std::size_t seed = 0) noexcept;
std::size_t qHash(const AgentPendingApproval& value, std::size_t seed = 0) noexcept;
std::size_t qHash(const AgentPendingContinuation& value, std::size_t seed = 0) noexcept;

} // namespace KestraneMac

template <>
struct std::hash<KestraneMac::AgentToolCard> {
    std::size_t operator()(const KestraneMac::AgentToolCard& v) const noexcept { return KestraneMac::qHash(v); }
};
