/*
 * Drives the sign-in view with key and mouse events against a loopback server with scripted
 * answers, and checks what the view shows, what was sent and which alerts came up. The shared
 * fixture holds the password answer back until a test releases it, so the busy state can be
 * examined, and an opener that records addresses stands in for the browser. A Google attempt runs
 * from the authorize request through the opened page and a callback delivered by the test to the
 * exchange. The tests outside the fixture cover a full sign-in against a local service and the
 * environment variable behind the development pill.
 */
#include <KestraneMacTestSupport/GoogleSignInTestSupport.h>
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <KestraneDesignSystem/KestraneGoogleButton.h>
#include <KestraneDesignSystem/KestraneStatusPill.h>
#include <KestraneMac/Networking/APIEnvironment.h>
#include <KestraneMac/Networking/GoogleSSO.h>
#include <KestraneMac/Networking/WebAuthenticationSession.h>
#include <KestraneMac/Views/SignIn/LoginView.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/QueuedEvents.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <iostream>

namespace {

using KestraneMac::LoginView;
using KestraneTestSupport::LoopbackHTTPServer;
using KestraneTestSupport::ScriptedResponse;

// These paths both script the answers and look up what was sent. They have to match the paths the
// client uses, or the checks that nothing was sent would hold for the wrong reason.
const QString loginViewAuthorizePath = QStringLiteral("/api/auth/sso/google/authorize");
const QString loginViewExchangePath = QStringLiteral("/api/auth/sso/google/exchange");
const QString loginViewPasswordPath = QStringLiteral("/api/auth/login");

// Sets an environment variable for the life of the guard.
class LoginViewEnvironmentGuard {
public:
    // The old state is read in the initialisers, before the body overwrites it. m_had is needed
    // because qgetenv gives an empty array both for an unset variable and for one set to nothing.
    LoginViewEnvironmentGuard(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~LoginViewEnvironmentGuard()
    {
        // A variable that was unset is removed again rather than set to an empty value, so later
        // tests in the same process find it as it was.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the string literals passed in
    // this file do.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// A fresh server, model, web session and shown view for each test. Both scripted sign-in answers
// are 401, so a completed attempt ends in an alert with the view still there to be examined.
class LoginViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Held so that the model stays in its signing-in state until the test calls releaseHeld().
        // A test that submits a password and then waits for the end has to release it first.
        server.on("POST", loginViewPasswordPath,
                  ScriptedResponse::json(401, R"({"message":"Incorrect username or password."})").heldUntilReleased());
        server.on("GET", loginViewAuthorizePath,
                  ScriptedResponse::json(200, R"({"url":"https://accounts.example/o/auth?client=kestrane"})"));
        server.on("POST", loginViewExchangePath,
                  ScriptedResponse::json(401, R"({"message":"That sign-in code was already used."})"));
        harness = std::make_unique<MacAppModelTestSupport::ModelHarness>(server.baseURL());
        // Reads opens at the time of each call, so a test can make the browser fail halfway
        // through. The address is recorded even when the opener then reports failure.
        web.setOpener([this](const QUrl& page) {
            openedPages << page;
            return opens;
        });
        host.resize(1100, 720);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new LoginView(*harness->model, web, &host);
        layout->addWidget(view);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // A widget has keyboard focus only within the active window, and the tests of
        // focusedField() depend on that.
        host.activateWindow();
        QApplication::setActiveWindow(&host);
    }

    template <class Widget>
    Widget* child(const char* name)
    {
        // Looked up anew on each call, so it needs a live view and cannot be used once a test has
        // deleted it. A missing widget is reported by name, and the null still goes back to the
        // caller.
        auto* widget = view->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    QLineEdit* email() { return child<QLineEdit>("login.email"); }
    QLineEdit* password() { return child<QLineEdit>("login.password"); }
    QPushButton* signInButton() { return child<QPushButton>("login.signIn"); }
    KestraneMac::KestraneGoogleButton* googleButton() { return child<KestraneMac::KestraneGoogleButton>("login.google"); }
    QPushButton* cancelButton() { return child<QPushButton>("login.googleCancel"); }

    void type(QLineEdit* field, const QString& text)
    {
        // Cleared first because keyClicks adds to what is there; with an empty text the field
        // simply ends up empty.
        field->clear();
        QTest::keyClicks(field, text);
    }
    bool waitFor(const std::function<bool()>& condition) { return harness->waitUntil(condition); }
    // Runs what is already queued, for things that must not happen: whatever
    // the last step set going has started by then (a sign-in shows at once in
    // the model; a request it sent shows in a later step's count).
    void settle() { EXPECT_TRUE(KestraneTestSupport::waitForQueuedEvents()); }

    // Presses the Google button and waits until the browser was asked to open the page.
    QUrlQuery startGoogle()
    {
        // Counting from the number before the press lets a test start a second attempt: with one
        // page already recorded, the wait ends only at the second.
        const qsizetype before = openedPages.size();
        QTest::mouseClick(googleButton(), Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return openedPages.size() > before && web.isWaiting(); }));
        // The last request belongs to the attempt just started. Its query carries the state that a
        // matching callback must repeat; an empty query comes back if no request arrived.
        const auto asked = server.requests("GET", loginViewAuthorizePath);
        return asked.isEmpty() ? QUrlQuery() : QUrlQuery(asked.last().query);
    }

    // Members are destroyed in reverse order: host goes first and takes its child view with it,
    // while the web session and the model that the view was given still exist. Keep host declared
    // after them.
    LoopbackHTTPServer server;
    std::unique_ptr<MacAppModelTestSupport::ModelHarness> harness;
    KestraneMac::WebAuthenticationSession web;
    QList<QUrl> openedPages;
    bool opens = true;
    QWidget host;
    LoginView* view = nullptr;
};

// Blanks count differently in the two fields: an address of three spaces leaves the button
// disabled, while a password of one space enables it.
TEST_F(LoginViewTest, TrimmedEmailAndAnyPasswordEnableSignIn)
{
    struct Case {
        QString email;
        QString password;
        bool canSignIn;
    };
    const Case cases[] = {
        {QStringLiteral("  ann@example.com \t"), QStringLiteral("secret"), true},
        {QStringLiteral("   "), QStringLiteral("secret"), false},
        {QStringLiteral("ann@example.com"), QString(), false},
        {QString(), QString(), false},
        {QStringLiteral("ann@example.com"), QStringLiteral(" "), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email.toStdString() + "|" + c.password.toStdString());
        type(email(), c.email);
        type(password(), c.password);
        EXPECT_EQ(view->canSignIn(), c.canSignIn);
        EXPECT_EQ(signInButton()->isEnabled(), c.canSignIn);
    }

    // A disabled button and Return in the password field send nothing.
    type(email(), QStringLiteral("   "));
    type(password(), QStringLiteral("secret"));
    QTest::keyClick(password(), Qt::Key_Return);
    // A direct call goes round the disabled button, so this shows that signIn() itself refuses an
    // address made of blanks.
    view->signIn();
    settle();
    EXPECT_FALSE(harness->model->isSigningIn());
    EXPECT_TRUE(server.requests("POST", loginViewPasswordPath).isEmpty());

    // The address goes out without its blanks, the password exactly as typed.
    type(email(), QStringLiteral("  ann@example.com \t"));
    type(password(), QStringLiteral(" "));
    QTest::mouseClick(signInButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return harness->model->isSigningIn(); }));
    // While the model signs in: both ways in are busy, the fields stay editable.
    EXPECT_FALSE(signInButton()->isEnabled());
    EXPECT_EQ(signInButton()->text(), QString::fromUtf8("Signing in…"));
    EXPECT_FALSE(signInButton()->icon().isNull());
    EXPECT_TRUE(googleButton()->isLoading());
    EXPECT_TRUE(email()->isEnabled());
    // The Google way in is tried by a direct call while the password answer is still held. It must
    // not start, and the last check of this test confirms that no authorize request went out.
    view->startGoogleSignIn();
    EXPECT_FALSE(view->isGoogleSignInInProgress());

