/*
 * Connects to the PulseAudio server and answers blocking questions about its default devices and
 * sources. The library runs its callbacks on the main loop's own thread, while callers hold the
 * loop's lock, start an operation and wait in waitLocked, which lets go of the lock between checks
 * so that the callbacks can run. Each query keeps its results in a struct on the caller's stack,
 * which the callback fills and marks as done. Results are therefore read only once the operation
 * has finished or been cancelled.
 */
#include <KestranePlatform/PulseAudioContext.h>

#include <KestranePlatform/PulseAudioLibrary.h>

#include <QElapsedTimer>

#include <stdexcept>

#include <time.h>

namespace KestranePlatform {

namespace {

void pulseContextStateChanged(pa_context*, void* mainloop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

struct PulseContextLookupState {
    pa_threaded_mainloop* mainloop = nullptr;
    QString sourceName;
    QString sinkName;
    QString monitorName;
    bool done = false;
};

// A failed query arrives with a null info; done is set all the same, so the wait ends and the
// names stay empty.
void pulseContextServerInfo(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* state = static_cast<PulseContextLookupState*>(userdata);
    if (info && info->default_sink_name)
        state->sinkName = QString::fromUtf8(info->default_sink_name);
    if (info && info->default_source_name)
        state->sourceName = QString::fromUtf8(info->default_source_name);
    state->done = true;
    pa_threaded_mainloop_signal(state->mainloop, 0);
}

// Called once for each sink with eol 0, then once more with a nonzero eol that carries no sink;
// only that last call completes the lookup.
void pulseContextSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata)
{
    auto* state = static_cast<PulseContextLookupState*>(userdata);
    if (eol == 0 && info && info->monitor_source_name)
        state->monitorName = QString::fromUtf8(info->monitor_source_name);
    if (eol != 0) {
        state->done = true;
        pa_threaded_mainloop_signal(state->mainloop, 0);
    }
}

struct PulseContextSourceList {
    pa_threaded_mainloop* mainloop = nullptr;
    QList<PulseAudioSource> sources;
    bool done = false;
};

void pulseContextSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* state = static_cast<PulseContextSourceList*>(userdata);
    if (eol == 0 && info && info->name) {
        // A source that monitors no sink, such as a microphone, has PA_INVALID_INDEX here. A
        // source without a description shows its name instead.
        state->sources.append({QString::fromUtf8(info->name),
                               QString::fromUtf8(info->description ? info->description : info->name),
                               info->monitor_of_sink != PA_INVALID_INDEX});
    }
    if (eol != 0) {
        state->done = true;
        pa_threaded_mainloop_signal(state->mainloop, 0);
    }
}

// Waits for an operation, giving up when the context fails or the server does
// not answer in time; an operation given up on is cancelled, so its callback,
// which points into the caller's frame, never runs.
void pulseContextAwait(PulseAudioContext& client, pa_operation* operation, const bool& done)
{
    // The library returns no operation when the request could not be issued, and then no callback
    // will come to set done.
    if (!operation)
        return;
    const bool answered = client.waitLocked([&] {
        return done || pa_operation_get_state(operation) != PA_OPERATION_RUNNING ||
               !PA_CONTEXT_IS_GOOD(pa_context_get_state(client.context()));
    });
    if (!answered)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
}

} // namespace

