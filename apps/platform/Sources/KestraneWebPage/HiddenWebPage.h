#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QWebEnginePage;
class QWebEngineProfile;

namespace KestraneWebPage {

class HiddenWebPageHost;

// A web page that runs without being shown: the call page of the softphone.
// The page posts messages to named handlers with
//   window.kestraneHost.postMessage("<handler>", <any JSON value>)
// which arrive in order as messageReceived(handler, JSON text); messages posted
// before the host's channel is up are kept and sent once it is. Scripts run
// in the page's own world; one that throws reports scriptFailed. The page may
// use the microphone without a prompt and never the camera. It keeps nothing
// on disk (a private profile).
class HiddenWebPage : public QObject {
    Q_OBJECT

public:
    explicit HiddenWebPage(QObject* parent = nullptr);
    ~HiddenWebPage() override;

    void load(const QUrl& url);
    // Evaluates the script; its result is dropped.
    void runScript(const QString& script);

    QWebEnginePage* page() const { return m_page; }

Q_SIGNALS:
    void messageReceived(const QString& handler, const QString& json);
    void scriptFailed(const QString& error);
    void loadFinished(bool ok);

private:
    QWebEngineProfile* m_profile = nullptr;
    QWebEnginePage* m_page = nullptr;
    HiddenWebPageHost* m_host = nullptr;
};

} // namespace KestraneWebPage
