#include <KestraneMac/Capture/SystemAudioRecorder.h>

#include <KestraneMac/Capture/CaptureError.h>
#include <KestraneMac/Capture/LiveMeetingPCMEncoder.h>
#include <KestraneMac/Capture/SpeechAudioEncodingPolicy.h>
#include <KestraneSupport/KestraneLog.h>
#include <KestraneFoundation/WorkerQueue.h>
#include <KestranePlatform/AACFileWriter.h>
#include <KestranePlatform/AudioSampleBuffer.h>
#include <KestranePlatform/PulseAudioRecordStream.h>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

namespace KestraneMac {

namespace {

// A pause or a resume: asked for at a moment, then placed at the stream
// position recorded at that moment.
struct SystemAudioPauseMark {
    std::chrono::steady_clock::time_point askedAt;
    std::int64_t frame = 0;
    bool paused = false;
};

} // namespace

// Shared with the stream's thread, which touches it under the stream's lock
// (the marks asked for under their own).
struct SystemAudioRecorder::State {
    std::optional<QString> sinkName;
    std::unique_ptr<KestranePlatform::PulseAudioRecordStream> stream;
    std::unique_ptr<KestranePlatform::AACFileWriter> writer;
    QString outputPath;
    bool receivedAudio = false;
    std::optional<QString> stoppedError;
    // Pauses and resumes as asked, in order, for the stream's thread to place
    // by the server's clock: the stream may deliver seconds late on a loaded
    // machine, and what it delivers late still belongs where it was recorded.
    std::mutex marksLock;
    std::vector<SystemAudioPauseMark> asked;
    bool pauseAsked = false;
    // On the stream's thread: the placed marks still ahead of the delivered
    // position, and whether the delivered position is paused.
    std::deque<SystemAudioPauseMark> placed;
    bool paused = false;
    const KestranePlatform::PulseAudioRecordStream* clock = nullptr;
    SystemAudioRecorder* owner = nullptr;
    // Start and stop block on the sound server; they run here, in order.
    std::unique_ptr<KestraneFoundation::WorkerQueue> worker = std::make_unique<KestraneFoundation::WorkerQueue>();
};

namespace {

// On the stream's thread: writes a run of samples that is not paused and hands it on as live audio.
void systemAudioRecorderWrite(SystemAudioRecorder::State& state, SystemAudioRecorder& recorder, const float* samples,
                              qint64 frames)
{
    if (frames <= 0)
        return;
    try {
        state.writer->write(samples, frames);
    } catch (const std::exception&) {
        return; // a block the writer refused is dropped, for live audio too
    }
    state.receivedAudio = true;
    const QByteArray block(reinterpret_cast<const char*>(samples), qsizetype(frames * sizeof(float)));
    if (auto pcm = LiveMeetingPCMEncoder::encode(KestranePlatform::AudioSampleBuffer::monoFloat(block));
        pcm && recorder.onLiveAudio)
        recorder.onLiveAudio(*pcm);
}

} // namespace

SystemAudioRecorder::SystemAudioRecorder(std::optional<QString> sinkName) : m_state(std::make_shared<State>())
{
    m_state->sinkName = std::move(sinkName);
    m_state->owner = this;
}

SystemAudioRecorder::~SystemAudioRecorder()
{
    const std::shared_ptr<State> state = m_state;
    state->owner = nullptr;
    // A start still running sets the stream when it ends: the worker goes
    // first, waiting for it. Then the stream goes with its handlers, which
    // hold the state, without waiting for what the server still holds for a
    // recording now abandoned, and the unfinished file is closed.
    state->worker.reset();
    state->stream.reset();
    state->writer.reset();
}

QCoro::Task<void> SystemAudioRecorder::start(QString outputPath)
{
    QFile::remove(outputPath);
    auto state = m_state;
    SystemAudioRecorder* self = this;
    KestranePlatform::PulseAudioRecordStream::Handlers handlers;
    handlers.onSamples = [state, self](const float* samples, qint64 frames, std::int64_t firstFrame) {
        if (!state->writer || frames <= 0)
            return;
        {
            const std::lock_guard lock(state->marksLock);
            for (SystemAudioPauseMark mark : state->asked) {
                // Never before what was already handed on, nor before an earlier mark.
                const std::int64_t latest =
                    state->placed.empty() ? firstFrame : std::max(firstFrame, state->placed.back().frame);
                mark.frame = std::max(state->clock->frameAt(mark.askedAt), latest);
                state->placed.push_back(mark);
            }
            state->asked.clear();
        }
        for (qint64 done = 0; done < frames;) {
            while (!state->placed.empty() && state->placed.front().frame <= firstFrame + done) {
                state->paused = state->placed.front().paused;
                state->placed.pop_front();
            }
            const qint64 end =
                state->placed.empty() ? frames : std::min<qint64>(frames, state->placed.front().frame - firstFrame);
            if (!state->paused)
                systemAudioRecorderWrite(*state, *self, samples + done, end - done);
            done = end;
        }
    };
    handlers.onFailure = [state, self](int code, const QString& detail) {
        state->stoppedError = detail;
        qCCritical(KestraneLog::capture()).noquote()
            << QStringLiteral("System audio recording ended unexpectedly; domain=PulseAudio code=%1").arg(code);
        if (self->onUnexpectedStop)
            self->onUnexpectedStop(detail);
    };

    // Named before it is awaited: g++ 12 destroys a lambda temporary inside a throwing co_await twice.
    auto starting = state->worker->run([state, outputPath, handlers]() {
        auto stream = std::make_unique<KestranePlatform::PulseAudioRecordStream>(handlers);
        try {
            state->writer = std::make_unique<KestranePlatform::AACFileWriter>(
                outputPath, KestranePlatform::AudioFormat{48000, 1, KestranePlatform::AudioSampleFormat::float32},
            SpeechAudioEncodingPolicy::aacSettings().encoderSettings());
        } catch (const std::exception&) {
            throw CaptureError::cannotCreateRecording();
        }
        state->outputPath = outputPath;
        state->receivedAudio = false;
        state->stoppedError.reset();
        {
            const std::lock_guard lock(state->marksLock);
            state->asked.clear();
            state->pauseAsked = false;
        }
        state->placed.clear();
        state->paused = false;
        state->clock = stream.get();
        try {
            stream->start(state->sinkName);
        } catch (const KestranePlatform::PulseAudioRecordError& error) {
            state->writer.reset();
            QFile::remove(outputPath);
            switch (error.kind) {
            case KestranePlatform::PulseAudioRecordError::Kind::noServer:
            case KestranePlatform::PulseAudioRecordError::Kind::noMonitor:
                throw CaptureError::noDisplay();
            case KestranePlatform::PulseAudioRecordError::Kind::accessDenied:
                throw CaptureError::systemAudioPermissionDenied();
            case KestranePlatform::PulseAudioRecordError::Kind::streamFailed:
                throw CaptureError::cannotCreateRecording();
            }
        }
        state->stream = std::move(stream);
    });
    co_await std::move(starting);
}

QCoro::Task<std::optional<QString>> SystemAudioRecorder::stop()
{
    auto state = m_state;
    if (!state->stream || !state->writer)
        co_return std::nullopt;
    auto stopping = state->worker->run(
        [state]() -> std::optional<QString> {
            state->stream->stop(); // every delivered block has been handled after this
            state->stream.reset();
            state->clock = nullptr;
            auto writer = std::move(state->writer);
            const QString path = state->outputPath;
            const bool received = state->receivedAudio;
            state->receivedAudio = false;
            if (state->stoppedError) {
                // Kept: what was written before the stream ended still belongs in the mix.
                qCWarning(KestraneLog::capture()).noquote()
                    << QStringLiteral("System audio stream had ended before stop; error=%1").arg(*state->stoppedError);
                state->stoppedError.reset();
            }
            if (!received) {
                writer.reset();
                QFile::remove(path);
                return std::nullopt;
            }
            try {
                writer->finish();
            } catch (const std::exception&) {
                throw CaptureError::cannotFinalizeRecording();
            }
            return path;
        });
    co_return co_await std::move(stopping);
}

void SystemAudioRecorder::setLiveAudioHandler(std::function<void(const QByteArray& pcm)> handler)
{
    // The stream's thread calls the handler with the stream's lock held:
    // replaced outside it, a delivery could call a handler half assigned.
    if (!m_state->stream) {
        onLiveAudio = std::move(handler);
        return;
    }
    m_state->stream->withLock([this, &handler] { onLiveAudio = std::move(handler); });
}

void SystemAudioRecorder::pause()
{
    const std::lock_guard lock(m_state->marksLock);
    if (m_state->pauseAsked)
        return;
    m_state->pauseAsked = true;
    m_state->asked.push_back({std::chrono::steady_clock::now(), 0, true});
}

void SystemAudioRecorder::resume()
{
    const std::lock_guard lock(m_state->marksLock);
    if (!m_state->pauseAsked)
        return;
    m_state->pauseAsked = false;
    m_state->asked.push_back({std::chrono::steady_clock::now(), 0, false});
}

} // namespace KestraneMac
