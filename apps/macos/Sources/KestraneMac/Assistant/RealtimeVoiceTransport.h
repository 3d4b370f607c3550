#pragma once
// The voice page in a hidden web page: commands are script calls on
// window.KestraneVoiceBridge, queued until the page reports "ready"; the
// page's messages to "kestraneVoice" become events, delivered synchronously.
#include <KestraneMac/Assistant/VoiceRealtimeTransporting.h>

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace KestraneWebPage {
class HiddenWebPage;
}

namespace KestraneMac {

// Scripts waiting for the page: queued until it is ready, run at once after.
struct VoiceBridgeCommandBuffer {
    bool isReady = false;
    QStringList queuedScripts;

    // The scripts to run now.
    QStringList submit(const QString& script);
    bool operator==(const VoiceBridgeCommandBuffer&) const = default;
};

class RealtimeVoiceTransport final : public QObject, public VoiceRealtimeTransporting {
    Q_OBJECT

public:
    // The environment variable naming another resource root: a local folder
    // holding the resource bundle, or a loopback address serving the page.
    static constexpr const char* resourceRootVariable = "KESTRANE_VOICE_BRIDGE_RESOURCE_ROOT";

    // Loads the page from the resource bundle, or from `page` when given.
    explicit RealtimeVoiceTransport(std::optional<QUrl> page = std::nullopt, QObject* parent = nullptr);
    ~RealtimeVoiceTransport() override;

    // Where the page comes from: the root override when set and acceptable,
    // else the application's resource bundle; none when it is missing.
    static std::optional<QUrl> pageLocation();

    void setOnEvent(EventHandler handler) override;
    void start() override;
    void activateMicrophone() override;
    void applyAnswer(const QString& answerSDP) override;
    void send(const KestraneFoundation::Json& event) override;
    void setMuted(bool muted) override;
    void releaseMicrophone() override;
    void close() override;

    KestraneWebPage::HiddenWebPage& page() const { return *m_page; }
    bool harnessFailed() const { return m_harnessFailed; }

private:
    void submit(const QString& script);
    void evaluate(const QString& script);
    void receive(const QString& handler, const QString& json);
    void deliver(const VoiceBridgeEvent& event);

    KestraneWebPage::HiddenWebPage* m_page = nullptr;
    EventHandler m_onEvent;
    bool m_harnessFailed = false;
    std::optional<VoiceBridgeEvent> m_pendingInitEvent;
    VoiceBridgeCommandBuffer m_commandBuffer;
};

} // namespace KestraneMac
