// A multipart upload of a large file through the API client to the local
// service, against bare loopback PUTs of the same bytes to the service's
// object store. The reference does the wire work of the upload and nothing
// else: one PUT per part, of the service's part size, each straight from the
// file at its offset, to the part's presigned address on the same connection,
// so the service stores and digests every part as it does the client's. Its
// parts are presigned before the clock starts. For comparison it also prints
// one PUT of the whole file to the store's sink, which keeps nothing. Prints
// the times, the client's throughput, the CPU time of all this process's
// threads, the bytes it wrote to disk (held to what its part files and
// checkpoints need) and the client's peak memory above its baseline. Needs a Secret Service on the session bus (the test command
// provides one). Usage: bench_multipart_upload [MiB]
// The best of four runs of each is shown, in rounds that take turns at which
// runs first; the peak is the largest.
#include "BenchSummary.h"

#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Models/MultipartUpload.h>
#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>
#include <KestraneSupport/SHA256Digest.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestraneFoundation/WorkerQueue.h>

#include "LocalServiceBenchSupport.h"
#include "MultipartBenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include <unistd.h>

using namespace KestraneMac;
using namespace KestraneFoundation;
using namespace MultipartBench;

namespace {

struct ObjectStore {
    QString url;
    static auto jsonFields() { return std::tuple{field("url", &ObjectStore::url)}; }
};

bool writeTestFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(8 * 1024 * 1024, Qt::Uninitialized);
    quint64 state = 0x9E3779B97F4A7C15ULL;
    for (qint64 written = 0; written < size;) {
        auto* words = reinterpret_cast<quint64*>(block.data());
        for (qsizetype i = 0; i < block.size() / 8; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
        const qint64 n = std::min<qint64>(block.size(), size - written);
        if (file.write(block.constData(), n) != n)
            return false;
        written += n;
    }
    return true;
}

bool sameContents(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
        return false;
    QByteArray x(1 << 20, Qt::Uninitialized);
    QByteArray y(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = first.read(x.data(), x.size());
        if (n != second.read(y.data(), y.size()))
            return false;
        if (n <= 0)
            return n == 0;
        if (std::memcmp(x.constData(), y.constData(), static_cast<size_t>(n)) != 0)
            return false;
    }
}

QCoro::Task<double> barePut(QNetworkAccessManager& network, QUrl sink, QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        co_return -1.0;
    QNetworkRequest request(sink);
    request.setHeader(QNetworkRequest::ContentLengthHeader, file.size());
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QNetworkReply> reply(network.put(request, &file));
    co_await awaitReply(reply.get());
    const double ms = timer.nsecsElapsed() / 1e6;
    co_return reply->error() == QNetworkReply::NoError ? ms : -1.0;
}

// Writes back what earlier runs left in the page cache before a run is timed:
// otherwise each run pays for the write-back of the one before it (the test
// file, the previous run's stored object), and the runs that come later in a
// round, the client's, pay the most.
void settleDisk()
{
    ::sync();
}

struct ClientRun {
    double ms = -1;
    double cpuSeconds = 0;
    long long writeBytes = 0;
    // The checkpoints' own writes, in whole pages as the storage takes them.
    long long stateBytes = 0;
    int checkpointWrites = 0;
    qint64 peakKiB = 0;
    QString sessionID;
};

QCoro::Task<ClientRun> clientUpload(KestraneAPIClient& client, QString path, QString checkpointFile)
{
    const qint64 size = QFileInfo(path).size();
    const auto created = co_await client.createArtifact(CreateArtifactRequest::finishedCapture(
        makeUUID(), QStringLiteral("Audio capture"), std::nullopt, size, true, std::nullopt));
    ClientRun run;
    WorkerQueue checkpointWriter;
    LocalServiceBench::resetPeakMemory();
    const qint64 baseline = LocalServiceBench::statusKiB("VmRSS:");
    const double cpuBefore = BenchSummary::processCPUSeconds();
    const long long writtenBefore = BenchSummary::processWriteBytes();
    QElapsedTimer timer;
    timer.start();
    co_await client.uploadArtifactMultipart(
        created.artifact.artifactId, path, QStringLiteral("audio/mp4"), QStringLiteral("primary"), std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, [&](MultipartUploadCheckpoint checkpoint) -> QCoro::Task<void> {
            // Kept on disk after every part, as the capture queue keeps it: a
            // durable write on a worker thread, awaited.
            if (checkpoint.sessionId)
                run.sessionID = *checkpoint.sessionId;
            QByteArray bytes = encodeJSONBytes(checkpoint);
            run.stateBytes += (bytes.size() + 4095) / 4096 * 4096;
            ++run.checkpointWrites;
            auto keeping = checkpointWriter.run([checkpointFile, bytes = std::move(bytes)] {
                writeFileAtomically(checkpointFile, bytes);
            });
            co_await std::move(keeping);
        });
    run.ms = timer.nsecsElapsed() / 1e6;
    run.cpuSeconds = BenchSummary::processCPUSeconds() - cpuBefore;
    run.writeBytes = BenchSummary::processWriteBytes() - writtenBefore;
    run.peakKiB = LocalServiceBench::statusKiB("VmHWM:") - baseline;
    co_return run;
}

QCoro::Task<int> benchmark(qint64 mebibytes)
{
    QTemporaryDir folder;
    const QString dataFolder = folder.filePath(QStringLiteral("service"));
    const QString path = folder.filePath(QStringLiteral("capture.m4a"));
    const qint64 size = mebibytes * 1024 * 1024;
    if (!writeTestFile(path, size)) {
        std::printf("cannot write the test file\n");
        co_return 1;
    }

    QProcess service;
    const QUrl root = LocalServiceBench::startLocalService(service, QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE), dataFolder);
    if (!root.isValid()) {
        std::printf("the local service did not start\n");
        co_return 1;
    }

