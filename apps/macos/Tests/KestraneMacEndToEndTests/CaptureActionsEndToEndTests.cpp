// The capture action catalog, pinned actions, project links and destination
// setup through the API client against the built kestrane-local-service.
#include <KestraneMacTestSupport/LifecycleTestSupport.h>

#include <KestraneDocuments/CaptureActions/ActionCatalogController.h>
#include <KestraneDocuments/CaptureActions/DestinationSetupController.h>
#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>
#include <KestraneDocumentsViews/DestinationSetup/DocumentDestinationSetupView.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneDocuments;
using namespace KestraneFoundation;
using KestraneTestSupport::runTask;

namespace {

// Runs the capture action clients against a real service process that each test starts for itself
// and signs in to. The catalog and setup clients read through `request`, while captures and
// applied actions travel as commands through `outbox`, and both paths end in the one signed-in API
// client. A typical test reads the catalog, creates a capture, applies an action's current version
// to it, then reads back what the service now reports. The order matters: a capture has no pinned
// action until one has been applied.
class CaptureActionsEndToEnd : public ::testing::Test {
protected:
    // Each step feeds the next: the client needs the running service's URL and password, the
    // account identifier is asked for after login, and the outbox storage is keyed by that
    // account. A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        service = localService(data.path());
        ASSERT_TRUE(service->start());
        client = std::make_unique<KestraneAPIClient>(service->url(), store, &network, APIClientMetadata{});
        runTask(client->login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        account = runTask(client->accountIdentifier()).value_or(QString());
        ASSERT_FALSE(account.isEmpty());
        request = documentRequestOperation(client.get());
        api = lifecycleClient(client.get());
        outbox = std::make_shared<CaptureLifecycleRepository>(
            account, api, std::make_shared<ArtifactDocumentStorage>(account, documents.path()), KestraneMac::ArtifactDocumentDomain::classify);
    }
    // The body runs before members are destroyed, so the store is still there to be cleared.
    ~CaptureActionsEndToEnd() override { clearTestKeychain(*store); }

    // Builds a new controller with no actions on every call, so the result comes from the service
    // and not from an earlier read. `load()` returns before the answer is in, hence the wait on
    // `loading()`. The checks are EXPECT because ASSERT can't be used in a function that returns a
    // value.
    std::vector<CaptureActionDefinition> catalog()
    {
        ActionCatalogController controller(account, ActionCatalogClient(request), KestraneMac::ArtifactDocumentDomain::classify, {});
        controller.load();
        EXPECT_TRUE(eventually([&] { return !controller.loading(); }));
        EXPECT_FALSE(controller.failure());
        return controller.actions();
    }

    // A new living capture of the account, created through the outbox.
    QString createCapture()
    {
        CreateLivingCaptureRequest create;
        create.operationId = makeUUID();
        create.captureId = makeUUID();
        create.title = QStringLiteral("Site walk");
        const CaptureLifecycleCommand command = CaptureLifecycleCommand::Create{create};
        runTask(outbox->enqueue(command));
        runTask(outbox->flush(true));
        // The receipt is filed under the command's operation id and carries the artifact id the
        // service gave the capture. `at` throws when the flush left no receipt, so a refused
        // create ends the test here.
        return runTask(outbox->journal()).receipts.at(command.operationID()).as<CreateLivingCaptureResponse>()->artifactId;
    }

    // Takes the id of an action's version, not of the action itself. Success means two things in
    // the journal after the flush: nothing pending, and a receipt under this command's id.
    void applyAction(const QString& artifact, const QUuid& versionID)
    {
        ApplyActionRequest apply{makeUUID(), versionID, false, std::nullopt, std::nullopt, std::nullopt};
        const CaptureLifecycleCommand command = CaptureLifecycleCommand::ApplyAction{artifact, apply};
        runTask(outbox->enqueue(command));
        runTask(outbox->flush(true));
        const auto journal = runTask(outbox->journal());
        EXPECT_TRUE(journal.pending.empty());
        // Runs only when a command was held back, adding its failure to the test output so the
        // reason is visible.
        for (const auto& operation : journal.pending)
            ADD_FAILURE() << "apply-action held: " << (operation.failure ? rawValue(*operation.failure) : "none");
        EXPECT_TRUE(journal.receipts.count(command.operationID()));
    }

