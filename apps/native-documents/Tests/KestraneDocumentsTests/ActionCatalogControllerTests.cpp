// The catalog client's requests and the catalog controller's rules.
#include "CaptureActionsTestSupport.h"
#include "DocumentTestSupport.h"
#include "LifecycleOutboxSupport.h"

#include <KestraneDocuments/CaptureActions/ActionCatalogController.h>
#include <KestraneDocuments/CaptureActions/CaptureOfflinePreparationFiles.h>

#include <KestraneTestSupport/ManualClock.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QSignalSpy>

using namespace KestraneDocuments;
using namespace KestraneDocumentsTests;
using KestraneFoundation::Json;
using KestraneTestSupport::runTask;

namespace {

// The first page without project or capture flag; the tests append "?cursor=p2" to reach the
// second page.
const QString catalogPath = QStringLiteral("/api/v4/actions");

// A controller wired to scripted answers. Each call of its persist callback appends the list it
// was given to persisted. The callback captures this and the operation comes from router, so both
// members are declared before the controller and outlive it; the fixture must also stay where it
// was built.
struct ActionCatalogFixture {
    CaptureActionsRequestRouter router;
    std::vector<std::vector<CaptureActionDefinition>> persisted;
    std::shared_ptr<CaptureOfflinePreparationFiles> offline;
    std::unique_ptr<ActionCatalogController> controller;

    explicit ActionCatalogFixture(std::shared_ptr<CaptureOfflinePreparationFiles> files = nullptr)
        : offline(std::move(files))
    {
        // The parameter has been moved from by now, so the member offline is passed on. It is null
        // unless a test supplies files. The controller starts with an empty list of actions.
        controller = std::make_unique<ActionCatalogController>(
            QStringLiteral("account"), ActionCatalogClient(router.operation()), classifyTestError,
            std::vector<CaptureActionDefinition>{}, offline,
            [this](const std::vector<CaptureActionDefinition>& actions) { persisted.push_back(actions); });
    }
    // Call it after load(): an idle controller already meets the condition, so it would say
    // nothing about a load.
    bool settle() { return waitUntil([&] { return !controller->loading(); }); }
};

// The action ids are random in most tests, so lists are compared by name, in the order the
// controller holds them.
std::vector<QString> actionCatalogNames(const std::vector<CaptureActionDefinition>& actions)
{
    std::vector<QString> names;
    for (const auto& action : actions)
        names.push_back(action.name);
    return names;
}

} // namespace

// Missing values leave no trace in the query, and present ones come in the order cursor,
// forCapture, projectId. Cursor characters with a meaning in a query are escaped, so "a+b=c"
// travels as "a%2Bb%3Dc". Project ids are written in upper case there, while the action id in the
// start-projects path is in lower case.
TEST(ActionCatalogClient, PathsAndQueries)
{
    const QUuid project = QUuid::fromString(QStringLiteral("0d6b7f3a-9c1e-4f2a-8b3c-4d5e6f7a8b9c"));
    EXPECT_EQ(ActionCatalogClient::pagePath(std::nullopt, std::nullopt, false), "/api/v4/actions");
    EXPECT_EQ(ActionCatalogClient::pagePath(QStringLiteral("a+b=c"), project, true),
              "/api/v4/actions?cursor=a%2Bb%3Dc&forCapture=true&projectId=0D6B7F3A-9C1E-4F2A-8B3C-4D5E6F7A8B9C");
    EXPECT_EQ(ActionCatalogClient::pagePath(std::nullopt, project, false),
              "/api/v4/actions?projectId=0D6B7F3A-9C1E-4F2A-8B3C-4D5E6F7A8B9C");

    CaptureActionsRequestRouter router;
    const ActionCatalogClient client(router.operation());
    // The artifact id "a/b?c" has to stay one path segment, so its slash and question mark are
    // escaped. A JSON null is a valid answer here and reads as no pinned action.
    router.answer(QStringLiteral("/api/v4/artifacts/a%2Fb%3Fc/action"), QByteArray("null"));
    EXPECT_FALSE(runTask(client.pinnedAction(QStringLiteral("acc"), QStringLiteral("a/b?c"), {})).has_value());

    const QUuid action = QUuid::createUuid();
    const QString startPath =
        QStringLiteral("/api/v4/actions/") + KestraneFoundation::lowerUUIDString(action) + QStringLiteral("/start-projects");
    router.answer(startPath, Json{{"projects", Json::array({{{"projectId", captureActionsUpper(project)}, {"name", "Tower"}, {"eligible", true}}})}});
    const auto projects = runTask(client.startProjects(QStringLiteral("acc"), action, {}));
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].projectId, project);
}

