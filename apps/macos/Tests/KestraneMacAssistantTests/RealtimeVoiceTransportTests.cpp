/*
 * Drives the voice transport and the page behind it inside a web engine. Commands go into the page
 * as scripts, and the page's messages come back as events, which the tests turn into short texts
 * and compare. The pages range from a bare one that echoes its calls, through the shipped page
 * over a scripted connection, to the shipped page over a test microphone. Later tests put a
 * session model on top, with a gate in the service and a sleeper that can hold its waits. Page
 * traffic crosses the event loop, so several tests wait for a later message before judging earlier
 * ones.
 */
#include <KestraneMac/Assistant/RealtimeVoiceTransport.h>

#include <KestraneMac/Assistant/VoiceAssistantSessionModel.h>
#include <KestraneMac/Networking/NetworkReachability.h>

#include <KestraneMacTestSupport/VoiceTestSupport.h>
#include <KestraneTestSupport/ControllableSleeper.h>
#include <KestraneTestSupport/PulseAudioTestSound.h>
#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneWebPage/HiddenWebPage.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using KestraneFoundation::Json;
using KestraneMac::RealtimeVoiceTransport;
using KestraneMac::VoiceBridgeEvent;

namespace {

// A voice page whose functions report each call, with its arguments, as a
// connection state; it says "ready" only when the test runs window.sayReady().
const char* voiceTransportTestPage = R"JS(<!doctype html><script>
  function post(message) { window.webkit.messageHandlers.kestraneVoice.postMessage(message); }
  window.KestraneVoiceBridge = {};
  ["start", "activateMicrophone", "applyAnswer", "sendEvent", "setMuted", "close"].forEach(function (name) {
    window.KestraneVoiceBridge[name] = function () {
      post({type: "connectionState", state: name + JSON.stringify(Array.prototype.slice.call(arguments))});
    };
  });
  window.KestraneVoiceBridge.close = function () { throw new Error("closing failed"); };
  window.sayReady = function () { post({type: "ready"}); };
  window.postRaw = function (handler, body) { window.webkit.messageHandlers[handler].postMessage(body); };
</script>)JS";

