// The realtime server events: decoding, dispatch, the live transcript and the
// judgement of a response's end and of server errors.
#include <KestraneMac/Assistant/VoiceAssistantSessionModel.h>

#include <KestraneMac/Assistant/VoiceRealtimeTransporting.h>
#include <KestraneSupport/KestraneLog.h>

namespace KestraneMac {

using KestraneFoundation::Json;
using namespace std::chrono_literals;

namespace {

// Gives the string under the key, or nothing when `object` is no JSON object or the key is missing
// or holds another type. A JSON null or number thus reads like a missing field, and callers never
// meet a type exception.
std::optional<QString> stringOf(const Json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// The returned pointer leads into `object` and owns nothing, so it is good only as long as the
// parsed event lives.
const Json* objectOf(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_object())
        return nullptr;
    return &*found;
}

} // namespace

void VoiceAssistantSessionModel::handleData(const QByteArray& data)
{
    // The page closes at tear-down, but events already on their way still
    // arrive: once the conversation is over they change nothing (a late
    // "session.started" must not bring it back).
    if (!isActive())
        return;
    // Realtime events come over the data channel: it is open.
    m_channelOpen = true;
    // The last argument turns parse exceptions off: malformed data comes back as a discarded
    // value, which the next check drops along with anything that is not a filled object.
    const Json parsed = Json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || parsed.empty())
        return;
    const std::optional<QString> outerType = stringOf(parsed, "type");
    if (!outerType)
        return;
    // Some events come inside a "response.event" envelope. The inner event is then used by
    // reference, still owned by `parsed`. An envelope without an inner object goes on as a plain
    // event.
    const bool wrapped = *outerType == QLatin1String("response.event") && objectOf(parsed, "event");
    const Json& event = wrapped ? *objectOf(parsed, "event") : parsed;
    const std::optional<QString> eventType = stringOf(event, "type");
    if (!eventType || event.empty())
        return;
    const Json* item = objectOf(event, "item");
    QString type = *eventType;
    // For conversation items the item's own type decides: a "conversation.item.done" that carries
    // an "mcp_approval_request" item is dispatched as "mcp_approval_request". Item types without a
    // branch in dispatch(), such as "message", do nothing.
    if ((type == QLatin1String("conversation.item.added") || type == QLatin1String("conversation.item.done")) && item) {
        if (const auto itemType = stringOf(*item, "type"))
            type = *itemType;
    }
    // The approval fields sit in the item when the request came as a conversation item, and in the
    // event itself otherwise.
    const Json& approvalSource = type == QLatin1String("mcp_approval_request") && item ? *item : event;
    std::optional<QString> itemID = stringOf(event, "item_id");
    if (!itemID && item)
        itemID = stringOf(*item, "id");
    // Of the enveloped events only errors and finished output items are acted on. An enveloped
    // "response.created", for example, is dropped and resets none of the response flags.
    if (wrapped) {
        if (type == QLatin1String("error"))
            handleRealtimeError(event);
        else if (type == QLatin1String("response.output_item.done"))
            dispatch(type, event, item, approvalSource, itemID);
        return;
    }
    dispatch(type, event, item, approvalSource, itemID);
}