// Follows the cursor from page to page and shows which entries are kept. Of the five served,
// "Retired" is inactive, "Shouting" has the status "Active" with a capital letter, and one lacks
// currentVersion; "Daily log" from the first page and "Task" from the second remain.
TEST(ActionCatalogController, LoadsEveryPageAndKeepsUsableActions)
{
    ActionCatalogFixture f;
    Json withoutVersion = captureActionJSON(QUuid::createUuid(), "No version");
    withoutVersion.erase("currentVersion");
    f.router.answer(catalogPath, captureActionsPage(Json::array({captureActionJSON(QUuid::createUuid(), "Daily log"),
                                                                 captureActionJSON(QUuid::createUuid(), "Retired", "inactive")}),
                                                    "p2"));
    f.router.answer(catalogPath + "?cursor=p2",
                    captureActionsPage(Json::array({captureActionJSON(QUuid::createUuid(), "Shouting", "Active"), withoutVersion,
                                                    captureActionJSON(QUuid::createUuid(), "Task")})));
    QSignalSpy actionsChanged(f.controller.get(), &ActionCatalogController::actionsChanged);
    f.controller->load();
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(actionCatalogNames(f.controller->actions()), (std::vector<QString>{"Daily log", "Task"}));
    EXPECT_EQ(f.persisted.size(), 1u);
    // Two pages were read but the signal came once, so the list is published when it is complete
    // and not page by page.
    EXPECT_EQ(actionsChanged.count(), 1);

    // The same catalog again tells nobody; a repeated cursor keeps what was there.
    f.controller->load();
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(actionsChanged.count(), 1);
    f.router.answer(catalogPath + "?cursor=p2", captureActionsPage(Json::array(), "p2"));
    f.router.clear(catalogPath + "?cursor=p2");
    f.router.answer(catalogPath + "?cursor=p2", captureActionsPage(Json::array(), "p2"));
    f.controller->load();
    ASSERT_TRUE(f.settle());
    // Page "p2" names "p2" as its own next cursor, so following it would never end. The load stops
    // as invalid and the earlier list stays in place.
    EXPECT_EQ(f.controller->failure(), DocumentFailure::invalid);
    EXPECT_EQ(actionCatalogNames(f.controller->actions()), (std::vector<QString>{"Daily log", "Task"}));

    // A load for a project does not persist, even for captures.
    const QUuid project = QUuid::createUuid();
    f.router.answer(ActionCatalogClient::pagePath(std::nullopt, project, true), captureActionsPage(Json::array()));
    f.controller->load(project, true);
    ASSERT_TRUE(f.settle());
    // The count was 1 after the first load, so the two plain loads and the project load since then
    // added one between them.
    EXPECT_EQ(f.persisted.size(), 2u);
    // The successful load also clears the invalid failure left by the one before.
    EXPECT_FALSE(f.controller->failure());
}

