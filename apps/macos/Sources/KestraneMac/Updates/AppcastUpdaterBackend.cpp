/*
 * Runs the update cycle as a chain of callbacks on the event loop. beginCycle fetches the feed,
 * feedArrived picks an item, and download, downloadArrived, verifyDownload, unpack and stage carry
 * it to a folder beside the installed bundle, where installStagedUpdate swaps it in. One cycle
 * runs at a time. m_candidate and m_downloadFile belong to that cycle, while m_staged outlives it
 * and waits for quit or relaunch. Failures leave through failDownload or abortCycle, and those
 * two, like the successful paths, finish in endCycle, which frees the cycle and sets the timer
 * again.
 */
#include <KestraneMac/Updates/AppcastUpdaterBackend.h>

#include <KestraneSupport/KestraneLog.h>

#include <KestranePlatform/ApplicationBundle.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>

namespace KestraneMac {

namespace AppcastUpdaterBackendDetail {

const QString automaticDownloadsKey = QStringLiteral("kestrane.updates.automaticallyDownloadsUpdates");
const QString lastCheckKey = QStringLiteral("kestrane.updates.lastCheckAt");

// The message is more than a log text: failDownload and abortCycle show it as it stands when the
// user asked for the check.
UpdaterError appcastFailure(const QString& message)
{
    return UpdaterErrors::make(UpdaterErrors::appcastError, QStringLiteral("AppcastError"), message);
}
UpdaterError downloadFailure(const QString& message)
{
    return UpdaterErrors::make(UpdaterErrors::downloadError, QStringLiteral("UpdateDownloadError"), message);
}
UpdaterError verificationFailure(const QString& message)
{
    return UpdaterErrors::make(UpdaterErrors::verificationError, QStringLiteral("UpdateVerificationError"), message);
}
UpdaterError extractionFailure(const QString& message)
{
    return UpdaterErrors::make(UpdaterErrors::extractionError, QStringLiteral("UpdateExtractionError"), message);
}

// The one folder ending in ".app" that an unpacked update holds.
std::optional<QString> unpackedBundle(const QString& folder)
{
    // Hidden folders count as well, so ".extra" beside "Kestrane.app" makes two entries and gives
    // no result. A symbolic link to a folder is listed too, hence the separate test for it.
    const auto entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    if (entries.size() != 1 || !entries.front().fileName().endsWith(QLatin1String(".app"))
        || entries.front().isSymLink())
        return std::nullopt;
    return entries.front().absoluteFilePath();
}

// A message box whose text shows as typed: a version from the feed that
// looks like markup is text, and a picture it names is never read.
QMessageBox::StandardButton showMessage(QMessageBox::Icon icon, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    QMessageBox box(icon, title, text, buttons);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    box.exec();
    return box.standardButton(box.clickedButton());
}

} // namespace AppcastUpdaterBackendDetail

std::unique_ptr<AppcastUpdaterBackend> AppcastUpdaterBackend::forMainBundle(UpdaterDelegate& delegate)
{
    const auto bundle = KestranePlatform::ApplicationBundle::main();
    Configuration configuration;
    configuration.bundlePath = bundle.bundlePath();
    configuration.bundleIdentifier = bundle.identifier().value_or(QString());
    // Without a build number the running version counts as "0", so an item with any higher number
    // is an update.
    configuration.currentVersion = bundle.infoString(QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("0"));
    // A missing key becomes an empty string. The cycle still runs, but verification then fails as
    // malformed input and nothing is unpacked.
    configuration.publicKeyBase64 = bundle.infoString(QStringLiteral("KestraneUpdatePublicEDKey")).value_or(QString());
    configuration.downloadFolder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QLatin1Char('/') + configuration.bundleIdentifier + QStringLiteral("/Updates");
    return std::make_unique<AppcastUpdaterBackend>(delegate, std::move(configuration), dialogUserInterface());
}

AppcastUpdaterBackend::UserInterface AppcastUpdaterBackend::dialogUserInterface()
{
    UserInterface ui;
    ui.showUpToDate = [] {
        AppcastUpdaterBackendDetail::showMessage(QMessageBox::Information, QStringLiteral("Check for Updates"),
                                                 QStringLiteral("You're up to date."), QMessageBox::Ok);
    };
    // Only Yes installs now. Any other answer returns false and leaves the staged build for the
    // quit handler.
    ui.askInstallNow = [](const AppcastItem& item) {
        const QString version = item.shortVersionString.isEmpty() ? item.version : item.shortVersionString;
        return AppcastUpdaterBackendDetail::showMessage(
                   QMessageBox::Question, QStringLiteral("Update Ready"),
                   QStringLiteral("Kestrane %1 is ready to install. Install it and relaunch now, "
                                  "or later when you quit?")
                       .arg(version),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            == QMessageBox::Yes;
    };
    ui.showFailure = [](const QString& message) {
        AppcastUpdaterBackendDetail::showMessage(QMessageBox::Warning, QStringLiteral("Check for Updates"), message,
                                                 QMessageBox::Ok);
    };
    // The process id and the path reach the shell as "$1" and "$2", not as part of the script, so
    // spaces or quotes in the path need no escaping. "kestrane-relaunch" fills "$0". kill -0 sends
    // no signal and only tests whether the process exists.
    ui.relaunch = [](const QString& executable) {
        // The new build starts once this process is gone, so that it does not
        // hand itself over to the old instance that still holds the bus name.
        QProcess::startDetached(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done; exec \"$2\""),
             QStringLiteral("kestrane-relaunch"), QString::number(QCoreApplication::applicationPid()), executable});
    };
    ui.quit = [] { QCoreApplication::quit(); };
    return ui;
}