// A throwing constructor never reaches the destructor, so each failure below releases by hand
// exactly what has been created up to that point.
PulseAudioContext::PulseAudioContext(const char* clientName, std::chrono::milliseconds timeout)
{
    // The client library loads with the first connection; without it there
    // is no sound server to reach.
    try {
        PulseAudioLibrary::functions();
    } catch (const std::runtime_error& error) {
        throw PulseAudioContextError{false, QString::fromUtf8(error.what())};
    }
    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop)
        throw PulseAudioContextError{false, QStringLiteral("no main loop")};
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Kestrane");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_mainloop), clientName, properties);
    pa_proplist_free(properties);
    if (!m_context) {
        pa_threaded_mainloop_free(m_mainloop);
        throw PulseAudioContextError{false, QStringLiteral("no context")};
    }
    pa_context_set_state_callback(m_context, pulseContextStateChanged, m_mainloop);
    // NOAUTOSPAWN keeps the library from launching a sound server when none is running. The loop's
    // thread has not started yet, so the context can still be used without the lock.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const QString detail = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
        pa_context_unref(m_context);
        pa_threaded_mainloop_free(m_mainloop);
        throw PulseAudioContextError{false, detail};
    }
    pa_threaded_mainloop_start(m_mainloop);
    pa_threaded_mainloop_lock(m_mainloop);
    // The result is ignored because the state read afterwards, still under the lock, tells
    // success, failure and timeout apart.
    waitLocked(
        [this] {
            const pa_context_state_t current = pa_context_get_state(m_context);
            return current == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(current);
        },
        timeout);
    const pa_context_state_t state = pa_context_get_state(m_context);
    if (state != PA_CONTEXT_READY) {
        const int error = pa_context_errno(m_context);
        // A state that is still good but not ready means the time ran out while connecting, for
        // example in authorisation after the default 3000 ms; the context has no error to describe
        // then.
        const QString detail = state == PA_CONTEXT_READY || PA_CONTEXT_IS_GOOD(state)
                                   ? QStringLiteral("timed out")
                                   : QString::fromUtf8(pa_strerror(error));
        // The lock must be released before the stop, which waits for the loop's thread to finish;
        // that thread may itself need the lock.
        pa_threaded_mainloop_unlock(m_mainloop);
        pa_threaded_mainloop_stop(m_mainloop);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_threaded_mainloop_free(m_mainloop);
        throw PulseAudioContextError{error == PA_ERR_ACCESS || error == PA_ERR_AUTHKEY, detail};
    }
    pa_threaded_mainloop_unlock(m_mainloop);
}

PulseAudioContext::~PulseAudioContext()
{
    // Stopping first ends the loop's thread, so no callback can run while the context is taken
    // apart and no lock is needed. Call it neither with the lock held nor from a callback.
    pa_threaded_mainloop_stop(m_mainloop);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    pa_threaded_mainloop_free(m_mainloop);
}

// The condition is tested before the clock, so even a zero timeout checks once, and an answer that
// came during the last pause still counts. The lock is held again on both returns. The pause is
// 5,000,000 ns, so a change is noticed about 5 ms late at worst on an idle machine.
bool PulseAudioContext::waitLocked(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() >= timeout.count())
            return false;
        pa_threaded_mainloop_unlock(m_mainloop);
        // The loop's own wait has no bound; a short poll gives one.
        struct timespec pause{0, 5'000'000};
        nanosleep(&pause, nullptr);
        pa_threaded_mainloop_lock(m_mainloop);
    }
    return true;
}

QString PulseAudioContext::defaultSinkMonitor()
{
    PulseContextLookupState state;
    state.mainloop = m_mainloop;
    pa_threaded_mainloop_lock(m_mainloop);
    pulseContextAwait(*this, pa_context_get_server_info(m_context, pulseContextServerInfo, &state), state.done);
    if (!state.sinkName.isEmpty()) {
        // The same state serves both queries; without this reset the second wait would end at once
        // on the first one's flag. Each wait has its own 10 s limit, so the two together can take
        // nearly 20 s.
        state.done = false;
        const QByteArray sink = state.sinkName.toUtf8();
        pulseContextAwait(*this,
                          pa_context_get_sink_info_by_name(m_context, sink.constData(), pulseContextSinkInfo, &state),
                          state.done);
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    return state.monitorName;
}

QString PulseAudioContext::defaultSourceName()
{
    PulseContextLookupState state;
    state.mainloop = m_mainloop;
    pa_threaded_mainloop_lock(m_mainloop);
    pulseContextAwait(*this, pa_context_get_server_info(m_context, pulseContextServerInfo, &state), state.done);
    pa_threaded_mainloop_unlock(m_mainloop);
    return state.sourceName;
}

QList<PulseAudioSource> PulseAudioContext::sources()
{
    PulseContextSourceList state;
    state.mainloop = m_mainloop;
    pa_threaded_mainloop_lock(m_mainloop);
    pulseContextAwait(*this, pa_context_get_source_info_list(m_context, pulseContextSourceInfo, &state), state.done);
    pa_threaded_mainloop_unlock(m_mainloop);
    // A list cut short by a server that stopped answering is no list.
    return state.done ? state.sources : QList<PulseAudioSource>();
}

} // namespace KestranePlatform
