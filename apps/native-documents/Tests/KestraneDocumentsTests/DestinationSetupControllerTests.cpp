// The external-links client and the destination setup controller.
#include "CaptureActionsTestSupport.h"
#include "DocumentTestSupport.h"
#include "LifecycleOutboxSupport.h"

#include <KestraneDocuments/CaptureActions/CaptureOfflinePreparationFiles.h>
#include <KestraneDocuments/CaptureActions/DestinationSetupController.h>

#include <KestraneTestSupport/ManualClock.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QSignalSpy>

using namespace KestraneDocuments;
using namespace KestraneDocumentsTests;
using DocumentTestSupport::contractCode;
using KestraneFoundation::Json;
using KestraneTestSupport::runTask;

namespace {

// Wires one controller to a router whose answers the test scripts. The controller is declared
// last, so it is destroyed first, while the router, folder and clock it was built from still
// exist.
struct DestinationSetupFixture {
    QUuid project = QUuid::createUuid();
    QUuid version = QUuid::createUuid();
    QString artifact = QStringLiteral("art/1");
    CaptureActionsRequestRouter router;
    KestraneTestSupport::TemporaryFolder folder;
    KestraneTestSupport::ManualClock clock;
    std::shared_ptr<CaptureOfflinePreparationFiles> files;
    std::unique_ptr<DestinationSetupController> controller;

    // Without files the controller gets a null pointer and has no saved setup to show. Without a
    // project the controller gets an empty optional, but the fixture keeps its project id, so
    // linksPath still builds a path for comparison.
    explicit DestinationSetupFixture(bool withFiles = false, bool withProject = true)
    {
        if (withFiles)
            files = std::make_shared<CaptureOfflinePreparationFiles>(folder.path(), clock.clock());
        controller = std::make_unique<DestinationSetupController>(
            QStringLiteral("acc"), DocumentDestinationSetupClient(router.operation()), artifact,
            withProject ? std::optional<QUuid>(project) : std::nullopt, classifyTestError, files);
    }
    QString linksPath(const char* cursor = nullptr) const
    {
        // A null pointer leaves the cursor out of the request, which is how the first page is
        // asked for. Any other pointer becomes a cursor in the path.
        return DocumentDestinationSetupClient::linksPath(project, cursor ? std::optional<QString>(QString::fromLatin1(cursor)) : std::nullopt);
    }
    // The slash in the artifact id has to be percent-encoded, or the id would split into two path
    // segments: art/1 becomes art%2F1.
    QString actionPath() const { return QStringLiteral("/api/v4/artifacts/art%2F1/action"); }
    // The project id must be the fixture's own, because links that belong to another project make
    // the whole load fail. The other two ids are new on each call, so two links never clash by id.
    Json link(const char* name) const { return captureProjectLinkJSON(QUuid::createUuid(), project, QUuid::createUuid(), "procore", name); }
    // Call this after load(), which sets loading before it returns; called earlier, it would
    // succeed at once without having waited for anything.
    bool settle() { return waitUntil([&] { return !controller->loading(); }); }
};

std::vector<QString> destinationSetupLinkNames(const std::vector<DocumentProjectLink>& links)
{
    std::vector<QString> names;
    for (const auto& link : links)
        names.push_back(link.externalProjectName);
    return names;
}

} // namespace