AppcastUpdaterBackend::AppcastUpdaterBackend(UpdaterDelegate& delegate, Configuration configuration,
                                             UserInterface ui)
    : m_delegate(delegate)
    , m_configuration(std::move(configuration))
    , m_ui(std::move(ui))
    , m_network(new QNetworkAccessManager(this))
    , m_schedule(new QTimer(this))
{
    // Exactly one source of settings is set from here on, which lets defaults() dereference
    // without a further test. Settings handed in through the configuration stay owned by the
    // caller and must outlive this object.
    if (!m_configuration.defaults)
        m_ownDefaults = std::make_unique<QSettings>();
    // Each cycle sets the timer anew when it ends, so a repeating timer would only run into cycles
    // that are still busy.
    m_schedule->setSingleShot(true);
    connect(m_schedule, &QTimer::timeout, this, [this] { beginCycle(false); });
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            // After relaunchIntoUpdate has swapped the folders, m_installed keeps this handler
            // from acting again during the quit that follows. If that swap failed, m_installed is
            // still false and quitting makes another attempt.
            if (m_staged && !m_installed) {
                m_delegate.willInstallUpdate();
                installStagedUpdate();
            }
        });
}

AppcastUpdaterBackend::~AppcastUpdaterBackend() = default;

QSettings& AppcastUpdaterBackend::defaults() const
{
    return m_configuration.defaults ? *m_configuration.defaults : *m_ownDefaults;
}

void AppcastUpdaterBackend::startUpdater()
{
    if (m_started)
        return;
    // Set before the signal, because listeners that ask canCheckForUpdates() in response must
    // already see the new state.
    m_started = true;
    emit canCheckForUpdatesChanged();
    scheduleNextCheck();
}

bool AppcastUpdaterBackend::canCheckForUpdates() const
{
    return m_started && !m_cycleRunning;
}

bool AppcastUpdaterBackend::automaticallyDownloadsUpdates() const
{
    // Downloads are automatic until the user has stored a choice.
    return defaults().value(AppcastUpdaterBackendDetail::automaticDownloadsKey, true).toBool();
}

void AppcastUpdaterBackend::setAutomaticallyDownloadsUpdates(bool enabled)
{
    if (automaticallyDownloadsUpdates() == enabled)
        return;
    defaults().setValue(AppcastUpdaterBackendDetail::automaticDownloadsKey, enabled);
    emit automaticallyDownloadsUpdatesChanged();
}

