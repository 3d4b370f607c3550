// The phone's screens over a phone on a loopback service with a scripted call
// page, driven by object name; a gallery of their states for review.

#include <KestraneMacTestSupport/MacAppModelTestSupport.h>
#include <KestraneMacTestSupport/PhoneCoordinatorFixture.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneActivityRow.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneEmptyState.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneLazyColumn.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Views/Phone/CallControl.h>
#include <KestraneMac/Views/Phone/FloatingCallView.h>
#include <KestraneMac/Views/Phone/IncomingCallPanelView.h>
#include <KestraneMac/Views/Phone/PhoneContactsList.h>
#include <KestraneMac/Views/Phone/PhoneDialerPad.h>
#include <KestraneMac/Views/Phone/PhoneRecentsList.h>
#include <KestraneMac/Views/Phone/PhoneRoundButton.h>
#include <KestraneMac/Views/Phone/PhoneWorkspace.h>

#include <KestraneTestSupport/LocalPicture.h>
#include <KestraneTestSupport/ScreenTestSupport.h>
#include <KestraneTestSupport/ScrolledListTestSupport.h>
#include <KestraneTestSupport/ShownToolTip.h>

#include <QAccessible>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

using namespace KestraneMac;
using namespace KestraneMacTests;
using KestraneTestSupport::runTask;
using KestraneTestSupport::ScriptedResponse;
using KestraneTestSupport::screenChild;

namespace {

// Adds to the phone fixture the helpers the tests below share: finding widgets by object name,
// sending them clicks and keys, saving pictures and building call artifacts. The screens are
// locals of each test, so they are destroyed before the model and the phone they were built over.
class PhoneViewsTest : public PhoneCoordinatorTest {
protected:
    // A missing label gives a text that names it instead of a null dereference, so a failed
    // comparison tells which object name was not found.
    QString text(const QWidget& screen, const QString& name)
    {
        auto* label = screenChild<QLabel>(screen, name);
        return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
    }
    // The ASSERT here ends this helper and not the calling test, which runs on after a missing
    // button. The lookup is by QAbstractButton, so push buttons and the phone's own button classes
    // are found alike.
    void click(const QWidget& screen, const QString& name)
    {
        auto* button = screenChild<QAbstractButton>(screen, name);
        ASSERT_TRUE(button) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Grows the screen to its size hint where it is smaller and leaves a larger side alone:
    // expandedTo takes the greater of each dimension. The new size stays on the screen afterwards,
    // which matters to checks that follow a picture.
    void save(QWidget& screen, const QString& name)
    {
        screen.resize(screen.sizeHint().expandedTo(screen.size()));
        KestraneTestSupport::saveScreenImage(screen, name);
    }
    // Sends a key press without a release, straight to the widget and before returning, so neither
    // focus nor an active window is needed. Key and text are separate: a widget that reads the
    // text takes "5" even when the key code is Key_0.
    void type(QWidget& widget, Qt::Key key, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&widget, &press);
    }
    // Starts from a ready inbound call with no number, contact or duration, so a test states just
    // what matters to it.
    Artifact callArtifact(const std::string& id, const std::string& timestamp, KestraneFoundation::Json extra)
    {
        KestraneFoundation::Json j = Json::parse(R"({"artifactId":"a","type":"call_recording","source":"inbound_call",
            "title":"Call","status":"ready","tags":[],"timestamp":"","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"})");
        j["artifactId"] = id;
        j["timestamp"] = timestamp;
        // The extra fields are merged last and so replace the defaults, for example "source" or
        // "status". A nested object such as "processing" goes in whole.
        j.update(extra);
        return KestraneFoundation::decodeJSON<Artifact>(j);
    }
    // Calls to one number over three days, "call-0" onwards.
    std::vector<Artifact> manyCalls(int count)
    {
        std::vector<Artifact> calls;
        // The day is 10 + i % 3: call-0 falls on 10 March, call-1 on the 11th, call-2 on the 12th
        // and call-3 on the 10th again. Calls of one day share one timestamp, so time alone does
        // not order them.
        for (int i = 0; i < count; ++i)
            calls.push_back(callArtifact("call-" + std::to_string(i), "2026-03-" + std::to_string(10 + i % 3) + "T17:00:00Z",
                                         {{"phoneNumber", "+14155550188"}}));
        return calls;
    }
    // Language and time zone are fixed so that the labels do not depend on the machine: 22:42 UTC
    // on 13 March 2026 is 3:42 PM in Los Angeles. The clock is read through a function, so a list
    // built earlier still sees the time move on.
    PhoneRecentsList::Calendar calendar()
    {
        return {[this] { return clock.now(); }, QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone("America/Los_Angeles")};
    }

    // As a member of the derived class it is destroyed before the members of the base fixture.
    MacAppModelTestSupport::ModelHarness harness;
};

// Sets the three fields that tell one call event from another and leaves the rest at their
// defaults; a test that needs a caller's name or number sets it on the result.
TelnyxBridgeCallUpdate phoneViewsUpdate(const char* state, const char* direction, const char* id)
{
    TelnyxBridgeCallUpdate update;
    update.state = QString::fromLatin1(state);
    update.direction = QString::fromLatin1(direction);
    update.callControlId = QString::fromLatin1(id);
    return update;
}

// How many rows of this kind and name the screen has made.
template <class Row>
int phoneViewsMade(const QWidget& screen, const char* prefix)
{
    int n = 0;
    // The search goes through all levels below the screen and also finds hidden widgets and those
    // waiting for deleteLater, so a caller must flush deferred deletions first if rows were
    // replaced. Each match adds one, as a true comparison counts as 1.
    for (auto* row : screen.findChildren<Row*>())
        n += row->objectName().startsWith(QString::fromLatin1(prefix));
    return n;
}

} // namespace

