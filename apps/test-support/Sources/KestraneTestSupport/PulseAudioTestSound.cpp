/*
 * Gives audio tests a sound setup they control, driven through the command line tools pactl, pacat
 * and pulseaudio. A null sink takes the clips a test plays, and a microphone made from its monitor
 * lets the code under test hear them. The sample helpers then measure a tone in what was recorded,
 * at 48000 samples a second. A private server can stand in for the session's, frozen or killed at
 * will, once its address is put in PULSE_SERVER, which later pactl and pacat children inherit.
 */
#include <KestraneTestSupport/PulseAudioTestSound.h>

#include <KestraneTestSupport/AudioFixtures.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>

#include <signal.h>

namespace KestraneTestSupport {

namespace PulseAudioTestSound {

// Gives the trimmed output, or an empty string when pactl is missing, fails or takes over a
// minute. A command that succeeds silently, such as unload-module, looks the same as a failed one.
QString pactl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    // The bound only ends a failing run: a loaded machine may keep the server waiting for seconds.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString sourceState(const QString& name)
{
    // "index name driver sample-spec state", one source a line.
    for (const QString& line : pactl({QStringLiteral("list"), QStringLiteral("sources"), QStringLiteral("short")}).split(QLatin1Char('\n'))) {
        // Fields are split at tabs because the sample spec holds spaces itself.
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() >= 5 && fields.at(1) == name)
            return fields.at(4).trimmed();
    }
    return {};
}

bool serverAvailable()
{
    return !pactl({QStringLiteral("info")}).isEmpty();
}

std::vector<std::int16_t> tone(double frequency, double seconds, double amplitude)
{
    return toneSamples(frequency, std::int64_t(seconds * 48000), 48000, amplitude);
}

// Takes the loudest of the overlapping windows of 12000 samples (0.25 s), each starting 6000 after
// the last, so silence around the tone does not dilute the result. Fewer than 12000 samples give
// 0.
double peakLevel(const std::vector<std::int16_t>& samples, double frequency)
{
    double best = 0;
    const std::int64_t window = 12000;
    for (std::int64_t start = 0; start + window <= std::int64_t(samples.size()); start += window / 2)
        best = std::max(best, toneLevel(samples.data() + start, window, 48000, frequency));
    return best;
}

// Returns the start, in seconds, of the first 50 ms window louder than the threshold, or -1 if
// there is none. Windows advance by 1200 samples, so the answer is a multiple of 25 ms and can lie
// before the true onset: a tone from sample 4800 already fills half the window at 3600, which
// would give 0.075.
double firstHeard(const std::vector<std::int16_t>& samples, double frequency, double threshold)
{
    const std::int64_t window = 2400;
    for (std::int64_t start = 0; start + window <= std::int64_t(samples.size()); start += window / 2) {
        if (toneLevel(samples.data() + start, window, 48000, frequency) > threshold)
            return double(start) / 48000.0;
    }
    return -1;
}

double levelInside(const std::vector<std::int16_t>& samples, double frequency, double skip, double seconds)
{
    const double start = firstHeard(samples, frequency);
    if (start < 0)
        return -1;
    // With the tone heard at 0.1 s, a skip of 0.2 and a length of 0.5, this measures 24000 samples
    // from 14400 and needs at least 38400 recorded. A shorter recording gives -1, just as an
    // unheard tone does.
    const auto from = std::int64_t((start + skip) * 48000);
    const auto count = std::int64_t(seconds * 48000);
    if (from + count > std::int64_t(samples.size()))
        return -1;
    return toneLevel(samples.data() + from, count, 48000, frequency);
}

} // namespace PulseAudioTestSound

namespace {

QString pulseTestUniqueName(const QString& purpose)
{
    // The process id keeps tests running side by side apart, and the counter keeps objects within
    // one process apart.
    static std::atomic<int> counter{0};
    return QStringLiteral("kestrane_test_%1_%2_%3").arg(purpose).arg(QCoreApplication::applicationPid()).arg(++counter);
}

} // namespace

