// A 30-minute living recording processed through its recording session
// against the local service as the application processes it: the segments
// exported from the recording, registered and sent, finish, the session
// polled until the clean-up is allowed, the queue record persisted along the
// way. The reference is what the floor itself must do: the decode of the same
// recording into segments of the same length by FFmpeg's own command-line
// tool, then the wire and storage work of the same bytes: the segments' bytes
// sent as presigned part PUTs of one segment's size to the service's object
// store, which stores and digests each as it does the client's. The two are
// measured by turns, three times each (a fresh capture of the same recording
// each time), and the pair whose ratio is the median is the figure. Prints
// every pair's times and CPU times (ffmpeg's own included in the reference's)
// and the client's peak memory above its baseline. Needs a Secret Service on
// the session bus (the test command provides one) and the ffmpeg tool.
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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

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

// CPU time (user + system) of the children this process has waited for.
double childrenCPUSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timed {
    double ms = -1;
    double cpuMs = 0;
};

// The decode the floor itself must do: FFmpeg's own command-line tool cutting
// the recording into WAV segments of the exporter's length, in a folder of
// their own that goes afterwards; its time and its CPU time.
Timed decodeBySegmentMuxer(const QString& ffmpeg, const QString& recording, const QString& folder, int* count)
{
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder))
        return {};
    QProcess tool;
    tool.setProgram(ffmpeg);
    tool.setArguments({QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                       QStringLiteral("-i"), recording, QStringLiteral("-map"), QStringLiteral("0:a"),
                       QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), QStringLiteral("-f"),
                       QStringLiteral("segment"), QStringLiteral("-segment_time"),
                       QString::number(CaptureRecordingSegmentExporter::segmentMilliseconds / 1000),
                       QStringLiteral("-segment_format"), QStringLiteral("wav"), QStringLiteral("-reset_timestamps"),
                       QStringLiteral("1"), QDir(folder).filePath(QStringLiteral("segment-%d.wav"))});
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    const double cpuBefore = childrenCPUSeconds();
    QElapsedTimer timer;
    timer.start();
    tool.start();
    const bool done = tool.waitForFinished(-1) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    Timed timed;
    timed.ms = done ? timer.nsecsElapsed() / 1e6 : -1;
    timed.cpuMs = (childrenCPUSeconds() - cpuBefore) * 1000;
    *count = int(QDir(folder).entryList(QDir::Files).size());
    QDir(folder).removeRecursively();
    return timed;
}

// One measured pair: the reference (FFmpeg's decode into segments and the
// bare PUTs of the segments' bytes) and the processing of a living recording
// of the same length.
struct LivingPair {
    double decode = 0;
    double decodeCPU = 0;
    double bare = 0;
    double bareCPU = 0;
    double processing = 0;
    double processingCPU = 0;
    qint64 peakKiB = 0;
    double reference() const { return decode + bare; }
    double referenceCPU() const { return decodeCPU + bareCPU; }
    double ratio() const { return processing / reference(); }
};

