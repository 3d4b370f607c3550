/*
 * Drives the capture worker from the main thread and turns its answers into state the interface
 * can watch. Control goes out as blocking calls that set up, start or stop the source, and as
 * marks that begin, pause, resume and end a recording. Results come back as queued signals, and
 * the handler for a finished file is where a started recording ends, whether stop() asked for it
 * or not. Monitoring and recording share one source, so the lifecycle decides who may stop it.
 * Coroutines that wait for the worker hold a shared waiter, which the handlers complete.
 */
#include <KestraneMac/Capture/MicrophoneRecorder.h>

#include <KestraneMac/Capture/CaptureError.h>
#include <KestraneMac/Capture/MicrophoneCaptureWorker.h>
#include <KestraneMac/Capabilities/MicrophoneDeviceDiscovery.h>
#include <KestraneSupport/KestraneLog.h>
#include <KestraneMedia/MediaEngineModule.h>
#include <KestranePlatform/PulseAudioServerObserver.h>

#include <KestraneFoundation/StartupDeferral.h>

#include <QCoroSignal>
#include <QCollator>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace KestraneMac {

// The one pending stop; further stops join it.
class MicrophoneStopWaiter final : public QObject {
    Q_OBJECT
public:
    // Tested before each wait, because a signal emitted before the caller starts waiting would be
    // missed.
    bool done = false;
    std::optional<QString> result;
    // Set when the file could not be finished; stop() throws it again in each caller that waited.
    std::exception_ptr error;
    // Fills in the outcome before emitting, since the coroutine that wakes on the signal reads
    // these fields. A hand-over completes with neither path nor error.
    void complete(std::optional<QString> path, std::exception_ptr failure)
    {
        result = std::move(path);
        error = failure;
        done = true;
        emit finished();
    }
signals:
    void finished();
};

namespace {

// Longest wait, in milliseconds, for a recording to start or for the next block with a level
// before healthIssue() reports it.
constexpr qint64 microphoneHealthLimitMs = 5000;

} // namespace

