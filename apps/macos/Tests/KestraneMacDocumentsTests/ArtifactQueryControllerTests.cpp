// Artifact search: the query's path and local filter, and the controller
// against a loopback service.
#include <KestraneMacTestSupport/ArtifactAPITestSupport.h>
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Documents/ArtifactQueryController.h>
#include <KestraneMac/Networking/DocumentTransport.h>

#include <KestraneFoundation/UUIDText.h>

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using KestraneDocuments::DocumentFailure;
using KestraneMac::Artifact;
using KestraneMac::ArtifactQuery;
using KestraneMac::ArtifactQueryController;
using KestraneTestSupport::RecordedRequest;
using KestraneTestSupport::ScriptedResponse;

// Written in lower case on purpose. The path test expects this id in upper case in the query,
// while the filter test gives an artifact the lower-case text and still expects a match, so
// together they cover both spellings.
const QUuid artifactQueryAction = QUuid(QStringLiteral("{6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b}"));

// Starts from the minimal artifact JSON and runs the change last, so a case can override the id or
// title set here. The search cases rely on the title "Site walk", and the date, action and project
// cases rely on those fields being absent until a change sets them.
Artifact artifactQueryTestArtifact(const QString& id, const std::function<void(Artifact&)>& change = {})
{
    auto artifact = KestraneFoundation::decodeJSON<Artifact>(KestraneMacTests::minimalArtifactJSON());
    artifact.artifactId = id;
    artifact.title = QStringLiteral("Site walk");
    if (change)
        change(artifact);
    return artifact;
}

// Builds the JSON body of one page. The total count is just the number of ids on this page, so it
// says nothing about the pages that follow.
QByteArray artifactQueryPage(const QStringList& ids, const std::optional<QString>& cursor, bool hasMore)
{
    KestraneFoundation::Json artifacts = KestraneFoundation::Json::array();
    for (const QString& id : ids)
        artifacts.push_back(KestraneMacTests::artifactJSON(id.toStdString()));
    KestraneFoundation::Json page{{"artifacts", artifacts}, {"totalCount", ids.size()}, {"hasMore", hasMore}};
    // Without a cursor the key is left out altogether rather than sent as null. The "nocursor"
    // answer uses this to announce more pages while naming none.
    if (cursor)
        page["cursor"] = cursor->toStdString();
    return KestraneFoundation::serializeJSON(page);
}

// Keeps the order of the list, so comparing its result checks the order of the artifacts as well
// as which ones are there.
QStringList artifactQueryIDs(const std::vector<Artifact>& artifacts)
{
    QStringList ids;
    for (const Artifact& artifact : artifacts)
        ids << artifact.artifactId;
    return ids;
}

// The client's request operation, counting the requests asked for and those
// that have come back to the controller, answered, failed or cancelled.
struct ArtifactQueryRequestCount {
    int asked = 0;
    int returned = 0;
};

// Wraps the inner operation without changing its arguments, result or exceptions. The count is
// shared, so a request that ends late still has a valid place to report to. The captures are read
// only before the co_await; after it the coroutine uses nothing but its own frame.
KestraneDocuments::DocumentRequestOperation artifactQueryCountedRequests(KestraneDocuments::DocumentRequestOperation inner,
                                                                         std::shared_ptr<ArtifactQueryRequestCount> count)
{
    return [inner, count](QString accountID, QString path, QString method, std::optional<QByteArray> body,
                          KestraneFoundation::RequestContext context) -> QCoro::Task<QByteArray> {
        ++count->asked;
        // Counts in a destructor so that an answer, an exception and a coroutine destroyed while
        // it waits all raise the count exactly once. It holds its own copy of the shared pointer,
        // because the lambda and its captures may be gone by the time the frame ends.
        struct Returned {
            std::shared_ptr<ArtifactQueryRequestCount> count;
            ~Returned() { ++count->returned; }
        } returned{count};
        // The task is a local declared after the guard above, so it is destroyed first, and the
        // request counts as returned only once the inner task is finished with.
        auto sending = inner(std::move(accountID), std::move(path), std::move(method), std::move(body), std::move(context));
        co_return co_await std::move(sending);
    };
}

} // namespace

