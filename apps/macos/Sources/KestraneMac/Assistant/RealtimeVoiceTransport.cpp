/*
 * Drives a voice conversation by running scripts in a hidden web page and turning the page's
 * messages into events for one handler. Commands pass through submit, which holds them in the
 * command buffer until the page reports ready and hands them to evaluate after that. Messages come
 * back through receive, which also releases the held scripts. Once m_harnessFailed is set it stays
 * set, and each later command is answered with an error event instead of being queued. A failure
 * that occurs before a handler is installed waits in m_pendingInitEvent.
 */
#include <KestraneMac/Assistant/RealtimeVoiceTransport.h>

#include <KestraneSupport/KestraneLog.h>
#include <KestraneSupport/KestraneResourceBundle.h>

#include <KestraneWebPage/HiddenWebPage.h>

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>

namespace KestraneMac {

namespace {

const QString voiceBridgeResource = QStringLiteral("VoiceBridge/voice-bridge.html");

// Host names other than localhost are not resolved: QHostAddress parses numeric addresses only, so
// such a name gives a null address and is refused. An https URL is refused by its scheme, even for
// localhost.
bool isLoopbackURL(const QUrl& url)
{
    if (url.scheme() != QLatin1String("http") || url.host().isEmpty())
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

} // namespace

// Only decides what may run now; the caller does the running. Before ready the result is empty and
// the script keeps its place in the queue.
QStringList VoiceBridgeCommandBuffer::submit(const QString& script)
{
    if (isReady)
        return {script};
    queuedScripts.append(script);
    return {};
}

std::optional<QUrl> RealtimeVoiceTransport::pageLocation()
{
    std::optional<QStringList> searchRoots;
    // The run command and the tests may point at the local service's page;
    // nothing but a local folder or a loopback address is taken.
    if (qEnvironmentVariableIsSet(resourceRootVariable)) {
        const QString root = qEnvironmentVariable(resourceRootVariable);
        const QUrl url(root);
        if (isLoopbackURL(url)) {
            QUrl page = url;
            // Keeps the root's own path and joins with exactly one slash: "/kit" and "/kit/" both
            // give "/kit/VoiceBridge/voice-bridge.html", and an empty path gains its leading
            // slash.
            page.setPath(page.path().endsWith(QLatin1Char('/')) ? page.path() + voiceBridgeResource
                                                                 : page.path() + QLatin1Char('/') + voiceBridgeResource);
            return page;
        }
        if (QDir::isAbsolutePath(root))
            searchRoots = QStringList{root};
        else
            qCWarning(KestraneLog::assistant()) << "Voice bridge resource root ignored; it is neither a folder nor a loopback address";
    }
    // A refused override leaves searchRoots empty, so the lookup goes on as if the variable were
    // not set.
    const auto bundle = KestraneResourceBundle::resolve(searchRoots);
    if (!bundle)
        return std::nullopt;
    const QString file = QDir(*bundle).filePath(voiceBridgeResource);
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    return QUrl::fromLocalFile(file);
}

RealtimeVoiceTransport::RealtimeVoiceTransport(std::optional<QUrl> page, QObject* parent)
    : QObject(parent)
    , m_page(new KestraneWebPage::HiddenWebPage(this))
{
    connect(m_page, &KestraneWebPage::HiddenWebPage::messageReceived, this, &RealtimeVoiceTransport::receive);
    if (!page)
        page = pageLocation();
    if (!page) {
        qCCritical(KestraneLog::assistant()) << "Assistant voice bridge harness missing from bundle resources";
        m_harnessFailed = true;
        // No handler can be installed during construction, so the failure is kept for setOnEvent
        // to deliver.
        m_pendingInitEvent = VoiceBridgeEvent::connectionError(QStringLiteral("harness_missing"));
        return;
    }
    // A page that cannot load (its web engine missing, its file gone) never
    // says "ready": the conversation is told at once instead of waiting. A
    // navigation refused once the page runs is no such failure.
    connect(m_page, &KestraneWebPage::HiddenWebPage::loadFinished, this, [this](bool ok) {
        if (ok || m_harnessFailed || m_commandBuffer.isReady)
            return;
        qCCritical(KestraneLog::assistant()) << "Assistant voice bridge page failed to load";
        // Set before the handler is called, so a command it issues in response is answered with an
        // error rather than queued for a page that will not run it.
        m_harnessFailed = true;
        const VoiceBridgeEvent failed = VoiceBridgeEvent::connectionError(QStringLiteral("page_unavailable"));
        if (m_onEvent)
            m_onEvent(failed);
        else
            m_pendingInitEvent = failed;
    });
    // Loading comes last, when both connections are in place to hear the page's messages and the
    // load result.
    m_page->load(*page);
}

RealtimeVoiceTransport::~RealtimeVoiceTransport() = default;

void RealtimeVoiceTransport::setOnEvent(EventHandler handler)
{
    m_onEvent = std::move(handler);
    if (m_onEvent && m_pendingInitEvent) {
        // The pending event is cleared before the call, so a handler that calls setOnEvent again
        // does not receive it twice.
        const VoiceBridgeEvent event = *std::exchange(m_pendingInitEvent, std::nullopt);
        m_onEvent(event);
    }
}

void RealtimeVoiceTransport::deliver(const VoiceBridgeEvent& event)
{
    if (m_onEvent)
        m_onEvent(event);
}

void RealtimeVoiceTransport::submit(const QString& script)
{
    // The error is delivered before submit returns, so callers must expect their handler to run
    // inside the command. The code is harness_missing here even when the failure was first
    // reported as page_unavailable.
    if (m_harnessFailed) {
        deliver(VoiceBridgeEvent::connectionError(QStringLiteral("harness_missing")));
        return;
    }
    for (const QString& now : m_commandBuffer.submit(script))
        evaluate(now);
}

void RealtimeVoiceTransport::evaluate(const QString& script)
{
    const QPointer<RealtimeVoiceTransport> self(this);
    // The script itself is never logged: it may carry the conversation.
    m_page->evaluate(script, [self](const std::optional<QString>& error) {
        // A page closed with its transport answers the commands it had not
        // run yet with no value: nobody waits for them any more (the last
        // one is usually the close sent as the conversation ended).
        if (!error || !self)
            return;
        qCCritical(KestraneLog::assistant()).noquote()
            << QStringLiteral("Assistant voice bridge command failed; error=%1").arg(*error);
        if (self)
            self->deliver(VoiceBridgeEvent::connectionError(QStringLiteral("bridge_command_failed")));
    });
}

void RealtimeVoiceTransport::start() { submit(VoiceBridgeProtocol::startScript()); }
void RealtimeVoiceTransport::activateMicrophone() { submit(VoiceBridgeProtocol::activateMicrophoneScript()); }
void RealtimeVoiceTransport::setMuted(bool muted) { submit(VoiceBridgeProtocol::setMutedScript(muted)); }
void RealtimeVoiceTransport::releaseMicrophone() { submit(VoiceBridgeProtocol::releaseMicrophoneScript()); }
void RealtimeVoiceTransport::close() { submit(VoiceBridgeProtocol::closeScript()); }

void RealtimeVoiceTransport::applyAnswer(const QString& answerSDP)
{
    const auto script = VoiceBridgeProtocol::applyAnswerScript(answerSDP);
    if (!script) {
        deliver(VoiceBridgeEvent::connectionError(QStringLiteral("answer_encoding_failed")));
        return;
    }
    submit(*script);
}

void RealtimeVoiceTransport::send(const KestraneFoundation::Json& event)
{
    // An event that cannot be encoded loses only itself: m_harnessFailed stays unset and later
    // commands still reach the page.
    const auto script = VoiceBridgeProtocol::sendEventScript(event);
    if (!script) {
        deliver(VoiceBridgeEvent::of(VoiceBridgeEvent::Kind::sendError));
        return;
    }
    submit(*script);
}

void RealtimeVoiceTransport::receive(const QString& handler, const QString& json)
{
    if (handler != QLatin1String(VoiceBridgeProtocol::handlerName))
        return;
    const VoiceBridgeMessage message = VoiceBridgeProtocol::decodeMessage(json.toUtf8());
    // Log messages end here and do not reach the event handler.
    if (const auto* log = std::get_if<VoiceBridgeLog>(&message)) {
        if (log->level == QLatin1String("error"))
            qCCritical(KestraneLog::assistant()).noquote() << QStringLiteral("Voice bridge: %1").arg(log->message);
        else
            qCInfo(KestraneLog::assistant()).noquote() << QStringLiteral("Voice bridge: %1").arg(log->message);
        return;
    }
    const auto* event = std::get_if<VoiceBridgeEvent>(&message);
    if (!event)
        return;
    if (event->kind == VoiceBridgeEvent::Kind::ready) {
        // Marked ready and emptied before the loop, so a script submitted meanwhile goes straight
        // to the page instead of into the list being walked. The queued scripts are passed on in
        // submission order, ahead of commands the handler issues when it hears ready below. A
        // repeated ready finds an empty queue and runs nothing twice.
        m_commandBuffer.isReady = true;
        const QStringList queued = std::exchange(m_commandBuffer.queuedScripts, {});
        for (const QString& script : queued)
            evaluate(script);
    }
    deliver(*event);
}

} // namespace KestraneMac
