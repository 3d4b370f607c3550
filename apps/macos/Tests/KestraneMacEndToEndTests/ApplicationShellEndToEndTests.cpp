// The application as main() builds it, against the built local service: the
// sign-in window, signing in, a quit refused while a capture records (on
// PulseAudio null sinks) and signing out. Then the built executable: counted
// as running by the built Chrome helper, and a second start handing a share
// link to it and ending with 0.
#include <KestraneMacTestSupport/APITestSupport.h>
#include <KestraneMacTestSupport/CapabilityTestSupport.h>
#include <KestraneMacTestSupport/ShellTestSupport.h>

#include <KestraneMac/Shell/DesktopPanelBridge.h>
#include <KestraneMac/Shell/KestraneAppDelegate.h>
#include <KestraneMac/Shell/KestraneApplicationGraph.h>
#include <KestraneMac/Shell/KestraneApplicationShell.h>
#include <KestraneMac/Shell/KestraneMainWindow.h>
#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Capture/LiveMeetingTranscriptionRecords.h>
#include <KestraneMac/Capture/MicrophoneRecorder.h>
#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailView.h>
#include <KestraneMac/Views/ArtifactDetail/PendingCaptureDetail.h>
#include <KestraneMac/Views/DesktopShell/DesktopShellView.h>
#include <KestraneMac/Views/DesktopShell/FeedWorkspace.h>
#include <KestraneMac/Views/DesktopShell/TasksWorkspace.h>
#include <KestraneMac/Views/DocumentsWorkspace/DocumentsWorkspace.h>

#include <KestraneMeetBridgeCore/DistributedNotification.h>
#include <KestraneMeetBridgeCore/KestraneMeetBridgeContract.h>
#include <KestraneMeetBridgeCore/NativeMeetMessage.h>
#include <KestranePlatform/ProcessActivity.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/StartupDeferral.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/HelperProcess.h>
#include <KestraneTestSupport/PrivateSessionBus.h>
#include <KestraneTestSupport/PulseAudioTestSound.h>
#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QDBusConnection>
#include <QLabel>
#include <QLineEdit>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

namespace ApplicationShellEndToEndTests {

using KestraneTestSupport::runTask;

template <class Condition>
bool shellEndToEndWait(Condition condition, int milliseconds = 10000)
{
    return QTest::qWaitFor(condition, milliseconds);
}

TEST(ApplicationShellEndToEnd, SignsInRefusesToQuitWhileRecordingAndSignsOut)
{
    KestraneTestSupport::TemporaryFolder data;
    auto service = KestraneMacTests::localService(data.path());
    ASSERT_TRUE(service->start());
    ShellTestSupport::ShellTestRig rig(QStringLiteral("shell"), QStringLiteral("Shell Test Mic"));
    ASSERT_TRUE(rig.microphoneSink.isLoaded());
    int hostInstalls = 0;
    auto options = rig.options(service->url(), QStringLiteral("com.kestrane.mac.test.shell"));
    options.graph.installNativeHost = [&] { ++hostInstalls; };
    int terminations = 0;
    {
        KestraneMac::KestraneApplicationShell shell(std::move(options));
        // The host manifest is written once, after everything else was built.
        EXPECT_EQ(hostInstalls, 1);
        EXPECT_EQ(shell.graph().displayName(), QStringLiteral("Kestrane Dev"));
        shell.delegate().terminate = [&] { ++terminations; };
        KestraneMac::MacAppModel& model = shell.model();
        KestraneMac::KestraneMainWindow& window = shell.mainWindow();

        // The sign-in window.
        shell.launch();
        EXPECT_TRUE(window.isVisible());
        ASSERT_TRUE(shellEndToEndWait([&] { return !model.isBootstrapping(); }));
        EXPECT_EQ(window.rootView()->currentWidget(), window.rootView()->loginView());
        // Without a tray the status menu opens from the Window menu.
        EXPECT_TRUE(window.statusMenuAction()->isVisible());

        // Signing in through the sign-in window.
        QWidget* login = window.rootView()->loginView();
        EXPECT_EQ(login->objectName(), QStringLiteral("login"));
        EXPECT_TRUE(window.grab().save(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("main-window-sign-in.png"))));
        QTest::keyClicks(login->findChild<QLineEdit*>(QStringLiteral("login.email")), QStringLiteral("local@kestrane.test"));
        QTest::keyClicks(login->findChild<QLineEdit*>(QStringLiteral("login.password")), service->initialPassword());
        login->findChild<QPushButton*>(QStringLiteral("login.signIn"))->click();
        ASSERT_TRUE(shellEndToEndWait([&] { return model.isAuthenticated(); }));
        // Signed in, with no capture on either side: the status is kept once.
        QSignalSpy statusChanges(&model, &KestraneMac::MacAppModel::liveMeetingTranscriptionStatusChanged);
        KestraneMac::applyLiveTranscriptionStatus(model, KestraneMac::LiveMeetingTranscriptionStatus::connecting);
        KestraneMac::applyLiveTranscriptionStatus(model, KestraneMac::LiveMeetingTranscriptionStatus::connecting);
        EXPECT_EQ(model.liveMeetingTranscriptionStatus(), KestraneMac::LiveMeetingTranscriptionStatus::connecting);
        EXPECT_EQ(statusChanges.count(), 1);
        // The shell shows once the sign-in's first load is in; the hidden
        // sign-in view keeps no password then.
        ASSERT_TRUE(shellEndToEndWait([&] { return !model.isSigningIn(); }));
        ASSERT_NE(window.rootView()->desktopShell(), nullptr);
        auto* shellView = qobject_cast<KestraneMac::DesktopShellView*>(window.rootView()->desktopShell());
        ASSERT_NE(shellView, nullptr);
        EXPECT_EQ(window.rootView()->currentWidget(), window.rootView()->desktopShell());
        EXPECT_TRUE(login->findChild<QLineEdit*>(QStringLiteral("login.password"))->text().isEmpty());
        // The feed shows the notes beside a note's page; the footer names the account once its profile is in.
        EXPECT_EQ(shellView->workspace()->objectName(), QStringLiteral("feed.workspace"));
        ASSERT_TRUE(shellEndToEndWait([&] { return model.profile().has_value(); }));
        ASSERT_TRUE(shellEndToEndWait([&] {
            return window.findChild<QLabel*>(QStringLiteral("sidebar.footer.name"))->text() == model.profile()->name;
        }));
        EXPECT_TRUE(window.grab().save(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("main-window-signed-in.png"))));