// Follows one window through a whole call, from dialling over ringing, talking and hold to the
// end, without rebuilding it: the window has to redraw itself from the phone's changes.
TEST_F(PhoneViewsTest, TheCallWindowFollowsTheCall)
{
    startConnected();
    FloatingCallView window(*harness.model, *phone, clock.clock());
    EXPECT_FALSE(KestraneTestSupport::screenShows(window, QStringLiteral("phone.call.name"))) << "no call, nothing drawn";

    // The number belongs to no contact, so the line for the name falls back to the formatted
    // number and both lines read the same.
    runTask(phone->makeCall(QStringLiteral("4155550123")));
    window.show();
    EXPECT_EQ(text(window, "phone.call.name"), "(415) 555-0123");
    EXPECT_EQ(text(window, "phone.call.number"), "(415) 555-0123");
    EXPECT_EQ(text(window, "phone.call.status"), "Calling…");
    EXPECT_EQ(text(window, "phone.call.aiBadge.text"), "Transcribing — AI on");
    // This pointer is used again after the next update, so the window must change the state of its
    // controls in place; replacing them would leave it dangling.
    auto* ai = screenChild<CallControl>(window, "phone.call.ai");
    EXPECT_FALSE(ai->button()->isEnabled()) << "no call-control id yet";
    EXPECT_FALSE(screenChild<CallControl>(window, "phone.call.keypad")->button()->isEnabled());
    save(window, "phone-call-calling.png");

    // This update brings the call-control id that the AI control was waiting for, which is why the
    // control is enabled from here on.
    reportCall(phoneViewsUpdate("ringing", "outbound", "v3:out-1"));
    EXPECT_EQ(text(window, "phone.call.status"), "Ringing…");
    EXPECT_TRUE(ai->button()->isEnabled());
    reportCall(phoneViewsUpdate("active", "outbound", "v3:out-1"));
    // Passes 4503 seconds without waiting. They read 75:03 because the minutes run on beyond 59
    // and are not turned into hours.
    clock.advance(std::chrono::seconds(75 * 60 + 3));
    report(TelnyxBridgeEvent::MuteState{true});
    EXPECT_EQ(text(window, "phone.call.status"), "75:03");
    auto* mute = screenChild<CallControl>(window, "phone.call.mute");
    // The caption names what a press would do, "Unmute", while the symbol shows the present state,
    // a microphone struck through.
    EXPECT_EQ(mute->caption(), "Unmute");
    EXPECT_EQ(mute->button()->systemImage(), "mic.slash.fill");
    EXPECT_EQ(mute->button()->look().fill, KestraneColor::surfaceInset());
    save(window, "phone-call-active.png");

    // The keypad sends one tone per press and shows nothing of them.
    page->commands.clear();
    // The page's record was emptied just above so that the exact comparison below holds the two
    // tones and nothing left from placing the call.
    click(window, "phone.call.keypad.button");
    EXPECT_TRUE(window.showsKeypad());
    click(window, "phone.call.keypad.pad.key.5");
    click(window, "phone.call.keypad.pad.key.#");
    EXPECT_EQ(page->calls(), (QStringList{"dtmf(\"5\")", "dtmf(\"#\")"}));
    save(window, "phone-call-keypad.png");
    reportCall(phoneViewsUpdate("held", "outbound", "v3:out-1"));
    EXPECT_EQ(text(window, "phone.call.status"), "On hold");
    EXPECT_TRUE(window.showsKeypad()) << "an open keypad stays open";
    click(window, "phone.call.keypad.hide.button");
    EXPECT_FALSE(window.showsKeypad());
    // The held update said the line is not muted: the control asks to mute.
    click(window, "phone.call.mute.button");
    // Looks at the last entry because the two tones are still in the record. The earlier mute came
    // from an event, so no other mute command was sent by this window.
    EXPECT_EQ(page->calls().last(), "setMute(true)");

    // The arrow switches the main window to the phone.
    harness.model->setDestination(DesktopDestination::feed);
    // The destination was set to the feed first, so the check for the phone cannot pass on a value
    // that was there before. The click has two effects: the signal asks for the window, and the
    // model changes its destination.
    QSignalSpy opened(&window, &FloatingCallView::openMainWindowRequested);
    click(window, "phone.call.open");
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(harness.model->destination(), DesktopDestination::phone);

    click(window, "phone.call.end.button");
    // Checked without waiting: ending the call clears it on the phone before the click returns,
    // and the window stops drawing the call in the same turn.
    EXPECT_FALSE(phone->activeCall());
    EXPECT_FALSE(KestraneTestSupport::screenShows(window, QStringLiteral("phone.call.name")));

    // statusText is given a call and a time and needs no window, so cases that are hard to reach
    // through the phone are tried directly.
    MacActiveCall future;
    future.phase = CallPhase::active;
    future.connectedAt = clock.now().addSecs(10);
    // A start ten seconds ahead of the clock would give a negative duration; it is held at zero.
    EXPECT_EQ(FloatingCallView::statusText(future, clock.now()), "00:00");
    // An active call whose start is not known shows a word in place of a time. For an ended call
    // the phase decides, and the missing start plays no part.
    future.connectedAt.reset();
    EXPECT_EQ(FloatingCallView::statusText(future, clock.now()), "Connected");
    future.phase = CallPhase::ended;
    EXPECT_EQ(FloatingCallView::statusText(future, clock.now()), "Call ended");
}

// Takes one panel through two kinds of incoming call, one found by polling the service and one
// announced by the page. Both use the same buttons but end in different places: a request to the
// service or a command to the page.
TEST_F(PhoneViewsTest, TheIncomingPanelAnswersAndDeclines)
{
    startConnected();
    IncomingCallPanelView panel(*phone);
    panel.show();
    // With no call waiting the panel shows placeholder texts and not empty lines.
    EXPECT_EQ(text(panel, "phone.incoming.name"), "Unknown caller");
    EXPECT_EQ(text(panel, "phone.incoming.number"), "Unknown · Kestrane");

    // The answer carries an id and a number but no name, so the number stands in for the name. The
    // country code is dropped in both: 14155550188 reads (415) 555-0188.
    server.on("GET", "/api/v3/calls/pending", ScriptedResponse::json(200, R"({"calls":[{"callControlId":"p1","from":"14155550188"}]})"));
    poll();
    EXPECT_EQ(text(panel, "phone.incoming.name"), "(415) 555-0188");
    EXPECT_EQ(text(panel, "phone.incoming.number"), "(415) 555-0188 · Kestrane");
    EXPECT_TRUE(screenChild<PhoneRoundButton>(panel, "phone.incoming.answer")->isPulsing());
    save(panel, "phone-incoming-parked.png");
    click(panel, "phone.incoming.decline");
    // The rejection is sent after the click returns, hence the wait. Exactly one request is
    // expected.
    ASSERT_TRUE(eventually([&] { return count("POST", "/api/v3/push/call-reject") == 1; }));
    EXPECT_FALSE(phone->pendingIncomingCall());

    // A direct call: Answer asks the page, Decline hangs up at once.
    TelnyxBridgeCallUpdate direct = phoneViewsUpdate("ringing", "inbound", "v3:in-1");
    // This flag together with the ringing state and inbound direction makes the update a direct
    // call, which reaches the panel without a poll.
    direct.sipFirst = true;
    direct.callerNumber = QStringLiteral("+14155550161");
    direct.callerName = QStringLiteral("Priya Raman");
    reportCall(direct);
    EXPECT_EQ(text(panel, "phone.incoming.name"), "Priya Raman");
    // Empties the record so that the "answer" and the "hangup" found below can come from these two
    // clicks alone.
    page->commands.clear();
    click(panel, "phone.incoming.answer");
    ASSERT_TRUE(eventually([&] { return page->names().contains("answer"); }));
    // No active update has followed the answer, so the call is still ringing for the panel and
    // Decline still applies. The hangup is checked without a wait.
    click(panel, "phone.incoming.decline");
    EXPECT_FALSE(phone->activeCall());
    EXPECT_EQ(page->names().last(), "hangup");
}

