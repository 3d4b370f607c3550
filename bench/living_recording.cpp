// A 30-minute living recording processed through its recording session
// against the local service as the application processes it: the segments
// exported from the recording, registered and sent, finish, the session
// polled until the clean-up is allowed, the queue record persisted along the
// way. The reference is the wire and storage work of the same bytes: the
// segments' bytes sent as presigned part PUTs of one segment's size to the
// service's object store, which stores and digests each as it does the
// client's. Prints both times, their CPU time and the client's peak memory
// above its baseline. Needs a Secret Service on the session bus (the test
// command provides one).
// Usage: bench_living_recording [minutes]
#include "BenchSummary.h"
#include "LocalServiceBenchSupport.h"
#include "MultipartBenchSupport.h"

#include <KestraneMac/App/CaptureProcessor.h>
#include <KestraneMac/Capture/CaptureRecordingSegmentExporter.h>
#include <KestraneMac/Networking/CaptureRequestScope.h>
#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>

#include <KestranePlatform/WAVFileWriter.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/UUIDText.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>

using namespace KestraneMac;
using namespace KestraneFoundation;

namespace {

// The model's persist over the real queue file, as the application does it.
class LivingBenchHost final : public CaptureProcessingHost {
public:
    explicit LivingBenchHost(CaptureQueueStore& store) : m_store(store) {}
    QCoro::Task<void> persist(PendingCapture capture, RequestContext context) override
    {
        co_await m_store.upsert(capture);
        CaptureRequestScope::validate(context, account);
        auto loaded = co_await m_store.load(*account);
        pending = std::move(loaded);
    }
    std::optional<QString> artifactAccountID() const override { return account; }
    std::optional<PendingCapture> pendingCapture(const QUuid& id) const override
    {
        for (const auto& capture : pending) {
            if (capture.id == id)
                return capture;
        }
        return std::nullopt;
    }
    // The benchmark records nothing while it processes.
    bool holdsRunningCapture(const QUuid&) const override { return false; }
    void removePendingCaptures(const QUuid& id) override
    {
        std::erase_if(pending, [&](const PendingCapture& capture) { return capture.id == id; });
    }
    void selectItem(const QString& itemID) override { selected = itemID; }
    QCoro::Task<void> refreshAfterCompletion() override { co_return; }

    std::optional<QString> account;
    std::vector<PendingCapture> pending;
    std::optional<QString> selected;

private:
    CaptureQueueStore& m_store;
};

void writeSpeechWAV(const QString& path, int minutes)
{
    KestranePlatform::WAVFileWriter writer(path, 48000, 1);
    std::vector<std::int16_t> second(48000);
    for (int s = 0; s < minutes * 60; ++s) {
        const bool loud = s % 10 < 6;
        for (int i = 0; i < 48000; ++i)
            second[i] = loud ? std::int16_t(9000 * std::sin(2 * M_PI * 440 * i / 48000.0)) : 0;
        writer.write(second.data(), 48000);
    }
    writer.finish();
}

// The segments' bytes one after another in one file, from an export of a copy
// of the recording; returns the size of the first segment (0 when none).
qint64 writeSegmentBytes(const QString& recording, const QString& folder, const QString& target)
{
    const QString copy = QDir(folder).filePath(QStringLiteral("capture.wav"));
    if (!QDir().mkpath(folder) || !QFile::copy(recording, copy))
        return 0;
    const std::vector<RetainedRecordingSegment> segments = CaptureRecordingSegmentExporter::exportNow(copy, makeUUID());
    QFile out(target);
    if (segments.empty() || !out.open(QIODevice::WriteOnly))
        return 0;
    for (const auto& segment : segments) {
        const QByteArray bytes = CaptureRecordingSegmentExporter::verifiedData(segment);
        if (out.write(bytes) != bytes.size())
            return 0;
    }
    QDir(folder).removeRecursively();
    return segments.front().manifest.byteLength;
}

QCoro::Task<int> livingBenchmark(int minutes)
{
    QTemporaryDir folder;
    const QString dataFolder = folder.filePath(QStringLiteral("service"));
    CaptureQueueStore queue(folder.filePath(QStringLiteral("queue")), QStringLiteral("Kestrane Bench"));
    CaptureRecordingSegmentExporter exporter;
    LivingBenchHost host(queue);

    PendingCapture capture;
    capture.id = makeUUID();
    capture.title = QStringLiteral("Living walk");
    const QString captureFolder = co_await queue.captureDirectory(capture.id);
    capture.localFilePath = QDir(captureFolder).filePath(QStringLiteral("capture.wav"));
    writeSpeechWAV(capture.localFilePath, minutes);
    capture.fileSize = QFileInfo(capture.localFilePath).size();

    // The reference's bytes, and its parts the size of a segment, so it sends
    // as many bodies as the client does.
    const QString referenceFile = folder.filePath(QStringLiteral("segments.bin"));
    const qint64 segmentSize = writeSegmentBytes(capture.localFilePath, folder.filePath(QStringLiteral("reference")), referenceFile);
    if (segmentSize <= 0) {
        std::printf("cannot export the reference's segments\n");
        co_return 1;
    }
    qputenv("KESTRANE_LOCAL_MULTIPART_PART_SIZE", QByteArray::number(segmentSize));
    QProcess service;
    const QUrl root = LocalServiceBench::startLocalService(service, QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE), dataFolder);
    if (!root.isValid()) {
        std::printf("the local service did not start\n");
        co_return 1;
    }

