#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>

namespace KestraneTestSupport {

// The built kestrane-local-service on a free loopback port over a data folder
// that outlives it, so a test can stop it and start another on the same data.
// Stopped when destroyed.
class LocalServiceProcess {
public:
    using Environment = std::map<QString, QString>;

    // The executable, the data folder, and variables added to this process's
    // environment for the service (KESTRANE_LOCAL_MULTIPART_PART_SIZE, ...).
    LocalServiceProcess(QString executable, QString dataFolder, Environment extraEnvironment = {});
    ~LocalServiceProcess();
    LocalServiceProcess(const LocalServiceProcess&) = delete;
    LocalServiceProcess& operator=(const LocalServiceProcess&) = delete;

    // Starts it on 127.0.0.1 port 0 and waits for the address it prints.
    // False when it did not start or never said where it listens.
    bool start(int timeoutMs = 60000);
    // Asks it to end (SIGTERM), kills it when it does not, and waits.
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Options given after the address and data folder from the next start on
    // ("--living-captures", "off").
    void setExtraArguments(QStringList arguments) { m_extraArguments = std::move(arguments); }

    // http://127.0.0.1:<port>, once started.
    QUrl url() const { return m_url; }
    const QString& dataFolder() const { return m_dataFolder; }
    // The password of the account the service makes on its first start.
    QString initialPassword() const;
    // Everything the service wrote to its standard error so far (its request log).
    QByteArray log();
    // The requests of its log whose line holds every fragment ("method=DELETE", a path).
    int loggedRequests(const QStringList& fragments);
    // The process itself, for tests of the service's own process behaviour.
    QProcess& process() { return m_process; }

private:
    QString m_executable;
    QString m_dataFolder;
    Environment m_extraEnvironment;
    QStringList m_extraArguments;
    QProcess m_process;
    QUrl m_url;
    QByteArray m_log;
};

} // namespace KestraneTestSupport
