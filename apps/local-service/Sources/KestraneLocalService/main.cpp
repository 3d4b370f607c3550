/*
 * Runs the local service as a console process: it checks the command line, starts the service on a
 * loopback address and stays in Qt's event loop until SIGINT or SIGTERM arrives. A signal reaches
 * the loop as one byte over a socket pair, because a signal handler may not call into Qt. Bad
 * options end the process with code 2 before any socket is opened, and a failed start ends it with
 * code 1.
 */
#include <KestraneLocalService/LocalService.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes to index 1 and the notifier in main reads from index 0. A handler gets no
// context argument, so the pair has to be global, and it must be open before the handlers are
// installed.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv)
{
    // Uploads arrive as whole bodies of several megabytes, each allocated and
    // freed per request. By default the allocator hands such blocks back to
    // the kernel at once and every next body faults its pages in again, which
    // on a virtual machine costs more than receiving the bytes: keep them.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrane-local-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the Kestrane cloud service."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("host"), QStringLiteral("Loopback address to listen on."), QStringLiteral("address"),
                      QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port; 0 picks a free one."), QStringLiteral("port"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("data"), QStringLiteral("Data folder."), QStringLiteral("folder")});
    parser.addOption({QStringLiteral("living-captures"),
                      QStringLiteral("Whether accounts are offered living captures until switched: on or off."),
                      QStringLiteral("on|off"), QStringLiteral("on")});
    parser.addOption({QStringLiteral("sample-notes"),
                      QStringLiteral("Whether a new account starts with sample notes, a done task and a document: on or off."),
                      QStringLiteral("on|off"), QStringLiteral("off")});
    parser.process(app);

    QTextStream err(stderr);
    QTextStream out(stdout);
    const QHostAddress address(parser.value(QStringLiteral("host")));
    // The text must be a literal address: no name is looked up, so "localhost" gives a null
    // address and ends here.
    if (address.isNull() || !address.isLoopback()) {
        err << "kestrane-local-service listens on loopback addresses only" << Qt::endl;
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&portOk);
    const QString living = parser.value(QStringLiteral("living-captures"));
    const QString samples = parser.value(QStringLiteral("sample-notes"));
    const auto isSwitch = [](const QString& value) { return value == QLatin1String("on") || value == QLatin1String("off"); };
    // A port such as 70000 converts to an unsigned number without error, so the range needs its
    // own check. It also keeps the later cast to quint16 from losing bits.
    if (!portOk || port > 65535 || parser.value(QStringLiteral("data")).isEmpty() || !isSwitch(living)
        || !isSwitch(samples)) {
        err << "usage: kestrane-local-service --data FOLDER [--host 127.0.0.1] [--port N] [--living-captures on|off] "
               "[--sample-notes on|off]"
            << Qt::endl;
        return 2;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 1;
    // A byte written before the loop runs waits in the socket, so an early signal still stops the
    // program.
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte;
        // Taking the byte out keeps the notifier from firing for it again.
        [[maybe_unused]] const auto n = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    KestraneLocalService::LocalService service(
        {address, static_cast<quint16>(port), parser.value(QStringLiteral("data")), living == QLatin1String("on"),
         samples == QLatin1String("on")});
    QString error;
    if (!service.start(&error)) {
        err << "kestrane-local-service failed to start; error=" << error << Qt::endl;
        return 1;
    }
    // Qt::endl also flushes, so a parent process reading through a pipe gets the line at once.
    out << "kestrane-local-service listening on " << service.url().toString() << Qt::endl;

    const int code = app.exec();
    err << "kestrane-local-service stopped" << Qt::endl;
    return code;
}
