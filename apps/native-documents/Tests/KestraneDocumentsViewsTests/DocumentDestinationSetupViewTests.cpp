// The destination setup screen, its pending-operations list and its sheet,
// driven by object name against the real controllers.
#include "CaptureActionsTestSupport.h"
#include "LifecycleOutboxSupport.h"

#include <KestraneDocumentsViews/DestinationSetup/DocumentDestinationSetupView.h>
#include <KestraneDocumentsViews/CaptureStatus/LifecyclePendingOperationsView.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDocuments/CaptureActions/DestinationSetupController.h>
#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>

#include <KestraneFoundation/UUIDText.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace KestraneDocuments;
using namespace KestraneDocumentsTests;
using namespace KestraneDocumentsViews;
using KestraneFoundation::Json;

namespace {

// Connects the real lifecycle and setup controllers to a scripted API, in-memory storage and a
// request router, so the screen runs its own logic without a server. A test scripts its answers
// first, calls show(), waits with loaded(), then finds widgets by object name and clicks them.
// Bind commands the screen causes end up in `api->sent`, while `destinationsAnswer` decides which
// bound destinations the lifecycle controller sees and so whether the screen closes. The view's
// retry waits are written to `sleeps` instead of being waited out in full.
struct DestinationSetupViewFixture {
    QString artifact = QStringLiteral("artifact-1");
    QUuid project = QUuid::createUuid();
    QUuid version = QUuid::createUuid();
    QUuid dailyLog = QUuid::createUuid();
    QUuid fieldTask = QUuid::createUuid();
    QUuid connection = QUuid::createUuid();
    QUuid towerLink = QUuid::createUuid();
    QUuid fieldLink = QUuid::createUuid();
    QUuid secondFieldLink = QUuid::createUuid();
    QUuid operationID = QUuid::createUuid();

    // Members are destroyed in reverse order, so the router, declared before the controller,
    // outlives the client built from its operation().
    CaptureActionsRequestRouter router;
    std::shared_ptr<MemoryDocumentStorage> storage = std::make_shared<MemoryDocumentStorage>();
    std::shared_ptr<ScriptedLifecycleAPI> api = std::make_shared<ScriptedLifecycleAPI>();
    // Uses the same API object as the lifecycle controller, so a test scripts and inspects one
    // place for both.
    std::shared_ptr<CaptureLifecycleRepository> outbox =
        std::make_shared<CaptureLifecycleRepository>(QStringLiteral("acc"), api, storage, classifyTestError);
    std::shared_ptr<CaptureLifecycleController> lifecycle;
    std::shared_ptr<DestinationSetupController> controller;
    // The delays the view asked for, in order, not the time really waited. The lifecycle
    // controller's own waits are not recorded here.
    std::vector<std::chrono::milliseconds> sleeps;
    KestraneSheetFrame* frame = nullptr;
    DocumentDestinationSetupView* view = nullptr;