void AppcastUpdaterBackend::scheduleNextCheck()
{
    if (!m_started || !m_configuration.scheduledChecks)
        return;
    // Works from the stored time of the last check, so the interval carries on across restarts.
    // With no valid stored time the delay is 0 and the check runs as soon as the event loop gets
    // to it.
    const QDateTime last = defaults().value(AppcastUpdaterBackendDetail::lastCheckKey).toDateTime();
    qint64 delay = 0;
    if (last.isValid()) {
        const qint64 since = last.msecsTo(QDateTime::currentDateTimeUtc());
        // With the 24 hour interval, a check 20 hours ago leaves 4 hours, or 14400000 ms; one 30
        // hours ago gives a negative rest, raised to 0. A last check in the future, after the
        // clock was set back, counts as just made, so the wait never exceeds one interval.
        delay = std::max<qint64>(0, m_configuration.checkInterval.count() - std::max<qint64>(0, since));
    }
    // The timer takes an int of milliseconds, which ends at about 24.8 days. A longer delay is cut
    // to that instead of overflowing.
    m_schedule->start(static_cast<int>(std::min<qint64>(delay, std::numeric_limits<int>::max())));
}

void AppcastUpdaterBackend::setCycleRunning(bool running)
{
    // The signal goes out only on a real change, so ending a cycle twice would not announce it
    // twice.
    if (m_cycleRunning == running)
        return;
    m_cycleRunning = running;
    emit canCheckForUpdatesChanged();
}

void AppcastUpdaterBackend::checkForUpdates()
{
    if (!canCheckForUpdates())
        return;
    beginCycle(true);
}

void AppcastUpdaterBackend::beginCycle(bool userInitiated)
{
    // Reached when the timer fires during a cycle. The single-shot timer has run out by then, so
    // it has to be set again here.
    if (m_cycleRunning) {
        scheduleNextCheck();
        return;
    }
    m_schedule->stop();
    m_userInitiated = userInitiated;
    setCycleRunning(true);
    // Stored at the start and not on success, so a feed that fails to load is tried again after a
    // full interval and not at once.
    defaults().setValue(AppcastUpdaterBackendDetail::lastCheckKey, QDateTime::currentDateTimeUtc());
    const auto feed = m_delegate.feedURLString();
    const QUrl url(feed.value_or(QString()));
    // A relative address such as "appcast.xml" has no host to load from and is refused along with
    // a missing or invalid one.
    if (!feed || !url.isValid() || url.isRelative()) {
        abortCycle(AppcastUpdaterBackendDetail::appcastFailure(QStringLiteral("The build has no update feed.")));
        return;
    }
    QNetworkRequest request(url);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    auto* reply = m_network->get(request);
    // With this object as the context, the connection goes away when the backend is destroyed, so
    // the callback cannot run on a dead object.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { feedArrived(reply); });
}

void AppcastUpdaterBackend::feedArrived(QNetworkReply* reply)
{
    reply->deleteLater();
    // The status is 0 when no HTTP answer came, for instance when the connection failed.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        abortCycle(AppcastUpdaterBackendDetail::appcastFailure(
            QStringLiteral("The update feed could not be loaded (status %1).").arg(status)));
        return;
    }
    std::vector<AppcastItem> items;
    try {
        // The reply's own address is the one after redirects, not necessarily the one the delegate
        // gave.
        items = AppcastFeed::parse(reply->readAll(), reply->url());
    } catch (const std::exception& e) {
        abortCycle(AppcastUpdaterBackendDetail::appcastFailure(QString::fromUtf8(e.what())));
        return;
    }
    m_delegate.appcastLoaded();
    const auto best = AppcastFeed::bestUpdate(items, m_configuration.currentVersion);
    if (!best) {
        if (m_userInitiated && m_ui.showUpToDate)
            m_ui.showUpToDate();
        // Having no update also ends as an aborted cycle. Its code keeps abortCycle from showing a
        // failure after the up-to-date message.
        abortCycle(UpdaterErrors::make(UpdaterErrors::noUpdate, QStringLiteral("UpdaterError"),
                                       QStringLiteral("No update is available.")));
        return;
    }
    // With build 12 staged, a feed offering 12 or 11 goes straight to the offer, while 13 is
    // downloaded and takes the staged build's place.
    if (m_staged && AppcastFeed::compareVersions(m_staged->version, best->version) >= 0) {
        // Already downloaded and verified: only the installation is left.
        m_delegate.validUpdateFound();
        offerInstall();
        return;
    }
    // The setting holds back background checks only. A check the user asked for downloads
    // regardless.
    if (!m_userInitiated && !automaticallyDownloadsUpdates()) {
        qCInfo(KestraneLog::updates(), "Update available; automatic downloads are off; version=%s",
               qPrintable(best->version));
        endCycle(std::nullopt);
        return;
    }
    m_delegate.validUpdateFound();
    download(*best);
}