// Lays the page out in the folder structure of a resource bundle and returns its path. The check
// here is EXPECT rather than ASSERT, because ASSERT needs a function that returns void. The file
// is flushed and closed as the function returns, before a caller can load it.
QString voiceTransportWriteBundle(const QTemporaryDir& folder, const QByteArray& html)
{
    const QString pageFolder = folder.filePath(QStringLiteral("KestraneMac_KestraneMac.bundle/VoiceBridge"));
    QDir().mkpath(pageFolder);
    QFile file(QDir(pageFolder).filePath(QStringLiteral("voice-bridge.html")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(html);
    return QDir(pageFolder).filePath(QStringLiteral("voice-bridge.html"));
}

// Flattens an event to one line so that a whole exchange compares as a QStringList, order
// included. Offers, errors and realtime events put their payload after a prefix, while
// connectionState is its text alone: the test pages use it to send free-form reports.
QString voiceTransportDescribe(const VoiceBridgeEvent& event)
{
    using Kind = VoiceBridgeEvent::Kind;
    switch (event.kind) {
    case Kind::ready:
        return QStringLiteral("ready");
    case Kind::connectionState:
        return event.text;
    case Kind::connectionError:
        return QStringLiteral("error ") + event.text;
    case Kind::offer:
        return QStringLiteral("offer ") + event.text;
    case Kind::realtime:
        return QStringLiteral("realtime ") + QString::fromUtf8(event.data);
    case Kind::muteState:
        return event.muted ? QStringLiteral("muted") : QStringLiteral("unmuted");
    case Kind::dataChannelOpen:
        return QStringLiteral("dataChannelOpen");
    case Kind::mediaError:
        return QStringLiteral("mediaError");
    case Kind::sendError:
        return QStringLiteral("sendError");
    case Kind::closed:
        return QStringLiteral("closed");
    }
    return {};
}

// The shipped page over a scripted peer connection and microphone in place of
// the real ones. A held microphone answers only once the test runs
// window.grantMicrophone(); window.reportTracks() tells whether the
// microphone's tracks still run.
QByteArray voiceTransportShippedPage(bool holdMicrophone)
{
    QFile shipped(QStringLiteral(KESTRANE_VOICE_BRIDGE_PAGE));
    EXPECT_TRUE(shipped.open(QIODevice::ReadOnly));
    // The microphone comes from an audio context, so its tracks are real ones whose readyState
    // turns to "ended" when they are stopped. The connection's channel starts out "connecting" and
    // opens only in setRemoteDescription, which lets a test send both before and after the answer.
    QByteArray standIn = R"JS(<script>
      window.microphoneTracks = [];
      function makeMicrophone() {
        var stream = new AudioContext().createMediaStreamDestination().stream;
        window.microphoneTracks = window.microphoneTracks.concat(stream.getTracks());
        return stream;
      }
      window.grantMicrophone = function () { if (window.pendingMicrophone) window.pendingMicrophone(makeMicrophone()); };
      navigator.mediaDevices.getUserMedia = function () {
        if (!HOLD_MICROPHONE) return Promise.resolve(makeMicrophone());
        return new Promise(function (resolve) { window.pendingMicrophone = resolve; });
      };
      window.reportTracks = function () {
        var states = window.microphoneTracks.map(function (track) { return track.readyState; });
        window.webkit.messageHandlers.kestraneVoice.postMessage({type: "connectionState", state: "tracks " + states.join(",")});
      };
      window.sentOnChannel = [];
      window.KestraneVoicePeerConnection = function () {
        var self = this;
        window.lastPeer = self;
        self.addTrack = function () {};
        self.createDataChannel = function () {
          self.channel = {readyState: "connecting", send: function (text) { window.sentOnChannel.push(text); },
                          close: function () {}};
          return self.channel;
        };
        self.createOffer = function () { return Promise.resolve({type: "offer", sdp: "v=0\r\nstand-in"}); };
        self.setLocalDescription = function (offer) { self.localDescription = offer; return Promise.resolve(); };
        self.setRemoteDescription = function (answer) {
          self.remote = answer.sdp;
          self.channel.readyState = "open";
          self.channel.onopen();
          return Promise.resolve();
        };
        self.close = function () {};
      };
      window.serverSays = function (text) { window.lastPeer.channel.onmessage({data: text}); };
      window.reportSent = function () {
        window.webkit.messageHandlers.kestraneVoice.postMessage({type: "connectionState", state: "sent " + window.sentOnChannel.join("|")});
        window.webkit.messageHandlers.kestraneVoice.postMessage({type: "connectionState", state: "remote " + window.lastPeer.remote});
      };
    </script>)JS";
    // The script needs a JavaScript literal here, so the placeholder is replaced before the page
    // is written.
    standIn.replace("HOLD_MICROPHONE", holdMicrophone ? "true" : "false");
    // Standing first, the script installs its replacements before the shipped page's own scripts
    // run. A page that had already taken hold of the microphone function would bypass them.
    return standIn + shipped.readAll();
}

struct VoiceTransportHarness {
    explicit VoiceTransportHarness(const QByteArray& html)
        : transport(QUrl::fromLocalFile(voiceTransportWriteBundle(folder, html)))
    {
        transport.setOnEvent([this](const VoiceBridgeEvent& event) { seen << voiceTransportDescribe(event); });
    }
    bool waitLoaded()
    {
        // The wait sees only a signal emitted from here on, so this has to be called before
        // anything else runs the event loop.
        QSignalSpy loaded(&transport.page(), &KestraneWebPage::HiddenWebPage::loadFinished);
        return loaded.wait(30000);
    }
    // Declared before the transport, whose initializer already writes the page into it.
    // Destruction runs the other way, so the folder outlives the transport.
    QTemporaryDir folder;
    RealtimeVoiceTransport transport;
    QStringList seen;
};

} // namespace

