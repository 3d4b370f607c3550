// Incremental sync of 10,000 changes from the local service: per page, the
// client's read of the changes feed, its decoding and checks, the merge into
// the snapshot and the snapshot's save in the read cache; beside a bare read
// of the same pages' bytes, a JSON parse and an atomic write of the same
// entities as plain JSON. Needs a Secret Service on the session bus (the test
// command's session gives one). Argument: the number of changes (10,000).
#include "BenchSummary.h"
#include "LocalServiceBenchSupport.h"

#include <KestraneMac/Models/LiveSyncSnapshot.h>
#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>
#include <KestraneMac/Persistence/ArtifactReadCache.h>

#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using KestraneFoundation::Json;
using namespace KestraneMac;

// QCoro tasks start when they are called, so the up to 50 requests pushed into the batch are in
// flight together, and the awaits then only collect them in order. A count of 120 gives batches of
// 50, 50 and 20. The next batch starts only after the whole batch has been awaited, which bounds
// the number of open requests.
QCoro::Task<void> createNotes(KestraneAPIClient& client, int count)
{
    // Fifty at a time: the seeding is not what is measured.
    for (int first = 0; first < count; first += 50) {
        std::vector<QCoro::Task<QByteArray>> batch;
        for (int i = first; i < std::min(count, first + 50); ++i) {
            const Json body{{"type", "note"},
                            {"source", "desktop_capture"},
                            {"title", "Site walk " + std::to_string(i)},
                            {"content", "Walked level 3 with the framing crew; two RFIs raised on the east stair."},
                            {"tags", Json::array({"site"})},
                            {"shouldSaveRecording", true},
                            {"titleSource", "user"},
                            {"deferProcessing", true}};
            batch.push_back(client.requestData(QStringLiteral("/api/v3/artifacts"), "POST",
                                               KestraneFoundation::serializeJSON(body), APIRequestOptions()));
        }
        for (auto& task : batch)
            co_await std::move(task);
    }
}

// Without a cursor the path asks for the feed from its start. The replay compares like with like
// only while this query asks for the same pages as the client's own read, since the cursors put in
// here come from the client's loop.
QString changesPath(const std::optional<QString>& cursor)
{
    QString path = QStringLiteral("/api/v4/mobile/sync/changes?resources=artifact,task&limit=100");
    if (cursor)
        path += QStringLiteral("&cursor=") + *cursor;
    return path;
}

// Times are totals over a whole round and are divided by pages only when printed. The read, apply,
// save and project times are parts of clientMs, so their sum stays slightly below it; bareMs is
// timed separately.
struct SyncRun {
    int pages = 0;
    double clientMs = 0;
    double bareMs = 0;
    double readMs = 0;
    double applyMs = 0;
    double saveMs = 0;
    double projectMs = 0;
    std::size_t artifacts = 0;
    qint64 snapshotBytes = 0;
};

// Each call begins with an empty snapshot, so a later round walks the whole feed again instead of
// finding nothing new. The client and the cache are held by reference across suspensions and must
// outlive the task; account and bareFile are copied into it.
QCoro::Task<SyncRun> syncOnce(KestraneAPIClient& client, ArtifactReadCache& cache, QString account, QString bareFile)
{
    SyncRun run;
    // The client: every page read, decoded, checked, merged and saved.
    std::vector<std::optional<QString>> cursors;
    LiveSyncSnapshot snapshot;
    std::vector<Artifact> shown;
    QElapsedTimer timer;
    timer.start();
    QElapsedTimer phase;
    for (;;) {
        // Recorded before the merge moves the snapshot on, so the list holds the cursor that asked
        // for each page. Taken after the merge, it would miss the first page and end with a cursor
        // past the last one.
        cursors.push_back(snapshot.cursor);
        phase.start();
        const LiveSyncPage page = co_await client.liveSyncPage(snapshot.cursor);
        run.readMs += double(phase.nsecsElapsed()) / 1e6;
        phase.start();
        snapshot.apply(page);
        run.applyMs += double(phase.nsecsElapsed()) / 1e6;
        phase.start();
        co_await cache.saveLiveSnapshot(snapshot, account);
        run.saveMs += double(phase.nsecsElapsed()) / 1e6;
        // The list the model would show after the page.
        phase.start();
        // The list from the previous page goes back in as input, so each projection builds on the
        // one before.
        shown = snapshot.presentation(shown, {}).projectedArtifacts();
        run.projectMs += double(phase.nsecsElapsed()) / 1e6;
        ++run.pages;
        // Tested after the merge, save and projection, so the last page is processed and counted
        // too.
        if (!page.hasMore)
            break;
    }
    run.clientMs = double(timer.nsecsElapsed()) / 1e6;
    run.artifacts = snapshot.artifacts.size();
    // Looked up after clientMs is taken, which keeps the file access out of the measured time.
    run.snapshotBytes = QFileInfo(cache.file(QString::fromLatin1(ArtifactReadCache::liveSnapshotKey), account)).size();

    // The reference: the same pages' bytes, parsed, their entities written whole.
    Json entities = Json::object();
    timer.restart();
    for (const std::optional<QString>& cursor : cursors) {
        const QByteArray bytes = co_await client.requestData(changesPath(cursor), "GET", std::nullopt, APIRequestOptions());
        Json page = KestraneFoundation::parseJSON(bytes);
        // Keyed by entity id, so a later change to the same entity replaces the earlier one. The
        // data is moved out of the parsed page, which is not used again. The write below sits
        // inside the page loop and saves all entities gathered so far, matching the client's save
        // after each page.
        for (Json& change : page["changes"])
            entities[change["entityId"].get<std::string>()] = std::move(change["data"]);
        KestraneFoundation::writeFileAtomically(bareFile, KestraneFoundation::serializeJSON(entities));
    }
    run.bareMs = double(timer.nsecsElapsed()) / 1e6;
    co_return run;
}

