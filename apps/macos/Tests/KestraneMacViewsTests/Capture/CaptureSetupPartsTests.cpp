/*
 * Checks the parts of the capture setup form one by one: the mode picker, the permission rows and
 * card, the form field, the error banner and the footer with the start button. Static functions
 * that map a mode, permission state or phase to texts and symbols are compared with tables of
 * literal values, so a change of wording fails here. Widgets are then built and clicked to see
 * that they follow those mappings. Permission changes start in a fake client, reach the store
 * through a refresh and from there the widgets, while the footer follows the coordinator's phase.
 */
#include "CaptureScreenTestSupport.h"

#include <KestraneMac/App/KestraneMenuBarPresentation.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Capture/CaptureError.h>
#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneStatusPill.h>
#include <KestraneMac/Views/Capture/CaptureModePicker.h>
#include <KestraneMac/Views/Capture/CapturePermissionCard.h>
#include <KestraneMac/Views/Capture/CaptureSetupParts.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

using KestraneMac::CaptureMode;
using KestraneMac::CapturePermissionKind;
using KestraneMac::CapturePhase;
using KestraneMac::MacCapabilityState;
using KestraneMac::PermissionRow;
using KestraneMac::KestraneStatusPill;
using CaptureScreenTestSupport::captureScreenChild;