    // The service answers once the test has looked.
    ASSERT_TRUE(waitFor([&] { return !server.requests("POST", loginViewPasswordPath).isEmpty(); }));
    server.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return !harness->model->isSigningIn(); }));
    const auto sent = server.requests("POST", loginViewPasswordPath);
    ASSERT_EQ(sent.size(), 1);
    const auto body = KestraneFoundation::Json::parse(sent[0].body.toStdString());
    EXPECT_EQ(body["username"], "ann@example.com");
    EXPECT_EQ(body["password"], " ");
    // Comparing the whole list also shows that the failure raised one alert and not several.
    EXPECT_EQ(harness->alerts, QStringList{QStringLiteral("Incorrect username or password.")});
    EXPECT_EQ(signInButton()->text(), QStringLiteral("Sign In"));
    EXPECT_TRUE(signInButton()->icon().isNull());
    // The password is still there for another try.
    EXPECT_EQ(password()->text(), QStringLiteral(" "));
    EXPECT_TRUE(signInButton()->isEnabled());
    EXPECT_FALSE(googleButton()->isLoading());
    EXPECT_TRUE(server.requests("GET", loginViewAuthorizePath).isEmpty());
}

// The password is looked at three times: straight after Return with no wait between, in the body
// the server received, and once more after the 401 has ended the sign-in.
TEST_F(LoginViewTest, ThePasswordStaysInItsFieldWhileSigningInAndAfterAFailure)
{
    QTest::keyClicks(email(), QStringLiteral("ann@example.com"));
    QTest::keyClicks(password(), QStringLiteral("secret"));
    QTest::keyClick(password(), Qt::Key_Return);
    // Kept while the sign-in is on its way.
    EXPECT_EQ(password()->text(), QStringLiteral("secret"));
    EXPECT_EQ(email()->text(), QStringLiteral("ann@example.com"));
    ASSERT_TRUE(waitFor([&] { return !server.requests("POST", loginViewPasswordPath).isEmpty(); }));
    const auto sent = server.requests("POST", loginViewPasswordPath);
    EXPECT_EQ(KestraneFoundation::Json::parse(sent[0].body.toStdString())["password"], "secret");
    server.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return !harness->model->isSigningIn(); }));
    EXPECT_EQ(password()->text(), QStringLiteral("secret"));
}

