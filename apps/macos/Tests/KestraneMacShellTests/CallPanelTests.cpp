// The call windows as the floating-panel bridge hosts them: over a real phone
// on a loopback service with a scripted call page, beside the phone screen
// as the signed-in window shows it.

#include <KestraneMacTestSupport/MacAppModelTestSupport.h>
#include <KestraneMacTestSupport/PhoneCoordinatorFixture.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Shell/DesktopPanelBridge.h>
#include <KestraneMac/Shell/DesktopPanelModel.h>
#include <KestraneMac/Updates/KestraneUpdateCoordinator.h>
#include <KestraneMac/Views/DesktopShell/DesktopShellView.h>
#include <KestraneMac/Views/Phone/CallControl.h>
#include <KestraneMac/Views/Phone/CallPulseModifier.h>
#include <KestraneMac/Views/Phone/FloatingCallView.h>
#include <KestraneMac/Views/Phone/IncomingCallPanelView.h>
#include <KestraneMac/Views/Phone/PhoneDialerPad.h>
#include <KestraneMac/Views/Phone/PhoneRoundButton.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/ScreenTestSupport.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QPointer>

using namespace KestraneMac;
using namespace KestraneMacTests;
using KestraneTestSupport::runTask;
using KestraneTestSupport::screenChild;

namespace {

class CallPanelTestModel final : public DesktopPanelModel {
public:
    CapturePhase capturePhase() const override { return {}; }
    CaptureMode captureMode() const override { return CaptureMode::meeting; }
    float microphoneLevel() const override { return 0; }
    std::optional<MeetingCandidate> meetingCandidate() const override { return std::nullopt; }
    void setMeetingDetectorCaptureActive(bool) override {}
    void toggleCapturePause() override {}
    void finishCapture() override {}
    void captureMeeting(const MeetingCandidate&, bool) override {}
    void dismissMeeting(const MeetingCandidate&) override {}
};

class CallPanelTest : public PhoneCoordinatorTest {
protected:
    void attach()
    {
        startConnected();
        bridge = std::make_unique<DesktopPanelBridge>(panels);
        bridge->attachPhone(*harness.model, *phone, [] {});
    }
    TelnyxBridgeCallUpdate update(const char* state, const char* direction)
    {
        TelnyxBridgeCallUpdate u;
        u.state = QString::fromLatin1(state);
        u.direction = QString::fromLatin1(direction);
        u.callControlId = QStringLiteral("v3:call-1");
        u.callerNumber = QStringLiteral("+14155550161");
        u.sipFirst = true;
        return u;
    }
    // The panel is exactly as large as the view it holds wants to be.
    static ::testing::AssertionResult sizedToItsView(QWidget* panel, const char* viewName, int width)
    {
        if (!panel || !panel->isVisible())
            return ::testing::AssertionFailure() << "no panel shown";
        auto* view = panel->findChild<QWidget*>(QString::fromLatin1(viewName));
        if (!view)
            return ::testing::AssertionFailure() << "no " << viewName;
        const QSize wanted = view->sizeHint();
        if (panel->size() != wanted || wanted.width() != width || view->size() != wanted)
            return ::testing::AssertionFailure()
                   << "panel " << panel->width() << "x" << panel->height() << ", view " << view->width() << "x" << view->height()
                   << ", wanted " << wanted.width() << "x" << wanted.height() << ", width " << width;
        return ::testing::AssertionSuccess();
    }

    // The phone screen as the signed-in window shows it, that window having
    // the keyboard.
    std::unique_ptr<DesktopShellView> showPhoneScreen()
    {
        harness.model->setDestination(DesktopDestination::phone);
        DesktopShellView::Environment environment;
        environment.updates = &updates;
        environment.workspaces.updates = &updates;
        environment.workspaces.phone = phone.get();
        auto shell = std::make_unique<DesktopShellView>(*harness.model, std::move(environment));
        shell->resize(1180, 760);
        shell->show();
        shell->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(shell.get()));
        return shell;
    }
    // The call window takes the keyboard, as a click in it does.
    ::testing::AssertionResult activateCallWindow()
    {
        if (!eventually([&] { return bridge->callPanel() && bridge->callPanel()->isVisible(); }))
            return ::testing::AssertionFailure() << "no call window";
        bridge->callPanel()->activateWindow();
        if (!QTest::qWaitForWindowActive(bridge->callPanel()))
            return ::testing::AssertionFailure() << "the call window never took the keyboard";
        return ::testing::AssertionSuccess();
    }

