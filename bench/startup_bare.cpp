// The start-up benchmark's reference: a bare QApplication showing one QLabel,
// reporting its first drawn frame as the application does.
#include <KestraneFoundation/FirstFrameReport.h>

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Kestrane"));
    KestraneFoundation::FirstFrameReport::install();
    label.show();
    return QApplication::exec();
}
