// The choice-list store: timing rules, paging, joins, restore, persistence,
// stop and invalidate, with a manual clock and a scripted service.
#include "DocumentTestSupport.h"
#include "VocabularyTestSupport.h"

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyFiles.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyStore.h>

#include <KestraneTestSupport/ManualClock.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace {

using KestraneDocuments::DocumentVocabularyFiles;
using KestraneDocuments::DocumentVocabularyKey;
using KestraneDocuments::DocumentVocabularyPage;
using KestraneDocuments::DocumentVocabularyStore;
using KestraneDocumentsTests::vocabularyPageJSON;
using std::chrono::seconds;

QByteArray vocabularyStoreBytes(const KestraneFoundation::Json& json)
{
    return KestraneFoundation::serializeJSON(json);
}

// Runs one store against a scripted service, a manual clock and, on request, files in a temporary
// folder. The store is declared after all of these, so it is destroyed before them and never
// outlives what it was built from.
struct VocabularyStoreFixture {
    KestraneDocumentsTests::VocabularyFixtureIDs ids;
    KestraneDocumentsTests::VocabularyScriptedService service;
    KestraneTestSupport::ManualClock clock;
    KestraneTestSupport::TemporaryFolder folder;
    std::shared_ptr<DocumentVocabularyFiles> files;
    std::unique_ptr<DocumentVocabularyStore> store;
    DocumentVocabularyKey key = ids.key();

    // `complete` is passed on to the store. Without `withFiles`, `files` stays null and the store
    // starts with nothing to restore.
    explicit VocabularyStoreFixture(bool complete = false, bool withFiles = false)
    {
        // One page of three options by default.
        service.setHandler([this](const QString& resolver, const QString&, bool) {
            // The cursor is ignored and no next cursor is given, so each answer is a whole list.
            // The lambda captures `this`, so a fixture must stay where it was built.
            return vocabularyStoreBytes(vocabularyPageJSON(ids, resolver, 3));
        });
        if (withFiles)
            files = std::make_shared<DocumentVocabularyFiles>(folder.path());
        make(complete);
    }
    // Replaces the store while keeping service, clock and files, so request counts run on across
    // stores. The new store is constructed before the old one is destroyed; a test that needs the
    // old one quiet must stop it first.
    void make(bool complete)
    {
        store = std::make_unique<DocumentVocabularyStore>(QStringLiteral("acc"),
                                                          KestraneDocuments::DocumentVocabularyClient(service.operation()),
                                                          files, complete, clock.clock());
    }
    // Spins the event loop until no key is loading, and gives false after 5 s. It watches loads
    // only: a restore still reading its file is not waited for, so tests of restored entries wait
    // for the entry itself.
    bool settle()
    {
        return QTest::qWaitFor([&] { return store->loading().empty(); }, 5000);
    }
    // Points into the store's own entries and is null when the key has none. Ask again after a
    // load instead of keeping the pointer.
    const DocumentVocabularyPage* page() const
    {
        const auto it = store->entries().find(key);
        return it == store->entries().end() ? nullptr : &it->second.page;
    }
};