    // `canEdit` goes to the lifecycle controller alone; the setup controller is built the same way
    // in both cases and still loads its choices.
    explicit DestinationSetupViewFixture(bool canEdit = true)
    {
        CaptureLifecycleController::Dependencies d;
        d.repository = outbox;
        d.api = api;
        d.classify = classifyTestError;
        d.onReceipt = [](CaptureLifecycleReceipt) -> QCoro::Task<void> { co_return; };
        d.playbackPermission = [] { return RecordingPlaybackPermission::unrestricted(); };
        // Every lifecycle wait becomes 1 ms whatever was asked for, and stays out of `sleeps`, so
        // the retry tests count the view's waits alone.
        d.sleep = [](std::chrono::milliseconds, std::stop_token stop) -> QCoro::Task<void> {
            co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(1), stop);
        };
        lifecycle = CaptureLifecycleController::create(artifact, std::nullopt, canEdit, std::move(d));
        controller = std::make_shared<DestinationSetupController>(
            QStringLiteral("acc"), DocumentDestinationSetupClient(router.operation()), artifact, project, classifyTestError);
        // The Procore destination names a connection, the Fieldwire one does not. That difference
        // decides how the links below are narrowed for each.
        router.answer(actionPath(), pinned(Json::array({captureDestinationJSON(dailyLog, "procore", "daily_log.create", connection),
                                                        captureDestinationJSON(fieldTask, "fieldwire", "task.create")})));
        // Five links, of which the Procore destination may offer one: "Other connection" has a
        // different connection and "Not ready" is flagged false, which leaves "Tower A". Both
        // Fieldwire links have their own connection and are both offered, because that destination
        // names none. Order matters: a test reads the last one as links()[4].
        router.answer(linksPath(), captureLinksPage(Json::array({captureProjectLinkJSON(towerLink, project, connection, "procore", "Tower A"),
                                                                 captureProjectLinkJSON(QUuid::createUuid(), project, QUuid::createUuid(), "procore", "Other connection"),
                                                                 captureProjectLinkJSON(QUuid::createUuid(), project, connection, "procore", "Not ready", false),
                                                                 captureProjectLinkJSON(fieldLink, project, QUuid::createUuid(), "fieldwire", "Field project"),
                                                                 captureProjectLinkJSON(secondFieldLink, project, QUuid::createUuid(), "fieldwire", "Field two")}),
                                                    false));
    }
    ~DestinationSetupViewFixture()
    {
        // The screen goes first, since it uses both controllers. Each controller is then stopped
        // to completion while the router, API and storage members still exist. The controller may
        // be null here because one test drops it; deleting a null frame is harmless.
        delete frame;
        if (controller)
            KestraneTestSupport::runTask(controller->stop());
        KestraneTestSupport::runTask(lifecycle->stop());
    }

    Json pinned(Json destinations) const { return capturePinnedActionJSON(version, std::move(destinations)); }
    QString actionPath() const { return QStringLiteral("/api/v4/artifacts/artifact-1/action"); }
    QString linksPath() const { return DocumentDestinationSetupClient::linksPath(project, std::nullopt); }

    // Call it after scripting the router, because the load starts from here. The seams capture the
    // fixture, so the frame must not outlive it.
    void show(bool retries = true)
    {
        DocumentDestinationSetupView::Seams seams;
        seams.sleep = [this](std::chrono::milliseconds delay, std::stop_token stop) -> QCoro::Task<void> {
            // Notes the requested delay, then waits 2 ms, so a schedule of minutes plays out in
            // milliseconds and can still be checked value by value.
            sleeps.push_back(delay);
            co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(2), stop);
        };
        // A fixed id lets a test compare the sent bind and submittedOperationID() with a known
        // value.
        seams.makeOperationID = [this] { return operationID; };
        frame = DocumentDestinationSetupView::present(controller, lifecycle, retries, nullptr, seams);
        view = frame->findChild<DocumentDestinationSetupView*>();
        view->setSceneActive(true);
        frame->show();
    }
    // Waits for the load, then lets the layout place what it showed, so that
    // clicks land on laid-out widgets.
    bool loaded()
    {
        // This holds at once when no load is running, so the load has to be started before
        // loaded() is called.
        const bool done = waitUntil([&] { return !controller->loading(); });
        // A null receiver means the posted layout requests of all objects in this thread are
        // delivered, including those of rows the load has just created.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        return done;
    }

    // Searches the frame and everything nested in it. The result is null when no child has both
    // this name and this type, which tests also use to show that a row is gone.
    template <class T = QWidget>
    T* find(const QString& name) const
    {
        return frame->findChild<T*>(name);
    }
    // Qt reports a widget as visible only if its ancestors are too, so this is false for
    // everything in a closed frame. A missing widget counts as not visible.
    bool visible(const QString& name) const
    {
        QWidget* widget = find(name);
        return widget && widget->isVisible();
    }
    // Row names end in the upper-case form of the UUID; the submitted operation id, in contrast,
    // is compared in lower case.
    QPushButton* templateRow(const QUuid& id) const
    {
        return find<QPushButton>(QStringLiteral("document.destination.template.") + KestraneFoundation::upperUUIDString(id));
    }
    QPushButton* linkRow(const QUuid& id) const
    {
        return find<QPushButton>(QStringLiteral("document.destination.link.") + KestraneFoundation::upperUUIDString(id));
    }
    QPushButton* useButton() const { return find<QPushButton>(QStringLiteral("document.destination.use")); }
    // Reads the selection from the accessible description, so the tests also cover what a screen
    // reader is told. A missing row counts as not chosen.
    bool chosen(QPushButton* row) const { return row && row->accessibleDescription() == QLatin1String("selected"); }
    // Waits for running work and for local commands not yet settled. A request held for attention
    // does not keep this waiting: the conflict test passes here while its row is still listed.
    bool settled() { return waitUntil([&] { return !lifecycle->isWorking() && !lifecycle->hasUnsettledLocalCommands(); }); }
};

