#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace KestraneMac {

// An error of the updater. `typeName` names the kind of failure; logs carry
// it instead of the message.
struct UpdaterError {
    QString domain;
    int code = 0;
    QString typeName;
    QString message;
    bool operator==(const UpdaterError&) const = default;
};

namespace UpdaterErrors {
// The updater's own error domain and its codes.
inline const QString domain = QStringLiteral("KestraneUpdaterErrorDomain");
constexpr int noUpdate = 1001;
constexpr int appcastError = 1002;
constexpr int downloadError = 2001;
constexpr int verificationError = 3001;
constexpr int extractionError = 3002;
constexpr int installationError = 4005;
constexpr int installationCanceled = 4007;
constexpr int installationAuthorizeLater = 4008;

UpdaterError make(int code, const QString& typeName, const QString& message);
} // namespace UpdaterErrors

// What the updater asks and reports while it works, on the main thread.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;

    // The feed of the build's channel; none leaves the updater without a feed.
    virtual std::optional<QString> feedURLString() = 0;
    virtual void appcastLoaded() = 0;
    virtual void validUpdateFound() = 0;
    virtual void willDownloadUpdate() = 0;
    virtual void didDownloadUpdate() = 0;
    virtual void downloadFailed(const UpdaterError& error) = 0;
    virtual void willExtractUpdate() = 0;
    virtual void didExtractUpdate() = 0;
    virtual void willInstallUpdate() = 0;
    // True keeps the relaunch back; the updater then relaunches only when the
    // continuation is called.
    virtual bool shouldPostponeRelaunch(std::function<void()> relaunch) = 0;
    // True when the delegate installs the update itself through `installNow`.
    virtual bool willInstallUpdateOnQuit(std::function<void()> installNow) = 0;
    virtual void updateCycleAborted(const UpdaterError& error) = 0;
    virtual void updateCycleFinished(const std::optional<UpdaterError>& error) = 0;
};

// The updater: finds, downloads, verifies and installs updates of the build
// and reports through its delegate. Its two settings are observable.
class UpdaterBackend : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void startUpdater() = 0;
    // A check the user asked for, with its small result dialog.
    virtual void checkForUpdates() = 0;
    // Whether a check may start now (the updater runs, no cycle is under way).
    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool enabled) = 0;

signals:
    void canCheckForUpdatesChanged();
    void automaticallyDownloadsUpdatesChanged();
};

} // namespace KestraneMac