QString AppcastUpdaterBackend::downloadPath(const AppcastItem& item) const
{
    // The version comes from the feed and may hold "/" or other characters unfit for a file name.
    // The first 16 hex digits of its hash give a fixed-length plain name, and the same version
    // maps to the same file, which the next download truncates.
    return m_configuration.downloadFolder + QStringLiteral("/update-") + QString::fromLatin1(QCryptographicHash::hash(item.version.toUtf8(), QCryptographicHash::Sha256).toHex().left(16))
        + QStringLiteral(".tar.gz");
}

void AppcastUpdaterBackend::download(const AppcastItem& item)
{
    // Copied, because the callbacks of the download and of the later steps read it long after the
    // caller's item is gone. endCycle clears it.
    m_candidate = item;
    m_delegate.willDownloadUpdate();
    QDir().mkpath(m_configuration.downloadFolder);
    m_downloadFile = std::make_unique<QFile>(downloadPath(item));
    if (!m_downloadFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failDownload(AppcastUpdaterBackendDetail::downloadFailure(QStringLiteral("The download cannot be stored.")));
        return;
    }
    m_downloadedBytes = 0;
    QNetworkRequest request(item.downloadURL);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    auto* reply = m_network->get(request);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        // No file means the download has already been given up, and m_candidate has been cleared
        // with it.
        if (!m_downloadFile)
            return;
        const QByteArray chunk = reply->readAll();
        m_downloadedBytes += chunk.size();
        // More than announced can never verify: stop reading at once.
        if (m_downloadedBytes > m_candidate->length) {
            // Aborting makes the reply emit finished, so downloadArrived reports the failure. The
            // count stays above the announced length, which is how it recognises this case.
            reply->abort();
            return;
        }
        m_downloadFile->write(chunk);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { downloadArrived(reply); });
}

void AppcastUpdaterBackend::downloadArrived(QNetworkReply* reply)
{
    reply->deleteLater();
    // The failure was already reported when the file was dropped; going on would end the cycle a
    // second time.
    if (!m_downloadFile)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Bytes may still wait in the reply without a last readyRead. They go through the same limit
    // as the chunks before them.
    if (m_downloadedBytes <= m_candidate->length && reply->bytesAvailable() > 0) {
        const QByteArray rest = reply->readAll();
        m_downloadedBytes += rest.size();
        if (m_downloadedBytes <= m_candidate->length)
            m_downloadFile->write(rest);
    }
    // QFile buffers its writes, so a full disk may show only here. The result is kept, since it is
    // judged after the file is closed.
    const bool written = m_downloadFile->flush();
    m_downloadFile->close();
    // Tested before the reply's error, because an aborted reply also carries an error and would
    // otherwise be reported as a failed download.
    if (m_downloadedBytes > m_candidate->length) {
        failDownload(AppcastUpdaterBackendDetail::verificationFailure(
            QStringLiteral("The download is longer than the feed announced.")));
        return;
    }
    if (reply->error() != QNetworkReply::NoError || status != 200 || !written) {
        failDownload(AppcastUpdaterBackendDetail::downloadFailure(
            QStringLiteral("The update could not be downloaded (status %1).").arg(status)));
        return;
    }
    // Catches a short file: of 1000 announced bytes, 999 end here and 1001 in the test further up.
    if (m_downloadedBytes != m_candidate->length) {
        failDownload(AppcastUpdaterBackendDetail::verificationFailure(
            QStringLiteral("The download's length does not match the feed.")));
        return;
    }
    verifyDownload();
}

void AppcastUpdaterBackend::verifyDownload()
{
    // Hashing a large archive stays off the main thread.
    QPointer<AppcastUpdaterBackend> self(this);
    // Everything the worker needs is copied here, so it touches no member of this object. The
    // pointer to this object is looked at only back on the main thread, where the object may have
    // been destroyed in the meantime.
    const QString path = m_downloadFile->fileName();
    const QString key = m_configuration.publicKeyBase64;
    const QString signature = m_candidate->edSignature;
    QThreadPool::globalInstance()->start([self, path, key, signature] {
        QFile file(path);
        const bool verified =
            file.open(QIODevice::ReadOnly) && UpdateSignature::verify(key, signature, file.readAll());
        // Posted to the application object and not to this one, which may no longer exist when the
        // hashing is done.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, verified] {
                if (!self || !self->m_downloadFile)
                    return;
                if (!verified) {
                    self->failDownload(AppcastUpdaterBackendDetail::verificationFailure(
                        QStringLiteral("The update's signature does not verify.")));
                    return;
                }
                self->m_delegate.didDownloadUpdate();
                self->unpack();
            },
            Qt::QueuedConnection);
    });
}

