/*
 * Checks how a MicrophoneRecorder lists input devices, follows the system default and remembers a
 * choice, against a running sound server. The fixture adds three microphones of its own and gives
 * the recorders a settings file in a temporary folder, through which a choice passes from one
 * recorder to the next. Cases change the server's default source or take a microphone away, then
 * wait with events running until the recorder's list shows it. Two cases cover work that is put
 * off: the meter's thread and, during a start, the device list.
 */
#include <KestraneMac/Capture/MicrophoneRecorder.h>

#include <KestraneSupport/KestraneLog.h>

#include <KestraneTestSupport/LoadedLibraries.h>
#include <KestraneTestSupport/PulseAudioTestSound.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <KestraneFoundation/StartupDeferral.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using KestraneMac::MicrophoneDevice;
using KestraneMac::MicrophoneRecorder;
using KestraneTestSupport::PulseAudioNullSink;
namespace Sound = KestraneTestSupport::PulseAudioTestSound;

// The sound server's default input is global: these tests hold the defaults
// lock and put the previous default back.
class MicrophoneDeviceSelectionTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here still runs TearDown; previousDefault is empty then, so no default is set.
        if (!Sound::serverAvailable())
            GTEST_SKIP() << "no sound server";
        // The lock comes before the default is read: otherwise the default of another holder could
        // be taken for the one to put back.
        lock = std::make_unique<KestraneTestSupport::PulseAudioDefaultsLock>();
        previousDefault = Sound::pactl({QStringLiteral("get-default-source")});
        for (const char* name : {"b-mic", "A Mic", "Zed"}) {
            // Each microphone gets a sink of its own, so one can be removed while the others stay.
            sinks.push_back(std::make_unique<PulseAudioNullSink>(QStringLiteral("select")));
            ids.push_back(sinks.back()->addMicrophone(QString::fromUtf8(name)));
            ASSERT_FALSE(ids.back().isEmpty());
        }
        settings = std::make_unique<QSettings>(folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    }
    void TearDown() override
    {
        if (!previousDefault.isEmpty())
            Sound::pactl({QStringLiteral("set-default-source"), previousDefault});
    }

    // Our three devices in the recorder's order (other processes may add their own).
    std::vector<MicrophoneDevice> ours(const MicrophoneRecorder& recorder) const
    {
        std::vector<MicrophoneDevice> found;
        for (const MicrophoneDevice& device : recorder.devices())
            if (std::find(ids.begin(), ids.end(), device.id) != ids.end())
                found.push_back(device);
        return found;
    }
    static bool waitFor(MicrophoneRecorder&, const std::function<bool()>& condition)
    {
        return QTest::qWaitFor(
            [&] {
                // Queued events are delivered before each check, the first one too, so the
                // condition sees what the server has already reported.
                QCoreApplication::processEvents();
                return condition();
            },
            10000);
    }

    // Members go in reverse order: the settings before the folder that holds their file, and the
    // sinks before the lock is let go.
    KestraneTestSupport::TemporaryFolder folder;
    std::unique_ptr<KestraneTestSupport::PulseAudioDefaultsLock> lock;
    QString previousDefault;
    // sinks[i] carries the microphone whose id is ids[i], so the two must be filled together.
    std::vector<std::unique_ptr<PulseAudioNullSink>> sinks;
    std::vector<QString> ids; // b-mic, A Mic, Zed
    std::unique_ptr<QSettings> settings;
};

TEST_F(MicrophoneDeviceSelectionTests, DefaultFirstThenByNameAndDefaultChangesUpdateListAndMessage)
{
    // Zed is added last and sorts last by name, so only being the default can put it first.
    Sound::pactl({QStringLiteral("set-default-source"), ids[2]});
    MicrophoneRecorder recorder(*settings);
    // The size is checked first, which keeps the [0] from reading an empty list.
    ASSERT_TRUE(waitFor(recorder, [&] { return ours(recorder).size() == 3 && ours(recorder)[0].isSystemDefault; }));
    auto listed = ours(recorder);
    EXPECT_EQ(listed[0].name, QStringLiteral("Zed"));
    // b-mic was added before A Mic, so this order comes from the names and not from the order of
    // creation.
    EXPECT_EQ(listed[1].name, QStringLiteral("A Mic"));
    EXPECT_EQ(listed[2].name, QStringLiteral("b-mic"));
    EXPECT_EQ(recorder.devices().front().id, ids[2]) << "the system default leads the whole list";
    EXPECT_EQ(recorder.selectionMessage(), QStringLiteral("Following Sound settings: Zed."));
    EXPECT_EQ(recorder.activeDeviceName(), QStringLiteral("Zed"));

    // The spy starts after the first list has settled, so it counts only what follows.
    QSignalSpy changed(&recorder, &MicrophoneRecorder::devicesChanged);
    Sound::pactl({QStringLiteral("set-default-source"), ids[0]});
    ASSERT_TRUE(waitFor(recorder, [&] { return recorder.devices().front().id == ids[0]; }));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(recorder.selectionMessage(), QStringLiteral("Following Sound settings: b-mic."));
}

