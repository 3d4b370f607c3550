#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace KestraneTestSupport {

// Why a shell command cannot run in a network namespace of its own here
// (`unshare -rn`, refused where unprivileged user namespaces are); empty when
// it can.
QString networkNamespaceRefusal(const QString& command = QStringLiteral("ip link set lo up"));

struct NetworkNamespaceRun {
    QList<QByteArray> lines; // standard output, trimmed, line by line
    int exitCode = -1;       // -1 when it crashed or was stopped
    QByteArray errors;
};

// Runs a program in a network namespace of its own whose loopback is up, once
// `setup` (shell commands, may be empty) has run there. The program waits for
// what it needs itself; a generous limit stops it if it hangs.
NetworkNamespaceRun runInNetworkNamespace(const QString& setup, const QString& program, const QStringList& arguments,
                                          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

} // namespace KestraneTestSupport