// Uses one pad from the empty entry to a placed call; each part starts from the entry the last one
// left, so the order of the steps matters.
TEST_F(PhoneViewsTest, TheDialerTakesKeysAndClicksAndDialsAsTyped)
{
    startConnected();
    PhoneDialerPad pad(*phone);
    pad.show();
    auto* display = screenChild<QLabel>(pad, "phone.dialer.display");
    auto* call = screenChild<QAbstractButton>(pad, "phone.dialer.call");
    auto* erase = screenChild<QAbstractButton>(pad, "phone.dialer.delete");
    // The empty display holds a single blank, which says nothing to a screen reader; the
    // accessible name puts it in words.
    EXPECT_EQ(display->text(), " ");
    EXPECT_EQ(display->accessibleName(), "No number entered");
    EXPECT_FALSE(call->isEnabled());
    EXPECT_FALSE(erase->isEnabled());
    save(pad, "phone-dialer-empty.png");

    // Entry i is the display after i + 1 digits. Grouping starts with the fourth digit, and the
    // dash comes with the eighth: seven digits read (415) 5550, eight read (415) 555-01.
    const QStringList shown{"4", "41", "415", "(415) 5", "(415) 55", "(415) 555", "(415) 5550", "(415) 555-01", "(415) 555-012",
                            "(415) 555-0123"};
    const QString digits = QStringLiteral("4155550123");
    for (int i = 0; i < digits.size(); ++i) {
        click(pad, QStringLiteral("phone.dialer.key.") + digits[i]);
        EXPECT_EQ(display->text(), shown[i]);
    }
    // The accessible name holds the bare digits, without the brackets, blank and dash of the
    // display.
    EXPECT_EQ(display->accessibleName(), "4155550123");
    save(pad, "phone-dialer-number.png");
    // Backspace takes the final 3 off, the plus is accepted even at the end, the letter is
    // ignored, and Escape leaves the entry alone: 4155550123 becomes 415555012+.
    type(pad, Qt::Key_Backspace);
    type(pad, Qt::Key_Plus, QStringLiteral("+"));
    type(pad, Qt::Key_A, QStringLiteral("a"));
    type(pad, Qt::Key_Escape);
    EXPECT_EQ(pad.digits(), "415555012+");
    EXPECT_EQ(display->text(), "415555012+") << "an entry with + shows as entered";
    // Twenty more digits on top of the ten characters already there would make thirty; those
    // beyond the maximum are dropped without disturbing the entry.
    for (int i = 0; i < 20; ++i)
        type(pad, Qt::Key_5, QStringLiteral("5"));
    EXPECT_EQ(pad.digits().size(), PhoneDialerPad::maximumLength);

    // The AI choice is the phone's.
    click(pad, "phone.dialer.ai");
    // The click changes the setting on the phone, and the button's text is then read back from the
    // pad, so both sides are checked to agree.
    EXPECT_FALSE(phone->aiEnabledForNextCall());
    EXPECT_EQ(screenChild<QPushButton>(pad, "phone.dialer.ai")->text(), "AI off — this call won't be transcribed");

    // Empties the entry by key, whatever the maximum length is, before the next number is typed.
    while (!pad.digits().isEmpty())
        type(pad, Qt::Key_Backspace);
    // The key code is the same for all eleven presses and only the text differs, which pins down
    // that the pad goes by the text. Eleven digits starting with 1 show the country code apart: +1
    // (415) 555-0123.
    for (const char* key : {"1", "4", "1", "5", "5", "5", "5", "0", "1", "2", "3"})
        type(pad, Qt::Key_0, QString::fromLatin1(key));
    EXPECT_EQ(display->text(), "+1 (415) 555-0123");
    page->commands.clear();
    // Return does what the call button does. The entry is gone as soon as the key is handled,
    // whereas the page gets its command later, so the first is checked at once and the second
    // waited for.
    type(pad, Qt::Key_Return);
    EXPECT_TRUE(pad.digits().isEmpty()) << "cleared before the call is tried";
    ASSERT_TRUE(eventually([&] { return page->names().contains("call"); }));
    EXPECT_EQ(phone->activeCall()->remoteNumber, "+14155550123");
}

// The call button stands on the keypad's centre line, under the middle column,
// with the delete button to its right.
TEST_F(PhoneViewsTest, TheDialersCallButtonIsCentredUnderTheKeypad)
{
    startConnected();
    PhoneDialerPad pad(*phone);
    pad.resize(420, 640);
    pad.show();
    QApplication::processEvents();
    // Maps the middle of a widget into the pad's coordinates, so widgets with different parents
    // can be compared. QRect gives its centre in whole pixels: a width of 72 spans 0 to 71 and
    // gives 35. The tolerance of one pixel below absorbs that rounding.
    const auto centreX = [&](const char* name) {
        auto* widget = screenChild<QWidget>(pad, QString::fromLatin1(name));
        return widget->mapTo(&pad, widget->rect().center()).x();
    };
    EXPECT_NEAR(centreX("phone.dialer.call"), centreX("phone.dialer.key.5"), 1);
    EXPECT_NEAR(centreX("phone.dialer.call"), centreX("phone.dialer.key.0"), 1);
    EXPECT_NEAR(centreX("phone.dialer.call"), pad.width() / 2, 1);
    EXPECT_GT(centreX("phone.dialer.delete"), centreX("phone.dialer.key.0"));
}

// The number under the caller's name is set in the system font, like the
// name above it, not in a typewriter face; a call without a name shows its
// number in both places.
TEST_F(PhoneViewsTest, TheNumberLinesAreInTheSystemFont)
{
    startConnected();
    FloatingCallView window(*harness.model, *phone, clock.clock());
    IncomingCallPanelView panel(*phone);
    runTask(phone->makeCall(QStringLiteral("4155550123")));
    window.show();
    panel.show();
    EXPECT_EQ(text(window, "phone.call.name"), text(window, "phone.call.number"));
    // The expected family is read from the same font function at run time, so the test does not
    // depend on what the system font is called.
    const QString family = KestraneFont::system(13).family();
    // The panel has no incoming call and shows its placeholder, which is enough: the font belongs
    // to the label, whatever its text.
    for (const auto& [screen, name] : {std::pair<QWidget*, const char*>{&window, "phone.call.number"},
                                       std::pair<QWidget*, const char*>{&panel, "phone.incoming.number"}}) {
        auto* number = screenChild<QLabel>(*screen, QString::fromLatin1(name));
        ASSERT_TRUE(number) << name;
        EXPECT_EQ(number->font().family(), family) << name;
        EXPECT_EQ(number->font().pointSizeF(), KestraneFont::system(13).pointSizeF()) << name;
    }
    save(window, "phone-call-unnamed.png");
}

