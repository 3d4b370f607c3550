/*
 * Runs one hidden Qt WebEngine page and turns what happens in it into calls of the callbacks given
 * to the exported factory. A message from the page becomes JSON text in the injected script,
 * crosses the web channel to the host object and leaves through messageReceived. Errors caught
 * from runScript take the same way under a reserved handler name, while evaluate answers through
 * its own completion. The host object and the pinned page hold pointers into the engine object's
 * events and URL, so they see later changes there and must not outlive it.
 */
#include <KestraneWebPage/HiddenWebPageEngine.h>

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QFile>
#include <QVariant>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace KestraneWebPage {

namespace {

// The object the page's channel reaches.
class HiddenWebPageHost final : public QObject {
    Q_OBJECT

public:
    HiddenWebPageHost(const HiddenWebPageEvents* events, QObject* parent) : QObject(parent), m_events(events) {}

    // Q_INVOKABLE puts the method in the meta-object, which is how the channel offers it to the
    // page's script as host.post.
    Q_INVOKABLE void post(const QString& handler, const QString& json)
    {
        if (handler == QLatin1String("__scriptError")) {
            if (m_events->scriptFailed)
                m_events->scriptFailed(json);
        } else if (m_events->messageReceived) {
            m_events->messageReceived(handler, json);
        }
    }

private:
    const HiddenWebPageEvents* m_events;
};

// Stays on the page it was given: links, redirects and scripts that move the
// page elsewhere are refused.
class PinnedWebEnginePage final : public QWebEnginePage {
public:
    PinnedWebEnginePage(QWebEngineProfile* profile, QObject* parent, const QUrl* pinned)
        : QWebEnginePage(profile, parent), m_pinned(pinned)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        // Only the fragment may differ: a move from page#a to page#b passes, a changed path or
        // query does not. Subframe requests are refused whatever their URL.
        return isMainFrame && url.adjusted(QUrl::RemoveFragment) == m_pinned->adjusted(QUrl::RemoveFragment);
    }

private:
    // Points at the engine object's URL instead of copying it, so each load() moves the pin.
    const QUrl* m_pinned;
};

// Defines window.kestraneHost before any script of the page runs.
QString hiddenWebPageBootstrap()
{
    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    channelScript.open(QIODevice::ReadOnly);
    // The channel library goes first because the script below constructs a QWebChannel from it. An
    // undefined body is sent as null, since JSON.stringify(undefined) gives no text. The handlers
    // proxy makes an entry the first time a name is read, so the page can use names nobody
    // registered.
    return QString::fromUtf8(channelScript.readAll()) + QStringLiteral(R"JS(
(function () {
  "use strict";
  var host = null;
  var waiting = [];
  function send(handler, body) {
    var text = JSON.stringify(body === undefined ? null : body);
    if (host) host.post(handler, text); else waiting.push([handler, text]);
  }
  window.kestraneHost = { postMessage: send };
  var handlers = {};
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = new Proxy(handlers, {
    get: function (target, name) {
      if (typeof name !== "string") return undefined;
      if (!target[name]) target[name] = { postMessage: function (body) { send(name, body); } };
      return target[name];
    }
  });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    host = channel.objects.kestraneHost;
    waiting.forEach(function (m) { host.post(m[0], m[1]); });
    waiting = [];
  });
})();
)JS");
}

// One hidden page with its own private profile.
class WebEngineHiddenPage final : public QObject, public HiddenWebPageEngine {
public:
    explicit WebEngineHiddenPage(HiddenWebPageEvents events);
    ~WebEngineHiddenPage() override;

    void load(const QUrl& url) override;
    void runScript(const QString& script) override;
    void evaluate(const QString& script, Completion completion) override;

private:
    bool isPageOrigin(const QUrl& origin) const;

    HiddenWebPageEvents m_events;
    // Set by load(); both the navigation check and the microphone check compare against it.
    QUrl m_url;
    QWebEngineProfile* m_profile = nullptr;
    QWebEnginePage* m_page = nullptr;
};

