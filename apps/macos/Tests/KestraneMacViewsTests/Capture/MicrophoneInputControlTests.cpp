/*
 * Drives the microphone input control with a virtual PulseAudio microphone, a scripted capability
 * client and settings kept in a temporary file. SetUp makes the microphone and the store;
 * makeControl then builds the recorder and the control on top of them, so a choice that should
 * look remembered must be in the settings before that call. The tests act through menu rows and
 * buttons and read the outcome from the recorder, the client, the settings and child widgets found
 * by object name. The level meter also has a test of its own that needs no sound server.
 */
#include <KestraneMacTestSupport/CapabilityTestSupport.h>
#include <KestraneTestSupport/DesignSystemTestSupport.h>
#include <KestraneTestSupport/EventTimeout.h>

#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Capture/MicrophoneRecorder.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneMenuButton.h>
#include <KestraneMac/Views/Capture/MicrophoneInputControl.h>

#include <KestraneTestSupport/LocalPicture.h>
#include <KestraneTestSupport/PulseAudioTestSound.h>
#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

using CapabilityTestSupport::CapabilityStoreClient;
using KestraneMac::CapturePermissionKind;
using KestraneMac::MacCapabilityState;
using KestraneMac::MicrophoneInputControl;
using KestraneMac::MicrophoneLevelMeter;
using KestraneTestSupport::runTask;
namespace Sound = KestraneTestSupport::PulseAudioTestSound;

// The fixture owns everything the control depends on, but leaves building the control to each
// test, so that a test can prepare settings or a compact layout first.
class MicrophoneInputControlTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests can use the sink and
        // store without checking them.
        if (!Sound::serverAvailable())
            GTEST_SKIP() << "no sound server";
        sink = std::make_unique<KestraneTestSupport::PulseAudioNullSink>(QStringLiteral("control"));
        microphoneID = sink->addMicrophone(QStringLiteral("Control Test Mic"));
        ASSERT_FALSE(microphoneID.isEmpty());
        // The microphone is allowed unless a test says otherwise, so only the permission test has
        // to deal with capability states.
        client->current[CapturePermissionKind::microphone] = MacCapabilityState::available;
        store = std::make_unique<KestraneMac::MacCapabilityStore>(client);
    }

    // A control made again replaces the last one.
    void makeControl(bool compact = false)
    {
        // The control refers to the recorder, so it must be deleted before the assignment below
        // destroys the old one. The pointer is cleared because the wait may fail and return before
        // a new control exists.
        delete control;
        control = nullptr;
        recorder = std::make_unique<KestraneMac::MicrophoneRecorder>(*settings);
        // A new microphone may take a moment to appear in the recorder's list, so the list is
        // refreshed until the ID turns up, for at most 10 seconds.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                recorder->refreshDevices();
                for (const auto& device : recorder->devices())
                    if (device.id == microphoneID)
                        return true;
                return false;
            },
            10000));
        control = new MicrophoneInputControl(*recorder, *store, compact, &host);
        // The layout belongs to the host and outlives a replaced control, so it is made only on
        // the first call.
        if (!host.layout())
            new QVBoxLayout(&host);
        host.layout()->addWidget(control);
    }

    // Looked up on every call, since makeControl replaces the control together with its menu and a
    // stored pointer would dangle.
    QMenu* menu() { return control->findChild<QMenu*>(QStringLiteral("capture.microphoneInput.options")); }
    // Rows are named after the device ID, with "systemDefault" for the default row. The result is
    // null when the menu has no such row.
    QAction* option(const QString& id)
    {
        return menu()->findChild<QAction*>(QStringLiteral("capture.microphoneInput.option.") + id);
    }
    // The permission area is a stack that shows one page at a time, so the object name of the
    // current page tells which state the user sees.
    QString permissionShown()
    {
        return control->findChild<QStackedWidget*>(QStringLiteral("capture.microphoneInput.permission"))
            ->currentWidget()
            ->objectName();
    }
    KestraneMac::KestraneMenuButton* menuButton()
    {
        return control->findChild<KestraneMac::KestraneMenuButton*>(QStringLiteral("capture.microphoneInput.menu"));
    }

    // Members are destroyed in reverse order, so this order matters: the host goes first and takes
    // the control with it, then the recorder and the store that the control refers to, and the
    // settings and their folder go last.
    KestraneTestSupport::TemporaryFolder folder;
    std::unique_ptr<QSettings> settings =
        std::make_unique<QSettings>(folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    std::unique_ptr<KestraneTestSupport::PulseAudioNullSink> sink;
    QString microphoneID;
    std::shared_ptr<CapabilityStoreClient> client = std::make_shared<CapabilityStoreClient>();
    std::unique_ptr<KestraneMac::MacCapabilityStore> store;
    std::unique_ptr<KestraneMac::MicrophoneRecorder> recorder;
    DesignSystemTestSupport::Host host;
    // Owned by the host as its Qt child, so the fixture has no teardown for it; makeControl
    // deletes it only to replace it.
    MicrophoneInputControl* control = nullptr;
};