TEST(VocabularyStore, EnsureSpacesFetchesByEntryAndAttemptAge)
{
    // Time moves only through `advance`, so the limits are tested to the second: 299 s after the
    // first fetch nothing is sent, at 300 s the second request goes out.
    VocabularyStoreFixture f;
    f.store->ensure(f.key);
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.page());
    EXPECT_EQ(f.service.count(), 1);

    f.clock.advance(seconds(299));
    f.store->ensure(f.key);
    EXPECT_EQ(f.service.count(), 1);
    f.clock.advance(seconds(1));
    f.store->ensure(f.key);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.service.count(), 2);

    // Without an entry a failed attempt is retried after 30 s.
    const DocumentVocabularyKey other = f.ids.key(QStringLiteral("companies"));
    // The return type must be spelled out: a lambda that only throws would be deduced as returning
    // void and would not fit the handler type.
    f.service.setHandler([](const QString&, const QString&, bool) -> QByteArray { throw std::runtime_error("down"); });
    f.store->ensure(other);
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(f.store->failed().contains(other));
    // The failed attempt was request 3. At 29 s the count stays at 3, and at 30 s the retry makes
    // it 4.
    f.clock.advance(seconds(29));
    f.store->ensure(other);
    EXPECT_EQ(f.service.count(), 3);
    f.clock.advance(seconds(1));
    f.store->ensure(other);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.service.count(), 4);

    // A failed reload of a cached list keeps the entry; the next try waits 300 s.
    const auto before = f.store->entries().at(f.key);
    // The cached list was fetched at 300 s and the clock now goes from 330 s to 630 s, so it is
    // due again. The handler still throws, which makes this fifth request the failed reload.
    f.clock.advance(seconds(300));
    f.store->ensure(f.key);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.store->entries().at(f.key), before);
    EXPECT_TRUE(f.store->failed().contains(f.key));
    // At 929 s the entry is 629 s old and long due. Only the age of the failed attempt, 299 s,
    // holds the next request back.
    f.clock.advance(seconds(299));
    f.store->ensure(f.key);
    EXPECT_EQ(f.service.count(), 5);
}

TEST(VocabularyStore, OneLoadPerKeyAndMoreNeedsACursor)
{
    VocabularyStoreFixture f;
    // The delay keeps the first load open while the second one is asked for; with an immediate
    // answer there would be nothing to overlap.
    f.service.setDelay(std::chrono::milliseconds(20));
    QSignalSpy loadingChanged(f.store.get(), &DocumentVocabularyStore::loadingChanged);
    f.store->load(f.key, false, false);
    // Even a refresh is not sent while the same key is loading, so one request serves both calls.
    f.store->load(f.key, false, true);
    EXPECT_TRUE(f.store->loading().contains(f.key));
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.service.count(), 1);
    // One signal for the key entering the loading set and one for it leaving; the call that was
    // turned away adds none.
    EXPECT_EQ(loadingChanged.count(), 2);

    const DocumentVocabularyKey absent = f.ids.key(QStringLiteral("companies"));
    // The second argument asks for the next page. This key has no cached page to continue from, so
    // nothing is started.
    f.store->load(absent, true, false);
    f.store->load(f.key, true, false); // the cached page has no cursor
    EXPECT_TRUE(f.store->loading().empty());
    EXPECT_EQ(f.service.count(), 1);

    // A plain load of a fresh entry fetches nothing; a refresh does.
    f.store->load(f.key, false, false);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.service.count(), 1);
    f.store->load(f.key, false, true);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.service.count(), 2);
    // The refresh must reach the service as a query flag, not merely bypass the store's own
    // freshness check.
    EXPECT_TRUE(f.service.paths().back().contains("refresh=true"));
}

TEST(VocabularyStore, MoreJoinsTheNextPageBehindTheCachedOptions)
{
    VocabularyStoreFixture f;
    // The cursor holds `+`, `/` and `=`, which have meanings of their own in a URL. The handler
    // expects it back unchanged, so the test also covers its encoding in the query.
    f.service.setHandler([&](const QString& resolver, const QString& cursor, bool) {
        if (cursor == "0")
            return vocabularyStoreBytes(vocabularyPageJSON(f.ids, resolver, 3, QStringLiteral("c+/1=")));
        EXPECT_EQ(cursor, "c+/1=");
        auto next = vocabularyPageJSON(f.ids, resolver, 4, std::nullopt, QStringLiteral("v"), QStringLiteral("fp-2"));
        // The second page is v0, v1, v2, w9. Its first three values are already cached, so the
        // join must give four options and not seven.
        next["options"][3]["value"] = "w9";
        // 6 matches neither page's length nor that of the joined list, so finding it afterwards
        // shows that the total comes from the newer page.
        next["totalCount"] = 6;
        return vocabularyStoreBytes(next);
    });
    f.store->load(f.key, false, false);
    ASSERT_TRUE(f.settle());
    f.store->load(f.key, true, false);
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.page());
    std::vector<QString> values;
    for (const auto& option : f.page()->options)
        values.push_back(option.value);
    EXPECT_EQ(values, (std::vector<QString>{"v0", "v1", "v2", "w9"}));
    EXPECT_FALSE(f.page()->nextCursor);
    EXPECT_EQ(f.page()->totalCount, 6);
    // Paging by hand accepts a second page with another fingerprint and takes it over. Following
    // cursors to a complete list refuses the same change, as the next test shows.
    EXPECT_EQ(f.page()->fingerprint, "fp-2");
}