    MacAppModelTestSupport::ModelHarness harness;
    KestraneUpdateCoordinator updates{KestraneUpdateChannel::disabled, [] { return true; }};
    CallPanelTestModel panels;
    std::unique_ptr<DesktopPanelBridge> bridge;
};

} // namespace

TEST_F(CallPanelTest, TheCallWindowsOpenAtTheirOwnSize)
{
    attach();
    EXPECT_FALSE(bridge->incomingCallPanel());
    EXPECT_FALSE(bridge->callPanel());

    // A call ringing this desktop: the banner, 380 wide and as high as its row.
    reportCall(update("ringing", "inbound"));
    ASSERT_TRUE(sizedToItsView(bridge->incomingCallPanel(), "phone.incoming.panel", 380));
    EXPECT_LT(bridge->incomingCallPanel()->height(), 120);
    KestraneTestSupport::saveScreenImage(*bridge->incomingCallPanel(), QStringLiteral("phone-incoming-window.png"));

    // Answered: the in-call window, 320 wide; it follows its content into the keypad and back.
    reportCall(update("active", "inbound"));
    EXPECT_FALSE(bridge->incomingCallPanel()->isVisible());
    ASSERT_TRUE(sizedToItsView(bridge->callPanel(), "phone.call.window", 320));
    KestraneTestSupport::saveScreenImage(*bridge->callPanel(), QStringLiteral("phone-call-window.png"));
    const int gridHeight = bridge->callPanel()->height();
    QTest::mouseClick(screenChild<QAbstractButton>(*bridge->callPanel(), QStringLiteral("phone.call.keypad.button")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge->callPanel()->height() > gridHeight; }, 30000));
    EXPECT_TRUE(sizedToItsView(bridge->callPanel(), "phone.call.window", 320));
    KestraneTestSupport::saveScreenImage(*bridge->callPanel(), QStringLiteral("phone-call-window-keypad.png"));

    // Shown again, it starts on the controls at their size.
    phone->hangup();
    EXPECT_FALSE(bridge->callPanel()->isVisible());
    reportCall(update("active", "outbound"));
    // The view of the first showing goes once control is back in the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(sizedToItsView(bridge->callPanel(), "phone.call.window", 320));
    EXPECT_EQ(bridge->callPanel()->height(), gridHeight);
}

// The call windows open at the top right, below the main window's title bar
// where they would cover its buttons, and are named as the other windows are.
TEST_F(CallPanelTest, TheCallWindowsOpenBelowTheMainWindowsTitleBarWithTitles)
{
    startConnected();
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // A main window across the top right of the screen, its title bar 30 high.
    const QRect titleBar(visible.right() - 899, visible.top(), 900, 30);
    DesktopPanelBridge::Seams seams;
    seams.titleBarOf = [titleBar] { return titleBar; };
    bridge = std::make_unique<DesktopPanelBridge>(panels, seams);
    bridge->attachPhone(*harness.model, *phone, [] {});

    reportCall(update("ringing", "inbound"));
    QWidget* incoming = bridge->incomingCallPanel();
    ASSERT_TRUE(incoming && incoming->isVisible());
    EXPECT_EQ(incoming->windowTitle(), QStringLiteral("Incoming call"));
    EXPECT_FALSE(incoming->frameGeometry().intersects(titleBar)) << incoming->y();
    EXPECT_LE(incoming->frameGeometry().right(), visible.right() - 24 + 1) << "still at the right";

    reportCall(update("active", "inbound"));
    QWidget* call = bridge->callPanel();
    ASSERT_TRUE(call && call->isVisible());
    EXPECT_EQ(call->windowTitle(), QStringLiteral("Call"));
    EXPECT_FALSE(call->frameGeometry().intersects(titleBar)) << call->y();
    EXPECT_LE(call->y(), titleBar.bottom() + 1 + 8) << "just below it";
}