    QNetworkAccessManager network;
    auto credentials = std::make_shared<CredentialStore>(QStringLiteral("com.kestrane.mac.bench.") + lowerUUIDString(makeUUID()));
    KestraneAPIClient client(root, credentials, &network, {});
    int result = 1;
    try {
        QFile password(QDir(dataFolder).filePath(QStringLiteral("initial-password")));
        if (!password.open(QIODevice::ReadOnly))
            throw std::runtime_error("no initial password");
        co_await client.login(QStringLiteral("local@kestrane.test"), QString::fromUtf8(password.readAll()).trimmed());
        host.account = co_await client.accountIdentifier();
        capture.accountID = host.account;
        capture.recordingPlan = CaptureRecordingPlan::makeNew(capture.id, capture.title, LivingCaptureChoice{}, std::nullopt,
                                                              true, false, QDateTime::currentDateTimeUtc());
        const RequestContext context = RequestContext().boundTo(*host.account);
        co_await host.persist(capture, context);

        const std::vector<MultipartBench::BarePart> parts = co_await MultipartBench::presignBareParts(client, referenceFile);
        const double bareCPUBefore = BenchSummary::processCPUSeconds();
        const double bare = parts.empty() ? -1.0 : co_await MultipartBench::barePartPuts(network, referenceFile, parts);
        const double bareCPU = BenchSummary::processCPUSeconds() - bareCPUBefore;
        QFile::remove(referenceFile);
        if (bare < 0)
            throw std::runtime_error("a bare part PUT failed");
        QElapsedTimer persistTimer;
        persistTimer.start();
        for (int i = 0; i < 10; ++i)
            co_await host.persist(capture, context);
        const double persistMs = persistTimer.nsecsElapsed() / 1e6 / 10;

        CaptureProcessor::Dependencies d;
        d.api = &client;
        d.queueStore = &queue;
        d.exporter = &exporter;
        d.host = &host;
        CaptureProcessor processor(std::move(d));
        LocalServiceBench::resetPeakMemory();
        const qint64 baseline = LocalServiceBench::statusKiB("VmRSS:");
        const double cpuBefore = BenchSummary::processCPUSeconds();
        QElapsedTimer timer;
        timer.start();
        co_await processor.processCapture(capture.id, context);
        const double ms = timer.nsecsElapsed() / 1e6;
        const double cpu = BenchSummary::processCPUSeconds() - cpuBefore;
        const qint64 peakKiB = LocalServiceBench::statusKiB("VmHWM:") - baseline;
        const bool completed = host.selected.has_value() && host.pending.empty();

        std::printf("recording: %d min, %zu segments of %lld bytes, %.1f MiB of WAV\n", minutes, parts.size(),
                    static_cast<long long>(segmentSize), capture.fileSize / 1048576.0);
        std::printf("one queue write:        %9.1f ms\n", persistMs);
        std::printf("bare part PUTs:         %9.0f ms  CPU %6.0f ms (stored and digested by the service)\n", bare,
                    bareCPU * 1000);
        std::printf("living processing:      %9.0f ms  CPU %6.0f ms (export included; %s)\n", ms, cpu * 1000,
                    completed ? "cleaned up" : "NOT COMPLETED");
        std::printf("ratio processing/bare:  %9.2f  (target at most 1.5)\n", ms / bare);
        std::printf("client peak memory:     %9.1f MiB above baseline (target under 64)\n", peakKiB / 1024.0);
        if (completed) {
            BenchSummary::ratio("living_recording", ms, bare, "ms", 1.5);
            BenchSummary::print("living_recording.cpu", cpu * 1000, bareCPU * 1000, "ms");
            BenchSummary::print("living_recording.peak_memory", peakKiB / 1024.0, 0, "MiB", BenchSummary::Goal::Figure,
                                64);
        }
        result = completed ? 0 : 1;
    } catch (const std::exception& e) {
        std::printf("benchmark failed: %s\n", e.what());
    }
    try {
        co_await credentials->remove();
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
    const int minutes = argc > 1 ? QByteArray(argv[1]).toInt() : 30;
    int code = 1;
    QTimer::singleShot(0, &app, [&] {
        auto task = livingBenchmark(minutes > 0 ? minutes : 30);
        QCoro::connect(std::move(task), &app, [&](int result) {
            code = result;
            app.quit();
        });
    });
    app.exec();
    return code;
}