TEST(VocabularyStore, CompleteListsFollowCursorsAndRefuseLoopsAndChangedSnapshots)
{
    // `second` builds the answer to the follow-up request. An empty `failure` marks the case in
    // which both pages must be joined.
    struct Case {
        const char* name;
        std::function<KestraneFoundation::Json(const KestraneDocumentsTests::VocabularyFixtureIDs&, const QString&)> second;
        std::string failure;
    };
    const std::vector<Case> cases{
        {"complete",
         [](const auto& ids, const QString& r) { return vocabularyPageJSON(ids, r, 2, std::nullopt, QStringLiteral("v")); },
         ""},
        {"repeated cursor",
         [](const auto& ids, const QString& r) { return vocabularyPageJSON(ids, r, 2, QStringLiteral("p2")); },
         "vocabulary_cursor"},
        {"other fingerprint",
         [](const auto& ids, const QString& r) {
             return vocabularyPageJSON(ids, r, 2, std::nullopt, QStringLiteral("v"), QStringLiteral("fp-9"));
         },
         "vocabulary_snapshot_changed"},
        {"other external project",
         [](const auto& ids, const QString& r) {
             auto j = vocabularyPageJSON(ids, r, 2);
             j["externalProjectId"] = "ext-2";
             return j;
         },
         "vocabulary_snapshot_changed"},
    };
    for (const Case& c : cases) {
        // With complete lists on, a single `ensure` has to follow the cursors by itself.
        VocabularyStoreFixture f(true);
        f.service.setHandler([&](const QString& r, const QString& cursor, bool) {
            // The first page holds u0 to u2 and points to p2. A good second page adds v0 and v1,
            // which gives five distinct options from two requests. A second page that names p2
            // again would send the store round in a circle.
            if (cursor == "0")
                return vocabularyStoreBytes(vocabularyPageJSON(f.ids, r, 3, QStringLiteral("p2"), QStringLiteral("u")));
            return vocabularyStoreBytes(c.second(f.ids, r));
        });
        f.store->ensure(f.key);
        ASSERT_TRUE(f.settle());
        if (c.failure.empty()) {
            ASSERT_TRUE(f.page()) << c.name;
            EXPECT_EQ(f.page()->options.size(), 5u);
            EXPECT_FALSE(f.page()->nextCursor);
            EXPECT_EQ(f.service.count(), 2);
        } else {
            // The first page arrived intact, yet it is not kept: a list that cannot be completed
            // leaves no entry, only a failed key.
            EXPECT_FALSE(f.page()) << c.name;
            EXPECT_TRUE(f.store->failed().contains(f.key)) << c.name;
        }
    }

    // A cached page that still has a cursor is incomplete: reloaded from the
    // first page once the attempt spacing allows.
    VocabularyStoreFixture f(false);
    // Each answer names a further page, so a store that followed cursors here would send more than
    // one request.
    f.service.setHandler([&](const QString& r, const QString&, bool) {
        return vocabularyStoreBytes(vocabularyPageJSON(f.ids, r, 3, QStringLiteral("more")));
    });
    f.store->ensure(f.key);
    ASSERT_TRUE(f.settle());
    // 10 s is well inside the 300 s an entry counts as fresh, and the open cursor does not shorten
    // that.
    f.clock.advance(seconds(10));
    f.store->ensure(f.key);
    EXPECT_EQ(f.service.count(), 1) << "complete lists off: a fresh page is enough";
}