TEST(ArtifactQueryPath, SendsOnlyWhatIsSetInItsOrder)
{
    // Fills a default query in place, so each row of the table names just the fields it is about.
    const auto with = [](const std::function<void(ArtifactQuery&)>& change) {
        ArtifactQuery query;
        change(query);
        return query;
    };
    const struct {
        const char* name;
        ArtifactQuery query;
        std::optional<QString> cursor;
        QString expected;
    } cases[] = {
        {"nothing", ArtifactQuery{}, std::nullopt, QStringLiteral("/api/v3/artifacts?limit=100")},
        {"blank search", with([](ArtifactQuery& q) { q.search = QStringLiteral(" \n\t "); }), std::nullopt,
         QStringLiteral("/api/v3/artifacts?limit=100")},
        {"search trimmed and escaped", with([](ArtifactQuery& q) { q.search = QStringLiteral("  a+b & c=d#1\n"); }),
         std::nullopt, QStringLiteral("/api/v3/artifacts?limit=100&search=a%2Bb%20%26%20c%3Dd%231")},
        {"non-ASCII search", with([](ArtifactQuery& q) { q.search = QStringLiteral("café"); }), std::nullopt,
         QStringLiteral("/api/v3/artifacts?limit=100&search=caf%C3%A9")},
        {"every item",
         with([](ArtifactQuery& q) {
             // The expected path has limit first, then these fields, and the cursor last. A space
             // becomes %20, never a plus sign, so "p 1" is sent as p%201. In the cursor "c/1+2"
             // the slash stays and the plus becomes %2B, because a bare plus could be read back as
             // a space.
             q.search = QStringLiteral("slab");
             q.noteKind = QStringLiteral("captures");
             q.type = QStringLiteral("document");
             q.actionDefinitionID = artifactQueryAction;
             q.projectID = QStringLiteral("p 1");
             q.reportingDateFrom = QStringLiteral("2024-05-01");
             q.reportingDateTo = QStringLiteral("2024-05-31");
         }),
         QStringLiteral("c/1+2"),
         QStringLiteral("/api/v3/artifacts?limit=100&search=slab&noteKind=captures&type=document"
                        "&actionDefinitionId=6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B&primaryProjectId=p%201"
                        "&reportingDateFrom=2024-05-01&reportingDateTo=2024-05-31&cursor=c/1%2B2")},
        {"empty values are not sent",
         with([](ArtifactQuery& q) {
             // These fields are set, but to an empty string, and the path treats them as if they
             // were unset. The local filter does not: there an empty type or project still
             // filters, as the last cases of the next test show.
             q.noteKind = QString();
             q.type = QString();
             q.projectID = QString();
             q.reportingDateFrom = QString();
             q.reportingDateTo = QString();
         }),
         QString(), QStringLiteral("/api/v3/artifacts?limit=100")},
        {"values other than search are sent as given", with([](ArtifactQuery& q) { q.type = QStringLiteral(" note "); }),
         std::nullopt, QStringLiteral("/api/v3/artifacts?limit=100&type=%20note%20")},
    };
    // The row's name goes into the message, and EXPECT lets the remaining rows run after a
    // mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(c.query.path(c.cursor), c.expected) << c.name;
}

