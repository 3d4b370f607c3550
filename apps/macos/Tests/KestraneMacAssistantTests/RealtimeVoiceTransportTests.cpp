#include <KestraneMac/Assistant/RealtimeVoiceTransport.h>

#include <KestraneWebPage/HiddenWebPage.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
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

QString voiceTransportWriteBundle(const QTemporaryDir& folder, const QByteArray& html)
{
    const QString pageFolder = folder.filePath(QStringLiteral("KestraneMac_KestraneMac.bundle/VoiceBridge"));
    QDir().mkpath(pageFolder);
    QFile file(QDir(pageFolder).filePath(QStringLiteral("voice-bridge.html")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(html);
    return QDir(pageFolder).filePath(QStringLiteral("voice-bridge.html"));
}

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

struct VoiceTransportHarness {
    explicit VoiceTransportHarness(const QByteArray& html)
        : transport(QUrl::fromLocalFile(voiceTransportWriteBundle(folder, html)))
    {
        transport.setOnEvent([this](const VoiceBridgeEvent& event) { seen << voiceTransportDescribe(event); });
    }
    bool waitLoaded()
    {
        QSignalSpy loaded(&transport.page(), &KestraneWebPage::HiddenWebPage::loadFinished);
        return loaded.wait(30000);
    }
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

    harness.transport.send(Json{{"type", std::string("\xff")}});
    EXPECT_EQ(harness.seen.last(), QStringLiteral("sendError"));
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
    qputenv(RealtimeVoiceTransport::resourceRootVariable, empty.path().toUtf8());
    RealtimeVoiceTransport transport;
    qunsetenv(RealtimeVoiceTransport::resourceRootVariable);
    EXPECT_TRUE(transport.harnessFailed());
    QStringList seen;
    transport.setOnEvent({});
    transport.setOnEvent([&](const VoiceBridgeEvent& event) { seen << voiceTransportDescribe(event); });
    EXPECT_EQ(seen, QStringList{QStringLiteral("error harness_missing")});
    transport.setOnEvent([&](const VoiceBridgeEvent& event) { seen << voiceTransportDescribe(event); });
    EXPECT_EQ(seen.size(), 1);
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
        const auto location = RealtimeVoiceTransport::pageLocation();
        if (c.page)
            EXPECT_EQ(location, QUrl(*c.page)) << c.root.constData();
        else
            EXPECT_TRUE(!location || location->isLocalFile()) << c.root.constData();
    }
    qunsetenv(RealtimeVoiceTransport::resourceRootVariable);
}

TEST(RealtimeVoiceTransport, TheShippedPageOffersSendsAndRelaysThroughItsPeerConnection)
{
    QFile shipped(QStringLiteral(KESTRANE_VOICE_BRIDGE_PAGE));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    // A scripted peer connection and microphone in place of the real ones.
    const QByteArray standIn = R"JS(<script>
      navigator.mediaDevices.getUserMedia = function () {
        return Promise.resolve(new AudioContext().createMediaStreamDestination().stream);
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
    VoiceTransportHarness harness(standIn + shipped.readAll());
    auto& transport = harness.transport;
    transport.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.seen.contains(QStringLiteral("offer v=0\r\nstand-in")); }, 30000))
        << harness.seen.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(harness.seen.first(), QStringLiteral("ready"));

    transport.send(Json{{"type", "session.close"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.seen.contains(QStringLiteral("sendError")); }, 30000));
    transport.applyAnswer(QStringLiteral("v=0\r\nanswer"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.seen.contains(QStringLiteral("dataChannelOpen")); }, 30000));
    transport.setMuted(true);
    transport.send(Json{{"type", "response.create"}});
    transport.page().runScript(QStringLiteral(R"(window.serverSays('{"type":"session.started"}'); window.reportSent())"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.seen.contains(QStringLiteral("remote v=0\r\nanswer")); }, 30000))
        << harness.seen.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(harness.seen.contains(QStringLiteral("muted")));
    EXPECT_TRUE(harness.seen.contains(QStringLiteral(R"(sent {"type":"response.create"})")));
    EXPECT_TRUE(harness.seen.contains(QStringLiteral(R"(realtime {"type":"session.started"})")));

    transport.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.seen.contains(QStringLiteral("closed")); }, 30000));
}
