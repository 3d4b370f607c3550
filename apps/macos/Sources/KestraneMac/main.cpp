#include "Capture/MeetNativeHostInstaller.h"
#include "Networking/WebAuthenticationSession.h"
#include "Support/KestraneLog.h"

#include <QApplication>
#include <QUrl>

// The application shell is built by a later step; for now the executable only
// brings up the application object so that the bundle layout can be checked.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrane"));
    qCInfo(KestraneLog::app(), "KestraneMac started; subsystem=%s", qPrintable(KestraneLog::subsystem()));

    // The desktop's scheme handler starts the application with the sign-in
    // callback URL; hand it to the instance that is waiting for it.
    const QString callbackService = KestraneLog::subsystem() + QStringLiteral(".SignInCallback");
    for (const QString& argument : QApplication::arguments().mid(1)) {
        if (argument.startsWith(QLatin1String("dravenlok:"), Qt::CaseInsensitive)) {
            const bool delivered = KestraneMac::SignInCallbackForwarder::forwardToRunningInstance(callbackService, QUrl(argument));
            if (!delivered)
                qCWarning(KestraneLog::app(), "Sign-in callback not delivered; no running instance is waiting");
            return delivered ? 0 : 1;
        }
    }

    KestraneMac::MeetNativeHostInstaller::install();
    qCWarning(KestraneLog::app(), "The application windows are not built yet; nothing to show.");
    return 0;
}