MicrophoneRecorder::MicrophoneRecorder(QSettings& defaults, KestraneFoundation::Clock clock, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_clock(std::move(clock)), m_meterQueue(std::make_unique<QThread>())
{
    m_meterQueue->setObjectName(KestraneLog::subsystem() + QStringLiteral(".microphone-meter"));
    m_worker = new MicrophoneCaptureWorker();
    // From here on the worker's slots run on the capture thread, and its signals reach this object
    // as queued calls on the main thread. The worker has no parent, as moveToThread() requires.
    m_worker->moveToThread(m_meterQueue.get());
    // The worker must be deleted on its own thread, which handles this deferred deletion as it
    // ends.
    connect(m_meterQueue.get(), &QThread::finished, m_worker, &QObject::deleteLater);

    connect(m_worker, &MicrophoneCaptureWorker::block, this,
            [this](const QByteArray& pcm, bool hasLevel, float level) {
                // The signal carries the level as a flag and a number; they are joined here into
                // one optional, so "no level" cannot be taken for silence.
                handleBlock(pcm, hasLevel ? std::optional<float>(level) : std::nullopt);
            });
    connect(m_worker, &MicrophoneCaptureWorker::fileOutputStarted, this,
            &MicrophoneRecorder::handleFileOutputStarted);
    connect(m_worker, &MicrophoneCaptureWorker::fileOutputFinished, this,
            &MicrophoneRecorder::handleFileOutputFinished);
    connect(m_worker, &MicrophoneCaptureWorker::streamFailed, this, &MicrophoneRecorder::handleStreamFailed);
    connect(m_worker, &MicrophoneCaptureWorker::liveAudioHandedOver, this, [this] {
        if (m_handOvers.empty())
            return;
        // Answers carry no identity, so the oldest request is the one answered. It leaves the
        // queue before it is completed, because the caller it wakes may ask for another hand-over.
        const std::shared_ptr<MicrophoneStopWaiter> waiter = std::move(m_handOvers.front());
        m_handOvers.pop_front();
        waiter->complete(std::nullopt, {});
    });

    const QVariant storedID = m_defaults.value(selectedDeviceIDKey);
    const QVariant storedName = m_defaults.value(selectedDeviceNameKey);
    if (storedID.isValid())
        m_selectedDeviceID = storedID.toString();
    if (storedName.isValid())
        m_selectedDeviceName = storedName.toString();
    // Reading the devices and observing them connects to the sound server: a
    // start draws its window first. Starting a recording reads the devices
    // itself.
    KestraneFoundation::StartupDeferral::afterFirstFrame(this, [this] {
        refreshDevices();
        // The device observer: inputs coming and going and default changes.
        connect(&KestranePlatform::PulseAudioServerObserver::shared(),
                &KestranePlatform::PulseAudioServerObserver::changed, this, &MicrophoneRecorder::handleDevicesChanged);
    });
}

MicrophoneRecorder::~MicrophoneRecorder()
{
    // Without a started thread nothing would ever process the worker's deferred deletion, so it is
    // deleted directly.
    if (!m_meterQueue->isRunning()) {
        // Never used: its thread never started.
        delete m_worker;
        return;
    }
    // The worker goes with its thread's end and stops its input then; what
    // is still queued for it is dropped with a recording nobody will use. A
    // thread that lags (a loaded machine, a slow write) is waited for as
    // long as a stop waits, then left to end on its own (a thread deleted
    // here takes its own deferred deletion with it).
    connect(m_meterQueue.get(), &QThread::finished, m_meterQueue.get(), &QObject::deleteLater);
    m_meterQueue->quit();
    if (m_meterQueue->wait(QDeadlineTimer(MicrophoneCaptureWorker::stopDeadlineMs)))
        return;
    qCWarning(KestraneLog::capture()).noquote()
        << QStringLiteral("Microphone capture thread still busy at teardown; left to end on its own; waited_ms=%1")
               .arg(MicrophoneCaptureWorker::stopDeadlineMs);
    // Destroying a QThread that still runs aborts the program, so ownership is given up; the
    // deleteLater connected above frees it once it finishes.
    static_cast<void>(m_meterQueue.release());
}

MicrophoneCaptureWorker* MicrophoneRecorder::worker()
{
    // A blocking call to a thread that is not running would never return, so every use of the
    // worker outside the constructor and destructor goes through here.
    if (!m_meterQueue->isRunning())
        m_meterQueue->start(QThread::HighPriority);
    return m_worker;
}

// MARK: recording

QCoro::Task<void> MicrophoneRecorder::start(QString outputPath)
{
    if (!co_await requestPermission())
        throw CaptureError::microphonePermissionDenied();
    refreshDevices();
    if (!resolvedDevice())
        throw CaptureError::noMicrophone();
    // Checked after the only co_await in this method. From here to the end nothing suspends, so
    // two overlapping starts cannot both find the lifecycle idle.
    if (m_recordingLifecycle != MicrophoneRecordingLifecycle::idle)
        throw CaptureError::alreadyRecording();
    setLifecycle(MicrophoneRecordingLifecycle::starting);
    // Until a block with a level arrives, healthIssue() measures its limit from this time.
    m_recordingRequestedAt = m_clock();
    m_lastSampleAt.reset();
    setRecoverable(std::nullopt);
    // A file left at this path would later pass the QFile::exists() checks and be taken for this
    // recording's result.
    QFile::remove(outputPath);
    m_outputURL = outputPath;
    try {
        configureSession();
    } catch (...) {
        // The lifecycle goes back to idle but m_outputURL stays set; a later stop() then takes its
        // last branch and clears it.
        resetRecordingLifecycle();
        stopSession();
        throw;
    }
    // The recording takes over the source. With the request cleared, later device changes will not
    // bring monitoring back once the recording has ended.
    m_monitoringRequested = false;
    // If monitoring already runs on the same device, its source simply carries on and the
    // recording joins it.
    startSessionIfNeeded();
    if (!m_sessionRunning) {
        // A listed device that will not open.
        resetRecordingLifecycle();
        stopSession();
        throw CaptureError::cannotCreateRecording();
    }
    // Set before the worker confirms anything, so pause(), stop() and handOverLiveAudio() already
    // work while the lifecycle is still starting.
    m_fileOutputRecording = true;
    m_fileOutputPaused = false;
    // From this moment on, whenever the worker comes to read it.
    worker()->mark(MicrophoneRecordingMark::record, outputPath);
}

QCoro::Task<std::optional<QString>> MicrophoneRecorder::stop()
{
    // The local copy keeps the waiter alive after handleFileOutputFinished() has let go of the
    // member.
    if (m_stopContinuation) {
        // Joins the stop under way.
        auto waiter = m_stopContinuation;
        if (!waiter->done)
            co_await qCoro(waiter.get(), &MicrophoneStopWaiter::finished);
        if (waiter->error)
            std::rethrow_exception(waiter->error);
        const std::optional<QString> joined = waiter->result;
        co_return joined;
    }
    // Nothing was started, or the recording has already ended on its own. In the second case the
    // file it left is returned.
    if (!m_outputURL) {
        const std::optional<QString> result = m_recoverableOutputURL;
        resetRecordingLifecycle();
        stopSession();
        co_return result;
    }
    if (m_fileOutputRecording) {
        if (m_recordingLifecycle != MicrophoneRecordingLifecycle::stopping)
            setLifecycle(MicrophoneRecordingLifecycle::stopping);
        auto waiter = std::make_shared<MicrophoneStopWaiter>();
        // Stored before the mark is made, so that the answer finds it and a second stop() can
        // join.
        m_stopContinuation = waiter;
        worker()->mark(MicrophoneRecordingMark::stop);
        if (!waiter->done)
            co_await qCoro(waiter.get(), &MicrophoneStopWaiter::finished);
        if (waiter->error)
            std::rethrow_exception(waiter->error);
        const std::optional<QString> stopped = waiter->result;
        co_return stopped;
    }
    // Reached when start() named an output but failed before recording began, so there is no
    // worker answer to wait for.
    const QString output = *m_outputURL;
    m_outputURL.reset();
    const std::optional<QString> result = QFile::exists(output) ? std::optional(output) : m_recoverableOutputURL;
    setRecoverable(result);
    resetRecordingLifecycle();
    stopSession();
    co_return result;
}

QCoro::Task<void> MicrophoneRecorder::handOverLiveAudio()
{
    if (!m_fileOutputRecording)
        co_return;
    auto waiter = std::make_shared<MicrophoneStopWaiter>();
    // Queued in the same order as the marks, which is what lets an answer be matched to the front
    // entry.
    m_handOvers.push_back(waiter);
    worker()->mark(MicrophoneRecordingMark::handOver);
    // After a timeout the waiter stays in the queue. Its late answer then removes it, and the
    // answers behind it still meet their own waiters.
    if (!waiter->done)
        co_await qCoro(waiter.get(), &MicrophoneStopWaiter::finished,
                       std::chrono::milliseconds(MicrophoneCaptureWorker::stopDeadlineMs));
}

void MicrophoneRecorder::pause()
{
    // A second pause makes no mark, so the worker sees pauses and resumes strictly in turn. The
    // lifecycle does not change while paused.
    if (!m_fileOutputRecording || m_fileOutputPaused)
        return;
    m_fileOutputPaused = true;
    worker()->mark(MicrophoneRecordingMark::pause);
}

void MicrophoneRecorder::resume()
{
    if (!m_fileOutputRecording)
        throw CaptureError::cannotCreateRecording();
    if (!m_fileOutputPaused)
        return;
    m_fileOutputPaused = false;
    worker()->mark(MicrophoneRecordingMark::resume);
}

void MicrophoneRecorder::handleFileOutputStarted()
{
    // A stop asked before the first block has already moved the lifecycle to stopping, and this
    // late signal must not turn it back to recording.
    if (m_recordingLifecycle != MicrophoneRecordingLifecycle::starting)
        return;
    setLifecycle(MicrophoneRecordingLifecycle::recording);
    qCInfo(KestraneLog::capture()) << "Microphone recording output started";
}

void MicrophoneRecorder::handleFileOutputFinished(const QString& path, bool succeeded, const QString& error, int code)
{
    // Kept because the reset below makes the lifecycle idle, and the end of this method needs to
    // know whether a stop was asked for.
    const MicrophoneRecordingLifecycle lifecycleBefore = m_recordingLifecycle;
    // The waiter is completed only after all state is reset, so the caller it wakes finds an idle
    // recorder and may start again.
    auto waiter = std::move(m_stopContinuation);
    m_stopContinuation.reset();
    m_outputURL.reset();
    m_fileOutputRecording = false;
    m_fileOutputPaused = false;
    const bool exists = QFile::exists(path);
    // A file that exists is offered for recovery even when the worker reports failure, although
    // stop() then throws.
    setRecoverable(exists ? std::optional(path) : std::nullopt);
    resetRecordingLifecycle();
    stopSession();
    if (waiter) {
        if (exists && succeeded)
            waiter->complete(path, {});
        else
            waiter->complete(std::nullopt,
                             std::make_exception_ptr(CaptureError::cannotFinalizeRecording()));
    }
    // Only stop() sets the stopping state, so any other state here means that the recording ended
    // unasked.
    if (lifecycleBefore != MicrophoneRecordingLifecycle::stopping) {
        const CaptureError interruption = CaptureError::microphoneRecordingInterrupted();
        qCCritical(KestraneLog::capture()).noquote()
            << QStringLiteral("Microphone recording ended unexpectedly; domain=%1 code=%2")
                   .arg(QStringLiteral("QAudio"))
                   .arg(code)
            << (error.isEmpty() ? QString() : QStringLiteral(" detail=") + error);
        if (onUnexpectedRecordingStop)
            onUnexpectedRecordingStop(interruption.errorDescription());
    }
}

void MicrophoneRecorder::handleStreamFailed(int)
{
    // Recording failures arrive through the file output; a monitor simply stops.
    m_sessionRunning = false;
    setMonitoring(false);
    setLevel(0);
}

void MicrophoneRecorder::handleBlock(const QByteArray& pcm, std::optional<float> level)
{
    // Live audio only while a recording is set up: monitoring streams nothing.
    if (m_recordingLifecycle != MicrophoneRecordingLifecycle::idle && !pcm.isEmpty() && onLiveAudio)
        onLiveAudio(pcm);
    // A block without a level does not count as a sign of life, so m_lastSampleAt keeps its old
    // time.
    if (!level)
        return;
    if (m_recordingLifecycle != MicrophoneRecordingLifecycle::idle)
        m_lastSampleAt = m_clock();
    // The meter rises at once but falls by at most 28 percent a block. From 0.5, a block at 0.1
    // shows 0.36, while a block at 0.6 shows 0.6.
    const float decayed = 0.72f * m_level;
    setLevel(*level > decayed ? *level : decayed);
}

std::optional<float> MicrophoneRecorder::meterLevel(const QByteArray& floatSamples)
{
    // Bytes after the last whole 4-byte sample are ignored: 10 bytes count as 2 samples, and 3
    // bytes as none.
    const qsizetype count = floatSamples.size() / 4;
    if (count == 0)
        return std::nullopt;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        float sample;
        // Copied byte by byte because the array's data is plain bytes, not float objects that
        // could be read through a cast pointer.
        std::memcpy(&sample, floatSamples.constData() + i * 4, 4);
        const double clamped = std::clamp(double(sample), -1.0, 1.0);
        sum += clamped * clamped;
    }
    const double rms = std::sqrt(sum / double(count));
    // A steady amplitude of 0.25 gives 0.8, and anything from 0.3125 upward fills the meter.
    return float(std::min(1.0, rms * 3.2));
}

