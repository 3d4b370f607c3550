#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWebEnginePage;
class QWebEngineProfile;

namespace KestraneWebPage {

class HiddenWebPageHost;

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

    QWebEnginePage* page() const { return m_page; }

Q_SIGNALS:
    void messageReceived(const QString& handler, const QString& json);
    void scriptFailed(const QString& error);
    void loadFinished(bool ok);

private:
    bool isPageOrigin(const QUrl& origin) const;

    QUrl m_url;
    QWebEngineProfile* m_profile = nullptr;
    QWebEnginePage* m_page = nullptr;
    HiddenWebPageHost* m_host = nullptr;
};

} // namespace KestraneWebPage
