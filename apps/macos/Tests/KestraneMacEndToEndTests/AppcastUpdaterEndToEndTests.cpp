// The real updater against the built local service: it finds, downloads and
// verifies the signed test build, refuses tampered downloads, and swaps the
// verified build into a copy of the bundle on a safe quit.
#include <KestraneMacTestSupport/APITestSupport.h>

#include <KestraneMac/Updates/AppcastUpdaterBackend.h>
#include <KestraneMac/Updates/KestraneUpdateCoordinator.h>

#include <KestranePlatform/ApplicationBundle.h>

#include <KestraneTestSupport/EventTimeout.h>
#include <KestraneTestSupport/LocalPicture.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QDir>
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace AppcastUpdaterEndToEndTests {

using KestraneMac::AppcastUpdaterBackend;
using KestraneMac::KestraneUpdateChannel;
using KestraneMac::KestraneUpdateCoordinator;
using KestraneMac::KestraneUpdateStatus;

// Drives a real update coordinator and backend through whole update cycles, with only the dialogs,
// the relaunch and the quit replaced by recorders. The fixture lays out a version 3 bundle in a
// temporary folder, posts builds to the local service, and then makes a coordinator whose backend
// is pointed at those folders. Tests publish and store settings first, make the coordinator
// second, then wait on the event loop for the cycle to end. Results are read from three places:
// the coordinator's status, the recorded callbacks, and the bundle on disk. The identifier below
// goes into the installed bundle, the published builds and the backend's configuration alike.
const QString updaterTestIdentifier = QStringLiteral("com.kestrane.mac.dev");

// The public key the build put into the test bundle's information.
QString updaterTestPublicKey()
{
    // The macro names a JSON file. If it can't be opened, or lacks the key, the result is an empty
    // string, which SetUp turns into a failure.
    QFile file(QStringLiteral(KESTRANE_TEST_BUNDLE_INFO));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("KestraneUpdatePublicEDKey")).toString();
}

