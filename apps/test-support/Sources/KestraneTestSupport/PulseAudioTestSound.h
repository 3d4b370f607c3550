#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class QProcess;
class QTemporaryFile;

namespace KestraneTestSupport {

// Audio fixtures on the test command's private sound server. Every device a
// test makes has a name of its own (process id and a counter), so test
// processes running side by side never meet on it.
namespace PulseAudioTestSound {

bool serverAvailable();
// A source's state as the server reports it ("RUNNING", "IDLE", "SUSPENDED"),
// or empty when it has no such source.
QString sourceState(const QString& name);
// Runs pactl with the arguments; its standard output, or empty on failure.
QString pactl(const QStringList& arguments);
// A sine tone of the given length as 48 kHz mono 16-bit samples (see AudioFixtures.h).
std::vector<std::int16_t> tone(double frequency, double seconds, double amplitude = 0.3);
// The strongest level of a frequency in any quarter second of 48 kHz mono samples.
double peakLevel(const std::vector<std::int16_t>& samples, double frequency);
// Seconds into the samples where a frequency first stands out, or -1.
double firstHeard(const std::vector<std::int16_t>& samples, double frequency, double threshold = 0.05);
// The level of a frequency over `seconds` starting `skip` seconds after it is
// first heard: a block dropped inside breaks the tone's phase and takes it
// far down. -1 when the tone is missing or the samples end first.
double levelInside(const std::vector<std::int16_t>& samples, double frequency, double skip, double seconds);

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

    // Plays 48 kHz mono 16-bit samples into the sink; returns when they were
    // played. The player holds the whole clip (up to half a minute) at the
    // sound server before it plays, so a loaded machine delays a clip but
    // never breaks it up with the silence of an underrun.
    void play(const std::vector<std::int16_t>& samples);
    // Starts playing and returns at once; the playback ends on its own, or
    // when the sink goes.
    void startPlaying(const std::vector<std::int16_t>& samples);
    void waitForPlayback();
    // Ends what still plays into the sink.
    void stopPlaying();

private:
    QString m_sinkName;
    QString m_microphoneName;
    int m_sinkModule = -1;
    int m_microphoneModule = -1;
    struct Player {
        std::unique_ptr<QTemporaryFile> clip;
        std::unique_ptr<QProcess> process;
    };
    std::vector<Player> m_players;
};

// A sound server of the test's own, with one null sink ("private"), for tests
// that stop it: the session's server is shared by the test programs running
// beside each other. Stopped with the object.
class PulseAudioPrivateServer {
public:
    PulseAudioPrivateServer();
    ~PulseAudioPrivateServer();
    PulseAudioPrivateServer(const PulseAudioPrivateServer&) = delete;
    PulseAudioPrivateServer& operator=(const PulseAudioPrivateServer&) = delete;

    // Whether it answers; its address for PULSE_SERVER.
    bool isRunning() const { return m_running; }
    QString address() const;
    // Stops the server's process where it is (it no longer answers) and lets it go on.
    void freeze();
    void thaw();
    // Ends the server's process at once, frozen or not, as a crash would.
    void kill();

private:
    QString m_folder;
    std::unique_ptr<QProcess> m_process;
    bool m_running = false;
};

// Points this process's sound-server clients at another server while it lives.
class PulseAudioServerAddress {
public:
    explicit PulseAudioServerAddress(const QString& address);
    ~PulseAudioServerAddress();
    PulseAudioServerAddress(const PulseAudioServerAddress&) = delete;
    PulseAudioServerAddress& operator=(const PulseAudioServerAddress&) = delete;

private:
    bool m_had;
    QByteArray m_previous;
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