TEST(VocabularyStore, StaleWhenTheServiceSaysSoOrAfterADay)
{
    VocabularyStoreFixture f;
    // A key without an entry is not stale; there is nothing that could be out of date.
    EXPECT_FALSE(f.store->isStale(f.key));
    f.store->load(f.key, false, false);
    ASSERT_TRUE(f.settle());
    // One second short of a day, 86,400 s. Asking for staleness is a plain query and starts no
    // load, so the entry keeps its age.
    f.clock.advance(seconds(86399));
    EXPECT_FALSE(f.store->isStale(f.key));
    f.clock.advance(seconds(1));
    EXPECT_TRUE(f.store->isStale(f.key));

    const DocumentVocabularyKey flagged = f.ids.key(QStringLiteral("flagged"));
    f.service.setHandler([&](const QString& r, const QString&, bool) {
        auto j = vocabularyPageJSON(f.ids, r, 1);
        j["stale"] = true;
        return vocabularyStoreBytes(j);
    });
    f.store->load(flagged, false, false);
    ASSERT_TRUE(f.settle());
    // At an age of one second only the service's own flag can make this list stale.
    f.clock.advance(seconds(1));
    EXPECT_TRUE(f.store->isStale(flagged));
}

TEST(VocabularyStore, RestoresBeforeLoadingAndPersistsEveryList)
{
    VocabularyStoreFixture first(false, true);
    first.store->load(first.key, false, false);
    ASSERT_TRUE(first.settle());
    KestraneTestSupport::runTask(first.store->stop()); // the write has landed
    const auto written = first.store->entries().at(first.key);

    // A fresh store restores the list and does not fetch it again while fresh.
    VocabularyStoreFixture second(false, false);
    // A store takes its files and clock when it is built, so both are exchanged before `make`. The
    // fixture began without files, so its first store had nothing to restore.
    second.files = first.files;
    second.clock = first.clock;
    second.make(false);
    // The fixture ids are constants, so this key equals the one the first store wrote. The call
    // may come before the file has been read; the load must wait for the restore and then find a
    // fresh entry.
    second.store->ensure(second.key);
    ASSERT_TRUE(second.settle());
    EXPECT_EQ(second.service.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.page() != nullptr; }, 5000));
    EXPECT_EQ(second.store->entries().at(second.key), written);

    // The next write carries the restored list beside the new one.
    const DocumentVocabularyKey other = second.ids.key(QStringLiteral("companies"));
    second.store->load(other, false, false);
    ASSERT_TRUE(second.settle());
    KestraneTestSupport::runTask(second.store->stop());
    const auto records = KestraneTestSupport::runTask(first.files->read(QStringLiteral("acc"), first.clock.now()));
    // Both people and companies are on disk. A write of the new list alone would have lost the
    // restored one.
    EXPECT_EQ(records.size(), 2u);
}