// Holds one installed bundle, one service and one settings file per test. A test can go through
// several coordinators in turn, all working on that same bundle.
class AppcastUpdaterEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a build without a key
        // fails here and not as a puzzling verification error later.
        ASSERT_FALSE(updaterTestPublicKey().isEmpty());
        service = KestraneMacTests::localService(data.path());
        ASSERT_TRUE(service->start());
        // Set before a coordinator is made and removed in TearDown, so that the address of a
        // stopped service doesn't stay in the process for later tests.
        qputenv("KESTRANE_UPDATE_BASE_URL", service->url().toString().toUtf8());
        // The installed build: version 3, with a file of its own.
        bundlePath = apps.filePath(QStringLiteral("Kestrane.app"));
        QDir().mkpath(bundlePath + QStringLiteral("/Contents/MacOS"));
        // The version here has to agree with currentVersion in makeCoordinator: this one is what
        // installedVersion reads back from disk, the other is what the backend is told it is
        // running.
        writeFile(bundlePath + QStringLiteral("/Contents/Info.json"),
                  QJsonDocument(QJsonObject{{QStringLiteral("CFBundleIdentifier"), updaterTestIdentifier},
                                            {QStringLiteral("CFBundleVersion"), QStringLiteral("3")}})
                      .toJson());
        writeFile(bundlePath + QStringLiteral("/Contents/MacOS/KestraneMac"), "old build");
        // Exists in the old build alone. Gone after an install, it shows that the bundle was
        // replaced as a whole and not written over file by file; still there, it shows that the
        // old build was left alone.
        writeFile(bundlePath + QStringLiteral("/Contents/old-marker"), "old");
        settings = std::make_unique<QSettings>(data.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    }
    void TearDown() override { qunsetenv("KESTRANE_UPDATE_BASE_URL"); }

    // The parent folder must already exist. A failed assertion returns from this helper only, so
    // the caller carries on.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Posts one build to the service's control path and waits until it is accepted. The channel
    // must match the one the coordinator is made with. An empty shortVersion becomes "1." plus the
    // version, so "4" is published as "1.4"; an empty tamper leaves that key out of the request
    // altogether.
    void publish(const QString& version, const QString& tamper = {}, const QString& shortVersion = {})
    {
        QJsonObject body{{QStringLiteral("channel"), QStringLiteral("dev")},
                         {QStringLiteral("version"), version},
                         {QStringLiteral("shortVersionString"),
                          shortVersion.isEmpty() ? QStringLiteral("1.") + version : shortVersion},
                         {QStringLiteral("bundleIdentifier"), updaterTestIdentifier}};
        if (!tamper.isEmpty())
            body.insert(QStringLiteral("tamper"), tamper);
        // The leading slash replaces whatever path the service's URL has and keeps its host and
        // port.
        QNetworkRequest request(service->url().resolved(QUrl(QStringLiteral("/__local/updates"))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        std::unique_ptr<QNetworkReply> reply(network.post(request, QJsonDocument(body).toJson()));
        // Waiting this way runs the event loop, which the reply needs in order to finish.
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 20000));
        ASSERT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200) << reply->readAll().toStdString();
    }

    // A coordinator whose updater replaces the bundle copy; the dialogs answer as told.
    void makeCoordinator(bool scheduled = false)
    {
        // The closure reads the flag at each call, so a test can change `safe` after the
        // coordinator is made and the next question sees the new value.
        coordinator = std::make_unique<KestraneUpdateCoordinator>(
            KestraneUpdateChannel::dev, [this] { return safe; }, [this, scheduled](KestraneMac::UpdaterDelegate& delegate) {
                AppcastUpdaterBackend::Configuration configuration;
                configuration.bundlePath = bundlePath;
                configuration.bundleIdentifier = updaterTestIdentifier;
                configuration.currentVersion = QStringLiteral("3");
                configuration.publicKeyBase64 = updaterTestPublicKey();
                configuration.downloadFolder = downloads.path();
                // Handed over as a raw pointer: the fixture keeps ownership, and the settings must
                // outlive the backend.
                configuration.defaults = settings.get();
                configuration.scheduledChecks = scheduled;
                // Short enough for a scheduled check to come round within a test's wait; it
                // matters when scheduledChecks is on.
                configuration.checkInterval = std::chrono::milliseconds(100);
                AppcastUpdaterBackend::UserInterface ui;
                ui.showUpToDate = [this] { ++upToDateShown; };
                // The version is recorded before the answer is given, so offeredVersions counts
                // declined offers too and stays empty when no question was put.
                ui.askInstallNow = [this](const KestraneMac::AppcastItem& item) {
                    offeredVersions.push_back(item.version);
                    return askInstallNow ? askInstallNow(item) : installNow;
                };
                ui.showFailure = [this](const QString& message) { failures.push_back(message); };
                // Relaunch and quit are recorded and not carried out, since either would end or
                // duplicate the test process.
                ui.relaunch = [this](const QString& executable) { relaunched.push_back(executable); };
                ui.quit = [this] { ++quits; };
                auto made = std::make_unique<AppcastUpdaterBackend>(delegate, configuration, ui);
                // A borrowed pointer to what the coordinator is about to own. It dangles once the
                // coordinator is reset, until the next makeCoordinator sets it again.
                backend = made.get();
                return made;
            });
        coordinator->start();
        ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return coordinator->canCheckForUpdates(); }));
    }

    void checkAndWait()
    {
        coordinator->checkForUpdates();
        // Checked before the event loop runs again: the status has to change within the call
        // itself.
        ASSERT_EQ(coordinator->status(), KestraneUpdateStatus::checking);
        // Both sides must be done, the backend's cycle and the coordinator's readiness for another
        // check. Dialogs the backend shows run inside this wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !backend->isCycleRunning() && coordinator->canCheckForUpdates(); }, 20000));
    }

    // Read from the bundle on disk and not from the configuration, so it changes only when the
    // files do. A missing version gives an empty string.
    QString installedVersion() const
    {
        return KestranePlatform::ApplicationBundle::containing(bundlePath + QStringLiteral("/Contents/MacOS/KestraneMac"))
            .infoString(QStringLiteral("CFBundleVersion"))
            .value_or(QString());
    }
    // Hidden entries are counted as well, so a leftover dot file is noticed.
    bool downloadsEmpty() const { return QDir(downloads.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }
    // The staged build is looked for beside the bundle, under a hidden name made from the bundle's
    // own.
    bool stagingGone() const { return !QFileInfo::exists(apps.filePath(QStringLiteral(".Kestrane.app.update"))); }

    KestraneTestSupport::TemporaryFolder data;
    KestraneTestSupport::TemporaryFolder apps;
    KestraneTestSupport::TemporaryFolder downloads;
    std::unique_ptr<KestraneTestSupport::LocalServiceProcess> service;
    std::unique_ptr<QSettings> settings;
    QNetworkAccessManager network;
    QString bundlePath;
    bool safe = true;
    bool installNow = false;
    // Asks in place of the answer above when set.
    std::function<bool(const KestraneMac::AppcastItem&)> askInstallNow;
    int upToDateShown = 0;
    int quits = 0;
    std::vector<QString> offeredVersions;
    std::vector<QString> failures;
    std::vector<QString> relaunched;
    // Declared after the folders, the settings and the recorders, and so destroyed before them;
    // the backend's callbacks and its settings pointer stay valid until it is gone.
    std::unique_ptr<KestraneUpdateCoordinator> coordinator;
    AppcastUpdaterBackend* backend = nullptr;
};