// Returns copies of the binds in sending order and skips other commands, so a test can count binds
// whatever else was sent.
std::vector<CaptureLifecycleCommand::Bind> destinationSetupBinds(const ScriptedLifecycleAPI& api)
{
    std::vector<CaptureLifecycleCommand::Bind> binds;
    for (const auto& command : api.sent) {
        if (const auto* bind = command.as<CaptureLifecycleCommand::Bind>())
            binds.push_back(*bind);
    }
    return binds;
}

// Describes a destination bound to exactly this definition and link. Its own id is new on each
// call, so a match can rest only on the other two.
DestinationResponse destinationSetupBound(const QUuid& definition, const QUuid& link)
{
    DestinationResponse destination = destinationResponse(QUuid::createUuid(), true);
    destination.definitionBindingId = definition;
    destination.projectExternalLinkId = link;
    return destination;
}

// Writes a picture next to the test program at a fixed size. The check is that saving works; the
// pixels are not compared with anything. A repeated name overwrites the earlier picture.
void destinationSetupSaveGallery(QWidget* widget, const QString& name)
{
    widget->resize(460, 640);
    QCoreApplication::processEvents();
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("destination-setup-") + name + ".png");
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
}

} // namespace

TEST(DocumentDestinationSetupViewTests, OffersReadyLinksOfTheChosenDestinationAndBindsOncePerTap)
{
    DestinationSetupViewFixture f;
    f.show();
    ASSERT_TRUE(f.loaded());
    EXPECT_TRUE(f.visible(QStringLiteral("document.destination.name")));
    EXPECT_EQ(f.find<QLabel>(QStringLiteral("document.destination.version"))->text(), QStringLiteral("Version 3 · pinned"));
    EXPECT_TRUE(f.chosen(f.templateRow(f.dailyLog)));
    EXPECT_EQ(f.templateRow(f.dailyLog)->text(), QStringLiteral("Procore Daily Log"));
    // Only the ready link of the destination's provider and connection.
    ASSERT_EQ(f.view->availableLinks().size(), 1u);
    EXPECT_TRUE(f.chosen(f.linkRow(f.towerLink)));
    EXPECT_TRUE(f.useButton()->isEnabled());
    destinationSetupSaveGallery(f.frame, QStringLiteral("choices"));

    // Another destination: the link choice falls back to its first link.
    QTest::mouseClick(f.templateRow(f.fieldTask), Qt::LeftButton);
    EXPECT_TRUE(f.chosen(f.templateRow(f.fieldTask)));
    // The row no longer exists, rather than being hidden: rows are rebuilt for the chosen
    // destination.
    EXPECT_FALSE(f.linkRow(f.towerLink));
    EXPECT_TRUE(f.chosen(f.linkRow(f.fieldLink)));
    QTest::mouseClick(f.linkRow(f.secondFieldLink), Qt::LeftButton);
    EXPECT_TRUE(f.chosen(f.linkRow(f.secondFieldLink)));

    // A list without the bound destination does not close the screen.
    f.api->destinationsAnswer = [&] { return std::vector<DestinationResponse>{destinationSetupBound(f.fieldTask, f.fieldLink)}; };
    QSignalSpy dismissed(f.view, &DocumentDestinationSetupView::dismissed);
    QTest::mouseClick(f.useButton(), Qt::LeftButton);
    EXPECT_FALSE(f.useButton()->isEnabled());
    EXPECT_TRUE(f.visible(QStringLiteral("document.destination.checking")));
    // A second tap while the first is under way. Qt delivers no click to a disabled button, which
    // is why exactly one bind is expected below.
    QTest::mouseClick(f.useButton(), Qt::LeftButton);
    destinationSetupSaveGallery(f.frame, QStringLiteral("submitted"));
    ASSERT_TRUE(f.settled());
    const auto binds = destinationSetupBinds(*f.api);
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(binds[0].artifactID, f.artifact);
    EXPECT_EQ(binds[0].request.operationId, f.operationID);
    EXPECT_EQ(binds[0].request.definitionBindingId, f.fieldTask);
    EXPECT_EQ(binds[0].request.projectId, f.project);
    EXPECT_EQ(binds[0].request.projectExternalLinkId, f.secondFieldLink);
    // The destination names no connection, so the bind has to take it from the chosen link.
    // links() keeps all five loaded links, unlike the view's narrowed list, so index 4 is "Field
    // two".
    EXPECT_EQ(binds[0].request.connectionId, f.controller->links()[4].connectionId);
    EXPECT_TRUE(binds[0].request.selector.empty());
    EXPECT_EQ(f.view->submittedOperationID(), KestraneFoundation::lowerUUIDString(f.operationID));
    // The listed destination has the right definition but is bound to the first field link, while
    // the second was submitted. Definition and link must both match before the screen closes.
    EXPECT_EQ(dismissed.count(), 0);

    // The bound destination showing up closes it.
    f.api->destinationsAnswer = [&] { return std::vector<DestinationResponse>{destinationSetupBound(f.fieldTask, f.secondFieldLink)}; };
    // Makes the lifecycle controller read the destinations again, now with the submitted pair
    // among them.
    f.lifecycle->start();
    ASSERT_TRUE(waitUntil([&] { return dismissed.count() == 1; }));
    EXPECT_FALSE(f.frame->isVisible());
}