        // The sidebar turns the window to the assistant, which starts, and back.
        const auto row = [&](const char* name) {
            return window.findChild<QAbstractButton*>(QStringLiteral("sidebar.destination.") + QLatin1String(name));
        };
        row("assistant")->click();
        QPointer<QWidget> assistant = shellView->workspace();
        ASSERT_NE(assistant, nullptr);
        EXPECT_EQ(assistant->objectName(), QStringLiteral("assistantWorkspace"));
        ASSERT_TRUE(shellEndToEndWait([&] {
            const QWidget* list = assistant->findChild<QWidget*>(QStringLiteral("assistantChatsEmptyText"));
            return !shell.graph().assistant().isLoading() && list && list->isVisibleTo(&window);
        }));
        row("feed")->click();
        EXPECT_EQ(shellView->workspace()->objectName(), QStringLiteral("feed.workspace"));
        EXPECT_TRUE(shellEndToEndWait([&] { return assistant.isNull(); }));

        // The shell at each destination, for review; projects through the seeded project's row.
        const auto saveShell = [&](const QString& name) {
            QCoreApplication::processEvents();
            EXPECT_TRUE(window.grab().save(QDir(QCoreApplication::applicationDirPath()).filePath(name)));
        };
        for (const char* destination : {"feed", "calendar", "phone", "tasks", "documents", "assistant", "settings"}) {
            row(destination)->click();
            EXPECT_EQ(KestraneMac::rawValue(model.destination()), QLatin1String(destination));
            saveShell(QStringLiteral("desktop-shell-%1.png").arg(QLatin1String(destination)));
        }
        ASSERT_TRUE(shellEndToEndWait([&] { return !model.projects().empty(); }));
        const QString projectRow = QStringLiteral("sidebar.project.") + model.projects().front().projectId;
        ASSERT_TRUE(shellEndToEndWait([&] { return window.findChild<QAbstractButton*>(projectRow) != nullptr; }));
        window.findChild<QAbstractButton*>(projectRow)->click();
        EXPECT_EQ(model.destination(), KestraneMac::DesktopDestination::projects);
        EXPECT_EQ(shellView->workspace()->objectName(), QStringLiteral("project.workspace"));
        saveShell(QStringLiteral("desktop-shell-projects.png"));
        row("feed")->click();

