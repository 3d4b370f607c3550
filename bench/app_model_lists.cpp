// Reads the application model's notes-list rows (listItems) and notes feed
// (feedArtifacts) over 1,000 artifacts and 20 queued captures. Each is
// printed beside a reference doing the same kind of work on the same data:
// the rows (filtered, merged, sorted) beside a plain copy of the records and
// the queue and a stable sort of the artifacts by their timestamp text; the
// feed (a filter) beside a plain filter copying the records not tagged
// archived. Target: each read within 3x of its reference.
#include "AppModelBenchSupport.h"
#include "BenchSummary.h"

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

namespace AppModelListsBench {

using namespace KestraneMac;

// Both the timed loop and the division in microsecondsPerRound use this count, so changing it
// alters how long a measurement runs but not its unit. The ten warm-up calls there come on top of
// it.
constexpr int rounds = 200;

using AppModelBenchSupport::NoCapabilities;

// The data depends on the loop index and a fixed start date alone, so every run of the program
// measures the same list.
std::vector<Artifact> artifacts()
{
    static const char* types[] = {"audio_recording", "call_recording", "note", "photo", "document", "video_recording"};
    std::vector<Artifact> list;
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0), QTimeZone::utc());
    for (int i = 0; i < 1000; ++i) {
        Artifact artifact;
        artifact.artifactId = QStringLiteral("artifact-%1").arg(i);
        // The modulus has to equal the number of entries in types. Artifact 8, for example, takes
        // index 2 and becomes a note.
        artifact.type = QString::fromLatin1(types[i % 6]);
        artifact.source = QStringLiteral("desktop_capture");
        artifact.title = QStringLiteral("Site visit %1").arg(i);
        artifact.status = QStringLiteral("ready");
        artifact.description = QStringLiteral("Walked the north yard with the crew.");
        // The assignment gives processing a value first, because the arrow access on the next line
        // needs one to reach into.
        artifact.processing = ArtifactProcessing{};
        artifact.processing->summary = QStringLiteral("Rebar delivery moved to Thursday.");
        // Not in order: the list is sorted on every read.
        artifact.timestamp = start.addSecs((i * 7919) % 1000 * 3600).toString(Qt::ISODate);
        // 7919 shares no factor with 1000, so the hour offsets are the numbers 0 to 999 in a
        // shuffled order and no two timestamps are equal. For i = 1 the offset is 919 hours, for i
        // = 2 it is 838.
        artifact.createdAt = artifact.timestamp;
        artifact.updatedAt = artifact.timestamp;
        // Indexes 0, 50 and so on up to 950 get the tag, which makes 20 archived records and
        // leaves 980 for the reference filter to keep.
        if (i % 50 == 0)
            artifact.tags = {QStringLiteral("archived")};
        list.push_back(std::move(artifact));
    }
    return list;
}

std::vector<PendingCapture> captures()
{
    std::vector<PendingCapture> queue;
    for (int i = 0; i < 20; ++i) {
        PendingCapture capture;
        capture.id = QUuid::createUuid();
        capture.accountID = QStringLiteral("account");
        capture.title = QStringLiteral("Queued %1").arg(i);
        // The loop index is the minute, so the queue runs from 09:00 to 09:19 on 1 February. That
        // lies inside the artifacts' span, which ends 999 hours after its start, on 11 February.
        capture.createdAt = CaptureQueueDate::from(QDateTime(QDate(2026, 2, 1), QTime(9, i), QTimeZone::utc()));
        capture.updatedAt = capture.createdAt;
        // Captures 0, 4, 8, 12 and 16 name artifacts 0, 12, 24, 36 and 48, which all exist in the
        // list; artifact-0 is also one of the archived ones.
        if (i % 4 == 0)
            capture.serverArtifactID = QStringLiteral("artifact-%1").arg(i * 3);
        queue.push_back(std::move(capture));
    }
    return queue;
}

// Gives the mean time of one call. The work must return a number that can be added to the sum, and
// the first ten calls run before the timer starts, so one-time costs stay out of the mean.
template <class Work>
double microsecondsPerRound(Work work)
{
    std::size_t sink = 0;
    for (int i = 0; i < 10; ++i)
        sink += work();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        sink += work();
    // Nanoseconds become microseconds, then a share per round: 50,000,000 ns over 200 rounds is
    // 250 us.
    const double us = double(timer.nsecsElapsed()) / 1000.0 / rounds;
    // Testing the sum makes the results count for something, so the compiler has no ground to drop
    // the calls as unused.
    if (sink == 0)
        std::printf("(nothing read)\n");
    return us;
}

} // namespace AppModelListsBench

int main(int argc, char** argv)
{
    using namespace AppModelListsBench;
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    // Locals are destroyed in reverse order, so the network manager outlives the client holding
    // its address, and the client, queue store and capabilities outlive the model built from them.
    QNetworkAccessManager network;
    auto store = std::make_shared<CredentialStore>(QStringLiteral("com.kestrane.bench.app-model"));
    KestraneAPIClient api(QUrl(QStringLiteral("http://127.0.0.1:9")), store, &network, APIClientMetadata{});
    CaptureQueueStore queueStore(folder.path(), QStringLiteral("Kestrane"));
    MacCapabilityStore capabilities(std::make_shared<NoCapabilities>());
    MacAppModel model(api, queueStore, capabilities, AppModelBenchSupport::collaborators());

    const std::vector<Artifact> records = artifacts();
    const std::vector<PendingCapture> queued = captures();
    model.setArtifacts(records);
    model.setPendingCaptures(queued);

    const double listItems = microsecondsPerRound([&] { return model.listItems().size(); });
    const double feed = microsecondsPerRound([&] { return model.feedArtifacts().size(); });
    const double sortReference = microsecondsPerRound([&] {
        // The copy belongs to the measured work, and it also keeps records in shuffled order;
        // sorting in place would hand every later round a list already in order.
        std::vector<Artifact> copy = records;
        std::vector<PendingCapture> queue = queued;
        // Comparing text is enough here because all timestamps are UTC in one fixed-width ISO
        // format, so text order is time order. The greater-than puts the newest first.
        std::stable_sort(copy.begin(), copy.end(),
                         [](const Artifact& a, const Artifact& b) { return a.timestamp > b.timestamp; });
        return copy.size() + queue.size();
    });
    const double filterReference = microsecondsPerRound([&] {
        std::vector<Artifact> kept;
        // Room for all 1,000 is taken at once, so the reference pays for one allocation and no
        // regrowth while it keeps 980 records.
        kept.reserve(records.size());
        std::copy_if(records.begin(), records.end(), std::back_inserter(kept), [](const Artifact& artifact) {
            return std::find(artifact.tags.begin(), artifact.tags.end(), QLatin1String("archived")) == artifact.tags.end();
        });
        return kept.size();
    });
    std::printf("listItems over 1,000 artifacts and 20 captures: %.1f us per read (%zu rows)\n", listItems,
                model.listItems().size());
    std::printf("feedArtifacts over 1,000 artifacts:             %.1f us per read (%zu notes)\n", feed,
                model.feedArtifacts().size());
    std::printf("reference, copy of the records and stable sort: %.1f us\n", sortReference);
    std::printf("reference, filter of the records by tag:        %.1f us\n", filterReference);
    std::printf("ratios: listItems %.2fx the copy and sort, feedArtifacts %.2fx the filter (target within 3x)\n",
                listItems / sortReference, feed / filterReference);
    BenchSummary::ratio("app_model_lists.list_items", listItems, sortReference, "us", 3);
    BenchSummary::ratio("app_model_lists.feed", feed, filterReference, "us", 3);
    return 0;
}