std::optional<MicrophoneCaptureHealthIssue> MicrophoneRecorder::healthIssue(const QDateTime& at) const
{
    switch (m_recordingLifecycle) {
    case MicrophoneRecordingLifecycle::idle:
        return MicrophoneCaptureHealthIssue::recordingStopped;
    case MicrophoneRecordingLifecycle::starting:
        // The limit itself still passes: 5000 ms is healthy, 5001 ms is reported.
        if (m_recordingRequestedAt && m_recordingRequestedAt->msecsTo(at) > microphoneHealthLimitMs)
            return MicrophoneCaptureHealthIssue::didNotStart;
        return std::nullopt;
    case MicrophoneRecordingLifecycle::recording: {
        if (!m_sessionRunning)
            return MicrophoneCaptureHealthIssue::sessionStopped;
        if (!m_fileOutputRecording)
            return MicrophoneCaptureHealthIssue::recordingStopped;
        // Before the first level arrives the request time stands in, so a recording that never
        // delivers one is reported as stalled too.
        const std::optional<QDateTime> reference = m_lastSampleAt ? m_lastSampleAt : m_recordingRequestedAt;
        if (!reference || reference->msecsTo(at) > microphoneHealthLimitMs)
            return MicrophoneCaptureHealthIssue::audioStalled;
        return std::nullopt;
    }
    // Waiting for the file to be finished is not judged here; the worker has its own deadline for
    // a stop.
    case MicrophoneRecordingLifecycle::stopping:
        return std::nullopt;
    }
    return std::nullopt;
}

