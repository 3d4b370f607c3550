/*
 * Cuts one continuous microphone stream into recordings at the moments the caller asked for. mark
 * queues a request with its time; readAvailable reads the audio, has placeAskedMarks turn those
 * times into frame positions, and walks the block from mark to mark, feeding the file writer and
 * the live audio separately. configure must succeed before startSession, and frame positions count
 * from the start of the stream. A stop, a failed input, a writer error and the stop deadline all
 * end in finishRecording, which reports the file once and answers hand-overs still waiting.
 */
#include <KestraneMac/Capture/MicrophoneCaptureWorker.h>

#include <KestraneMac/Capture/LiveMeetingPCMEncoder.h>
#include <KestraneMac/Capture/SpeechAudioEncodingPolicy.h>
#include <KestraneMac/Capture/MicrophoneRecorder.h>
#include <KestranePlatform/AACFileWriter.h>
#include <KestranePlatform/AudioSampleBuffer.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneMedia/MediaEngine.h>
#include <KestraneMedia/MediaEngineModule.h>

#include <QFile>
#include <QIODevice>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace KestraneMac {

// As a child of the worker, the timer moves along when the worker is moved to another thread.
MicrophoneCaptureWorker::MicrophoneCaptureWorker() : m_stopDeadline(new QTimer(this))
{
    m_stopDeadline->setSingleShot(true);
    m_stopDeadline->setInterval(stopDeadlineMs);
    connect(m_stopDeadline, &QTimer::timeout, this, &MicrophoneCaptureWorker::stopDeadlinePassed);
}

MicrophoneCaptureWorker::~MicrophoneCaptureWorker()
{
    stopSession();
}

// The time is taken under the lock, so queue order and time order agree. The queued call makes the
// worker look at the mark even if no further audio arrives.
void MicrophoneCaptureWorker::mark(MicrophoneRecordingMark mark, const QString& path)
{
    {
        const std::lock_guard lock(m_askedLock);
        m_asked.push_back({mark, KestranePlatform::AudioStreamClock::Clock::now(), path});
    }
    QMetaObject::invokeMethod(this, &MicrophoneCaptureWorker::readAvailable, Qt::QueuedConnection);
}

bool MicrophoneCaptureWorker::configure(const QByteArray& deviceId)
{
    // m_input came from the source, so it is let go before the source is destroyed.
    stopSession();
    m_source.reset();
    KestraneMedia::MediaEngine* media = KestraneMedia::mediaEngine();
    if (!media)
        return false;
    // The input is this worker's own, so its failures arrive while the worker lives.
    KestraneMedia::AudioInputEvents events;
    events.failed = [this](int code) { handleStreamFailed(code); };
    // About 20 ms per block keeps the meter lively without flooding the main thread.
    m_source = media->makeAudioInput(deviceId, 48000, 1, 48000 * 4 / 10, std::move(events));
    return m_source != nullptr;
}

bool MicrophoneCaptureWorker::startSession()
{
    if (!m_source)
        return false;
    // A stream that is still active keeps its frame count, so marks already placed stay valid.
    if (m_input && m_source->isActive())
        return true;
    m_input = m_source->start();
    if (!m_input)
        return false;
    // A new stream: positions count from its first frame.
    m_framesRead = 0;
    m_clock.reset();
    // Leftover bytes of a partial sample would shift the samples of the new stream.
    m_pending.clear();
    connect(m_input, &QIODevice::readyRead, this, &MicrophoneCaptureWorker::readAvailable);
    return true;
}

void MicrophoneCaptureWorker::stopSession()
{
    if (m_source && m_input) {
        // Disconnecting first keeps a late readyRead from the stopping source out of
        // readAvailable.
        disconnect(m_input, nullptr, this, nullptr);
        m_input = nullptr;
        m_source->stop();
    }
}

void MicrophoneCaptureWorker::failRecording(int code)
{
    if (m_recording)
        endWithInputGone(QStringLiteral("The microphone went away."), code);
}

// Decides whether losing the input is a failure. If a stop was already asked for, the recording
// ends normally with what it has. The stop may be among the placed marks or still in the queue,
// and only the queue needs the lock.
void MicrophoneCaptureWorker::endWithInputGone(const QString& error, int code)
{
    const auto isStop = [](const auto& mark) { return mark.mark == MicrophoneRecordingMark::stop; };
    bool stopAsked = std::any_of(m_placed.begin(), m_placed.end(), isStop);
    if (!stopAsked) {
        const std::lock_guard lock(m_askedLock);
        stopAsked = std::any_of(m_asked.begin(), m_asked.end(), isStop);
    }
    if (!stopAsked) {
        finishRecording(true, error, code);
        return;
    }
    // The stop waited for audio that will not come now: the file holds all
    // there is, and is finished as the stop asked.
    qCWarning(KestraneLog::capture()).noquote()
        << QStringLiteral("Microphone input ended while the stop waited for its last audio; finished with the audio "
                          "taken in; code=%1 detail=%2")
               .arg(code)
               .arg(error);
    finishRecording(false, {}, 0);
}

