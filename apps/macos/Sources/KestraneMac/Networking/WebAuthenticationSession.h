#pragma once

#include <KestraneFoundation/Cancellation.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace KestraneMac {

// The web sign-in of Google single sign-on: opens the provider's page in the
// user's browser and waits for the browser to come back to the callback
// scheme. On Linux the callback URL reaches the application through the
// desktop file's scheme handler, which starts the application with the URL;
// a second instance forwards it to the running one (SignInCallbackForwarder),
// which hands it to deliverCallback().
class WebAuthenticationSession : public QObject {
    Q_OBJECT
public:
    // Opens a URL outside the application; the default is the desktop's browser.
    using Opener = std::function<bool(const QUrl&)>;

    explicit WebAuthenticationSession(QObject* parent = nullptr);
    ~WebAuthenticationSession() override;

    void setOpener(Opener opener) { m_opener = std::move(opener); }

    // Opens the page and returns the first callback URL of the scheme. A new
    // sign-in ends the one before it; cancelling the context ends this one.
    // Both end with CancellationError.
    QCoro::Task<QUrl> authenticate(QUrl url, QString callbackScheme, KestraneFoundation::RequestContext context = {});

    // A callback URL from outside; true when a waiting sign-in took it.
    bool deliverCallback(const QUrl& callbackURL);
    bool isWaiting() const;

signals:
    void callbackArrived();

private:
    struct Pending;
    Opener m_opener;
    std::shared_ptr<Pending> m_pending;
};

// Carries callback URLs between instances of the application over the D-Bus
// session bus, under a name derived from the application identifier.
class SignInCallbackForwarder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.kestrane.SignInCallback")
public:
    static constexpr const char* objectPath = "/SignInCallback";

    SignInCallbackForwarder(QString serviceName, WebAuthenticationSession* session, QObject* parent = nullptr);
    ~SignInCallbackForwarder() override;

    // Takes the bus name so that later instances forward to this one; false
    // when another instance already holds it.
    bool registerReceiver();
    // From a second instance: hands the URL to the running one. Waits for the
    // answer; true when the running instance took it.
    static bool forwardToRunningInstance(const QString& serviceName, const QUrl& callbackURL);

public slots:
    Q_SCRIPTABLE bool Deliver(const QString& callbackURL);

private:
    QString m_serviceName;
    WebAuthenticationSession* m_session;
    bool m_registered = false;
};

} // namespace KestraneMac
