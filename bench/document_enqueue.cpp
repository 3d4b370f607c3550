// Enqueues one document edit through the account's document repository with
// the journal on disk, at 10 and at 200 pending operations. Each enqueue reads,
// validates, extends, encodes and atomically rewrites the whole journal;
// printed beside it, as the reference, one bare write of the same bytes in
// the same folder as the storage writes a journal, whole (over a spare,
// flushed and exchanged). Targets: at 10 pending, p50 within 1.3x of
// the bare write; at 200 pending, p50 within 2x of that at 10. The same is
// printed in CPU time of the whole process (the storage worker's included),
// which a slow disk does not flatter; its reference is the bare write handed
// to a worker thread and awaited, as the storage hands over every write so
// that the UI thread never waits for a flush. And in flushes to disk (fsync calls, of
// the file and its folder) per enqueue, against the bare write's. Printed
// without a goal, to tell the hand-over from the rest: the wall time of the
// bare write handed to the worker and awaited, and of an empty piece of work
// handed over and awaited (the round trip to the worker thread and back).
//
// The measured enqueue follows an enqueue, as every enqueue but the first after
// opening a document does in the application, where only the repository
// writes the journal. Before each sample the journal is put back behind the
// repository's back with one edit fewer, and an unmeasured enqueue brings it
// to its pending count: the measured one then finds the journal as the
// repository left it, not as someone else wrote it. The bare write's file
// goes through the same three versions, the last one timed, so that both
// write over a spare of the same length (a longer version then needs new
// blocks in both). Each timed write follows its own two unmeasured ones, and
// every other sample times the bare writes first: neither side always comes
// right after the other's flushes, and a stretch where the disk is slow or
// fast falls on both. A thousand samples a side keep a few such stretches
// from deciding a median, and each case starts after fifty unmeasured ones,
// from the same settled start whichever case ran before it.
#include "BenchSummary.h"
#include "DurableWrites.h"

#include <KestraneMac/Documents/ArtifactDocumentStorage.h>

#include <KestraneDocuments/DocumentAPI/ArtifactDocumentAPI.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>

#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/SerialWorkQueue.h>
#include <KestraneFoundation/UUIDText.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <utility>