// Goes from the cards' looks to clicks and then to a selection set in code. Clicks are only
// reported through selectionPicked, while setSelection() is what moves the mark and informs
// assistive technology.
TEST(CaptureModePickerTests, CardsShowTheirModeAndExactlyOneIsSelected)
{
    KestraneMac::CaptureModePicker picker(CaptureMode::inPerson);
    picker.resize(700, 120);
    picker.show();
    QSignalSpy picked(&picker, &KestraneMac::CaptureModePicker::selectionPicked);

    struct Case {
        CaptureMode mode;
        const char* name;
        const char* title;
        const char* summary;
        const char* symbol;
        // The spoken name is the title, a full stop and the longer description that the permission
        // card shows for the same mode, not the short summary on the card.
        const char* spoken;
    };
    const Case cases[] = {
        {CaptureMode::meeting, "capture.mode.meeting", "Online meeting", "Mac audio + mic", "macbook.and.iphone",
         "Online meeting. Captures the sound played by your Mac and what you say. No bot joins the call."},
        {CaptureMode::inPerson, "capture.mode.in_person", "In-person meeting", "Multiple voices on mic",
         "person.3.fill",
         "In-person meeting. Listens for each distinct voice around your Mac using the selected microphone."},
        {CaptureMode::microphone, "capture.mode.microphone", "Voice note", "Just you on mic", "mic.fill",
         "Voice note. Captures only you from the selected Mac microphone."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cards are found by object name, so the names in the table are a contract that other
        // tests of the sheet rely on too.
        auto* card = captureScreenChild<KestraneMac::CaptureModeCard>(picker, c.name);
        ASSERT_TRUE(card);
        const auto presentation = KestraneMac::CaptureModePresentation::of(c.mode);
        EXPECT_EQ(presentation.title, c.title);
        EXPECT_EQ(presentation.summary, c.summary);
        EXPECT_EQ(presentation.symbol, c.symbol);
        EXPECT_EQ(card->accessibleName(), c.spoken);
        // The picker was built with inPerson, so that card alone should carry the mark. The symbol
        // is checked as well, since it has to agree with isSelected().
        EXPECT_EQ(card->isSelected(), c.mode == CaptureMode::inPerson);
        EXPECT_EQ(card->checkSymbol(), c.mode == CaptureMode::inPerson ? "checkmark.circle.fill" : "circle");
        EXPECT_GE(card->height(), KestraneMac::CaptureModeCard::minimumHeight);
    }
    EXPECT_EQ(captureScreenChild<QLabel>(picker, "capture.modePicker.caption")->text(), "CAPTURE MODE");

    // A click reports the card's mode, also for the selected one; the binding decides.
    QTest::mouseClick(captureScreenChild<QWidget>(picker, "capture.mode.microphone"), Qt::LeftButton);
    QTest::mouseClick(captureScreenChild<QWidget>(picker, "capture.mode.in_person"), Qt::LeftButton);
    ASSERT_EQ(picked.count(), 2);
    EXPECT_EQ(picked.at(0).at(0).value<CaptureMode>(), CaptureMode::microphone);
    // The cards stay: the two that change tell assistive technology so.
    std::vector<const QWidget*> announced;
    // The observer is shared by the whole process and writes to a local vector by reference, so it
    // has to be cleared before this test returns. It is set after the clicks, so the vector holds
    // only what setSelection() announces.
    KestraneMac::KestraneAccessibility::setSelectionAnnouncementObserver([&](const QWidget* w) { announced.push_back(w); });
    picker.setSelection(CaptureMode::microphone);
    KestraneMac::KestraneAccessibility::setSelectionAnnouncementObserver(nullptr);
    // Two entries are expected, inPerson losing the mark and then microphone gaining it. The
    // meeting card was unselected before and after, so it must not be announced.
    EXPECT_EQ(announced, (std::vector<const QWidget*>{picker.card(CaptureMode::inPerson), picker.card(CaptureMode::microphone)}));
    // Counting over all modes catches a second card left selected, which the check of the
    // microphone card alone would miss.
    int selected = 0;
    for (CaptureMode mode : KestraneMac::allCaptureModes)
        selected += picker.card(mode)->isSelected() ? 1 : 0;
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(picker.card(CaptureMode::microphone)->isSelected());
}

// At 320 wide the card keeps its minimum height; at 120 the summary needs more lines and the
// height must exceed that minimum. heightForWidth() answers this without the card being shown or
// laid out.
TEST(CaptureModePickerTests, ANarrowCardWrapsItsSummaryAndGrowsTaller)
{
    KestraneMac::CaptureModeCard card(CaptureMode::inPerson, false);
    EXPECT_EQ(card.heightForWidth(320), KestraneMac::CaptureModeCard::minimumHeight);
    EXPECT_GT(card.heightForWidth(120), KestraneMac::CaptureModeCard::minimumHeight);
}

// For each state a row carries either a pill or an Open Settings button, not both. The mapping is
// checked first through the static trailing(), then on a row built from the same state.
TEST(CapturePermissionCardTests, TrailingElementFollowsEachState)
{
    using Tone = KestraneStatusPill::Tone;
    struct Case {
        MacCapabilityState state;
        // In field order: whether it opens Settings, then title, symbol and tone. For a button
        // only the flag and the title matter to the row checks below.
        PermissionRow::Trailing trailing;
    };
    // Denied is the one state with a button. Checking, needsRequest and unavailable share the
    // neutral raised hand, so their titles alone tell them apart.
    const Case cases[] = {
        {MacCapabilityState::checking, {false, "Checking\u2026", "hand.raised.fill", Tone::neutral}},
        {MacCapabilityState::available, {false, "Ready", "checkmark", Tone::ready}},
        {MacCapabilityState::needsRequest, {false, "Asked when capture starts", "hand.raised.fill", Tone::neutral}},
        {MacCapabilityState::denied, {true, "Open Settings", {}, Tone::neutral}},
        {MacCapabilityState::restricted, {false, "Restricted", "lock.fill", Tone::neutral}},
        {MacCapabilityState::unavailable, {false, "Unavailable", "hand.raised.fill", Tone::neutral}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trailing.title.toStdString());
        EXPECT_EQ(PermissionRow::trailing(c.state), c.trailing);
        // Declared inside the loop and before the row: the count starts at 0 for each state, and
        // the variable outlives the row whose callback refers to it.
        int opened = 0;
        PermissionRow row(CapturePermissionKind::microphone, c.state, [&] { ++opened; });
        auto* pill = captureScreenChild<KestraneStatusPill>(row, "capture.permission.microphone.pill");
        auto* link = captureScreenChild<QPushButton>(row, "capture.permission.microphone.openSettings");
        // The element that does not apply must be absent, not merely hidden, so the lookup by name
        // is expected to give null.
        EXPECT_EQ(bool(link), c.trailing.opensSettings);
        EXPECT_EQ(bool(pill), !c.trailing.opensSettings);
        if (pill) {
            EXPECT_EQ(pill->title(), c.trailing.title);
            EXPECT_EQ(pill->systemImage(), c.trailing.symbol);
            EXPECT_EQ(pill->tone(), c.trailing.tone);
        }
        if (link) {
            link->click();
            EXPECT_EQ(opened, 1);
        }
    }
    const struct {
        CapturePermissionKind kind;
        const char* symbol;
        const char* title;
        const char* description;
    } kinds[] = {{CapturePermissionKind::microphone, "mic.fill", "Microphone", "Captures what you say."},
                 {CapturePermissionKind::systemAudio, "macbook", "System audio",
                  "Captures meeting audio played by this Mac."},
                 {CapturePermissionKind::camera, "camera.fill", "Camera", "Adds photos to a capture."}};
    // These texts depend on the kind alone and stay the same in every permission state.
    for (const auto& k : kinds) {
        const PermissionRow::Texts texts = PermissionRow::texts(k.kind);
        EXPECT_EQ(texts.symbol, k.symbol);
        EXPECT_EQ(texts.title, k.title);
        EXPECT_EQ(texts.description, k.description);
    }
}

// Follows one card through mode changes, clicks on its buttons and a refresh, without building it
// anew.
TEST(CapturePermissionCardTests, RowsFollowTheModeAndTheStoreAndOpenTheirOwnPane)
{
    // The test keeps its own pointer to the client, so it can change the states behind the store
    // and read which panes were opened.
    auto client = std::make_shared<CapabilityTestSupport::CapabilityStoreClient>();
    // Both states are set before the store is built. The buttons clicked further down exist only
    // on denied rows, and no refresh runs before those clicks.
    client->current[CapturePermissionKind::microphone] = MacCapabilityState::denied;
    client->current[CapturePermissionKind::systemAudio] = MacCapabilityState::denied;
    KestraneMac::MacCapabilityStore store(client);
    KestraneMac::CapturePermissionCard card(store, CaptureMode::inPerson);
    card.resize(640, 200);
    card.show();

    EXPECT_EQ(captureScreenChild<QLabel>(card, "capture.permissionCard.description")->text(),
              "Listens for each distinct voice around your Mac using the selected microphone.");
    EXPECT_TRUE(card.row(CapturePermissionKind::microphone));
    // In person only the microphone is listed. Both lookups are made because the system audio row
    // must be gone from the card's own record and from its child widgets.
    EXPECT_FALSE(card.row(CapturePermissionKind::systemAudio));
    EXPECT_FALSE(captureScreenChild<QWidget>(card, "capture.permission.systemAudio"));

    card.setMode(CaptureMode::meeting);
    EXPECT_EQ(captureScreenChild<QLabel>(card, "capture.permissionCard.description")->text(),
              "Captures the sound played by your Mac and what you say. No bot joins the call.");
    ASSERT_TRUE(card.row(CapturePermissionKind::systemAudio));
    // The list of opened panes is compared in click order, so a row wired to the other row's pane
    // would fail.
    captureScreenChild<QPushButton>(card, "capture.permission.microphone.openSettings")->click();
    captureScreenChild<QPushButton>(card, "capture.permission.systemAudio.openSettings")->click();
    EXPECT_EQ(client->opened,
              (std::vector<CapturePermissionKind>{CapturePermissionKind::microphone, CapturePermissionKind::systemAudio}));

    // A refresh re-reads the store; the rows follow what it now holds.
    client->current[CapturePermissionKind::microphone] = MacCapabilityState::available;
    // The refresh finishes later, so the state is polled. The row is asked for again on each poll
    // and the pill is looked up afterwards, so no pointer to either is held across the refresh.
    auto* refresh = captureScreenChild<QAbstractButton>(card, "capture.permissionCard.refresh");
    EXPECT_EQ(refresh->toolTip(), "Refresh permission status");
    EXPECT_EQ(refresh->accessibleName(), "Refresh permission status");
    refresh->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.row(CapturePermissionKind::microphone)->state() ==
                                             MacCapabilityState::available; }));
    auto* pill = captureScreenChild<KestraneStatusPill>(card, "capture.permission.microphone.pill");
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->title(), "Ready");

    // Going from a meeting to a voice note has to remove the system audio row again, not just
    // leave out adding it.
    card.setMode(CaptureMode::microphone);
    EXPECT_FALSE(card.row(CapturePermissionKind::systemAudio));
    EXPECT_EQ(captureScreenChild<QLabel>(card, "capture.permissionCard.description")->text(),
              "Captures only you from the selected Mac microphone.");
}