TEST(DocumentDestinationSetupClient, PagesLinksWithACursorGuard)
{
    DestinationSetupFixture f;
    const DocumentDestinationSetupClient client(f.router.operation());
    // The plus sign must be encoded, since a bare plus in a query is commonly read as a space: a+b
    // is sent as a%2Bb.
    EXPECT_EQ(f.linksPath("a+b"), QStringLiteral("/api/v3/projects/") + KestraneFoundation::lowerUUIDString(f.project)
                                      + QStringLiteral("/external-links?limit=100&cursor=a%2Bb"));
    // Runs the paging to its end for one call, so a contract error on a later page is thrown from
    // here as well.
    auto names = [&] { return destinationSetupLinkNames(runTask(client.links(QStringLiteral("acc"), f.project, {}))); };

    const struct {
        const char* name;
        std::vector<std::pair<const char*, Json>> pages; // cursor asked for, answer
        std::vector<QString> links;
        std::string code;
    } cases[] = {
        {"one page", {{nullptr, captureLinksPage(Json::array({f.link("A")}), false)}}, {"A"}, "<none>"},
        {"pages joined, an empty page in between",
         {{nullptr, captureLinksPage(Json::array({f.link("A")}), true, "c1")},
          {"c1", captureLinksPage(Json::array(), true, "")},
          {"", captureLinksPage(Json::array({f.link("B")}), false)}},
         {"A", "B"},
         "<none>"},
        {"more without a cursor ends", {{nullptr, captureLinksPage(Json::array({f.link("A")}), true)}}, {"A"}, "<none>"},
        {"repeated cursor",
         {{nullptr, captureLinksPage(Json::array({f.link("A")}), true, "c1")}, {"c1", captureLinksPage(Json::array(), true, "c1")}},
         {},
         "project_link_cursor"},
        {"foreign link on a later page",
         {{nullptr, captureLinksPage(Json::array({f.link("A")}), true, "c1")},
          {"c1", captureLinksPage(Json::array({captureProjectLinkJSON(QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid(), "procore", "X")}), false)}},
         {},
         "project_links"},
    };
    for (const auto& c : cases) {
        // The paths are the same from case to case, so they are cleared before and after use. An
        // answer left over from one case could otherwise serve a request that the next case does
        // not expect.
        for (const auto& [cursor, page] : c.pages) {
            f.router.clear(f.linksPath(cursor));
            f.router.answer(f.linksPath(cursor), page);
        }
        // Stays empty when names() throws. The two failing cases therefore expect no links
        // although their first page held A: pages read before the failure are not handed out. With
        // a repeated cursor, c1 is answered by c1 again, and the guard ends what would be an
        // endless loop.
        std::vector<QString> got;
        EXPECT_EQ(contractCode([&] { got = names(); }), c.code) << c.name;
        EXPECT_EQ(got, c.links) << c.name;
        for (const auto& [cursor, page] : c.pages)
            f.router.clear(f.linksPath(cursor));
    }

    // A page without "hasMore" does not decode.
    f.router.answer(f.linksPath(), Json{{"links", Json::array()}});
    EXPECT_THROW(names(), KestraneFoundation::JSONDecodingError);
}

// Covers three rules of load(): calls made during a load are merged, equal results raise no
// signal, and a failure leaves the shown values alone.
TEST(DestinationSetupController, LoadsActionAndLinksOnceAndNotifiesOnlyChanges)
{
    DestinationSetupFixture f;
    // The delay keeps the first load running while the second one is asked for.
    f.router.setDelay(std::chrono::milliseconds(20));
    f.router.answer(f.actionPath(), capturePinnedActionJSON(f.version, Json::array()));
    f.router.answer(f.linksPath(), captureLinksPage(Json::array({f.link("Tower")}), false));
    QSignalSpy actionChanged(f.controller.get(), &DestinationSetupController::actionChanged);
    QSignalSpy linksChanged(f.controller.get(), &DestinationSetupController::linksChanged);
    f.controller->load();
    f.controller->load(); // a running load is left alone
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.router.count(f.actionPath()), 1);
    EXPECT_EQ(f.router.count(f.linksPath()), 1);
    ASSERT_TRUE(f.controller->action());
    EXPECT_EQ(f.controller->action()->version.id, f.version);
    EXPECT_EQ(destinationSetupLinkNames(f.controller->links()), std::vector<QString>{"Tower"});
    // This load runs in full but receives the same answers, so both signal counts must still be 1
    // after two completed loads.
    f.controller->load();
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(actionChanged.count(), 1);
    EXPECT_EQ(linksChanged.count(), 1);

    // A failure keeps what is shown, survives a stop, and clears on success.
    f.router.clear(f.linksPath());
    // Only the links request fails while the action still answers, so one failing request is
    // enough to set the failure.
    f.router.fail(f.linksPath(), RetryableFailure());
    f.controller->load();
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.controller->failure(), DocumentFailure::retryable);
    EXPECT_TRUE(f.controller->action());
    // Stopping empties the action and the links but leaves the failure, so the reason for the last
    // failed load can still be shown.
    runTask(f.controller->stop());
    EXPECT_FALSE(f.controller->action());
    EXPECT_TRUE(f.controller->links().empty());
    EXPECT_EQ(f.controller->failure(), DocumentFailure::retryable);
    f.router.clear(f.linksPath());
    // An empty list of links is a success and clears the failure just as a filled one would.
    f.router.answer(f.linksPath(), captureLinksPage(Json::array(), false));
    f.controller->load();
    ASSERT_TRUE(f.settle());
    EXPECT_FALSE(f.controller->failure());
}