namespace DocumentEnqueueBench {

using namespace KestraneDocuments;
using KestraneFoundation::Json;

constexpr int samples = 1000;
// Unmeasured samples first, the same for every case.
constexpr int warmUp = 50;
const QString artifact = QStringLiteral("bench-artifact");

DocumentSnapshot snapshot()
{
    Json items = Json::array();
    for (int i = 0; i < 20; ++i) {
        items.push_back(Json{{"id", KestraneFoundation::upperUUIDString(QUuid::createUuidV5(QUuid(), QString::number(i))).toStdString()},
                             {"stableKey", "field-" + std::to_string(i)},
                             {"title", "Field " + std::to_string(i)},
                             {"position", i},
                             {"definition", {{"type", "note"}, {"required", false}, {"allowsNotApplicable", false}, {"format", "plain_text"}, {"maxLength", 4000}}},
                             {"definitionRevision", 1},
                             {"definitionOwner", "user"},
                             {"value", {{"state", "answered"}, {"data", "Some text of a field as it was written on site."}}},
                             {"valueRevision", 1},
                             {"rows", Json::array()},
                             {"hidden", false},
                             {"active", true},
                             {"evidence", Json::array()}});
    }
    return KestraneFoundation::decodeJSON<DocumentSnapshot>(
        Json{{"schemaVersion", 1},
             {"id", KestraneFoundation::upperUUIDString(KestraneFoundation::makeUUID()).toStdString()},
             {"artifactId", artifact.toStdString()},
             {"role", "output"},
             {"revision", 1},
             {"sections", Json::array({Json{{"id", KestraneFoundation::upperUUIDString(KestraneFoundation::makeUUID()).toStdString()},
                                            {"stableKey", "site"}, {"title", "Site"}, {"position", 0}, {"revision", 1}, {"items", items}}})},
             {"generation", {{"status", "idle"}, {"retryable", false}, {"acceptedCoverage", Json::array()}, {"availableCoverage", Json::array()}}}});
}

// Serves the one document; the benchmark sends nothing.
class BenchDocumentAPI final : public ArtifactDocumentAPI {
public:
    QCoro::Task<DocumentSnapshot> document(QString, DocumentAddress, KestraneFoundation::RequestContext) const override { co_return snapshot(); }
    QCoro::Task<DocumentMutationResponse> mutate(QString, DocumentAddress, DocumentMutationRequest, KestraneFoundation::RequestContext) const override
    {
        throw std::logic_error("not sent");
        co_return DocumentMutationResponse{};
    }
    QCoro::Task<DocumentMutationResponse> undo(QString, DocumentAddress, QUuid, QUuid, KestraneFoundation::RequestContext) const override
    {
        throw std::logic_error("not sent");
        co_return DocumentMutationResponse{};
    }
    QCoro::Task<OutputReadiness> readiness(QString, QString, KestraneFoundation::RequestContext) const override
    {
        throw std::logic_error("not sent");
        co_return OutputReadiness{};
    }
    QCoro::Task<DocumentRefreshResponse> refresh(QString, QString, QUuid, KestraneFoundation::RequestContext) const override
    {
        throw std::logic_error("not sent");
        co_return DocumentRefreshResponse{};
    }
    QCoro::Task<DocumentSourceResponse> source(QString, QString, DocumentEvidenceLocator, KestraneFoundation::RequestContext) const override
    {
        throw std::logic_error("not sent");
        co_return DocumentSourceResponse{};
    }
};

DocumentChange edit(int field, int n)
{
    return DocumentChange::SetValue{QUuid::createUuidV5(QUuid(), QString::number(field % 20)), std::nullopt, std::nullopt, 1,
                                    DocumentValue{DocumentValueState::answered,
                                                  DocumentJSON::fromString(QStringLiteral("Edit %1 of a field written on site.").arg(n))},
                                    std::nullopt};
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

struct Medians {
    double enqueueMs = 0;
    double bareMs = 0;
    double enqueueCPUMs = 0;
    double bareCPUMs = 0;
    // The bare write handed to a worker thread and awaited, as the storage
    // hands its writes over so that the UI thread never waits for a flush.
    double handedCPUMs = 0;
    // Flushes to disk per enqueue and per bare write, on average.
    double enqueueFlushes = 0;
    double bareFlushes = 0;
};

QCoro::Task<Medians> measure(const QString& folder, int pending)
{
    const QString account = QStringLiteral("bench-%1").arg(pending);
    auto storage = std::make_shared<KestraneMac::ArtifactDocumentStorage>(account, folder);
    ArtifactDocumentRepository repository(account, std::make_shared<BenchDocumentAPI>(), storage,
                                          [](std::exception_ptr) { return DocumentFailure::storage; });
    const DocumentAddress address{artifact, DocumentRole::output};
    co_await repository.restore(address);
    co_await repository.refresh(address);

    // A journal of one edit fewer than `pending`, put back before every sample.
    DocumentJournal base;
    for (int i = 0; i < pending - 1; ++i) {
        base.operations.push_back(PendingDocumentOperation::make(DocumentOperationPayload::mutation(
            DocumentMutationRequest{KestraneFoundation::makeUUID(), 1, {edit(i, i)}})));
    }
    const QByteArray baseBytes = KestraneFoundation::encodeJSONBytes(base);

    std::vector<double> enqueueMs;
    std::vector<double> bareMs;
    std::vector<double> enqueueCPUMs;
    std::vector<double> bareCPUMs;
    // Where the enqueue's CPU time goes: the main thread's share, and the
    // bare write when it too is handed to a worker thread and awaited.
    std::vector<double> enqueueMainCPUMs;
    std::vector<double> handedCPUMs;
    std::vector<double> handedMainCPUMs;
    std::vector<double> handedMs;
    std::vector<double> roundTripMs;
    std::uint64_t enqueueFlushes = 0;
    std::uint64_t bareFlushes = 0;
    KestraneFoundation::SerialWorkQueue worker;
    const QString journalPath = storage->journalPath(address);
    const QString barePath = QFileInfo(journalPath).path() + QStringLiteral("/bare.json");
    const QString handedPath = barePath + QStringLiteral(".handed");
    const auto journalBytes = [&] {
        QFile written(journalPath);
        written.open(QIODevice::ReadOnly);
        return written.readAll();
    };
    // One bare write of `bytes` over the file at `at`, on this thread.
    const auto writeOver = [](const QString& at, const QByteArray& bytes) {
        KestraneFoundation::writeFileThroughSpare(at, [&](KestraneFoundation::FileSink& sink) { sink.write(bytes); });
    };
    // The same, handed to the worker and awaited.
    const auto handOver = [&](const QByteArray& bytes) {
        return worker.run([&writeOver, &handedPath, bytes] { writeOver(handedPath, bytes); });
    };
    // The measured enqueue, after its two unmeasured writes; returns the
    // journal as the first of them left it and as the measured one did.
    const auto timedEnqueue = [&](int i) -> QCoro::Task<std::pair<QByteArray, QByteArray>> {
        co_await storage->saveJournal(baseBytes, address);
        const std::vector<DocumentChange> before{edit(pending - 1, pending - 1)};
        co_await repository.enqueue(address, before);
        QByteArray between = journalBytes();
        const std::vector<DocumentChange> changes{edit(i, pending + i)};
        QElapsedTimer timer;
        const double cpu = BenchSummary::processCPUSeconds();
        const double mainCPU = BenchSummary::threadCPUSeconds();
        const std::uint64_t flushes = BenchDurableWrites::flushes();
        timer.start();
        co_await repository.enqueue(address, changes);
        enqueueMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        enqueueCPUMs.push_back((BenchSummary::processCPUSeconds() - cpu) * 1000);
        enqueueMainCPUMs.push_back((BenchSummary::threadCPUSeconds() - mainCPU) * 1000);
        enqueueFlushes += BenchDurableWrites::flushes() - flushes;
        co_return std::pair{std::move(between), journalBytes()};
    };
    // The bare file goes through the same versions first, so that the timed
    // write meets the files the measured enqueue met: its spare holds the
    // version before last, as long as the journal's did.
    const auto timedBare = [&](const QByteArray& between, const QByteArray& bytes) {
        writeOver(barePath, baseBytes);
        writeOver(barePath, between);
        const double cpu = BenchSummary::processCPUSeconds();
        const std::uint64_t flushes = BenchDurableWrites::flushes();
        QElapsedTimer timer;
        timer.start();
        writeOver(barePath, bytes);
        bareMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        bareCPUMs.push_back((BenchSummary::processCPUSeconds() - cpu) * 1000);
        bareFlushes += BenchDurableWrites::flushes() - flushes;
    };
    // The same three versions handed to the worker, on a file of its own.
    const auto timedHandOver = [&](const QByteArray& between, const QByteArray& bytes) -> QCoro::Task<void> {
        co_await handOver(baseBytes);
        co_await handOver(between);
        const double cpu = BenchSummary::processCPUSeconds();
        const double handedMainCPU = BenchSummary::threadCPUSeconds();
        QElapsedTimer timer;
        timer.start();
        co_await handOver(bytes);
        handedMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        handedCPUMs.push_back((BenchSummary::processCPUSeconds() - cpu) * 1000);
        handedMainCPUMs.push_back((BenchSummary::threadCPUSeconds() - handedMainCPU) * 1000);
    };
    std::pair<QByteArray, QByteArray> versions;
    for (int i = 0; i < warmUp + samples; ++i) {
        // What the first samples pay (the worker threads started, the disk
        // and the caches as the last case left them) is no sample's.
        if (i == warmUp) {
            for (auto* kept : {&enqueueMs, &bareMs, &enqueueCPUMs, &bareCPUMs, &enqueueMainCPUMs, &handedCPUMs,
                               &handedMainCPUMs, &handedMs, &roundTripMs})
                kept->clear();
            enqueueFlushes = 0;
            bareFlushes = 0;
        }
        // Every other sample times the bare writes first, over the versions
        // of the last enqueue (as long, but for a digit of its text): neither
        // side always comes right after the other's flushes.
        if (i % 2 == 1) {
            timedBare(versions.first, versions.second);
            co_await timedHandOver(versions.first, versions.second);
            versions = co_await timedEnqueue(i);
        } else {
            versions = co_await timedEnqueue(i);
            timedBare(versions.first, versions.second);
            co_await timedHandOver(versions.first, versions.second);
        }

        // Nothing to write: what the hand-over alone costs in wall time.
        QElapsedTimer timer;
        timer.start();
        co_await worker.run([] {});
        roundTripMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    const qint64 size = QFileInfo(journalPath).size();
    const double p50 = percentile(enqueueMs, 0.5);
    const double bare50 = percentile(bareMs, 0.5);
    std::printf("%8d %13lld %10.3f %10.3f %12.3f %12.3f %9.2fx\n", pending, static_cast<long long>(size), p50,
                percentile(enqueueMs, 0.95), bare50, percentile(bareMs, 0.95), p50 / bare50);
    const double cpu50 = percentile(enqueueCPUMs, 0.5);
    const double bareCPU50 = percentile(bareCPUMs, 0.5);
    std::printf("%8s %13s %10.3f %10.3f %12.3f %12.3f %9.2fx  (CPU)\n", "", "", cpu50, percentile(enqueueCPUMs, 0.95),
                bareCPU50, percentile(bareCPUMs, 0.95), cpu50 / bareCPU50);
    std::printf("%8s CPU p50 of the enqueue's main thread %.3f ms; of the bare write handed to a worker %.3f ms, "
                "its main thread's %.3f ms\n",
                "", percentile(enqueueMainCPUMs, 0.5), percentile(handedCPUMs, 0.5), percentile(handedMainCPUMs, 0.5));
    std::printf("%8s wall p50 of the bare write handed to a worker %.3f ms; of an empty hand-over %.3f ms\n", "",
                percentile(handedMs, 0.5), percentile(roundTripMs, 0.5));
    const double perEnqueue = static_cast<double>(enqueueFlushes) / samples;
    const double perBare = static_cast<double>(bareFlushes) / samples;
    std::printf("%8s flushes to disk per enqueue %.2f, per bare write %.2f\n", "", perEnqueue, perBare);
    co_return Medians{p50, bare50, cpu50, bareCPU50, percentile(handedCPUMs, 0.5), perEnqueue, perBare};
}

QCoro::Task<int> run()
{
    QTemporaryDir folder;
    std::printf("document enqueue: one edit with the journal on disk, %d samples each\n", samples);
    std::printf("%8s %13s %10s %10s %12s %12s %10s\n", "pending", "journal bytes", "p50 ms", "p95 ms", "bare p50 ms",
                "bare p95 ms", "p50 ratio");
    const Medians ten = co_await measure(folder.path(), 10);
    const Medians twoHundred = co_await measure(folder.path(), 200);
    std::printf("p50 at 200 pending against 10 pending: %.2fx, in CPU time %.2fx (goal within 2x; at 10 pending "
                "within 1.3x)\n",
                twoHundred.enqueueMs / ten.enqueueMs, twoHundred.enqueueCPUMs / ten.enqueueCPUMs);
    BenchSummary::ratio("document_enqueue.10_pending", ten.enqueueMs, ten.bareMs, "ms", 1.3);
    BenchSummary::ratio("document_enqueue.10_pending.cpu", ten.enqueueCPUMs, ten.handedCPUMs, "ms", 1.3);
    BenchSummary::ratio("document_enqueue.200_vs_10_pending", twoHundred.enqueueMs, ten.enqueueMs, "ms", 2);
    BenchSummary::ratio("document_enqueue.200_vs_10_pending.cpu", twoHundred.enqueueCPUMs, ten.enqueueCPUMs, "ms", 2);
    BenchSummary::ratio("document_enqueue.10_pending.flushes", ten.enqueueFlushes, ten.bareFlushes, "flushes", 1.3);
    BenchSummary::ratio("document_enqueue.200_vs_10_pending.flushes", twoHundred.enqueueFlushes, ten.enqueueFlushes,
                        "flushes", 2);
    co_return 0;
}

} // namespace DocumentEnqueueBench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int result = 1;
    auto taskBody = [&]() -> QCoro::Task<void> {
        try {
            result = co_await DocumentEnqueueBench::run();
        } catch (const std::exception& e) {
            std::printf("failed: %s\n", e.what());
        }
        QCoreApplication::exit(0);
    };
    auto task = taskBody();
    app.exec();
    return result;
}