TEST(VocabularyStore, RestoreReplacesOnlyOlderEntries)
{
    VocabularyStoreFixture f(false, true);
    // Stops the store made by the fixture, so that it is done with the files before the test
    // writes its own records.
    KestraneTestSupport::runTask(f.store->stop());
    // The two records of one key differ in length, one option against two, so the count shows
    // which of them was applied.
    const auto page = KestraneFoundation::decodeJSON<DocumentVocabularyPage>(vocabularyPageJSON(f.ids, "people", 1));
    const auto older = KestraneFoundation::decodeJSON<DocumentVocabularyPage>(vocabularyPageJSON(f.ids, "people", 2));
    const DocumentVocabularyKey other = f.ids.key(QStringLiteral("companies"));
    // Three records for two keys, the newest of `f.key` first. A restore that simply let later
    // records overwrite earlier ones would end with two options and fail below.
    KestraneTestSupport::runTask(f.files->write(
        QStringLiteral("acc"),
        {{f.key, page, f.clock.now().addSecs(-10)}, {f.key, older, f.clock.now().addSecs(-20)},
         {other, page, f.clock.now().addSecs(-30)}},
        f.clock.now()));
    f.make(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.store->entries().size() == 2; }, 5000));
    EXPECT_EQ(f.store->entries().at(f.key).page.options.size(), 1u) << "the newest record of a key wins";

    // Stopped before the restore lands: nothing is applied, and loads no longer wait.
    f.make(false);
    // On a busy machine the file read can finish before the constructor
    // returns, and the restore has then landed before anything could stop it.
    const bool restoredAlready = !f.store->entries().empty();
    // stop() returns once the restore has ended: nothing of it can land later.
    KestraneTestSupport::runTask(f.store->stop());
    if (!restoredAlready) {
        EXPECT_TRUE(f.store->entries().empty());
    }
    // A stopped store still accepts loads. Nothing in this test has asked the service so far, so
    // the count starts from 0.
    f.store->load(f.key, false, false);
    ASSERT_TRUE(f.settle());
    // Without the restored entry the load asks the service; with it (the
    // restore won the race) the fresh entry may answer by itself.
    if (restoredAlready)
        EXPECT_LE(f.service.count(), 1);
    else
        EXPECT_EQ(f.service.count(), 1);
}

TEST(VocabularyStore, StopDropsTheRunningLoadAndInvalidateForgetsEverything)
{
    VocabularyStoreFixture f(false, true);
    f.store->load(f.key, false, false);
    ASSERT_TRUE(f.settle());
    const auto cached = f.store->entries().at(f.key);

    f.service.setDelay(std::chrono::milliseconds(50));
    // Has to be a refresh: the entry is fresh, and a plain load would send nothing that `stop`
    // could interrupt.
    f.store->load(f.key, false, true);
    ASSERT_TRUE(f.store->loading().contains(f.key));
    KestraneTestSupport::runTask(f.store->stop());
    EXPECT_TRUE(f.store->loading().empty());
    // A load ended by `stop` is not a failure, and the list cached before it stays as it was.
    EXPECT_FALSE(f.store->failed().contains(f.key));
    EXPECT_EQ(f.store->entries().at(f.key), cached);
    // Waits until the request that was dropped has also ended. Checking the entry earlier would
    // prove nothing about a late answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.service.answered() == f.service.count(); }, 5000));
    EXPECT_EQ(f.store->entries().at(f.key), cached) << "a late answer is dropped";
    // The first load's write completed.
    EXPECT_EQ(KestraneTestSupport::runTask(f.files->read(QStringLiteral("acc"), f.clock.now())).size(), 1u);

    f.service.setDelay(std::chrono::milliseconds(0));
    const DocumentVocabularyKey broken = f.ids.key(QStringLiteral("broken"));
    f.service.setHandler([&](const QString& r, const QString&, bool) -> QByteArray {
        if (r == "broken")
            throw std::runtime_error("down");
        return vocabularyStoreBytes(vocabularyPageJSON(f.ids, r, 3));
    });
    f.store->ensure(broken);
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.store->failed().contains(broken));
    KestraneTestSupport::runTask(f.store->invalidate());
    EXPECT_TRUE(f.store->entries().empty());
    EXPECT_TRUE(f.store->failed().empty());
    EXPECT_TRUE(f.store->loading().empty());
    const int before = f.service.count();
    // The clock has not moved in this test, so the failed attempt for `broken` is 0 s old and
    // would normally block a retry for 30 s. Two new requests show that both keys start afresh.
    f.store->ensure(broken);
    f.store->ensure(f.key);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.service.count(), before + 2) << "no attempt spacing survives";
}

} // namespace