// Turns one event into state, transcript and timer changes; unknown types fall through without
// effect. `item` may be null, but a match on `itemType` proves that it is there, which is why
// those branches dereference it unchecked.
void VoiceAssistantSessionModel::dispatch(const QString& type, const Json& event, const Json* item,
                                          const Json& approvalSource, const std::optional<QString>& itemID)
{
    const auto is = [&type](const char* word) { return type == QLatin1String(word); };
    const std::optional<QString> itemType = item ? stringOf(*item, "type") : std::nullopt;
    if (is("session.started")) {
        m_didReceiveSessionStarted = true;
        // A session that starts while the conversation is being ended (one
        // created during the end) opens no microphone and listens to no one.
        if (m_requestedEndReason)
            return;
        startMaxDurationTimer();
        m_transport->activateMicrophone();
        // Applied after the microphone opens, so that a mute already stored in the model holds
        // from the start.
        m_transport->setMuted(m_isMuted);
        setState(VoiceAssistantState::listening());
    } else if (is("session.input_transcript.delta")) {
        const QString delta = stringOf(event, "delta").value_or(QString());
        m_liveUserTranscript += delta;
        // Live deltas carry no item ID here, so each side's text grows in one line named after the
        // session: for session "s1", "s1:user" and "s1:assistant". Without a session ID the text
        // is still collected in the member string, but no line is shown.
        if (m_sessionID)
            updateTranscript(*m_sessionID + QStringLiteral(":user"), QStringLiteral("user"), delta, std::nullopt);
        setState(VoiceAssistantState::userSpeaking());
    } else if (is("session.output_transcript.delta")) {
        const QString delta = stringOf(event, "delta").value_or(QString());
        m_liveAssistantTranscript += delta;
        if (m_sessionID)
            updateTranscript(*m_sessionID + QStringLiteral(":assistant"), QStringLiteral("assistant"), delta, std::nullopt);
        beginAssistantSpeaking();
    } else if (is("session.closed")) {
        // Set before end() is called, because a QCoro task starts running at the call and would
        // otherwise read the old value. The reason is "server" unless an end was already asked
        // for.
        m_didReceiveSessionClosed = true;
        keep(end(m_requestedEndReason.value_or(QStringLiteral("server"))));
    } else if (is("input_audio_buffer.speech_started")) {
        setState(VoiceAssistantState::userSpeaking());
    } else if (is("input_audio_buffer.speech_stopped")) {
        setState(VoiceAssistantState::listening());
    } else if (is("conversation.item.input_audio_transcription.delta")) {
        updateTranscript(itemID, QStringLiteral("user"), stringOf(event, "delta"), std::nullopt);
    } else if (is("conversation.item.input_audio_transcription.completed")) {
        const std::optional<QString> transcript = stringOf(event, "transcript");
        updateTranscript(itemID, QStringLiteral("user"), std::nullopt, transcript);
        finalizeUser(itemID, transcript);
    } else if (is("response.created")) {
        // The flags below describe one response and start afresh with each.
        // m_completedToolResultPendingResponse is deliberately not among them: a tool result still
        // waits for its answer until this response puts something out.
        cancelToolRecovery();
        const Json* response = objectOf(event, "response");
        m_activeResponseID = response ? stringOf(*response, "id") : std::nullopt;
        m_activeResponseIsDone = false;
        m_responseUsedMCP = false;
        m_responseHasAssistantOutput = false;
        m_mcpCallInFlight = false;
        m_isRecoveringToolResponse = false;
        setState(VoiceAssistantState::thinking());
        // While a continuation after a tool is awaited, its own deadline keeps watch, so the
        // silence timer is started only for other responses.
        if (!m_isWaitingForToolContinuation)
            scheduleToolRecovery(m_timings.responseSilenceTimeout, true);
    } else if (is("response.output_item.added")) {
        if (itemType == QLatin1String("mcp_call") && itemID)
            startMCPCall(*itemID, *item);
        else if (itemType == QLatin1String("message"))
            markAssistantOutputStarted();
    } else if (is("response.mcp_call_arguments.done") || is("response.mcp_call.in_progress")) {
        // The service's own tools show nothing once the user pressed End.
        if (m_requestedEndReason)
            return;
        m_responseUsedMCP = true;
        m_mcpCallInFlight = true;
        // Words spoken before the tool ran do not count as the answer to its result, so output has
        // to be seen again after the call.
        m_responseHasAssistantOutput = false;
        std::optional<QString> name;
        if (itemID) {
            if (const auto found = m_toolNamesByItemID.find(*itemID); found != m_toolNamesByItemID.end())
                name = found->second;
        }
        setState(VoiceAssistantState::usingTool(name));
        // From here the wait is measured by the tool limit, 12 s by default, instead of the 15 s
        // allowed for a silent response.
        scheduleToolRecovery(m_timings.toolExecutionTimeout, true);
    } else if (is("response.mcp_call.completed") || is("response.mcp_call.failed")) {
        handleCompletedToolResult();
    } else if (is("response.output_item.done")) {
        // Both fields are checked here because takeUpFunctionCall() dereferences them without a
        // test.
        if (itemType == QLatin1String("function_call") && stringOf(*item, "call_id") && stringOf(*item, "name")) {
            takeUpFunctionCall(*item);
        } else if (itemType == QLatin1String("mcp_call")) {
            if (itemID)
                m_toolNamesByItemID.erase(*itemID);
            // One call can get here twice, through "response.mcp_call.completed" and again through
            // its finished output item, so handleCompletedToolResult() must bear being repeated.
            handleCompletedToolResult();
        } else if (itemType == QLatin1String("message")) {
            markAssistantOutputStarted();
        }
    } else if (is("response.output_audio.delta")) {
        beginAssistantSpeaking();
    } else if (is("response.output_audio_transcript.delta")) {
        beginAssistantSpeaking();
        updateTranscript(itemID, QStringLiteral("assistant"), stringOf(event, "delta"), std::nullopt);
    } else if (is("response.output_audio_transcript.done")) {
        const std::optional<QString> transcript = stringOf(event, "transcript");
        updateTranscript(itemID, QStringLiteral("assistant"), std::nullopt, transcript);
        finalizeAssistant(itemID, transcript);
        setState(VoiceAssistantState::listening());
    } else if (is("response.done")) {
        handleResponseDone(objectOf(event, "response"));
    } else if (is("mcp_approval_request")) {
        requestMCPApproval(approvalSource, itemID);
    } else if (is("error")) {
        handleRealtimeError(event);
    }
}