QString AppcastUpdaterBackend::stagingFolder() const
{
    // Beside the installed bundle, on its file system, so that the swap is one rename.
    const QFileInfo bundle(m_configuration.bundlePath);
    // For "/opt/Kestrane.app" this is "/opt/.Kestrane.app.update".
    return bundle.absolutePath() + QStringLiteral("/.") + bundle.fileName() + QStringLiteral(".update");
}

void AppcastUpdaterBackend::unpack()
{
    m_delegate.willExtractUpdate();
    const QString staging = stagingFolder();
    // An earlier staged build lies in this same folder and goes with it. m_staged must be cleared
    // together with it, or quitting would try to swap in a folder that is gone.
    QDir(staging).removeRecursively();
    m_staged.reset();
    if (!QDir().mkpath(staging)) {
        abortCycle(AppcastUpdaterBackendDetail::extractionFailure(QStringLiteral("No room to unpack the update.")));
        return;
    }
    auto* tar = new QProcess(this);
    tar->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Covers each tar that did start, including one that crashed, which arrives here with an exit
    // status other than NormalExit.
    connect(tar, &QProcess::finished, this, [this, tar](int code, QProcess::ExitStatus exitStatus) {
        tar->deleteLater();
        if (exitStatus != QProcess::NormalExit || code != 0) {
            QDir(stagingFolder()).removeRecursively();
            abortCycle(AppcastUpdaterBackendDetail::extractionFailure(QStringLiteral("The update could not be unpacked.")));
            return;
        }
        stage();
    });
    // A process that fails to start emits no finished signal, so this case must end the cycle
    // itself. The other errors are left to the finished handler, or the cycle would end twice.
    connect(tar, &QProcess::errorOccurred, this, [this, tar](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        tar->deleteLater();
        abortCycle(AppcastUpdaterBackendDetail::extractionFailure(QStringLiteral("tar is not available.")));
    });
    // The unpacked files belong to the user running the program, even where tar would by default
    // restore the owners stored in the archive.
    tar->start(QStringLiteral("tar"), {QStringLiteral("-xzf"), m_downloadFile->fileName(), QStringLiteral("-C"), staging,
                                       QStringLiteral("--no-same-owner")});
}

void AppcastUpdaterBackend::stage()
{
    const auto unpacked = AppcastUpdaterBackendDetail::unpackedBundle(stagingFolder());
    const auto bundle = unpacked ? std::optional(KestranePlatform::ApplicationBundle::containing(
                                       *unpacked + QLatin1Char('/') + m_configuration.executableInBundle))
                                 : std::nullopt;
    // The signature covers the archive but not the feed's fields. Comparing the version inside the
    // bundle with the announced one refuses a genuinely signed build 10 that the feed lists as 12.
    const bool matches = bundle && bundle->identifier() == m_configuration.bundleIdentifier
        && bundle->infoString(QStringLiteral("CFBundleVersion")) == m_candidate->version
        && QFileInfo(*unpacked + QLatin1Char('/') + m_configuration.executableInBundle).isFile();
    // The archive is of no use after unpacking, whatever the outcome. With the pointer cleared,
    // abortCycle finds no file left to remove.
    QFile::remove(m_downloadFile->fileName());
    m_downloadFile.reset();
    if (!matches) {
        QDir(stagingFolder()).removeRecursively();
        abortCycle(AppcastUpdaterBackendDetail::extractionFailure(
            QStringLiteral("The update is not a build of this application.")));
        return;
    }
    // Must come before offerInstall, which reads m_staged and whose endCycle clears m_candidate.
    m_staged = m_candidate;
    m_stagedBundlePath = *unpacked;
    m_installed = false;
    m_delegate.didExtractUpdate();
    offerInstall();
}