TEST_F(LoginViewTest, EachShowingOfTheSignInViewStartsWithEmptyFields)
{
    // As the root view does: the sign-in view is one page of a stack, turned
    // away from while someone is signed in and back to after the sign-out.
    QStackedWidget stack;
    stack.resize(1100, 720);
    auto* signedIn = new QWidget(&stack);
    auto* shown = new LoginView(*harness->model, web, &stack);
    // The first page added to a QStackedWidget becomes its current one, so the sign-in view has to
    // go in before the other page to be the one on screen.
    stack.addWidget(shown);
    stack.addWidget(signedIn);
    stack.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
    auto* stackEmail = shown->findChild<QLineEdit*>(QStringLiteral("login.email"));
    auto* stackPassword = shown->findChild<QLineEdit*>(QStringLiteral("login.password"));
    ASSERT_TRUE(stackEmail && stackPassword);
    stackEmail->setText(QStringLiteral("ann@example.com"));
    stackPassword->setText(QStringLiteral("secret"));
    EXPECT_TRUE(shown->canSignIn());

    // No events are processed between the two switches, so the fields must be emptied as part of
    // hiding or showing the view, not by something queued for later.
    stack.setCurrentWidget(signedIn);
    stack.setCurrentWidget(shown);
    EXPECT_TRUE(stackEmail->text().isEmpty());
    EXPECT_TRUE(stackPassword->text().isEmpty());
    EXPECT_FALSE(shown->canSignIn());
    // Return in the password field signs no one in.
    QTest::keyClick(stackPassword, Qt::Key_Return);
    settle();
    EXPECT_TRUE(server.requests("POST", loginViewPasswordPath).isEmpty());

    // The window closed (hidden) and shown again: empty as well.
    stackEmail->setText(QStringLiteral("bob@example.com"));
    stackPassword->setText(QStringLiteral("other"));
    // Hiding the window leaves the current page as it is, so here the emptying cannot depend on a
    // page change in the stack.
    stack.hide();
    stack.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
    EXPECT_TRUE(stackEmail->text().isEmpty());
    EXPECT_TRUE(stackPassword->text().isEmpty());
}

