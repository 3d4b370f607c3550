#pragma once

#include <KestraneFoundation/Injectables.h>

#include <KestraneMedia/AudioInputDevice.h>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSettings;
class QThread;

namespace KestranePlatform {
struct AudioSampleBuffer;
}

namespace KestraneMac {

class MicrophoneCaptureWorker;
class MicrophoneStopWaiter;

enum class MicrophoneRecordingLifecycle { idle, starting, recording, stopping };

enum class MicrophoneCaptureHealthIssue { didNotStart, sessionStopped, recordingStopped, audioStalled };

// One microphone input as the menus show it.
struct MicrophoneDevice {
    QString id;
    QString name;
    bool isSystemDefault = false;
    bool operator==(const MicrophoneDevice&) const = default;
};

// Records the microphone into an AAC file, meters its level, hands live PCM on
// while a recording is set up, and reports a recording that ends on its own or
// goes quiet. One capture stream (an audio source at 48 kHz mono float, read on
// a thread of its own) serves both monitoring and recording; the file output
// writes what it delivers while recording and not paused. Also keeps the list
// of inputs and the user's choice among them. Main thread only.
class MicrophoneRecorder final : public QObject {
    Q_OBJECT

public:
    static inline const QString selectedDeviceIDKey = QStringLiteral("capture.selectedMicrophoneDeviceID");
    static inline const QString selectedDeviceNameKey = QStringLiteral("capture.selectedMicrophoneDeviceName");

    MicrophoneRecorder(QSettings& defaults, KestraneFoundation::Clock clock = KestraneFoundation::systemClock(),
                       QObject* parent = nullptr);
    ~MicrophoneRecorder() override;

    // Throws CaptureError (microphonePermissionDenied, noMicrophone,
    // alreadyRecording, cannotCreateRecording). Returns once the file output
    // was told to record; the lifecycle turns recording with its first block.
    QCoro::Task<void> start(QString outputPath);
    // The recorded file, or none when nothing was written. A second stop while
    // the first waits joins it.
    QCoro::Task<std::optional<QString>> stop();
    void pause();
    // Throws CaptureError::cannotCreateRecording when the file output stopped on its own.
    void resume();
    // Returns once the live audio recorded up to now has been handed to
    // onLiveAudio (a capture thread that lags hands it over late), or when
    // nothing records, or after the stop's deadline.
    QCoro::Task<void> handOverLiveAudio();

    std::optional<MicrophoneCaptureHealthIssue> healthIssue(const QDateTime& at) const;
    // Always granted here: the desktop has no per-application microphone permission.
    QCoro::Task<bool> requestPermission();
    QCoro::Task<void> startMonitoring(bool requestPermission);
    void stopMonitoring();

    bool isFileOutputRecording() const { return m_fileOutputRecording; }
    bool isFileOutputPaused() const { return m_fileOutputPaused; }
    bool isSessionRunning() const { return m_sessionRunning; }
    // The thread the microphone is read on, started with the first use (tests hold it back).
    QThread* captureThread() const { return m_meterQueue.get(); }

    // Device list and choice.
    void refreshDevices();
    std::optional<KestraneMedia::AudioInputDevice> resolvedDevice() const;
    bool isSelectedDeviceAvailable() const;
    std::optional<MicrophoneDevice> unavailableSelectedDevice() const;
    QString selectionMessage() const;
    void selectDevice(std::optional<QString> id);
    void handleDevicesChanged();

    // Observed state.
    const std::vector<MicrophoneDevice>& devices() const { return m_devices; }
    std::optional<QString> selectedDeviceID() const { return m_selectedDeviceID; }
    std::optional<QString> selectedDeviceName() const { return m_selectedDeviceName; }
    std::optional<QString> activeDeviceName() const { return m_activeDeviceName; }
    std::optional<QString> configuredDeviceID() const { return m_configuredDeviceID; }
    std::optional<QString> recoverableOutputURL() const { return m_recoverableOutputURL; }
    float level() const { return m_level; }
    bool isMonitoring() const { return m_isMonitoring; }
    bool monitoringRequested() const { return m_monitoringRequested; }
    MicrophoneRecordingLifecycle recordingLifecycle() const { return m_recordingLifecycle; }
    std::optional<QDateTime> recordingRequestedAt() const { return m_recordingRequestedAt; }
    std::optional<QDateTime> lastSampleAt() const { return m_lastSampleAt; }

    // Called on the main thread with the description of a recording that ended without stop().
    std::function<void(const QString& description)> onUnexpectedRecordingStop;
    // Each block of live PCM (48 kHz mono 16-bit), on the main thread.
    std::function<void(const QByteArray& pcm)> onLiveAudio;

    // RMS of the samples (clamped to ±1) × 3.2, capped at 1; none for a block
    // without a whole sample.
    static std::optional<float> meterLevel(const QByteArray& floatSamples);

signals:
    void devicesChanged();
    void selectionChanged();
    void activeDeviceNameChanged();
    void levelChanged();
    void isMonitoringChanged();
    void recordingLifecycleChanged();
    void recoverableOutputURLChanged();
    void callbacksChanged();

private:
    void configureSession();
    void startSessionIfNeeded();
    void stopSession();
    void resetRecordingLifecycle();
    void setLifecycle(MicrophoneRecordingLifecycle lifecycle);
    void setLevel(float level);
    void setMonitoring(bool monitoring);
    void setRecoverable(std::optional<QString> path);
    void setActiveDeviceName(std::optional<QString> name);

    void handleBlock(const QByteArray& pcm, std::optional<float> level);
    void handleFileOutputStarted();
    void handleFileOutputFinished(const QString& path, bool succeeded, const QString& error, int code);
    void handleStreamFailed(int code);

    QSettings& m_defaults;
    KestraneFoundation::Clock m_clock;
    // The worker, its thread started by the first call that needs it: a run
    // that never records never starts it.
    MicrophoneCaptureWorker* worker();

    std::unique_ptr<QThread> m_meterQueue;
    MicrophoneCaptureWorker* m_worker = nullptr;

    std::optional<QString> m_configuredDeviceID;
    std::optional<QString> m_outputURL;
    std::optional<QString> m_recoverableOutputURL;
    std::shared_ptr<MicrophoneStopWaiter> m_stopContinuation;
    // The hand-overs the worker has still to answer, in the order asked.
    std::deque<std::shared_ptr<MicrophoneStopWaiter>> m_handOvers;
    bool m_monitoringRequested = false;
    MicrophoneRecordingLifecycle m_recordingLifecycle = MicrophoneRecordingLifecycle::idle;
    std::optional<QDateTime> m_recordingRequestedAt;
    std::optional<QDateTime> m_lastSampleAt;
    std::vector<MicrophoneDevice> m_devices;
    std::optional<QString> m_selectedDeviceID;
    std::optional<QString> m_selectedDeviceName;
    std::optional<QString> m_activeDeviceName;
    float m_level = 0;
    bool m_isMonitoring = false;

    bool m_sessionRunning = false;
    bool m_fileOutputRecording = false;
    bool m_fileOutputPaused = false;
};

} // namespace KestraneMac
