// A speaker observation sent by Chrome's extension through the built helper
// reaches the application's speaker bridge over a session bus and becomes a
// speaker interval of the capture.
#include <KestraneMac/Capture/MeetSpeakerNotificationBridge.h>
#include <KestraneMeetBridgeCore/DistributedNotification.h>
#include <KestraneMeetBridgeCore/KestraneMeetBridgeContract.h>
#include <KestraneMeetBridgeCore/NativeMeetMessage.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/EventTimeout.h>
#include <KestraneTestSupport/HelperProcess.h>
#include <KestraneTestSupport/PrivateSessionBus.h>

#include <QDateTime>
#include <QTest>

#include <gtest/gtest.h>

namespace {

namespace MeetBridgeContract = KestraneMeetBridgeCore::KestraneMeetBridgeContract;
using KestraneMeetBridgeCore::MeetSpeakerObservation;
using KestraneMeetBridgeCore::MeetSpeakerObservationSource;

// Only the name and the time vary, so messages built here describe the same meeting and source.
// The time is in milliseconds since the epoch, the same scale as the capture's start, which lets
// the test derive interval offsets by subtraction.
QByteArray meetBridgeEndToEndMessage(const QString& name, qint64 at)
{
    const MeetSpeakerObservation observation{name, MeetSpeakerObservationSource::activeSpeaker, at,
                                             QStringLiteral("https://meet.google.com/abc-defg-hij"),
                                             QStringLiteral("Weekly"), std::nullopt, 731};
    return KestraneFoundation::encodeJSONBytes(KestraneMeetBridgeCore::NativeMeetMessage::speakerObservation(observation));
}

TEST(MeetSpeakerBridgeEndToEnd, AnObservationThroughTheBuiltHelperBecomesASpeakerInterval)
{
    // The application's connection and the helper's environment both come from this bus; on
    // different buses the relayed observation would not arrive.
    KestraneTestSupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start";
    const QString build = MeetBridgeContract::localBundleIdentifier;
    // The application: its build's name on the bus (the helper relays only to a
    // running build) and its speaker bridge.
    QDBusConnection application = bus.connection(QStringLiteral("application"));
    ASSERT_TRUE(application.registerService(KestraneMeetBridgeCore::DistributedNotification::applicationBusName(build)));
    KestraneMac::MeetSpeakerNotificationBridge bridge(application, build);
    ASSERT_TRUE(bridge.isListening());

    // Integer division drops the milliseconds, then ten seconds come off: 1700000012345 becomes
    // 1700000002000. The observations at +1000 and +4000 and the finish at +6000 thus all lie in
    // the past.
    const qint64 start = (QDateTime::currentMSecsSinceEpoch() / 1000) * 1000 - 10000;
    bridge.beginCapture(QDateTime::fromMSecsSinceEpoch(start, Qt::UTC));
    KestraneTestSupport::HelperProcess helper(QStringLiteral(KESTRANE_CHROME_BRIDGE_EXECUTABLE),
                                              {MeetBridgeContract::localExtensionOrigin}, bus.environment());
    helper.send(meetBridgeEndToEndMessage(QStringLiteral("Ana Lima"), start + 1000));
    // Each reply is read before the next message goes out, so an answer is matched to its own
    // observation.
    EXPECT_EQ(helper.reply(), QByteArray(R"({"ok":true})"));
    helper.send(meetBridgeEndToEndMessage(QStringLiteral("Bruno Costa"), start + 4000));
    EXPECT_EQ(helper.reply(), QByteArray(R"({"ok":true})"));
    // The helper's answer does not prove that the bridge has handled the bus message, so both
    // observations are awaited before the latest name is read and the capture finished.
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return bridge.observations().size() == 2u; }));
    EXPECT_EQ(bridge.latestSpeakerName(), QStringLiteral("Bruno Costa"));

    // Offsets count from the capture's start. Ana Lima's interval opens at 1000 and closes at
    // 4000, when Bruno Costa's observation opens the next one.
    const auto events = bridge.finishCapture(QDateTime::fromMSecsSinceEpoch(start + 6000, Qt::UTC), std::nullopt);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].speakerName, QStringLiteral("Ana Lima"));
    EXPECT_EQ(events[0].startMs, 1000);
    EXPECT_EQ(events[0].endMs, 4000);
    EXPECT_EQ(events[1].speakerName, QStringLiteral("Bruno Costa"));
    EXPECT_EQ(events[1].startMs, 4000);
    // The helper is expected to exit with 0 once its input ends.
    helper.closeInput();
    EXPECT_EQ(helper.exitCode(), 0);
}

} // namespace
