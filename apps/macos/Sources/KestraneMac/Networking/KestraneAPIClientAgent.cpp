// Assistant threads, runs, approvals, the per-note assistant and the voice
// calls of KestraneAPIClient.
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneMac/Models/AgentRuns.h>
#include <KestraneMac/Models/AgentThreads.h>
#include <KestraneMac/Models/AgentToolCards.h>
#include <KestraneMac/Models/ArtifactAssistantRecords.h>
#include <KestraneMac/Models/RealtimeVoiceRecords.h>
#include <KestraneMac/Networking/APIPath.h>
#include <KestraneMac/Networking/CaptureRequestScope.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>

#include <KestraneFoundation/UUIDText.h>

#include <QPointer>

namespace KestraneMac {

using KestraneFoundation::RequestContext;

namespace {

// T: the thread's own path; the id is one segment, "/" included.
APIPath agentThreadPath(const QString& threadID)
{
    APIPath path(QStringLiteral("/api/v4/agent/threads"));
    path.segment(threadID);
    return path;
}

// Extends the thread path, so both ids stay single segments: "t1" and "r1" give
// /api/v4/agent/threads/t1/runs/r1. Callers append the action, such as "continue", as a further
// literal.
APIPath agentRunPath(const QString& threadID, const QString& runID)
{
    APIPath path = agentThreadPath(threadID);
    path.literal(QStringLiteral("runs")).segment(runID);
    return path;
}

// Takes the context by value so that callers finished with theirs can move it in. Only the context
// is set; the other options keep their defaults.
APIRequestOptions agentOptions(RequestContext context)
{
    APIRequestOptions options;
    options.context = std::move(context);
    return options;
}

// Sent once as built: no refresh on 401, and the decoder's own error for an
// answer that does not read, so a keyed call is never sent twice by us.
QCoro::Task<QByteArray> agentDirectCall(KestraneAPIClient& client, QString path, QByteArray method,
                                        std::optional<QByteArray> body, std::optional<QString> idempotencyKey,
                                        RequestContext context)
{
    // The context is passed on without a move because perform needs it again below. The client is
    // held by reference across both suspensions, so it has to outlive this call, whereas the other
    // arguments are owned by the coroutine frame.
    APIRequest request = co_await client.makeRequest(std::move(path), std::move(method), true, context);
    // Without a key the header is left out altogether, as for agentDeleteThread.
    if (idempotencyKey)
        request.setHeader("Idempotency-Key", idempotencyKey->toUtf8());
    // Body and Content-Type are set together. A POST without a body, as agentContinueRun sends,
    // therefore gets no JSON content type from here.
    if (body) {
        request.body = std::move(*body);
        request.setHeader("Content-Type", "application/json");
    }
    const APIResponse response = co_await client.perform(std::move(request), context);
    // Has to come before the return: callers decode the bytes straight away, and an answer refused
    // here by an exception does not reach their decoders as if it were a result. Its return value
    // is not looked at.
    KestraneAPIClient::validate(response);
    co_return response.body;
}

} // namespace

QCoro::Task<AgentThreadListResponse> KestraneAPIClient::agentListThreads(RequestContext context)
{
    co_return co_await request<AgentThreadListResponse>(QStringLiteral("/api/v4/agent/threads"), "GET",
                                                        agentOptions(std::move(context)));
}

// Goes through documentRequest, which is addressed to a particular account, so the account is
// looked up first. With none, the call ends in missingAuthToken before the capabilities request is
// made. The answer comes back as raw bytes and is decoded here, not by request<T>.
QCoro::Task<AgentCapabilitiesResponse> KestraneAPIClient::agentCapabilities(RequestContext context)
{
    const std::optional<QString> account = co_await accountIdentifier();
    if (!account)
        throw KestraneAPIError::missingAuthToken();
    QString path = QStringLiteral("/api/v4/agent/capabilities");
    const QByteArray answer = co_await documentRequest(*account, std::move(path), QStringLiteral("GET"), std::nullopt,
                                                       std::move(context));
    co_return KestraneFoundation::decodeJSONBytes<AgentCapabilitiesResponse>(answer);
}

// The flag changes only the verb: false sends GET and true sends POST to the same path, neither
// with a body. GET is a plain read in HTTP, so pass true only where a change on the service is
// acceptable.
QCoro::Task<ArtifactAssistantSuggestionsDTO> KestraneAPIClient::artifactAssistantSuggestions(QString artifactID, bool ensure,
                                                                                             RequestContext context)
{
    APIPath path(QStringLiteral("/api/v3/artifacts"));
    path.segment(artifactID).literal(QStringLiteral("assistant-suggestions"));
    co_return co_await request<ArtifactAssistantSuggestionsDTO>(path.text(), ensure ? "POST" : "GET",
                                                                agentOptions(std::move(context)));
}

// The operation id travels as the Idempotency-Key header, not in the body. A caller repeating the
// same start should pass the same id, since a new id presents it to the service as a different
// operation.
QCoro::Task<ArtifactAssistantStartResponseDTO> KestraneAPIClient::startArtifactConversation(ArtifactAssistantStartDTO body,
                                                                                            QString operationID,
                                                                                            RequestContext context)
{
    QByteArray encoded = KestraneFoundation::encodeJSONBytes(body);
    const QByteArray answer = co_await agentDirectCall(*this, QStringLiteral("/api/v4/agent/conversations/start"), "POST",
                                                       std::move(encoded), std::move(operationID), std::move(context));
    co_return KestraneFoundation::decodeJSONBytes<ArtifactAssistantStartResponseDTO>(answer);
}

QCoro::Task<AgentThreadSummary> KestraneAPIClient::agentCreateThread(QString source, bool privateToMeeting,
                                                                     RequestContext context)
{
    AgentCreateThreadRequest body = AgentCreateThreadRequest::forSurface(std::move(source), privateToMeeting);
    co_return co_await request<AgentThreadSummary>(QStringLiteral("/api/v4/agent/threads"), "POST", std::move(body),
                                                   agentOptions(std::move(context)));
}

QCoro::Task<AgentThreadView> KestraneAPIClient::agentGetThread(QString threadID, RequestContext context)
{
    const QString path = agentThreadPath(threadID).text();
    co_return co_await request<AgentThreadView>(path, "GET", agentOptions(std::move(context)));
}

// Success means only that the answer passed validate in agentDirectCall; the returned bytes are
// dropped undecoded. No key and no body are sent.
QCoro::Task<void> KestraneAPIClient::agentDeleteThread(QString threadID, RequestContext context)
{
    QString path = agentThreadPath(threadID).text();
    co_await agentDirectCall(*this, std::move(path), "DELETE", std::nullopt, std::nullopt, std::move(context));
}

// The caller supplies the key, so it can keep it and present a repeated message under the same
// one. The text is wrapped as a typed message and encoded here, because agentDirectCall takes
// finished bytes.
QCoro::Task<AgentStartRunResponse> KestraneAPIClient::agentStartRun(QString threadID, QString text, QString idempotencyKey,
                                                                    RequestContext context)
{
    QString path = agentThreadPath(threadID).literal(QStringLiteral("runs")).text();
    QByteArray body = KestraneFoundation::encodeJSONBytes(AgentStartRunRequest::typedMessage(std::move(text)));
    const QByteArray answer = co_await agentDirectCall(*this, std::move(path), "POST", std::move(body),
                                                       std::move(idempotencyKey), std::move(context));
    co_return KestraneFoundation::decodeJSONBytes<AgentStartRunResponse>(answer);
}

QCoro::Task<AgentStartRunResponse> KestraneAPIClient::agentContinueRun(QString threadID, QString runID,
                                                                       RequestContext context)
{
    QString path = agentRunPath(threadID, runID).literal(QStringLiteral("continue")).text();
    // Unlike agentStartRun, the key is made here and not handed out, so two calls for the same run
    // carry two different keys. The run is named by the path alone, which is why no body goes
    // along.
    QString key = KestraneFoundation::upperUUIDString(KestraneFoundation::makeUUID());
    const QByteArray answer =
        co_await agentDirectCall(*this, std::move(path), "POST", std::nullopt, std::move(key), std::move(context));
    co_return KestraneFoundation::decodeJSONBytes<AgentStartRunResponse>(answer);
}

// All decisions for the run go out in one request, in the order given. An empty list is not
// filtered out here and is sent like any other.
QCoro::Task<AgentApprovalResponse> KestraneAPIClient::agentSubmitApprovals(QString threadID, QString runID,
                                                                           std::vector<AgentApprovalDecision> decisions,
                                                                           RequestContext context)
{
    const QString path = agentRunPath(threadID, runID).literal(QStringLiteral("approvals")).text();
    AgentApprovalRequest body{std::move(decisions)};
    co_return co_await request<AgentApprovalResponse>(path, "POST", std::move(body), agentOptions(std::move(context)));
}

QCoro::Task<RealtimeSessionResponse> KestraneAPIClient::agentCreateLiveSession(QString threadID, QString offerSDP,
                                                                               RequestContext context)
{
    // This literal brings its own "/" and adds two path parts. It must not go through segment,
    // which would treat the slash as part of a single id.
    const QString path = agentThreadPath(threadID).literal(QStringLiteral("live/sessions")).text();
    RealtimeSessionRequest body{std::move(offerSDP)};
    co_return co_await request<RealtimeSessionResponse>(path, "POST", std::move(body), agentOptions(std::move(context)));
}

QCoro::Task<LiveToolCallResponse> KestraneAPIClient::agentExecuteLiveTool(QString threadID, LiveToolCallRequest request,
                                                                          RequestContext context)
{
    const QString path = agentThreadPath(threadID).literal(QStringLiteral("live/tools")).text();
    // The parameter named request hides the member template of that name, so the call needs this->
    // to compile.
    co_return co_await this->request<LiveToolCallResponse>(path, "POST", std::move(request), agentOptions(std::move(context)));
}

// Keyed by the caller like agentStartRun: saving the same exchange again should reuse its key, and
// a different exchange needs a new one.
QCoro::Task<RealtimeExchangeResponse> KestraneAPIClient::agentSaveRealtimeExchange(QString threadID,
                                                                                   RealtimeExchangeRequest exchange,
                                                                                   QString idempotencyKey,
                                                                                   RequestContext context)
{
    QString path = agentThreadPath(threadID).literal(QStringLiteral("realtime/exchanges")).text();
    QByteArray body = KestraneFoundation::encodeJSONBytes(exchange);
    const QByteArray answer = co_await agentDirectCall(*this, std::move(path), "POST", std::move(body),
                                                       std::move(idempotencyKey), std::move(context));
    co_return KestraneFoundation::decodeJSONBytes<RealtimeExchangeResponse>(answer);
}

QCoro::Task<void> KestraneAPIClient::refreshAuthorization(RequestContext context)
{
    // Never renews the session of an account the caller is not bound to.
    const QPointer<KestraneAPIClient> self(this);
    // The lookup may suspend, and the client can be destroyed meanwhile. QPointer then turns null,
    // so it is tested before refreshSession touches the object, and the caller gets a
    // CancellationError.
    const std::optional<QString> account = co_await accountIdentifier();
    if (!self)
        throw CancellationError();
    // Must stay ahead of refreshSession, since a mismatch has to stop the call by throwing before
    // any renewal starts. The context is still whole here; it is moved away only in the next step.
    CaptureRequestScope::validate(context, account);
    co_await refreshSession(std::move(context));
}

} // namespace KestraneMac