TEST(DocumentDestinationSetupViewTests, ClosesWhenTheDestinationIsAlreadyListedAtTheTap)
{
    DestinationSetupViewFixture f;
    f.api->destinationsAnswer = [&] { return std::vector<DestinationResponse>{destinationSetupBound(f.dailyLog, f.towerLink)}; };
    // The list is filled before the screen opens, with the pair that the screen preselects: the
    // daily log and "Tower A".
    f.lifecycle->start();
    ASSERT_TRUE(waitUntil([&] { return f.lifecycle->destinations().size() == 1; }));
    f.show();
    ASSERT_TRUE(f.loaded());
    QSignalSpy dismissed(f.view, &DocumentDestinationSetupView::dismissed);
    EXPECT_EQ(dismissed.count(), 0); // no tap yet: the list alone closes nothing
    ASSERT_TRUE(f.useButton()->isEnabled());
    QTest::mouseClick(f.useButton(), Qt::LeftButton);
    EXPECT_TRUE(f.view->submitted());
    // The list the bind leaves unchanged still closes the screen, once.
    ASSERT_TRUE(waitUntil([&] { return dismissed.count() == 1; }));
    // Lets the bind finish before counting again, so that a second dismissal caused by its result
    // would show up.
    ASSERT_TRUE(f.settled());
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_FALSE(f.frame->isVisible());
}

TEST(DocumentDestinationSetupViewTests, LifecycleFailuresAndHeldRequestsReleaseTheButton)
{
    DestinationSetupViewFixture f;
    f.show();
    ASSERT_TRUE(f.loaded());
    // Set after the load and right before the tap, so that the bind is the call that fails.
    f.api->failNextWith(std::make_exception_ptr(ConflictFailure()));
    QTest::mouseClick(f.useButton(), Qt::LeftButton);
    ASSERT_TRUE(f.settled());
    // The sent request needs attention: the checking text goes, the button
    // stays disabled until the request is dismissed in the list on top.
    ASSERT_TRUE(waitUntil([&] { return !f.visible(QStringLiteral("document.destination.checking")); }));
    EXPECT_FALSE(f.useButton()->isEnabled());
    auto* pending = f.find<LifecyclePendingOperationsView>(QStringLiteral("lifecycle.pending"));
    ASSERT_EQ(pending->rowCount(), 1);
    EXPECT_EQ(f.find<QLabel>(QStringLiteral("lifecycle.pending.text"))->text(),
              QStringLiteral("Couldn’t save because this field changed elsewhere. Your changes remain on this device."));
    destinationSetupSaveGallery(f.frame, QStringLiteral("needs-attention"));
    QTest::mouseClick(f.find<QPushButton>(QStringLiteral("lifecycle.pending.dismiss")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pending->rowCount() == 0; }));
    ASSERT_TRUE(waitUntil([&] { return f.useButton()->isEnabled(); }));
    EXPECT_FALSE(pending->isVisible());
}

