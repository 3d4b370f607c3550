#include <KestranePlatform/PulseAudioRecordStream.h>

#include <KestranePlatform/PulseAudioContext.h>

#include <KestranePlatform/PulseAudioLibrary.h>

#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace KestranePlatform {

namespace {
Q_LOGGING_CATEGORY(pulseAudioRecordLog, "kestrane.platform.audio")
} // namespace

struct PulseAudioRecordStream::Impl {
    Handlers handlers;
    std::unique_ptr<PulseAudioContext> context;
    pa_stream* stream = nullptr;
    // A stop was asked for (set before its wait for the lock): the stream
    // ending from then on is not a failure.
    std::atomic<bool> stopRequested{false};
    // Dropped by its owner (set before the wait for the lock): the callback
    // hands nothing more on, whoever has the loop's lock next.
    std::atomic<bool> abandoned{false};
    // Taken in and disconnected: nothing more is handed on.
    bool stopping = false;
    bool failed = false;
    // Bytes taken from the stream so far, the server's holes included: the
    // stream's read index, in the same count as the server's write index.
    std::int64_t readBytes = 0;

    static void stateChanged(pa_stream* stream, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        pa_threaded_mainloop_signal(self->context->mainloop(), 0);
        if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !self->stopping && !self->failed &&
            self->stream) {
            self->failed = true;
            if (self->stopRequested)
                return;
            const int code = pa_context_errno(self->context->context());
            if (self->handlers.onFailure)
                self->handlers.onFailure(code, QString::fromUtf8(pa_strerror(code)));
        }
    }

    static void readable(pa_stream* stream, size_t, void* userdata)
    {
        auto* self = static_cast<Impl*>(userdata);
        const void* data = nullptr;
        size_t length = 0;
        while (!self->abandoned && pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &data, &length) < 0 || length == 0)
                return;
            if (data && self->handlers.onSamples && !self->stopping)
                self->handlers.onSamples(static_cast<const float*>(data), qint64(length / sizeof(float)),
                                         self->readBytes / std::int64_t(sizeof(float)));
            pa_stream_drop(stream);
            self->readBytes += std::int64_t(length);
        }
    }

    // With the loop's lock held: takes in what the server recorded before now
    // and still holds for the stream. A recorder whose thread fell behind (a
    // loaded machine, a slow write) would otherwise lose those last seconds
    // when the stream is disconnected.
    void drain()
    {
        pa_stream* current = stream;
        if (!current || failed || pa_stream_get_state(current) != PA_STREAM_READY)
            return;
        // However slowly it comes in, the caller (the user's finish, a quit)
        // waits no longer than this.
        const auto deadline = std::chrono::steady_clock::now() + drainDeadline;
        const auto remaining = [&](std::chrono::milliseconds most) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            return std::clamp(left, std::chrono::milliseconds(0), most);
        };
        pa_operation* operation = pa_stream_update_timing_info(current, nullptr, nullptr);
        if (!operation)
            return;
        const bool answered = context->waitLocked(
            [&] {
                return pa_operation_get_state(operation) != PA_OPERATION_RUNNING || failed ||
                       pa_stream_get_state(current) != PA_STREAM_READY;
            },
            remaining(std::chrono::milliseconds(2000)));
        if (!answered) {
            pa_operation_cancel(operation);
            qCWarning(pulseAudioRecordLog).noquote()
                << QStringLiteral("Record stream drain had no position from the server in time; taken_bytes=%1")
                       .arg(readBytes);
        }
        pa_operation_unref(operation);
        const pa_timing_info* timing = answered && !failed ? pa_stream_get_timing_info(current) : nullptr;
        if (!timing || timing->write_index_corrupt)
            return;
        // What the server still holds is already in its memory and arrives
        // as fast as the socket carries it: the wait ends when it is in, or
        // when nothing more has come for a while (a server that stopped
        // answering).
        const std::int64_t recorded = timing->write_index;
        std::int64_t before = -1;
        while (readBytes < recorded && !failed && pa_stream_get_state(current) == PA_STREAM_READY) {
            if (std::chrono::steady_clock::now() >= deadline) {
                qCWarning(pulseAudioRecordLog).noquote()
                    << QStringLiteral("Record stream drain reached its deadline; missing_bytes=%1 deadline_ms=%2")
                           .arg(recorded - readBytes)
                           .arg(drainDeadline.count());
                return;
            }
            if (readBytes == before)
                return;
            before = readBytes;
            context->waitLocked([&] { return readBytes >= recorded || readBytes != before || failed; },
                                remaining(std::chrono::milliseconds(1000)));
        }
    }

    // Disconnects the stream, having taken in what the server still held
    // when `drained`; the loop's lock is held meanwhile.
    void tearDown(bool drained)
    {
        if (!context)
            return;
        pa_threaded_mainloop* loop = context->mainloop();
        pa_threaded_mainloop_lock(loop);
        stopRequested = true;
        if (drained)
            drain();
        stopping = true;
        if (pa_stream* current = stream) {
            stream = nullptr;
            pa_stream_set_read_callback(current, nullptr, nullptr);
            pa_stream_set_state_callback(current, nullptr, nullptr);
            pa_stream_disconnect(current);
            pa_stream_unref(current);
        }
        pa_threaded_mainloop_unlock(loop);
        context.reset();
    }
};