TEST_F(LoginViewTest, ReturnInTheEmailFieldMovesOnAndReturnInThePasswordFieldSignsIn)
{
    // Waits because the email field may receive its focus only after the window has been shown.
    ASSERT_TRUE(waitFor([&] { return view->focusedField() == LoginView::Field::email; }));
    QTest::keyClicks(email(), QStringLiteral("ann@example.com"));
    QTest::keyClick(email(), Qt::Key_Return);
    EXPECT_EQ(view->focusedField(), LoginView::Field::password);
    settle();
    EXPECT_FALSE(harness->model->isSigningIn());
    // Asked without a path, so it covers every request: neither opening the view nor moving
    // between the fields contacts the server.
    EXPECT_TRUE(server.requests().isEmpty());

    QTest::keyClicks(password(), QStringLiteral("pw"));
    QTest::keyClick(password(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return harness->model->isSigningIn(); }));
    // A second Return while the model signs in starts nothing more.
    QTest::keyClick(password(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !server.requests("POST", loginViewPasswordPath).isEmpty(); }));
    settle();
    // Released only after the second Return has had its chance to act while the first sign-in was
    // still running. The settle() after the end then catches an attempt that was merely put off.
    server.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return !harness->model->isSigningIn(); }));
    settle();
    EXPECT_FALSE(harness->model->isSigningIn());
    EXPECT_EQ(server.requests("POST", loginViewPasswordPath).size(), 1);
}

TEST_F(LoginViewTest, TwoQuickGooglePressesOpenOneWebSessionAndTheCodeGoesToTheModel)
{
    // Three starts with no wait between them, two presses and one direct call. The first must mark
    // the attempt as running at once, or the others would ask for further addresses and open
    // further pages.
    QTest::mouseClick(googleButton(), Qt::LeftButton);
    view->startGoogleSignIn();
    QTest::mouseClick(googleButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return web.isWaiting(); }));
    settle();
    EXPECT_EQ(openedPages, QList<QUrl>{QUrl(QStringLiteral("https://accounts.example/o/auth?client=kestrane"))});
    EXPECT_EQ(server.requests("GET", loginViewAuthorizePath).size(), 1);
    EXPECT_TRUE(view->isGoogleSignInInProgress());
    EXPECT_TRUE(googleButton()->isLoading());
    EXPECT_EQ(googleButton()->shownTitle(), QString::fromUtf8("Connecting…"));
    EXPECT_TRUE(cancelButton()->isVisible());
    // The password way in waits too.
    type(email(), QStringLiteral("ann@example.com"));
    type(password(), QStringLiteral("pw"));
    // Both fields are filled, so it is the running Google attempt alone that blocks the password
    // way in.
    EXPECT_FALSE(view->canSignIn());
    EXPECT_FALSE(signInButton()->isEnabled());

    // The state is made anew by the client, so the test reads it from the authorize request and
    // puts it into the callback; any other value would be turned down as belonging to another
    // attempt.
    const QUrlQuery asked(server.requests("GET", loginViewAuthorizePath).last().query);
    const QString state = asked.queryItemValue(QStringLiteral("state"));
    ASSERT_FALSE(state.isEmpty());
    ASSERT_TRUE(web.deliverCallback(QUrl(QStringLiteral("dravenlok://auth/sso/callback?code=the-code&state=") + state)));
    ASSERT_TRUE(waitFor([&] { return !server.requests("POST", loginViewExchangePath).isEmpty(); }));
    // Not signing in is also true before the exchange has begun, so the alert is awaited as well
    // to be sure that the attempt is over.
    ASSERT_TRUE(waitFor([&] { return !harness->model->isSigningIn() && !harness->alerts.isEmpty(); }));
    // The verifier sent is the one whose challenge the provider was given.
    const auto body = KestraneFoundation::Json::parse(server.requests("POST", loginViewExchangePath)[0].body.toStdString());
    EXPECT_EQ(body["code"], "the-code");
    EXPECT_EQ(KestraneMac::GoogleSSOPKCERequest::challenge(QString::fromStdString(body["codeVerifier"].get<std::string>())),
              asked.queryItemValue(QStringLiteral("codeChallenge")));
    EXPECT_EQ(harness->alerts, QStringList{QStringLiteral("That sign-in code was already used.")});
    EXPECT_FALSE(view->isGoogleSignInInProgress());
    EXPECT_FALSE(cancelButton()->isVisible());
    // The address and password typed during the wait are still in their fields, so the button
    // comes back enabled without more typing.
    EXPECT_TRUE(signInButton()->isEnabled());
    // Long after the presses, still one page and one address asked for.
    EXPECT_EQ(openedPages.size(), 1);
    EXPECT_EQ(server.requests("GET", loginViewAuthorizePath).size(), 1);
}

