#pragma once

#include <KestraneFoundation/Cancellation.h>

#include <QCoroTask>
#include <QString>

namespace KestraneMac {

struct LiveToolCallRequest;
struct LiveToolCallResponse;
struct RealtimeExchangeRequest;
struct RealtimeExchangeResponse;
struct RealtimeSessionResponse;

// The service calls of a voice session; KestraneAPIClient answers them.
class VoiceAssistantAPIProviding {
public:
    virtual ~VoiceAssistantAPIProviding() = default;

    virtual QCoro::Task<RealtimeSessionResponse> agentCreateLiveSession(QString threadID, QString offerSDP,
                                                                        KestraneFoundation::RequestContext context = {}) = 0;
    virtual QCoro::Task<LiveToolCallResponse> agentExecuteLiveTool(QString threadID, LiveToolCallRequest request,
                                                                   KestraneFoundation::RequestContext context = {}) = 0;
    virtual QCoro::Task<RealtimeExchangeResponse> agentSaveRealtimeExchange(QString threadID, RealtimeExchangeRequest exchange,
                                                                            QString idempotencyKey,
                                                                            KestraneFoundation::RequestContext context = {}) = 0;
    // Renews the signed-in session after the service refused its token; the
    // exchange saves do not do it on their own.
    virtual QCoro::Task<void> refreshAuthorization(KestraneFoundation::RequestContext context = {}) = 0;
};

} // namespace KestraneMac