TEST(DocumentDestinationSetupViewTests, WithoutEditRightsTheButtonStaysDisabled)
{
    DestinationSetupViewFixture f(false);
    f.show();
    ASSERT_TRUE(f.loaded());
    // A link is selected, so the disabled button below is down to the missing edit rights and not
    // to an incomplete choice.
    EXPECT_TRUE(f.view->currentLink().has_value());
    EXPECT_FALSE(f.useButton()->isEnabled());
    QTest::mouseClick(f.useButton(), Qt::LeftButton);
    EXPECT_FALSE(f.view->submitted());
}

TEST(DocumentDestinationSetupViewTests, StatesWithoutAnActionOrWithoutDestinations)
{
    DestinationSetupViewFixture f;
    // Keeps the first load pending long enough for the loading state to be checked before loaded()
    // waits for it.
    f.router.setDelay(std::chrono::milliseconds(30));
    // Removes the answer the constructor scripted, so that the failure is what the first load
    // meets.
    f.router.clear(f.actionPath());
    f.router.fail(f.actionPath(), NotFoundFailure());
    f.show();
    EXPECT_TRUE(f.visible(QStringLiteral("document.destination.loading")));
    EXPECT_FALSE(f.visible(QStringLiteral("document.destination.no-action")));
    EXPECT_FALSE(f.view->statusButton()->isVisible());
    destinationSetupSaveGallery(f.frame, QStringLiteral("loading"));
    ASSERT_TRUE(f.loaded());
    EXPECT_EQ(f.find<QLabel>(QStringLiteral("document.destination.failure"))->text(),
              QStringLiteral("This document is no longer available. Your unsent changes remain saved."));
    EXPECT_TRUE(f.visible(QStringLiteral("document.destination.retry")));
    destinationSetupSaveGallery(f.frame, QStringLiteral("failed"));

    f.router.clear(f.actionPath());
    // A JSON null is a successful answer that says the document has no action, which the screen
    // must show differently from a failure.
    f.router.answer(f.actionPath(), QByteArray("null"));
    QTest::mouseClick(f.find<QPushButton>(QStringLiteral("document.destination.retry")), Qt::LeftButton);
    // The old failure is part of the condition because `loading` alone could still be false from
    // before the retry began.
    ASSERT_TRUE(waitUntil([&] { return !f.controller->loading() && !f.controller->failure(); }));
    EXPECT_TRUE(f.visible(QStringLiteral("document.destination.no-action")));

    f.router.clear(f.actionPath());
    f.router.answer(f.actionPath(), f.pinned(Json::array()));
    f.controller->load();
    ASSERT_TRUE(f.loaded());
    EXPECT_TRUE(f.visible(QStringLiteral("document.destination.no-destination")));
    EXPECT_FALSE(f.visible(QStringLiteral("document.destination.use")));
    EXPECT_TRUE(f.sleeps.empty()); // nothing transient: nothing retried
}

