#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QProcess;

namespace KestraneTestSupport {

// Audio fixtures on the test command's private sound server. Every device a
// test makes has a name of its own (process id and a counter), so test
// processes running side by side never meet on it.
namespace PulseAudioTestSound {

bool serverAvailable();
// Runs pactl with the arguments; its standard output, or empty on failure.
QString pactl(const QStringList& arguments);
// A sine tone as 48 kHz mono 32-bit float samples.
QByteArray tone(double frequency, double seconds, double amplitude = 0.5);
QByteArray silence(double seconds);
// The strength of one frequency in float samples (Goertzel), normalised so a
// full sine of amplitude a reads about a / 2.
double magnitude(const float* samples, qsizetype count, double frequency, double sampleRate = 48000);

} // namespace PulseAudioTestSound

// A null sink (a sound output that goes nowhere) whose monitor stands in for
// the computer's sound; optionally with a source remapped from that monitor,
// which stands in for a microphone. Unloaded on destruction.
class PulseAudioNullSink {
public:
    explicit PulseAudioNullSink(const QString& purpose);
    ~PulseAudioNullSink();
    PulseAudioNullSink(const PulseAudioNullSink&) = delete;
    PulseAudioNullSink& operator=(const PulseAudioNullSink&) = delete;

    bool isLoaded() const { return m_sinkModule >= 0; }
    const QString& sinkName() const { return m_sinkName; }
    QString monitorName() const { return m_sinkName + QStringLiteral(".monitor"); }

    // A source remapped from the monitor, shown with the given description.
    // Returns its name.
    QString addMicrophone(const QString& description);
    const QString& microphoneName() const { return m_microphoneName; }
    void removeMicrophone();
    void unload();

    // Plays 48 kHz mono float samples into the sink; returns when they were handed over.
    void play(const QByteArray& samples);
    // Starts playing and returns at once; the playback ends on its own.
    void startPlaying(const QByteArray& samples);
    void waitForPlayback();

private:
    QString m_sinkName;
    QString m_microphoneName;
    int m_sinkModule = -1;
    int m_microphoneModule = -1;
    std::vector<std::unique_ptr<QProcess>> m_players;
};

// Held by tests that change the sound server's defaults, which are global.
class PulseAudioDefaultsLock {
public:
    PulseAudioDefaultsLock();
    ~PulseAudioDefaultsLock();

private:
    QLockFile m_lock;
};

} // namespace KestraneTestSupport
