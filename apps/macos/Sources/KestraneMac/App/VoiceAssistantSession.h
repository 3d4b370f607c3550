#pragma once
// A voice conversation on an assistant thread, as the assistant surfaces see
// it. The realtime voice subsystem brings the session model; until then the
// application passes a factory that makes none.
#include <KestraneMac/Assistant/VoiceAssistantState.h>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace KestraneMac {

class VoiceAssistantAPIProviding;

// The session model: built idle in `connecting`, started by the voice sheet.
class VoiceAssistantSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(KestraneMac::VoiceAssistantState state READ state NOTIFY stateChanged)
public:
    using QObject::QObject;
    virtual void start() = 0;
    // Stores what is ready, closes the conversation and moves to `ended`.
    virtual QCoro::Task<void> end(QString reason) = 0;
    virtual VoiceAssistantState state() const = 0;
signals:
    void stateChanged();
};

// What a session model is built with: the thread, the service, no injected
// transport or observer, and the conversation's timings.
struct VoiceAssistantSessionSettings {
    QString threadID;
    VoiceAssistantAPIProviding* api = nullptr;
    std::optional<std::chrono::milliseconds> toolCompletionGracePeriod;
    std::optional<std::chrono::milliseconds> toolExecutionTimeout;
    std::optional<std::chrono::milliseconds> responseSilenceTimeout;
    std::optional<std::chrono::milliseconds> recoveryRestartDelay;
    std::optional<std::chrono::milliseconds> toolContinuationTimeout;
};

using VoiceAssistantSessionFactory =
    std::function<std::unique_ptr<VoiceAssistantSession>(const VoiceAssistantSessionSettings& settings)>;

} // namespace KestraneMac