// With nothing remembered, the default row is checked. Choosing the device must then move the
// recorder, the saved setting, the checkmarks, the button's title and the message together.
TEST_F(MicrophoneInputControlTests, MenuRowsCarryTheCheckmarkAndChoosingARowSelectsIt)
{
    makeControl();
    const QList<QAction*> actions = menu()->actions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.first()->text(), QString::fromUtf8("System Default — Recommended"));
    EXPECT_TRUE(actions.first()->property("isChosen").toBool());
    EXPECT_TRUE(actions.at(1)->isSeparator());
    ASSERT_TRUE(option(microphoneID));
    // Only the beginning is compared, which leaves room for further text after the name.
    EXPECT_TRUE(option(microphoneID)->text().startsWith(QStringLiteral("Control Test Mic")));
    EXPECT_FALSE(option(microphoneID)->property("isChosen").toBool());
    EXPECT_EQ(menuButton()->title(), QString::fromUtf8("System Default — Recommended"));

    option(microphoneID)->trigger();
    EXPECT_EQ(recorder->selectedDeviceID(), microphoneID);
    EXPECT_EQ(settings->value(KestraneMac::MicrophoneRecorder::selectedDeviceIDKey).toString(), microphoneID);
    // The row is looked up again after the trigger, so the check also holds if the choice makes
    // the menu build its rows anew.
    EXPECT_TRUE(option(microphoneID)->property("isChosen").toBool());
    EXPECT_FALSE(option(QStringLiteral("systemDefault"))->property("isChosen").toBool());
    EXPECT_TRUE(menuButton()->title().startsWith(QStringLiteral("Control Test Mic")));
    EXPECT_EQ(menuButton()->accessibleName(), QStringLiteral("Recording microphone. ") + menuButton()->title());
    EXPECT_EQ(control->findChild<QLabel*>(QStringLiteral("capture.microphoneInput.message"))->text(),
              QStringLiteral("Kestrane will record from Control Test Mic."));
}

TEST_F(MicrophoneInputControlTests, ARememberedDeviceThatIsGoneShowsDisabledAndWarns)
{
    // Written before makeControl so that the new recorder finds them as an earlier choice. The
    // name is stored beside the ID because no listed device can supply it any more: "Old Mic"
    // becomes "Old Mic (Unavailable)".
    settings->setValue(KestraneMac::MicrophoneRecorder::selectedDeviceIDKey, QStringLiteral("kestrane_gone_mic"));
    settings->setValue(KestraneMac::MicrophoneRecorder::selectedDeviceNameKey, QStringLiteral("Old Mic"));
    makeControl(true);
    EXPECT_EQ(menuButton()->title(), QStringLiteral("Old Mic (Unavailable)"));
    QAction* gone = option(QStringLiteral("kestrane_gone_mic"));
    ASSERT_TRUE(gone);
    // The row is checked but disabled: the user sees what was chosen before and can't choose it
    // again while it is gone.
    EXPECT_FALSE(gone->isEnabled());
    EXPECT_TRUE(gone->property("isChosen").toBool());
    const QList<QAction*> actions = menu()->actions();
    EXPECT_TRUE(actions.at(1)->isSeparator());
    EXPECT_EQ(actions.at(2), gone);
    auto* message = control->findChild<QLabel*>(QStringLiteral("capture.microphoneInput.message"));
    EXPECT_TRUE(message->property("isWarning").toBool());
    EXPECT_TRUE(message->text().startsWith(QStringLiteral("Old Mic is unavailable")));
    EXPECT_FALSE(message->wordWrap()) << "compact shows one line";
}

