// The start-up benchmark's reference: a bare QApplication showing one QLabel,
// reporting its first drawn frame as the application does. Given a width and
// a height, the label's window opens at that size (the application's first
// window is 1280 x 820: a buffer of that size is drawn and sent for its first
// frame, whatever the window shows); given nothing, at the label's own size.
// Usage: startup_bare_window [width height]
#include <KestraneFoundation/FirstFrameReport.h>

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    KestraneFoundation::FirstFrameReport::markMain();
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Kestrane"));
    KestraneFoundation::FirstFrameReport::install();
    if (argc > 2)
        label.resize(QByteArray(argv[1]).toInt(), QByteArray(argv[2]).toInt());
    label.show();
    return QApplication::exec();
}
