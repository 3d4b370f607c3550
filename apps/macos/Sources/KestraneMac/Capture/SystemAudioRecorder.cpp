#include <KestraneMac/Capture/SystemAudioRecorder.h>

#include <KestraneMac/Capture/CaptureError.h>
#include <KestraneMac/Capture/LiveMeetingPCMEncoder.h>
#include <KestraneMac/Capture/SpeechAudioEncodingPolicy.h>
#include <KestraneSupport/KestraneLog.h>
#include <KestraneFoundation/WorkerQueue.h>
#include <KestranePlatform/AACFileWriter.h>
#include <KestranePlatform/AudioSampleBuffer.h>
#include <KestranePlatform/AudioStreamClock.h>
#include <KestranePlatform/PulseAudioRecordStream.h>

#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace KestraneMac {

// Shared with the stream's thread, which only touches it under the stream's lock.
struct SystemAudioRecorder::State {
    std::optional<QString> sinkName;
    std::unique_ptr<KestranePlatform::PulseAudioRecordStream> stream;
    std::unique_ptr<KestranePlatform::AACFileWriter> writer;
    QString outputPath;
    bool receivedAudio = false;
    std::optional<QString> stoppedError;
    // Whether the stream's position reached so far is recorded.
    bool paused = false;

    // Pauses and resumes are taken at the moment they are made, whatever the
    // stream's thread is doing then, and placed at the stream position
    // recorded at that moment (judged from when the frames came in): a stream
    // that delivers late, or a thread held up, still writes what was recorded
    // before a pause and after a resume, and nothing between them.
    struct Mark {
        bool pause;
        KestranePlatform::AudioStreamClock::Clock::time_point at;
    };
    struct PlacedMark {
        bool pause;
        std::int64_t frame;
    };
    std::mutex askedLock;
    std::vector<Mark> asked;
    std::deque<PlacedMark> placed; // on the stream's thread
    KestranePlatform::AudioStreamClock clock{48000};

    // Asks for the live audio recorded up to a moment, placed as the marks
    // are and answered once the block holding it has been handed on.
    struct HandOver {
        KestranePlatform::AudioStreamClock::Clock::time_point at;
        std::int64_t frame = 0; // on the stream's thread, once placed
        bool done = false;      // under handOverLock
    };
    std::vector<std::shared_ptr<HandOver>> askedHandOvers; // under askedLock
    std::vector<std::shared_ptr<HandOver>> placedHandOvers; // on the stream's thread
    std::mutex handOverLock;
    std::condition_variable handedOver;
    bool handOversEnded = false; // under handOverLock: nothing more will be handed on

    void ask(bool pause);
    void answerHandOvers(std::int64_t handedOnUpTo);
    void endHandOvers();
    void take(const float* samples, qint64 frames, std::int64_t firstFrame, SystemAudioRecorder* recorder);
    void write(const float* samples, qint64 frames, SystemAudioRecorder* recorder);
    // Start and stop block on the sound server; they run here, in order.
    std::unique_ptr<KestraneFoundation::WorkerQueue> worker = std::make_unique<KestraneFoundation::WorkerQueue>();
};

SystemAudioRecorder::SystemAudioRecorder(std::optional<QString> sinkName) : m_state(std::make_shared<State>())
{
    m_state->sinkName = std::move(sinkName);
}

SystemAudioRecorder::~SystemAudioRecorder()
{
    const std::shared_ptr<State> state = m_state;
    // A hand-over waiting on the worker ends at once. A start still running
    // sets the stream when it ends: the worker goes first, waiting for it.
    // Then the stream goes with its handlers, which hold the state, without
    // waiting for what the server still holds for a recording now abandoned,
    // and the unfinished file is closed.
    state->endHandOvers();
    state->worker.reset();
    state->stream.reset();
    state->writer.reset();
}

void SystemAudioRecorder::State::answerHandOvers(std::int64_t handedOnUpTo)
{
    bool answered = false;
    {
        const std::lock_guard lock(handOverLock);
        std::erase_if(placedHandOvers, [&](const std::shared_ptr<HandOver>& handOver) {
            if (handOver->frame > handedOnUpTo)
                return false;
            handOver->done = true;
            answered = true;
            return true;
        });
    }
    if (answered)
        handedOver.notify_all();
}

void SystemAudioRecorder::State::endHandOvers()
{
    {
        const std::lock_guard lock(handOverLock);
        handOversEnded = true;
    }
    handedOver.notify_all();
}