        // A capture started as the new-capture sheet starts it shows the meeting workspace in place of the shell.
        ASSERT_TRUE(shellEndToEndWait([&] { return model.artifactAccountID().has_value(); }));
        model.presentCapture(KestraneMac::CaptureMode::microphone);
        runTask(model.startConfiguredCapture());
        ASSERT_TRUE(shell.graph().capture().phase().is<KestraneMac::CapturePhase::Recording>());
        EXPECT_FALSE(model.isCapturePresented());
        QPointer<QWidget> meeting = window.rootView()->meetingWorkspace();
        ASSERT_NE(meeting, nullptr);
        EXPECT_EQ(window.rootView()->desktopShell(), nullptr);
        EXPECT_EQ(meeting->objectName(), QStringLiteral("meetingWorkspace"));
        EXPECT_TRUE(meeting->isVisibleTo(&window));
        meeting->findChild<QAbstractButton*>(QStringLiteral("meetingWorkspace.pause"))->click();
        ASSERT_TRUE(shellEndToEndWait([&] { return shell.graph().capture().phase().is<KestraneMac::CapturePhase::Paused>(); }));
        meeting->findChild<QAbstractButton*>(QStringLiteral("meetingWorkspace.pause"))->click();
        ASSERT_TRUE(shellEndToEndWait([&] { return shell.graph().capture().phase().is<KestraneMac::CapturePhase::Recording>(); }));
        EXPECT_TRUE(window.grab().save(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("main-window-meeting-workspace.png"))));
        // Back leaves the capture running; the sidebar leads back to it.
        meeting->findChild<QAbstractButton*>(QStringLiteral("meetingWorkspace.back"))->click();
        EXPECT_FALSE(model.isMeetingWorkspacePresented());
        EXPECT_TRUE(shellEndToEndWait([&] { return meeting.isNull(); }));
        ASSERT_TRUE(shell.graph().capture().phase().is<KestraneMac::CapturePhase::Recording>());
        ASSERT_NE(window.rootView()->desktopShell(), nullptr);
        auto* returnRow = window.findChild<QAbstractButton*>(QStringLiteral("sidebar.returnToLiveMeeting"));
        ASSERT_NE(returnRow, nullptr);
        EXPECT_TRUE(returnRow->isVisibleTo(&window));
        auto* captureButton = window.findChild<QAbstractButton*>(QStringLiteral("sidebar.capture"));
        EXPECT_EQ(captureButton->accessibleName(), QStringLiteral("View live capture, Voice note"));
        EXPECT_TRUE(window.grab().save(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("main-window-live-capture.png"))));
        returnRow->click();
        EXPECT_TRUE(model.isMeetingWorkspacePresented());
        meeting = window.rootView()->meetingWorkspace();
        ASSERT_NE(meeting, nullptr);
        meeting->findChild<QAbstractButton*>(QStringLiteral("meetingWorkspace.back"))->click();
        EXPECT_TRUE(shellEndToEndWait([&] { return meeting.isNull(); }));

        // A capture records: every quit is refused and explained.
        EXPECT_FALSE(model.terminationSafety().canTerminateSafely());
        window.hide();
        window.quitAction()->trigger();
        EXPECT_EQ(terminations, 0);
        EXPECT_TRUE(window.isVisible());
        ASSERT_TRUE(model.alertMessage().has_value());
        EXPECT_EQ(*model.alertMessage(), QStringLiteral("Finish or discard the current capture before quitting Kestrane."));
        EXPECT_TRUE(window.generalAlert()->isVisible());
        EXPECT_EQ(window.newCaptureAction()->text(), QStringLiteral("View Live Capture"));
        window.generalAlert()->findChild<QPushButton*>(QStringLiteral("generalAlert.ok"))->click();
        runTask(model.cancelCapture());
        EXPECT_TRUE(model.terminationSafety().canTerminateSafely());
        // With nothing recording the sidebar offers a new capture again.
        captureButton = window.findChild<QAbstractButton*>(QStringLiteral("sidebar.capture"));
        EXPECT_EQ(captureButton->accessibleName(), QStringLiteral("New capture"));
        EXPECT_FALSE(window.findChild<QAbstractButton*>(QStringLiteral("sidebar.returnToLiveMeeting"))->isVisibleTo(&window));

        // Sign out from the settings.
        window.findChild<QAbstractButton*>(QStringLiteral("sidebar.destination.settings"))->click();
        window.findChild<QPushButton*>(QStringLiteral("settings.account.sign-out"))->click();
        ASSERT_TRUE(shellEndToEndWait([&] { return !model.isAuthenticated(); }));
        EXPECT_EQ(window.rootView()->currentWidget(), window.rootView()->loginView());
        EXPECT_EQ(window.rootView()->desktopShell(), nullptr);
        // Nothing of the account that signed out stays in the fields.
        EXPECT_TRUE(login->findChild<QLineEdit*>(QStringLiteral("login.email"))->text().isEmpty());
        EXPECT_TRUE(login->findChild<QLineEdit*>(QStringLiteral("login.password"))->text().isEmpty());

        // Idle and signed out: the quit goes through.
        window.quitAction()->trigger();
        EXPECT_EQ(terminations, 1);
    }
    // Signed in all along: the service refused none of the application's requests.
    for (const QByteArray& line : service->log().split('\n')) {
        if (line.contains("status=401"))
            ADD_FAILURE() << line.toStdString();
    }
}

// The service's answer to a control request.
QByteArray shellEndToEndControl(KestraneMac::MacAppModel& model, const QString& path, const QByteArray& body)
{
    return runTask(model.api().requestData(path, "POST", body, KestraneMac::APIRequestOptions().withoutAuthorization()));
}

