/*
 * Runs the service as a child process and learns its address from the line it prints on standard
 * output, while standard error collects in m_log. start() clears the address and log of the run
 * before; stop() keeps both, so the log can be read after the service has ended. The data folder
 * is only passed on and read here, which lets later starts use the same data.
 */
#include <KestraneTestSupport/LocalServiceProcess.h>

#include <KestraneTestSupport/EventTimeout.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>

#include <algorithm>

namespace KestraneTestSupport {

LocalServiceProcess::LocalServiceProcess(QString executable, QString dataFolder, Environment extraEnvironment)
    : m_executable(std::move(executable))
    , m_dataFolder(std::move(dataFolder))
    , m_extraEnvironment(std::move(extraEnvironment))
{
}

LocalServiceProcess::~LocalServiceProcess()
{
    stop();
}

bool LocalServiceProcess::start(int timeoutMs)
{
    // A second start changes nothing, not even for new arguments; it only tells whether the
    // running service gave its address.
    if (isRunning())
        return m_url.isValid();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : m_extraEnvironment)
        environment.insert(name, value);
    m_process.setProcessEnvironment(environment);
    m_process.setProgram(m_executable);
    m_process.setArguments(QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                       QStringLiteral("0"), QStringLiteral("--data"), m_dataFolder}
                           + m_extraArguments);
    // The address is parsed from standard output alone, so log lines must not mix into it.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_url = QUrl();
    m_log.clear();
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs))
        return false;

    const QByteArray prefix = "kestrane-local-service listening on ";
    QElapsedTimer elapsed;
    elapsed.start();
    QByteArray output;
    // Each wait gets only what is left of the whole limit: with 60000 ms and 20000 gone, at most
    // 40000. It also fails when the process ends, which leaves the loop early.
    while (elapsed.elapsed() < timeoutMs && m_process.waitForReadyRead(static_cast<int>(timeoutMs - elapsed.elapsed()))) {
        output += m_process.readAllStandardOutput();
        const qsizetype at = output.indexOf(prefix);
        const qsizetype end = output.indexOf('\n', at);
        // Output may arrive in pieces, so the address is taken only once its newline is there;
        // otherwise a port could be cut short.
        if (at >= 0 && end > at) {
            m_url = QUrl(QString::fromUtf8(output.mid(at + prefix.size(), end - at - prefix.size()).trimmed()));
            return m_url.isValid();
        }
    }
    return false;
}

void LocalServiceProcess::stop()
{
    if (!isRunning())
        return;
    m_process.terminate();
    // Its log is read after the stop: it is let finish writing it.
    if (!m_process.waitForFinished(eventTimeoutMs))
        m_process.kill();
    // Needed after a kill; when the process has already finished, this returns at once.
    m_process.waitForFinished(5000);
    m_log += m_process.readAllStandardError();
}

QString LocalServiceProcess::initialPassword() const
{
    QFile file(m_dataFolder + QStringLiteral("/initial-password"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

QByteArray LocalServiceProcess::log()
{
    // Reading empties the process's buffer, so the bytes are kept in m_log for later calls.
    m_log += m_process.readAllStandardError();
    return m_log;
}

int LocalServiceProcess::loggedRequests(const QStringList& fragments)
{
    int count = 0;
    for (const QByteArray& line : log().split('\n')) {
        const QString text = QString::fromUtf8(line);
        // Adds 1 for each matching line. With no fragments, every request line counts.
        count += text.startsWith(QLatin1String("request "))
                 && std::all_of(fragments.begin(), fragments.end(), [&](const QString& f) { return text.contains(f); });
    }
    return count;
}

} // namespace KestraneTestSupport