TEST_F(MicrophoneDeviceSelectionTests, AChoiceIsRememberedAndAnAbsentChoiceFallsBack)
{
    Sound::pactl({QStringLiteral("set-default-source"), ids[2]});
    {
        // This recorder ends with the block, so the next one has to take the choice from the
        // settings.
        MicrophoneRecorder recorder(*settings);
        ASSERT_TRUE(waitFor(recorder, [&] { return ours(recorder).size() == 3; }));
        // An id that no device has is kept as the selection but not stored, and with no name known
        // the message says "Selected microphone".
        recorder.selectDevice(QStringLiteral("kestrane_not_listed"));
        EXPECT_EQ(recorder.selectedDeviceID(), QStringLiteral("kestrane_not_listed"));
        EXPECT_EQ(recorder.selectedDeviceName(), std::nullopt);
        EXPECT_FALSE(settings->contains(MicrophoneRecorder::selectedDeviceIDKey));
        EXPECT_EQ(recorder.selectionMessage(),
                  QStringLiteral("Selected microphone is unavailable. Kestrane will use Zed."));

        recorder.selectDevice(ids[1]);
        EXPECT_EQ(settings->value(MicrophoneRecorder::selectedDeviceIDKey).toString(), ids[1]);
        // The name is stored beside the id because an absent device can't supply it: the later "A
        // Mic (Unavailable)" needs it.
        EXPECT_EQ(settings->value(MicrophoneRecorder::selectedDeviceNameKey).toString(), QStringLiteral("A Mic"));
        EXPECT_EQ(recorder.selectionMessage(), QStringLiteral("Kestrane will record from A Mic."));
    }
    // Unplugged before the next launch: remembered, marked unavailable, the default is used.
    sinks[1]->removeMicrophone();
    MicrophoneRecorder recorder(*settings);
    // ids still holds A Mic, so it would be counted if it were listed; the two are b-mic and Zed.
    ASSERT_TRUE(waitFor(recorder, [&] { return ours(recorder).size() == 2; }));
    EXPECT_EQ(recorder.selectedDeviceID(), ids[1]);
    EXPECT_FALSE(recorder.isSelectedDeviceAvailable());
    ASSERT_TRUE(recorder.unavailableSelectedDevice());
    EXPECT_EQ(recorder.unavailableSelectedDevice()->name, QStringLiteral("A Mic (Unavailable)"));
    EXPECT_EQ(recorder.selectionMessage(), QStringLiteral("A Mic is unavailable. Kestrane will use Zed."));
    EXPECT_EQ(recorder.activeDeviceName(), QStringLiteral("Zed"));

    // Choosing nothing goes back to following the default and removes both stored keys.
    recorder.selectDevice(std::nullopt);
    EXPECT_FALSE(settings->contains(MicrophoneRecorder::selectedDeviceIDKey));
    EXPECT_FALSE(settings->contains(MicrophoneRecorder::selectedDeviceNameKey));
    EXPECT_TRUE(recorder.selectionMessage().startsWith(QStringLiteral("Following Sound settings: ")));
}

// The meter's thread starts when a recording first needs it; a recorder
// that never records goes without ever starting it.
TEST_F(MicrophoneDeviceSelectionTests, TheMeterThreadStartsOnlyForARecording)
{
    const QByteArray meterThread = (KestraneLog::subsystem() + QStringLiteral(".microphone-meter")).toUtf8();
    // Were the thread already running, the last check could say nothing about this recorder.
    ASSERT_FALSE(KestraneTestSupport::hasThreadNamed(meterThread));
    MicrophoneRecorder recorder(*settings);
    // No wait comes first: without a held start, the list is there as soon as the recorder is
    // built.
    EXPECT_FALSE(recorder.devices().empty());
    EXPECT_FALSE(KestraneTestSupport::hasThreadNamed(meterThread));
}

// During a start the device list is read after the first frame, and from
// then on it follows the sound server as always.
TEST_F(MicrophoneDeviceSelectionTests, DuringAStartDevicesAreReadAfterTheFirstFrame)
{
    namespace Deferral = KestraneFoundation::StartupDeferral;
    Sound::pactl({QStringLiteral("set-default-source"), ids[2]});
    // The hold must come before the recorder is built, or the list would be read at once.
    Deferral::hold();
    MicrophoneRecorder recorder(*settings);
    EXPECT_TRUE(recorder.devices().empty());
    QSignalSpy changed(&recorder, &MicrophoneRecorder::devicesChanged);

    Deferral::release();
    // Checked without waiting: release() has the devices read and the change signalled before it
    // returns.
    EXPECT_EQ(ours(recorder).size(), 3u);
    EXPECT_GE(changed.count(), 1);
    // The sound server's default arrives with its observer's first answer.
    ASSERT_TRUE(waitFor(recorder, [&] { return ours(recorder)[0].isSystemDefault; }));
    EXPECT_EQ(recorder.activeDeviceName(), QStringLiteral("Zed"));
    Sound::pactl({QStringLiteral("set-default-source"), ids[0]});
    ASSERT_TRUE(waitFor(recorder, [&] { return recorder.devices().front().id == ids[0]; }));
}

} // namespace