// A first sign-in with the service's sample notes, driven through the main
// window by object names as a user drives it: a note opens beside the feed, a
// task is ticked, a document is uploaded and deleted after its confirmation,
// the assistant answers, settings name the build and the service, and Sign Out
// returns to the sign-in screen. What the window shows is checked against
// what the service then holds.
TEST(ApplicationShellEndToEnd, AFirstSignInTicksATaskFilesADocumentAsksTheAssistantAndSignsOut)
{
    KestraneTestSupport::TemporaryFolder data;
    auto service = KestraneMacTests::localService(data.path());
    service->setExtraArguments({QStringLiteral("--living-captures"), QStringLiteral("off"), QStringLiteral("--sample-notes"),
                                QStringLiteral("on")});
    ASSERT_TRUE(service->start());
    // The version line names the service the build talks to.
    const QByteArray previousBaseURL = qgetenv("KESTRANE_API_BASE_URL");
    const bool hadBaseURL = qEnvironmentVariableIsSet("KESTRANE_API_BASE_URL");
    qputenv("KESTRANE_API_BASE_URL", service->url().toString().toUtf8());
    const auto restoreBaseURL = qScopeGuard([&] {
        if (hadBaseURL)
            qputenv("KESTRANE_API_BASE_URL", previousBaseURL);
        else
            qunsetenv("KESTRANE_API_BASE_URL");
    });
    ShellTestSupport::ShellTestRig rig(QStringLiteral("shell-flow"), QStringLiteral("Shell Flow Test Mic"));
    KestraneMac::KestraneApplicationShell shell(rig.options(service->url(), QStringLiteral("com.kestrane.mac.test.shell-flow")));
    ASSERT_TRUE(ShellTestSupport::ShellTestRig::launchSignedIn(shell, service->initialPassword()));
    KestraneMac::MacAppModel& model = shell.model();
    KestraneMac::KestraneMainWindow& window = shell.mainWindow();
    auto* shellView = qobject_cast<KestraneMac::DesktopShellView*>(window.rootView()->desktopShell());
    ASSERT_NE(shellView, nullptr);
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return model.artifactAccountID().has_value(); }));
    const auto open = [&](const char* destination) {
        window.findChild<QAbstractButton*>(QStringLiteral("sidebar.destination.") + QLatin1String(destination))->click();
        return shellView->workspace();
    };
    const auto shown = [&](QWidget* widget) { return widget && widget->isVisibleTo(&window); };

    // The processed walk opens beside the feed.
    QWidget* feed = open("feed");
    ASSERT_EQ(feed->objectName(), QStringLiteral("feed.workspace"));
    QAbstractButton* walkRow = nullptr;
    ASSERT_TRUE(ShellTestSupport::eventually([&] {
        for (const auto& item : model.listItems()) {
            if (item.artifact() && item.artifact()->title == QStringLiteral("Site walk with Dana"))
                walkRow = feed->findChild<QAbstractButton*>(QStringLiteral("feed.row.") + item.id());
        }
        return shown(walkRow) && !walkRow->size().isEmpty();
    }));
    QTest::mouseClick(walkRow, Qt::LeftButton);
    auto* detail = qobject_cast<KestraneMac::ArtifactDetailView*>(qobject_cast<KestraneMac::FeedWorkspace*>(feed)->detailPane());
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return detail->route() == KestraneMac::ArtifactDetailView::Route::remote; }));

    // The workspace reloads the tasks from the service each time it is shown:
    // with the model's copy emptied, the rows come from that reload. A task
    // ticked leaves the open tasks; the service holds it done.
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return !model.tasks().empty(); }));
    model.setTasks({});
    QWidget* tasks = open("tasks");
    ASSERT_EQ(tasks->objectName(), QStringLiteral("tasks"));
    QPointer<QWidget> taskRow;
    ASSERT_TRUE(ShellTestSupport::eventually([&] {
        const auto rows = tasks->findChildren<KestraneMac::TaskRow*>();
        taskRow = rows.isEmpty() ? nullptr : rows.front();
        return shown(taskRow);
    }));
    const KestraneMac::KestraneTask ticked = static_cast<KestraneMac::TaskRow*>(taskRow.data())->task();
    ASSERT_FALSE(ticked.completed);
    taskRow->findChild<QAbstractButton*>(QStringLiteral("task.toggle"))->click();
    const auto rowOf = [&](const QString& taskID) {
        return tasks->findChild<KestraneMac::TaskRow*>(QStringLiteral("tasks.row.") + taskID);
    };
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return taskRow.isNull() && !rowOf(ticked.taskId); }));
    // The tick reaches the service in its own time.
    const auto doneOnService = [&](const QString& taskID) {
        for (const KestraneMac::KestraneTask& task : runTask(model.api().listTasks(std::nullopt)))
            if (task.taskId == taskID)
                return task.completed;
        return false;
    };
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return doneOnService(ticked.taskId); }));
    tasks->findChild<QAbstractButton*>(QStringLiteral("tasks.filter.done"))->click();
    ASSERT_TRUE(ShellTestSupport::eventually([&] {
        KestraneMac::TaskRow* row = rowOf(ticked.taskId);
        return row && row->task().completed && shown(row);
    }));
    EXPECT_FALSE(model.alertMessage().has_value());

    // A document uploaded through the file dialog is listed, then deleted after
    // its confirmation; the service lists it no longer.
    const QString path = data.filePath(QStringLiteral("Crane schedule.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Crane on site Tuesday, lifts from 7 to 11.\n");
    }
    QWidget* documents = open("documents");
    ASSERT_EQ(documents->objectName(), QStringLiteral("documents"));
    documents->findChild<QPushButton*>(QStringLiteral("documents.upload"))->click();
    QPointer<QFileDialog> dialog;
    ASSERT_TRUE(ShellTestSupport::eventually([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QFileDialog*>(top); found && found->isVisible())
                dialog = found;
        return !dialog.isNull();
    }));
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog.data())->accept();
    const auto listed = [&](const QString& title) -> std::optional<KestraneMac::Artifact> {
        for (const KestraneMac::Artifact& document : model.documents())
            if (document.title == title)
                return document;
        return std::nullopt;
    };
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return listed(QStringLiteral("Crane schedule.txt")).has_value(); }));
    const QString uploaded = listed(QStringLiteral("Crane schedule.txt"))->artifactId;
    const auto onServiceList = [&](const QString& artifactID) {
        const auto artifacts = runTask(model.api().listArtifacts());
        return std::any_of(artifacts.begin(), artifacts.end(),
                           [&](const KestraneMac::Artifact& artifact) { return artifact.artifactId == artifactID; });
    };
    EXPECT_TRUE(onServiceList(uploaded));
    QWidget* documentRow = nullptr;
    ASSERT_TRUE(ShellTestSupport::eventually([&] {
        documentRow = documents->findChild<QWidget*>(QStringLiteral("documents.row.") + uploaded);
        return shown(documentRow) && !model.isUploadingDocument();
    }));
    documentRow->findChild<QAbstractButton*>(QStringLiteral("documents.row.delete"))->click();
    auto* workspace = qobject_cast<KestraneMac::DocumentsWorkspace*>(documents);
    ASSERT_NE(workspace, nullptr);
    QPointer<KestraneMac::KestraneAlert> confirmation = workspace->deleteConfirmation();
    ASSERT_TRUE(confirmation && confirmation->isVisible());
    // Nothing is deleted before the confirmation.
    EXPECT_TRUE(listed(QStringLiteral("Crane schedule.txt")).has_value());
    confirmation->findChild<QPushButton*>(QStringLiteral("documents.delete.confirm"))->click();
    ASSERT_TRUE(ShellTestSupport::eventually([&] {
        return !listed(QStringLiteral("Crane schedule.txt")) && !model.deletingDocumentID()
            && !documents->findChild<QWidget*>(QStringLiteral("documents.row.") + uploaded);
    }));
    EXPECT_FALSE(onServiceList(uploaded));
    EXPECT_FALSE(model.documentError().has_value());

    // The assistant answers: the service holds the reply after its first part,
    // which shows while the rest is held, then lets it go on.
    QWidget* assistant = open("assistant");
    ASSERT_EQ(assistant->objectName(), QStringLiteral("assistantWorkspace"));
    KestraneMac::AssistantModel& assistantModel = shell.graph().assistant();
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return !assistantModel.isLoading(); }));
    const auto entryTexts = [&] {
        QStringList texts;
        for (QLabel* label : assistant->findChildren<QLabel*>(QStringLiteral("assistantEntryText")))
            if (shown(label))
                texts << label->text().trimmed();
        return texts;
    };
    shellEndToEndControl(model, QStringLiteral("/__local/agent/hold-replies"), R"({"hold":true})");
    const QString reply = QStringLiteral("You said: when does the crane come");
    auto* field = assistant->findChild<QPlainTextEdit*>(QStringLiteral("assistantMessageField"));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("when does the crane come"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(ShellTestSupport::eventually([&] {
        const QStringList texts = entryTexts();
        return std::any_of(texts.begin(), texts.end(),
                           [&](const QString& text) { return !text.isEmpty() && text != reply && reply.startsWith(text); });
    })) << entryTexts().join(" | ").toStdString();
    EXPECT_TRUE(assistantModel.isStreaming());
    shellEndToEndControl(model, QStringLiteral("/__local/agent/hold-replies"), R"({"hold":false})");
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return !assistantModel.isStreaming() && entryTexts().contains(reply); }))
        << entryTexts().join(" | ").toStdString();
    EXPECT_FALSE(assistantModel.errorMessage().has_value());

    // Settings name the build and the service; Sign Out returns to the sign-in screen.
    QWidget* settings = open("settings");
    ASSERT_EQ(settings->objectName(), QStringLiteral("settings"));
    auto* version = settings->findChild<QLabel*>(QStringLiteral("settings.version"));
    ASSERT_TRUE(shown(version));
    EXPECT_EQ(version->text(), QStringLiteral("Kestrane Development \u00b7 127.0.0.1"));
    settings->findChild<QPushButton*>(QStringLiteral("settings.account.sign-out"))->click();
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return !model.isAuthenticated(); }));
    EXPECT_EQ(window.rootView()->currentWidget(), window.rootView()->loginView());
    EXPECT_EQ(window.rootView()->desktopShell(), nullptr);
    EXPECT_TRUE(window.rootView()->loginView()->isVisibleTo(&window));
}