// The call window's number has monospaced digits: numbers of one shape take
// one width, whichever digits they hold, in a face whose digits differ.
TEST_F(PhoneViewsTest, TheCallWindowsNumberHasMonospacedDigits)
{
    const QFontMetricsF metrics(KestraneFont::system(13));
    // If 1 and 8 were equally wide in the plain system font, the two numbers would match in width
    // without any special digits and the test would show nothing.
    ASSERT_NE(metrics.horizontalAdvance(QLatin1Char('1')), metrics.horizontalAdvance(QLatin1Char('8')))
        << "the system face's digits are monospaced already";
    startConnected();
    FloatingCallView window(*harness.model, *phone, clock.clock());
    window.show();
    std::vector<int> widths;
    // The numbers share the area code and differ in the other seven digits, all narrow in one and
    // all wide in the other, so a face with uneven digits gives clearly different widths.
    for (const QString& dialled : {QStringLiteral("4151111111"), QStringLiteral("4158888888")}) {
        runTask(phone->makeCall(dialled));
        auto* number = screenChild<QLabel>(window, QStringLiteral("phone.call.number"));
        ASSERT_TRUE(number);
        ASSERT_TRUE(number->text().contains(dialled.right(4))) << number->text().toStdString();
        QApplication::processEvents();
        // The size hint follows the text, while the label's actual width may be stretched by the
        // layout and hide a difference.
        widths.push_back(number->sizeHint().width());
        if (widths.size() == 1)
            save(window, "phone-call-number-digits.png");
        // Ends the first call so that the second is placed from an idle phone.
        phone->hangup();
    }
    EXPECT_EQ(widths[0], widths[1]);
}

// Tries calls that are refused before they begin. The pad clears its entry when dialling, so a
// refusal has to put the number back.
TEST_F(PhoneViewsTest, ARefusedCallKeepsTheNumberOnTheKeypad)
{
    startConnected();
    PhoneWorkspace workspace(*harness.model, *phone, calendar());
    workspace.resize(760, 620);
    workspace.show();
    click(workspace, "phone.tab.Keypad");
    auto* pad = screenChild<PhoneDialerPad>(workspace, "phone.dialer");
    ASSERT_TRUE(pad);
    auto* display = screenChild<QLabel>(*pad, "phone.dialer.display");

    // A copy of the valid profile with one flag changed, so the flag alone can cause the first
    // refusal.
    Json unverified = validatedProfile();
    unverified["devicePhoneValidated"] = false;
    // The second case has a valid profile and an entry without digits, so its refusal comes from
    // the entry and not from the account.
    const struct {
        const char* name;
        Json profile;
        QString typed;
        QString shown;
        QString refusal;
    } refusals[] = {
        {"a number not verified", unverified, QStringLiteral("4155550123"), QStringLiteral("(415) 555-0123"),
         QStringLiteral("Verify your phone number in the Kestrane mobile app before placing calls.")},
        {"no digit to call", validatedProfile(), QStringLiteral("*#"), QStringLiteral("*#"), QStringLiteral("Enter a number to call.")},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        server.on("GET", "/api/v3/users/me", profileAnswer(refusal.profile));
        // Without this the message of the previous case would satisfy the wait below at once,
        // before the new call had been refused.
        phone->clearCallErrorMessage();
        for (const QChar key : refusal.typed)
            type(*pad, Qt::Key_0, QString(key));
        type(*pad, Qt::Key_Return);
        ASSERT_TRUE(eventually([&] { return phone->callErrorMessage().has_value(); }));
        EXPECT_EQ(*phone->callErrorMessage(), refusal.refusal);
        EXPECT_FALSE(phone->activeCall());
        // The entry is emptied on Return and comes back once the refusal is known, so this needs a
        // wait and not a plain check.
        ASSERT_TRUE(eventually([&] { return pad->digits() == refusal.typed; })) << "the number stays to try again";
        EXPECT_EQ(display->text(), refusal.shown);
        // The pad is shared by the cases; a leftover entry would run into the next one and give
        // 4155550123*#.
        while (!pad->digits().isEmpty())
            type(*pad, Qt::Key_Backspace);
    }
}

