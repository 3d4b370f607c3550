/*
 * Drives an updater backend and mirrors it into one status and two settings for the rest of the
 * application. start() creates the backend, subscribes to it, starts it and reads its settings;
 * from then on the backend reports through the delegate methods, which set the status and log.
 * Changes of its settings arrive as signals and lead to a fresh read in refreshSettings(). A
 * relaunch that comes while quitting is unsafe is stored as a continuation, which
 * resumePostponedRelaunchIfNeeded() runs later.
 */
#include <KestraneMac/Updates/KestraneUpdateCoordinator.h>

#include <KestraneSupport/KestraneLog.h>
#include <KestraneMac/Updates/AppcastUpdaterBackend.h>

#include <QPointer>

namespace KestraneMac {

// Fills in the updater's own domain, without which updateCoordinatorIsOurs() would not recognise
// the error.
UpdaterError UpdaterErrors::make(int code, const QString& typeName, const QString& message)
{
    return UpdaterError{domain, code, typeName, message};
}

KestraneUpdateCoordinator::KestraneUpdateCoordinator(KestraneUpdateChannel channel,
                                                     std::function<bool()> canTerminateSafely,
                                                     BackendFactory makeBackend, QObject* parent)
    : QObject(parent)
    , m_channel(channel)
    , m_status(channel == KestraneUpdateChannel::disabled ? KestraneUpdateStatus::disabled : KestraneUpdateStatus::idle)
    , m_canTerminateSafely(std::move(canTerminateSafely))
    , m_makeBackend(std::move(makeBackend))
{
    // Calling an empty std::function throws, so a missing factory is replaced here, before
    // controller() can need it.
    if (!m_makeBackend)
        m_makeBackend = [](UpdaterDelegate& delegate) { return AppcastUpdaterBackend::forMainBundle(delegate); };
}

KestraneUpdateCoordinator::~KestraneUpdateCoordinator()
{
    // The backend is a member and is destroyed before the QObject base would drop the connections,
    // so they are cut here; a signal sent while it goes down then reaches nothing.
    for (const auto& connection : m_updaterObservations)
        QObject::disconnect(connection);
}

UpdaterBackend& KestraneUpdateCoordinator::controller()
{
    // Does not look at the channel itself: callers must turn the disabled one away first. The
    // factory must return a backend, since the result is dereferenced at once.
    if (!m_controller)
        m_controller = m_makeBackend(*this);
    return *m_controller;
}

void KestraneUpdateCoordinator::setStatus(KestraneUpdateStatus status)
{
    // Repeated reports emit one signal: validUpdateFound() followed by willDownloadUpdate() sets
    // downloading twice but announces it once.
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void KestraneUpdateCoordinator::start()
{
    if (m_channel == KestraneUpdateChannel::disabled || m_hasStarted) {
        qCInfo(KestraneLog::updates(), "Updater startup skipped; channel=%s", qPrintable(rawValue(m_channel)));
        return;
    }
    // Set before the backend is touched, so a start() called again from one of its callbacks is
    // skipped.
    m_hasStarted = true;
    controller();
    // Subscribing comes before startUpdater() so that changes made during startup are not missed.
    // The direct refresh afterwards brings the properties up to date before start() returns,
    // without waiting for the queued ones.
    observeUpdater();
    controller().startUpdater();
    refreshSettings();
    qCInfo(KestraneLog::updates(), "Updater started; channel=%s", qPrintable(rawValue(m_channel)));
}

void KestraneUpdateCoordinator::observeUpdater()
{
    // Dropping the old connections first keeps a second call from doubling the reports.
    for (const auto& connection : m_updaterObservations)
        QObject::disconnect(connection);
    m_updaterObservations.clear();
    // Reports may come from any thread: each only queues a refresh here.
    QPointer<KestraneUpdateCoordinator> self(this);
    auto report = [self] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    self->refreshSettings();
            },
            Qt::QueuedConnection);
    };
    // The direct connection runs the lambda in the emitting thread; the queued call inside it is
    // what moves the work to this object's thread.
    m_updaterObservations.push_back(
        connect(&controller(), &UpdaterBackend::canCheckForUpdatesChanged, this, report, Qt::DirectConnection));
    m_updaterObservations.push_back(connect(&controller(), &UpdaterBackend::automaticallyDownloadsUpdatesChanged, this,
                                            report, Qt::DirectConnection));
    // The initial values count as a report.
    report();
}