PulseAudioNullSink::PulseAudioNullSink(const QString& purpose) : m_sinkName(pulseTestUniqueName(purpose))
{
    const QString module = PulseAudioTestSound::pactl(
        {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + m_sinkName,
         QStringLiteral("rate=48000"), QStringLiteral("channels=1"),
         QStringLiteral("sink_properties=device.description=") + m_sinkName});
    bool ok = false;
    // On success load-module prints the new module's index, which unloading needs later. Empty
    // output does not parse, and the -1 stored then makes unload() skip the sink.
    const int index = module.toInt(&ok);
    m_sinkModule = ok ? index : -1;
}

PulseAudioNullSink::~PulseAudioNullSink()
{
    // The sink goes: whatever still plays into it stops with it.
    stopPlaying();
    unload();
}

void PulseAudioNullSink::stopPlaying()
{
    for (Player& player : m_players) {
        player.process->kill();
        player.process->waitForFinished(10000);
    }
    m_players.clear();
}

QString PulseAudioNullSink::addMicrophone(const QString& description)
{
    // There is one microphone at a time, and its name is derived from the sink's, so the old one
    // must go before the new one loads.
    removeMicrophone();
    const QString name = m_sinkName + QStringLiteral("_mic");
    // The source is remapped from the sink's monitor, so whatever plays into the sink is heard on
    // it. The inner quotes keep a description with spaces in one piece.
    const QString module = PulseAudioTestSound::pactl(
        {QStringLiteral("load-module"), QStringLiteral("module-remap-source"), QStringLiteral("master=") + monitorName(),
         QStringLiteral("source_name=") + name, QStringLiteral("channels=1"),
         QStringLiteral("source_properties=\"device.description='") + description + QStringLiteral("'\"")});
    bool ok = false;
    const int index = module.toInt(&ok);
    if (!ok)
        return {};
    m_microphoneModule = index;
    m_microphoneName = name;
    return name;
}

void PulseAudioNullSink::removeMicrophone()
{
    if (m_microphoneModule < 0)
        return;
    PulseAudioTestSound::pactl({QStringLiteral("unload-module"), QString::number(m_microphoneModule)});
    m_microphoneModule = -1;
    m_microphoneName.clear();
}

void PulseAudioNullSink::unload()
{
    // The microphone is built on this sink's monitor, so it is unloaded first.
    removeMicrophone();
    if (m_sinkModule < 0)
        return;
    PulseAudioTestSound::pactl({QStringLiteral("unload-module"), QString::number(m_sinkModule)});
    m_sinkModule = -1;
}

void PulseAudioNullSink::startPlaying(const std::vector<std::int16_t>& samples)
{
    // The player reads the clip from a file, not from a pipe this process
    // must keep filling, and its buffer at the server holds all of it: with
    // a buffer of a few milliseconds, a server or player that is late on a
    // loaded machine plays silence in the middle of the tone.
    Player player{std::make_unique<QTemporaryFile>(), std::make_unique<QProcess>()};
    if (!player.clip->open())
        return;
    player.clip->write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(std::int16_t)));
    // pacat opens the clip by name, so samples still in this process's write buffer would be
    // missing from it.
    player.clip->flush();
    // The clip's length plus a second, at most 30 s: 96000 samples are 2000 ms and ask for 3000.
    const qint64 bufferMilliseconds = std::min<qint64>(qint64(samples.size()) * 1000 / 48000 + 1000, 30000);
    player.process->setStandardInputFile(player.clip->fileName());
    player.process->start(QStringLiteral("pacat"),
                          {QStringLiteral("--playback"), QStringLiteral("--device=") + m_sinkName,
                           QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                           QStringLiteral("--raw"), QStringLiteral("--latency-msec=") + QString::number(bufferMilliseconds)});
    if (!player.process->waitForStarted(5000))
        return;
    // The clip's file is removed with its QTemporaryFile, so it is kept together with the process
    // that reads it until playback ends or is stopped.
    m_players.push_back(std::move(player));
}

void PulseAudioNullSink::play(const std::vector<std::int16_t>& samples)
{
    startPlaying(samples);
    waitForPlayback();
}