    // Takes the first project offered for the first catalog action, so the catalog must hold at
    // least one action. With no projects it records a failure and returns a null id.
    QUuid firstProject()
    {
        ActionCatalogController controller(account, ActionCatalogClient(request), KestraneMac::ArtifactDocumentDomain::classify, {});
        controller.load();
        EXPECT_TRUE(eventually([&] { return !controller.loading(); }));
        const auto projects = runTask(controller.startProjects(controller.actions().front().id, true));
        EXPECT_FALSE(projects.empty());
        return projects.empty() ? QUuid() : projects.front().projectId;
    }

    // Goes straight through the network manager instead of the API client and hands back the bare
    // HTTP status for the caller to check. `body` is taken by value so the coroutine owns it while
    // suspended.
    QCoro::Task<int> putCatalog(Json body)
    {
        QNetworkRequest put(service->url().resolved(QUrl(QStringLiteral("/__local/capture-actions"))));
        put.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(put, "PUT", serializeJSON(body)));
        co_await awaitReply(reply.get());
        co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    KestraneTestSupport::TemporaryFolder data;
    // Kept apart from `data`: that folder belongs to the service, this one to the outbox's
    // document storage.
    KestraneTestSupport::TemporaryFolder documents;
    std::unique_ptr<LocalServiceProcess> service;
    // Declared before `client`, which is given its address; members are destroyed in reverse, so
    // the client goes first.
    QNetworkAccessManager network;
    std::shared_ptr<CredentialStore> store = makeTestCredentialStore();
    std::unique_ptr<KestraneAPIClient> client;
    QString account;
    DocumentRequestOperation request;
    std::shared_ptr<CaptureLifecycleClient> api;
    std::shared_ptr<CaptureLifecycleRepository> outbox;
};

} // namespace

TEST_F(CaptureActionsEndToEnd, CatalogAcrossPagesStartProjectsAndStartIssues)
{
    const auto actions = catalog();
    ASSERT_EQ(actions.size(), 2u); // the inactive one is dropped; three actions span two pages
    EXPECT_EQ(actions[0].name, "Daily log");
    EXPECT_EQ(actions[1].name, "Field task");

    // Seeded with the actions already fetched, so it can answer without a `load()` of its own.
    ActionCatalogController controller(account, ActionCatalogClient(request), KestraneMac::ArtifactDocumentDomain::classify, actions);
    const QUuid project = firstProject();
    const auto daily = runTask(controller.startProjects(actions[0].id, true));
    ASSERT_FALSE(daily.empty());
    EXPECT_TRUE(daily.front().eligible);
    const auto field = runTask(controller.startProjects(actions[1].id, true));
    EXPECT_FALSE(field.front().eligible); // its only Fieldwire link is not ready
    // An empty result means nothing stands in the way of starting.
    EXPECT_EQ(runTask(controller.startIssue(actions[0].id, project)), std::nullopt);
    EXPECT_EQ(runTask(controller.startIssue(actions[1].id, project)),
              QStringLiteral("This project needs a ready link to the template's integration connection."));
    // A fresh id matches no action in the catalog.
    EXPECT_EQ(runTask(controller.startIssue(makeUUID(), project)),
              QStringLiteral("This template is no longer available. Choose another template."));
}