// Gives 0 on success, and 1 when the service does not start or anything in the try block throws.
QCoro::Task<int> benchmark(int changes)
{
    QTemporaryDir folder;
    const QString dataFolder = folder.filePath(QStringLiteral("service"));
    QDir().mkpath(dataFolder);
    QProcess service;
    const QUrl root = LocalServiceBench::startLocalService(service, QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE), dataFolder);
    if (!root.isValid()) {
        std::printf("the local service did not start\n");
        co_return 1;
    }
    // Declared before the client, which receives its address, so it is destroyed after it.
    QNetworkAccessManager network;
    // A fresh UUID in the name keeps each run's credentials apart from those of other runs.
    auto store = std::make_shared<CredentialStore>(QStringLiteral("com.kestrane.mac.bench.") +
                                                   KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID()));
    KestraneAPIClient client(root, store, &network, {});
    ArtifactReadCache cache(folder.filePath(QStringLiteral("cache")));
    QFile password(QDir(dataFolder).filePath(QStringLiteral("initial-password")));
    int result = 0;
    // Exceptions end in the catch below, so the service is stopped on failure as well.
    try {
        if (!password.open(QIODevice::ReadOnly))
            throw std::runtime_error("no initial password");
        co_await client.login(QStringLiteral("local@kestrane.test"), QString::fromUtf8(password.readAll()).trimmed());
        const QString account = (co_await client.accountIdentifier()).value_or(QString());
        co_await createNotes(client, changes);

        // Three rounds, alternating with the reference inside each; the round
        // of the median ratio is printed.
        std::vector<SyncRun> runs;
        for (int round = 0; round < 3; ++round)
            runs.push_back(co_await syncOnce(client, cache, account, folder.filePath(QStringLiteral("bare.json"))));
        // Sorted by ratio, not by time, so the first and last rounds also give the printed range.
        std::sort(runs.begin(), runs.end(), [](const SyncRun& a, const SyncRun& b) {
            return a.clientMs / a.bareMs < b.clientMs / b.bareMs;
        });
        // Despite its name this is the middle round: ratios of 2.6, 2.1 and 2.4 sort to 2.1, 2.4
        // and 2.6, and index 1 picks 2.4. The index holds for three rounds only.
        const SyncRun& best = runs[1];
        std::printf("live sync of %zu artifacts (plus seeded tasks) in %d pages; snapshot file %.1f MiB\n", best.artifacts,
                    best.pages, double(best.snapshotBytes) / 1048576.0);
        std::printf("client per page:    %8.2f ms (read, decode, check, merge, save, project)\n", best.clientMs / best.pages);
        std::printf("  of which read %.2f, merge %.2f, save %.2f, project %.2f ms\n", best.readMs / best.pages,
                    best.applyMs / best.pages, best.saveMs / best.pages, best.projectMs / best.pages);
        std::printf("reference per page: %8.2f ms (read, parse, atomic write of the same entities)\n", best.bareMs / best.pages);
        std::printf("ratio: %.2fx, median of 3 rounds (%.2fx to %.2fx; goal: within 3x)\n", best.clientMs / best.bareMs,
                    runs.front().clientMs / runs.front().bareMs, runs.back().clientMs / runs.back().bareMs);
        BenchSummary::ratio("live_sync", best.clientMs / best.pages, best.bareMs / best.pages, "ms", 3);
    } catch (const std::exception& error) {
        std::printf("benchmark failed: %s\n", error.what());
        result = 1;
    }
    service.terminate();
    // Waits at most five seconds; a process still running then is killed when the QProcess is
    // destroyed.
    service.waitForFinished(5000);
    co_return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int changes = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    int code = 1;
    // Deferred until the event loop runs, because a quit called before exec would have no effect
    // and an early failure would leave the program waiting.
    QTimer::singleShot(0, &app, [&] {
        // Text that is not a number converts to 0, so it falls back to 10,000 just as zero and
        // negative counts do.
        auto task = benchmark(changes > 0 ? changes : 10000);
        QCoro::connect(std::move(task), &app, [&](int result) {
            code = result;
            app.quit();
        });
    });
    app.exec();
    return code;
}