QCoro::Task<bool> MicrophoneRecorder::requestPermission()
{
    co_return true;
}

// MARK: session

void MicrophoneRecorder::configureSession()
{
    const std::optional<KestraneMedia::AudioInputDevice> device = resolvedDevice();
    if (!device)
        throw CaptureError::noMicrophone();
    const QString id = MicrophoneDeviceDiscovery::idOf(*device);
    // Keeps a source that is already set up, running or not, so a recording started during
    // monitoring does not interrupt the stream.
    if (m_configuredDeviceID == id)
        return;
    if (m_sessionRunning)
        stopSession();
    // The media engine is loaded here, on the main thread, rather than by the
    // worker: what it makes with it lives on the thread that loads it.
    if (!KestraneMedia::mediaEngine())
        throw CaptureError::cannotCreateRecording();
    bool configured = false;
    // Blocks the main thread until the worker has answered. It must not be called from the capture
    // thread, which would then wait for itself.
    QMetaObject::invokeMethod(worker(), "configure", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, configured),
                              Q_ARG(QByteArray, device->id));
    if (!configured) {
        // Forgetting the id makes the next call try again instead of returning early for a device
        // that was never set up.
        m_configuredDeviceID.reset();
        throw CaptureError::cannotCreateRecording();
    }
    m_configuredDeviceID = id;
    setActiveDeviceName(device->description);
}