// Marks a service tool as running. Until the call is reported over, handleResponseDone() keeps the
// tool state instead of judging the response silent.
void VoiceAssistantSessionModel::startMCPCall(const QString& itemID, const Json& item)
{
    if (m_requestedEndReason)
        return;
    // Another tool call is also a way of going on after the previous tool, so the deadline for
    // that no longer applies.
    if (m_isWaitingForToolContinuation)
        cancelToolContinuationDeadline();
    m_responseUsedMCP = true;
    m_mcpCallInFlight = true;
    m_completedToolResultPendingResponse = false;
    m_responseHasAssistantOutput = false;
    if (const auto name = stringOf(item, "name"))
        m_toolNamesByItemID[itemID] = voiceToolDisplayName(*name);
    // Read back from the map rather than from the item, so that a name stored earlier for this ID
    // is still shown when the item has none.
    std::optional<QString> shown;
    if (const auto found = m_toolNamesByItemID.find(itemID); found != m_toolNamesByItemID.end())
        shown = found->second;
    setState(VoiceAssistantState::usingTool(shown));
}

void VoiceAssistantSessionModel::takeUpFunctionCall(const Json& item)
{
    const QString callID = *stringOf(item, "call_id");
    const QString name = *stringOf(item, "name");
    // The same call may be delivered both plain and enveloped; the set lets each call ID run once.
    // The ID is recorded before the end check, so a refused call stays refused.
    if (!m_handledLiveToolCalls.insert(callID).second)
        return;
    // A call that arrives while the conversation is being ended starts
    // nothing on the service: the user has pressed End.
    if (!isActive() || m_requestedEndReason)
        return;
    JSONValue::Object arguments = decodeLiveToolArguments(stringOf(item, "arguments"));
    setState(VoiceAssistantState::usingTool(voiceToolDisplayName(name)));
    // The coroutine takes its arguments by value, since the event that `item` points into is gone
    // once handleData() returns.
    keep(executeLiveTool(callID, name, std::move(arguments), QStringLiteral("pending")));
}