TEST(RealtimeVoiceTransport, CommandsWaitForThePageAndRunInOrderWithTheirExactArguments)
{
    VoiceTransportHarness harness(voiceTransportTestPage);
    ASSERT_TRUE(harness.waitLoaded());
    auto& transport = harness.transport;
    transport.start();
    transport.setMuted(false);
    // The quotes and line breaks would end a script's string early if they were pasted in without
    // escaping; the expected text below shows them arriving whole.
    transport.applyAnswer(QStringLiteral("v=0\r\na=\"x\" </script> /y"));
    // A script of the test runs after anything the transport sent before it.
    bool evaluated = false;
    transport.page().evaluate(QStringLiteral("true"), [&](const std::optional<QString>&) { evaluated = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluated; }, 30000));
    EXPECT_TRUE(harness.seen.isEmpty()) << "nothing runs before the page is ready";

    transport.page().runScript(QStringLiteral("window.sayReady()"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.seen.size() == 4; }, 30000));
    // "ready" reaches the consumer once the queued scripts were started.
    EXPECT_EQ(harness.seen, (QStringList{QStringLiteral("ready"), QStringLiteral("start[]"), QStringLiteral("setMuted[false]"),
                                         QStringLiteral(R"(applyAnswer["v=0\r\na=\"x\" </script> /y"])")}));

    // With the page ready, commands no longer have to wait for it. The expected text has "type"
    // before "response", so the event must keep its insertion order; sorted keys would swap them.
    transport.send(Json{{"type", "response.create"}, {"response", {{"instructions", "a/b"}}}});
    transport.activateMicrophone();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.seen.size() == 6; }, 30000));
    EXPECT_EQ(harness.seen.mid(4), (QStringList{QStringLiteral(R"(sendEvent[{"type":"response.create","response":{"instructions":"a/b"}}])"),
                                                QStringLiteral("activateMicrophone[]")}));
}

TEST(RealtimeVoiceTransport, AThrowingCommandIsReportedAndAnUnsendableEventIsNotSent)
{
    VoiceTransportHarness harness(voiceTransportTestPage);
    ASSERT_TRUE(harness.waitLoaded());
    harness.transport.page().runScript(QStringLiteral("window.sayReady()"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.seen.size() == 1; }, 30000));

    // The byte 0xff cannot occur in UTF-8, so the event cannot be written as JSON. The failure is
    // expected at once, without a wait, since the page has no part in it.
    harness.transport.send(Json{{"type", std::string("\xff")}});
    EXPECT_EQ(harness.seen.last(), QStringLiteral("sendError"));
    // This page's close throws, and the exception must come back as an event, the third after
    // "ready" and "sendError".
    harness.transport.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.seen.size() == 3; }, 30000));
    EXPECT_EQ(harness.seen.last(), QStringLiteral("error bridge_command_failed"));
    // A page without the bridge fails every command alike.
    harness.transport.page().runScript(QStringLiteral("delete window.KestraneVoiceBridge"));
    harness.transport.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.seen.size() == 4; }, 30000));
    EXPECT_EQ(harness.seen.last(), QStringLiteral("error bridge_command_failed"));
}

