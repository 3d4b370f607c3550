#pragma once

#include <KestraneFoundation/Cancellation.h>

#include <QCoroTask>
#include <QString>

#include <stop_token>

namespace KestraneMac {

struct LiveToolCallRequest;
struct LiveToolCallResponse;
struct RealtimeExchangeRequest;
struct RealtimeExchangeResponse;
struct RealtimeSessionResponse;

// The service calls of a voice session; KestraneAPIClient answers them.
class VoiceAssistantAPIProviding {
public:
    VoiceAssistantAPIProviding() = default;
    VoiceAssistantAPIProviding(const VoiceAssistantAPIProviding&) = delete;
    VoiceAssistantAPIProviding& operator=(const VoiceAssistantAPIProviding&) = delete;
    virtual ~VoiceAssistantAPIProviding() { m_lifetime.request_stop(); }

    // Stopped when this service goes away: work that may outlive it (a save
    // waiting to try again) checks it before every call and waits on it.
    std::stop_token lifetime() const { return m_lifetime.get_token(); }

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

private:
    std::stop_source m_lifetime;
};

} // namespace KestraneMac