PulseAudioRecordStream::PulseAudioRecordStream(Handlers handlers) : m_impl(std::make_unique<Impl>())
{
    m_impl->handlers = std::move(handlers);
}

PulseAudioRecordStream::~PulseAudioRecordStream()
{
    m_impl->stopRequested = true;
    // Whoever destroys a stream that still runs abandons its recording: the
    // destroying thread (the main one, at a quit) does not wait for the rest,
    // nor does the stream's thread hand any more of it on meanwhile.
    m_impl->abandoned = true;
    if (isRunning())
        qCInfo(pulseAudioRecordLog) << "Record stream dropped while running; what the server still holds is left";
    m_impl->tearDown(false);
}

void PulseAudioRecordStream::start(const std::optional<QString>& sinkName)
{
    stop();
    try {
        m_impl->context = std::make_unique<PulseAudioContext>("Kestrane system audio");
    } catch (const PulseAudioContextError& error) {
        throw PulseAudioRecordError{error.accessDenied ? PulseAudioRecordError::Kind::accessDenied
                                                       : PulseAudioRecordError::Kind::noServer,
                                    error.detail};
    }
    QString monitor;
    if (sinkName)
        monitor = *sinkName + QStringLiteral(".monitor");
    else
        monitor = m_impl->context->defaultSinkMonitor();
    if (monitor.isEmpty()) {
        m_impl->context.reset();
        throw PulseAudioRecordError{PulseAudioRecordError::Kind::noMonitor, QStringLiteral("no default output")};
    }

    pa_threaded_mainloop* loop = m_impl->context->mainloop();
    pa_threaded_mainloop_lock(loop);
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 1};
    m_impl->stopRequested = false;
    m_impl->stopping = false;
    m_impl->failed = false;
    m_impl->readBytes = 0;
    pa_stream* stream = pa_stream_new(m_impl->context->context(), "Kestrane system audio", &spec, nullptr);
    if (!stream) {
        pa_threaded_mainloop_unlock(loop);
        m_impl->context.reset();
        throw PulseAudioRecordError{PulseAudioRecordError::Kind::streamFailed, QStringLiteral("no stream")};
    }
    pa_stream_set_state_callback(stream, Impl::stateChanged, m_impl.get());
    pa_stream_set_read_callback(stream, Impl::readable, m_impl.get());
    pa_buffer_attr attributes{};
    attributes.maxlength = std::uint32_t(-1);
    attributes.fragsize = 48000 * sizeof(float) / 50; // 20 ms
    const QByteArray source = monitor.toUtf8();
    if (pa_stream_connect_record(stream, source.constData(), &attributes,
                                 pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY)) < 0) {
        const int code = pa_context_errno(m_impl->context->context());
        pa_stream_unref(stream);
        pa_threaded_mainloop_unlock(loop);
        m_impl->context.reset();
        throw PulseAudioRecordError{code == PA_ERR_ACCESS ? PulseAudioRecordError::Kind::accessDenied
                                                          : PulseAudioRecordError::Kind::streamFailed,
                                    QString::fromUtf8(pa_strerror(code))};
    }
    const bool answered =
        m_impl->context->waitLocked([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; });
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state != PA_STREAM_READY) {
        const int code = answered ? pa_context_errno(m_impl->context->context()) : PA_ERR_TIMEOUT;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        if (!answered)
            pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        pa_threaded_mainloop_unlock(loop);
        m_impl->context.reset();
        throw PulseAudioRecordError{code == PA_ERR_ACCESS ? PulseAudioRecordError::Kind::accessDenied
                                    : code == PA_ERR_NOENTITY ? PulseAudioRecordError::Kind::noMonitor
                                                              : PulseAudioRecordError::Kind::streamFailed,
                                    QString::fromUtf8(pa_strerror(code))};
    }
    m_impl->stream = stream;
    pa_threaded_mainloop_unlock(loop);
}

void PulseAudioRecordStream::stop()
{
    m_impl->stopRequested = true;
    m_impl->tearDown(true);
}

bool PulseAudioRecordStream::isRunning() const
{
    return m_impl->context && m_impl->stream && !m_impl->failed;
}

void PulseAudioRecordStream::withLock(const std::function<void()>& work)
{
    if (!m_impl->context) {
        work();
        return;
    }
    pa_threaded_mainloop_lock(m_impl->context->mainloop());
    work();
    pa_threaded_mainloop_unlock(m_impl->context->mainloop());
}

} // namespace KestranePlatform
