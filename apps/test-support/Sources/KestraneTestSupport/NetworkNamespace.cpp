/*
 * Both functions start `sh -c` under `unshare -rn`, which gives the shell a user and network
 * namespace of its own, and wait with a time limit for it to end. The first only tries a command
 * and turns a failure into readable text. The second brings loopback up, runs the caller's setup
 * and then becomes the program under test, whose output and exit code it collects.
 */
#include <KestraneTestSupport/NetworkNamespace.h>

#include <QProcess>

namespace KestraneTestSupport {

QString networkNamespaceRefusal(const QString& command)
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"), command});
    if (!probe.waitForFinished(30'000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("unshare -rn sh -c '%1' fails here: %2 %3")
            .arg(command, QString::fromLocal8Bit(probe.readAllStandardError()).trimmed(), probe.errorString());
    return QString();
}

NetworkNamespaceRun runInNetworkNamespace(const QString& setup, const QString& program, const QStringList& arguments,
                                          const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    QString script = QStringLiteral("ip link set lo up && ");
    if (!setup.isEmpty())
        script += setup + QStringLiteral(" && ");
    // The shell gets `program` as $0 and the arguments as $@, so neither is parsed as shell text
    // and spaces in them survive. With exec the program replaces the shell, so the exit code is
    // its own.
    script += QStringLiteral("exec \"$0\" \"$@\"");
    process.start(QStringLiteral("unshare"),
                  QStringList {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"), script, program}
                      + arguments);
    NetworkNamespaceRun run;
    if (!process.waitForFinished(120'000))
        process.kill();
    // Output that is empty after trimming still gives one empty line, not an empty list.
    run.lines = process.readAllStandardOutput().trimmed().split('\n');
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = process.readAllStandardError();
    return run;
}

} // namespace KestraneTestSupport
