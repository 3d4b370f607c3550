#include <KestraneMac/Models/AgentToolCards.h>

#include <KestraneMac/Models/RecordHashing.h>

namespace KestraneMac {

AgentToolCallState agentToolCallState(const QString& status)
{
    if (status == QLatin1String("AWAITING_APPROVAL"))
        return AgentToolCallState::awaitingApproval;
    if (status == QLatin1String("APPROVED"))
        return AgentToolCallState::approved;
    if (status == QLatin1String("DENIED"))
        return AgentToolCallState::denied;
    // A call that did not finish in time counts as failed.
    if (status == QLatin1String("FAILED") || status == QLatin1String("TIMED_OUT"))
        return AgentToolCallState::failed;
    return AgentToolCallState::ordinary;
}

AgentApprovalDecision AgentApprovalDecision::deciding(QString toolCallId, bool approved)
{
    return {std::move(toolCallId), approved ? QStringLiteral("approve") : QStringLiteral("deny")};
}

AgentApprovalRequest AgentApprovalRequest::deciding(const std::vector<std::pair<QString, bool>>& choices)
{
    AgentApprovalRequest request;
    request.decisions.reserve(choices.size());
    for (const auto& [toolCallId, approved] : choices)
        request.decisions.push_back(AgentApprovalDecision::deciding(toolCallId, approved));
    return request;
}

bool AgentApprovalResponse::stillAwaitingApproval() const
{
    return status == QLatin1String("AWAITING_APPROVAL");
}

std::size_t qHash(const AgentToolError& value, std::size_t seed) noexcept
{
    return RecordHashing::hashRecord(value, seed);
}

std::size_t qHash(const AgentToolCard& value, std::size_t seed) noexcept
{
    return RecordHashing::hashRecord(value, seed);
}

std::size_t qHash(const AgentPendingApproval& value, std::size_t seed) noexcept
{
    return RecordHashing::hashRecord(value, seed);
}

std::size_t qHash(const AgentPendingContinuation& value, std::size_t seed) noexcept
{
    return RecordHashing::hashRecord(value, seed);
}

} // namespace KestraneMac