void AppcastUpdaterBackend::offerInstall()
{
    QPointer<AppcastUpdaterBackend> self(this);
    // The delegate may keep this callback and call it much later, hence the guarded pointer.
    m_delegate.willInstallUpdateOnQuit([self] {
        if (self)
            self->relaunchIntoUpdate();
    });
    // Read before endCycle, which resets the flag. The cycle ends ahead of the question, so an
    // open dialog does not keep checks disabled.
    const bool userInitiated = m_userInitiated;
    endCycle(std::nullopt);
    if (!userInitiated || !m_ui.askInstallNow || !m_ui.askInstallNow(*m_staged))
        return;
    auto relaunch = [self] {
        if (self)
            self->relaunchIntoUpdate();
    };
    // A delegate that postpones holds the callback and runs it when ready; otherwise the relaunch
    // happens right away.
    if (!m_delegate.shouldPostponeRelaunch(relaunch))
        relaunch();
}

void AppcastUpdaterBackend::relaunchIntoUpdate()
{
    // The quit callback and the postponed one can both arrive, and only the first may swap. A
    // second swap would bring the old build back.
    if (!m_staged || m_installed)
        return;
    m_delegate.willInstallUpdate();
    if (!installStagedUpdate()) {
        if (m_ui.showFailure)
            m_ui.showFailure(QStringLiteral("The update could not be installed."));
        return;
    }
    // The path is unchanged by the swap, so it now leads to the new build's executable. The
    // waiting process is started before quit, since it needs this process to watch.
    if (m_ui.relaunch)
        m_ui.relaunch(m_configuration.bundlePath + QLatin1Char('/') + m_configuration.executableInBundle);
    if (m_ui.quit)
        m_ui.quit();
}

bool AppcastUpdaterBackend::exchangeFolders(const QString& first, const QString& second, QString* error)
{
    const QByteArray a = QFile::encodeName(first);
    const QByteArray b = QFile::encodeName(second);
    // Both paths must exist and lie on one file system. The kernel swaps the two names in one
    // step, so at no moment is the bundle path missing or half replaced.
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool AppcastUpdaterBackend::installStagedUpdate()
{
    if (!m_staged || m_installed)
        return false;
    QString error;
    if (!QFileInfo(m_configuration.bundlePath).isDir()
        || !exchangeFolders(m_stagedBundlePath, m_configuration.bundlePath, &error)) {
        // An empty error here means that the bundle path is not a folder and no swap was tried.
        qCCritical(KestraneLog::updates(), "Update installation failed; error=%s", qPrintable(error));
        return false;
    }
    // m_staged keeps its value as a record of what was installed, so this flag alone marks the
    // swap as done.
    m_installed = true;
    // The old build now sits in the staging folder.
    QDir(stagingFolder()).removeRecursively();
    qCInfo(KestraneLog::updates(), "Update installed; version=%s", qPrintable(m_staged->version));
    return true;
}

void AppcastUpdaterBackend::failDownload(const UpdaterError& error)
{
    // Drops the partial or rejected file, so that no later step can take it for a finished
    // download.
    if (m_downloadFile) {
        m_downloadFile->close();
        m_downloadFile->remove();
        m_downloadFile.reset();
    }
    if (m_userInitiated && m_ui.showFailure)
        m_ui.showFailure(error.message);
    // Differs from abortCycle in the delegate call: downloadFailed for errors from storing,
    // fetching or verifying the archive, updateCycleAborted for the feed and unpacking steps.
    m_delegate.downloadFailed(error);
    endCycle(error);
}

void AppcastUpdaterBackend::abortCycle(const UpdaterError& error)
{
    if (m_downloadFile) {
        m_downloadFile->close();
        m_downloadFile->remove();
        m_downloadFile.reset();
    }
    if (m_userInitiated && m_ui.showFailure && error.code != UpdaterErrors::noUpdate)
        m_ui.showFailure(error.message);
    m_delegate.updateCycleAborted(error);
    endCycle(error);
}

void AppcastUpdaterBackend::endCycle(const std::optional<UpdaterError>& error)
{
    // The state is cleared before the delegate hears of the end, so from its callback
    // canCheckForUpdates() is already true. The error is empty when the cycle ended with an offer
    // or with an update left undownloaded.
    m_userInitiated = false;
    m_candidate.reset();
    setCycleRunning(false);
    m_delegate.updateCycleFinished(error);
    scheduleNextCheck();
    emit cycleEnded();
}

} // namespace KestraneMac
