#include <KestraneTestSupport/PulseAudioTestSound.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace KestraneTestSupport {

namespace PulseAudioTestSound {

QString pactl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool serverAvailable()
{
    return !pactl({QStringLiteral("info")}).isEmpty();
}

QByteArray tone(double frequency, double seconds, double amplitude)
{
    const qsizetype frames = qsizetype(seconds * 48000);
    QByteArray bytes(frames * qsizetype(sizeof(float)), Qt::Uninitialized);
    auto* samples = reinterpret_cast<float*>(bytes.data());
    for (qsizetype i = 0; i < frames; ++i)
        samples[i] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / 48000.0));
    return bytes;
}

QByteArray silence(double seconds)
{
    return QByteArray(qsizetype(seconds * 48000) * qsizetype(sizeof(float)), '\0');
}

double magnitude(const float* samples, qsizetype count, double frequency, double sampleRate)
{
    if (count <= 0)
        return 0;
    const double omega = 2 * std::numbers::pi * frequency / sampleRate;
    const double coefficient = 2 * std::cos(omega);
    double previous = 0, beforePrevious = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double current = samples[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return std::sqrt(std::max(0.0, power)) / double(count);
}

} // namespace PulseAudioTestSound

namespace {

QString pulseTestUniqueName(const QString& purpose)
{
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
    const int index = module.toInt(&ok);
    m_sinkModule = ok ? index : -1;
}

PulseAudioNullSink::~PulseAudioNullSink()
{
    waitForPlayback();
    unload();
}

QString PulseAudioNullSink::addMicrophone(const QString& description)
{
    removeMicrophone();
    const QString name = m_sinkName + QStringLiteral("_mic");
    const QString module = PulseAudioTestSound::pactl(
        {QStringLiteral("load-module"), QStringLiteral("module-remap-source"), QStringLiteral("master=") + monitorName(),
         QStringLiteral("source_name=") + name,
         QStringLiteral("source_properties=device.description=\"") + description + QStringLiteral("\"")});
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
    removeMicrophone();
    if (m_sinkModule < 0)
        return;
    PulseAudioTestSound::pactl({QStringLiteral("unload-module"), QString::number(m_sinkModule)});
    m_sinkModule = -1;
}

void PulseAudioNullSink::startPlaying(const QByteArray& samples)
{
    auto player = std::make_unique<QProcess>();
    player->start(QStringLiteral("pacat"),
                  {QStringLiteral("--playback"), QStringLiteral("--device=") + m_sinkName,
                   QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                   QStringLiteral("--raw"), QStringLiteral("--latency-msec=20")});
    if (!player->waitForStarted(5000))
        return;
    player->write(samples);
    player->closeWriteChannel();
    m_players.push_back(std::move(player));
}

void PulseAudioNullSink::play(const QByteArray& samples)
{
    startPlaying(samples);
    waitForPlayback();
}

void PulseAudioNullSink::waitForPlayback()
{
    for (auto& player : m_players) {
        player->waitForBytesWritten(30000);
        player->waitForFinished(60000);
    }
    m_players.clear();
}

PulseAudioDefaultsLock::PulseAudioDefaultsLock()
    : m_lock(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath()))
                 .filePath(QStringLiteral("kestrane-pulseaudio-defaults.lock")))
{
    m_lock.setStaleLockTime(0);
    m_lock.lock();
}

PulseAudioDefaultsLock::~PulseAudioDefaultsLock()
{
    m_lock.unlock();
}

} // namespace KestraneTestSupport
