#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QString>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

namespace KestraneTestSupport {

// The environment of a child run of this test executable: this process's,
// less GoogleTest's sharding (the child runs exactly the tests its filter
// names, never a shard of them), plus `extra`.
inline QProcessEnvironment childTestEnvironment(const QProcessEnvironment& extra = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(extra);
    return environment;
}

// Said by a child after each step: prints "ACK <what>", then waits until the
// parent lets it go on. The parent lets it past its first `wanted` steps only,
// so the child that is killed is never already done, however fast it runs.
inline void acknowledgeToParent(const QByteArray& what)
{
    std::printf("ACK %s\n", what.constData());
    std::fflush(stdout);
    for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
    }
}

// Runs this test executable again as a child limited to `gtestFilter`, with
// the extra environment, until it has printed `wanted` lines beginning with
// "ACK ", then kills it with SIGKILL at a random moment within `jitterMicroseconds`.
// A child that acknowledges through acknowledgeToParent is let past those
// `wanted` steps and held at the next.
// Returns what follows "ACK " on each such line; none when the child did not
// start or did not acknowledge enough in time (its standard error in `failure`).
inline std::optional<std::vector<QString>> runChildUntilKilled(const QString& gtestFilter,
                                                               const QProcessEnvironment& extra, int wanted,
                                                               int jitterMicroseconds, QString* failure = nullptr)
{
    QProcess child;
    child.setProcessEnvironment(childTestEnvironment(extra));
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--gtest_filter=") + gtestFilter});
    child.start();
    if (!child.waitForStarted(10000))
        return std::nullopt;
    QByteArray output;
    qsizetype acks = 0;
    qsizetype released = 0;
    while (acks < wanted && child.waitForReadyRead(20000)) {
        output += child.readAllStandardOutput();
        acks = output.count("ACK ");
        for (; released < std::min<qsizetype>(acks, wanted); ++released)
            child.write("\n");
        child.waitForBytesWritten(10000);
    }
    if (acks < wanted) {
        child.kill();
        child.waitForFinished(10000);
        if (failure) {
            output += child.readAllStandardOutput();
            *failure = QStringLiteral("%1 acknowledgements of %2; output:\n%3\nerrors:\n%4")
                           .arg(acks)
                           .arg(wanted)
                           .arg(QString::fromLocal8Bit(output.right(4000)),
                                QString::fromLocal8Bit(child.readAllStandardError().right(4000)));
        }
        return std::nullopt;
    }
    QThread::usleep(QRandomGenerator::global()->bounded(jitterMicroseconds));
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    output += child.readAllStandardOutput();
    std::vector<QString> acknowledged;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("ACK "))
            acknowledged.push_back(QString::fromUtf8(line.mid(4)).trimmed());
    }
    return acknowledged;
}

} // namespace KestraneTestSupport
