#include <KestraneMac/Shell/KestraneApplicationInstance.h>
#include <KestraneMac/Shell/KestraneApplicationShell.h>
#include <KestraneSupport/KestraneApplicationIdentity.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneFoundation/ExecutablePages.h>
#include <KestraneFoundation/FirstFrameReport.h>
#include <KestraneFoundation/HeapArenas.h>
#include <KestraneFoundation/StartupDeferral.h>
#include <KestranePlatform/MediaBackend.h>

#include <QApplication>
#include <QDBusConnection>

int main(int argc, char** argv)
{
    KestraneFoundation::FirstFrameReport::markMain();
    KestraneFoundation::HeapArenas::limit();
    KestranePlatform::MediaBackend::select();
    QApplication app(argc, argv);
    KestraneFoundation::FirstFrameReport::install();
    KestraneMac::KestraneApplicationIdentity::apply(KestraneLog::subsystem());
    // Closing the main window leaves the tray item and the panels running.
    QApplication::setQuitOnLastWindowClosed(false);
    qCInfo(KestraneLog::app(), "KestraneMac started; subsystem=%s", qPrintable(KestraneLog::subsystem()));

    const QString identifier = KestraneLog::subsystem();
    const QStringList urls = QApplication::arguments().mid(1);
    // One instance per build: a later start hands its URLs (or a request to
    // show the window) to the running one and ends. Without a session bus
    // there is no one to hand over to.
    KestraneMac::KestraneApplicationInstance instance(identifier);
    const bool hasBus = QDBusConnection::sessionBus().isConnected();
    if (hasBus && !instance.claim())
        return KestraneMac::KestraneApplicationInstance::handOver(
            identifier, KestraneMac::KestraneApplicationShell::signInCallbackService(identifier), urls);

    KestraneMac::KestraneApplicationShell::Options options;
    options.instance = hasBus ? &instance : nullptr;
    options.deferUntilFirstFrame = true;
    KestraneMac::KestraneApplicationShell shell(std::move(options));
    shell.launch(urls);
    // The loader read the executable's relocation records before main: their
    // pages go back once the first frame is drawn.
    KestraneFoundation::StartupDeferral::afterFirstFrame(&shell, [] { KestraneFoundation::ExecutablePages::releaseRelocations(); });
    return QApplication::exec();
}