QCoro::Task<int> livingBenchmark(int minutes)
{
    QTemporaryDir folder;
    const QString dataFolder = folder.filePath(QStringLiteral("service"));
    CaptureQueueStore queue(folder.filePath(QStringLiteral("queue")), QStringLiteral("Kestrane Bench"));
    CaptureRecordingSegmentExporter exporter;
    LivingBenchHost host(queue);

    // The recording, made once; each processed capture records a copy of it.
    const QString recording = folder.filePath(QStringLiteral("recording.wav"));
    writeSpeechWAV(recording, minutes);

    // The reference's bytes, and its parts the size of a segment, so it sends
    // as many bodies as the client does.
    const QString referenceFile = folder.filePath(QStringLiteral("segments.bin"));
    const qint64 segmentSize = writeSegmentBytes(recording, folder.filePath(QStringLiteral("reference")), referenceFile);
    if (segmentSize <= 0) {
        std::printf("cannot export the reference's segments\n");
        co_return 1;
    }
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::printf("no ffmpeg command-line tool (Debian's ffmpeg package) for the reference's decode\n");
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
        const RequestContext context = RequestContext().boundTo(*host.account);

        CaptureProcessor::Dependencies d;
        d.api = &client;
        d.queueStore = &queue;
        d.exporter = &exporter;
        d.host = &host;
        CaptureProcessor processor(std::move(d));

        // A fresh living capture of the recording, queued as the model
        // queues it; untimed.
        const auto queuedCapture = [&]() -> QCoro::Task<PendingCapture> {
            PendingCapture capture;
            capture.id = makeUUID();
            capture.title = QStringLiteral("Living walk");
            capture.accountID = host.account;
            const QString captureFolder = co_await queue.captureDirectory(capture.id);
            capture.localFilePath = QDir(captureFolder).filePath(QStringLiteral("capture.wav"));
            if (!QFile::copy(recording, capture.localFilePath))
                throw std::runtime_error("cannot copy the recording");
            capture.fileSize = QFileInfo(capture.localFilePath).size();
            capture.recordingPlan = CaptureRecordingPlan::makeNew(capture.id, capture.title, LivingCaptureChoice{},
                                                                  std::nullopt, true, false, QDateTime::currentDateTimeUtc());
            co_await host.persist(capture, context);
            co_return capture;
        };

        // The two are measured by turns, each pair in the same state of the
        // machine and its disk, which drift over seconds; the pair whose
        // ratio is the median is the figure.
        constexpr int pairs = 3;
        std::vector<LivingPair> measured;
        std::size_t segments = 0;
        int decodedSegments = 0;
        double persistMs = 0;
        bool completed = true;
        for (int round = 0; round < pairs && completed; ++round) {
            LivingPair pair;
            for (const bool bareFirst : {round % 2 == 0, round % 2 != 0}) {
                if (bareFirst) {
                    const Timed decoded = decodeBySegmentMuxer(ffmpeg, recording, folder.filePath(QStringLiteral("decoded")),
                                                               &decodedSegments);
                    if (decoded.ms < 0)
                        throw std::runtime_error("ffmpeg could not cut the recording");
                    pair.decode = decoded.ms;
                    pair.decodeCPU = decoded.cpuMs;
                    const std::vector<MultipartBench::BarePart> parts =
                        co_await MultipartBench::presignBareParts(client, referenceFile);
                    segments = parts.size();
                    const double before = BenchSummary::processCPUSeconds();
                    pair.bare = parts.empty() ? -1.0 : co_await MultipartBench::barePartPuts(network, referenceFile, parts);
                    pair.bareCPU = (BenchSummary::processCPUSeconds() - before) * 1000;
                    if (pair.bare < 0)
                        throw std::runtime_error("a bare part PUT failed");
                    continue;
                }
                PendingCapture capture = co_await queuedCapture();
                if (round == 0) {
                    QElapsedTimer persistTimer;
                    persistTimer.start();
                    for (int i = 0; i < 10; ++i)
                        co_await host.persist(capture, context);
                    persistMs = persistTimer.nsecsElapsed() / 1e6 / 10;
                }
                host.selected.reset();
                LocalServiceBench::resetPeakMemory();
                const qint64 baseline = LocalServiceBench::statusKiB("VmRSS:");
                const double cpuBefore = BenchSummary::processCPUSeconds();
                QElapsedTimer timer;
                timer.start();
                co_await processor.processCapture(capture.id, context);
                pair.processing = timer.nsecsElapsed() / 1e6;
                pair.processingCPU = (BenchSummary::processCPUSeconds() - cpuBefore) * 1000;
                pair.peakKiB = LocalServiceBench::statusKiB("VmHWM:") - baseline;
                completed = host.selected.has_value() && !host.pendingCapture(capture.id);
            }
            measured.push_back(pair);
        }
        QFile::remove(referenceFile);

        std::printf("recording: %d min, %zu segments of %lld bytes, %.1f MiB of WAV; ffmpeg cut it into %d\n", minutes,
                    segments, static_cast<long long>(segmentSize), QFileInfo(recording).size() / 1048576.0,
                    decodedSegments);
        std::printf("one queue write:        %9.1f ms\n", persistMs);
        for (std::size_t i = 0; i < measured.size(); ++i) {
            const LivingPair& pair = measured[i];
            std::printf("pair %zu: ffmpeg's decode into segments %5.0f ms  CPU %5.0f ms; bare part PUTs %5.0f ms  CPU %5.0f ms "
                        "(stored and digested by the service); living processing %6.0f ms  CPU %6.0f ms (export "
                        "included); ratio %.2f\n",
                        i + 1, pair.decode, pair.decodeCPU, pair.bare, pair.bareCPU, pair.processing,
                        pair.processingCPU, pair.ratio());
        }
        if (!completed)
            std::printf("living processing NOT COMPLETED\n");
        if (completed) {
            std::vector<LivingPair> byRatio = measured;
            std::sort(byRatio.begin(), byRatio.end(),
                      [](const LivingPair& a, const LivingPair& b) { return a.ratio() < b.ratio(); });
            const LivingPair& median = byRatio[byRatio.size() / 2];
            qint64 peakKiB = 0;
            for (const LivingPair& pair : measured)
                peakKiB = std::max(peakKiB, pair.peakKiB);
            std::printf("median ratio processing/reference: %.2f  (target at most 1.3)\n", median.ratio());
            std::printf("client peak memory:     %9.1f MiB above baseline (target under 64)\n", peakKiB / 1024.0);
            BenchSummary::ratio("living_recording", median.processing, median.reference(), "ms", 1.3);
            BenchSummary::print("living_recording.cpu", median.processingCPU, median.referenceCPU(), "ms");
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