// Checks the sorting and search rules on plain data first, then the list on screen, and last what
// assistive technology sees of a card.
TEST_F(PhoneViewsTest, ContactsSortFilterAndCall)
{
    // The name is read as UTF-8 because one contact has an accent. A contact that is no favourite
    // has the field unset, not false, which the sorting must take as no favourite.
    auto contact = [](const char* id, const char* name, std::optional<QString> number, std::optional<QString> company = std::nullopt,
                      bool favourite = false, std::optional<std::vector<QString>> more = std::nullopt) {
        PhoneContact c;
        c.contactId = QString::fromLatin1(id);
        c.name = QString::fromUtf8(name);
        c.phoneNumber = std::move(number);
        c.company = std::move(company);
        c.isFavorite = favourite ? std::optional<bool>(true) : std::nullopt;
        c.phoneNumbers = std::move(more);
        return c;
    };
    const std::vector<PhoneContact> contacts{
        contact("c1", "zoe", QStringLiteral("4155550101")),
        contact("c2", "Élodie Brun", QStringLiteral("+1 (415) 555-0102"), QStringLiteral("Atelier Nord")),
        contact("c3", "Adam", std::nullopt, std::nullopt, false, std::vector<QString>{"4155550103", "4155559999"}),
        contact("c4", "Yves", QStringLiteral("4155550104"), std::nullopt, true),
        contact("c5", "adam", QStringLiteral("4155550105")),
        contact("c6", "Nobody", std::nullopt, QStringLiteral("Ghost Co")),
    };
    struct Case {
        const char* query;
        QStringList ids;
    };
    // The favourite c4 comes first, then names without regard to case, with c3 before c5 for the
    // two Adams. É sorts after z, yet a search for "elodie" finds it. The first listed number of
    // c3 is searched, its second (9999) is not, and the fragment "555-0102" finds nothing although
    // c2 has it. Blanks alone count as no search.
    const std::vector<Case> cases{
        {"", {"c4", "c3", "c5", "c6", "c1", "c2"}},
        {"   ", {"c4", "c3", "c5", "c6", "c1", "c2"}},
        {"elodie", {"c2"}},
        {"NORD", {"c2"}},
        {"(415) 555-0103", {"c3"}},
        {"9999", {}},
        {"555-0102", {}},
        {"ada", {"c3", "c5"}},
    };
    for (const auto& c : cases) {
        QStringList ids;
        for (const auto& visible : PhoneContactsList::visibleContacts(contacts, QString::fromLatin1(c.query)))
            ids << visible.contactId;
        EXPECT_EQ(ids, c.ids) << c.query;
    }
    // Company and number are joined by a dot; a missing part takes the dot with it, and with both
    // missing the line says so.
    EXPECT_EQ(PhoneContactsList::subtitle(contacts[1]), "Atelier Nord · (415) 555-0102");
    EXPECT_EQ(PhoneContactsList::subtitle(contacts[5]), "Ghost Co");
    EXPECT_EQ(PhoneContactsList::subtitle(contact("c7", "Quiet", std::nullopt)), "No number");

    startConnected();
    PhoneContactsList list(*phone);
    list.resize(600, 500);
    list.show();
    EXPECT_EQ(screenChild<KestraneEmptyState>(list, "phone.contacts.empty")->title(), "No contacts yet");
    save(list, "phone-contacts-empty.png");
    server.on("GET", "/api/v3/contacts", ScriptedResponse::json(200, R"({"contacts":[
        {"contactId":"c1","name":"Dana Whitfield","phoneNumber":"+14155550134","company":"Whitfield Engineering","isFavorite":true},
        {"contactId":"c2","name":"Marcus Ortega","phoneNumber":"(415) 555-0188"},
        {"contactId":"c3","name":"Quiet Person"}]})"));
    runTask(phone->refreshContacts());
    EXPECT_TRUE(screenChild<QWidget>(list, "phone.contacts.card.c1"));
    EXPECT_FALSE(screenChild<QWidget>(list, "phone.contacts.call.c3")) << "no number, no button";
    save(list, "phone-contacts.png");
    screenChild<QLineEdit>(list, "phone.contacts.search")->setText(QStringLiteral("zz"));
    // The same empty view serves two cases and is told apart by its title: nothing loaded at all,
    // or contacts loaded and none matching the search.
    EXPECT_EQ(screenChild<KestraneEmptyState>(list, "phone.contacts.empty")->title(), "No matching contacts");
    screenChild<QLineEdit>(list, "phone.contacts.search")->setText(QString());

    // A card is one element for assistive technology: its texts joined, its
    // parts out of the tree, pressing it calls; a card without a number has
    // nothing to press.
    const auto element = [&](const char* name) {
        // Asks Qt for the interface anew on each use, by the card's object name, as a screen
        // reader's query would reach it.
        return QAccessible::queryAccessibleInterface(screenChild<QWidget>(list, QString::fromLatin1(name)));
    };
    QAccessibleInterface* marcus = element("phone.contacts.card.c2");
    ASSERT_TRUE(marcus);
    EXPECT_EQ(marcus->text(QAccessible::Name), "Marcus Ortega, (415) 555-0188, Call Marcus Ortega");
    EXPECT_EQ(marcus->childCount(), 0);
    EXPECT_EQ(element("phone.contacts.card.c3")->childCount(), 0);
    // A card without a number still has an action interface; it just offers no action. The pointer
    // is checked first because the next line goes through it.
    ASSERT_TRUE(element("phone.contacts.card.c3")->actionInterface());
    EXPECT_TRUE(element("phone.contacts.card.c3")->actionInterface()->actionNames().isEmpty());
    page->commands.clear();
    ASSERT_TRUE(marcus->actionInterface());
    ASSERT_EQ(marcus->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // Goes the way assistive technology does, without a mouse event. The call is placed
    // afterwards, so its result is waited for.
    marcus->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(eventually([&] { return phone->activeCall().has_value(); }));
    // The call keeps the contact's name, and the number written as (415) 555-0188 is dialled in
    // its international form.
    EXPECT_EQ(phone->activeCall()->displayName, "Marcus Ortega");
    EXPECT_EQ(phone->activeCall()->remoteNumber, "+14155550188");
}

// A contact's and a caller's name come from the service: the tool tip of the
// button that calls them shows it as typed, and draws no picture it names.
TEST_F(PhoneViewsTest, CallButtonsToolTipsShowNamesAsTypedAndDrawNoPictureTheyName)
{
    const KestraneTestSupport::LocalPicture picture;
    ASSERT_TRUE(picture.isValid());
    startConnected();
    for (const auto& [kind, address] : picture.addresses()) {
        SCOPED_TRACE(kind);
        // Qt takes a tool tip that looks like markup for rich text. A tag handled that way would
        // vanish from the text and could load the picture, so both the text and the drawn pixels
        // are checked.
        const QString name = QStringLiteral("Dana <img src=\"%1\"> Whitfield").arg(address);
        // The answer is built and serialized as JSON, not pasted together, because the name
        // contains quotation marks that must be escaped.
        server.on("GET", "/api/v3/contacts",
                  ScriptedResponse::json(200, KestraneFoundation::serializeJSON(Json{
                                                  {"contacts", Json::array({{{"contactId", "c1"},
                                                                             {"name", name.toStdString()},
                                                                             {"phoneNumber", "+14155550134"}}})}})));
        runTask(phone->refreshContacts());
        // The missed call has a different number from the contact, so the name on its button comes
        // from the call itself and not from a match in the contacts.
        harness.model->setArtifacts({callArtifact(
            "missed", "2026-03-11T17:00:00Z",
            {{"status", "missed"}, {"contactName", name.toStdString()}, {"phoneNumber", "4155550188"}})});
        PhoneContactsList contacts(*phone);
        PhoneRecentsList recents(*harness.model, *phone, calendar());
        const std::pair<QWidget*, const char*> buttons[] = {{&contacts, "phone.contacts.call.c1"},
                                                            {&recents, "phone.recents.call.missed"}};
        for (const auto& [list, button] : buttons) {
            SCOPED_TRACE(button);
            list->resize(600, 500);
            list->show();
            auto* call = screenChild<QWidget>(*list, QString::fromLatin1(button));
            ASSERT_TRUE(call);
            const KestraneTestSupport::ShownToolTip tip(*call);
            ASSERT_TRUE(tip.label());
            EXPECT_EQ(tip.reads().toStdString(), (QStringLiteral("Call ") + name).toStdString());
            EXPECT_EQ(picture.pixelsDrawnIn(*tip.label()), 0) << "nothing of the picture is drawn";
        }
    }
}

