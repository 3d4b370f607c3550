// A 30-minute living recording processed through its recording session
// against the local service (segments registered and sent, finish, session
// polled until the clean-up is allowed, the queue record persisted after every
// step), against bare loopback PUTs of the same segment bytes to the
// service's object store. The segments are exported before either is timed.
// Prints both times and the client's peak memory above its baseline. Needs a
// Secret Service on the session bus (the test command provides one).
// Usage: bench_living_recording [minutes]
#include "BenchSummary.h"
#include "LocalServiceBenchSupport.h"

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

struct LivingBenchObjectStore {
    QString url;
    static auto jsonFields() { return std::tuple{field("url", &LivingBenchObjectStore::url)}; }
};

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

QCoro::Task<double> barePuts(QNetworkAccessManager& network, QUrl sink, std::vector<RetainedRecordingSegment> segments)
{
    QElapsedTimer timer;
    timer.start();
    for (const auto& segment : segments) {
        const QByteArray bytes = CaptureRecordingSegmentExporter::verifiedData(segment);
        QNetworkRequest request(sink);
        std::unique_ptr<QNetworkReply> reply(network.put(request, bytes));
        co_await awaitReply(reply.get());
        if (reply->error() != QNetworkReply::NoError)
            co_return -1.0;
    }
    co_return timer.nsecsElapsed() / 1e6;
}

QCoro::Task<int> livingBenchmark(int minutes)
{
    QTemporaryDir folder;
    const QString dataFolder = folder.filePath(QStringLiteral("service"));
    QProcess service;
    const QUrl root = LocalServiceBench::startLocalService(service, QStringLiteral(KESTRANE_LOCAL_SERVICE_EXECUTABLE), dataFolder);
    if (!root.isValid()) {
        std::printf("the local service did not start\n");
        co_return 1;
    }

    QNetworkAccessManager network;
    auto credentials = std::make_shared<CredentialStore>(QStringLiteral("com.kestrane.mac.bench.") + lowerUUIDString(makeUUID()));
    KestraneAPIClient client(root, credentials, &network, {});
    CaptureQueueStore queue(folder.filePath(QStringLiteral("queue")), QStringLiteral("Kestrane Bench"));
    CaptureRecordingSegmentExporter exporter;
    LivingBenchHost host(queue);
    int result = 1;
    try {
        QFile password(QDir(dataFolder).filePath(QStringLiteral("initial-password")));
        if (!password.open(QIODevice::ReadOnly))
            throw std::runtime_error("no initial password");
        co_await client.login(QStringLiteral("local@kestrane.test"), QString::fromUtf8(password.readAll()).trimmed());
        host.account = co_await client.accountIdentifier();
        const LivingBenchObjectStore objects = co_await client.request<LivingBenchObjectStore>(QStringLiteral("/__local/object-store"), "GET");
        const QUrl sink = QUrl(objects.url).resolved(QUrl(QStringLiteral("/sink")));

        PendingCapture capture;
        capture.id = makeUUID();
        capture.accountID = host.account;
        capture.title = QStringLiteral("Living walk");
        const QString captureFolder = co_await queue.captureDirectory(capture.id);
        capture.localFilePath = QDir(captureFolder).filePath(QStringLiteral("capture.wav"));
        writeSpeechWAV(capture.localFilePath, minutes);
        capture.fileSize = QFileInfo(capture.localFilePath).size();
        CaptureRecordingPlan plan = CaptureRecordingPlan::makeNew(capture.id, capture.title, LivingCaptureChoice{}, std::nullopt,
                                                                  true, false, QDateTime::currentDateTimeUtc());
        // Exported beforehand: the finish request is stored, so processing sends what is there.
        QElapsedTimer exportTimer;
        exportTimer.start();
        plan.segments = co_await exporter.exportSegments(capture.localFilePath, capture.id);
        const double exportMs = exportTimer.nsecsElapsed() / 1e6;
        KestraneDocuments::FinishCaptureRequest finish;
        finish.operationId = plan.finishOperationID;
        finish.durationMs = plan.segments.back().manifest.endMs;
        qint64 segmentBytes = 0;
        for (const auto& segment : plan.segments) {
            finish.segments.push_back(segment.manifest);
            segmentBytes += segment.manifest.byteLength;
        }
        plan.finish = finish;
        capture.recordingPlan = plan;
        const RequestContext context = RequestContext().boundTo(*host.account);
        co_await host.persist(capture, context);

        const double bare = co_await barePuts(network, sink, plan.segments);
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
        QElapsedTimer timer;
        timer.start();
        co_await processor.processCapture(capture.id, context);
        const double ms = timer.nsecsElapsed() / 1e6;
        const qint64 peakKiB = LocalServiceBench::statusKiB("VmHWM:") - baseline;
        const bool completed = host.selected.has_value() && host.pending.empty();

        std::printf("recording: %d min, %zu segments, %.1f MiB (export beforehand: %.0f ms)\n", minutes,
                    plan.segments.size(), segmentBytes / 1048576.0, exportMs);
        std::printf("one queue write:        %9.1f ms\n", persistMs);
        std::printf("bare loopback PUTs:     %9.0f ms\n", bare);
        std::printf("living processing:      %9.0f ms  (%s)\n", ms, completed ? "cleaned up" : "NOT COMPLETED");
        std::printf("ratio processing/bare:  %9.2f  (target at most 1.5)\n", ms / bare);
        std::printf("client peak memory:     %9.1f MiB above baseline (target under 64)\n", peakKiB / 1024.0);
        if (completed) {
            BenchSummary::ratio("living_recording", ms, bare, "ms", 1.5);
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