// The AI dot of the in-call window, as the window shows it: pulsing while AI is
// on, still (and drawn at its size) once the user turns AI off with the
// window's own button and through another update of the call, and still in
// the hidden window once the call is over.
TEST_F(CallPanelTest, TheAIDotPulsesOnlyWhileAIIsOn)
{
    attach();
    // A call the service controls, so that its AI can be switched.
    TelnyxBridgeCallUpdate controlled = update("active", "outbound");
    controlled.parentCallControlId = QStringLiteral("v3:call-1");
    reportCall(controlled);
    ASSERT_TRUE(bridge->callPanel() && bridge->callPanel()->isVisible());
    const auto dot = [&] { return screenChild<CallPulseDot>(*bridge->callPanel(), QStringLiteral("phone.call.aiBadge.dot")); };
    const auto badge = [&] { return screenChild<QLabel>(*bridge->callPanel(), QStringLiteral("phone.call.aiBadge.text")); };
    ASSERT_TRUE(dot() && badge());
    ASSERT_TRUE(phone->activeCall()->aiEnabled);
    EXPECT_TRUE(dot()->isPulsing());
    ASSERT_TRUE(eventually([&] { return dot()->scale() > 1.0; })) << "it grows while it pulses";

    QAbstractButton* ai = screenChild<QAbstractButton>(*bridge->callPanel(), QStringLiteral("phone.call.ai.button"));
    ASSERT_TRUE(ai && ai->isEnabled());
    QTest::mouseClick(ai, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !phone->activeCall()->aiEnabled; }));
    EXPECT_EQ(badge()->text(), QStringLiteral("AI off"));
    EXPECT_FALSE(dot()->isPulsing());
    EXPECT_EQ(dot()->scale(), 1.0);

    // The page reports the call again: AI stays off, the dot still.
    reportCall(controlled);
    EXPECT_FALSE(phone->activeCall()->aiEnabled);
    EXPECT_FALSE(dot()->isPulsing());
    EXPECT_EQ(dot()->scale(), 1.0);

    // Turned on again, it pulses again.
    QTest::mouseClick(ai, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return phone->activeCall()->aiEnabled; }));
    EXPECT_TRUE(dot()->isPulsing());
    EXPECT_EQ(badge()->text(), QStringLiteral("Transcribing — AI on"));

    // The call ends with AI on: the window hides, and its dot stops.
    QPointer<CallPulseDot> hidden = dot();
    phone->hangup();
    ASSERT_FALSE(bridge->callPanel()->isVisible());
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->isPulsing());
    EXPECT_EQ(hidden->scale(), 1.0);
}

// The banner's Answer button pulses while the call rings this desktop and
// stops once the banner hides, whether the call was answered or ended.
TEST_F(CallPanelTest, TheAnswerButtonPulsesOnlyWhileTheBannerRings)
{
    attach();
    const auto ring = [&] {
        reportCall(update("ringing", "inbound"));
        EXPECT_TRUE(bridge->incomingCallPanel() && bridge->incomingCallPanel()->isVisible());
        QPointer<PhoneRoundButton> answer =
            screenChild<PhoneRoundButton>(*bridge->incomingCallPanel(), QStringLiteral("phone.incoming.answer"));
        EXPECT_TRUE(answer && answer->isPulsing());
        return answer;
    };

    // Answered.
    QPointer<PhoneRoundButton> answer = ring();
    ASSERT_TRUE(answer);
    reportCall(update("active", "inbound"));
    ASSERT_FALSE(bridge->incomingCallPanel()->isVisible());
    ASSERT_TRUE(answer) << "the hidden banner keeps its view";
    EXPECT_FALSE(answer->isPulsing());
    phone->hangup();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Ended while it rang.
    answer = ring();
    ASSERT_TRUE(answer);
    phone->hangup();
    ASSERT_FALSE(bridge->incomingCallPanel()->isVisible());
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->isPulsing());
}

