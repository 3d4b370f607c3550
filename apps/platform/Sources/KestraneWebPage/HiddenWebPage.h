#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QUrl;

namespace KestraneWebPage {

class HiddenWebPageEngine;

// A web page that runs without being shown: the call and voice pages. The
// page posts messages to named handlers with
//   window.kestraneHost.postMessage("<handler>", <any JSON value>)
// or window.webkit.messageHandlers.<handler>.postMessage(<any JSON value>),
// which arrive in order as messageReceived(handler, JSON text); messages posted
// before the host's channel is up are kept and sent once it is. Only the main
// frame has these functions. Scripts run in the page's own world; one that
// throws reports scriptFailed, or its own completion. The page may use the
// microphone without a prompt, from its own origin only, and never the camera;
// it cannot navigate away from the page it was given. It keeps nothing on disk
// (a private profile).
//
// The web engine is loaded with the first page (HiddenWebPageEngine.h). When it
// cannot be loaded, a load finishes with false, scripts report scriptFailed and
// evaluations complete with the reason.
class HiddenWebPage : public QObject {
    Q_OBJECT

public:
    explicit HiddenWebPage(QObject* parent = nullptr);
    ~HiddenWebPage() override;

    void load(const QUrl& url);
    // Evaluates the script; its result is dropped.
    void runScript(const QString& script);
    // Evaluates "void (" + script + ")" and then calls `completion` with none,
    // or with the error's description when the script threw or did not parse.
    using Completion = std::function<void(const std::optional<QString>& error)>;
    void evaluate(const QString& script, Completion completion);

    // Why the web engine could not be loaded; empty when it was.
    static QString engineUnavailableReason();

Q_SIGNALS:
    void messageReceived(const QString& handler, const QString& json);
    void scriptFailed(const QString& error);
    void loadFinished(bool ok);

private:
    std::unique_ptr<HiddenWebPageEngine> m_engine;
};

} // namespace KestraneWebPage
