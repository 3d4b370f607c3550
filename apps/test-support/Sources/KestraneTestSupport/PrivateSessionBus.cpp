/*
 * Starts a dbus-daemon on a socket in the test's temporary folder and takes the bus address from
 * the first line the daemon prints. That address feeds everything else: the environment for child
 * processes, this process's own connections and the running check. The destructor closes the
 * recorded connections before it stops the daemon.
 */
#include <KestraneTestSupport/PrivateSessionBus.h>

#include <QDeadlineTimer>

namespace KestraneTestSupport {

PrivateSessionBus::PrivateSessionBus()
{
    const QString socket = m_folder.filePath(QStringLiteral("bus"));
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
        QStringLiteral("--address=unix:path=") + socket, QStringLiteral("--print-address=1")});
    // Standard output carries only the address; with errors merged in, a warning could be taken
    // for it.
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    if (!m_daemon.waitForStarted(10'000))
        return;
    QByteArray line;
    const QDeadlineTimer deadline(10'000);
    // The line may arrive in pieces, so they are gathered until the newline, for ten seconds at
    // most or until the daemon is gone.
    while (!line.contains('\n') && !deadline.hasExpired()) {
        if (m_daemon.waitForReadyRead(100))
            line += m_daemon.readAllStandardOutput();
        if (m_daemon.state() != QProcess::Running)
            break;
    }
    // Only a whole line counts. Otherwise the address stays empty, and isRunning() reports false.
    if (line.contains('\n'))
        m_address = QString::fromUtf8(line.left(line.indexOf('\n')).trimmed());
}

PrivateSessionBus::~PrivateSessionBus()
{
    for (const QString& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        // A daemon that ignores the polite request for five seconds is killed.
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5'000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5'000);
        }
    }
}

QProcessEnvironment PrivateSessionBus::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return environment;
}

QDBusConnection PrivateSessionBus::connection(const QString& name)
{
    // Names are per process: keep them apart from other buses of this test.
    const QString unique = name + QLatin1Char('@') + m_address;
    m_connections.append(unique);
    return QDBusConnection::connectToBus(m_address, unique);
}

} // namespace KestraneTestSupport