TEST(RealtimeVoiceTransport, PageMessagesReadTheirDefaultsAndOnlyTheVoiceHandlerCounts)
{
    VoiceTransportHarness harness(voiceTransportTestPage);
    ASSERT_TRUE(harness.waitLoaded());
    // Of the eight messages four count. An offer without its text is empty, a "muted" that is not
    // a boolean reads as unmuted, and a connection error without a reason becomes "unknown". The
    // foreign handler, the realtime event without its JSON, the array and the log entry give no
    // event. The last message is one that counts, so once it has arrived the dropped ones before
    // it have had their turn too.
    harness.transport.page().runScript(QStringLiteral(R"(
        postRaw("kestraneVoice", {type: "offer"});
        postRaw("kestraneVoice", {type: "muteState", muted: "yes"});
        postRaw("other", {type: "mediaError"});
        postRaw("kestraneVoice", {type: "realtimeEvent"});
        postRaw("kestraneVoice", [1, 2]);
        postRaw("kestraneVoice", {type: "log", level: "ERROR", message: "quiet"});
        postRaw("kestraneVoice", {type: "realtimeEvent", eventJSON: "{\"type\":\"session.started\"}"});
        postRaw("kestraneVoice", {type: "connectionError"});
    )"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.seen.size() == 4; }, 30000));
    EXPECT_EQ(harness.seen, (QStringList{QStringLiteral("offer "), QStringLiteral("unmuted"),
                                         QStringLiteral(R"(realtime {"type":"session.started"})"),
                                         QStringLiteral("error unknown")}));
}

TEST(RealtimeVoiceTransport, AMissingPageIsReportedToTheFirstListenerAndOnEveryCommand)
{
    QTemporaryDir empty;
    // The folder is empty, so no page is found under it. The variable is unset straight after
    // construction, which works only because the constructor reads it, and which keeps later tests
    // from inheriting it.
    qputenv(RealtimeVoiceTransport::resourceRootVariable, empty.path().toUtf8());
    RealtimeVoiceTransport transport;
    qunsetenv(RealtimeVoiceTransport::resourceRootVariable);
    EXPECT_TRUE(transport.harnessFailed());
    QStringList seen;
    // An empty listener must not use up the stored report. The first real one gets it while it is
    // being set, and the one that replaces it does not get it again.
    transport.setOnEvent({});
    transport.setOnEvent([&](const VoiceBridgeEvent& event) { seen << voiceTransportDescribe(event); });
    EXPECT_EQ(seen, QStringList{QStringLiteral("error harness_missing")});
    transport.setOnEvent([&](const VoiceBridgeEvent& event) { seen << voiceTransportDescribe(event); });
    EXPECT_EQ(seen.size(), 1);
    // With no page to run them, each of the two commands reports the error anew, which makes three
    // with the first report.
    transport.start();
    transport.setMuted(true);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("error harness_missing"), QStringLiteral("error harness_missing"),
                                 QStringLiteral("error harness_missing")}));
}

TEST(RealtimeVoiceTransport, TheRootOverrideTakesAFolderOrALoopbackAddressOnly)
{
    const struct {
        QByteArray root;
        std::optional<QString> page;
    } cases[] = {
        {"http://127.0.0.1:8123/pages", QStringLiteral("http://127.0.0.1:8123/pages/VoiceBridge/voice-bridge.html")},
        {"http://localhost:9/", QStringLiteral("http://localhost:9/VoiceBridge/voice-bridge.html")},
        {"http://example.com/pages", std::nullopt},
        {"https://127.0.0.1/pages", std::nullopt},
    };
    for (const auto& c : cases) {
        qputenv(RealtimeVoiceTransport::resourceRootVariable, c.root);
        // The location must follow the variable as it stands in each round. A root that ends in a
        // slash must not lead to a doubled one before "VoiceBridge".
        const auto location = RealtimeVoiceTransport::pageLocation();
        // A refused address may leave no page at all or fall back to a local file, so both pass;
        // what must not come back is a network address.
        if (c.page)
            EXPECT_EQ(location, QUrl(*c.page)) << c.root.constData();
        else
            EXPECT_TRUE(!location || location->isLocalFile()) << c.root.constData();
    }
    // The environment belongs to the whole process, and later tests in it would otherwise read the
    // last row's root.
    qunsetenv(RealtimeVoiceTransport::resourceRootVariable);
}

TEST(RealtimeVoiceTransport, TheShippedPageOffersSendsAndRelaysThroughItsPeerConnection)
{
    VoiceTransportHarness harness(voiceTransportShippedPage(false));
    auto& transport = harness.transport;
    // Called without waiting for the load; the transport holds the command until the page is
    // ready.
    transport.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.seen.contains(QStringLiteral("offer v=0\r\nstand-in")); }, 30000))
        << harness.seen.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(harness.seen.first(), QStringLiteral("ready"));

    // The channel is still "connecting", so this send must come back as sendError.
    transport.send(Json{{"type", "session.close"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.seen.contains(QStringLiteral("sendError")); }, 30000));
    // The scripted connection opens its channel on taking the answer, which is what brings
    // dataChannelOpen.
    transport.applyAnswer(QStringLiteral("v=0\r\nanswer"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.seen.contains(QStringLiteral("dataChannelOpen")); }, 30000));
    transport.setMuted(true);
    transport.send(Json{{"type", "response.create"}});
    // serverSays speaks through the channel's onmessage, and reportSent posts the "sent" line
    // before the "remote" one. Waiting for "remote" therefore covers the messages checked after
    // it.
    transport.page().runScript(QStringLiteral(R"(window.serverSays('{"type":"session.started"}'); window.reportSent())"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.seen.contains(QStringLiteral("remote v=0\r\nanswer")); }, 30000))
        << harness.seen.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(harness.seen.contains(QStringLiteral("muted")));
    // The exact line holds a single entry: the session.close refused earlier was not kept and sent
    // once the channel opened.
    EXPECT_TRUE(harness.seen.contains(QStringLiteral(R"(sent {"type":"response.create"})")));
    EXPECT_TRUE(harness.seen.contains(QStringLiteral(R"(realtime {"type":"session.started"})")));

    transport.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.seen.contains(QStringLiteral("closed")); }, 30000));
}

