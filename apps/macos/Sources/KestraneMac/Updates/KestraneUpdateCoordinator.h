#pragma once

#include <KestraneMac/Updates/KestraneUpdateChannel.h>
#include <KestraneMac/Updates/UpdaterBackend.h>

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace KestraneMac {

// Sits between the updater and the rest of the application: follows the
// build's channel, mirrors the updater into `status` and two settings, and
// holds an update relaunch back while quitting would cut off a capture, a call
// or a voice conversation.
class KestraneUpdateCoordinator final : public QObject, public UpdaterDelegate {
    Q_OBJECT
    Q_PROPERTY(KestraneMac::KestraneUpdateStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticallyDownloadsUpdates READ automaticallyDownloadsUpdates NOTIFY
                   automaticallyDownloadsUpdatesChanged)

public:
    using BackendFactory = std::function<std::unique_ptr<UpdaterBackend>(UpdaterDelegate&)>;

    // The backend is made on first use (never for the disabled channel); the
    // default one reads the build's appcast.
    KestraneUpdateCoordinator(KestraneUpdateChannel channel, std::function<bool()> canTerminateSafely,
                              BackendFactory makeBackend = {}, QObject* parent = nullptr);
    ~KestraneUpdateCoordinator() override;

    KestraneUpdateChannel channel() const { return m_channel; }
    KestraneUpdateStatus status() const { return m_status; }
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool automaticallyDownloadsUpdates() const { return m_automaticallyDownloadsUpdates; }
    bool hasStarted() const { return m_hasStarted; }
    bool holdsPostponedRelaunch() const { return static_cast<bool>(m_postponedRelaunchHandler); }

    void start();
    void checkForUpdates();
    void setAutomaticallyDownloadsUpdates(bool enabled);
    // Runs a held relaunch when quitting is safe; true when it did.
    bool resumePostponedRelaunchIfNeeded();

    // UpdaterDelegate
    std::optional<QString> feedURLString() override;
    void appcastLoaded() override;
    void validUpdateFound() override;
    void willDownloadUpdate() override;
    void didDownloadUpdate() override;
    void downloadFailed(const UpdaterError& error) override;
    void willExtractUpdate() override;
    void didExtractUpdate() override;
    void willInstallUpdate() override;
    bool shouldPostponeRelaunch(std::function<void()> relaunch) override;
    bool willInstallUpdateOnQuit(std::function<void()> installNow) override;
    void updateCycleAborted(const UpdaterError& error) override;
    void updateCycleFinished(const std::optional<UpdaterError>& error) override;

signals:
    void statusChanged();
    void canCheckForUpdatesChanged();
    void automaticallyDownloadsUpdatesChanged();

private:
    UpdaterBackend& controller();
    void refreshSettings();
    void observeUpdater();
    void setStatus(KestraneUpdateStatus status);

    KestraneUpdateChannel m_channel;
    KestraneUpdateStatus m_status;
    bool m_canCheckForUpdates = false;
    bool m_automaticallyDownloadsUpdates = false;
    std::function<bool()> m_canTerminateSafely;
    std::vector<QMetaObject::Connection> m_updaterObservations;
    std::function<void()> m_postponedRelaunchHandler;
    bool m_hasStarted = false;
    BackendFactory m_makeBackend;
    std::unique_ptr<UpdaterBackend> m_controller;
};

} // namespace KestraneMac

Q_DECLARE_METATYPE(KestraneMac::KestraneUpdateStatus)
