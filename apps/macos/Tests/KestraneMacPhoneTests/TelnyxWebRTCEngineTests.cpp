/*
 * Drives the engine against a small call page written to a temporary bundle, and against a folder
 * with no page. The scripted page turns each bridge call into a call error that carries the
 * function's name and its JSON argument, so a command sent by the engine comes back through the
 * event handler as text to compare. Readiness is under the test's control, which lets it look at
 * the engine before and after commands may run. The other tests feed messages straight to the
 * decoder or to receive(), so they need no browser.
 */
#include <KestraneMac/Phone/TelnyxWebRTCEngine.h>

#include <KestraneWebPage/HiddenWebPage.h>

#include <KestraneTestSupport/MessageLog.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace KestraneMac;
using KestraneFoundation::Json;

namespace {

// A call page whose functions report each call as a call error naming it, and
// that says "ready" only when the test runs window.sayReady().
const char* telnyxEngineTestPage = R"JS(<!doctype html><script>
  function report(text) { window.kestraneHost.postMessage("kestrane", {type: "callError", reason: text}); }
  var names = ["connect", "call", "answer", "hangup", "disconnect", "setMute", "setAutoAnswerNext", "dtmf"];
  window.KestraneCallBridge = {};
  names.forEach(function (name) {
    window.KestraneCallBridge[name] = function (payload) {
      report(name + "(" + (arguments.length ? JSON.stringify(payload) : "") + ")");
    };
  });
  window.sayReady = function () { window.kestraneHost.postMessage("kestrane", {type: "ready"}); };
</script>)JS";

// Puts the html at the path below the folder where the engine finds its call page, and returns the
// folder itself, since that is what goes into the engine's search list. The local QFile closes on
// return, so the page is fully on disk before an engine is built. The QTemporaryDir must outlive
// the engine's use of the page, as its destructor deletes the files.
QString telnyxEngineWriteBundle(const QTemporaryDir& folder, const char* html)
{
    const QString pageFolder = folder.filePath(QStringLiteral("KestraneMac_KestraneMac.bundle/CallBridge"));
    QDir().mkpath(pageFolder);
    QFile file(QDir(pageFolder).filePath(QStringLiteral("call-bridge.html")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(html);
    return folder.path();
}

// An event that is no call error becomes its variant index in angle brackets, such as <5>, so it
// still shows in the list without being mistaken for a reported call.
QString telnyxEngineReason(const TelnyxBridgeEvent& event)
{
    const auto* error = std::get_if<TelnyxBridgeEvent::CallError>(&event.payload);
    return error ? error->reason : QStringLiteral("<%1>").arg(event.payload.index());
}

} // namespace

TEST(TelnyxWebRTCEngine, CommandsWaitForThePageAndGoInOrder)
{
    QTemporaryDir folder;
    TelnyxWebRTCEngine engine(QStringList{telnyxEngineWriteBundle(folder, telnyxEngineTestPage)});
    QStringList seen;
    engine.setOnEvent([&](const TelnyxBridgeEvent& event) { seen << telnyxEngineReason(event); });
    // The browser starts with the first command that needs it: a reset of a
    // page never opened (a signed-out start stops the phone) opens nothing.
    EXPECT_EQ(engine.page(), nullptr);
    // These two are dropped, not held: the list compared below begins with connect, not with this
    // hangup.
    engine.send(QStringLiteral("hangup"));
    engine.send(QStringLiteral("disconnect"));
    EXPECT_EQ(engine.page(), nullptr);
    engine.connect(QStringLiteral("user"), QStringLiteral("pass"));
    ASSERT_NE(engine.page(), nullptr);
    engine.send(QStringLiteral("setMute"), Json(true));
    engine.send(QStringLiteral("hangup"));
    QTest::qWait(0);
    EXPECT_TRUE(seen.isEmpty()) << "nothing runs before the page is ready";

    // The page may still be loading, so sayReady is tried again until an event arrives; the guard
    // in the script makes an early try harmless. A slow answer can therefore bring more than one
    // ready message.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            engine.page()->runScript(QStringLiteral("window.sayReady && window.sayReady()"));
            return QTest::qWaitFor([&] { return !seen.isEmpty(); }, 500);
        },
        30000));
    // The held commands run in order; the page's readiness is passed on once they are sent.
    const QString ready = QStringLiteral("<%1>").arg(5);
    // Ready events can repeat and can stand anywhere in the list, so they are taken out before
    // calls are counted or compared.
    auto calls = [&] {
        QStringList out = seen;
        out.removeAll(ready);
        return out;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() >= 3; }, 30000));
    EXPECT_TRUE(seen.contains(ready));
    // The empty parentheses of hangup() show that a command without a payload calls the page
    // function with no argument at all, not with null.
    EXPECT_EQ(calls(), (QStringList{R"(connect({"login":"user","password":"pass"}))", "setMute(true)", "hangup()"}));
    engine.call(QStringLiteral("sip:u@r.sip.example"), QStringLiteral("Ada"), QStringLiteral("+1"),
                {{QStringLiteral("X-A"), QStringLiteral("1")}, {QStringLiteral("X-B"), QStringLiteral("2")}});
    engine.send(QStringLiteral("dtmf"), Json("5"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() >= 5; }, 30000));
    // From here the list holds calls only, so the last two places are the call and the dtmf just
    // sent.
    seen = calls();
    EXPECT_EQ(seen.at(seen.size() - 2),
              R"(call({"destination":"sip:u@r.sip.example","callerName":"Ada","callerNumber":"+1","customHeaders":[{"name":"X-A","value":"1"},{"name":"X-B","value":"2"}]}))");
    // The tone travels as a JSON string, hence the inner quotes; a number would have come back as
    // dtmf(5).
    EXPECT_EQ(seen.last(), R"(dtmf("5"))");
}