TEST_F(CaptureActionsEndToEnd, PinnedActionAfterApplyingAnActionAndProjectLinks)
{
    const auto actions = catalog();
    const QString artifact = createCapture();
    const DocumentDestinationSetupClient setup(request);
    // Before any action is applied the capture has no pin, which makes the later result
    // attributable to `applyAction`.
    EXPECT_FALSE(runTask(setup.action(account, artifact, {})));
    applyAction(artifact, actions[0].currentVersion->id);
    const auto pinned = runTask(setup.action(account, artifact, {}));
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->actionDefinitionId, actions[0].id);
    EXPECT_EQ(pinned->version, *actions[0].currentVersion);

    const QUuid project = firstProject();
    const auto links = runTask(setup.links(account, project, {}));
    ASSERT_EQ(links.size(), 2u);
    EXPECT_TRUE(links[0].readiness.ready);
    EXPECT_FALSE(links[1].readiness.ready);

    // A project with more links than one page holds.
    Json many = Json::array();
    for (int i = 0; i < 130; ++i)
        many.push_back({{"linkId", upperUUIDString(makeUUID()).toStdString()},
                        {"projectId", upperUUIDString(project).toStdString()},
                        {"connectionId", upperUUIDString(makeUUID()).toStdString()},
                        {"provider", "procore"},
                        {"externalProjectName", "Tower " + std::to_string(i)},
                        {"status", "active"},
                        {"readiness", {{"ready", true}, {"code", "ready"}}}});
    Json seededCatalog = Json::array();
    for (const auto& action : actions)
        seededCatalog.push_back(encodeJSON(action));
    // The links are keyed by the project's lower-case id, though each link carries it in upper
    // case. The status is checked first, since a refused PUT would leave the two earlier links and
    // make the count below misleading.
    ASSERT_EQ(runTask(putCatalog(Json{{"userId", account.toStdString()},
                                      {"actions", seededCatalog},
                                      {"links", {{lowerUUIDString(project).toStdString(), many}}}})),
              200);
    const auto paged = runTask(setup.links(account, project, {}));
    ASSERT_EQ(paged.size(), 130u);
    // `i` runs from 0 to 129, so this last name shows that order survives paging as well as the
    // count.
    EXPECT_EQ(paged.back().externalProjectName, "Tower 129");
}

TEST_F(CaptureActionsEndToEnd, ADestinationBoundThroughTheLifecycleClosesTheSetupScreen)
{
    const auto actions = catalog();
    const QString artifact = createCapture();
    applyAction(artifact, actions[0].currentVersion->id);
    const QUuid project = firstProject();

    auto setup = std::make_shared<DestinationSetupController>(account, DocumentDestinationSetupClient(request), artifact,
                                                              project, KestraneMac::ArtifactDocumentDomain::classify);
    // The lifecycle controller shares the fixture's outbox, the same one that created the capture
    // and applied the action.
    CaptureLifecycleController::Dependencies d;
    d.repository = outbox;
    d.api = api;
    d.classify = KestraneMac::ArtifactDocumentDomain::classify;
    auto lifecycle = CaptureLifecycleController::create(artifact, std::nullopt, true, std::move(d));
    std::unique_ptr<KestraneDocumentsViews::KestraneSheetFrame> frame(
        KestraneDocumentsViews::DocumentDestinationSetupView::present(setup, lifecycle, true, nullptr));
    auto* view = frame->findChild<KestraneDocumentsViews::DocumentDestinationSetupView*>();
    // Attached before the sheet is shown, so no dismissal can be missed.
    QSignalSpy dismissed(view, &KestraneDocumentsViews::DocumentDestinationSetupView::dismissed);
    view->setSceneActive(true);
    frame->show();
    ASSERT_TRUE(eventually([&] { return setup->action().has_value() && !setup->loading(); }));
    // The click lands at the button's centre, so pending layout has to be settled first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    auto* use = frame->findChild<QPushButton*>(QStringLiteral("document.destination.use"));
    ASSERT_TRUE(use && use->isEnabled());
    QTest::mouseClick(use, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return dismissed.count() == 1; }));
    ASSERT_EQ(lifecycle->destinations().size(), 1u);
    // The new destination joins two sides: the binding defined by the applied action version and
    // the project's first link.
    EXPECT_EQ(lifecycle->destinations()[0].definitionBindingId, actions[0].currentVersion->destinations[0].id);
    EXPECT_EQ(lifecycle->destinations()[0].projectExternalLinkId, setup->links()[0].linkId);
    // Both controllers are stopped while the outbox, client and service they work through still
    // exist.
    runTask(lifecycle->stop());
    runTask(setup->stop());
}