TEST(RealtimeVoiceTransport, ClosingWhileTheMicrophoneIsAskedForReleasesItAndOffersNothing)
{
    VoiceTransportHarness harness(voiceTransportShippedPage(true));
    auto& transport = harness.transport;
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.seen.contains(QStringLiteral("ready")); }, 30000));
    // The microphone's answer is held, so the close that follows finds the request still pending.
    transport.start();
    transport.close();
    // The answer to the microphone request comes after the close.
    transport.page().runScript(QStringLiteral("window.grantMicrophone(); setTimeout(window.reportTracks, 0);"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !harness.seen.filter(QStringLiteral("tracks ")).isEmpty(); }, 30000))
        << harness.seen.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(harness.seen.filter(QStringLiteral("tracks ")).first(), QStringLiteral("tracks ended"));
    EXPECT_TRUE(harness.seen.filter(QStringLiteral("offer")).isEmpty()) << harness.seen.join(QLatin1Char(',')).toStdString();
}

TEST(RealtimeVoiceTransport, APageThatCannotLoadIsAConnectionError)
{
    // What a web engine that cannot load gives too: the page's load fails.
    QTemporaryDir folder;
    RealtimeVoiceTransport transport(QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing/voice-bridge.html"))));
    QStringList seen;
    transport.setOnEvent([&](const VoiceBridgeEvent& event) { seen << voiceTransportDescribe(event); });
    transport.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 30000));
    EXPECT_TRUE(seen.first().startsWith(QStringLiteral("error "))) << seen.join(QLatin1Char(',')).toStdString();
}

namespace {

// A conversation's model over a voice page, or over a page missing from its
// folder when there is none.
struct VoiceSessionOverShippedPage {
    explicit VoiceSessionOverShippedPage(const std::optional<QByteArray>& html)
    {
        // Without html nothing is written, so the path leads into a folder that does not exist.
        const QString page = html ? voiceTransportWriteBundle(folder, *html)
                                  : folder.filePath(QStringLiteral("missing/voice-bridge.html"));
        KestraneMac::VoiceSessionEnvironment environment;
        environment.sleeper = KestraneFoundation::realSleeper();
        environment.reachability = std::make_shared<KestraneMac::NetworkReachability>();
        model = std::make_unique<KestraneMac::VoiceAssistantSessionModel>(
            QStringLiteral("thread-1"), api,
            std::make_unique<RealtimeVoiceTransport>(QUrl::fromLocalFile(page)),
            KestraneMac::VoiceAssistantSessionModel::EventObserver(), KestraneMac::VoiceSessionTimings(),
            QStringLiteral("account-1"), environment);
    }
    // Gives the running end a task whose completion can be polled with isReady. A QCoro task
    // starts at once, so the end is under way when the call returns. The reason is taken by value
    // because the coroutine's frame then keeps its own copy, where a reference could dangle after
    // a suspension. The model must outlive the task.
    static QCoro::Task<void> ending(KestraneMac::VoiceAssistantSessionModel& model, QString reason)
    {
        co_await model.end(std::move(reason));
    }
    QTemporaryDir folder;
    KestraneMacTests::RecordingVoiceAPI api;
    // Declared last and so destroyed first, while the service and the page's folder still exist.
    std::unique_ptr<KestraneMac::VoiceAssistantSessionModel> model;
};

} // namespace