void SystemAudioRecorder::State::ask(bool pause)
{
    const std::lock_guard lock(askedLock);
    asked.push_back({pause, KestranePlatform::AudioStreamClock::Clock::now()});
}

void SystemAudioRecorder::State::take(const float* samples, qint64 frames, std::int64_t firstFrame,
                                      SystemAudioRecorder* recorder)
{
    if (frames <= 0)
        return;
    clock.delivered(KestranePlatform::AudioStreamClock::Clock::now(), firstFrame + frames);
    std::vector<Mark> marks;
    std::vector<std::shared_ptr<HandOver>> handOvers;
    {
        const std::lock_guard lock(askedLock);
        marks.swap(asked);
        handOvers.swap(askedHandOvers);
    }
    for (const std::shared_ptr<HandOver>& handOver : handOvers) {
        handOver->frame = std::max(clock.frameAt(handOver->at, firstFrame), firstFrame);
        placedHandOvers.push_back(handOver);
    }
    for (const Mark& mark : marks) {
        // A mark made before what was handed on already (taken late) takes
        // effect with this block.
        std::int64_t frame = std::max(clock.frameAt(mark.at, firstFrame), firstFrame);
        if (!placed.empty())
            frame = std::max(frame, placed.back().frame);
        placed.push_back({mark.pause, frame});
    }
    for (qint64 done = 0; done < frames;) {
        while (!placed.empty() && placed.front().frame <= firstFrame + done) {
            paused = placed.front().pause;
            placed.pop_front();
        }
        const qint64 end = placed.empty() ? frames
                                          : std::clamp<qint64>(placed.front().frame - firstFrame, done, frames);
        if (!paused && writer)
            write(samples + done, end - done, recorder);
        done = end;
    }
    if (!placedHandOvers.empty())
        answerHandOvers(firstFrame + frames);
}

void SystemAudioRecorder::State::write(const float* samples, qint64 frames, SystemAudioRecorder* recorder)
{
    try {
        writer->write(samples, frames);
    } catch (const std::exception&) {
        return; // a block the writer refused is dropped, for live audio too
    }
    receivedAudio = true;
    const QByteArray block(reinterpret_cast<const char*>(samples), qsizetype(frames * sizeof(float)));
    if (auto pcm = LiveMeetingPCMEncoder::encode(KestranePlatform::AudioSampleBuffer::monoFloat(block));
        pcm && recorder->onLiveAudio)
        recorder->onLiveAudio(*pcm);
}

QCoro::Task<void> SystemAudioRecorder::start(QString outputPath)
{
    QFile::remove(outputPath);
    auto state = m_state;
    SystemAudioRecorder* self = this;
    KestranePlatform::PulseAudioRecordStream::Handlers handlers;
    handlers.onSamples = [state, self](const float* samples, qint64 frames, std::int64_t firstFrame) {
        state->take(samples, frames, firstFrame, self);
    };
    handlers.onFailure = [state, self](int code, const QString& detail) {
        state->stoppedError = detail;
        state->endHandOvers();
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
        state->paused = false;
        state->clock.reset();
        state->placed.clear();
        state->placedHandOvers.clear();
        {
            const std::lock_guard lock(state->askedLock);
            state->asked.clear();
            state->askedHandOvers.clear();
        }
        {
            const std::lock_guard lock(state->handOverLock);
            state->handOversEnded = false;
        }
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
            state->endHandOvers();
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

QCoro::Task<void> SystemAudioRecorder::handOverLiveAudio()
{
    auto state = m_state;
    if (!state->stream || !state->writer)
        co_return;
    auto handOver = std::make_shared<State::HandOver>();
    handOver->at = KestranePlatform::AudioStreamClock::Clock::now();
    {
        const std::lock_guard lock(state->askedLock);
        state->askedHandOvers.push_back(handOver);
    }
    auto waiting = state->worker->run([state, handOver] {
        std::unique_lock lock(state->handOverLock);
        state->handedOver.wait_until(lock, handOver->at + KestranePlatform::PulseAudioRecordStream::drainDeadline,
                                     [&] { return handOver->done || state->handOversEnded; });
    });
    co_await std::move(waiting);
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
    if (!m_state->stream) {
        m_state->paused = true;
        return;
    }
    m_state->ask(true);
}

void SystemAudioRecorder::resume()
{
    if (!m_state->stream) {
        m_state->paused = false;
        return;
    }
    m_state->ask(false);
}

} // namespace KestraneMac
