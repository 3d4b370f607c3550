#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <stop_token>

class QLineEdit;
class QPushButton;
class QVariantAnimation;

namespace KestraneDocuments {
class LifecycleTask;
}

namespace KestraneMac {

class APIEnvironment;
class KestraneGoogleButton;
class KestraneStatusPill;
class MacAppModel;
class WebAuthenticationSession;

// The window the web sign-in works for. The browser does the sign-in, so the
// window is not a parent of anything; it is brought back to the front when
// the browser hands the callback over.
class GoogleSSOPresentationContextProvider {
public:
    explicit GoogleSSOPresentationContextProvider(QWidget* presentationAnchor);
    QWidget* presentationAnchor() const { return m_presentationAnchor; }

private:
    QPointer<QWidget> m_presentationAnchor;
};

// The main window's content while no one is signed in: Google single sign-on
// through the web authentication session, or e-mail and password. It holds
// only what the user typed and whether its Google sign-in waits; signing in is
// the model's, and every failure goes to the model's alert.
//
// Object names: "login.email", "login.password", "login.signIn",
// "login.google", "login.googleCancel" (shown while the browser sign-in
// waits), "login.developmentEnvironment", "login.story", "login.card".
//
// Every time the view is shown its fields are empty, and the password field is
// cleared as soon as a sign-in has sent it.
class LoginView final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool isGoogleSignInInProgress READ isGoogleSignInInProgress NOTIFY isGoogleSignInInProgressChanged)
    Q_PROPERTY(bool canSignIn READ canSignIn NOTIFY canSignInChanged)

public:
    enum class Field { email, password };

    LoginView(MacAppModel& model, WebAuthenticationSession& webSession, QWidget* parent = nullptr);
    ~LoginView() override;

    QString email() const;
    QString password() const;
    bool isGoogleSignInInProgress() const { return m_isGoogleSignInInProgress; }
    std::optional<Field> focusedField() const;
    // An e-mail that is not blank once trimmed, any password, and no sign-in running.
    bool canSignIn() const;
    // The service root is on the test service host.
    bool isDevelopmentEnvironment() const { return m_isDevelopmentEnvironment; }
    static bool isDevelopmentEnvironment(const APIEnvironment& environment);
    // The key window, else the first visible window of the application; none
    // when it has no window on screen.
    static QWidget* anchorWindow();

public slots:
    // Sign in with e-mail and password; nothing when canSignIn is false.
    void signIn();
    void startGoogleSignIn();
    // Ends a waiting Google sign-in as if the user had closed the browser's
    // page: no alert.
    void cancelGoogleSignIn();
    // Empties the e-mail and password fields.
    void clearFields();

signals:
    void isGoogleSignInInProgressChanged();
    void canSignInChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeStory();
    QWidget* makeCard();
    void setGoogleSignInInProgress(bool value);
    void endGoogleSignIn();
    void updateControls();

    MacAppModel& m_model;
    QPointer<WebAuthenticationSession> m_webSession;
    bool m_isDevelopmentEnvironment = false;
    bool m_isGoogleSignInInProgress = false;
    bool m_lastCanSignIn = false;
    // The running Google sign-in (its cancellation ends the browser wait) and
    // the window it works for.
    std::shared_ptr<KestraneDocuments::LifecycleTask> m_googleAuthSession;
    std::optional<GoogleSSOPresentationContextProvider> m_googleAuthPresentationContextProvider;
    std::shared_ptr<KestraneDocuments::LifecycleTask> m_signInTask;

    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_signInButton = nullptr;
    KestraneGoogleButton* m_googleButton = nullptr;
    QPushButton* m_googleCancelButton = nullptr;
    QVariantAnimation* m_signInSpinner = nullptr;
    KestraneStatusPill* m_developmentPill = nullptr;
};

} // namespace KestraneMac