void MicrophoneRecorder::startSessionIfNeeded()
{
    if (m_sessionRunning) {
        setMonitoring(true);
        return;
    }
    // Stays false if the call cannot be delivered, which then counts as a source that did not
    // start.
    bool running = false;
    QMetaObject::invokeMethod(worker(), "startSession", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, running));
    m_sessionRunning = running;
    setMonitoring(running);
}

void MicrophoneRecorder::stopSession()
{
    // Waits until the worker's stopSession() has returned. The configured id is kept, so the next
    // start on the same device needs no new setup.
    if (m_sessionRunning)
        QMetaObject::invokeMethod(worker(), &MicrophoneCaptureWorker::stopSession, Qt::BlockingQueuedConnection);
    m_sessionRunning = false;
    setMonitoring(false);
    setLevel(0);
}

void MicrophoneRecorder::resetRecordingLifecycle()
{
    // Leaves the output path and the recoverable file alone, because callers such as stop() deal
    // with those themselves.
    setLifecycle(MicrophoneRecordingLifecycle::idle);
    m_recordingRequestedAt.reset();
    m_lastSampleAt.reset();
}

QCoro::Task<void> MicrophoneRecorder::startMonitoring(bool askPermission)
{
    refreshDevices();
    if (askPermission) {
        // The recorder may be destroyed while this coroutine is suspended, so it is checked before
        // any member is touched again.
        QPointer<MicrophoneRecorder> self(this);
        const bool granted = co_await requestPermission();
        if (!self || !granted)
            co_return;
    }
    // While a recording is set up it owns the source, and monitoring must not reconfigure it.
    if (!resolvedDevice() || m_recordingLifecycle != MicrophoneRecordingLifecycle::idle)
        co_return;
    // Remembers the wish as well as the state, so that a changed device or selection can start
    // monitoring again.
    m_monitoringRequested = true;
    try {
        configureSession();
    } catch (...) {
        m_monitoringRequested = false;
        setMonitoring(false);
        setLevel(0);
        co_return;
    }
    startSessionIfNeeded();
}

void MicrophoneRecorder::stopMonitoring()
{
    m_monitoringRequested = false;
    // During a recording only the wish is dropped; stopping the source would cut off the file.
    if (m_recordingLifecycle == MicrophoneRecordingLifecycle::idle)
        stopSession();
}

// MARK: devices