TEST_F(AppcastUpdaterEndToEnd, NoNewerBuildLeavesTheStatusIdleAndSaysSo)
{
    // The same version as the installed one: equal does not count as newer.
    publish(QStringLiteral("3"));
    makeCoordinator();
    checkAndWait();
    EXPECT_EQ(coordinator->status(), KestraneUpdateStatus::idle);
    EXPECT_EQ(upToDateShown, 1);
    EXPECT_TRUE(failures.empty());
}

TEST_F(AppcastUpdaterEndToEnd, VerifiedUpdateIsStagedAndSwappedInOnASafeQuit)
{
    publish(QStringLiteral("4"));
    // Two builds are newer than 3. The check must settle on 5 and offer it once, passing over 4.
    publish(QStringLiteral("5"));
    makeCoordinator();
    checkAndWait();
    EXPECT_EQ(coordinator->status(), KestraneUpdateStatus::readyToInstall);
    ASSERT_TRUE(backend->hasStagedUpdate());
    EXPECT_EQ(backend->stagedUpdate()->version, QStringLiteral("5"));
    EXPECT_EQ(offeredVersions, std::vector<QString>{QStringLiteral("5")});
    EXPECT_TRUE(downloadsEmpty());
    EXPECT_EQ(installedVersion(), QStringLiteral("3"));

    // A safe quit: nothing is held, so the quit goes on and installs on the way out.
    EXPECT_FALSE(coordinator->resumePostponedRelaunchIfNeeded());
    // Plays the part of the quitting application. installNow is false here, so the offer was
    // declined and the build has waited in staging until this call.
    ASSERT_TRUE(backend->installStagedUpdate());
    EXPECT_EQ(installedVersion(), QStringLiteral("5"));
    EXPECT_FALSE(QFileInfo::exists(bundlePath + QStringLiteral("/Contents/old-marker")));
    // The old file was written as plain data without execute permission, so this also shows that
    // the new build's permissions survived unpacking.
    EXPECT_TRUE(QFileInfo(bundlePath + QStringLiteral("/Contents/MacOS/KestraneMac")).isExecutable());
    EXPECT_TRUE(stagingGone());
    EXPECT_TRUE(relaunched.empty());
    EXPECT_FALSE(backend->installStagedUpdate()); // once only
}

TEST_F(AppcastUpdaterEndToEnd, TamperedDownloadsAreNeverUnpackedNorInstalled)
{
    for (const QString& tamper : {QStringLiteral("content"), QStringLiteral("length")}) {
        SCOPED_TRACE(tamper.toStdString());
        publish(QStringLiteral("6"), tamper);
        makeCoordinator();
        checkAndWait();
        EXPECT_EQ(coordinator->status(), KestraneUpdateStatus::failed);
        EXPECT_FALSE(backend->hasStagedUpdate());
        EXPECT_TRUE(downloadsEmpty());
        EXPECT_TRUE(stagingGone());
        EXPECT_EQ(installedVersion(), QStringLiteral("3"));
        EXPECT_TRUE(QFileInfo::exists(bundlePath + QStringLiteral("/Contents/old-marker")));
        EXPECT_EQ(failures.size(), 1u);
        EXPECT_TRUE(offeredVersions.empty());
        // Both rounds share the fixture, so the message is cleared for the next count of one, and
        // the old coordinator goes before a new one is made.
        failures.clear();
        coordinator.reset();
    }
}