void KestraneUpdateCoordinator::refreshSettings()
{
    // Tests m_controller instead of calling controller(), so a refresh does not create a backend;
    // without one both settings read false.
    const bool canCheck = m_channel != KestraneUpdateChannel::disabled && m_controller && m_controller->canCheckForUpdates();
    const bool automatic =
        m_channel != KestraneUpdateChannel::disabled && m_controller && m_controller->automaticallyDownloadsUpdates();
    // Signals go out on a real change only. A listener of this first one still sees the old
    // download setting, which is stored afterwards.
    if (m_canCheckForUpdates != canCheck) {
        m_canCheckForUpdates = canCheck;
        emit canCheckForUpdatesChanged();
    }
    if (m_automaticallyDownloadsUpdates != automatic) {
        m_automaticallyDownloadsUpdates = automatic;
        emit automaticallyDownloadsUpdatesChanged();
    }
}

void KestraneUpdateCoordinator::checkForUpdates()
{
    // Goes by the mirrored flag, which is false until a refresh has read true from the backend.
    if (m_channel == KestraneUpdateChannel::disabled || !m_canCheckForUpdates)
        return;
    // Set before the call: if the cycle ends inside it, updateCycleFinished() finds checking and
    // returns to idle. Set afterwards, the status would stay at checking.
    setStatus(KestraneUpdateStatus::checking);
    qCInfo(KestraneLog::updates(), "Manual update check started");
    controller().checkForUpdates();
}

void KestraneUpdateCoordinator::setAutomaticallyDownloadsUpdates(bool enabled)
{
    if (m_channel == KestraneUpdateChannel::disabled)
        return;
    // Works before start() too, creating the backend if needed. The value is then read back from
    // the backend rather than assumed.
    controller().setAutomaticallyDownloadsUpdates(enabled);
    refreshSettings();
    qCInfo(KestraneLog::updates(), "Automatic update downloads changed; enabled=%s", enabled ? "true" : "false");
}

bool KestraneUpdateCoordinator::resumePostponedRelaunchIfNeeded()
{
    // Without a predicate quitting counts as unsafe, and a held relaunch stays held.
    if (!m_canTerminateSafely || !m_canTerminateSafely())
        return false;
    if (!m_postponedRelaunchHandler)
        return false;
    // Emptied before anything is called, so listeners of the status change see no held relaunch
    // and a nested call cannot run it twice.
    auto relaunch = std::exchange(m_postponedRelaunchHandler, {});
    setStatus(KestraneUpdateStatus::readyToInstall);
    qCInfo(KestraneLog::updates(), "Resuming postponed update installation on safe quit");
    relaunch();
    return true;
}

std::optional<QString> KestraneUpdateCoordinator::feedURLString()
{
    // Looked up on each request, so the host is not fixed when the coordinator is built.
    const auto host = KestraneUpdateChannels::currentUpdateHost();
    if (!host)
        return std::nullopt;
    const auto url = KestraneUpdateChannels::feedURL(m_channel, *host);
    if (!url)
        return std::nullopt;
    return url->toString(QUrl::FullyEncoded);
}

void KestraneUpdateCoordinator::appcastLoaded()
{
    qCInfo(KestraneLog::updates(), "Signed update feed loaded");
}

void KestraneUpdateCoordinator::validUpdateFound()
{
    setStatus(KestraneUpdateStatus::downloading);
    qCInfo(KestraneLog::updates(), "Valid update found");
}