void MicrophoneRecorder::refreshDevices()
{
    const std::optional<QString> defaultID = MicrophoneDeviceDiscovery::defaultDeviceID();
    std::vector<MicrophoneDevice> devices;
    for (const KestraneMedia::AudioInputDevice& device : MicrophoneDeviceDiscovery::captureDevices()) {
        const QString id = MicrophoneDeviceDiscovery::idOf(device);
        devices.push_back({id, device.description, defaultID == id});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The system default comes first, then the rest by name without regard to case. With "Webcam"
    // as default, the order is Webcam, alpha, Beta.
    std::stable_sort(devices.begin(), devices.end(), [&](const MicrophoneDevice& a, const MicrophoneDevice& b) {
        if (a.isSystemDefault != b.isSystemDefault)
            return a.isSystemDefault;
        return collator.compare(a.name, b.name) < 0;
    });
    // Compared as a whole, default flag included, so a change of default alone also emits the
    // signal.
    if (devices != m_devices) {
        m_devices = std::move(devices);
        emit devicesChanged();
    }

    const std::optional<KestraneMedia::AudioInputDevice> resolved = resolvedDevice();
    const std::optional<QString> resolvedID =
        resolved ? std::optional(MicrophoneDeviceDiscovery::idOf(*resolved)) : std::nullopt;
    // A recording stays on the device it was configured with even when another would now be
    // chosen, so the name shown is that device's. If it has left the list, the last name remains.
    if (m_recordingLifecycle != MicrophoneRecordingLifecycle::idle && m_configuredDeviceID != resolvedID) {
        const auto entry = std::find_if(m_devices.begin(), m_devices.end(),
                                        [&](const MicrophoneDevice& d) { return d.id == m_configuredDeviceID; });
        if (entry != m_devices.end())
            setActiveDeviceName(entry->name);
    } else {
        setActiveDeviceName(resolved ? std::optional(resolved->description) : std::nullopt);
    }
}

std::optional<KestraneMedia::AudioInputDevice> MicrophoneRecorder::resolvedDevice() const
{
    // Asks the system afresh rather than using m_devices, so a start does not depend on an old
    // list.
    const QList<KestraneMedia::AudioInputDevice> discovered = MicrophoneDeviceDiscovery::captureDevices();
    const std::optional<QString> defaultID = MicrophoneDeviceDiscovery::defaultDeviceID();
    auto find = [&](const QString& id) -> std::optional<KestraneMedia::AudioInputDevice> {
        for (const KestraneMedia::AudioInputDevice& device : discovered) {
            if (MicrophoneDeviceDiscovery::idOf(device) == id)
                return device;
        }
        return std::nullopt;
    };
    // The user's choice wins if present, then the system default. The first listed input is used
    // only when there is no default at all.
    if (m_selectedDeviceID) {
        if (auto chosen = find(*m_selectedDeviceID))
            return chosen;
    }
    if (defaultID)
        return find(*defaultID);
    if (!discovered.isEmpty())
        return discovered.first();
    return std::nullopt;
}

bool MicrophoneRecorder::isSelectedDeviceAvailable() const
{
    // Following the system default counts as available, even when no input exists.
    if (!m_selectedDeviceID)
        return true;
    return std::any_of(m_devices.begin(), m_devices.end(),
                       [&](const MicrophoneDevice& device) { return device.id == *m_selectedDeviceID; });
}

std::optional<MicrophoneDevice> MicrophoneRecorder::unavailableSelectedDevice() const
{
    if (!m_selectedDeviceID || isSelectedDeviceAvailable())
        return std::nullopt;
    // An entry for the menus, which lets them go on showing a choice that is unplugged; it is
    // never the default.
    return MicrophoneDevice{*m_selectedDeviceID,
                            m_selectedDeviceName.value_or(QStringLiteral("Selected microphone")) +
                                QStringLiteral(" (Unavailable)"),
                            false};
}

QString MicrophoneRecorder::selectionMessage() const
{
    const std::optional<KestraneMedia::AudioInputDevice> resolved = resolvedDevice();
    // Availability comes from the cached list and the device from a fresh query, so
    // refreshDevices() should run first for the two to agree.
    if (!isSelectedDeviceAvailable()) {
        const QString choice = m_selectedDeviceName.value_or(QStringLiteral("Selected microphone"));
        if (resolved)
            return choice + QStringLiteral(" is unavailable. Kestrane will use ") + resolved->description +
                   QStringLiteral(".");
        return choice + QStringLiteral(" is unavailable and no other microphone was found.");
    }
    if (!resolved)
        return QStringLiteral("No microphone is currently available.");
    if (!m_selectedDeviceID)
        return QStringLiteral("Following Sound settings: ") + resolved->description + QStringLiteral(".");
    return QStringLiteral("Kestrane will record from ") + resolved->description + QStringLiteral(".");
}

void MicrophoneRecorder::selectDevice(std::optional<QString> id)
{
    // The input cannot be changed while a recording is under way; the call is then ignored without
    // a signal.
    if (m_recordingLifecycle != MicrophoneRecordingLifecycle::idle)
        return;
    m_selectedDeviceID = id;
    if (id) {
        const auto entry = std::find_if(m_devices.begin(), m_devices.end(),
                                        [&](const MicrophoneDevice& device) { return device.id == *id; });
        if (entry != m_devices.end()) {
            m_selectedDeviceName = entry->name;
            // Only a listed device is stored. Its name goes with the id, so that the choice can
            // still be named in a later run when the device is absent.
            m_defaults.setValue(selectedDeviceIDKey, *id);
            m_defaults.setValue(selectedDeviceNameKey, entry->name);
        }
    } else {
        m_selectedDeviceName.reset();
        m_defaults.remove(selectedDeviceIDKey);
        m_defaults.remove(selectedDeviceNameKey);
    }
    emit selectionChanged();
    refreshDevices();
    // Moves running monitoring to the new device: configureSession() stops the old source, and the
    // next call starts the new one.
    if (m_monitoringRequested) {
        try {
            configureSession();
            startSessionIfNeeded();
        } catch (...) {
            stopMonitoring();
        }
    }
}

void MicrophoneRecorder::handleDevicesChanged()
{
    refreshDevices();
    emit selectionChanged(); // the message and availability follow the list
    if (m_recordingLifecycle != MicrophoneRecordingLifecycle::idle) {
        // The recording's device left the list: its recording ends here.
        const bool present = std::any_of(m_devices.begin(), m_devices.end(), [&](const MicrophoneDevice& device) {
            return device.id == m_configuredDeviceID;
        });
        // Queued, so the main thread does not wait. The end comes back through
        // handleFileOutputFinished(), which reports it as unexpected unless a stop was already
        // asked for.
        if (!present && m_fileOutputRecording)
            QMetaObject::invokeMethod(worker(), "failRecording", Qt::QueuedConnection, Q_ARG(int, -1));
        return;
    }
    // Follows a new default, or an input that came back. If the device is unchanged and running,
    // neither call disturbs the stream.
    if (m_monitoringRequested) {
        try {
            configureSession();
            startSessionIfNeeded();
        } catch (...) {
            stopMonitoring();
        }
    }
}

// MARK: observed setters

void MicrophoneRecorder::setLifecycle(MicrophoneRecordingLifecycle lifecycle)
{
    // This setter and those below emit only on a real change, and only after storing the value, so
    // a connected slot that reads the getter sees the new state.
    if (m_recordingLifecycle == lifecycle)
        return;
    m_recordingLifecycle = lifecycle;
    emit recordingLifecycleChanged();
}

void MicrophoneRecorder::setLevel(float level)
{
    if (m_level == level)
        return;
    m_level = level;
    emit levelChanged();
}

void MicrophoneRecorder::setMonitoring(bool monitoring)
{
    if (m_isMonitoring == monitoring)
        return;
    m_isMonitoring = monitoring;
    emit isMonitoringChanged();
}

void MicrophoneRecorder::setRecoverable(std::optional<QString> path)
{
    if (m_recoverableOutputURL == path)
        return;
    m_recoverableOutputURL = std::move(path);
    emit recoverableOutputURLChanged();
}

void MicrophoneRecorder::setActiveDeviceName(std::optional<QString> name)
{
    if (m_activeDeviceName == name)
        return;
    m_activeDeviceName = std::move(name);
    emit activeDeviceNameChanged();
}

} // namespace KestraneMac

#include "MicrophoneRecorder.moc"