TEST_F(AppcastUpdaterEndToEnd, InstallNowWaitsForASafeQuitThenRelaunchesIntoTheUpdate)
{
    publish(QStringLiteral("7"));
    installNow = true;
    safe = false; // a capture records
    makeCoordinator();
    checkAndWait();
    EXPECT_EQ(coordinator->status(), KestraneUpdateStatus::waitingForSafeQuit);
    EXPECT_EQ(installedVersion(), QStringLiteral("3"));

    // False here means the relaunch stays held because `safe` is false; in the staged-update test
    // above, false means that nothing was held. The count of quits confirms that nothing went
    // ahead.
    EXPECT_FALSE(coordinator->resumePostponedRelaunchIfNeeded());
    EXPECT_EQ(quits, 0);

    safe = true;
    // True means that the held relaunch was carried out: the swap, the relaunch and one quit have
    // all happened by the time the call returns.
    EXPECT_TRUE(coordinator->resumePostponedRelaunchIfNeeded());
    EXPECT_EQ(coordinator->status(), KestraneUpdateStatus::readyToInstall);
    EXPECT_EQ(installedVersion(), QStringLiteral("7"));
    EXPECT_EQ(relaunched, std::vector<QString>{bundlePath + QStringLiteral("/Contents/MacOS/KestraneMac")});
    EXPECT_EQ(quits, 1);
}

TEST_F(AppcastUpdaterEndToEnd, AFailedSwapLeavesTheOldBuildAndTheStagedOneAlone)
{
    publish(QStringLiteral("8"));
    makeCoordinator();
    checkAndWait();
    ASSERT_TRUE(backend->hasStagedUpdate());
    // The installed bundle is gone (moved away by hand): nothing to exchange with.
    const QString aside = apps.filePath(QStringLiteral("Moved.app"));
    ASSERT_TRUE(QDir().rename(bundlePath, aside));
    EXPECT_FALSE(backend->installStagedUpdate());
    // The staged build must not be moved into the empty place either.
    EXPECT_FALSE(QFileInfo::exists(bundlePath));
    EXPECT_TRUE(QFileInfo::exists(aside + QStringLiteral("/Contents/old-marker")));
    ASSERT_TRUE(QDir().rename(aside, bundlePath));
    // The failed attempt did not use up the staged build, so the same call succeeds once the
    // bundle is back.
    EXPECT_TRUE(backend->installStagedUpdate());
    EXPECT_EQ(installedVersion(), QStringLiteral("8"));
}

TEST_F(AppcastUpdaterEndToEnd, ScheduledCheckDownloadsOnItsOwnWhenAutomaticDownloadsAreOn)
{
    publish(QStringLiteral("9"));
    // Stored before the coordinator is made, so the setting is in place for its first scheduled
    // check.
    settings->setValue(QStringLiteral("kestrane.updates.automaticallyDownloadsUpdates"), true);
    makeCoordinator(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->hasStagedUpdate(); }, 20000));
    EXPECT_EQ(coordinator->status(), KestraneUpdateStatus::readyToInstall);
    EXPECT_TRUE(offeredVersions.empty()); // no dialog for a check the user did not ask for
    EXPECT_TRUE(settings->value(QStringLiteral("kestrane.updates.lastCheckAt")).toDateTime().isValid());
}

TEST_F(AppcastUpdaterEndToEnd, ScheduledCheckOnlyNotesAnUpdateWhenAutomaticDownloadsAreOff)
{
    publish(QStringLiteral("9"));
    settings->setValue(QStringLiteral("kestrane.updates.automaticallyDownloadsUpdates"), false);
    makeCoordinator(true);
    // The stored time shows that a check has really taken place. Without this wait, the
    // expectations below would also hold before any check had begun.
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return settings->contains(QStringLiteral("kestrane.updates.lastCheckAt")); }));
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return !backend->isCycleRunning(); }));
    EXPECT_FALSE(backend->hasStagedUpdate());
    EXPECT_EQ(coordinator->status(), KestraneUpdateStatus::idle);
    EXPECT_FALSE(coordinator->automaticallyDownloadsUpdates());
}