void KestraneUpdateCoordinator::willDownloadUpdate()
{
    setStatus(KestraneUpdateStatus::downloading);
    qCInfo(KestraneLog::updates(), "Update download started");
}

void KestraneUpdateCoordinator::didDownloadUpdate()
{
    setStatus(KestraneUpdateStatus::readyToInstall);
    qCInfo(KestraneLog::updates(), "Update download completed");
}

void KestraneUpdateCoordinator::downloadFailed(const UpdaterError& error)
{
    setStatus(KestraneUpdateStatus::failed);
    qCCritical(KestraneLog::updates(), "Update download failed; error=%s", qPrintable(error.typeName));
}

void KestraneUpdateCoordinator::willExtractUpdate()
{
    qCInfo(KestraneLog::updates(), "Update validation and extraction started");
}

void KestraneUpdateCoordinator::didExtractUpdate()
{
    qCInfo(KestraneLog::updates(), "Update validation and extraction completed");
}

void KestraneUpdateCoordinator::willInstallUpdate()
{
    qCInfo(KestraneLog::updates(), "Update installation started");
}

bool KestraneUpdateCoordinator::shouldPostponeRelaunch(std::function<void()> relaunch)
{
    // False lets the updater relaunch at once. As in resumePostponedRelaunchIfNeeded(), a missing
    // predicate counts as unsafe.
    if (m_canTerminateSafely && m_canTerminateSafely())
        return false;
    // A later postponement replaces the earlier continuation, so at most one is held.
    m_postponedRelaunchHandler = std::move(relaunch);
    setStatus(KestraneUpdateStatus::waitingForSafeQuit);
    qCInfo(KestraneLog::updates(), "Update relaunch postponed until a safe application quit");
    return true;
}

bool KestraneUpdateCoordinator::willInstallUpdateOnQuit(std::function<void()>)
{
    // The continuation is dropped and false returned, which leaves the installation to the
    // updater.
    setStatus(KestraneUpdateStatus::readyToInstall);
    qCInfo(KestraneLog::updates(), "Update scheduled to install on quit");
    return false;
}

namespace {

bool updateCoordinatorIsOurs(const UpdaterError& error, int code)
{
    // The code alone is not enough: another domain may use 1001 for something else.
    return error.domain == UpdaterErrors::domain && error.code == code;
}

} // namespace

void KestraneUpdateCoordinator::updateCycleAborted(const UpdaterError& error)
{
    // These three codes end a cycle without a fault: nothing newer, or the installation cancelled
    // or put off. Others, such as downloadError (2001), set failed below.
    const bool benign = updateCoordinatorIsOurs(error, UpdaterErrors::noUpdate)
        || updateCoordinatorIsOurs(error, UpdaterErrors::installationCanceled)
        || updateCoordinatorIsOurs(error, UpdaterErrors::installationAuthorizeLater);
    if (benign) {
        setStatus(KestraneUpdateStatus::idle);
        refreshSettings();
        return;
    }
    setStatus(KestraneUpdateStatus::failed);
    qCCritical(KestraneLog::updates(), "Update cycle aborted; error=%s", qPrintable(error.typeName));
}

void KestraneUpdateCoordinator::updateCycleFinished(const std::optional<UpdaterError>& error)
{
    // Finding no newer build is what most checks end with, not a failure.
    const bool succeeded = !error || updateCoordinatorIsOurs(*error, UpdaterErrors::noUpdate);
    // Only checking falls back to idle. A cycle that went on to readyToInstall keeps that status
    // when it finishes, so the notice stays; a failed one stays failed too.
    if (succeeded && m_status == KestraneUpdateStatus::checking)
        setStatus(KestraneUpdateStatus::idle);
    refreshSettings();
    qCInfo(KestraneLog::updates(), "Update check finished; succeeded=%s", succeeded ? "true" : "false");
}

} // namespace KestraneMac
