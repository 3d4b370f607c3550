#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>

namespace KestraneMac {

class CaptureQueueStore;

// "Show retained files": the folder that keeps capture recordings on this
// computer, opened in the file manager.
class RetainedCaptureFiles {
public:
    // Opens a URL with the desktop; tests pass their own.
    using Opener = std::function<void(const QUrl&)>;
    static Opener desktopOpener();

    // Does nothing while signed out. Prepares the folder (created when
    // missing) and opens it; a folder that cannot be prepared puts the file
    // system's message into the alert.
    static QCoro::Task<void> show(bool isAuthenticated, CaptureQueueStore& store, Opener opener,
                                  std::function<void(QString)> setAlertMessage);
};

} // namespace KestraneMac