// The version a feed names is shown as typed in the box that offers the
// update: markup in it is text, and a picture it names is never drawn.
TEST_F(AppcastUpdaterEndToEnd, UpdateReadyShowsTheFeedsVersionAsTypedAndDrawsNoPictureItNames)
{
    const KestraneTestSupport::LocalPicture picture;
    ASSERT_TRUE(picture.isValid());
    // The defaults differ from the values expected below, so a field that was not filled in fails
    // the test. For pictureDrawn, -1 means that the label was not found, while 0 means that it was
    // found and nothing was drawn.
    struct Shown {
        Qt::TextFormat format = Qt::AutoText;
        QString title;
        QString text;
        int pictureDrawn = -1;
        bool yesIsDefault = false;
    };
    std::vector<Shown> shown;
    QMessageBox::StandardButton answer = QMessageBox::No;
    // The box runs its own loop: it is found and answered from inside it.
    QTimer watch;
    watch.setInterval(10);
    // Fires inside the box's own loop while checkAndWait is still waiting. Everything is copied
    // before the click, because the click closes the box; returning at once avoids going on
    // through a list of widgets that may have changed.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            // The object name Qt gives to the label that holds a message box's text.
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            shown.push_back({box->textFormat(), box->windowTitle(), box->text(),
                             label ? picture.pixelsDrawnIn(*label) : -1,
                             box->defaultButton() == static_cast<QPushButton*>(box->button(QMessageBox::Yes))});
            box->button(answer)->click();
            return;
        }
    });
    // Takes the real dialog for this one question; the other callbacks stay recorders.
    askInstallNow = AppcastUpdaterBackend::dialogUserInterface().askInstallNow;
    // One check the user asks for, answering the one box it shows.
    const auto checkAnswering = [&] {
        shown.clear();
        makeCoordinator();
        watch.start();
        checkAndWait();
        watch.stop();
        // Exactly one box must have appeared. Callers assert this before they use shown.front(),
        // which needs a non-empty list.
        return shown.size() == 1;
    };
    int version = 10;
    for (const auto& [kind, address] : picture.addresses()) {
        SCOPED_TRACE(kind);
        const QString shortVersion = QStringLiteral("2 <img src=\"%1\"> beta").arg(address);
        // Counted up before use, so the first round publishes 11 and the next 12. Each round's
        // build is newer than both the installed 3 and the one before it.
        publish(QString::number(++version), {}, shortVersion);
        ASSERT_TRUE(checkAnswering());
        EXPECT_EQ(shown.front().title, QStringLiteral("Update Ready"));
        EXPECT_EQ(shown.front().format, Qt::PlainText);
        EXPECT_EQ(shown.front().text.toStdString(),
                  QStringLiteral("Kestrane %1 is ready to install. Install it and relaunch now, or later when you quit?")
                      .arg(shortVersion)
                      .toStdString());
        EXPECT_EQ(shown.front().pictureDrawn, 0) << "nothing of the picture is drawn";
        EXPECT_TRUE(shown.front().yesIsDefault);
        // "No" installs on quit only.
        EXPECT_EQ(coordinator->status(), KestraneUpdateStatus::readyToInstall);
        EXPECT_TRUE(relaunched.empty());
        EXPECT_EQ(quits, 0);
        coordinator.reset();
    }

    // "Yes" installs and relaunches at once.
    answer = QMessageBox::Yes;
    publish(QString::number(++version));
    ASSERT_TRUE(checkAnswering());
    EXPECT_EQ(installedVersion(), QString::number(version));
    // The rounds answered "No" left both counts at zero, so these come from this answer alone.
    // `safe` is still true, so the install does not wait.
    EXPECT_EQ(relaunched.size(), 1u);
    EXPECT_EQ(quits, 1);
}

} // namespace AppcastUpdaterEndToEndTests