// A microphone's name comes from the system, or from what it was called when it
// was chosen: the message naming it shows it as typed, and draws no picture it
// names.
TEST_F(MicrophoneInputControlTests, TheMessageShowsTheMicrophonesNameAsTypedAndDrawsNoPictureItNames)
{
    // The picture has to be one that can really be drawn; otherwise finding none of its pixels
    // would prove nothing about how the label treats the tag.
    const KestraneTestSupport::LocalPicture picture;
    ASSERT_TRUE(picture.isValid());
    // Each case brings a given name into the message by its own route; "begins" is the expected
    // start of the message, with %1 standing for the name.
    struct Case {
        const char* source;
        std::function<void(const QString& name)> choose;
        QString begins;
    };
    const std::vector<Case> cases{
        {"a remembered microphone that is gone",
         [&](const QString& name) {
             // No device has this ID, so the message can take the name only from the settings.
             settings->setValue(KestraneMac::MicrophoneRecorder::selectedDeviceIDKey, QStringLiteral("kestrane_gone_mic"));
             settings->setValue(KestraneMac::MicrophoneRecorder::selectedDeviceNameKey, name);
             makeControl();
         },
         QStringLiteral("%1 is unavailable")},
        {"a microphone the system names",
         [&](const QString& name) {
             // The case before this one leaves a remembered microphone in the settings, which
             // would still be the choice if it weren't removed.
             settings->remove(KestraneMac::MicrophoneRecorder::selectedDeviceIDKey);
             settings->remove(KestraneMac::MicrophoneRecorder::selectedDeviceNameKey);
             // Adding the microphone under a new name must return the same ID, so that the
             // fixture's microphoneID still finds the device and its row.
             ASSERT_EQ(sink->addMicrophone(name), microphoneID);
             makeControl();
             // makeControl waits only for the ID, which the list may still show with the previous
             // name. This wait needs the ID and the new name together.
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     recorder->refreshDevices();
                     for (const auto& device : recorder->devices())
                         if (device.id == microphoneID && device.name == name)
                             return true;
                     return false;
                 },
                 10000));
             ASSERT_TRUE(option(microphoneID));
             option(microphoneID)->trigger();
         },
         QStringLiteral("Kestrane will record from %1.")},
    };
    // Each form of the picture's address is tried with both sources of the name, and the trace
    // tells which pair failed.
    for (const auto& [kind, address] : picture.addresses()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.source) + ", " + kind);
            const QString name = QStringLiteral("Desk <img src=%1> Mic").arg(address);
            c.choose(name);
            // An ASSERT that fails inside the chosen function ends only that function, so the
            // control may still be null here.
            ASSERT_TRUE(control);
            auto* message = control->findChild<QLabel*>(QStringLiteral("capture.microphoneInput.message"));
            ASSERT_TRUE(message);
            EXPECT_TRUE(message->text().startsWith(c.begins.arg(name))) << message->text().toStdString();
            // text() returns the string as it was set in either format, so the check above can't
            // tell plain from rich text. The format and the drawn pixels can.
            EXPECT_EQ(message->textFormat(), Qt::PlainText);
            EXPECT_EQ(picture.pixelsDrawnIn(*message), 0) << "nothing of the picture is drawn";
        }
    }
}

// Showing the control starts monitoring and hiding it stops it, while the menu is locked only for
// the length of a recording.
TEST_F(MicrophoneInputControlTests, MonitorsWhileShownAndLocksTheMenuWhileRecording)
{
    makeControl();
    // Chosen before the control is shown, so that monitoring listens to the test microphone and
    // not to whatever the system default is.
    option(microphoneID)->trigger();
    host.showAndWait();
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return recorder->isMonitoring(); }));
    EXPECT_EQ(permissionShown(), QStringLiteral("capture.microphoneInput.listening"));
    auto* meter = control->findChild<MicrophoneLevelMeter*>(QStringLiteral("capture.microphoneInput.meter"));
    // The tone lasts until the meter shows it: a stream that starts late on a
    // loaded machine still hears it.
    sink->startPlaying(Sound::tone(440, 20.0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return meter->level() > 0.2f; }, 20000));
    EXPECT_TRUE(meter->isActive());
    EXPECT_EQ(meter->accessibleDescription(), QStringLiteral("Sound detected"));
    sink->stopPlaying();

    EXPECT_TRUE(menuButton()->isEnabled());
    runTask(recorder->start(folder.filePath(QStringLiteral("microphone.m4a"))));
    // The menu is locked as soon as the start task ends, before the test waits for the recording
    // state.
    EXPECT_FALSE(menuButton()->isEnabled());
    ASSERT_TRUE(KestraneTestSupport::waitFor(
        [&] { return recorder->recordingLifecycle() == KestraneMac::MicrophoneRecordingLifecycle::recording; }));
    runTask(recorder->stop());
    EXPECT_TRUE(menuButton()->isEnabled());

    // Monitoring is started explicitly so that hiding has something to stop; otherwise the check
    // below could pass without the hide doing anything.
    runTask(recorder->startMonitoring(false));
    host.hide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(recorder->isMonitoring());
    EXPECT_EQ(meter->accessibleDescription(), QStringLiteral("Not listening"));
}

