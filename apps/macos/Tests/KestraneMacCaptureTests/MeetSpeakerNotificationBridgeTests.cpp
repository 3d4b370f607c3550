/*
 * Checks how observations of who is speaking in a Google Meet call become speaker intervals
 * measured from the start of a capture. The interval arithmetic is tested first on plain lists,
 * then a live bridge is fed over the session bus through a capture that begins, pauses, resumes
 * and finishes, and last the bridge is overfilled to show its bound. Times are millisecond offsets
 * from one shared base. Bus delivery is asynchronous, so a test waits for the bridge to have taken
 * in what was posted before it checks the result.
 */
#include <KestraneMac/Capture/MeetSpeakerNotificationBridge.h>
#include <KestraneMeetBridgeCore/DistributedNotification.h>
#include <KestraneMeetBridgeCore/KestraneMeetBridgeContract.h>

#include <KestraneTestSupport/EventTimeout.h>
#include <KestraneTestSupport/QueuedEvents.h>

#include <QDBusConnection>
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using KestraneMac::ArtifactSpeakerEvent;
using KestraneMac::MeetSpeakerNotificationBridge;
using KestraneMeetBridgeCore::MeetSpeakerObservation;
using KestraneMeetBridgeCore::MeetSpeakerObservationSource;

const QString speakerBridgeMeeting = QStringLiteral("https://meet.google.com/abc-defg-hij");
// Notification names are derived from the bundle identifier, so one of the tests' own keeps a
// running application's notifications out of the results.
const QString speakerBridgeBundle = QStringLiteral("com.kestrane.tests.speakerbridge");

// Computed once, so that offsets used at different moments of a test still refer to the same
// instant. It is cut down to a whole second and lies ten minutes back, which keeps the offsets
// used here in the past.
qint64 speakerBridgeBase()
{
    // A recent time, so observations pass the helper's clock-skew check.
    static const qint64 base = (QDateTime::currentMSecsSinceEpoch() / 1000) * 1000 - 600'000;
    return base;
}

QDateTime speakerBridgeAt(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(speakerBridgeBase() + ms, Qt::UTC);
}

// The defaults describe an active speaker in the tests' own meeting; a test spells out only what
// differs.
MeetSpeakerObservation speakerBridgeObservation(QString name, qint64 ms,
                                                MeetSpeakerObservationSource source = MeetSpeakerObservationSource::activeSpeaker,
                                                QString url = speakerBridgeMeeting)
{
    MeetSpeakerObservation o;
    o.speakerName = name;
    o.source = source;
    o.observedAtMilliseconds = speakerBridgeBase() + ms;
    o.meetingURL = url;
    return o;
}

// Keeps the name and the two ends, so that expected results can be written as short literals.
// Source, URL and participant have to be checked on the events themselves.
std::vector<std::tuple<QString, qint64, qint64>> speakerBridgeSpans(const std::vector<ArtifactSpeakerEvent>& events)
{
    std::vector<std::tuple<QString, qint64, qint64>> spans;
    for (const auto& e : events)
        spans.emplace_back(e.speakerName, e.startMs, e.endMs);
    return spans;
}

using Spans = std::vector<std::tuple<QString, qint64, qint64>>;

// Hears one notification of its own on the session bus, beside the bridge.
class SpeakerBridgeMarkerListener final : public QObject {
    Q_OBJECT

public:
    static inline const QString name = QStringLiteral("com.kestrane.tests.speakerbridge.marker");
    bool heard = false;

    // Qt finds the subscription by its arguments, so these have to stay the same as in listen().
    ~SpeakerBridgeMarkerListener() override
    {
        namespace Notification = KestraneMeetBridgeCore::DistributedNotification;
        QDBusConnection::sessionBus().disconnect(QString(), Notification::objectPath, Notification::interfaceName,
                                                 Notification::member, Notification::signature, this,
                                                 SLOT(handle(QString, QByteArray)));
    }
    // The empty service name accepts any sender, which is needed because the poster uses a
    // connection of its own. The result is false when the subscription could not be made.
    bool listen()
    {
        namespace Notification = KestraneMeetBridgeCore::DistributedNotification;
        return QDBusConnection::sessionBus().connect(QString(), Notification::objectPath, Notification::interfaceName,
                                                     Notification::member, Notification::signature, this,
                                                     SLOT(handle(QString, QByteArray)));
    }

private slots:
    // Every notification on this path and interface arrives here, those meant for the bridge too,
    // so only the marker's name counts.
    void handle(const QString& notification, const QByteArray&)
    {
        if (notification == name)
            heard = true;
    }
};

