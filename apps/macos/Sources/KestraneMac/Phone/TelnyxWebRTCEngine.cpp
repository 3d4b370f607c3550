/*
 * Drives a web page that carries the calls: commands become JavaScript calls into the page, and
 * the page's JSON messages become typed events for one handler. The constructor only finds the
 * page file; send opens the page with the first command that needs it and queues scripts until the
 * page reports "ready". receive takes each message, writes log lines itself, runs the queue on
 * "ready" and passes the rest through eventFromMessage to deliver. A page file that is not found
 * is remembered in m_harnessFailed for the life of the engine, and no page is opened after that.
 */
#include <KestraneMac/Phone/TelnyxWebRTCEngine.h>

#include <KestraneSupport/KestraneLog.h>
#include <KestraneSupport/KestraneResourceBundle.h>

#include <KestraneWebPage/HiddenWebPage.h>

#include <QDir>
#include <QFileInfo>

namespace KestraneMac {

using KestraneFoundation::Json;

namespace {

// A missing key and a value that is not a string both give the fallback: a callerNumber sent as
// the number 123 reads as empty text.
QString telnyxEngineText(const Json& message, const char* key, const char* fallback = "")
{
    const auto it = message.find(key);
    if (it != message.end() && it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromLatin1(fallback);
}

// Only a JSON true counts; a missing key, 1 or the text "true" reads as false.
bool telnyxEngineFlag(const Json& message, const char* key)
{
    const auto it = message.find(key);
    return it != message.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

// Roots given by the caller win over the environment variable, which is read only when there are
// none. Nothing is loaded here.
TelnyxWebRTCEngine::TelnyxWebRTCEngine(std::optional<QStringList> searchRoots, QObject* parent)
    : QObject(parent)
{
    // The run command and the end-to-end tests point the page at the local
    // service's stand-in, which talks to its telephony peer.
    if (!searchRoots && qEnvironmentVariableIsSet("KESTRANE_CALL_BRIDGE_RESOURCE_ROOT"))
        searchRoots = QStringList{qEnvironmentVariable("KESTRANE_CALL_BRIDGE_RESOURCE_ROOT")};
    const auto bundle = KestraneResourceBundle::resolve(searchRoots);
    const QString file = bundle ? QDir(*bundle).filePath(QStringLiteral("CallBridge/call-bridge.html")) : QString();
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        qCCritical(KestraneLog::phone(), "Call bridge harness missing from bundle resources");
        m_harnessFailed = true;
        // No handler can be set during construction, so the error is kept for setOnEvent to hand
        // over.
        m_pendingInitEvent = TelnyxBridgeEvent{
            TelnyxBridgeEvent::Connection{TelnyxConnectionState::error(QStringLiteral("harness_missing"))}};
        return;
    }
    m_pageURL = QUrl::fromLocalFile(file);
}

// Does nothing when the page is already open or its file was not found, so send can call it for
// every command.
void TelnyxWebRTCEngine::openPage()
{
    // The web engine starts a browser of its own: it is started by the
    // first command, so a user who never uses the phone (or is signed out)
    // never pays for it, and the window draws without waiting for it.
    if (m_page || m_harnessFailed)
        return;
    m_page = new KestraneWebPage::HiddenWebPage(this);
    // QObject::connect is written out because the class brings the bridge's own connect into
    // scope. Both signals are connected before load, so no message of the loading page is missed.
    QObject::connect(m_page, &KestraneWebPage::HiddenWebPage::messageReceived, this,
                     [this](const QString& handler, const QString& json) {
                         if (handler == QLatin1String("kestrane"))
                             receive(json);
                     });
    QObject::connect(m_page, &KestraneWebPage::HiddenWebPage::scriptFailed, this, [](const QString& error) {
        qCCritical(KestraneLog::phone(), "Call bridge script failed; error=%s", qUtf8Printable(error));
    });
    m_page->load(m_pageURL);
}

TelnyxWebRTCEngine::~TelnyxWebRTCEngine() = default;

// The first handler that is not empty receives the event kept from construction, once; an empty
// handler leaves it waiting.
void TelnyxWebRTCEngine::setOnEvent(EventHandler handler)
{
    m_onEvent = std::move(handler);
    if (m_onEvent && m_pendingInitEvent) {
        // The field is emptied before the handler runs, so a handler that calls setOnEvent again
        // does not get the event twice.
        const TelnyxBridgeEvent event = *std::exchange(m_pendingInitEvent, std::nullopt);
        m_onEvent(event);
    }
}

// Builds one script per command: "dial" with the payload {"to":"x"} becomes
// window.KestraneCallBridge.dial({"to":"x"}), and a command without a payload gets empty brackets.
// The command is pasted in as it stands, so it must be the name of a page function.
void TelnyxWebRTCEngine::send(const QString& command, const std::optional<Json>& payload)
{
    if (m_harnessFailed) {
        // The answer is delivered before send returns, so the caller's handler runs inside its own
        // call.
        if (command == QLatin1String("connect"))
            deliver(TelnyxBridgeEvent{TelnyxBridgeEvent::Connection{TelnyxConnectionState::error(QStringLiteral("harness_missing"))}});
        return;
    }
    QString script = QStringLiteral("window.KestraneCallBridge.") + command + QLatin1Char('(');
    if (payload) {
        try {
            script += QString::fromStdString(payload->dump());
        } catch (const std::exception&) {
            qCCritical(KestraneLog::phone(), "Failed to encode call bridge payload; command=%s", qUtf8Printable(command));
            // Given up before openPage, so a payload that cannot be encoded neither starts the
            // page nor leaves half a script in the queue.
            return;
        }
    }
    script += QLatin1Char(')');
    // A page never opened holds no call and no connection to end.
    if (!m_page && (command == QLatin1String("hangup") || command == QLatin1String("disconnect")))
        return;
    // The page is opened before anything is queued, so a queue with entries means m_page is set;
    // receive relies on this when it runs them.
    openPage();
    if (m_isHarnessReady)
        m_page->runScript(script);
    else
        m_queuedCommands.append(script);
}

// Without a handler the event is lost; only the one from construction is kept.
void TelnyxWebRTCEngine::deliver(const TelnyxBridgeEvent& event)
{
    if (m_onEvent)
        m_onEvent(event);
}

// Maps a message to an event without touching the engine's state. Unknown types give none, and so
// does "log", which receive has handled by then.
std::optional<TelnyxBridgeEvent> TelnyxWebRTCEngine::eventFromMessage(const Json& message)
{
    using Event = TelnyxBridgeEvent;
    // The order matters: message is const, so "type" may be read only once the key is known to be
    // there.
    if (!message.is_object() || !message.contains("type") || !message["type"].is_string())
        return std::nullopt;
    const std::string type = message["type"].get<std::string>();
    if (type == "ready")
        return Event{Event::HarnessReady{}};
    if (type == "connection")
        return Event{Event::Connection{TelnyxConnectionState::fromPage(telnyxEngineText(message, "state"),
                                                                        telnyxEngineText(message, "reason", "unknown"))}};
    if (type == "callUpdate") {
        // Absent fields become empty text or false, so an update is never refused for being
        // incomplete and its user has to check for empty ids.
        TelnyxBridgeCallUpdate update;
        update.callId = telnyxEngineText(message, "callId");
        update.callControlId = telnyxEngineText(message, "callControlId");
        update.state = telnyxEngineText(message, "state");
        update.direction = telnyxEngineText(message, "direction");
        update.isMuted = telnyxEngineFlag(message, "isMuted");
        update.callerNumber = telnyxEngineText(message, "callerNumber");
        update.callerName = telnyxEngineText(message, "callerName");
        update.sipFirst = telnyxEngineFlag(message, "sipFirst");
        update.candidateId = telnyxEngineText(message, "candidateId");
        update.parentCallControlId = telnyxEngineText(message, "parentCallControlId");
        return Event{Event::CallUpdate{update}};
    }
    if (type == "muteState")
        return Event{Event::MuteState{telnyxEngineFlag(message, "isMuted")}};
    if (type == "heartbeat")
        return Event{Event::Heartbeat{telnyxEngineFlag(message, "connected")}};
    if (type == "userMediaError")
        return Event{Event::UserMediaError{}};
    if (type == "callError")
        return Event{Event::CallError{telnyxEngineText(message, "reason", "unknown")}};
    return std::nullopt;
}

void TelnyxWebRTCEngine::receive(const QString& json)
{
    Json message;
    try {
        message = KestraneFoundation::parseJSON(json.toUtf8());
    } catch (const std::exception&) {
        // Text that is not JSON is ignored without a log line.
        return;
    }
    if (!message.is_object() || !message.contains("type") || !message["type"].is_string())
        return;
    if (message["type"] == "log") {
        // The page's own words, cut short: the page (or the client script
        // in it) never writes a secret into them, but may write a lot.
        const QString text = telnyxEngineText(message, "message").left(maximumLogLength);
        // A log message without a level counts as "info".
        if (telnyxEngineText(message, "level", "info") == QLatin1String("error"))
            qCCritical(KestraneLog::phone(), "Call bridge: %s", qUtf8Printable(text));
        else
            qCInfo(KestraneLog::phone(), "Call bridge: %s", qUtf8Printable(text));
        return;
    }
    if (message["type"] == "ready") {
        // The flag is set and the queue run before the ready event is delivered, so commands the
        // handler sends in answer run after those that waited. The exchange empties the queue, so
        // a second "ready" repeats nothing.
        m_isHarnessReady = true;
        for (const QString& script : std::exchange(m_queuedCommands, {}))
            m_page->runScript(script);
    }
    if (const auto event = eventFromMessage(message))
        deliver(*event);
}

} // namespace KestraneMac
