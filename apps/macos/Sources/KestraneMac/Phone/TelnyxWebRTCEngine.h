#pragma once

#include <KestraneMac/Phone/CallBridgeEngine.h>

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace KestraneWebPage {
class HiddenWebPage;
}

namespace KestraneMac {

// The call page ("CallBridge/call-bridge.html" of the resource bundle) in a
// hidden web page. Commands sent before the page reported "ready" wait and go
// in order once it does; with the page missing, every command is dropped and
// "connect" is answered at once with a connection error "harness_missing".
class TelnyxWebRTCEngine final : public QObject, public CallBridgeEngine {
    Q_OBJECT

public:
    // The page of the resource bundle found from searchRoots (the default
    // roots when none are given).
    explicit TelnyxWebRTCEngine(std::optional<QStringList> searchRoots = std::nullopt, QObject* parent = nullptr);
    // The longest page log text that reaches our log.
    static constexpr int maximumLogLength = 2000;
    ~TelnyxWebRTCEngine() override;

    // The page's connect, not QObject's.
    using CallBridgeEngine::connect;

    void setOnEvent(EventHandler handler) override;
    void send(const QString& command, const std::optional<KestraneFoundation::Json>& payload = std::nullopt) override;

    bool isHarnessReady() const { return m_isHarnessReady; }
    bool harnessFailed() const { return m_harnessFailed; }
    // The hidden page, made by the first command; null before it.
    KestraneWebPage::HiddenWebPage* page() const { return m_page; }

    // One message of the page, as JSON text: handled by the message table.
    void receive(const QString& json);
    // The event a page message means; none for one to ignore.
    static std::optional<TelnyxBridgeEvent> eventFromMessage(const KestraneFoundation::Json& message);

private:
    void deliver(const TelnyxBridgeEvent& event);
    void openPage();

    QUrl m_pageURL;
    KestraneWebPage::HiddenWebPage* m_page = nullptr;
    EventHandler m_onEvent;
    bool m_isHarnessReady = false;
    bool m_harnessFailed = false;
    std::optional<TelnyxBridgeEvent> m_pendingInitEvent;
    QStringList m_queuedCommands;
};

} // namespace KestraneMac