void VoiceAssistantSessionModel::requestMCPApproval(const Json& source, const std::optional<QString>& itemID)
{
    // A card shown while the conversation is being ended could decide
    // nothing: the user pressed End.
    if (m_requestedEndReason)
        return;
    // The ID is sought in "approval_request_id", then "id", then the item ID. With none of them no
    // card is shown, as a decision could not be tied to a request.
    std::optional<QString> approvalID = stringOf(source, "approval_request_id");
    if (!approvalID)
        approvalID = stringOf(source, "id");
    if (!approvalID)
        approvalID = itemID;
    if (!approvalID)
        return;
    setApproval(VoiceToolApproval{*approvalID, stringOf(source, "server_label").value_or(QStringLiteral("Kestrane")),
                                  stringOf(source, "name").value_or(QStringLiteral("Proposed change")),
                                  stringOf(source, "arguments").value_or(QStringLiteral("{}"))});
    setState(VoiceAssistantState::awaitingApproval());
    // Mutes the transport only and leaves m_isMuted alone, so the user's own choice is not
    // overwritten while the card is up.
    m_transport->setMuted(true);
}

// Adds or extends the line with this ID. Deltas "Hel" and "lo" make "Hello"; a final "Hello."
// replaces the whole text and closes the line, after which late deltas are ignored. The signal is
// sent only when something changed.
void VoiceAssistantSessionModel::updateTranscript(const std::optional<QString>& id, const QString& role,
                                                  const std::optional<QString>& delta,
                                                  const std::optional<QString>& finalText)
{
    if (!id)
        return;
    auto line = std::find_if(m_transcript.begin(), m_transcript.end(),
                             [&id](const VoiceTranscriptLine& candidate) { return candidate.id == *id; });
    if (line == m_transcript.end()) {
        m_transcript.push_back(VoiceTranscriptLine{*id, role, finalText ? *finalText : delta.value_or(QString()),
                                                   finalText.has_value()});
        emit transcriptChanged();
        return;
    }
    if (finalText) {
        const VoiceTranscriptLine before = *line;
        line->text = *finalText;
        line->finalized = true;
        if (*line != before)
            emit transcriptChanged();
        return;
    }
    if (delta && !line->finalized && !delta->isEmpty()) {
        line->text += *delta;
        emit transcriptChanged();
    }
}

// Runs for every audio or transcript delta, so the latency is logged just once, behind
// m_reportedFirstAudio. Without a start time it is logged as 0.
void VoiceAssistantSessionModel::beginAssistantSpeaking()
{
    markAssistantOutputStarted();
    setState(VoiceAssistantState::assistantSpeaking());
    if (m_reportedFirstAudio)
        return;
    m_reportedFirstAudio = true;
    const qint64 elapsedMS = m_startedAt ? m_startedAt->msecsTo(m_environment.clock()) : 0;
    qCInfo(KestraneLog::assistant()).noquote()
        << QStringLiteral("Assistant voice first audio; time_to_first_audio_ms=%1").arg(elapsedMS);
}

// The single place that records that the assistant has answered: it settles the outstanding tool
// result and stops both the recovery and the continuation deadline.
void VoiceAssistantSessionModel::markAssistantOutputStarted()
{
    m_responseHasAssistantOutput = true;
    m_completedToolResultPendingResponse = false;
    cancelToolRecovery();
    cancelToolContinuationDeadline();
}

namespace {

// Stores the trimmed text under its ID and tells whether there was anything to store. A repeated
// ID replaces the text in its old position, so the list keeps the order of first arrival without
// duplicates. Missing or blank text changes nothing.
bool finalizeInto(std::vector<RealtimeTranscriptItem>& items, const std::optional<QString>& id,
                  const std::optional<QString>& transcript)
{
    if (!id || !transcript)
        return false;
    const QString trimmed = transcript->trimmed();
    if (trimmed.isEmpty())
        return false;
    auto found = std::find_if(items.begin(), items.end(),
                              [&id](const RealtimeTranscriptItem& item) { return item.itemId == *id; });
    if (found != items.end())
        found->transcript = trimmed;
    else
        items.push_back(RealtimeTranscriptItem{*id, trimmed});
    return true;
}

} // namespace