void MicrophoneCaptureWorker::finishRecording(bool failed, const QString& error, int code)
{
    // Whatever marks remain placed belong to this recording; hand-overs
    // waiting for audio it will no longer take in are answered now.
    m_stopDeadline->stop();
    // The reached count is zeroed as it is read, so readAvailable cannot answer the same
    // hand-overs again.
    answerHandOvers(std::exchange(m_handOversReached, 0) +
                    int(std::count_if(m_placed.begin(), m_placed.end(), [](const Placed& placed) {
                        return placed.mark == MicrophoneRecordingMark::handOver;
                    })));
    m_placed.clear();
    m_stopReached = false;
    m_writing = false;
    m_live = false;
    if (!m_recording)
        return; // already finished (and reported) on its own
    // Cleared before the signal below, so a directly connected slot already sees the recording as
    // over and a second call reports nothing.
    m_recording = false;
    bool succeeded = !failed;
    QString detail = error;
    // An error while closing the file turns even a normal stop into a failure and replaces the
    // earlier detail; the code stays as passed in.
    try {
        m_writer->finish();
    } catch (const std::exception& finishError) {
        succeeded = false;
        detail = QString::fromUtf8(finishError.what());
    }
    m_writer.reset();
    // A writer that never received audio leaves no usable file.
    if (!m_firstBlockWritten)
        QFile::remove(m_path);
    // A recording stopped before its first audio is reported as not succeeded, with an empty
    // detail and code 0 unless closing the file failed.
    emit fileOutputFinished(m_path, succeeded && m_firstBlockWritten, detail, code);
}

void MicrophoneCaptureWorker::handleStreamFailed(int code)
{
    // The session is closed and the file reported before streamFailed goes out, so a listener may
    // configure a new input from that signal.
    stopSession();
    if (m_recording)
        endWithInputGone(QStringLiteral("The microphone stream failed."), code);
    emit streamFailed(code);
}

void MicrophoneCaptureWorker::answerHandOvers(int count)
{
    for (int answered = 0; answered < count; ++answered)
        emit liveAudioHandedOver();
}

void MicrophoneCaptureWorker::placeAskedMarks(std::int64_t earliestFrame)
{
    std::vector<Asked> asked;
    {
        const std::lock_guard lock(m_askedLock);
        // Taking the whole queue at once keeps the lock from being held while files are opened and
        // signals are emitted.
        asked.swap(m_asked);
    }
    for (const Asked& mark : asked) {
        if (mark.mark == MicrophoneRecordingMark::record) {
            // A new record request ends a running recording as a normal stop, because there is one
            // writer and one path.
            if (m_recording)
                finishRecording(false, {}, 0);
            m_path = mark.path;
            m_firstBlockWritten = false;
            try {
                m_writer = std::make_unique<KestranePlatform::AACFileWriter>(
                    mark.path,
                    KestranePlatform::AudioFormat{48000, 1, KestranePlatform::AudioSampleFormat::float32},
                    SpeechAudioEncodingPolicy::aacSettings().encoderSettings());
                m_recording = true;
            } catch (const std::exception& error) {
                // No mark is placed for a file that could not be opened. Requests after it find no
                // recording and are dropped, apart from hand-overs, which are answered.
                m_writer.reset();
                emit fileOutputFinished(mark.path, false, QString::fromUtf8(error.what()), 1);
                continue;
            }
        } else if (!m_recording) {
            // The recording ended on its own, and said so: nothing of it is
            // left to hand over.
            if (mark.mark == MicrophoneRecordingMark::handOver)
                emit liveAudioHandedOver();
            continue;
        }
        // Nothing read yet: the mark takes effect with the first frame.
        std::int64_t frame = std::max(m_clock.frameAt(mark.at, earliestFrame), earliestFrame);
        // Marks keep the order they were asked in: after one at frame 5000, a mark computed as
        // 4900 is moved to 5000. applyMarksUpTo relies on this, as it looks only at the front.
        if (!m_placed.empty())
            frame = std::max(frame, m_placed.back().frame);
        m_placed.push_back({mark.mark, frame});
        if (mark.mark == MicrophoneRecordingMark::stop)
            m_stopDeadline->start();
    }
}