// A graph with no service behind it, its files in `folder`.
KestraneMac::KestraneApplicationGraph::Options offlineGraphOptions(const KestraneTestSupport::TemporaryFolder& folder,
                                                                   QSettings& defaults)
{
    KestraneMac::KestraneApplicationGraph::Options options;
    options.baseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
    options.bundleIdentifier = QStringLiteral("com.kestrane.mac");
    options.applicationSupportRoot = folder.filePath(QStringLiteral("Support"));
    options.choiceListRoot = folder.filePath(QStringLiteral("Choices"));
    options.credentials = KestraneMacTests::makeTestCredentialStore();
    options.capabilityClient = std::make_shared<CapabilityTestSupport::CapabilityStoreClient>();
    options.captureEnvironment.defaults = &defaults;
    options.updateChannel = KestraneMac::KestraneUpdateChannel::disabled;
    options.installNativeHost = [] {};
    return options;
}

// A living capture opened from the new-capture sheet, started from its
// workspace and finished, as a user goes through it: every request the
// application makes of the capture names the capture the service made, never
// the recording's own id, so the service finds each one.
TEST(ApplicationShellEndToEnd, ALivingCaptureOpenedStartedAndFinishedAsksOnlyAboutItself)
{
    // The service keeps its data beside the application's, in the rig's folder.
    ShellTestSupport::ShellTestRig rig(QStringLiteral("shell-living"), QStringLiteral("Shell Living Test Mic"));
    ASSERT_TRUE(rig.microphoneSink.isLoaded());
    auto service = KestraneMacTests::localService(rig.folder.filePath(QStringLiteral("service")));
    ASSERT_TRUE(service->start());
    KestraneMac::KestraneApplicationShell shell(rig.options(service->url(), QStringLiteral("com.kestrane.mac.test.shell-living")));
    ASSERT_TRUE(ShellTestSupport::ShellTestRig::launchSignedIn(shell, service->initialPassword()));
    KestraneMac::MacAppModel& model = shell.model();
    KestraneMac::KestraneMainWindow& window = shell.mainWindow();
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return model.artifactAccountID().has_value() && model.livingCapturesEnabled(); }));

    // Opened before it records: the service makes the capture, whose workspace shows.
    model.presentCapture(KestraneMac::CaptureMode::microphone);
    runTask(model.openConfiguredCapture());
    ASSERT_TRUE(model.continuationIntent().has_value());
    const QString captureID = KestraneFoundation::lowerUUIDString(model.continuationIntent()->captureID);
    QPointer<QWidget> meeting = window.rootView()->meetingWorkspace();
    ASSERT_NE(meeting, nullptr);
    // The answered reads of the capture's own path (its id in either letter case).
    const auto asked = [&](const QString& what) {
        const QString path = QStringLiteral("method=GET path=/api/v4/captures/") + captureID + QLatin1Char('/') + what
            + QStringLiteral(" status=200");
        int count = 0;
        for (const QByteArray& line : service->log().split('\n'))
            count += QString::fromUtf8(line).contains(path, Qt::CaseInsensitive) ? 1 : 0;
        return count;
    };

    // Started from the workspace: its recording is another id than the capture's.
    meeting->findChild<QAbstractButton*>(QStringLiteral("meetingWorkspace.start"))->click();
    ASSERT_TRUE(ShellTestSupport::eventually([&] {
        return shell.graph().capture().phase().is<KestraneMac::CapturePhase::Recording>() && model.liveMeetingArtifactID();
    }));
    const std::optional<QUuid> recordingID = shell.graph().capture().activeID();
    ASSERT_TRUE(recordingID);
    EXPECT_NE(KestraneFoundation::lowerUUIDString(*recordingID), captureID);
    EXPECT_EQ(model.liveNotesCaptureID(), captureID);
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return asked(QStringLiteral("sessions")) > 0; }));

    // Finished: the recorder goes as soon as the capture is being saved,
    // before the recorders have stopped; the saving capture's page shows its
    // status, never the capture guide's card made from the service's
    // template (the capture's live notes are its living document).
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return shell.panels().recorderPanel() && shell.panels().recorderPanel()->isVisible(); }));
    std::optional<bool> recorderWhileSaving;
    QObject::connect(&model, &KestraneMac::MacAppModel::finishingCaptureChanged, &window, [&] {
        if (model.finishingCapture() && !recorderWhileSaving)
            recorderWhileSaving = shell.panels().recorderPanel() && shell.panels().recorderPanel()->isVisible();
    });
    int guideCardsShown = 0;
    QObject::connect(&model, &KestraneMac::MacAppModel::pendingCapturesChanged, &window, [&] {
        guideCardsShown += window.findChild<QWidget*>(QStringLiteral("pendingCapture.liveNotes")) ? 1 : 0;
    });
    meeting = window.rootView()->meetingWorkspace();
    ASSERT_NE(meeting, nullptr);
    meeting->findChild<QAbstractButton*>(QStringLiteral("meetingWorkspace.finish"))->click();
    ASSERT_TRUE(ShellTestSupport::eventually([&] { return recorderWhileSaving.has_value(); }));
    EXPECT_FALSE(*recorderWhileSaving) << "the recorder stays while the capture is saved";
    const auto savingPage = [&] {
        for (auto* page : window.findChildren<KestraneMac::PendingCaptureDetail*>(QStringLiteral("pendingCapture")))
            if (page->pending().id == *recordingID && page->pending().serverArtifactID)
                return true;
        return false;
    };
    ASSERT_TRUE(ShellTestSupport::eventually(savingPage));
    EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("pendingCapture.liveNotes")));
    EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("captureGuide.card")));
    EXPECT_EQ(guideCardsShown, 0);

    int notFound = 0;
    for (const QByteArray& line : service->log().split('\n')) {
        if (line.contains("status=404")) {
            ++notFound;
            ADD_FAILURE() << line.toStdString();
        }
    }
    EXPECT_EQ(notFound, 0);
}