TEST(DocumentDestinationSetupViewTests, RetriesATransientRefreshFailureWithGrowingWaits)
{
    DestinationSetupViewFixture f;
    f.show();
    ASSERT_TRUE(f.loaded());
    f.router.clear(f.linksPath());
    f.router.fail(f.linksPath(), OfflineFailure());
    f.controller->load();
    // Each failed load leads to one wait and another load, so the list grows by itself. The five
    // waits stand for 170 seconds but take about 10 ms.
    ASSERT_TRUE(waitUntil([&] { return f.sleeps.size() >= 5; }));
    using std::chrono::seconds;
    // The wait grows over the first four failures and then stays at 60 seconds.
    EXPECT_EQ(std::vector<std::chrono::milliseconds>(f.sleeps.begin(), f.sleeps.begin() + 5),
              (std::vector<std::chrono::milliseconds>{seconds(5), seconds(15), seconds(30), seconds(60), seconds(60)}));
    EXPECT_GE(f.router.count(f.linksPath()), 5);

    // The status button tells what is shown and why.
    DestinationSetupStatusButton* status = f.view->statusButton();
    // Retries keep running every few milliseconds and switch the button to loading each time, so
    // this waits for a moment between two of them.
    ASSERT_TRUE(waitUntil([&] { return status->isVisible() && !status->loading(); }));
    EXPECT_EQ(status->accessibleName(), QStringLiteral("Couldn’t refresh"));
    EXPECT_EQ(status->objectName(), QStringLiteral("destination-setup.header-status"));
    QTest::mouseClick(status, Qt::LeftButton);
    ASSERT_TRUE(status->showsDetails());
    EXPECT_EQ(status->popover()->findChild<QLabel*>(QStringLiteral("destination-setup.status-saved"))->text(),
              QStringLiteral("Showing saved destinations."));
    EXPECT_EQ(status->popover()->findChild<QLabel*>(QStringLiteral("destination-setup.status-failure"))->text(),
              QStringLiteral("Your changes are saved on this device and will sync when you reconnect."));
    destinationSetupSaveGallery(f.frame, QStringLiteral("refresh-failed"));
    status->popover()->close();

    // Leaving and re-entering the foreground reloads at once, from 5 s again.
    f.view->setSceneActive(false);
    // Both counts are taken right before the scene becomes active, with no event processing in
    // between, so the one extra request must come from that call itself.
    const std::size_t before = f.sleeps.size();
    const int loadsBefore = f.router.count(f.linksPath());
    f.view->setSceneActive(true);
    EXPECT_EQ(f.view->retries(), 0);
    EXPECT_EQ(f.router.count(f.linksPath()), loadsBefore + 1);
    ASSERT_TRUE(waitUntil([&] { return f.sleeps.size() > before; }));
    // The first wait after returning is 5 seconds again, not 60, so the schedule restarted.
    EXPECT_EQ(f.sleeps[before], seconds(5));

    // Success ends the retries.
    f.router.clear(f.linksPath());
    f.router.answer(f.linksPath(), captureLinksPage(Json::array(), false));
    ASSERT_TRUE(waitUntil([&] { return !f.controller->failure(); }, 5000));
    // A condition that is never true makes this a 50 ms pause that lets pending work run; its
    // result is ignored on purpose.
    waitUntil([] { return false; }, 50);
    const std::size_t settledCount = f.sleeps.size();
    waitUntil([] { return false; }, 50);
    // 50 ms is 25 times the shortened wait, so a retry loop still alive would have added entries
    // by now.
    EXPECT_EQ(f.sleeps.size(), settledCount);
    EXPECT_FALSE(status->isVisible());
}

TEST(DocumentDestinationSetupViewTests, AnOpenScreenKeepsItsControllerWhenTheAccountLetsItGo)
{
    DestinationSetupViewFixture f;
    f.show();
    ASSERT_TRUE(f.loaded());
    ASSERT_TRUE(f.useButton());
    // Signing out stops the controller and drops the account's hold on it
    // while the screen is still open.
    const std::weak_ptr<DestinationSetupController> held = f.controller;
    // The stop runs to its end before the fixture lets go, so what keeps the controller alive
    // afterwards is the screen and not unfinished work of the stop.
    KestraneTestSupport::runTask(f.controller->stop());
    f.controller.reset();
    ASSERT_FALSE(held.expired());

    // The screen still reads it, now empty: it redraws, hides and shows again
    // and follows the scene without touching freed memory.
    f.view->setSceneActive(false);
    f.view->setSceneActive(true);
    f.frame->hide();
    f.frame->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.view->currentTemplate());
    EXPECT_TRUE(f.view->availableLinks().empty());
    EXPECT_FALSE(f.view->canUseDestination());

    // Closing the screen lets the controller go.
    delete f.frame;
    // Cleared so that the fixture's destructor does not delete the frame a second time.
    f.frame = nullptr;
    EXPECT_TRUE(held.expired());
}