TEST(VoiceSessionOverTheShippedPage, EndingWhileStillConnectingIsAnEndNotAFailure)
{
    VoiceSessionOverShippedPage session(voiceTransportShippedPage(false));
    // The live session is not answered yet, so the page's channel never opens.
    session.api.sessionGate.open = false;
    session.model->start();
    // One waiting request shows that the model has got as far as the service, so the end below
    // comes in the middle of connecting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.api.sessionGate.waiting == 1; }, 30000));
    ASSERT_EQ(session.model->state(), KestraneMac::VoiceAssistantState::connecting());

    // The end waits for the live session the service is creating, so as to
    // close it; whatever the page makes of its answer, the conversation ends.
    auto ended = VoiceSessionOverShippedPage::ending(*session.model, QStringLiteral("user"));
    // Opened only after the end has begun; the other order could let the session connect first.
    session.api.sessionGate.open = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.isReady(); }, 30000));
    EXPECT_EQ(session.model->state(), KestraneMac::VoiceAssistantState::ended());
    EXPECT_FALSE(session.model->canRetry());
    EXPECT_EQ(session.api.sessionGate.waiting, 0);
}

TEST(VoiceSessionOverTheShippedPage, AConversationWhosePageCannotLoadFailsInsteadOfConnectingForEver)
{
    VoiceSessionOverShippedPage session(std::nullopt);
    session.model->start();
    // The page's load error has to reach the model; without it the conversation would stay active
    // until this wait runs out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.model->isActive(); }, 30000));
    EXPECT_EQ(session.model->state(),
              KestraneMac::VoiceAssistantState::failed(QStringLiteral("The voice connection ended. Please try again.")));
}

namespace {

namespace Sound = KestraneTestSupport::PulseAudioTestSound;

// The shipped page over the real microphone and peer connection. The test
// hears of the page's microphone on the handler "voiceTest": "asked" when the
// page asks for it, then the state of every track it was given ("tracks
// live,ended") once the page has taken the stream. A held request reaches the
// microphone only once the test runs window.grantMicrophone().
QByteArray voicePageOverTheRealMicrophone(bool holdMicrophone)
{
    QFile shipped(QStringLiteral(KESTRANE_VOICE_BRIDGE_PAGE));
    EXPECT_TRUE(shipped.open(QIODevice::ReadOnly));
    // The script only wraps the real getUserMedia, and the page handles the stream as usual. The
    // bind is needed because the browser's function refuses to run apart from its MediaDevices
    // object. Reports go to a handler of their own, so they do not mix with the transport's
    // events.
    QByteArray observer = R"JS(<script>
      (function () {
        function tell(text) { window.webkit.messageHandlers.voiceTest.postMessage(text); }
        var tracks = [];
        window.reportTracks = function () {
          tell("tracks " + tracks.map(function (track) { return track.readyState; }).join(","));
        };
        var real = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
        function ask(constraints) {
          return real(constraints).then(function (stream) {
            tracks = tracks.concat(stream.getTracks());
            // After the page's own handler of the stream.
            setTimeout(window.reportTracks, 0);
            return stream;
          });
        }
        navigator.mediaDevices.getUserMedia = function (constraints) {
          tell("asked");
          if (!HOLD_MICROPHONE) return ask(constraints);
          return new Promise(function (resolve, reject) {
            window.grantMicrophone = function () { ask(constraints).then(resolve, reject); };
          });
        };
      })();
    </script>)JS";
    observer.replace("HOLD_MICROPHONE", holdMicrophone ? "true" : "false");
    return observer + shipped.readAll();
}

// A conversation over the real page, whose microphone is one of the test's
// own on the test command's sound server (the build runs these tests in a
// process of their own for it). The server's default input is global: these
// tests hold the defaults lock and put the previous default back. Under the
// web engine's fake capture device, as the other tests run, the server never
// sees the page's microphone: the tracks' states alone tell then.
class VoiceSessionOverTheRealMicrophone : public ::testing::Test {
protected:
    using Model = KestraneMac::VoiceAssistantSessionModel;