// Checks that answers arriving after stop() change nothing.
TEST(DestinationSetupController, StopDropsTheRunningLoad)
{
    DestinationSetupFixture f;
    f.router.setDelay(std::chrono::milliseconds(40));
    f.router.answer(f.actionPath(), capturePinnedActionJSON(f.version, Json::array()));
    f.router.fail(f.linksPath(), RetryableFailure());
    f.controller->load();
    runTask(f.controller->stop());
    EXPECT_FALSE(f.controller->loading());
    // The condition is never true, so this is a plain wait of 100 ms. It outlasts both delayed
    // answers even if they come one after the other, at 40 and 80 ms, so a late result would have
    // had time to show up.
    waitUntil([] { return false; }, 100);
    // The links request was set to fail and the action request to succeed, so a late result of
    // either kind would be caught by one of these two checks.
    EXPECT_FALSE(f.controller->failure());
    EXPECT_FALSE(f.controller->action());
}

TEST(DestinationSetupController, WithoutAProjectAsksOnlyForTheAction)
{
    DestinationSetupFixture f(false, false);
    // A JSON null is a valid reply meaning that no action is pinned, so it must not be reported as
    // a failure.
    f.router.answer(f.actionPath(), QByteArray("null"));
    f.controller->load();
    ASSERT_TRUE(f.settle());
    // Comparing the whole call list also proves that no links request was sent.
    EXPECT_EQ(f.router.calls(), std::vector<QString>{f.actionPath()});
    EXPECT_FALSE(f.controller->action());
    EXPECT_FALSE(f.controller->failure());
}

TEST(DestinationSetupController, ShowsSavedSetupFirstAndSavesWhatItLoads)
{
    DestinationSetupFixture f(true);
    // Nothing pinned: nothing saved.
    f.router.answer(f.actionPath(), QByteArray("null"));
    f.router.answer(f.linksPath(), captureLinksPage(Json::array({f.link("Tower")}), false));
    f.controller->load();
    ASSERT_TRUE(f.settle());
    // The links did load, but without a pinned action the setup is not written.
    EXPECT_FALSE(runTask(f.files->setup(QStringLiteral("acc"), f.artifact, f.project, std::nullopt, std::nullopt)));

    f.router.clear(f.actionPath());
    f.router.answer(f.actionPath(), capturePinnedActionJSON(f.version, Json::array(), "Saved log"));
    f.controller->load();
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(runTask(f.files->setup(QStringLiteral("acc"), f.artifact, f.project, std::nullopt, std::nullopt)));

    // A new screen shows the saved setup before the service answers, and
    // keeps it when the service fails.
    DestinationSetupFixture second(false);
    // Giving the second fixture the same ids keeps its path helpers in step with the controller
    // built below. That controller has its own router but reads the first fixture's files, whose
    // folder outlives it because f was declared earlier.
    second.project = f.project;
    second.artifact = f.artifact;
    second.controller = std::make_unique<DestinationSetupController>(
        QStringLiteral("acc"), DocumentDestinationSetupClient(second.router.operation()), f.artifact, f.project,
        classifyTestError, f.files);
    // The delay leaves a window in which the saved setup is shown while the requests are still
    // running; the loading() check below depends on it.
    second.router.setDelay(std::chrono::milliseconds(50));
    second.router.fail(f.actionPath(), OfflineFailure());
    second.router.fail(f.linksPath(), OfflineFailure());
    second.controller->load();
    // Both requests are going to fail, so the action can come from nowhere but the saved files.
    ASSERT_TRUE(waitUntil([&] { return second.controller->action().has_value(); }));
    EXPECT_TRUE(second.controller->loading());
    EXPECT_EQ(second.controller->action()->name, "Saved log");
    EXPECT_EQ(destinationSetupLinkNames(second.controller->links()), std::vector<QString>{"Tower"});
    // Once the requests have failed, the failure and the saved values stand side by side.
    ASSERT_TRUE(second.settle());
    EXPECT_EQ(second.controller->failure(), DocumentFailure::offline);
    EXPECT_EQ(second.controller->action()->name, "Saved log");
}