// Puts the tabs together in one workspace: it loads the contacts when it opens, uses them to name
// calls and keeps what it has when the user changes tabs.
TEST_F(PhoneViewsTest, TheWorkspaceShowsRecentsTabsAndTheUserNumber)
{
    startConnected();
    // One call for each way of writing the time: today, earlier in the week and over a month ago.
    // They also cover an outgoing call with a summary, a missed one with its own name and a
    // voicemail without a number.
    harness.model->setArtifacts({
        callArtifact("today", "2026-03-13T22:42:00Z", {{"source", "outbound_call"}, {"phoneNumber", "+14155550134"}, {"duration", 95},
                                                       {"processing", {{"summary", "Agreed the pour date."}}}}),
        callArtifact("missed", "2026-03-11T17:00:00Z", {{"status", "missed"}, {"contactName", "Marcus Ortega"}, {"phoneNumber", "4155550188"}}),
        callArtifact("old", "2026-02-02T17:00:00Z", {{"title", "Voicemail"}, {"status", "voicemail"}, {"duration", 30}}),
    });
    server.on("GET", "/api/v3/contacts", ScriptedResponse::json(200, R"({"contacts":[{"contactId":"c1","name":"Dana Whitfield","phoneNumber":"+14155550134"}]})"));
    // Counted before the workspace exists, since connecting may already have fetched contacts. One
    // more request is expected from opening it.
    const int refreshesBefore = count("GET", "/api/v3/contacts");
    PhoneWorkspace workspace(*harness.model, *phone, calendar());
    workspace.resize(760, 620);
    workspace.show();
    ASSERT_TRUE(eventually([&] { return count("GET", "/api/v3/contacts") == refreshesBefore + 1; }));
    // A request that has been counted need not have been answered yet; the row's title below
    // depends on the contact having arrived.
    ASSERT_TRUE(eventually([&] { return phone->contacts().size() == 1; }));
    EXPECT_EQ(workspace.tab(), PhoneTab::recents);
    auto* today = screenChild<KestraneActivityRow>(workspace, "phone.recents.row.today");
    ASSERT_TRUE(today);
    // The call holds no name. Its number +14155550134 equals the contact's, and the row takes the
    // title from there.
    EXPECT_EQ(today->content().title, "Dana Whitfield");
    // The 95 seconds are not cut down to one minute but read as 2 min. The last part appears
    // because the artifact carries a summary.
    EXPECT_EQ(today->content().summary, QStringLiteral("Outgoing \u00B7 2 min \u00B7 summarized"));
    // Only the ending is compared; the time is 3:42 PM in the fixed time zone.
    EXPECT_EQ(today->content().metadata->right(2), "PM");
    auto* missed = screenChild<KestraneActivityRow>(workspace, "phone.recents.row.missed");
    EXPECT_TRUE(missed->content().isDestructive);
    // 11 March 2026 is a Wednesday and two days before the first call. The call of 2 February
    // below is too far back for a weekday and gets a date.
    EXPECT_EQ(missed->content().metadata, "Wed");
    EXPECT_EQ(screenChild<KestraneActivityRow>(workspace, "phone.recents.row.old")->content().metadata, "2/2/26");
    EXPECT_FALSE(screenChild<QWidget>(workspace, "phone.recents.call.old")) << "no number, no call-back";
    EXPECT_TRUE(today->content().showsDivider);
    EXPECT_FALSE(screenChild<KestraneActivityRow>(workspace, "phone.recents.row.old")->content().showsDivider) << "the last row has none";
    // The user's own number is absent until the profile has been fetched, and appears in the open
    // workspace without reopening it.
    EXPECT_FALSE(KestraneTestSupport::screenShows(workspace, QStringLiteral("phone.workspace.userNumber")));
    runTask(phone->refreshProfile(true));
    EXPECT_EQ(text(workspace, "phone.workspace.userNumber"), "Your number · (415) 555-0100");
    save(workspace, "phone-workspace-recents.png");

    click(workspace, "phone.tab.Contacts");
    EXPECT_EQ(workspace.tab(), PhoneTab::contacts);
    EXPECT_EQ(count("GET", "/api/v3/contacts"), refreshesBefore + 1) << "switching tabs refreshes nothing";
    save(workspace, "phone-workspace-contacts.png");
    click(workspace, "phone.tab.Keypad");
    EXPECT_TRUE(screenChild<PhoneDialerPad>(workspace, "phone.dialer"));
    save(workspace, "phone-workspace-keypad.png");

    // Calling back hands over the number as stored.
    click(workspace, "phone.tab.Recents");
    page->commands.clear();
    // The stored number has no country code, and the name given on the call travels with it to the
    // active call.
    click(workspace, "phone.recents.call.missed");
    ASSERT_TRUE(eventually([&] { return phone->activeCall().has_value(); }));
    EXPECT_EQ(phone->activeCall()->displayName, "Marcus Ortega");

    // Removing the calls while the workspace is open brings up the empty view without a change of
    // tab.
    harness.model->setArtifacts({});
    EXPECT_TRUE(KestraneTestSupport::screenShows(workspace, QStringLiteral("phone.recents.empty")));
    EXPECT_EQ(phoneTabFromTitle(QStringLiteral("Keypad")), PhoneTab::dialer);
    // The titles are matched exactly, including case; an unknown one gives no value and not a
    // default tab.
    EXPECT_EQ(phoneTabFromTitle(QStringLiteral("keypad")), std::nullopt);
}

// Counts the widgets that really exist while lists of a thousand rows are shown, searched,
// scrolled and updated.
TEST_F(PhoneViewsTest, LongListsMakeOnlyTheRowsInView)
{
    startConnected();
    // A thousand contacts, the most the phone collects.
    Json many = Json::array();
    // The number ends in 1000 + i, four digits from 1000 to 1999, so contact 12 gets +14155551012
    // and no two numbers are alike.
    for (int i = 0; i < 1000; ++i)
        many.push_back({{"contactId", "c" + std::to_string(i)}, {"name", "Contact " + std::to_string(i)},
                        {"phoneNumber", "+1415555" + std::to_string(1000 + i).substr(0, 4)}});
    server.on("GET", "/api/v3/contacts", ScriptedResponse::json(200, KestraneFoundation::serializeJSON(Json{{"contacts", many}, {"hasMore", false}})));
    runTask(phone->refreshContacts());
    ASSERT_EQ(phone->contacts().size(), 1000u);

    PhoneContactsList contacts(*phone);
    contacts.resize(600, 500);
    contacts.show();
    auto cardsMade = [&] { return phoneViewsMade<KestraneCard>(contacts, "phone.contacts.card."); };
    // A screenful and one more, not a thousand: at most 8 cards fit in 500 points.
    EXPECT_EQ(contacts.list()->rowCount(), 1000u);
    // The upper limit is loose, far below a thousand yet independent of the exact card height. The
    // lower one makes sure that the view was filled and not left empty.
    EXPECT_LE(cardsMade(), 60);
    EXPECT_GE(cardsMade(), 8);
    struct Query {
        const char* text;
        std::size_t listed;
    };
    // Of 000 to 999, ten end in 77 and ten begin with it, with 777 in both: 19. Numbers without a
    // 7 are 9 × 9 × 9 = 729, which leaves 271 for "7". The phone numbers repeat the same digits
    // and add no further match, and "contact" matches every name whatever its case.
    for (const Query& query : {Query{"77", 19}, Query{"contact", 1000}, Query{"7", 271}}) {
        screenChild<QLineEdit>(contacts, "phone.contacts.search")->setText(QString::fromLatin1(query.text));
        // Cards taken out with deleteLater stay children of the list until this event is delivered
        // and would be counted along with the new ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(contacts.list()->rowCount(), query.listed) << query.text;
        EXPECT_LE(cardsMade(), 60) << query.text;
    }
    // Scrolling makes the rows coming into view.
    const int before = cardsMade();
    // The cards are made while the bar moves, so the count can be compared straight after this
    // line.
    contacts.list()->verticalScrollBar()->setValue(contacts.list()->verticalScrollBar()->maximum());
    EXPECT_GT(cardsMade(), before);
    // A card reads as one element.
    screenChild<QLineEdit>(contacts, "phone.contacts.search")->setText(QStringLiteral("Contact 12"));
    // The search for "Contact 12" leaves 12 and 120 to 129, eleven in all, which brings card c12
    // near the top where it is made.
    auto* card = screenChild<QWidget>(contacts, "phone.contacts.card.c12");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->accessibleName(), "Contact 12, (415) 555-1012, Call Contact 12");

    // A thousand calls in Recents.
    std::vector<Artifact> calls = manyCalls(1000);
    harness.model->setArtifacts(calls);
    PhoneRecentsList recents(*harness.model, *phone, calendar());
    recents.resize(600, 500);
    recents.show();
    auto rowsMade = [&] { return phoneViewsMade<KestraneActivityRow>(recents, "phone.recents.row."); };
    EXPECT_EQ(recents.list()->rowCount(), 1000u);
    EXPECT_LE(rowsMade(), 60);
    // A change of the artifacts that leaves the calls as they were keeps the rows.
    QPointer<QWidget> first = recents.list()->rowAt(0);
    // A note is no call, so the model reports a change although the list of calls is the same as
    // before.
    calls.push_back(KestraneFoundation::decodeJSON<Artifact>(Json::parse(R"({"artifactId":"n1","type":"note","source":"desktop",
        "title":"Note","status":"ready","tags":[],"timestamp":"2026-03-13T10:00:00Z","createdAt":"2026-03-13T10:00:00Z","updatedAt":"2026-03-13T10:00:00Z"})")));
    harness.model->setArtifacts(calls);
    // If the rows had been rebuilt, this would delete the old first row and the QPointer would
    // turn null; the comparison below would then fail, with no risk of a reused address matching.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(recents.list()->rowAt(0), first.data());
    EXPECT_LE(rowsMade(), 60);
}

