/*
 * Holds one connection to the sound server and turns its source and server events into changed().
 * The callback on the server's thread just queues handleServerEvent(), which reads the default
 * source again on the observer's thread before it emits, so listeners find the new name. The mutex
 * guards that remembered name.
 */
#include <KestranePlatform/PulseAudioServerObserver.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <KestranePlatform/PulseAudioLibrary.h>

namespace KestranePlatform {

namespace {

void pulseObserverSubscription(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* userdata)
{
    Q_UNUSED(context);
    Q_UNUSED(index);
    // The type packs the facility together with the kind of change; masked, an input's arrival and
    // its removal pass alike.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility != PA_SUBSCRIPTION_EVENT_SOURCE && facility != PA_SUBSCRIPTION_EVENT_SERVER)
        return;
    auto* observer = static_cast<PulseAudioServerObserver*>(userdata);
    // Off the server's thread: the server is read again on the observer's own.
    QMetaObject::invokeMethod(observer, "handleServerEvent", Qt::QueuedConnection);
}

} // namespace

PulseAudioServerObserver& PulseAudioServerObserver::shared()
{
    static PulseAudioServerObserver* observer = [] {
        auto* created = new PulseAudioServerObserver();
        // Queued slots run on the thread the object lives in, and the first caller may be on
        // another than the application's.
        if (QCoreApplication::instance())
            created->moveToThread(QCoreApplication::instance()->thread());
        return created;
    }();
    return *observer;
}

PulseAudioServerObserver::PulseAudioServerObserver()
{
    try {
        m_context = std::make_unique<PulseAudioContext>("Kestrane device observer", std::chrono::milliseconds(1500));
    } catch (const PulseAudioContextError&) {
        // m_context stays null from here on, which refresh() and sources() test for.
        return;
    }
    refresh();
    // The mainloop's own thread uses the context too, so calls on it from here need the lock.
    pa_threaded_mainloop_lock(m_context->mainloop());
    pa_context_set_subscribe_callback(m_context->context(), pulseObserverSubscription, this);
    // Dropping the reference does not cancel the request, which completes on the mainloop's
    // thread.
    if (pa_operation* operation = pa_context_subscribe(
            m_context->context(), pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr))
        pa_operation_unref(operation);
    pa_threaded_mainloop_unlock(m_context->mainloop());
}

PulseAudioServerObserver::~PulseAudioServerObserver() = default;

std::optional<QString> PulseAudioServerObserver::defaultSourceName() const
{
    std::lock_guard lock(m_mutex);
    return m_defaultSource;
}

QList<PulseAudioSource> PulseAudioServerObserver::sources() const
{
    // Asked, not remembered: a list read right after a device came must hold
    // it even while the server's word of it still waits in the event queue.
    return m_context ? m_context->sources() : QList<PulseAudioSource>();
}

void PulseAudioServerObserver::refresh()
{
    if (!m_context)
        return;
    // Asked before the mutex is taken, so readers of the name don't wait for the server.
    const QString name = m_context->defaultSourceName();
    std::lock_guard lock(m_mutex);
    m_defaultSource = name.isEmpty() ? std::nullopt : std::optional(name);
}

void PulseAudioServerObserver::handleServerEvent()
{
    refresh();
    emit changed();
}

} // namespace KestranePlatform