TEST(ApplicationGraph, TheCaptureCoordinatorsMessagesReachTheModel)
{
    KestraneTestSupport::TemporaryFolder folder;
    QSettings defaults(folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    KestraneMac::KestraneApplicationGraph graph(offlineGraphOptions(folder, defaults));
    KestraneMac::MacAppModel& model = graph.model();
    EXPECT_EQ(graph.displayName(), QStringLiteral("Kestrane"));
    // The model starts signed out and bootstrapping, reading the coordinator's phase.
    EXPECT_TRUE(model.isBootstrapping());
    EXPECT_FALSE(model.isAuthenticated());
    EXPECT_TRUE(model.collaborators().capture->phase().is<KestraneMac::CapturePhase::Idle>());
    EXPECT_TRUE(model.terminationSafety().canTerminateSafely());

    graph.capture().onCaptureGrowthWarning(QStringLiteral("The capture is getting large."));
    EXPECT_EQ(model.alertMessage(), QStringLiteral("The capture is getting large."));
    // A recorder's failure counts only while a capture records or is paused.
    graph.capture().onRecordingInterrupted(QStringLiteral("Microphone recording stopped."));
    EXPECT_FALSE(model.activeCaptureInterruptionMessage().has_value());
    EXPECT_EQ(model.alertMessage(), QStringLiteral("The capture is getting large."));
    graph.capture().onCaptureGrowthLimitReached(QStringLiteral("The capture reached its limit."));
    EXPECT_EQ(model.alertMessage(), QStringLiteral("The capture reached its limit."));
    // Signed out, a transcription status is not kept.
    KestraneMac::applyLiveTranscriptionStatus(model, KestraneMac::LiveMeetingTranscriptionStatus::live);
    EXPECT_FALSE(model.liveMeetingTranscriptionStatus().has_value());
}

// A start writes the browsers' host manifest once its first frame is drawn,
// not before; a graph built at any other time writes it at once.
TEST(ApplicationGraph, TheHostManifestWaitsForTheFirstFrame)
{
    KestraneTestSupport::TemporaryFolder folder;
    QSettings defaults(folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    const auto options = [&](int& installs) {
        auto made = offlineGraphOptions(folder, defaults);
        made.installNativeHost = [&installs] { ++installs; };
        return made;
    };
    int heldInstalls = 0;
    {
        KestraneFoundation::StartupDeferral::hold();
        auto release = qScopeGuard([] { KestraneFoundation::StartupDeferral::release(); });
        KestraneMac::KestraneApplicationGraph graph(options(heldInstalls));
        EXPECT_EQ(heldInstalls, 0);
        release.dismiss();
        KestraneFoundation::StartupDeferral::release();
        EXPECT_EQ(heldInstalls, 1);
    }
    int installs = 0;
    KestraneMac::KestraneApplicationGraph graph(options(installs));
    EXPECT_EQ(installs, 1);
}

// The application quits while a lost session is being signed out: the graph
// goes after `turns` turns of the event loop, while the keychain may still be
// removing the stored session. When the store outlives the graph (the
// application's store is process-wide) the removal ends and the sign-out is
// resumed to its end; when the store goes with the graph its caller is never
// resumed. Either way nothing is resumed into what the graph owned. True when
// that held.
bool graphGoesMidSessionLossSignOut(const KestraneTestSupport::LocalServiceProcess& service, int turns, bool storeOutlivesGraph)
{
    KestraneTestSupport::TemporaryFolder folder;
    QSettings defaults(folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    auto credentials = KestraneMacTests::makeTestCredentialStore();
    const QString keychainService = credentials->service();
    KestraneMac::KestraneApplicationGraph::Options options;
    options.baseURL = service.url();
    options.bundleIdentifier = QStringLiteral("com.kestrane.mac.test.graph");
    options.applicationSupportRoot = folder.filePath(QStringLiteral("Support"));
    options.choiceListRoot = folder.filePath(QStringLiteral("Choices"));
    options.credentials = credentials;
    options.capabilityClient = std::make_shared<CapabilityTestSupport::CapabilityStoreClient>();
    options.captureEnvironment.defaults = &defaults;
    options.updateChannel = KestraneMac::KestraneUpdateChannel::disabled;
    options.installNativeHost = [] {};
    auto graph = std::make_unique<KestraneMac::KestraneApplicationGraph>(std::move(options));
    KestraneMac::MacAppModel& model = graph->model();
    runTask(model.login(QStringLiteral("local@kestrane.test"), service.initialPassword()));
    if (!model.isAuthenticated() || !runTask(credentials->load()).has_value())
        return false;
    if (!storeOutlivesGraph)
        credentials.reset();

    auto signingOut = model.requireSignIn();
    if (model.isAuthenticated())
        return false;
    for (int turn = 0; turn < turns && !signingOut.isReady(); ++turn)
        QCoreApplication::processEvents();
    graph.reset();

    // Whatever the keychain still had to answer is answered before anything
    // is read again: its reads are served in order.
    KestraneMac::CredentialStore reader(keychainService);
    if (storeOutlivesGraph && !shellEndToEndWait([&] { return signingOut.isReady(); }))
        return false;
    const std::optional<KestraneMac::AuthSession> stored = runTask(reader.load());
    if (!KestraneTestSupport::waitForQueuedEvents())
        return false;
    const bool held = storeOutlivesGraph ? signingOut.isReady() && !stored.has_value() : true;
    KestraneMacTests::clearTestKeychain(reader);
    return held;
}

TEST(ApplicationGraph, GoesWhileASessionLossSignOutStillRemovesTheStoredSession)
{
    KestraneTestSupport::TemporaryFolder data;
    auto service = KestraneMacTests::localService(data.path());
    ASSERT_TRUE(service->start());
    for (const bool storeOutlivesGraph : {true, false}) {
        for (int turns = 0; turns < 8; ++turns)
            EXPECT_TRUE(graphGoesMidSessionLossSignOut(*service, turns, storeOutlivesGraph))
                << "turns " << turns << (storeOutlivesGraph ? ", store kept" : ", store gone");
    }
}

QByteArray shellEndToEndObservation()
{
    const qint64 at = QDateTime::currentMSecsSinceEpoch();
    const KestraneMeetBridgeCore::MeetSpeakerObservation observation{
        QStringLiteral("Ana Lima"), KestraneMeetBridgeCore::MeetSpeakerObservationSource::activeSpeaker, at,
        QStringLiteral("https://meet.google.com/abc-defg-hij"), QStringLiteral("Weekly"), std::nullopt, 1};
    return KestraneFoundation::encodeJSONBytes(KestraneMeetBridgeCore::NativeMeetMessage::speakerObservation(observation));
}

TEST(ApplicationShellEndToEnd, TheBuiltApplicationCountsAsRunningAndTakesASecondStartsLink)
{
    namespace Contract = KestraneMeetBridgeCore::KestraneMeetBridgeContract;
    KestraneTestSupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    KestraneTestSupport::TemporaryFolder data;
    KestraneTestSupport::TemporaryFolder home;
    auto service = KestraneMacTests::localService(data.path());
    ASSERT_TRUE(service->start());

    QProcessEnvironment environment = bus.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("KESTRANE_API_BASE_URL"), service->url().toString());
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    const QString build = QStringLiteral("com.kestrane.mac.dev");
    const auto helperAnswer = [&] {
        KestraneTestSupport::HelperProcess helper(QStringLiteral(KESTRANE_CHROME_BRIDGE_EXECUTABLE),
                                                  {Contract::developmentExtensionOrigin}, bus.environment());
        helper.send(shellEndToEndObservation());
        const auto reply = helper.reply();
        helper.closeInput();
        return reply.value_or(QByteArray());
    };
    // Not running: the helper asks for the application.
    EXPECT_TRUE(helperAnswer().contains("Open the Kestrane Dev Mac app"));

    QProcess application;
    application.setProcessEnvironment(environment);
    application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    application.start(QStringLiteral(KESTRANE_APP_EXECUTABLE), {});
    ASSERT_TRUE(application.waitForStarted());
    QDBusConnection probe = bus.connection(QStringLiteral("probe"));
    ASSERT_TRUE(shellEndToEndWait(
        [&] { return KestraneMeetBridgeCore::DistributedNotification::isApplicationRunning(probe, build); }, 20000));
    EXPECT_EQ(helperAnswer(), QByteArray(R"({"ok":true})"));

    // A second start hands its share link to the running one and ends.
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(KESTRANE_APP_EXECUTABLE), {QStringLiteral("https://app.kestrane.com/share/abc123")});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(application.state(), QProcess::Running);

    application.terminate();
    ASSERT_TRUE(application.waitForFinished(20000));
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(application.exitCode(), 0);
    EXPECT_FALSE(KestraneMeetBridgeCore::DistributedNotification::isApplicationRunning(probe, build));
}

} // namespace ApplicationShellEndToEndTests