    void SetUp() override
    {
        watchesTheSoundServer = !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS")
                                     .contains(QLatin1String("--use-fake-device-for-media-stream"));
        if (watchesTheSoundServer) {
            // A skip in SetUp leaves out the test body but still runs TearDown, which therefore
            // copes with a missing model and an empty previous default.
            if (!Sound::serverAvailable())
                GTEST_SKIP() << "no sound server";
            // Taken before the default is read, or another holder of the lock could change it
            // between the reading and the restoring.
            lock = std::make_unique<KestraneTestSupport::PulseAudioDefaultsLock>();
            previousDefault = Sound::pactl({QStringLiteral("get-default-source")});
            sink = std::make_unique<KestraneTestSupport::PulseAudioNullSink>(QStringLiteral("voice"));
            microphone = sink->addMicrophone(QStringLiteral("Voice test microphone"));
            ASSERT_FALSE(microphone.isEmpty());
            Sound::pactl({QStringLiteral("set-default-source"), microphone});
        }
        // Only the wait the test lets run out ends; the end's checks sleep for real.
        sleeper.holds = [](std::chrono::milliseconds duration) { return duration != Model::endWaitInterval; };
    }
    void TearDown() override
    {
        if (model) {
            // Whatever the service still creates is answered, so that nothing waits on the test's parts.
            api.sessionGate.open = true;
            EXPECT_TRUE(QTest::qWaitFor([&] { return api.sessionGate.waiting == 0; }, 30000));
            // Destroys the transport as well, so the raw pointer must not be used from here on.
            // The held waits are released next, letting suspended work finish while the sleeper
            // and the service still exist.
            model.reset();
            for (const auto& wait : sleeper.waits)
                wait->released = true;
            EXPECT_TRUE(KestraneTestSupport::waitForQueuedEvents());
        }
        // Still under the lock, which is a member and is let go only when the fixture is
        // destroyed.
        if (!previousDefault.isEmpty())
            Sound::pactl({QStringLiteral("set-default-source"), previousDefault});
    }

    void make(bool holdMicrophone)
    {
        const QString page = voiceTransportWriteBundle(folder, voicePageOverTheRealMicrophone(holdMicrophone));
        auto made = std::make_unique<RealtimeVoiceTransport>(QUrl::fromLocalFile(page));
        transport = made.get();
        // A second listener beside the transport's own. With the page as the context object too,
        // the connection ends together with the page.
        QObject::connect(&transport->page(), &KestraneWebPage::HiddenWebPage::messageReceived, &transport->page(),
                         [this](const QString& handler, const QString& json) {
                             if (handler == QLatin1String("voiceTest"))
                                 told << QString::fromStdString(Json::parse(json.toStdString()).get<std::string>());
                         });
        KestraneMac::VoiceSessionEnvironment environment;
        environment.sleeper = sleeper.sleeper();
        environment.reachability = std::make_shared<KestraneMac::NetworkReachability>();
        model = std::make_unique<Model>(QStringLiteral("thread-1"), api, std::move(made), Model::EventObserver(),
                                        KestraneMac::VoiceSessionTimings(), QStringLiteral("account-1"), environment);
    }