// Waits for every player started so far, up to a minute each, and then drops them all. play()
// therefore also waits for clips begun earlier with startPlaying().
void PulseAudioNullSink::waitForPlayback()
{
    for (Player& player : m_players) {
        QProcess& process = *player.process;
        process.waitForFinished(60000);
        // A player that could not play says why: a test that then misses its tone shows the cause.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            qWarning().noquote() << "pacat failed:" << process.exitCode()
                                 << QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    }
    m_players.clear();
}

PulseAudioPrivateServer::PulseAudioPrivateServer()
    : m_folder(QDir(QDir::tempPath()).filePath(pulseTestUniqueName(QStringLiteral("server"))))
{
    QDir().mkpath(m_folder + QStringLiteral("/runtime"));
    QFile::setPermissions(m_folder + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Its own runtime folder and home: the session's server keeps its own.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("HOME"), m_folder);
    environment.remove(QStringLiteral("PULSE_SERVER"));
    // Off the session bus, where the session's server holds the sound server's name.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With -n the default script is not loaded, so the server has just the two modules named here.
    // The idle time of -1 keeps it up while no client is connected.
    m_process->start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("--use-pid-file=no"),
                      QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disable-shm=yes"),
                      QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                      QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + m_folder +
                          QStringLiteral("/runtime/native"),
                      QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=private")});
    if (!m_process->waitForStarted(10000))
        return;
    // It answers once its socket is up; pactl's own wait is bounded.
    for (int attempt = 0; attempt < 300 && m_process->state() == QProcess::Running; ++attempt) {
        QProcess info;
        QProcessEnvironment client = QProcessEnvironment::systemEnvironment();
        // Only this pactl is pointed at the private server; the test's own environment stays as it
        // was.
        client.insert(QStringLiteral("PULSE_SERVER"), address());
        info.setProcessEnvironment(client);
        info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        if (info.waitForFinished(10000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0) {
            m_running = true;
            return;
        }
        // Serves as the pause between attempts, and ends early if the server exits, which also
        // ends the loop.
        m_process->waitForFinished(100);
    }
}

PulseAudioPrivateServer::~PulseAudioPrivateServer()
{
    thaw();
    m_process->kill();
    m_process->waitForFinished(10000);
    QDir(m_folder).removeRecursively();
}

QString PulseAudioPrivateServer::address() const
{
    return QStringLiteral("unix:") + m_folder + QStringLiteral("/runtime/native");
}

// A stopped server keeps its process and its socket but answers nothing, so clients are left
// waiting instead of being disconnected as they are after kill().
void PulseAudioPrivateServer::freeze()
{
    if (m_process->state() == QProcess::Running)
        ::kill(pid_t(m_process->processId()), SIGSTOP);
}

void PulseAudioPrivateServer::thaw()
{
    if (m_process->state() == QProcess::Running)
        ::kill(pid_t(m_process->processId()), SIGCONT);
}

void PulseAudioPrivateServer::kill()
{
    if (m_process->state() != QProcess::Running)
        return;
    m_process->kill();
    m_process->waitForFinished(10000);
    m_running = false;
}

// The old value is read before it is overwritten, and whether it was set is kept apart, since an
// unset variable and an empty one read the same. Nested objects must end in reverse order to
// restore the right value.
PulseAudioServerAddress::PulseAudioServerAddress(const QString& address)
    : m_had(qEnvironmentVariableIsSet("PULSE_SERVER")), m_previous(qgetenv("PULSE_SERVER"))
{
    qputenv("PULSE_SERVER", address.toUtf8());
}

PulseAudioServerAddress::~PulseAudioServerAddress()
{
    if (m_had)
        qputenv("PULSE_SERVER", m_previous);
    else
        qunsetenv("PULSE_SERVER");
}

PulseAudioDefaultsLock::PulseAudioDefaultsLock()
    : m_lock(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath()))
                 .filePath(QStringLiteral("kestrane-pulseaudio-defaults.lock")))
{
    // Zero turns off expiry by age; under the default limit, a lock held through a long test could
    // be taken over by another process. lock() then waits as long as it must.
    m_lock.setStaleLockTime(0);
    m_lock.lock();
}

PulseAudioDefaultsLock::~PulseAudioDefaultsLock()
{
    m_lock.unlock();
}

} // namespace KestraneTestSupport