void MicrophoneCaptureWorker::applyMarksUpTo(std::int64_t frame)
{
    while (!m_placed.empty() && m_placed.front().frame <= frame) {
        const MicrophoneRecordingMark mark = m_placed.front().mark;
        m_placed.pop_front();
        switch (mark) {
        case MicrophoneRecordingMark::record:
        case MicrophoneRecordingMark::resume:
            m_writing = m_recording;
            m_live = m_recording;
            break;
        // Pausing holds back the file alone; m_live is left as it was, so live audio keeps
        // flowing.
        case MicrophoneRecordingMark::pause:
            m_writing = false;
            break;
        case MicrophoneRecordingMark::stop:
            // Finished once the block read with it has been handed on.
            m_writing = false;
            m_live = false;
            m_stopReached = true;
            break;
        case MicrophoneRecordingMark::handOver:
            // Only counted here, because the block holding this moment has not been emitted yet.
            ++m_handOversReached;
            break;
        }
    }
}

void MicrophoneCaptureWorker::writeFrames(const char* samples, std::int64_t frames)
{
    if (!m_writing || frames <= 0)
        return;
    try {
        m_writer->write(samples, frames);
        if (!m_firstBlockWritten) {
            m_firstBlockWritten = true;
            emit fileOutputStarted();
        }
    } catch (const std::exception& error) {
        // Finishing here also clears the placed marks and m_live, so the rest of the block in
        // readAvailable goes to neither the file nor the live audio.
        finishRecording(true, QString::fromUtf8(error.what()), 2);
    }
}

void MicrophoneCaptureWorker::stopDeadlinePassed()
{
    if (!m_recording)
        return;
    // With the last mark at frame 48000 and 47040 frames read, 960 are reported missing.
    const std::int64_t missing = m_placed.empty() ? 0 : m_placed.back().frame - m_framesRead;
    qCWarning(KestraneLog::capture()).noquote()
        << QStringLiteral("Microphone recording stopped before its last audio arrived; missing_frames=%1").arg(missing);
    finishRecording(false, {}, 0);
}

// Runs on new audio and after a mark is queued, so it may find no audio and still place and apply
// marks. For a block of 960 frames starting at 4800 with a record mark at 5000, the first 200
// frames are skipped and the other 760 are written.
void MicrophoneCaptureWorker::readAvailable()
{
    const std::int64_t first = m_framesRead;
    QByteArray samples;
    if (m_input) {
        m_pending.append(m_input->readAll());
        // A sample is 4 bytes: of 4002 pending bytes, 4000 are taken and 2 wait for the next read.
        const qsizetype whole = m_pending.size() / 4 * 4;
        samples = m_pending.left(whole);
        m_pending.remove(0, whole);
    }
    const std::int64_t frames = samples.size() / 4;
    m_framesRead += frames;
    // The clock learns of this delivery before the marks are placed, so their times are matched
    // against the newest position.
    if (frames > 0)
        m_clock.delivered(KestranePlatform::AudioStreamClock::Clock::now(), m_framesRead);
    placeAskedMarks(first);

    QByteArray live;
    for (std::int64_t done = 0; done < frames;) {
        applyMarksUpTo(first + done);
        // Marks up to this point were just applied, so the next one lies further on and the loop
        // moves forward. A mark beyond the block is cut to its end and stays queued.
        const std::int64_t end =
            m_placed.empty() ? frames : std::clamp<std::int64_t>(m_placed.front().frame - first, done, frames);
        const char* run = samples.constData() + done * 4;
        writeFrames(run, end - done);
        // Tested after the write, since a writer error clears m_live.
        if (m_live)
            live.append(run, qsizetype((end - done) * 4));
        done = end;
    }
    // A mark right at the end of what was read (a stop, say) takes effect now.
    applyMarksUpTo(m_framesRead);
    // The level comes from the whole block, recorded or not, so the meter also moves outside a
    // recording. Empty PCM means there was no live audio to pass on.
    if (frames > 0) {
        const std::optional<QByteArray> pcm =
            live.isEmpty() ? std::nullopt
                           : LiveMeetingPCMEncoder::encode(KestranePlatform::AudioSampleBuffer::monoFloat(live));
        const std::optional<float> level = MicrophoneRecorder::meterLevel(samples);
        emit block(pcm.value_or(QByteArray()), level.has_value(), level.value_or(0.0f));
    }
    // After the block that holds their moment.
    answerHandOvers(std::exchange(m_handOversReached, 0));
    // Comes last so that the final block and its hand-overs are out before the file is reported
    // finished.
    if (m_stopReached)
        finishRecording(false, {}, 0);
}

} // namespace KestraneMac
