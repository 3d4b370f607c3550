#pragma once

// What the benchmarks against the built local service share: starting it on a
// free loopback port and reading the process's own memory figures.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <optional>

namespace LocalServiceBench {

// A figure of /proc/self/status ("VmRSS:" and "VmHWM:" in KiB, "Threads:");
// -1 when unreadable.
inline qint64 statusKiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(static_cast<qsizetype>(std::strlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts a new peak measurement at the current resident size.
inline void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Starts the service over the data folder, with further options when given,
// and returns where it listens; an invalid URL when it did not start.
inline QUrl startLocalService(QProcess& service, const QString& executable, const QString& dataFolder,
                              const QStringList& options = {})
{
    service.setProgram(executable);
    service.setArguments(QStringList{QStringLiteral("--data"), dataFolder, QStringLiteral("--port"), QStringLiteral("0")} + options);
    service.setStandardErrorFile(QProcess::nullDevice());
    service.start();
    QByteArray output;
    while (service.waitForReadyRead(10000)) {
        output += service.readAllStandardOutput();
        const qsizetype at = output.indexOf("listening on ");
        const qsizetype end = output.indexOf('\n', at);
        if (at >= 0 && end > at)
            return QUrl(QString::fromUtf8(output.mid(at + 13, end - at - 13)).trimmed());
    }
    return QUrl();
}

// A started service and the password of the account it made on its first
// start over its data folder.
struct ServiceWithAccount {
    QUrl root;
    QString password;
};

// Starts the service as startLocalService() does and reads that password; none,
// with the reason printed, when either failed.
inline std::optional<ServiceWithAccount> startServiceWithAccount(QProcess& service, const QString& executable,
                                                                 const QString& dataFolder, const QStringList& options = {})
{
    const QUrl root = startLocalService(service, executable, dataFolder, options);
    if (!root.isValid()) {
        std::printf("the local service did not start\n");
        return std::nullopt;
    }
    QFile file(dataFolder + QStringLiteral("/initial-password"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("no initial password\n");
        return std::nullopt;
    }
    return ServiceWithAccount{root, QString::fromUtf8(file.readAll()).trimmed()};
}

} // namespace LocalServiceBench
