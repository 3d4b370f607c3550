#pragma once
// How a voice session drives its page; the hidden page is one transport,
// tests script another.
#include <KestraneMac/Assistant/VoiceBridgeEvent.h>

#include <functional>

namespace KestraneMac {

class VoiceRealtimeTransporting {
public:
    using EventHandler = std::function<void(const VoiceBridgeEvent&)>;
    virtual ~VoiceRealtimeTransporting() = default;

    // An event raised before anyone listened reaches the first handler set,
    // inside this call.
    virtual void setOnEvent(EventHandler handler) = 0;

    virtual void start() = 0;
    virtual void activateMicrophone() = 0;
    virtual void applyAnswer(const QString& answerSDP) = 0;
    virtual void send(const KestraneFoundation::Json& event) = 0;
    virtual void setMuted(bool muted) = 0;
    // Stops the microphone for good, also one granted later, while the page
    // stays connected; only a new start() takes it again.
    virtual void releaseMicrophone() = 0;
    virtual void close() = 0;
};

} // namespace KestraneMac
