#pragma once

#include <KestraneMac/Updates/AppcastFeed.h>
#include <KestraneMac/Updates/UpdaterBackend.h>

#include <QDateTime>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QSettings;
class QTimer;

namespace KestraneMac {

// The updater of this build: reads the channel's appcast, takes the newest
// newer item, downloads it, checks its length and Ed25519 signature against
// the bundle's public key, unpacks it beside the installed bundle and swaps
// the two folders when the application quits (or at once, relaunching, when
// the user asks). Nothing unverified is ever unpacked or installed.
class AppcastUpdaterBackend final : public UpdaterBackend {
    Q_OBJECT

public:
    struct Configuration {
        // The installed build, replaced as a whole by an update.
        QString bundlePath;
        QString bundleIdentifier;
        // The running build's "CFBundleVersion".
        QString currentVersion;
        // "KestraneUpdatePublicEDKey": Base64 of the raw Ed25519 public key.
        QString publicKeyBase64;
        // Where downloads are kept until they are unpacked.
        QString downloadFolder;
        // The user defaults; the application's settings when null.
        QSettings* defaults = nullptr;
        bool scheduledChecks = true;
        std::chrono::milliseconds checkInterval = std::chrono::hours(24);
        QString executableInBundle = QStringLiteral("Contents/MacOS/KestraneMac");
    };

    // What the user sees of a check they asked for, and how the program
    // restarts; tests replace them.
    struct UserInterface {
        std::function<void()> showUpToDate;
        // True: install and relaunch now; false: install when the program quits.
        std::function<bool(const AppcastItem&)> askInstallNow;
        std::function<void(const QString&)> showFailure;
        // Starts the new build once this process has ended.
        std::function<void(const QString& executable)> relaunch;
        std::function<void()> quit;
    };

    static std::unique_ptr<AppcastUpdaterBackend> forMainBundle(UpdaterDelegate& delegate);
    static UserInterface dialogUserInterface();

    AppcastUpdaterBackend(UpdaterDelegate& delegate, Configuration configuration, UserInterface ui = {});
    ~AppcastUpdaterBackend() override;

    void startUpdater() override;
    void checkForUpdates() override;
    bool canCheckForUpdates() const override;
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool enabled) override;

    // A verified update waits beside the installed bundle.
    bool hasStagedUpdate() const { return m_staged.has_value(); }
    std::optional<AppcastItem> stagedUpdate() const { return m_staged; }
    // Swaps the staged build in, in one atomic step; the old build stays
    // intact when that fails. Runs on quit by itself.
    bool installStagedUpdate();
    bool isCycleRunning() const { return m_cycleRunning; }

    // Exchanges two folders of one file system atomically.
    static bool exchangeFolders(const QString& first, const QString& second, QString* error);

signals:
    void cycleEnded();

private:
    void beginCycle(bool userInitiated);
    void feedArrived(QNetworkReply* reply);
    void download(const AppcastItem& item);
    void downloadArrived(QNetworkReply* reply);
    void verifyDownload();
    void unpack();
    void stage();
    void offerInstall();
    void failDownload(const UpdaterError& error);
    void abortCycle(const UpdaterError& error);
    void endCycle(const std::optional<UpdaterError>& error);
    void setCycleRunning(bool running);
    void scheduleNextCheck();
    void relaunchIntoUpdate();
    QString stagingFolder() const;
    QString downloadPath(const AppcastItem& item) const;
    QSettings& defaults() const;

    UpdaterDelegate& m_delegate;
    Configuration m_configuration;
    UserInterface m_ui;
    std::unique_ptr<QSettings> m_ownDefaults;
    QNetworkAccessManager* m_network;
    QTimer* m_schedule;
    bool m_started = false;
    bool m_cycleRunning = false;
    bool m_userInitiated = false;
    std::optional<AppcastItem> m_candidate;
    std::unique_ptr<QFile> m_downloadFile;
    qint64 m_downloadedBytes = 0;
    std::optional<AppcastItem> m_staged;
    QString m_stagedBundlePath;
    bool m_installed = false;
};

} // namespace KestraneMac