TEST(DocumentDestinationSetupViewTests, NoAutomaticRetryWhenSwitchedOff)
{
    DestinationSetupViewFixture f;
    f.show(false);
    ASSERT_TRUE(f.loaded());
    f.router.clear(f.linksPath());
    f.router.fail(f.linksPath(), OfflineFailure());
    f.controller->load();
    ASSERT_TRUE(f.loaded());
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(f.sleeps.empty());
    // The failure is still reported; switching retries off removes only the automatic reload.
    EXPECT_EQ(f.controller->failure(), DocumentFailure::offline);
}

// Four separate cases: a plain frame closes itself, a host callback replaces that, unsaved changes
// ask first, and the confirm button follows its busy flag. The counters are declared before the
// frames, so the callbacks' references stay valid until each frame is gone.
TEST(KestraneSheetFrameTests, CloseDismissesOrAsksFirst)
{
    {
        auto* frame = new KestraneSheetFrame(new QWidget, QStringLiteral("Plain"), {});
        frame->show();
        QTest::mouseClick(frame->findChild<QPushButton*>(QStringLiteral("sheet.close")), Qt::LeftButton);
        EXPECT_FALSE(frame->isVisible());
        EXPECT_EQ(frame->findChild<QPushButton*>(QStringLiteral("sheet.close"))->accessibleName(), QStringLiteral("Close"));
        delete frame;
    }
    {
        int closes = 0;
        KestraneSheetFrame::Options options;
        options.onClose = [&] { ++closes; };
        options.closeIdentifier = QStringLiteral("host.close");
        KestraneSheetFrame frame(new QWidget, QStringLiteral("Host closes"), options);
        frame.show();
        QTest::mouseClick(frame.findChild<QPushButton*>(QStringLiteral("host.close")), Qt::LeftButton);
        EXPECT_EQ(closes, 1);
        // With onClose set, the frame only reports the tap and leaves hiding to the host.
        EXPECT_TRUE(frame.isVisible());
    }
    {
        int closes = 0;
        KestraneSheetFrame::Options options;
        options.isDirty = true;
        options.onClose = [&] { ++closes; };
        KestraneSheetFrame frame(new QWidget, QStringLiteral("Dirty"), options);
        frame.show();
        frame.close(); // the window's own close is refused while dirty
        EXPECT_TRUE(frame.isVisible());
        QTest::mouseClick(frame.closeButton(), Qt::LeftButton);
        ASSERT_TRUE(frame.discardConfirmation());
        EXPECT_EQ(closes, 0);
        QTest::mouseClick(frame.discardConfirmation()->findChild<QPushButton*>(QStringLiteral("sheet.keep-editing")), Qt::LeftButton);
        // The confirmation goes away through the event loop, so its removal is waited for. Keeping
        // on editing must not reach onClose.
        ASSERT_TRUE(waitUntil([&] { return !frame.discardConfirmation(); }));
        EXPECT_EQ(closes, 0);
        QTest::mouseClick(frame.closeButton(), Qt::LeftButton);
        QTest::mouseClick(frame.discardConfirmation()->findChild<QPushButton*>(QStringLiteral("sheet.discard")), Qt::LeftButton);
        // Discarding is what finally calls onClose, and it too may arrive after the click returns.
        ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
    }
    {
        int confirms = 0;
        KestraneSheetFrame::Options options;
        options.confirm = KestraneSheetConfirm{QStringLiteral("Save"), true, false, std::nullopt, [&] { ++confirms; }};
        KestraneSheetFrame frame(new QWidget, QStringLiteral("Confirm"), options);
        frame.show();
        QTest::mouseClick(frame.findChild<QPushButton*>(QStringLiteral("sheet.confirm")), Qt::LeftButton);
        EXPECT_EQ(confirms, 1);
        // Replaces the confirm action on a frame already shown. Only the busy flag differs from
        // the first one, so it alone accounts for the disabled button.
        frame.setConfirm(KestraneSheetConfirm{QStringLiteral("Save"), true, true, std::nullopt, [&] { ++confirms; }});
        EXPECT_FALSE(frame.confirmButton()->isEnabled()); // busy takes no taps
    }
}