void VoiceAssistantSessionModel::finalizeUser(const std::optional<QString>& id, const std::optional<QString>& transcript)
{
    if (finalizeInto(m_finalizedUsers, id, transcript))
        persistReadyPairs();
}

void VoiceAssistantSessionModel::finalizeAssistant(const std::optional<QString>& id,
                                                   const std::optional<QString>& transcript)
{
    if (finalizeInto(m_finalizedAssistants, id, transcript))
        persistReadyPairs();
}

// Decides whether a finished response really answered. The order of the checks matters: failure
// first, then a running tool, an awaited continuation, an unanswered tool result and plain
// silence. Only a response with output returns to listening.
void VoiceAssistantSessionModel::handleResponseDone(const Json* response)
{
    // While an approval card is open the conversation waits for the user, so the end of the
    // response is not judged at all.
    if (m_approval)
        return;
    m_activeResponseIsDone = true;
    const std::optional<QString> status = response ? stringOf(*response, "status") : std::nullopt;
    if (status == QLatin1String("failed") || status == QLatin1String("incomplete")) {
        fail(QStringLiteral("Kestrane could not finish that response. Please try again."));
        return;
    }
    if (m_mcpCallInFlight) {
        setState(VoiceAssistantState::usingTool(std::nullopt));
        return;
    }
    const bool userSpeaking = m_state.kind == VoiceAssistantState::Kind::userSpeaking;
    if (m_isWaitingForToolContinuation && !m_responseHasAssistantOutput) {
        const std::optional<QString> responseID = response ? stringOf(*response, "id") : std::nullopt;
        // The response that called the tool also ends, and that is no failed continuation. With
        // source "r1", the end of "r1" is ignored, while an "r2" that ends without output fails
        // the conversation, unless it was cancelled because the user spoke.
        if (responseID == m_toolContinuationSourceResponseID)
            return;
        if (status == QLatin1String("cancelled") && userSpeaking)
            return;
        fail(QStringLiteral("Kestrane did not finish after using a tool. Please try again."));
        return;
    }
    if (m_completedToolResultPendingResponse && !m_responseHasAssistantOutput && !userSpeaking) {
        setState(VoiceAssistantState::thinking());
        // The response is already over, so recovery starts without delay and has nothing to
        // cancel.
        scheduleToolRecovery(0ms, false);
        return;
    }
    if (!m_responseHasAssistantOutput && !userSpeaking) {
        setState(VoiceAssistantState::thinking());
        // A recovery already under way is left to finish; scheduling another for its silent
        // response could repeat without end.
        if (!m_isRecoveringToolResponse)
            scheduleToolRecovery(100ms, false);
        return;
    }
    // When the user has begun to speak over the answer, the state stays userSpeaking.
    if (!userSpeaking) {
        cancelToolRecovery();
        setState(VoiceAssistantState::listening());
    }
}

// Errors that name no client event, or one that recovery did not send, end the conversation.
// Erasing an ID as it is matched means each recovery event excuses one error at most.
void VoiceAssistantSessionModel::handleRealtimeError(const Json& event)
{
    const Json* error = objectOf(event, "error");
    const std::optional<QString> eventID = error ? stringOf(*error, "event_id") : std::nullopt;
    if (!eventID) {
        fail(QStringLiteral("The voice session encountered an error. Please try again."));
        return;
    }
    // A refused cancel is harmless: the response may have ended before the request arrived.
    if (m_recoveryCancelEventIDs.erase(*eventID))
        return;
    if (!m_recoveryCreateEventIDs.erase(*eventID)) {
        fail(QStringLiteral("The voice session encountered an error. Please try again."));
        return;
    }
    // The refused create came while a response is still running, which may yet bring the
    // continuation; the deadline covers the case where it does not.
    if (m_isWaitingForToolContinuation && !m_activeResponseIsDone)
        return;
    fail(QStringLiteral("Kestrane could not resume after using a tool. Please try again."));
}

} // namespace KestraneMac
