// Reading a cached list of 1,000 artifacts from the read cache (file read on
// its worker, envelope check, record decoding), against a bare parse of the
// same file's bytes into a JSON tree.
#include "BenchSummary.h"

#include <KestraneMac/Persistence/ArtifactReadCache.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Records are built as JSON and decoded into the model type, so the benchmark needs no knowledge
// of how its fields are laid out. Every fifth one is a call recording, 200 of 1,000, and the
// 1,500-character transcript makes up much of each record's size.
KestraneMac::Artifact benchReadCacheArtifact(int i)
{
    const std::string id = "artifact-" + std::to_string(i);
    const KestraneFoundation::Json json{
        {"artifactId", id},
        {"primaryProjectId", "project-7"},
        {"reportingDate", "2026-05-12"},
        {"type", i % 5 == 0 ? "call_recording" : "note"},
        {"source", "desktop_capture"},
        {"title", "Site walk " + std::to_string(i)},
        {"content", "Walked level 3 with the framing crew; two RFIs raised on the east stair."},
        {"fileName", "capture.m4a"},
        {"fileSize", 48213377},
        {"mimeType", "audio/mp4"},
        {"viewUrl", "https://cdn.example/view/" + id},
        {"duration", 1834.5},
        {"status", "ready"},
        {"searchReady", true},
        {"processing",
         {{"summary", "Framing on level 3 is two days behind; the crane is booked for Friday."},
          {"transcript", std::string(1500, 't')},
          {"extractedTasks",
           {{{"taskId", id + "-t1"}, {"title", "Send RFI 14"}, {"completed", false}},
            {{"taskId", id + "-t2"}, {"title", "Book the crane"}, {"completed", true}}}}}},
        {"tags", {"site", "framing"}},
        {"contactName", "Dana Reyes"},
        {"timestamp", "2026-05-12T14:03:00Z"},
        {"createdAt", "2026-05-12T14:03:00Z"},
        {"updatedAt", "2026-05-12T15:10:00Z"}};
    return KestraneFoundation::decodeJSON<KestraneMac::Artifact>(json);
}

// Blocks the caller until the task has finished, by running a nested event loop, so an application
// object must exist first. The result and the loop live in this frame, which stays in place until
// the coroutine has written to them.
template <class T>
T benchReadCacheWait(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    // The lambda captures nothing and takes pointers as parameters, because a coroutine copies its
    // parameters into its own frame while captures would stay behind in the lambda object.
    auto body = [](QCoro::Task<T> inner, std::optional<T>* out, QEventLoop* done) -> QCoro::Task<void> {
        out->emplace(co_await inner);
        done->quit();
    };
    auto runner = body(std::move(task), &result, &loop);
    // A QCoro task starts running when it is called and may finish before this line. Its quit
    // would then have come before exec, and entering the loop would wait for a signal already
    // spent.
    if (!result)
        loop.exec();
    return std::move(*result);
}

// The same wait for a task without a value; a flag takes the place of the filled optional in
// telling whether the loop still has to run.
void benchReadCacheWait(QCoro::Task<void> task)
{
    QEventLoop loop;
    bool done = false;
    auto body = [](QCoro::Task<void> inner, bool* finished, QEventLoop* quit) -> QCoro::Task<void> {
        co_await inner;
        *finished = true;
        quit->quit();
    };
    auto runner = body(std::move(task), &done, &loop);
    if (!done)
        loop.exec();
}

// Sorts its own copy, so the caller's samples keep their order. The list must not be empty; for 31
// values it answers index 15, with 15 values on either side.
double benchReadCacheMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    KestraneMac::ArtifactReadCache cache(folder.path());
    const QString account = QStringLiteral("bench-account");

    std::vector<KestraneMac::Artifact> artifacts;
    for (int i = 0; i < 1000; ++i)
        artifacts.push_back(benchReadCacheArtifact(i));
    // The save is waited for before the file is opened below, since the reference needs the
    // finished file.
    benchReadCacheWait(cache.saveArtifacts(artifacts, account));

    QFile file(cache.file(QStringLiteral("list"), account));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    // The bytes are loaded before the timing starts, so the reference measures parsing alone,
    // while the cache's figure includes its own file access.
    const QByteArray bytes = file.readAll();

    const int rounds = 31;
    std::vector<double> parse;
    std::vector<double> read;
    std::size_t sink = 0;
    QElapsedTimer timer;
    // Each round times both sides one after the other, so a slow spell of the machine tends to
    // fall on both sets of samples.
    for (int r = 0; r < rounds; ++r) {
        timer.restart();
        // The temporary tree is destroyed at the end of this statement, so its release counts in
        // the parse time as well.
        sink += nlohmann::json::parse(bytes.constBegin(), bytes.constEnd()).size();
        parse.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        sink += benchReadCacheWait(cache.artifacts(account)).size();
        read.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double parseMs = benchReadCacheMedian(parse);
    const double readMs = benchReadCacheMedian(read);
    std::printf("cached list: %lld bytes, 1000 artifacts, median of %d rounds\n",
                static_cast<long long>(bytes.size()), rounds);
    std::printf("reference nlohmann::json::parse of the bytes: %8.2f ms\n", parseMs);
    std::printf("ArtifactReadCache::artifacts:                 %8.2f ms (%.2fx the reference, target within 4x)\n",
                readMs, readMs / parseMs);
    BenchSummary::ratio("artifact_read_cache", readMs, parseMs, "ms", 4);
    // The sum stays zero when neither side produced anything, and the program then reports failure
    // through its exit code.
    return sink == 0 ? 1 : 0;
}