// Overlapping calls: a newer load replaces one still in flight, and stop() drops the running load
// together with what earlier loads brought.
TEST(ActionCatalogController, NewerLoadsAndStopWin)
{
    ActionCatalogFixture f;
    // The delay keeps the first request unanswered while the second load starts; without it the
    // two might not overlap.
    f.router.setDelay(std::chrono::milliseconds(40));
    f.router.answer(catalogPath, captureActionsPage(Json::array({captureActionJSON(QUuid::createUuid(), "Plain")})));
    const QUuid project = QUuid::createUuid();
    f.router.answer(ActionCatalogClient::pagePath(std::nullopt, project, true),
                    captureActionsPage(Json::array({captureActionJSON(QUuid::createUuid(), "For project")})));
    QSignalSpy loadingChanged(f.controller.get(), &ActionCatalogController::loadingChanged);
    f.controller->load();
    f.controller->load(project, true);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(actionCatalogNames(f.controller->actions()), (std::vector<QString>{"For project"}));
    EXPECT_EQ(loadingChanged.count(), 2); // true once, false once
    // The replaced plain load would have been persisted had it finished, so the empty list shows
    // that its result was dropped altogether.
    EXPECT_TRUE(f.persisted.empty());

    f.router.fail(catalogPath, OfflineFailure());
    f.router.clear(catalogPath);
    f.router.fail(catalogPath, OfflineFailure());
    f.controller->load();
    // Stopping right after load() catches the request inside its 40 ms delay, before the scripted
    // failure can arrive.
    runTask(f.controller->stop());
    EXPECT_FALSE(f.controller->loading());
    // "For project" was listed before the stop, so stop() empties the list as well as ending the
    // load.
    EXPECT_TRUE(f.controller->actions().empty());
    EXPECT_FALSE(f.controller->failure()); // the stopped load's failure never lands
    // The earlier load for captures had succeeded; stop() forgets that too.
    EXPECT_FALSE(f.controller->hasLoadedCaptureCatalog());
    // The condition is never met, so this just lets 80 ms pass, twice the request delay, in which
    // a late failure would show up.
    waitUntil([] { return false; }, 80);
    EXPECT_FALSE(f.controller->failure());

    f.router.clear(catalogPath);
    f.router.answer(catalogPath, captureActionsPage(Json::array({captureActionJSON(QUuid::createUuid(), "Again")})));
    // A stopped controller can be used again: a fresh load fills it as before.
    f.controller->load();
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(actionCatalogNames(f.controller->actions()), (std::vector<QString>{"Again"}));
}

// What the controller says about a chosen action and about an empty catalog depends on whether a
// capture catalog for that very project has been loaded. Until then it keeps the selection and
// does not report the catalog as empty.
TEST(ActionCatalogController, CaptureQuestions)
{
    ActionCatalogFixture f;
    const QUuid projectP = QUuid::createUuid();
    const QUuid projectQ = QUuid::createUuid();
    const QUuid listed = QUuid::createUuid();
    const QUuid ambiguous = QUuid::createUuid();
    const QUuid missing = QUuid::createUuid();
    // Sets just the id and a name that no served action has. A result named "Chosen" is therefore
    // the definition passed in, and a result named "Newer copy" comes from the catalog.
    auto definition = [](const QUuid& id) {
        CaptureActionDefinition d;
        d.id = id;
        d.name = QStringLiteral("Chosen");
        return std::optional<CaptureActionDefinition>(d);
    };

    // Before any capture catalog: selections stay, nothing is "empty".
    EXPECT_EQ(f.controller->captureSelection(definition(missing), projectP), definition(missing));
    EXPECT_FALSE(f.controller->captureCatalogIsEmpty(projectP));

    f.router.setDelay(std::chrono::milliseconds(20));
    // Both entries are active and carry an issue code. The next checks show that
    // action_project_required leaves an action selectable, while
    // action_project_connection_ambiguous does not.
    f.router.answer(ActionCatalogClient::pagePath(std::nullopt, projectP, true),
                    captureActionsPage(Json::array({captureActionJSON(listed, "Newer copy", "active", QUuid::createUuid(), Json::array(), "action_project_required"),
                                                    captureActionJSON(ambiguous, "Ambiguous", "active", QUuid::createUuid(), Json::array(),
                                                                      "action_project_connection_ambiguous")})));
    f.controller->load(projectP, true);
    EXPECT_EQ(f.controller->captureSelection(definition(missing), projectP), definition(missing)); // still loading
    ASSERT_TRUE(f.settle());
    EXPECT_FALSE(f.controller->captureSelection(std::nullopt, projectP));
    // Now that the catalog for P is complete, an action missing from it loses its selection;
    // before and during the load the same call returned it unchanged.
    EXPECT_FALSE(f.controller->captureSelection(definition(missing), projectP));
    EXPECT_FALSE(f.controller->captureSelection(definition(ambiguous), projectP));
    // A listed action comes back as the catalog's copy, so the selection picks up changes made
    // since it was chosen.
    EXPECT_EQ(f.controller->captureSelection(definition(listed), projectP)->name, "Newer copy");
    // The loaded catalog belongs to P and says nothing about Q, so the selection stays.
    EXPECT_EQ(f.controller->captureSelection(definition(missing), projectQ), definition(missing));
    EXPECT_FALSE(f.controller->captureCatalogIsEmpty(projectP));

    f.router.answer(ActionCatalogClient::pagePath(std::nullopt, projectQ, true), captureActionsPage(Json::array()));
    f.controller->load(projectQ, true);
    // Asked while the request for Q is still delayed: a catalog on its way does not count as
    // empty.
    EXPECT_FALSE(f.controller->captureCatalogIsEmpty(projectQ));
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(f.controller->captureCatalogIsEmpty(projectQ));
    // The answer is tied to the project loaded last, so the empty catalog of Q does not make P
    // look empty.
    EXPECT_FALSE(f.controller->captureCatalogIsEmpty(projectP));

    f.router.answer(catalogPath, captureActionsPage(Json::array()));
    f.controller->load();
    ASSERT_TRUE(f.settle());
    EXPECT_FALSE(f.controller->captureCatalogIsEmpty(std::nullopt)); // not a capture catalog
}