// Exercises the static function alone, with no bus and no capture state; each list of observations
// goes in with a capture start, an end and the pauses.
TEST(MeetSpeakerNotificationBridgeTests, IntervalsFromObservations)
{
    const auto intervals = [](std::vector<MeetSpeakerObservation> o, qint64 end,
                              std::vector<KestraneMac::MeetSpeakerPauseInterval> pauses = {}) {
        return speakerBridgeSpans(
            MeetSpeakerNotificationBridge::intervals(o, speakerBridgeAt(0), speakerBridgeAt(end), pauses));
    };
    // A speaker lasts until the next one begins. The last has no successor and is held for 2,500
    // ms: 10,000 + 2,500 = 12,500, well before the end at 60,000.
    EXPECT_EQ(intervals({speakerBridgeObservation("A", 0), speakerBridgeObservation("B", 10000)}, 60000),
              (Spans{{"A", 0, 10000}, {"B", 10000, 12500}}));
    // B begins exactly at the end, which would leave it no length; an interval is at least 1 ms
    // long, so it runs to 10,001, past the end.
    EXPECT_EQ(intervals({speakerBridgeObservation("A", 0), speakerBridgeObservation("B", 10000)}, 10000),
              (Spans{{"A", 0, 10000}, {"B", 10000, 10001}}));
    // Repeats of one speaker join into a single interval, even across the 4 s gap, and the hold
    // counts from the last one: 5,000 + 2,500 = 7,500.
    EXPECT_EQ(intervals({speakerBridgeObservation("A", 0), speakerBridgeObservation("A", 1000),
                         speakerBridgeObservation("A", 5000)},
                        60000),
              (Spans{{"A", 0, 7500}}));
    // Two speakers at the same instant both stay: A is closed at once and gets the 1 ms minimum, B
    // gets the full hold.
    EXPECT_EQ(intervals({speakerBridgeObservation("A", 100), speakerBridgeObservation("B", 100)}, 60000),
              (Spans{{"A", 100, 101}, {"B", 100, 2600}}));
    // A pause from 3 s to 5 s: an observation inside it is dropped, a later one moves back by 2 s.
    EXPECT_EQ(intervals({speakerBridgeObservation("A", 4000), speakerBridgeObservation("B", 6000)}, 10000,
                        {{speakerBridgeAt(3000), speakerBridgeAt(5000)}}),
              (Spans{{"B", 4000, 6500}}));
    // Kinds are built apart; at equal starts the active speaker comes first.
    const auto mixed = MeetSpeakerNotificationBridge::intervals(
        {speakerBridgeObservation("Cap", 2000, MeetSpeakerObservationSource::caption),
         speakerBridgeObservation("Act", 2000)},
        speakerBridgeAt(0), speakerBridgeAt(60000), {});
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].source, "google_meet_active_speaker");
    EXPECT_EQ(mixed[1].source, "google_meet_caption");
    EXPECT_EQ(mixed[0].meetingUrl, speakerBridgeMeeting);
    EXPECT_FALSE(mixed[0].participantId);
}