// The height depends on an exact, case-sensitive match of the label: "Title" gives 40, while
// "title" gives 62, the same as a longer label.
TEST(CaptureSetupPartsTests, FormFieldHeightFollowsItsLabelAndMarksOptional)
{
    EXPECT_EQ(KestraneMac::CaptureFormField::minimumContentHeight("Title"), 40);
    EXPECT_EQ(KestraneMac::CaptureFormField::minimumContentHeight("title"), 62);
    EXPECT_EQ(KestraneMac::CaptureFormField::minimumContentHeight("Context for the notes"), 62);
    for (bool optional : {true, false}) {
        KestraneMac::CaptureFormField field("Title", optional, new QLineEdit());
        field.resize(400, 100);
        QStringList texts;
        // Collecting the text of every label shows that the "Optional" mark is not created at all
        // for a required field, and that it comes after the title when present.
        for (QLabel* label : field.findChildren<QLabel*>())
            texts << label->text();
        EXPECT_EQ(texts, optional ? QStringList({"Title", "Optional"}) : QStringList({"Title"}));
    }
}

// The banner picks its buttons from the message text and the mode. The restart message offers
// quitting, other messages offer Settings, with the system audio button added only in meeting
// mode.
TEST(CaptureSetupPartsTests, ErrorBannerOffersTheRemedyThatFits)
{
    CaptureScreenTestSupport::CaptureScreenHarness harness;
    ASSERT_TRUE(harness.setUp());
    const QString restart = KestraneMac::CaptureError::description(
        KestraneMac::CaptureError::Code::systemAudioPermissionRequiresRestart);
    EXPECT_EQ(restart, "If Screen & System Audio access is enabled in System Settings, quit and reopen Kestrane, then "
                       "start the capture again.");
    // One letter differs from the real message. This shows that the quit button hangs on an exact
    // match, so a reworded error text must stay the one that CaptureError gives.
    QString nearly = restart;
    nearly.replace("Kestrane", "Kestrano");
    struct Case {
        QString message;
        CaptureMode mode;
        bool quit;
        bool systemAudio;
    };
    // The first two cases show that the restart message wins whatever the mode. The last two use
    // one message in two modes, which changes only the system audio button.
    const Case cases[] = {
        {restart, CaptureMode::meeting, true, false},
        {restart, CaptureMode::microphone, true, false},
        {nearly, CaptureMode::meeting, false, true},
        {"Microphone access is off.", CaptureMode::meeting, false, true},
        {"Microphone access is off.", CaptureMode::inPerson, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        KestraneMac::CaptureErrorBanner banner(*harness.model, c.message, c.mode);
        banner.resize(600, 200);
        // The three buttons exist in each case and differ in visibility. isVisible() is false for
        // children of a window that is not shown, so the banner must be shown first.
        banner.show();
        EXPECT_EQ(captureScreenChild<QLabel>(banner, "capture.errorBanner.title")->text(), "Capture needs attention");
        EXPECT_EQ(captureScreenChild<QLabel>(banner, "capture.errorBanner.message")->text(), c.message);
        auto* quit = captureScreenChild<QPushButton>(banner, "capture.errorBanner.quit");
        auto* microphone = captureScreenChild<QPushButton>(banner, "capture.errorBanner.microphoneSettings");
        auto* systemAudio = captureScreenChild<QPushButton>(banner, "capture.errorBanner.systemAudioSettings");
        EXPECT_EQ(quit->isVisible(), c.quit);
        EXPECT_EQ(microphone->isVisible(), !c.quit);
        EXPECT_EQ(systemAudio->isVisible(), c.systemAudio);
        EXPECT_EQ(quit->text(), "Quit " + KestraneMac::kestraneDisplayName());
    }
    // This banner is never shown, which is fine because click() works on hidden buttons. The
    // harness model notes the request by name, so the test can check it without the application
    // quitting.
    KestraneMac::CaptureErrorBanner banner(*harness.model, restart, CaptureMode::meeting);
    captureScreenChild<QPushButton>(banner, "capture.errorBanner.quit")->click();
    EXPECT_EQ(harness.model->calls, QStringList({"requestQuit"}));
    // The same banner is given another message, so the Settings buttons must work after a change
    // of failure. Their clicks reach the fake client in order.
    banner.setFailure("Something else", CaptureMode::meeting);
    captureScreenChild<QPushButton>(banner, "capture.errorBanner.microphoneSettings")->click();
    captureScreenChild<QPushButton>(banner, "capture.errorBanner.systemAudioSettings")->click();
    EXPECT_EQ(harness.client().opened,
              (std::vector<CapturePermissionKind>{CapturePermissionKind::microphone, CapturePermissionKind::systemAudio}));
}

TEST(CaptureSetupPartsTests, StartButtonFollowsEveryPhase)
{
    using Presentation = KestraneMac::CaptureSetupFooter::Presentation;
    // In field order: spinner, title, enabled. It is shared by the phases in which the button
    // offers a start.
    const Presentation start{false, "Start Capture", true};
    // Recording and Paused map to the plain start button too; the sheet shows the recording view
    // in those phases, not this footer. Finalizing and Cancelling share one busy title.
    const struct {
        CapturePhase phase;
        Presentation presentation;
    } cases[] = {
        {CapturePhase::Idle{}, start},
        {CapturePhase::RequestingPermissions{}, {true, "Checking Access\u2026", false}},
        {CapturePhase::Preparing{}, {true, "Preparing\u2026", false}},
        {CapturePhase::Recording{QDateTime::currentDateTimeUtc(), 0}, start},
        {CapturePhase::Paused{QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), 0}, start},
        {CapturePhase::Finalizing{}, {true, "Working\u2026", false}},
        {CapturePhase::Queued{QUuid::createUuid()}, start},
        {CapturePhase::Failed{"nope"}, start},
        {CapturePhase::Cancelling{}, {true, "Working\u2026", false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KestraneMac::CaptureSetupFooter::presentation(c.phase), c.presentation);
}

TEST(CaptureSetupPartsTests, FooterHoldsOffStartsWhileAccessIsChecked)
{
    CaptureScreenTestSupport::CaptureScreenHarness harness;
    ASSERT_TRUE(harness.setUp());
    int starts = 0;
    // The footer only calls back on a click, and here the callback just counts. The real start is
    // made on the coordinator below, so the button must follow the phase whoever started the
    // capture.
    KestraneMac::CaptureSetupFooter footer(harness.capture(), [&] { ++starts; });
    footer.resize(700, 80);
    footer.show();
    auto* button = footer.startButton();
    EXPECT_EQ(captureScreenChild<QLabel>(footer, "capture.footer.consent")->text(),
              "Only record when everyone involved has given permission.");
    EXPECT_EQ(button->text(), "Start Capture");
    EXPECT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(starts, 1);

    // The microphone prompt stays open: the coordinator waits in requestingPermissions.
    harness.client().current[CapturePermissionKind::microphone] = MacCapabilityState::needsRequest;
    KestraneTestSupport::runTask(harness.coordinator.capabilities->refresh());
    auto gate = std::make_shared<CapabilityTestSupport::CapabilityStoreGate>();
    // Installed before start(), since otherwise the prompt could be answered before the waiting
    // phase is seen.
    harness.client().promptGates[CapturePermissionKind::microphone] = gate;
    harness.capture().setMode(CaptureMode::microphone);
    auto starting = harness.capture().start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.capture().phase().is<CapturePhase::RequestingPermissions>(); }, 10000));
    EXPECT_EQ(button->text(), "Checking Access\u2026");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->property("showsSpinner").toBool());
    // Qt ignores click() on a disabled button, so the count stays at 1. Disabling is what holds
    // off a second start.
    button->click();
    EXPECT_EQ(starts, 1);

    // The answer is set while the gate still holds the prompt, so releasing it leads to a denial.
    // The failed phase must then give back an enabled button, so that the user can try again.
    harness.client().answers[CapturePermissionKind::microphone] = KestraneMac::MacCapabilityRequestResult::denied;
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return starting.isReady(); }, 15000));
    ASSERT_TRUE(harness.capture().phase().is<CapturePhase::Failed>());
    EXPECT_EQ(button->text(), "Start Capture");
    EXPECT_TRUE(button->isEnabled());
}

} // namespace
