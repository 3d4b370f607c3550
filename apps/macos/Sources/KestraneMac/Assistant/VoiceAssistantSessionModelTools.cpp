// Function calls through the service, the approval card, and the recovery of
// responses that fall silent after a tool.
#include <KestraneMac/Assistant/VoiceAssistantSessionModel.h>

#include <KestraneMac/Assistant/VoiceRealtimeTransporting.h>
#include <KestraneMac/Networking/VoiceAssistantAPIProviding.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneFoundation/Cancellation.h>

namespace KestraneMac {

using KestraneFoundation::Json;
using namespace std::chrono_literals;

namespace {

// Pause before a recovery that found the user speaking looks again. It repeats in steps of this
// length until the user is no longer speaking or the recovery no longer applies.
constexpr std::chrono::milliseconds userSpeakingRetryDelay{2000};

// Waits; false when the wait was cancelled.
QCoro::Task<bool> waitFor(KestraneFoundation::Sleeper sleeper, std::chrono::milliseconds delay, std::stop_token stop)
{
    // The result is read from the token, not from the exception, so a sleeper that throws on a
    // stop and one that merely returns early both give false.
    try {
        co_await sleeper(delay, stop);
    } catch (const KestraneFoundation::CancellationError&) {
    }
    co_return !stop.stop_requested();
}

} // namespace

// Never fails on bad input: malformed text, or JSON that is not an object such as [1,2], gives the
// same empty object as missing arguments, so the caller cannot tell them apart.
JSONValue::Object VoiceAssistantSessionModel::decodeLiveToolArguments(const std::optional<QString>& arguments)
{
    const QByteArray text = arguments.value_or(QStringLiteral("{}")).toUtf8();
    const Json parsed = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return {};
    try {
        const JSONValue value = JSONValue::fromJSON(parsed, {});
        if (const auto* object = std::get_if<JSONValue::Object>(&value.storage))
            return *object;
    } catch (const std::exception&) {
    }
    return {};
}

// Runs one call through the service, then either sends its output or parks it behind an approval
// card. decideApproval starts it a second time with the same call id and arguments and the user's
// verdict. The parameters are taken by value because they must outlive the suspension.
QCoro::Task<void> VoiceAssistantSessionModel::executeLiveTool(QString callID, QString name, JSONValue::Object arguments,
                                                              QString approval)
{
    if (!m_sessionID || !isActive() || m_requestedEndReason || m_clientLifetime.stop_requested())
        co_return;
    // The model can be destroyed while the service works, so no member may be touched after the
    // await until this pointer has been checked.
    const QPointer<VoiceAssistantSessionModel> self(this);
    // Name and arguments are copied, not moved, since they are needed again below when the service
    // asks for approval.
    LiveToolCallRequest request{*m_sessionID, callID, name, arguments, approval};
    std::optional<LiveToolCallResponse> answer;
    try {
        auto executing = m_apiClient.agentExecuteLiveTool(m_threadID, std::move(request));
        answer = co_await std::move(executing);
    } catch (...) {
    }
    // A conversation that ended meanwhile (navigation, a call, its time
    // limit), or is being ended, stays so: no card, no output to a closed page.
    if (!self || !isActive() || m_requestedEndReason)
        co_return;
    // A failed call still gets an output, so that the conversation is not left waiting. The text
    // says unconfirmed because the tool may have run before the failure.
    if (!answer) {
        sendLiveToolOutput(callID, QStringLiteral(R"({"error":"Tool execution failed; the outcome is unconfirmed"})"));
        co_return;
    }
    if (answer->status == QLatin1String("approval_required")) {
        // Stored before the card appears: decideApproval looks at this member to tell a live tool
        // call from an MCP approval.
        m_pendingLiveToolCall = PendingToolCall{callID, name, std::move(arguments)};
        setApproval(VoiceToolApproval{callID, QStringLiteral("Kestrane"), answer->displayName.value_or(voiceToolDisplayName(name)),
                                      answer->arguments.value_or(QStringLiteral("{}"))});
        setState(VoiceAssistantState::awaitingApproval());
        // Mutes the transport only. m_isMuted keeps the user's own choice, which decideApproval
        // restores.
        m_transport->setMuted(true);
        co_return;
    }
    sendLiveToolOutput(callID, answer->output.value_or(QStringLiteral("{}")));
}

void VoiceAssistantSessionModel::sendLiveToolOutput(const QString& callID, const QString& output)
{
    Json item = Json::object();
    item["type"] = "function_call_output";
    item["call_id"] = callID.toStdString();
    item["output"] = output.toStdString();
    Json create = Json::object();
    create["type"] = "response.item.create";
    // Both event ids derive from the call id: call "abc" gives "tool_abc" here and "continue_abc"
    // below.
    create["event_id"] = (QStringLiteral("tool_") + callID).toStdString();
    create["item"] = std::move(item);
    sendClientEvent(create);
    Json proceed = Json::object();
    proceed["type"] = "response.create";
    proceed["event_id"] = (QStringLiteral("continue_") + callID).toStdString();
    sendClientEvent(proceed);
    setState(VoiceAssistantState::thinking());
}

void VoiceAssistantSessionModel::decideApproval(bool approve)
{
    // Only a card the conversation waits on is decided: an ended one, or one
    // being ended, is not brought back.
    if (!m_approval || !isActive() || m_requestedEndReason)
        return;
    // A live tool call goes back to the service with the verdict, and a rejection is sent too.
    // Without a pending call the card belongs to an MCP approval, which is answered by a realtime
    // event instead.
    if (m_pendingLiveToolCall) {
        // Taken out and cleared before the call runs again, because the service may ask for
        // approval once more and fill the member anew.
        PendingToolCall call = std::move(*m_pendingLiveToolCall);
        m_pendingLiveToolCall.reset();
        setApproval(std::nullopt);
        setState(VoiceAssistantState::thinking());
        m_transport->setMuted(m_isMuted);
        keep(executeLiveTool(call.id, call.name, std::move(call.arguments),
                             approve ? QStringLiteral("approved") : QStringLiteral("rejected")));
        return;
    }
    const QString approvalID = m_approval->id;
    Json item = Json::object();
    item["id"] = (QStringLiteral("mcp_approval_") + approvalID).toStdString();
    item["type"] = "mcp_approval_response";
    item["approval_request_id"] = approvalID.toStdString();
    item["approve"] = approve;
    Json answer = Json::object();
    answer["type"] = "conversation.item.create";
    answer["item"] = std::move(item);
    sendClientEvent(answer);
    setApproval(std::nullopt);
    setState(VoiceAssistantState::listening());
    m_transport->setMuted(m_isMuted);
    qCInfo(KestraneLog::assistant()).noquote()
        << QStringLiteral("Assistant voice approval decided; approved=%1").arg(approve ? 1 : 0);
}

void VoiceAssistantSessionModel::handleCompletedToolResult()
{
    // Further results are ignored while one still waits for its response, so they do not restart
    // the grace period.
    if (m_completedToolResultPendingResponse)
        return;
    m_responseUsedMCP = true;
    m_mcpCallInFlight = false;
    // Output from before the tool result does not count as an answer to it. Left set, the flag
    // would make scheduleToolRecovery return at once.
    m_responseHasAssistantOutput = false;
    m_completedToolResultPendingResponse = true;
    setState(VoiceAssistantState::thinking());
    // A response that is already done leaves nothing to cancel, so recovery starts without delay.
    // One still running first gets the grace period to speak by itself and is cancelled only after
    // that.
    if (m_activeResponseIsDone)
        scheduleToolRecovery(0ms, false);
    else
        scheduleToolRecovery(m_timings.toolCompletionGracePeriod, true);
}

// Keeps at most one recovery current: the earlier one is stopped and a fresh stop source made,
// since a stopped source cannot be used again. The active response id is captured now, so the
// recovery can later tell whether another response has taken over.
void VoiceAssistantSessionModel::scheduleToolRecovery(std::chrono::milliseconds delay, bool cancelActiveResponse)
{
    if (m_responseHasAssistantOutput)
        return;
    if (m_toolRecoveryTask)
        m_toolRecoveryTask->request_stop();
    m_toolRecoveryTask.emplace();
    keep(runToolRecovery(delay, cancelActiveResponse, m_activeResponseID, m_toolRecoveryTask->get_token()));
}

// The flag is cleared here because a recovery stopped during its restart pause returns without
// clearing it.
void VoiceAssistantSessionModel::cancelToolRecovery()
{
    if (m_toolRecoveryTask) {
        m_toolRecoveryTask->request_stop();
        m_toolRecoveryTask.reset();
    }
    m_isRecoveringToolResponse = false;
}

QCoro::Task<void> VoiceAssistantSessionModel::runToolRecovery(std::chrono::milliseconds delay, bool cancelActiveResponse,
                                                              std::optional<QString> responseID, std::stop_token stop)
{
    const QPointer<VoiceAssistantSessionModel> self(this);
    // The wait's result is tested before the pointer; members are used again only when both hold.
    if (!co_await waitFor(m_environment.sleeper, delay, stop) || !self)
        co_return;
    co_await recoverSilentToolResponse(std::move(responseID), cancelActiveResponse, stop);
}

// Makes a silent response go on: checks that recovery still applies, cancels the old response if
// asked, requests a new one and starts the deadline for it.
QCoro::Task<void> VoiceAssistantSessionModel::recoverSilentToolResponse(std::optional<QString> responseID,
                                                                        bool cancelActiveResponse, std::stop_token stop)
{
    // A recovery scheduled for response "r1" is dropped once "r2" is active. An open approval card
    // drops it as well, since the silence is then expected.
    if (!isActive() || m_approval || m_responseHasAssistantOutput || m_activeResponseID != responseID) {
        m_toolRecoveryTask.reset();
        co_return;
    }
    if (m_state.kind == VoiceAssistantState::Kind::userSpeaking) {
        // scheduleToolRecovery replaces this task and captures the active
        // response again, which is the same one.
        scheduleToolRecovery(userSpeakingRetryDelay, cancelActiveResponse);
        co_return;
    }
    m_isRecoveringToolResponse = true;
    if (cancelActiveResponse && responseID) {
        const QString cancelID = QStringLiteral("kestrane_tool_cancel_") + newUUID();
        // Recorded before the event is sent, so the id is known by the time any reply to it can
        // arrive. The create id below is handled the same way.
        m_recoveryCancelEventIDs.insert(cancelID);
        Json cancel = Json::object();
        cancel["type"] = "response.cancel";
        cancel["event_id"] = cancelID.toStdString();
        cancel["response_id"] = responseID->toStdString();
        sendClientEvent(cancel);
        const QPointer<VoiceAssistantSessionModel> self(this);
        // During this pause only the stop token halts the recovery; the checks at the top are not
        // repeated afterwards.
        if (!co_await waitFor(m_environment.sleeper, m_timings.recoveryRestartDelay, stop) || !self)
            co_return;
    }
    const QString createID = QStringLiteral("kestrane_tool_continue_") + newUUID();
    m_recoveryCreateEventIDs.insert(createID);
    // Set before sending, and read by the deadline, which fails the conversation if it is still
    // set when time runs out.
    m_isWaitingForToolContinuation = true;
    m_toolContinuationSourceResponseID = responseID;
    Json instructions = Json::object();
    instructions["instructions"] =
        m_responseUsedMCP
            ? "The previous tool call is complete. Answer the user's request now using its result. Do not wait for more input."
            : "Finish answering the user's last request now. Do not wait for more input.";
    Json create = Json::object();
    create["type"] = "response.create";
    create["event_id"] = createID.toStdString();
    create["response"] = std::move(instructions);
    sendClientEvent(create);
    // The recovery is over once the request is sent; from here the continuation deadline watches
    // over it.
    m_toolRecoveryTask.reset();
    m_isRecoveringToolResponse = false;
    setState(VoiceAssistantState::thinking());
    scheduleToolContinuationDeadline();
}

// Each new continuation replaces the running deadline, so the full timeout counts from the latest
// request.
void VoiceAssistantSessionModel::scheduleToolContinuationDeadline()
{
    if (m_toolContinuationDeadlineTask)
        m_toolContinuationDeadlineTask->request_stop();
    m_toolContinuationDeadlineTask.emplace();
    keep(runToolContinuationDeadline(m_toolContinuationDeadlineTask->get_token()));
}

QCoro::Task<void> VoiceAssistantSessionModel::runToolContinuationDeadline(std::stop_token stop)
{
    const QPointer<VoiceAssistantSessionModel> self(this);
    if (!co_await waitFor(m_environment.sleeper, m_timings.toolContinuationTimeout, stop) || !self)
        co_return;
    // Both conditions are checked after the wait, so a continuation that is no longer awaited, or
    // a conversation already over, is not turned into a failure.
    if (m_isWaitingForToolContinuation && isActive())
        fail(QStringLiteral("Kestrane did not finish after using a tool. Please try again."));
}

// Stops the timer and clears the waiting state together, so that no source response id is left
// over for the next recovery.
void VoiceAssistantSessionModel::cancelToolContinuationDeadline()
{
    if (m_toolContinuationDeadlineTask) {
        m_toolContinuationDeadlineTask->request_stop();
        m_toolContinuationDeadlineTask.reset();
    }
    m_isWaitingForToolContinuation = false;
    m_toolContinuationSourceResponseID.reset();
}

} // namespace KestraneMac