WebEngineHiddenPage::WebEngineHiddenPage(HiddenWebPageEvents events)
    : m_events(std::move(events))
    , m_profile(new QWebEngineProfile(this))
{
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_page = new PinnedWebEnginePage(m_profile, this, &m_url);
    // A page that is never shown gets no click, so sound must be able to start without one.
    m_page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    auto* host = new HiddenWebPageHost(&m_events, this);
    auto* channel = new QWebChannel(this);
    // The name must match channel.objects.kestraneHost in the bootstrap script.
    channel->registerObject(QStringLiteral("kestraneHost"), host);
    m_page->setWebChannel(channel);

    QWebEngineScript bootstrap;
    bootstrap.setName(QStringLiteral("kestraneHost"));
    bootstrap.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The page's own scripts see window.kestraneHost only if it is defined in their world; other
    // worlds have separate globals.
    bootstrap.setWorldId(QWebEngineScript::MainWorld);
    bootstrap.setRunsOnSubFrames(false);
    bootstrap.setSourceCode(hiddenWebPageBootstrap());
    m_page->scripts().insert(bootstrap);

    // The microphone alone is granted at once, to the page itself; the camera never.
    connect(m_page, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                // A request for microphone and camera together is a different feature,
                // MediaAudioVideoCapture, so it is denied as a whole.
                const bool grant = feature == QWebEnginePage::MediaAudioCapture && isPageOrigin(origin);
                m_page->setFeaturePermission(origin, feature,
                                             grant ? QWebEnginePage::PermissionGrantedByUser
                                                   : QWebEnginePage::PermissionDeniedByUser);
            });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (m_events.loadFinished)
            m_events.loadFinished(ok);
    });
}

WebEngineHiddenPage::~WebEngineHiddenPage()
{
    // Nothing reaches the owner while the page goes, and the page goes before
    // its profile.
    m_events = {};
    // The profile is the older child of this object, so leaving both to QObject would delete it
    // before the page.
    delete m_page;
    m_page = nullptr;
}

void WebEngineHiddenPage::load(const QUrl& url)
{
    // Set before the page loads, because the navigation check compares the request with this URL.
    m_url = url;
    m_page->load(url);
}

bool WebEngineHiddenPage::isPageOrigin(const QUrl& origin) const
{
    // port() is -1 when the URL names none, so a page without a port does not match an origin on
    // port 8443.
    return origin.scheme() == m_url.scheme() && origin.host() == m_url.host() && origin.port() == m_url.port();
}

void WebEngineHiddenPage::evaluate(const QString& script, Completion completion)
{
    // A script that does not parse gives no value at all, so success is an
    // explicit true and anything else a failure.
    const QString wrapped = QStringLiteral("(function () { try { void (") + script
                            + QStringLiteral("\n); return true; } catch (e) { return \"Error: \" + String(e); } })()");
    // The result arrives later, so the completion moves into the callback. The line break before
    // the closing parenthesis keeps a trailing // comment in the script from swallowing it.
    m_page->runJavaScript(wrapped, [completion = std::move(completion)](const QVariant& result) {
        if (!completion)
            return;
        // void discards the script's own value, so a string comes from the catch branch, such as
        // "Error: ReferenceError: x is not defined".
        if (result.typeId() == QMetaType::Bool && result.toBool())
            completion(std::nullopt);
        else if (result.typeId() == QMetaType::QString)
            completion(result.toString());
        else
            completion(QStringLiteral("the script could not be evaluated"));
    });
}

void WebEngineHiddenPage::runScript(const QString& script)
{
    // The script sits in a try block, so its let and const names are gone when the next script
    // runs. The reserved handler name is the one post() turns into scriptFailed.
    m_page->runJavaScript(QStringLiteral("try {\n") + script
                          + QStringLiteral("\n} catch (e) { window.kestraneHost.postMessage(\"__scriptError\", String(e)); }"));
}

} // namespace

} // namespace KestraneWebPage

// C linkage keeps the exported name unmangled, so it can be looked up as
// hiddenWebPageEngineFactoryName. The object has no parent; the caller deletes it through the
// interface's virtual destructor.
extern "C" Q_DECL_EXPORT KestraneWebPage::HiddenWebPageEngine*
kestraneMakeHiddenWebPageEngine(KestraneWebPage::HiddenWebPageEvents events)
{
    return new KestraneWebPage::WebEngineHiddenPage(std::move(events));
}

#include "HiddenWebPageEngine.moc"