// A contacts refresh or a call's summary arriving redraws the lists: each
// keeps the place the user scrolled to, and the focused call button; another
// search starts at the top of what it finds.
TEST_F(PhoneViewsTest, TheListsKeepTheirPlaceAcrossAChangeOfTheirRows)
{
    startConnected();
    // Down to a place, making the rows on the way as the user's scrolling does.
    const auto scrollTo = [](KestraneLazyColumn* list, int place) {
        QScrollBar* bar = list->verticalScrollBar();
        // The bar's range grows as rows are made, so the place may lie beyond the present maximum.
        // Each turn lets the layout catch up and moves to the end, which makes more rows; a
        // hundred turns bound the loop if the list is too short.
        for (int turn = 0; turn < 100 && bar->maximum() < place; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            bar->setValue(bar->maximum());
        }
        // The bar limits the value to its range, so reading it back tells whether the place was
        // reached.
        bar->setValue(place);
        return bar->value() == place;
    };
    // Names run from Contact 100 to Contact 299, all with three digits, so sorting them as text
    // keeps the order of the ids. An index of -1 renames nobody.
    const auto contactsBody = [](int renamed, const std::string& name) {
        Json many = Json::array();
        for (int i = 0; i < 200; ++i)
            many.push_back({{"contactId", "c" + std::to_string(i)},
                            {"name", i == renamed ? name : "Contact " + std::to_string(100 + i)},
                            {"phoneNumber", "+1415555" + std::to_string(1000 + i)}});
        return KestraneFoundation::serializeJSON(Json{{"contacts", many}, {"hasMore", false}});
    };
    server.on("GET", "/api/v3/contacts", ScriptedResponse::json(200, contactsBody(-1, "")));
    runTask(phone->refreshContacts());
    PhoneContactsList contacts(*phone);
    contacts.resize(600, 500);
    contacts.show();
    // A widget has keyboard focus only in the active window; without this the focus check below
    // could not hold.
    contacts.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&contacts));
    QScrollBar* bar = contacts.list()->verticalScrollBar();
    ASSERT_TRUE(scrollTo(contacts.list(), 3000));
    // The card in view, its call button focused.
    QWidget* content = contacts.list()->widget();
    // The coordinates are those of the scrolled content: with the view starting at 3000, 3100 lies
    // a hundred pixels below its top edge.
    QWidget* card = content->childAt(content->width() / 2, 3100);
    // childAt returns the innermost widget, perhaps a label in the card, so the loop climbs until
    // it meets the card itself.
    while (card && !card->objectName().startsWith(QStringLiteral("phone.contacts.card.")))
        card = card->parentWidget();
    ASSERT_TRUE(card);
    const QString id = card->objectName().mid(QStringLiteral("phone.contacts.card.").size());
    auto* call = screenChild<QWidget>(contacts, QStringLiteral("phone.contacts.call.") + id);
    ASSERT_TRUE(call);
    call->setFocus(Qt::TabFocusReason);

    // The refresh renames that very contact.
    const int index = id.mid(1).toInt();
    // The old name is kept as the beginning of the new one: "Contact 150 (site)" still sorts
    // between 150 and 151, so the card changes its text but not its position.
    const std::string renamed = "Contact " + std::to_string(100 + index) + " (site)";
    server.on("GET", "/api/v3/contacts", ScriptedResponse::json(200, contactsBody(index, renamed)));
    runTask(phone->refreshContacts());
    // Removes the replaced card before the lookups by name, which could otherwise find the old
    // card instead of its successor.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(text(contacts, QStringLiteral("phone.contacts.name.") + id), QString::fromStdString(renamed));
    EXPECT_EQ(bar->value(), 3000);
    auto* again = screenChild<QWidget>(contacts, QStringLiteral("phone.contacts.call.") + id);
    ASSERT_TRUE(again);
    // The button is a new widget, so having the focus means that it was handed over from the old
    // one. The old pointer is just compared here and not followed.
    EXPECT_NE(again, call);
    EXPECT_TRUE(again->hasFocus());
    // The layout runs after the rows are replaced and could still move the bar, so the place is
    // checked once before and once after it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(bar->value(), 3000);
    screenChild<QLineEdit>(contacts, "phone.contacts.search")->setText(QStringLiteral("Contact 1"));
    EXPECT_EQ(bar->value(), 0);

    std::vector<Artifact> calls = manyCalls(200);
    harness.model->setArtifacts(calls);
    PhoneRecentsList recents(*harness.model, *phone, calendar());
    recents.resize(600, 500);
    recents.show();
    QScrollBar* recentsBar = recents.list()->verticalScrollBar();
    ASSERT_TRUE(scrollTo(recents.list(), 3000));
    // The row at the top of the view stays where it is while a call above
    // it changes (and moves): the rows in view do not slide under the user.
    QWidget* topRow = nullptr;
    // Takes the first row that reaches down to the top edge of the view. It may be partly cut off,
    // and then its place below is negative: a row at 2970 with the bar at 3000 is at -30.
    for (std::size_t i = 0; i < recents.list()->builtRowCount() && !topRow; ++i) {
        if (recents.list()->rowAt(i)->geometry().bottom() >= recentsBar->value())
            topRow = recents.list()->rowAt(i);
    }
    ASSERT_TRUE(topRow);
    const QString topName = topRow->objectName();
    const int topPlace = topRow->y() - recentsBar->value();
    // Id, number and date stay as they were, since 40 % 3 is 1 and gives 11 March; the summary is
    // what is new, as when a call's processing has finished.
    calls[40] = callArtifact("call-40", "2026-03-11T17:00:00Z",
                             {{"phoneNumber", "+14155550188"}, {"processing", {{"summary", "Agreed the pour date."}}}});
    harness.model->setArtifacts(calls);
    QCoreApplication::processEvents();
    // The row is looked up again by name, because the update may have replaced its widget or
    // changed its index.
    QWidget* topAgain = nullptr;
    for (std::size_t i = 0; i < recents.list()->builtRowCount() && !topAgain; ++i) {
        if (recents.list()->rowAt(i)->objectName() == topName)
            topAgain = recents.list()->rowAt(i);
    }
    ASSERT_TRUE(topAgain) << topName.toStdString();
    // Compares the place within the view and not the bar's value, which may rightly change when
    // something above the row does.
    EXPECT_EQ(topAgain->y() - recentsBar->value(), topPlace);
}