    QNetworkAccessManager network;
    auto store = std::make_shared<CredentialStore>(QStringLiteral("com.kestrane.mac.bench.") + lowerUUIDString(makeUUID()));
    KestraneAPIClient client(root, store, &network, {});
    QFile password(QDir(dataFolder).filePath(QStringLiteral("initial-password")));
    int result = 0;
    try {
        if (!password.open(QIODevice::ReadOnly))
            throw std::runtime_error("no initial password");
        co_await client.login(QStringLiteral("local@kestrane.test"), QString::fromUtf8(password.readAll()).trimmed());
        const ObjectStore objects = co_await client.request<ObjectStore>(QStringLiteral("/__local/object-store"), "GET");
        const QUrl sink = QUrl(objects.url).resolved(QUrl(QStringLiteral("/sink")));

        // Best of four runs each, on a machine other work shares.
        constexpr int rounds = 4;
        double bare = -1;
        double bareCPUSeconds = 0;
        long long bareWriteBytes = 0;
        double whole = -1;
        ClientRun best;
        qint64 barePeakKiB = 0;
        qint64 clientPeakKiB = 0;
        std::size_t partCount = 0;
        // Each round times both, the bare PUTs first in one round and the
        // client first in the next: whichever runs second also meets what the
        // disk still does for the first (a journal commit, a write-back the
        // sync did not wait for), so neither side always pays for it.
        for (int round = 0; round < rounds; ++round) {
            const double wholeMs = co_await barePut(network, sink, path);
            if (wholeMs > 0 && (whole < 0 || wholeMs < whole))
                whole = wholeMs;
            const std::vector<BarePart> parts = co_await presignBareParts(client, path);
            partCount = parts.size();
            const auto timeBare = [&]() -> QCoro::Task<void> {
                settleDisk();
                LocalServiceBench::resetPeakMemory();
                const qint64 baseline = LocalServiceBench::statusKiB("VmRSS:");
                const double cpuBefore = BenchSummary::processCPUSeconds();
                const long long writtenBefore = BenchSummary::processWriteBytes();
                const double ms = parts.empty() ? -1.0 : co_await barePartPuts(network, path, parts);
                const double cpuSeconds = BenchSummary::processCPUSeconds() - cpuBefore;
                const long long writeBytes = BenchSummary::processWriteBytes() - writtenBefore;
                barePeakKiB = std::max(barePeakKiB, LocalServiceBench::statusKiB("VmHWM:") - baseline);
                if (ms < 0)
                    throw std::runtime_error("a bare part PUT failed");
                if (bare < 0 || ms < bare) {
                    bare = ms;
                    bareCPUSeconds = cpuSeconds;
                    bareWriteBytes = writeBytes;
                }
            };
            const auto timeClient = [&]() -> QCoro::Task<void> {
                settleDisk();
                const ClientRun run = co_await clientUpload(client, path, folder.filePath(QStringLiteral("checkpoint.json")));
                clientPeakKiB = std::max(clientPeakKiB, run.peakKiB);
                if (best.ms < 0 || run.ms < best.ms)
                    best = run;
            };
            if (round % 2 == 0) {
                co_await timeBare();
                co_await timeClient();
            } else {
                co_await timeClient();
                co_await timeBare();
            }
        }
        const bool identical = sameContents(path, QDir(dataFolder).filePath(QStringLiteral("objects/") + best.sessionID + QStringLiteral(".bin")));
        const double mib = static_cast<double>(mebibytes);
        std::printf("file: %lld MiB in %zu parts of the service's size\n", static_cast<long long>(mebibytes), partCount);
        std::printf("one PUT to the sink:   %9.0f ms  %7.1f MiB/s  (nothing stored; for comparison)\n", whole,
                    mib / (whole / 1000));
        std::printf("bare part PUTs:        %9.0f ms  %7.1f MiB/s  peak +%lld KiB\n", bare, mib / (bare / 1000),
                    static_cast<long long>(barePeakKiB));
        std::printf("client multipart:      %9.0f ms  %7.1f MiB/s  peak +%lld KiB\n", best.ms, mib / (best.ms / 1000),
                    static_cast<long long>(clientPeakKiB));
        std::printf("ratio client/bare:     %9.2f  (target at most 1.3; against the one sink PUT %.2f)\n", best.ms / bare,
                    best.ms / whole);
        std::printf("CPU time, all threads: %9.0f ms client, %.0f ms bare (%.2fx)\n", best.cpuSeconds * 1000,
                    bareCPUSeconds * 1000, best.cpuSeconds / bareCPUSeconds);
        // Each part goes through a temporary file of its own, as the upload
        // is specified to do, beside the checkpoints the caller keeps: that
        // is what the client may write, and nothing more.
        // Every file made and removed also costs the file system a few blocks
        // of its own (directory, inode, bitmaps): four pages a file.
        const long long filesKiB = (static_cast<long long>(partCount) + best.checkpointWrites) * 16;
        const double neededMiB = double(size + best.stateBytes + filesKiB * 1024) / 1048576.0;
        std::printf("written to disk:       %9.1f MiB client, %.1f MiB bare; the part files and the checkpoints "
                    "need %.1f MiB (%.1f KiB of checkpoints, %lld KiB for making %zu part files and %d checkpoint files)\n",
                    double(best.writeBytes) / 1048576.0, double(bareWriteBytes) / 1048576.0, neededMiB,
                    double(best.stateBytes) / 1024.0, filesKiB, partCount, best.checkpointWrites);
        std::printf("client peak memory:    %9.1f MiB above baseline (target under 64)\n", clientPeakKiB / 1024.0);
        BenchSummary::ratio("multipart_upload", best.ms, bare, "ms", 1.3);
        BenchSummary::print("multipart_upload.cpu", best.cpuSeconds * 1000, bareCPUSeconds * 1000, "ms");
        BenchSummary::print("multipart_upload.disk_writes", double(best.writeBytes) / 1048576.0, neededMiB, "MiB",
                            BenchSummary::Goal::Difference, 0.25);
        BenchSummary::print("multipart_upload.peak_memory", clientPeakKiB / 1024.0, barePeakKiB / 1024.0, "MiB",
                            BenchSummary::Goal::Figure, 64);
        std::printf("assembled object:      %s\n", identical ? "byte-identical" : "DIFFERS");
        result = identical ? 0 : 1;
    } catch (const std::exception& e) {
        std::printf("benchmark failed: %s\n", e.what());
        result = 1;
    }
    try {
        co_await store->remove();
    } catch (const std::exception&) {
    }
    service.terminate();
    service.waitForFinished(5000);
    co_return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mebibytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    int code = 1;
    QTimer::singleShot(0, &app, [&] {
        auto task = benchmark(mebibytes > 0 ? mebibytes : 1024);
        QCoro::connect(std::move(task), &app, [&](int result) {
            code = result;
            app.quit();
        });
    });
    app.exec();
    return code;
}
