#include <KestraneChromeBridge/ChromeBridgeProgram.h>

#include <KestraneMeetBridgeCore/NativeMessagingStream.h>

#include <QCoreApplication>
#include <QDBusConnection>

#include <csignal>
#include <unistd.h>

// Chrome starts this helper with the calling extension's origin as the first
// argument and talks to it over standard input and output.
int main(int argc, char** argv)
{
    using namespace KestraneChromeBridge;
    using namespace KestraneMeetBridgeCore;

    // A closed standard output must fail the write and stop the helper with its
    // own status, not kill it with a signal.
    std::signal(SIGPIPE, SIG_IGN);

    const std::optional<QString> origin = argc > 1 ? std::optional(QString::fromLocal8Bit(argv[1])) : std::nullopt;
    QCoreApplication application(argc, argv);

    FileDescriptorInput input(STDIN_FILENO);
    FileDescriptorOutput output(STDOUT_FILENO);
    FileDescriptorOutput errors(STDERR_FILENO);

    const auto containing
        = ChromeBridgeProgram::containingApplicationBundleIdentifier(QCoreApplication::applicationFilePath());
    const auto target = ChromeBridgeProgram::targetBundleIdentifier(origin, containing, errors);
    if (!target)
        return ChromeBridgeProgram::rejectedStatus;

    const ChromeBridgeProgram program(*target, QDBusConnection::sessionBus());
    return program.serve(input, output, errors);
}