    // Whether the sound server comes to record that many streams from the
    // test's microphone (always, when it cannot see the page's).
    bool recordingsBecome(int count) const
    {
        return !watchesTheSoundServer || QTest::qWaitFor([&] { return recordings() == count; }, 30000);
    }
    int recordings() const
    {
        QString index;
        // The short lists of pactl are tab-separated. This pass finds the microphone's index by
        // its name, and the next counts the recording streams whose second field is that index.
        // With index 7, for instance, each stream line with 7 in its second field adds one. A
        // microphone that is not listed leaves the index empty and the count at zero.
        for (const QString& line : Sound::pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}).split('\n')) {
            const QStringList fields = line.split('\t');
            if (fields.size() > 1 && fields[1] == microphone)
                index = fields[0];
        }
        int count = 0;
        for (const QString& line : Sound::pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")}).split('\n')) {
            const QStringList fields = line.split('\t');
            if (!index.isEmpty() && fields.size() > 1 && fields[1] == index)
                ++count;
        }
        return count;
    }
    bool hasWait(std::chrono::milliseconds duration) const
    {
        // A wait counts only while it is pending: not run out, not let go by the test and not
        // cancelled through its stop token.
        return std::any_of(sleeper.waits.begin(), sleeper.waits.end(), [&](const auto& wait) {
            return wait->duration == duration && !wait->ended && !wait->released && !wait->stop.stop_requested();
        });
    }
    // The last report of the page's microphone tracks, once it has one.
    QString tracks() const
    {
        // The dot demands at least one track state, so a report made before the page was given a
        // stream is passed over.
        const QStringList reports = told.filter(QRegularExpression(QStringLiteral("^tracks .")));
        return reports.isEmpty() ? QString() : reports.last();
    }
    void askForTracks()
    {
        // Taken before the script runs, so that an older report cannot satisfy the wait.
        const int before = int(told.size());
        transport->page().runScript(QStringLiteral("window.reportTracks()"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() > before; }, 30000));
    }
    static QCoro::Task<void> ending(Model& model, QString reason) { co_await model.end(std::move(reason)); }

    bool watchesTheSoundServer = false;
    // Declared before the sink and so destroyed after it: the test's sink is gone before another
    // holder can take the defaults.
    std::unique_ptr<KestraneTestSupport::PulseAudioDefaultsLock> lock;
    QString previousDefault;
    std::unique_ptr<KestraneTestSupport::PulseAudioNullSink> sink;
    QString microphone;
    QTemporaryDir folder;
    KestraneTestSupport::ControllableSleeper sleeper;
    KestraneMacTests::RecordingVoiceAPI api;
    // Owned by the model; set by make and valid only while the model lives.
    RealtimeVoiceTransport* transport = nullptr;
    QStringList told;
    std::unique_ptr<Model> model;
};

} // namespace

// The user ends the conversation while the service still creates its live
// session: the page stays to close what the service creates, but the
// microphone is let go with the end.
TEST_F(VoiceSessionOverTheRealMicrophone, EndingWhileTheLiveSessionIsCreatedLetsTheMicrophoneGoAtOnce)
{
    make(false);
    api.sessionGate.open = false;
    model->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return api.sessionGate.waiting == 1; }, 30000));
    ASSERT_TRUE(recordingsBecome(1)) << "the page records from the microphone";
    askForTracks();
    ASSERT_EQ(tracks().toStdString(), "tracks live");

    auto ended = ending(*model, QStringLiteral("user"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.isReady(); }, 30000));
    EXPECT_EQ(model->state(), KestraneMac::VoiceAssistantState::ended());
    ASSERT_TRUE(hasWait(Model::unconnectedCloseLimit)) << "the page waits for what the service creates";
    EXPECT_TRUE(recordingsBecome(0)) << "the sound server still records";
    askForTracks();
    EXPECT_EQ(tracks().toStdString(), "tracks ended");
    // Still pending after the microphone has gone, so it was the end that let it go and not the
    // closing of the page.
    EXPECT_TRUE(hasWait(Model::unconnectedCloseLimit));
}

// The microphone answers only after the user pressed End, while the end
// still waits for the server: it is let go as it comes, and offers nothing.
TEST_F(VoiceSessionOverTheRealMicrophone, AMicrophoneThatAnswersAfterTheEndIsLetGoAtOnce)
{
    make(true);
    // Holds the end's own wait as well, which SetUp lets pass, so the conversation is caught
    // between the end's beginning and its completion.
    sleeper.holds = [](std::chrono::milliseconds) { return true; };
    model->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.contains(QStringLiteral("asked")); }, 30000));
    auto ended = ending(*model, QStringLiteral("user"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hasWait(Model::endWaitInterval); }, 30000));

    transport->page().runScript(QStringLiteral("window.grantMicrophone()"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tracks().isEmpty(); }, 30000)) << told.join(u',').toStdString();
    EXPECT_EQ(tracks().toStdString(), "tracks ended");
    EXPECT_TRUE(recordingsBecome(0)) << "the sound server still records";
    EXPECT_TRUE(hasWait(Model::endWaitInterval)) << "the end still waits";

    // The condition has a side effect: each round lets the next held wait go, because the end may
    // go through more than one before it finishes.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        sleeper.releaseNext();
        return ended.isReady();
    }, 30000));
    EXPECT_EQ(model->state(), KestraneMac::VoiceAssistantState::ended());
    EXPECT_TRUE(api.offers.empty());
}