TEST(ArtifactQueryMatches, FiltersLikeTheService)
{
    const auto query = [](const std::function<void(ArtifactQuery&)>& change) {
        ArtifactQuery q;
        change(q);
        return q;
    };
    // The plain artifact that most rows compare with: title "Site walk", no reporting date, no
    // action and no project. The type rows also rely on its type being "note".
    const auto artifact = [](const std::function<void(Artifact&)>& change) { return artifactQueryTestArtifact(QStringLiteral("a"), change); };
    const auto dated = [&](const char* date) {
        return artifact([date](Artifact& a) { a.reportingDate = QString::fromLatin1(date); });
    };
    // Read as UTF-8 because some rows search for accented text, which Latin-1 would turn into
    // other characters.
    const auto searching = [&](const char* text) {
        return query([text](ArtifactQuery& q) { q.search = QString::fromUtf8(text); });
    };
    // Both bounds use the same day, and both include it. With 2024-05-10 as the bound, 05-09 fails
    // "from", 05-11 fails "to", and 05-10 passes each. An artifact without a date fails as soon as
    // either bound is set.
    const auto from = query([](ArtifactQuery& q) { q.reportingDateFrom = QStringLiteral("2024-05-10"); });
    const auto to = query([](ArtifactQuery& q) { q.reportingDateTo = QStringLiteral("2024-05-10"); });
    // Both variants carry the same transcript and differ only in the action id. A search for
    // "crane" finds the first and not the second, so a transcript is searched only when the
    // artifact has no action. The generated variant also serves the row that matches the action
    // id.
    const auto transcript = [&](bool generated) {
        return artifact([generated](Artifact& a) {
            a.processing = KestraneMac::ArtifactProcessing{};
            a.processing->transcript = QStringLiteral("the crane arrives friday");
            if (generated)
                a.actionDefinitionId = QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b");
        });
    };
    const auto call = artifact([](Artifact& a) { a.type = QStringLiteral("call_recording"); });

    // The search rows ignore case and accents on both sides, and a search may run from one field
    // into the next: "walk notes" is found when the title ends in "walk" and the content is
    // "notes". Type is compared exactly, so "Note" does not match "note". A note kind other than
    // "calls" or "captures" lets everything through.
    const struct {
        const char* name;
        ArtifactQuery query;
        Artifact artifact;
        bool expected;
    } cases[] = {
        {"nothing set", ArtifactQuery{}, artifact({}), true},
        {"blank search", searching("  \n"), artifact({}), true},
        {"from, no date", from, artifact({}), false},
        {"from, on the bound", from, dated("2024-05-10"), true},
        {"from, before", from, dated("2024-05-09"), false},
        {"to, no date", to, artifact({}), false},
        {"to, on the bound", to, dated("2024-05-10"), true},
        {"to, after", to, dated("2024-05-11"), false},
        {"title, any case", searching("SITE"), artifact({}), true},
        {"diacritics either way", searching("Résumé"), artifact([](Artifact& a) { a.title = QStringLiteral("resume of the day"); }), true},
        {"diacritics in the text", searching("cafe"), artifact([](Artifact& a) { a.content = QStringLiteral("Meeting at the CAFÉ"); }), true},
        {"across fields", searching("walk notes"), artifact([](Artifact& a) { a.content = QStringLiteral("notes"); }), true},
        {"summary", searching("pour"), artifact([](Artifact& a) {
             // The processing part has to be created before its summary can be set, since the
             // plain artifact need not have one.
             a.processing = KestraneMac::ArtifactProcessing{};
             a.processing->summary = QStringLiteral("Pour on Tuesday");
         }), true},
        {"transcript of a capture", searching("crane"), transcript(false), true},
        {"transcript of a generated document", searching("crane"), transcript(true), false},
        {"contact and phone", searching("+1 555"), artifact([](Artifact& a) {
             a.contactName = QStringLiteral("Dana");
             a.phoneNumber = QStringLiteral("+1 555 0100");
         }), true},
        {"tags", searching("urgent rfi"), artifact([](Artifact& a) { a.tags = {QStringLiteral("urgent"), QStringLiteral("RFI")}; }), true},
        {"no match", searching("rebar"), artifact({}), false},
        {"type equal", query([](ArtifactQuery& q) { q.type = QStringLiteral("note"); }), artifact({}), true},
        {"type differs", query([](ArtifactQuery& q) { q.type = QStringLiteral("Note"); }), artifact({}), false},
        {"empty type", query([](ArtifactQuery& q) { q.type = QString(); }), artifact({}), false},
        {"calls keeps calls", query([](ArtifactQuery& q) { q.noteKind = QStringLiteral("calls"); }), call, true},
        {"calls drops the rest", query([](ArtifactQuery& q) { q.noteKind = QStringLiteral("calls"); }), artifact({}), false},
        {"captures drops calls", query([](ArtifactQuery& q) { q.noteKind = QStringLiteral("captures"); }), call, false},
        {"captures keeps the rest", query([](ArtifactQuery& q) { q.noteKind = QStringLiteral("captures"); }), artifact({}), true},
        {"another kind filters nothing", query([](ArtifactQuery& q) { q.noteKind = QStringLiteral("photos"); }), call, true},
        {"action in any case", query([](ArtifactQuery& q) { q.actionDefinitionID = artifactQueryAction; }), transcript(true), true},
        {"action absent", query([](ArtifactQuery& q) { q.actionDefinitionID = artifactQueryAction; }), artifact({}), false},
        {"project equal", query([](ArtifactQuery& q) { q.projectID = QStringLiteral("p1"); }),
         artifact([](Artifact& a) { a.primaryProjectId = QStringLiteral("p1"); }), true},
        {"project absent", query([](ArtifactQuery& q) { q.projectID = QStringLiteral("p1"); }), artifact({}), false},
        {"empty project, empty value", query([](ArtifactQuery& q) { q.projectID = QString(); }),
         artifact([](Artifact& a) { a.primaryProjectId = QString(); }), true},
        {"empty project, no value", query([](ArtifactQuery& q) { q.projectID = QString(); }), artifact({}), false},
    };
    // Each row checks one query against one artifact, and the name tells which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(c.query.matches(c.artifact), c.expected) << c.name;
}