// A call or contact arriving above the rows in view leaves them where they
// are, and calls or contacts going from under a user at the foot of the list
// leave it at its new foot: the list finds its rows by the keys it took when
// it made them, though the screen has replaced what those keys were read from.
TEST_F(PhoneViewsTest, TheListsKeepTheRowsInViewWhenRowsComeAboveOrGoAtTheFoot)
{
    using KestraneTestSupport::rowPlaceInView;
    using KestraneTestSupport::scrollListTo;
    using KestraneTestSupport::topRowInView;
    startConnected();
    // Layouts are settled first because the bar's maximum is out of date until the changed rows
    // have been laid out.
    const auto atFoot = [](KestraneLazyColumn* list) {
        KestraneTestSupport::settleLayouts();
        return list->verticalScrollBar()->value() == list->verticalScrollBar()->maximum();
    };

    // Contacts "c0" to "c199" sort by name in that order; "Contact 000" first.
    const auto contactsBody = [](int count, bool newcomer) {
        // The optional newcomer is named Contact 000 and so sorts above Contact 100, before the
        // rows in view.
        Json many = Json::array();
        if (newcomer)
            many.push_back({{"contactId", "cA"}, {"name", "Contact 000"}, {"phoneNumber", "+14155559999"}});
        for (int i = 0; i < count; ++i)
            many.push_back({{"contactId", "c" + std::to_string(i)}, {"name", "Contact " + std::to_string(100 + i)},
                            {"phoneNumber", "+1415555" + std::to_string(1000 + i)}});
        return KestraneFoundation::serializeJSON(Json{{"contacts", many}, {"hasMore", false}});
    };
    const auto refresh = [&](int count, bool newcomer) {
        server.on("GET", "/api/v3/contacts", ScriptedResponse::json(200, contactsBody(count, newcomer)));
        runTask(phone->refreshContacts());
    };
    refresh(200, false);
    PhoneContactsList contacts(*phone);
    contacts.resize(600, 500);
    contacts.show();
    ASSERT_TRUE(scrollListTo(*contacts.list(), 3000));
    // Keeps the row's name and its offset in the view as plain values, which stay usable when the
    // widget is replaced.
    const auto contactInView = topRowInView(*contacts.list());
    ASSERT_TRUE(contactInView.name.startsWith(QStringLiteral("phone.contacts.card.")));
    refresh(200, true);
    QCoreApplication::processEvents();
    // The content above has grown by a card, so an equal offset means that the list moved its bar
    // by as much.
    EXPECT_EQ(rowPlaceInView(*contacts.list(), contactInView.name), contactInView.offset) << "a contact arrived above";
    // INT_MAX is beyond any range and is used to mean the foot, whatever the height of the
    // content.
    ASSERT_TRUE(scrollListTo(*contacts.list(), INT_MAX));
    refresh(196, true);
    QCoreApplication::processEvents();
    // 196 contacts and the newcomer make 197. Those gone are c196 to c199, which leaves c195 as
    // the last card, and it must have been made at the new foot.
    EXPECT_EQ(contacts.list()->rowCount(), 197u);
    EXPECT_TRUE(atFoot(contacts.list())) << "four contacts gone at the foot";
    EXPECT_NE(rowPlaceInView(*contacts.list(), QStringLiteral("phone.contacts.card.c195")), INT_MIN);

    // Calls "call-0" (the latest, at the top) to "call-199", a minute apart.
    const QDateTime latest(QDate(2026, 3, 12), QTime(17, 0), Qt::UTC);
    // Each call is a minute older than the one before. A negative start gives later calls: -2 is
    // 120 seconds after 17:00, so 17:02, and goes to the top.
    const auto callsFrom = [&](int first, int end) {
        std::vector<Artifact> calls;
        for (int i = first; i < end; ++i)
            calls.push_back(callArtifact("call-" + std::to_string(i), latest.addSecs(-60 * i).toString(Qt::ISODate).toStdString(),
                                         {{"phoneNumber", "+14155550188"}}));
        return calls;
    };
    harness.model->setArtifacts(callsFrom(0, 200));
    PhoneRecentsList recents(*harness.model, *phone, calendar());
    recents.resize(600, 500);
    recents.show();
    ASSERT_TRUE(scrollListTo(*recents.list(), 3000));
    const auto callInView = topRowInView(*recents.list());
    ASSERT_TRUE(callInView.name.startsWith(QStringLiteral("phone.recents.row.")));
    // The calls from 0 to 199 are rebuilt with the same ids and times, so the list can recognize
    // its rows by what they say and not by the objects they came from.
    harness.model->setArtifacts(callsFrom(-2, 200));
    QCoreApplication::processEvents();
    EXPECT_EQ(rowPlaceInView(*recents.list(), callInView.name), callInView.offset) << "two calls arrived above";
    ASSERT_TRUE(scrollListTo(*recents.list(), INT_MAX));
    // Calls -2 to 194 remain, 197 in all. Calls 195 to 199 were the oldest and stood at the foot,
    // where the user is, and call-194 takes their place as the last row.
    harness.model->setArtifacts(callsFrom(-2, 195));
    QCoreApplication::processEvents();
    EXPECT_EQ(recents.list()->rowCount(), 197u);
    EXPECT_TRUE(atFoot(recents.list())) << "five calls deleted at the foot";
    EXPECT_NE(rowPlaceInView(*recents.list(), QStringLiteral("phone.recents.row.call-194")), INT_MIN);
}