TEST_F(LoginViewTest, CancellingTheWaitShowsNoAlertAndBothWaysInWorkAgain)
{
    startGoogle();
    ASSERT_TRUE(view->isGoogleSignInInProgress());
    // The picture of the waiting state is written beside the test program. Only the saving is
    // checked, not what the picture shows.
    const QString picture =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("login-view-google-waiting.png"));
    EXPECT_TRUE(view->grab().save(picture));
    QTest::mouseClick(cancelButton(), Qt::LeftButton);
    // Checked straight after the press: the view leaves its waiting state at once, while the web
    // session may take a little longer and is awaited below.
    EXPECT_FALSE(view->isGoogleSignInInProgress());
    EXPECT_FALSE(googleButton()->isLoading());
    EXPECT_FALSE(cancelButton()->isVisible());
    ASSERT_TRUE(waitFor([&] { return !web.isWaiting(); }));
    settle();
    EXPECT_TRUE(harness->alerts.isEmpty());
    EXPECT_FALSE(harness->model->alertMessage());
    // A late callback of the cancelled attempt is not taken.
    EXPECT_FALSE(web.deliverCallback(QUrl(QStringLiteral("dravenlok://auth/sso/callback?code=c&state=s"))));

    type(email(), QStringLiteral("ann@example.com"));
    type(password(), QStringLiteral("pw"));
    EXPECT_TRUE(signInButton()->isEnabled());
    startGoogle();
    // One page from the cancelled attempt and one from the new one, so cancelling left the session
    // able to open a page again.
    EXPECT_EQ(openedPages.size(), 2);
    EXPECT_TRUE(view->isGoogleSignInInProgress());
    EXPECT_TRUE(harness->alerts.isEmpty()) << "the cancelled attempt never turned into an alert";
    // The window going away ends the wait as well.
    delete view;
    // Deleting a child widget also takes it out of host, so host will not delete it a second time;
    // the pointer is cleared because the fixture still holds it.
    view = nullptr;
    EXPECT_TRUE(waitFor([&] { return !web.isWaiting(); }));
    settle();
    EXPECT_TRUE(harness->alerts.isEmpty());
    EXPECT_TRUE(server.requests("POST", loginViewExchangePath).isEmpty());
}

