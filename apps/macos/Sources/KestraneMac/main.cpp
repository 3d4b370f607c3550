#include "Capture/MeetNativeHostInstaller.h"
#include "Support/KestraneLog.h"

#include <QApplication>

// The application shell is built by a later step; for now the executable only
// brings up the application object so that the bundle layout can be checked.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrane"));
    qCInfo(KestraneLog::app(), "KestraneMac started; subsystem=%s", qPrintable(KestraneLog::subsystem()));
    KestraneMac::MeetNativeHostInstaller::install();
    qCWarning(KestraneLog::app(), "The application windows are not built yet; nothing to show.");
    return 0;
}
