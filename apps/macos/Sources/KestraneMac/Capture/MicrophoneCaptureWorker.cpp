#include <KestraneMac/Capture/MicrophoneCaptureWorker.h>

#include <KestraneMac/Capture/LiveMeetingPCMEncoder.h>
#include <KestraneMac/Capture/SpeechAudioEncodingPolicy.h>
#include <KestraneMac/Capture/MicrophoneRecorder.h>
#include <KestranePlatform/AACFileWriter.h>
#include <KestranePlatform/AudioSampleBuffer.h>

#include <KestraneMedia/MediaEngine.h>
#include <KestraneMedia/MediaEngineModule.h>

#include <QFile>

namespace KestraneMac {

MicrophoneCaptureWorker::MicrophoneCaptureWorker() = default;

MicrophoneCaptureWorker::~MicrophoneCaptureWorker()
{
    stopSession();
}

bool MicrophoneCaptureWorker::configure(const QByteArray& deviceId)
{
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
    if (m_input && m_source->isActive())
        return true;
    m_input = m_source->start();
    if (!m_input)
        return false;
    connect(m_input, &QIODevice::readyRead, this, &MicrophoneCaptureWorker::readAvailable);
    return true;
}

void MicrophoneCaptureWorker::stopSession()
{
    if (m_source && m_input) {
        disconnect(m_input, nullptr, this, nullptr);
        m_input = nullptr;
        m_source->stop();
    }
}

void MicrophoneCaptureWorker::startRecording(const QString& path)
{
    m_path = path;
    m_paused = false;
    m_firstBlockWritten = false;
    try {
        m_writer = std::make_unique<KestranePlatform::AACFileWriter>(
            path, KestranePlatform::AudioFormat{48000, 1, KestranePlatform::AudioSampleFormat::float32},
            SpeechAudioEncodingPolicy::aacSettings().encoderSettings());
        m_recording = true;
    } catch (const std::exception& error) {
        m_writer.reset();
        emit fileOutputFinished(path, false, QString::fromUtf8(error.what()), 1);
    }
}

void MicrophoneCaptureWorker::setPaused(bool paused)
{
    m_paused = paused;
}

void MicrophoneCaptureWorker::stopRecording()
{
    finishRecording(false, {}, 0);
}

void MicrophoneCaptureWorker::failRecording(int code)
{
    if (m_recording)
        finishRecording(true, QStringLiteral("The microphone went away."), code);
}

void MicrophoneCaptureWorker::finishRecording(bool failed, const QString& error, int code)
{
    if (!m_recording)
        return; // already finished (and reported) on its own
    m_recording = false;
    bool succeeded = !failed;
    QString detail = error;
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
    emit fileOutputFinished(m_path, succeeded && m_firstBlockWritten, detail, code);
}

void MicrophoneCaptureWorker::handleStreamFailed(int code)
{
    stopSession();
    if (m_recording)
        finishRecording(true, QStringLiteral("The microphone stream failed."), code);
    emit streamFailed(code);
}

void MicrophoneCaptureWorker::readAvailable()
{
    if (!m_input)
        return;
    m_pending.append(m_input->readAll());
    const qsizetype whole = m_pending.size() / 4 * 4;
    if (whole == 0)
        return;
    const QByteArray samples = m_pending.left(whole);
    m_pending.remove(0, whole);

    if (m_recording && !m_paused) {
        try {
            m_writer->write(samples.constData(), samples.size() / 4);
            if (!m_firstBlockWritten) {
                m_firstBlockWritten = true;
                emit fileOutputStarted();
            }
        } catch (const std::exception& error) {
            finishRecording(true, QString::fromUtf8(error.what()), 2);
        }
    }
    const std::optional<QByteArray> pcm =
        LiveMeetingPCMEncoder::encode(KestranePlatform::AudioSampleBuffer::monoFloat(samples));
    const std::optional<float> level = MicrophoneRecorder::meterLevel(samples);
    emit block(pcm.value_or(QByteArray()), level.has_value(), level.value_or(0.0f));
}

} // namespace KestraneMac