// Each capability state has its own page in the control. The table checks that mapping first, then
// the buttons of two of the pages are clicked.
TEST_F(MicrophoneInputControlTests, PermissionActionFollowsTheStoreState)
{
    makeControl();
    const std::pair<MacCapabilityState, const char*> cases[] = {
        {MacCapabilityState::available, "capture.microphoneInput.ready"},
        {MacCapabilityState::needsRequest, "capture.microphoneInput.testMicrophone"},
        {MacCapabilityState::denied, "capture.microphoneInput.openSettings"},
        {MacCapabilityState::restricted, "capture.microphoneInput.restricted"},
        {MacCapabilityState::unavailable, "capture.microphoneInput.unavailable"},
    };
    for (const auto& [state, shown] : cases) {
        // Changing the client alone isn't what the test relies on: the store takes up the new
        // state in refresh(), and the control follows the store.
        client->current[CapturePermissionKind::microphone] = state;
        runTask(store->refresh());
        EXPECT_EQ(permissionShown(), QString::fromUtf8(shown));
    }

    // "Open Settings" goes to the store; "Test Microphone" asks, then monitors.
    client->current[CapturePermissionKind::microphone] = MacCapabilityState::denied;
    runTask(store->refresh());
    QTest::mouseClick(control->findChild<QPushButton*>(QStringLiteral("capture.microphoneInput.openSettings")),
                      Qt::LeftButton);
    // Comparing the whole list shows that the click opened the settings once and that stepping
    // through the states opened nothing.
    EXPECT_EQ(client->opened, std::vector{CapturePermissionKind::microphone});

    client->current[CapturePermissionKind::microphone] = MacCapabilityState::needsRequest;
    runTask(store->refresh());
    option(microphoneID)->trigger();
    host.showAndWait();
    // Showing the control may already have started monitoring, so it is stopped here. The
    // monitoring awaited below then comes from the click.
    recorder->stopMonitoring();
    QTest::mouseClick(control->findChild<QPushButton*>(QStringLiteral("capture.microphoneInput.testMicrophone")),
                      Qt::LeftButton);
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return recorder->isMonitoring(); }));
    // One prompt in all: showing the page did not ask by itself, and the click asked once.
    EXPECT_EQ(client->prompts, std::vector{CapturePermissionKind::microphone});
    EXPECT_EQ(permissionShown(), QStringLiteral("capture.microphoneInput.listening"));
}

TEST(MicrophoneLevelMeterTests, CapsulesLightByLevelOnlyWhileActive)
{
    EXPECT_EQ(MicrophoneLevelMeter::litCapsules(0.5f, true), 6);
    EXPECT_EQ(MicrophoneLevelMeter::litCapsules(0.5f, false), 0);
    EXPECT_EQ(MicrophoneLevelMeter::litCapsules(0.08f, true), 0);
    // A level exactly on a step counts as having reached it, so one twelfth already lights the
    // first capsule.
    EXPECT_EQ(MicrophoneLevelMeter::litCapsules(1.0f / 12.0f, true), 1);
    EXPECT_EQ(MicrophoneLevelMeter::litCapsules(0.84f, true), 10);

    DesignSystemTestSupport::Host host;
    auto* meter = new MicrophoneLevelMeter(&host);
    host.resize(60, 30);
    meter->setLevel(0.5f, true);
    host.showAndWait();
    const QImage image = DesignSystemTestSupport::grabImage(*meter);
    // Capsule i sits at x = 5 i (3 wide, 2 apart, filling 48).
    EXPECT_TRUE(DesignSystemTestSupport::colorNear(DesignSystemTestSupport::pixelAt(image, 5 * 5 + 1.5, 12),
                                                   KestraneMac::KestraneColor::interactiveFill(), 12));
    // Level 0.5 lights capsules 0 to 5, so the two samples sit on either side of the edge: the
    // middle of capsule 5 at x = 26.5 has the fill colour, and that of capsule 6 at x = 31.5 does
    // not.
    EXPECT_FALSE(DesignSystemTestSupport::colorNear(DesignSystemTestSupport::pixelAt(image, 5 * 6 + 1.5, 12),
                                                    KestraneMac::KestraneColor::interactiveFill(), 12));
    EXPECT_EQ(meter->accessibleDescription(), QStringLiteral("Sound detected"));
    // 0.02 times 12 is 0.24, which lights no capsule, so the description falls back to "Listening"
    // although the meter is still active.
    meter->setLevel(0.02f, true);
    EXPECT_EQ(meter->accessibleDescription(), QStringLiteral("Listening"));
}

// The picture is not compared with anything; the test passes when the control can be laid out and
// its image saved beside the test executable.
TEST_F(MicrophoneInputControlTests, GalleryPicture)
{
    makeControl();
    host.resize(720, 110);
    host.showAndWait();
    // Laid out and painted from what the control was given.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents(KestraneTestSupport::eventTimeoutMs));
    const QImage picture = DesignSystemTestSupport::grabImage(host);
    EXPECT_TRUE(picture.save(QDir(QCoreApplication::applicationDirPath()).filePath(
        QStringLiteral("microphone-input-control.png"))));
}

} // namespace
