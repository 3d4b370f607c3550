#pragma once

// A private X server for the benchmarks that start the built application on a
// display of its own.
#include <QByteArray>
#include <QLatin1Char>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace BenchDisplay {

// Starts Xvfb on a display it picks itself; the display's name (":N"), empty
// when it did not start. Like a desktop's server it does not reset when its
// last client leaves: a reset after each measured program would hold up the
// connection of the next.
inline QString startXvfb(QProcess& server)
{
    server.setProgram(QStringLiteral("Xvfb"));
    server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start();
    QByteArray output;
    while (server.waitForReadyRead(10000)) {
        output += server.readAllStandardOutput();
        if (output.endsWith('\n'))
            return QLatin1Char(':') + QString::fromLatin1(output.trimmed());
    }
    return QString();
}

} // namespace BenchDisplay