// One bridge goes through the whole life of a capture, and each step builds on the observations
// the earlier ones left, so the order matters.
TEST(MeetSpeakerNotificationBridgeTests, CaptureWindowAndMeetingFilter)
{
    MeetSpeakerNotificationBridge bridge(QDBusConnection::sessionBus(), speakerBridgeBundle);
    QSignalSpy names(&bridge, &MeetSpeakerNotificationBridge::latestSpeakerNameChanged);
    // Posted from a connection of its own, as the helper process would.
    const QDBusConnection poster =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("speakerBridgePoster"));
    // Sends the same JSON form under the same notification name that the bridge listens for.
    const auto post = [&poster](const MeetSpeakerObservation& o) {
        KestraneMeetBridgeCore::DistributedNotification::post(
            poster,
            KestraneMeetBridgeCore::KestraneMeetBridgeContract::distributedNotification(speakerBridgeBundle),
            KestraneFoundation::encodeJSONBytes(o));
    };
    ASSERT_TRUE(bridge.isListening());
    // Before a capture has begun, finishing gives nothing and pausing leaves no mark.
    EXPECT_TRUE(bridge.finishCapture(speakerBridgeAt(0), std::nullopt).empty());
    bridge.pauseCapture(speakerBridgeAt(0));
    EXPECT_FALSE(bridge.capturePausedAt);

    post(speakerBridgeObservation("Old", 4000));    // 6 s before the start: pruned at begin
    post(speakerBridgeObservation("Early", 7000));  // 3 s before: kept, not counted
    post(speakerBridgeObservation("Ada", 8500));    // 1.5 s before: counts from 0
    post(speakerBridgeObservation("Ada", 8600));
    // Four are held although no capture is running: the bridge collects observations all the time,
    // and a capture picks out its own later.
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return bridge.observations().size() == 4u; }));
    EXPECT_EQ(names.count(), 3); // Old, Early, Ada; the repeat of Ada is silent
    EXPECT_EQ(bridge.latestSpeakerName(), QStringLiteral("Ada"));
    EXPECT_EQ(bridge.latestObservationAt(), speakerBridgeAt(8600));

    // Ignored: blank names, another build's notification, a text payload.
    post(speakerBridgeObservation(" ", 9000));
    KestraneMeetBridgeCore::DistributedNotification::post(poster, QStringLiteral("other.notification"),
                                                          KestraneFoundation::encodeJSONBytes(
                                                              speakerBridgeObservation("Other", 9000)));
    KestraneMeetBridgeCore::DistributedNotification::post(
        poster, KestraneMeetBridgeCore::KestraneMeetBridgeContract::distributedNotification(speakerBridgeBundle),
        QByteArrayLiteral("Ada is speaking"));
    // A listener beside the bridge hears a marker posted after them: by then
    // the bridge has been handed every notification before it, and what it
    // queued for itself has run.
    SpeakerBridgeMarkerListener marker;
    ASSERT_TRUE(marker.listen());
    KestraneMeetBridgeCore::DistributedNotification::post(poster, SpeakerBridgeMarkerListener::name, "marker");
    ASSERT_TRUE(QTest::qWaitFor([&] { return marker.heard; }, 10000));
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_EQ(bridge.observations().size(), 4u);
    EXPECT_EQ(bridge.latestSpeakerName(), QStringLiteral("Ada"));

    // Starting at 10 s drops "Old" and keeps "Early" and both of Ada's, which makes three.
    bridge.beginCapture(speakerBridgeAt(10000));
    EXPECT_EQ(bridge.observations().size(), 3u);
    bridge.pauseCapture(speakerBridgeAt(13000));
    bridge.resumeCapture(speakerBridgeAt(13000)); // not later: stays paused
    ASSERT_TRUE(bridge.capturePausedAt);
    bridge.resumeCapture(speakerBridgeAt(15000));
    EXPECT_FALSE(bridge.capturePausedAt);
    // The refused resume at 13 s left no interval of zero length behind; only the pause from 13 s
    // to 15 s is recorded.
    ASSERT_EQ(bridge.capturePauseIntervals.size(), 1u);

    // Another meeting's speaker earlier in the window does not count when the newest is of ours.
    post(speakerBridgeObservation("Elsewhere", 11000, MeetSpeakerObservationSource::activeSpeaker,
                                  QStringLiteral("https://meet.google.com/zzz-zzzz-zzz")));
    // Bob's 16 s, less the 10 s start and the 2 s pause, becomes 4,000, where Ada's interval ends.
    post(speakerBridgeObservation("Bob", 16000));
    post(speakerBridgeObservation("Late", 20500)); // 0.5 s after "now": counts, clipped
    // Two seconds after "now", this one is received and held but left out of the events.
    post(speakerBridgeObservation("TooLate", 22000));
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return bridge.observations().size() == 7u; }));

    // Start 10 s, pause 13-15 s, now 20 s.
    EXPECT_EQ(speakerBridgeSpans(bridge.currentCaptureEvents(speakerBridgeAt(20000), std::nullopt)),
              (Spans{{"Ada", 0, 4000}, {"Bob", 4000, 8000}, {"Late", 8000, 8001}}));
    // A query or fragment does not matter; the case of the path does; an unusable URL filters nothing.
    EXPECT_EQ(bridge.currentCaptureEvents(speakerBridgeAt(20000), speakerBridgeMeeting + "?authuser=1#x").size(), 3u);
    // The path's case differs, so this counts as another meeting and not one observation matches.
    EXPECT_TRUE(bridge.currentCaptureEvents(speakerBridgeAt(20000), QStringLiteral("https://meet.google.com/ABC-defg-hij"))
                    .empty());
    // With no filter "Elsewhere" counts as well and becomes a fourth interval between Ada and Bob.
    EXPECT_EQ(bridge.currentCaptureEvents(speakerBridgeAt(20000), QString()).size(), 4u);

    // Finishing gives the same three intervals as asking during the capture, and then closes it,
    // so a later question finds no events.
    EXPECT_EQ(bridge.finishCapture(speakerBridgeAt(20000), std::nullopt).size(), 3u);
    EXPECT_FALSE(bridge.activeCaptureStartedAt);
    EXPECT_TRUE(bridge.currentCaptureEvents(speakerBridgeAt(20000), std::nullopt).empty());
}

// The bridge drops its oldest observations once it holds 2,000, so its memory stays bounded.
TEST(MeetSpeakerNotificationBridgeTests, KeepsTheNewestTwoThousandObservations)
{
    MeetSpeakerNotificationBridge bridge(QDBusConnection::sessionBus(), speakerBridgeBundle + ".bound");
    const QString name =
        KestraneMeetBridgeCore::KestraneMeetBridgeContract::distributedNotification(speakerBridgeBundle + ".bound");
    // The handler is called by name, without the bus, so the argument types have to match its
    // declaration.
    for (int i = 0; i < 2001; ++i)
        QMetaObject::invokeMethod(&bridge, "handleNotification", Q_ARG(QString, name),
                                  Q_ARG(QByteArray, KestraneFoundation::encodeJSONBytes(
                                                        speakerBridgeObservation(QString::number(i), i))));
    // Names run from "0" to "2000", so the last name shows that all 2,001 have been handled.
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return bridge.latestSpeakerName() == QStringLiteral("2000"); }));
    ASSERT_EQ(bridge.observations().size(), 2000u);
    // One too many was sent, so "0" has gone and "1" is now the oldest.
    EXPECT_EQ(bridge.observations().front().speakerName, "1");
}

} // namespace

#include "MeetSpeakerNotificationBridgeTests.moc"