// The call window has the keyboard while the call runs; once the call ends
// (from the window, or by the other side) the window the user was in gets it
// back, and typing on the Keypad enters digits and enables Call again.
TEST_F(CallPanelTest, AfterACallTheKeyboardGoesBackToTheWindowTheUserWasIn)
{
    attach();
    Artifact recent = KestraneFoundation::decodeJSON<Artifact>(KestraneFoundation::parseJSON(std::string_view(
        R"({"artifactId":"recent","type":"call_recording","source":"outbound_call","title":"Call","status":"ready",
            "tags":[],"timestamp":"2026-03-13T17:00:00Z","createdAt":"2026-03-13T17:00:00Z",
            "updatedAt":"2026-03-13T17:00:00Z","phoneNumber":"+14155550134"})")));
    harness.model->setArtifacts({recent});
    std::unique_ptr<DesktopShellView> shell = showPhoneScreen();
    QWidget* window = shell.get();
    const auto click = [&](const char* name, QWidget* in = nullptr) {
        auto* button = screenChild<QAbstractButton>(in ? *in : *window, QString::fromLatin1(name));
        ASSERT_TRUE(button && button->isVisible()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    };
    const auto endedFromTheWindow = [&] {
        click("phone.call.end.button", bridge->callPanel());
        ASSERT_FALSE(phone->activeCall());
    };
    const auto endedByTheOtherSide = [&] {
        reportCall(update("active", "outbound"));
        reportCall(update("hangup", "outbound"));
        ASSERT_FALSE(phone->activeCall());
    };
    // Typed where the keyboard is, the digits join the Keypad's number and Call is enabled.
    const auto typedOnTheKeypad = [&](const QString& digits) -> ::testing::AssertionResult {
        if (!QTest::qWaitForWindowActive(window))
            return ::testing::AssertionFailure() << "the keyboard stayed with "
                                                 << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString()
                                                                                  : std::string("no window"));
        auto* pad = screenChild<PhoneDialerPad>(*window, QStringLiteral("phone.dialer"));
        if (!pad || !pad->isVisible())
            return ::testing::AssertionFailure() << "no keypad shown";
        const QString before = pad->digits();
        if (!KestraneTestSupport::typeWhereTheKeyboardIs(digits))
            return ::testing::AssertionFailure() << "no window has the keyboard";
        if (pad->digits() != before + digits)
            return ::testing::AssertionFailure() << "the keypad shows " << pad->digits().toStdString();
        if (!screenChild<QAbstractButton>(*pad, QStringLiteral("phone.dialer.call"))->isEnabled())
            return ::testing::AssertionFailure() << "Call stays disabled";
        return ::testing::AssertionSuccess();
    };

    // Called back from Recents, ended in the call window, then the Keypad.
    click("phone.recents.call.recent");
    ASSERT_TRUE(activateCallWindow());
    endedFromTheWindow();
    click("phone.tab.Keypad");
    EXPECT_TRUE(typedOnTheKeypad(QStringLiteral("4155550123")));

    // Dialled from the Keypad with Return, then ended each way.
    for (const auto& end : {std::function<void()>(endedFromTheWindow), std::function<void()>(endedByTheOtherSide)}) {
        ASSERT_TRUE(KestraneTestSupport::pressWhereTheKeyboardIs(Qt::Key_Return));
        ASSERT_TRUE(activateCallWindow());
        end();
        EXPECT_TRUE(typedOnTheKeypad(QStringLiteral("4155550124")));
    }

    // A call that rang this desktop, answered in the banner, ended in the call window.
    reportCall(update("ringing", "inbound"));
    QWidget* banner = bridge->incomingCallPanel();
    ASSERT_TRUE(banner && banner->isVisible());
    banner->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(banner));
    click("phone.incoming.answer", banner);
    ASSERT_TRUE(eventually([&] { return page->names().contains("answer"); }));
    reportCall(update("active", "inbound"));
    ASSERT_FALSE(banner->isVisible());
    ASSERT_TRUE(activateCallWindow());
    endedFromTheWindow();
    EXPECT_TRUE(typedOnTheKeypad(QStringLiteral("5")));
}