// Compares a controller that has offline files, f, with one that has none, bare. The order
// matters: the online success in the middle saves the projects that the later offline and failing
// calls fall back on.
TEST(ActionCatalogController, StartProjectsOnlineOfflineAndSaved)
{
    KestraneTestSupport::TemporaryFolder folder;
    KestraneTestSupport::ManualClock clock;
    auto files = std::make_shared<CaptureOfflinePreparationFiles>(folder.path(), clock.clock());
    ActionCatalogFixture f(files);
    ActionCatalogFixture bare;
    const QUuid action = QUuid::createUuid();
    const QUuid version = QUuid::createUuid();
    const QString startPath =
        QStringLiteral("/api/v4/actions/") + KestraneFoundation::lowerUUIDString(action) + QStringLiteral("/start-projects");
    const Json projects{{"projects", Json::array({{{"projectId", captureActionsUpper(QUuid::createUuid())}, {"name", "Tower"}, {"eligible", true}}})}};
    // Both controllers get the same catalog entry, so the offline files are what sets them apart
    // below.
    for (ActionCatalogFixture* fixture : {&f, &bare}) {
        fixture->router.answer(catalogPath, captureActionsPage(Json::array({captureActionJSON(action, "Daily log", "active", version)})));
        fixture->controller->load();
        ASSERT_TRUE(fixture->settle());
    }

    // Offline without files, or with nothing saved: inactive.
    auto kind = [](auto&& body) {
        try {
            body();
        } catch (const DocumentContractError& e) {
            return e.kind() == DocumentContractError::Kind::inactive ? std::string("inactive") : e.code();
        } catch (const NotFoundFailure&) {
            return std::string("notFound");
        } catch (const RetryableFailure&) {
            return std::string("retryable");
        }
        return std::string("<none>");
    };
    EXPECT_EQ(kind([&] { runTask(bare.controller->startProjects(action, false)); }), "inactive");
    EXPECT_EQ(kind([&] { runTask(f.controller->startProjects(action, false)); }), "inactive");

    // Online success is saved, then serves offline and transient failures.
    f.router.answer(startPath, projects);
    EXPECT_EQ(runTask(f.controller->startProjects(action, true)).size(), 1u);
    EXPECT_EQ(runTask(f.controller->startProjects(action, false)).size(), 1u);
    f.router.clear(startPath);
    // The server now fails in a way worth retrying, and the online call still returns one project,
    // which comes from the saved copy.
    f.router.fail(startPath, RetryableFailure());
    EXPECT_EQ(runTask(f.controller->startProjects(action, true)).size(), 1u);
    f.router.clear(startPath);
    f.router.fail(startPath, NotFoundFailure());
    // A copy is still saved, but a definite "not found" is passed on instead of being hidden
    // behind old data.
    EXPECT_EQ(kind([&] { runTask(f.controller->startProjects(action, true)); }), "notFound");
    bare.router.fail(startPath, RetryableFailure());
    // Without files there is nothing to fall back on, so the transient failure itself reaches the
    // caller.
    EXPECT_EQ(kind([&] { runTask(bare.controller->startProjects(action, true)); }), "retryable");
}