namespace {

// Runs a real controller through the client against the loopback server. The handler picks its
// answer from the search text and the cursor, so a test scripts its pages through the query it
// loads. Tests call load, wait with loaded(), then look at the controller and at the requests the
// server recorded. When an answer must be ignored they wait with allReturned() instead, because
// loading() has already ended by then.
class ArtifactQueryControllerTest : public KestraneMacTests::ArtifactAPITest {
protected:
    // The controller's request operation is wrapped by the counter, so the requests member must
    // already exist here. The handler can be installed afterwards because the controller asks for
    // nothing until a test calls load.
    ArtifactQueryControllerTest()
        : controller(QStringLiteral("user-1"),
                     artifactQueryCountedRequests(KestraneMac::DocumentTransport::requestOperation(&client), requests))
    {
        // Pages by query: search "slow" answers only when the test releases it;
        // the cursor names the next page.
        server.on("GET", QStringLiteral("/api/v3/artifacts"), [this](const RecordedRequest& request) {
            const QUrlQuery items(request.query);
            const QString search = items.queryItemValue(QStringLiteral("search"));
            const QString cursor = items.queryItemValue(QStringLiteral("cursor"));
            // Checked before the search text, so a planned failure wins over every other answer.
            // It is cleared before answering and so hits one request; the next one is served
            // normally.
            if (failNext) {
                const int status = *failNext;
                failNext.reset();
                return ScriptedResponse::json(status, R"({"error":"no"})");
            }
            // The answer is ready but held back, which lets a test replace or stop the query while
            // this request is still open.
            if (search == QStringLiteral("slow"))
                return ScriptedResponse::json(200, artifactQueryPage({QStringLiteral("slow-1")}, std::nullopt, false)).heldUntilReleased();
            // The status is 200 but the artifact id is a number instead of a string, so the
            // failure comes from decoding the page and not from the service.
            if (search == QStringLiteral("garbled"))
                return ScriptedResponse::json(200, R"({"artifacts":[{"artifactId":1}],"totalCount":1,"hasMore":false})");
            // Says there is more but gives no cursor, so there is nothing to ask the next page
            // with.
            if (search == QStringLiteral("nocursor"))
                return ScriptedResponse::json(200, artifactQueryPage({QStringLiteral("n-1")}, std::nullopt, true));
            // The first page of any other search: a and b, with page-2 to follow.
            if (cursor.isEmpty())
                return ScriptedResponse::json(200, artifactQueryPage({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("page-2"), true));
            // Repeats b from the first page on purpose, so appending must skip an artifact that is
            // already listed.
            if (cursor == QStringLiteral("page-2"))
                return ScriptedResponse::json(200, artifactQueryPage({QStringLiteral("b"), QStringLiteral("c")}, QStringLiteral("page-3"), true));
            // Any other cursor, in practice page-3, gets the last page: d alone, with no cursor
            // and nothing more.
            return ScriptedResponse::json(200, artifactQueryPage({QStringLiteral("d")}, std::nullopt, false));
        });
    }

    // Runs the event loop until loading ends and returns false after five seconds. It can be
    // called straight after load, because loading is already true when load returns.
    bool loaded() { return QTest::qWaitFor([&] { return !controller.loading(); }, 5000); }
    // Every request sent has come back, late answers included.
    bool allReturned()
    {
        // Compares the two counts while the event loop runs. This covers requests the controller
        // no longer waits for, which loading() cannot show. If nothing was asked, it is true at
        // once.
        return QTest::qWaitFor([&] { return requests->returned == requests->asked; }, 10000);
    }

    // The status for the next request only. Set it just before the load it is meant for, or an
    // earlier request uses it up.
    std::optional<int> failNext;
    // Must stay above the controller: members are initialised in declaration order, and the
    // controller's initialiser passes this pointer on. Declared below it, the pointer would be
    // used before it exists.
    std::shared_ptr<ArtifactQueryRequestCount> requests = std::make_shared<ArtifactQueryRequestCount>();
    ArtifactQueryController controller;
};

} // namespace

TEST_F(ArtifactQueryControllerTest, ShowsTheMatchingSeedThenThePages)
{
    ArtifactQuery query;
    query.search = QStringLiteral("site");
    // The middle artifact is titled "Call" and does not match "site", so the seed shown at first
    // must leave it out and keep the order of the other two.
    const std::vector<Artifact> cached{artifactQueryTestArtifact(QStringLiteral("seed-1")),
                                       artifactQueryTestArtifact(QStringLiteral("other"), [](Artifact& a) { a.title = QStringLiteral("Call"); }),
                                       artifactQueryTestArtifact(QStringLiteral("seed-2"))};
    // Attached before the load so that the change made by the seed is counted too.
    QSignalSpy artifactsChanged(&controller, &ArtifactQueryController::artifactsChanged);
    // The last argument chooses the kind of load: false starts at the first page and shows the
    // matching seed, true asks for the page after the last cursor.
    controller.load(query, cached, false);
    EXPECT_EQ(artifactQueryIDs(controller.artifacts()), (QStringList{QStringLiteral("seed-1"), QStringLiteral("seed-2")}));
    EXPECT_TRUE(controller.isCached());
    // No event loop has run since load, so the answer cannot have arrived and the state is still
    // that of the seed.
    EXPECT_TRUE(controller.loading());
    EXPECT_FALSE(controller.hasMore());
    EXPECT_EQ(controller.query(), query);

    ASSERT_TRUE(loaded());
    EXPECT_EQ(artifactQueryIDs(controller.artifacts()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(controller.isCached());
    EXPECT_TRUE(controller.hasMore());
    // One change for the seed and one for the page that replaced it.
    EXPECT_EQ(artifactsChanged.count(), 2);
    // Asserted rather than expected, since the next lines index the first request.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].rawTarget, "/api/v3/artifacts?limit=100&search=site");
    EXPECT_EQ(server.requests()[0].header("authorization").left(7), "Bearer ");

    // Further pages append; an artifact already listed keeps its place.
    controller.load(query, {}, true);
    ASSERT_TRUE(loaded());
    // The second page holds b and c. b is already listed, so only c is added.
    EXPECT_EQ(artifactQueryIDs(controller.artifacts()), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(server.requests()[1].rawTarget, "/api/v3/artifacts?limit=100&search=site&cursor=page-2");
    controller.load(query, {}, true);
    ASSERT_TRUE(loaded());
    // The third page adds d to a, b and c. It has no cursor, so the list ends here.
    EXPECT_EQ(artifactQueryIDs(controller.artifacts()).size(), 4);
    EXPECT_FALSE(controller.hasMore());

    // No more to load: nothing is asked.
    controller.load(query, {}, true);
    EXPECT_FALSE(controller.loading());
    // Three pages were asked for, and the fourth load added no request.
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(ArtifactQueryControllerTest, LoadsMoreOnlyForTheSameQueryWhenIdleAndAnnounced)
{
    ArtifactQuery query;
    controller.load(query, {}, false);
    // While loading.
    controller.load(query, {}, true);
    ASSERT_TRUE(loaded());
    // The refusal below means something only if there is a further page to load, so this is
    // asserted first.
    ASSERT_TRUE(controller.hasMore());
    // Another query.
    ArtifactQuery other;
    other.type = QStringLiteral("note");
    controller.load(other, {}, true);
    EXPECT_FALSE(controller.loading());
    // One request in all covers both refusals: the load made while the first was running and the
    // one for a different query.
    EXPECT_EQ(server.requests().size(), 1);

    // A page that announces more without a cursor has no more.
    ArtifactQuery noCursor;
    noCursor.search = QStringLiteral("nocursor");
    controller.load(noCursor, {}, false);
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(controller.hasMore());
}

TEST_F(ArtifactQueryControllerTest, AnswersOfAReplacedOrStoppedQueryAreDropped)
{
    ArtifactQuery slow;
    slow.search = QStringLiteral("slow");
    ArtifactQuery quick;
    quick.search = QStringLiteral("quick");
    controller.load(slow, {}, false);
    // Waits until the slow request has reached the server, so the next load replaces a request
    // that is really under way.
    ASSERT_TRUE(server.waitForRequests(1));
    controller.load(quick, {}, false);
    ASSERT_TRUE(loaded());
    // The handler has no special case for "quick", so it answers with the ordinary first page.
    EXPECT_EQ(artifactQueryIDs(controller.artifacts()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Lets the slow answer go only after the quick results are shown. If it were still accepted,
    // slow-1 would replace a and b.
    server.releaseHeld();
    ASSERT_TRUE(allReturned()); // the slow answer, or its cancellation, came back and was ignored
    EXPECT_EQ(artifactQueryIDs(controller.artifacts()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(controller.loading());

    // Stopped without clearing: the results stay and a late answer is ignored.
    controller.load(slow, {}, false);
    // Stops straight after the load, before the event loop has run, so the request may be at any
    // stage when it is given up.
    controller.stop(false);
    EXPECT_FALSE(controller.loading());
    EXPECT_TRUE(controller.artifacts().empty()); // a first page starts from its own seed
    server.releaseHeld();
    ASSERT_TRUE(allReturned());
    EXPECT_TRUE(controller.artifacts().empty());
    EXPECT_FALSE(controller.loading());

    controller.load(quick, {}, false);
    ASSERT_TRUE(loaded());
    // Stopping an idle controller without clearing keeps both the results and the way to the next
    // page.
    controller.stop(false);
    EXPECT_EQ(controller.artifacts().size(), 2u);
    EXPECT_TRUE(controller.hasMore());
    // Clearing drops the cursor along with the results, so hasMore turns false as well.
    controller.stop(true);
    EXPECT_TRUE(controller.artifacts().empty());
    EXPECT_FALSE(controller.hasMore());
    // With the cursor gone, load more asks nothing.
    controller.load(quick, {}, true);
    EXPECT_FALSE(controller.loading());
}

TEST_F(ArtifactQueryControllerTest, FailuresOfFirstAndFurtherPages)
{
    ArtifactQuery query;
    const std::vector<Artifact> seed{artifactQueryTestArtifact(QStringLiteral("seed"))};
    // A 503 on the first page counts as retryable. The seed stays on screen and stays marked as
    // cached, as no page has replaced it.
    failNext = 503;
    controller.load(query, seed, false);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(controller.failure(), DocumentFailure::retryable);
    EXPECT_FALSE(controller.moreFailure());
    EXPECT_EQ(artifactQueryIDs(controller.artifacts()), QStringList{QStringLiteral("seed")});
    EXPECT_TRUE(controller.isCached());

    // Without a seed nothing is marked cached.
    failNext = 403;
    controller.load(query, {}, false);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(controller.failure(), DocumentFailure::unauthorized);
    EXPECT_FALSE(controller.isCached());

    // A new load clears the failure; a further page's failure keeps the results.
    controller.load(query, seed, false);
    // Checked before the event loop runs, so it is the load itself that clears the failure, not
    // its answer.
    EXPECT_FALSE(controller.failure());
    ASSERT_TRUE(loaded());
    // Set only after the first page has arrived; any earlier and that page would have used up the
    // failure.
    failNext = 404;
    controller.load(query, {}, true);
    ASSERT_TRUE(loaded());
    // A further page's failure is kept apart from that of the first page, so the list can stay
    // while the next page is reported as failed.
    EXPECT_EQ(controller.moreFailure(), DocumentFailure::notFound);
    EXPECT_FALSE(controller.failure());
    EXPECT_EQ(artifactQueryIDs(controller.artifacts()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The cursor survives the failure, which is what lets the next load ask for the same page
    // again.
    EXPECT_TRUE(controller.hasMore());
    // Loading more again is possible and clears it.
    controller.load(query, {}, true);
    EXPECT_FALSE(controller.moreFailure());
    ASSERT_TRUE(loaded());
    // The repeated load gets page-2: b is already there and c is new, which makes three.
    EXPECT_EQ(controller.artifacts().size(), 3u);

    // A page that cannot be read is invalid.
    ArtifactQuery garbled;
    garbled.search = QStringLiteral("garbled");
    controller.load(garbled, {}, false);
    ASSERT_TRUE(loaded());
    EXPECT_EQ(controller.failure(), DocumentFailure::invalid);
}