// The steps share one view and one alert list that keeps growing, so the list's size, from one to
// five, tells which failure has arrived. The order of the steps therefore matters.
TEST_F(LoginViewTest, FailuresOfTheGoogleFlowEndInTheModelsAlert)
{
    // A callback for another attempt: the reader's error, and no exchange.
    QUrlQuery asked = startGoogle();
    // The waiting session accepts this callback, unlike one that comes after a cancel. It is the
    // comparison of the state afterwards that ends the attempt.
    ASSERT_TRUE(web.deliverCallback(QUrl(QStringLiteral("dravenlok://auth/sso/callback?code=c&state=someone-else"))));
    ASSERT_TRUE(waitFor([&] { return !harness->alerts.isEmpty(); }));
    EXPECT_EQ(harness->alerts.last(), QStringLiteral("Google sign-in expired or could not be verified. Please try again."));
    EXPECT_FALSE(view->isGoogleSignInInProgress());
    EXPECT_FALSE(googleButton()->isLoading());

    // The provider's own error.
    asked = startGoogle();
    // The state is the right one here, so the attempt gets past that comparison and the provider's
    // error text reaches the alert unchanged.
    ASSERT_TRUE(web.deliverCallback(QUrl(QStringLiteral("dravenlok://auth/sso/callback?error=access_denied&state=")
                                         + asked.queryItemValue(QStringLiteral("state")))));
    ASSERT_TRUE(waitFor([&] { return harness->alerts.size() == 2; }));
    EXPECT_EQ(harness->alerts.last(), QStringLiteral("access_denied"));

    // The browser cannot be opened.
    opens = false;
    // Pressed directly because startGoogle() expects a session that is left waiting, which a
    // refused opening does not give.
    QTest::mouseClick(googleButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return harness->alerts.size() == 3; }));
    EXPECT_EQ(harness->alerts.last(), QStringLiteral("Google sign-in could not be opened."));
    EXPECT_FALSE(view->isGoogleSignInInProgress());
    // Put back so that the next failure can come only from the 503 answer.
    opens = true;

    // The service cannot give the provider's page.
    server.on("GET", loginViewAuthorizePath, ScriptedResponse::json(503, R"({"message":"Sign-in is down."})"));
    QTest::mouseClick(googleButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return harness->alerts.size() == 4; }));
    EXPECT_EQ(harness->alerts.last(), QStringLiteral("Sign-in is down."));
    EXPECT_FALSE(view->isGoogleSignInInProgress());

    // No window on screen to come back to.
    server.on("GET", loginViewAuthorizePath,
              ScriptedResponse::json(200, R"({"url":"https://accounts.example/o/auth?client=kestrane"})"));
    // Taking the view out of host leaves it without a parent and hidden, and the test now owns it,
    // hence the delete at the end. Hiding host as well leaves no window for anchorWindow() to
    // find.
    view->setParent(nullptr);
    host.hide();
    ASSERT_TRUE(waitFor([&] { return LoginView::anchorWindow() == nullptr; }));
    const qsizetype opened = openedPages.size();
    // Called directly, since the button is no longer on screen to be pressed.
    view->startGoogleSignIn();
    ASSERT_TRUE(waitFor([&] { return harness->alerts.size() == 5; }));
    EXPECT_EQ(harness->alerts.last(), QStringLiteral("Google sign-in could not find an active Kestrane window."));
    EXPECT_FALSE(view->isGoogleSignInInProgress());
    EXPECT_FALSE(googleButton()->isLoading());
    // The missing window is noticed before the browser is asked, so no page opens that could not
    // lead back to the application.
    EXPECT_EQ(openedPages.size(), opened);
    EXPECT_TRUE(server.requests("POST", loginViewExchangePath).isEmpty());
    delete view;
    view = nullptr;
}

// The whole way in against the local service: the browser follows the
// provider's page back to the callback scheme.
TEST(LoginViewServiceTests, GoogleSignInThroughTheBrowserSignsTheModelIn)
{
    // Declared before the service, so the folder is removed only after the service that uses it
    // has gone.
    KestraneTestSupport::TemporaryFolder data;
    auto service = KestraneMacTests::localService(data.path());
    ASSERT_TRUE(service->start());
    MacAppModelTestSupport::ModelHarness harness(service->url());
    KestraneMac::WebAuthenticationSession web;
    // Set up before the press, so that the session already has something to follow the provider's
    // page when the attempt opens it.
    GoogleSignInTestSupport::followProviderRedirects(web, harness.network);
    LoginView view(*harness.model, web);
    view.resize(1100, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QApplication::setActiveWindow(&view);

    QTest::mouseClick(view.findChild<KestraneMac::KestraneGoogleButton*>(QStringLiteral("login.google")), Qt::LeftButton);
    // Both conditions are awaited so that the checks below see a finished sign-in, not one that is
    // authenticated but still busy.
    ASSERT_TRUE(harness.waitUntil([&] { return harness.model->isAuthenticated() && !harness.model->isSigningIn(); }));
    EXPECT_TRUE(harness.model->artifactAccountID());
    EXPECT_FALSE(view.isGoogleSignInInProgress());
    EXPECT_TRUE(harness.alerts.isEmpty()) << harness.alerts.join(QStringLiteral("; ")).toStdString();
}

TEST(LoginViewEnvironmentTests, TheDevelopmentPillShowsOnlyOnTheTestServiceHost)
{
    using KestraneMac::APIEnvironment;
    EXPECT_TRUE(LoginView::isDevelopmentEnvironment(APIEnvironment::development()));
    EXPECT_FALSE(LoginView::isDevelopmentEnvironment(APIEnvironment::production()));
    EXPECT_FALSE(LoginView::isDevelopmentEnvironment(APIEnvironment::custom(QUrl(QStringLiteral("http://127.0.0.1:8080")))));
    // The host decides and the path plays no part: the added /base still counts as development,
    // while a loopback address or a file URL does not.
    EXPECT_TRUE(LoginView::isDevelopmentEnvironment(
        APIEnvironment::custom(QUrl(QStringLiteral("https://api-test.kestrane.com/base")))));
    EXPECT_FALSE(LoginView::isDevelopmentEnvironment(APIEnvironment::custom(QUrl(QStringLiteral("file:///srv/api")))));

    // Built once, before either guard sets the variable, so a pill that differs between the two
    // rounds must come from what the view finds when it is built.
    MacAppModelTestSupport::ModelHarness harness;
    KestraneMac::WebAuthenticationSession web;
    struct Case {
        QByteArray root;
        bool showsPill;
    };
    for (const Case& c : {Case{"https://api-test.kestrane.com", true}, Case{"https://api.kestrane.com", false}}) {
        SCOPED_TRACE(c.root.toStdString());
        // Declared before the view, so the variable is set when the view is built and restored
        // only after the view is gone.
        LoginViewEnvironmentGuard environment("KESTRANE_API_BASE_URL", c.root);
        LoginView view(*harness.model, web);
        auto* pill = view.findChild<KestraneMac::KestraneStatusPill*>(QStringLiteral("login.developmentEnvironment"));
        EXPECT_EQ(view.isDevelopmentEnvironment(), c.showsPill);
        // Outside development the pill is not created at all, rather than created and hidden.
        ASSERT_EQ(pill != nullptr, c.showsPill);
        if (pill) {
            EXPECT_EQ(pill->title(), QStringLiteral("Development environment"));
            EXPECT_EQ(pill->tone(), KestraneMac::KestraneStatusPill::Tone::warning);
            EXPECT_EQ(pill->systemImage(), QStringLiteral("hammer.fill"));
        }
    }
}

TEST(LoginViewEnvironmentTests, GalleryPicture)
{
    // Gives the picture the development pill, which the view shows for this host.
    LoginViewEnvironmentGuard environment("KESTRANE_API_BASE_URL", "https://api-test.kestrane.com");
    MacAppModelTestSupport::ModelHarness harness;
    KestraneMac::WebAuthenticationSession web;
    LoginView view(*harness.model, web);
    view.resize(1100, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.findChild<QLineEdit*>(QStringLiteral("login.email"))->setText(QStringLiteral("ann@example.com"));
    // Runs the event loop for a moment so that pending layout and painting are done before the
    // view is grabbed.
    QTest::qWait(100);
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("login-view.png"));
    EXPECT_TRUE(view.grab().save(path));
    std::cout << "Sign-in window written to " << path.toStdString() << std::endl;
}

} // namespace
