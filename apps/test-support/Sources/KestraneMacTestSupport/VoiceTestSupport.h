/*
 * Stands in for both ends of a realtime voice conversation. The transport writes its commands into
 * a Log shared with the test, and the test sends events back through the handler kept in that same
 * Log. The service notes a request first, then passes a gate if the call has one, and only then
 * asks the test's function for the outcome. A test can therefore look at a request, or replace the
 * answer, while the call is still held.
 */
#pragma once
// A voice page the test scripts and a voice service that records what it is
// asked and answers as the test says, optionally holding an answer until the
// test lets it go.
#include <KestraneMac/Assistant/VoiceRealtimeTransporting.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Models/RealtimeVoiceRecords.h>
#include <KestraneMac/Networking/VoiceAssistantAPIProviding.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Cancellation.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace KestraneMacTests {

class ScriptedVoiceTransport final : public KestraneMac::VoiceRealtimeTransporting {
public:
    // What the model sent, shared with the test after the model took the transport.
    struct Log {
        // "start", "activateMicrophone", "applyAnswer <sdp>", "send", "setMuted true|false",
        // "releaseMicrophone", "close".
        std::vector<QString> commands;
        // Filled only by send(), together with a "send" entry in commands, so the first event here
        // belongs to the first "send" there, and so on.
        std::vector<KestraneFoundation::Json> events;
        EventHandler handler;
        // Raised to the first handler, as a missing page does.
        std::optional<KestraneMac::VoiceBridgeEvent> pendingEvent;

        // An event delivered while no handler is set is dropped, not queued; pendingEvent is the
        // one that waits for a handler.
        void deliver(const KestraneMac::VoiceBridgeEvent& event)
        {
            if (handler)
                handler(event);
        }
        void realtime(const KestraneFoundation::Json& event)
        {
            // The byte array is built with an explicit length and copies the characters, so it
            // stays valid after text goes out of scope.
            const std::string text = event.dump();
            deliver(KestraneMac::VoiceBridgeEvent::realtime(QByteArray(text.data(), qsizetype(text.size()))));
        }
        std::vector<QString> eventTypes() const
        {
            std::vector<QString> types;
            // An event without a type adds an empty string, which keeps the positions here equal
            // to those in events.
            for (const auto& event : events)
                types.push_back(QString::fromStdString(event.value("type", std::string())));
            return types;
        }
        // Compares whole entries, so arguments count: "setMuted true" finds only the muting calls,
        // and a bare "applyAnswer" finds nothing because the SDP is part of the entry.
        int count(const QString& command) const { return int(std::count(commands.begin(), commands.end(), command)); }
    };

    explicit ScriptedVoiceTransport(std::shared_ptr<Log> log) : m_log(std::move(log)) {}

    void setOnEvent(EventHandler handler) override
    {
        // The handler is stored before the pending event is raised, so whatever that event sets
        // off already finds it in the Log. std::exchange empties pendingEvent before the call, so
        // a later handler does not get the event again; an empty handler leaves it waiting. The
        // call happens inside setOnEvent, before it returns.
        m_log->handler = std::move(handler);
        if (m_log->handler && m_log->pendingEvent)
            m_log->handler(*std::exchange(m_log->pendingEvent, std::nullopt));
    }
    void start() override { m_log->commands.push_back(QStringLiteral("start")); }
    void activateMicrophone() override { m_log->commands.push_back(QStringLiteral("activateMicrophone")); }
    void applyAnswer(const QString& sdp) override { m_log->commands.push_back(QStringLiteral("applyAnswer ") + sdp); }
    void send(const KestraneFoundation::Json& event) override
    {
        m_log->commands.push_back(QStringLiteral("send"));
        m_log->events.push_back(event);
    }
    void setMuted(bool muted) override
    {
        m_log->commands.push_back(muted ? QStringLiteral("setMuted true") : QStringLiteral("setMuted false"));
    }
    void releaseMicrophone() override { m_log->commands.push_back(QStringLiteral("releaseMicrophone")); }
    void close() override { m_log->commands.push_back(QStringLiteral("close")); }

private:
    std::shared_ptr<Log> m_log;
};

// Lets calls through while open; a closed gate holds them until opened.
struct VoiceCallGate {
    bool open = true;
    // Calls now inside pass(). With the gate closed, a test can wait for this to reach 1 to know
    // that a call has arrived before it opens the gate.
    int waiting = 0;
    QCoro::Task<void> pass()
    {
        ++waiting;
        // Looks at open again about every millisecond, and only an open gate ends the loop. The
        // gate must outlive the calls it holds, since they read it after each sleep. An open gate
        // is passed without any sleep.
        while (!open)
            co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(1));
        --waiting;
    }
};

class RecordingVoiceAPI final : public KestraneMac::VoiceAssistantAPIProviding {
public:
    struct Save {
        QString threadID;
        KestraneMac::RealtimeExchangeRequest exchange;
        QString key;
        // The only part of the request context that is kept.
        std::optional<QString> boundAccountID;
    };

    std::vector<std::pair<QString, QString>> offers; // thread, offer
    std::vector<KestraneMac::LiveToolCallRequest> toolRequests;
    std::vector<Save> saves;
    int refreshes = 0;
    VoiceCallGate sessionGate;
    VoiceCallGate toolGate;

    // Called after sessionGate has let the call through, so the function in place at that moment
    // gives the answer.
    std::function<KestraneMac::RealtimeSessionResponse()> sessionAnswer = [] {
        return KestraneMac::RealtimeSessionResponse{QStringLiteral("s1"), QStringLiteral("v=0 answer"), {}, 900};
    };
    std::function<KestraneMac::LiveToolCallResponse(const KestraneMac::LiveToolCallRequest&)> toolAnswer =
        [](const KestraneMac::LiveToolCallRequest&) {
            KestraneMac::LiveToolCallResponse answer;
            answer.status = QStringLiteral("completed");
            answer.output = QStringLiteral(R"({"ok":true})");
            return answer;
        };
    // Throws to fail an attempt.
    std::function<void(const Save&)> saveOutcome = [](const Save&) {};

    QCoro::Task<KestraneMac::RealtimeSessionResponse> agentCreateLiveSession(QString threadID, QString offerSDP,
                                                                             KestraneFoundation::RequestContext) override
    {
        offers.emplace_back(threadID, offerSDP);
        co_await sessionGate.pass();
        co_return sessionAnswer();
    }
    QCoro::Task<KestraneMac::LiveToolCallResponse> agentExecuteLiveTool(QString, KestraneMac::LiveToolCallRequest request,
                                                                        KestraneFoundation::RequestContext) override
    {
        toolRequests.push_back(request);
        co_await toolGate.pass();
        co_return toolAnswer(request);
    }
    QCoro::Task<KestraneMac::RealtimeExchangeResponse> agentSaveRealtimeExchange(QString threadID,
                                                                                 KestraneMac::RealtimeExchangeRequest exchange,
                                                                                 QString key,
                                                                                 KestraneFoundation::RequestContext context) override
    {
        // Recorded before saveOutcome runs, so a failed attempt is kept too: one that throws and a
        // retry that succeeds leave two entries, whose keys can be compared.
        saves.push_back(Save{threadID, exchange, key, context.boundAccountID});
        saveOutcome(saves.back());
        co_return KestraneMac::RealtimeExchangeResponse{QStringLiteral("turn"), QStringLiteral("saved"), false};
    }
    QCoro::Task<void> refreshAuthorization(KestraneFoundation::RequestContext) override
    {
        ++refreshes;
        co_return;
    }
};

} // namespace KestraneMacTests
