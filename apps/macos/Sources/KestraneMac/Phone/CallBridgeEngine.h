#pragma once

#include <KestraneMac/Models/TelnyxBridgeEvents.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace KestraneMac {

// The phone's link to its call page: commands go to the page's
// window.KestraneCallBridge, the page's reports come back as events. The
// coordinator owns one; tests give it a scripted one.
class CallBridgeEngine {
public:
    using EventHandler = std::function<void(const TelnyxBridgeEvent&)>;

    virtual ~CallBridgeEngine() = default;

    // Where events go from now on. An event the engine raised before any
    // handler was installed (its page is missing) is delivered to the first
    // handler once, within this call.
    virtual void setOnEvent(EventHandler handler) = 0;
    // window.KestraneCallBridge.<command>(<payload as JSON>); never fails
    // towards the caller.
    virtual void send(const QString& command, const std::optional<KestraneFoundation::Json>& payload = std::nullopt) = 0;

    // "connect" with {"login", "password"}.
    void connect(const QString& sipUsername, const QString& sipPassword);
    // "call" with {"destination", "callerName", "callerNumber", "customHeaders": [{"name", "value"}...]}.
    void call(const QString& destination, const QString& callerName, const QString& callerNumber,
              const std::vector<std::pair<QString, QString>>& customHeaders);
};

} // namespace KestraneMac
