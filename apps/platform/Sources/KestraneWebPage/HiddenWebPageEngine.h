#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// What a hidden web page's engine offers and reports. The engine (Qt WebEngine,
// and with it Chromium, Qt Quick and QML) lives in a module of its own that is
// loaded when the first page is made, so that a start that shows no page never
// loads it.

namespace KestraneWebPage {

struct HiddenWebPageEvents {
    std::function<void(const QString& handler, const QString& json)> messageReceived;
    std::function<void(const QString& error)> scriptFailed;
    std::function<void(bool ok)> loadFinished;
};

class HiddenWebPageEngine {
public:
    using Completion = std::function<void(const std::optional<QString>& error)>;

    virtual ~HiddenWebPageEngine() = default;
    virtual void load(const QUrl& url) = 0;
    virtual void runScript(const QString& script) = 0;
    virtual void evaluate(const QString& script, Completion completion) = 0;
};

// The module's one exported function, by this name: makes an engine whose
// events go to `events`. Owned by the caller.
using HiddenWebPageEngineFactory = HiddenWebPageEngine* (*)(HiddenWebPageEvents events);
inline constexpr char hiddenWebPageEngineFactoryName[] = "kestraneMakeHiddenWebPageEngine";

} // namespace KestraneWebPage