TEST(TelnyxWebRTCEngine, AMissingPageAnswersConnectAndDropsTheRest)
{
    QTemporaryDir empty;
    TelnyxWebRTCEngine engine(QStringList{empty.path()});
    EXPECT_TRUE(engine.harnessFailed());
    const TelnyxBridgeEvent missing{TelnyxBridgeEvent::Connection{TelnyxConnectionState::error(QStringLiteral("harness_missing"))}};
    std::vector<TelnyxBridgeEvent> first;
    engine.setOnEvent([&](const TelnyxBridgeEvent& event) { first.push_back(event); });
    // The failure happened in the constructor, before a handler could be set, so the engine holds
    // the event and hands it over inside setOnEvent. Taking it empties the store: the second
    // handler starts with nothing.
    EXPECT_EQ(first, std::vector<TelnyxBridgeEvent>{missing}) << "kept from construction, delivered once";
    std::vector<TelnyxBridgeEvent> second;
    engine.setOnEvent([&](const TelnyxBridgeEvent& event) { second.push_back(event); });
    EXPECT_TRUE(second.empty());
    engine.send(QStringLiteral("hangup"));
    EXPECT_TRUE(second.empty());
    // Each connect gets its own answer, so a caller that tries again is told again, while hangup
    // above stays silent.
    engine.connect(QStringLiteral("u"), QStringLiteral("p"));
    engine.connect(QStringLiteral("u"), QStringLiteral("p"));
    EXPECT_EQ(second, (std::vector<TelnyxBridgeEvent>{missing, missing}));
}

TEST(TelnyxWebRTCEngine, PageMessagesReadWithTheirDefaults)
{
    using Event = TelnyxBridgeEvent;
    struct Case {
        const char* message;
        // Empty where the message must give no event, as for logs, unknown types and JSON that is
        // not an object with a text type.
        std::optional<Event> event;
    };
    // The callId in that row is a number, not text, so the expected update has its state set and
    // everything else at its default.
    TelnyxBridgeCallUpdate onlyState;
    onlyState.state = QStringLiteral("ringing");
    // Values are read strictly: a connected of "true" in quotes counts as false. An unknown
    // connection state falls back to idle, and an error without a reason gets "unknown".
    const std::vector<Case> cases{
        {R"({"type":"ready"})", Event{Event::HarnessReady{}}},
        {R"({"type":"connection"})", Event{Event::Connection{TelnyxConnectionState::idle()}}},
        {R"({"type":"connection","state":"sleeping"})", Event{Event::Connection{TelnyxConnectionState::idle()}}},
        {R"({"type":"connection","state":"error"})", Event{Event::Connection{TelnyxConnectionState::error("unknown")}}},
        {R"({"type":"connection","state":"error","reason":"x"})", Event{Event::Connection{TelnyxConnectionState::error("x")}}},
        {R"({"type":"connection","state":"reconnecting"})", Event{Event::Connection{TelnyxConnectionState::reconnecting()}}},
        {R"({"type":"callUpdate","state":"ringing","callId":7})", Event{Event::CallUpdate{onlyState}}},
        {R"({"type":"heartbeat","connected":true})", Event{Event::Heartbeat{true}}},
        {R"({"type":"heartbeat","connected":"true"})", Event{Event::Heartbeat{false}}},
        {R"({"type":"muteState"})", Event{Event::MuteState{false}}},
        {R"({"type":"callError"})", Event{Event::CallError{"unknown"}}},
        {R"({"type":"userMediaError"})", Event{Event::UserMediaError{}}},
        {R"({"type":"log","level":"error","message":"m"})", std::nullopt},
        {R"({"type":"other"})", std::nullopt},
        {R"({"type":5})", std::nullopt},
        {R"("ready")", std::nullopt},
        {R"([{"type":"ready"}])", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TelnyxWebRTCEngine::eventFromMessage(KestraneFoundation::parseJSON(std::string_view(c.message))), c.event)
            << c.message;
}

TEST(TelnyxWebRTCEngine, APageLogIsWrittenCutShort)
{
    QTemporaryDir empty;
    TelnyxWebRTCEngine engine(QStringList{empty.path()});
    KestraneTestSupport::MessageLog log;
    const std::string huge(1'000'000, 'x');
    for (const char* level : {"error", "info", "debug"})
        engine.receive(QString::fromStdString(Json{{"type", "log"}, {"level", level}, {"message", huge}}.dump()));
    engine.receive(QStringLiteral(R"({"type":"log","level":"error","message":"short"})"));
    QStringList written;
    for (const auto& line : log.lines()) {
        // The prefix is 13 characters long, so mid(13) leaves just the message.
        if (line.text.startsWith(QStringLiteral("Call bridge: ")))
            written << line.text.mid(13);
    }
    // Which levels reach the log is left open here. The short error must be the last line, and
    // each line before it must be cut to exactly maximumLogLength.
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(written.last(), "short");
    for (qsizetype i = 0; i + 1 < written.size(); ++i)
        EXPECT_EQ(written.at(i), QString(TelnyxWebRTCEngine::maximumLogLength, QLatin1Char('x')));
}