// startIssue answers with nothing when the action may start with the project, and otherwise with
// the sentence to show. It reads the project's capture catalog through its pages, so the actions
// are spread over two of them here.
TEST(ActionCatalogController, StartIssueSentences)
{
    ActionCatalogFixture f;
    const QUuid project = QUuid::createUuid();
    const QUuid ready = QUuid::createUuid();
    const QUuid ambiguous = QUuid::createUuid();
    const QUuid linkless = QUuid::createUuid();
    const QString first = ActionCatalogClient::pagePath(std::nullopt, project, true);
    const QString second = ActionCatalogClient::pagePath(QStringLiteral("c2"), project, true);
    f.router.answer(first, captureActionsPage(Json::array({captureActionJSON(ready, "Ready")}), "c2"));
    // "A" is inactive, a status that load() filters out, yet its connection issue is what gets
    // reported. The question therefore looks at the entries as served and not at the usable ones.
    f.router.answer(second, captureActionsPage(Json::array({captureActionJSON(ambiguous, "A", "inactive", QUuid::createUuid(), Json::array(),
                                                                              "action_project_connection_ambiguous"),
                                                            captureActionJSON(linkless, "L", "active", QUuid::createUuid(), Json::array(),
                                                                              "action_project_link_missing")})));
    EXPECT_EQ(runTask(f.controller->startIssue(ready, project)), std::nullopt);
    EXPECT_EQ(runTask(f.controller->startIssue(ambiguous, project)),
              QStringLiteral("Review this project's integration links before starting."));
    EXPECT_EQ(runTask(f.controller->startIssue(linkless, project)),
              QStringLiteral("This project needs a ready link to the template's integration connection."));
    // An id found on neither page counts as gone; both pages had to be read to say so.
    EXPECT_EQ(runTask(f.controller->startIssue(QUuid::createUuid(), project)),
              QStringLiteral("This template is no longer available. Choose another template."));

    f.router.clear(second);
    f.router.answer(second, captureActionsPage(Json::array(), "c2"));
    // The second page now repeats its own cursor, so the catalog cannot be read to its end. A
    // missing id then proves nothing, and the sentence asks for another try instead of calling the
    // template unavailable.
    EXPECT_EQ(runTask(f.controller->startIssue(QUuid::createUuid(), project)),
              QStringLiteral("Couldn’t check project connections. Try again."));

    f.router.clear(first);
    f.router.fail(first, OfflineFailure());
    EXPECT_EQ(runTask(f.controller->startIssue(ready, project)),
              QStringLiteral("Connect to check this template’s project connection before starting."));

    // A load started while the question waits makes its answer stale.
    f.router.clear(first);
    f.router.answer(first, captureActionsPage(Json::array({captureActionJSON(ready, "Ready")})));
    f.router.answer(catalogPath, captureActionsPage(Json::array()));
    // The delay holds the question open long enough for the load on the next line to overtake it.
    f.router.setDelay(std::chrono::milliseconds(30));
    auto question = f.controller->startIssue(ready, project);
    f.controller->load();
    // The scripted page lists "Ready" without an issue, so the answer alone would have been
    // nothing; the load in between turns it into this sentence.
    EXPECT_EQ(runTask(std::move(question)), QStringLiteral("Template setup changed. Try again."));
    // Lets the overtaking load finish before the fixture is torn down.
    ASSERT_TRUE(f.settle());
}
