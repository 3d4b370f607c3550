// Queues and sends 1,000 lifecycle commands through the account's outbox
// against an in-process kestrane-local-service, with the journal on disk.
// One command costs four reads of the journal (queue, pass, receipt, last
// pass) and three whole-file durable writes (queue, dispatch mark, receipt);
// the journal keeps every accepted command with its receipt, so it grows with
// every command. Printed: the time per command as the journal grows, in wall
// and CPU time, beside the disk cost of its three rewrites alone (a write of
// a file of the journal's size as the storage writes a journal), also in
// both, and the bare cost of one request to the service; the time per
// command with about 1,000 commands held against about 10, in wall time and
// in CPU time of the whole process (the in-process service's included, which
// a slow disk does not hide), as the median of 30 commands each sent in turn
// to two outboxes that hold those numbers, so that both meet the same state
// of the machine, beside the growth the three rewrites alone would cause,
// measured at both journal sizes back to back, which the wall-time growth is
// held against; the flushes to disk (fsync
// calls, of a file or its folder, the service's included) per command at both
// sizes, beside the three rewrites' own; and the JSON coding of the final
// journal against a bare nlohmann::json parse and dump of the same bytes.
#include "BenchSummary.h"
#include "DurableWrites.h"

#include <KestraneMac/Documents/ArtifactDocumentStorage.h>

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleRepository.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleClient.h>

#include <KestraneLocalService/LocalService.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

using namespace KestraneDocuments;
using namespace KestraneFoundation;

namespace {

constexpr int commands = 1000;
constexpr int small = 10;
constexpr int window = 30;
constexpr int step = 100;

QCoro::Task<QByteArray> send(QNetworkAccessManager& network, const QUrl& url, const QByteArray& method,
                             const QByteArray& token, std::optional<QByteArray> body)
{
    QNetworkRequest request(url);
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(body ? network.sendCustomRequest(request, method, *body)
                                              : network.sendCustomRequest(request, method));
    co_await awaitReply(reply.get());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray answer = reply->readAll();
    if (status < 200 || status > 299)
        throw std::runtime_error("HTTP " + std::to_string(status) + ": " + answer.toStdString());
    co_return answer;
}

// The disk cost of one whole-file rewrite of `bytes` bytes, as the storage
// writes a journal, in milliseconds
// of wall time and of the process's CPU time (the system's share of writing
// and flushing the file included).
struct RewriteCost {
    double wall = 0;
    double cpu = 0;
    double flushes = 0;
};

RewriteCost rewriteCost(const QString& folder, qsizetype bytes)
{
    const QByteArray data(bytes, 'x');
    const QString path = folder + QStringLiteral("/rewrite.json");
    QElapsedTimer timer;
    const double cpu = BenchSummary::processCPUSeconds();
    const std::uint64_t flushes = BenchDurableWrites::flushes();
    timer.start();
    constexpr int repeats = 20;
    for (int i = 0; i < repeats; ++i)
        writeFileThroughSpare(path, [&](FileSink& sink) { sink.write(data); });
    return {static_cast<double>(timer.nsecsElapsed()) / 1e6 / repeats,
            (BenchSummary::processCPUSeconds() - cpu) * 1000 / repeats,
            static_cast<double>(BenchDurableWrites::flushes() - flushes) / repeats};
}

QCoro::Task<int> run()
{
    QTemporaryDir folder;
    KestraneLocalService::LocalService service({QHostAddress::LocalHost, 0, folder.filePath(QStringLiteral("service"))});
    QString error;
    if (!service.start(&error)) {
        std::printf("local service did not start: %s\n", qPrintable(error));
        co_return 1;
    }
    QNetworkAccessManager network;
    QFile passwordFile(folder.filePath(QStringLiteral("service/initial-password")));
    passwordFile.open(QIODevice::ReadOnly);
    const QByteArray login = serializeJSON(
        Json{{"username", "local@kestrane.test"}, {"password", passwordFile.readAll().trimmed().toStdString()}});
    const QUrl loginURL = service.url().resolved(QUrl(QStringLiteral("/api/auth/login")));
    const QByteArray signedIn = co_await send(network, loginURL, "POST", {}, login);
    const Json session = parseJSON(signedIn);
    const QByteArray token = QByteArray::fromStdString(session["token"].get<std::string>());
    const QString account = QStringLiteral("bench");

    const QUrl root = service.url();
    auto api = std::make_shared<CaptureLifecycleClient>(
        [&network, root, token](QString, QString path, QString method, std::optional<QByteArray> body,
                                KestraneFoundation::RequestContext) -> QCoro::Task<QByteArray> {
            const QUrl url = root.resolved(QUrl(path));
            const QByteArray verb = method.toUtf8();
            co_return co_await send(network, url, verb, token, std::move(body));
        });
    const QString documents = folder.filePath(QStringLiteral("documents"));
    auto storage = std::make_shared<KestraneMac::ArtifactDocumentStorage>(account, documents);
    CaptureLifecycleRepository outbox(account, api, storage, [](std::exception_ptr) { return DocumentFailure::storage; });

    CreateLivingCaptureRequest create;
    create.operationId = makeUUID();
    create.captureId = makeUUID();
    create.title = QStringLiteral("Benchmark");
    const CaptureLifecycleCommand createCommand = CaptureLifecycleCommand::Create{create};
    co_await outbox.enqueue(createCommand);
    co_await outbox.flush(true);

    // The bare service cost of one begin request, without the outbox: the
    // service's own cost grows with the sessions the capture holds.
    const auto bareRequest = [&]() -> QCoro::Task<double> {
        QElapsedTimer bare;
        bare.start();
        for (int i = 0; i < 20; ++i) {
            const QByteArray body = serializeJSON(Json{{"operationId", upperUUIDString(makeUUID()).toStdString()},
                                                       {"clientSessionId", "bare"},
                                                       {"recordedAt", "2026-01-01T12:00:00Z"}});
            const QUrl url =
                root.resolved(QUrl(QStringLiteral("/api/v4/captures/%1/sessions").arg(lowerUUIDString(create.captureId))));
            co_await send(network, url, "POST", token, body);
        }
        co_return static_cast<double>(bare.nsecsElapsed()) / 1e6 / 20;
    };
    const double bareMs = co_await bareRequest();

    const QString journalPath = storage->journalPath(CaptureLifecycleRepository::address());
    // One begin command queued and flushed alone: its wall and CPU time in ms,
    // and its flushes to disk.
    struct Command {
        double wall = 0;
        double cpu = 0;
        std::uint64_t flushes = 0;
    };
    int sent = 0;
    const auto timedCommand = [&](CaptureLifecycleRepository& into) -> QCoro::Task<Command> {
        QElapsedTimer one;
        const double cpu = BenchSummary::processCPUSeconds();
        const std::uint64_t flushes = BenchDurableWrites::flushes();
        one.start();
        BeginRecordingSessionRequest request;
        request.operationId = upperUUIDString(makeUUID());
        request.clientSessionId = QStringLiteral("bench-%1").arg(++sent);
        request.recordedAt = QStringLiteral("2026-01-01T12:00:00Z");
        const CaptureLifecycleCommand command = CaptureLifecycleCommand::Begin{create.captureId, request};
        co_await into.enqueue(command);
        co_await into.flush(true);
        co_return Command{static_cast<double>(one.nsecsElapsed()) / 1e6, (BenchSummary::processCPUSeconds() - cpu) * 1000,
                          BenchDurableWrites::flushes() - flushes};
    };

    // The journal grows to `large` held commands; a second outbox of its own
    // account (the same service and capture) holds `small`. The growth is
    // then measured with commands sent to the two in turn, so that both
    // sizes meet the same state of the machine and its disk.
    constexpr int large = commands - window;
    std::printf("lifecycle outbox: %d begin commands, each queued and flushed alone; bare request %.3f ms\n", commands,
                bareMs);
    std::printf("%9s %14s %15s %17s %12s %15s %17s\n", "commands", "journal bytes", "ms per command",
                "disk rewrites ms", "vs disk", "CPU ms/command", "rewrites CPU ms");
    qint64 sizeAtSmall = 0;
    QElapsedTimer block;
    double blockCPU = BenchSummary::processCPUSeconds();
    block.start();
    for (int i = 1; i <= large; ++i) {
        co_await timedCommand(outbox);
        if (i == small)
            sizeAtSmall = QFileInfo(journalPath).size();
        if (i % step == 0 || i == large) {
            const int done = i % step == 0 ? step : i % step;
            const double average = static_cast<double>(block.nsecsElapsed()) / 1e6 / done;
            const double averageCPU = (BenchSummary::processCPUSeconds() - blockCPU) * 1000 / done;
            const qint64 size = QFileInfo(journalPath).size();
            const RewriteCost rewrite = rewriteCost(documents, size);
            std::printf("%9d %14lld %15.3f %17.3f %12.2f %15.3f %17.3f\n", i, static_cast<long long>(size), average,
                        3 * rewrite.wall, average / (3 * rewrite.wall), averageCPU, 3 * rewrite.cpu);
            std::fflush(stdout);
            blockCPU = BenchSummary::processCPUSeconds();
            block.restart();
        }
    }
    auto smallStorage = std::make_shared<KestraneMac::ArtifactDocumentStorage>(QStringLiteral("bench-small"),
                                                                              folder.filePath(QStringLiteral("small")));
    CaptureLifecycleRepository smallOutbox(QStringLiteral("bench-small"), api, smallStorage,
                                           [](std::exception_ptr) { return DocumentFailure::storage; });
    for (int i = 0; i < small; ++i)
        co_await timedCommand(smallOutbox);

    std::vector<double> wallSmall, wallLarge, cpuSmall, cpuLarge;
    std::uint64_t flushesSmall = 0;
    std::uint64_t flushesLarge = 0;
    for (int i = 0; i < window; ++i) {
        // Either one first, by turns.
        for (const bool toLarge : {i % 2 == 0, i % 2 != 0}) {
            const Command command = co_await timedCommand(toLarge ? outbox : smallOutbox);
            (toLarge ? wallLarge : wallSmall).push_back(command.wall);
            (toLarge ? cpuLarge : cpuSmall).push_back(command.cpu);
            (toLarge ? flushesLarge : flushesSmall) += command.flushes;
        }
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    };
    const auto mean = [](const std::vector<double>& values) {
        double sum = 0;
        for (const double v : values)
            sum += v;
        return sum / static_cast<double>(values.size());
    };
    const double atTen = median(wallSmall);
    const double atThousand = median(wallLarge);
    const double cpuAtTen = median(cpuSmall);
    const double cpuAtThousand = median(cpuLarge);
    const double bareAtEnd = co_await bareRequest();
    std::printf("%d commands sent in turn to an outbox holding %d-%d and one holding %d-%d:\n", 2 * window, small,
                small + window, large, commands);
    std::printf("  wall ms per command, median (mean): %.3f (%.3f) against %.3f (%.3f): %.2fx\n",
                atThousand, mean(wallLarge), atTen, mean(wallSmall), atThousand / atTen);
    std::printf("  CPU ms per command, median (mean):  %.3f (%.3f) against %.3f (%.3f): %.2fx (goal: within 1.5x)\n",
                cpuAtThousand, mean(cpuLarge), cpuAtTen, mean(cpuSmall), cpuAtThousand / cpuAtTen);
    // The wall-time growth for comparison; its goal is set against what the
    // journal's own rewrites allow, below.
    BenchSummary::print("lifecycle_outbox.growth", atThousand, atTen, "ms");
    BenchSummary::ratio("lifecycle_outbox.growth.cpu", cpuAtThousand, cpuAtTen, "ms", 1.5);
    std::printf("bare request to the service at the start %.3f ms, at the end %.3f ms; outbox's own share per command "
                "(less one bare request): %.3f ms and %.3f ms: %.2fx\n",
                bareMs, bareAtEnd, atTen - bareAtEnd, atThousand - bareAtEnd,
                (atThousand - bareAtEnd) / (atTen - bareAtEnd));
    // What the three rewrites alone add from the one journal size to the
    // other, measured back to back: with nothing else growing, the growth
    // would be this.
    const RewriteCost smallCost = rewriteCost(documents, sizeAtSmall);
    const RewriteCost largeCost = rewriteCost(documents, QFileInfo(journalPath).size());
    const double rewritesGrowth = (atTen + 3 * (largeCost.wall - smallCost.wall)) / atTen;
    std::printf("disk rewrites alone (3 of the journal's size) with %d held %.3f ms (CPU %.3f ms), with %d held "
                "%.3f ms (CPU %.3f ms): growth with nothing but them growing %.2fx (CPU %.2fx)\n",
                small, 3 * smallCost.wall, 3 * smallCost.cpu, commands, 3 * largeCost.wall, 3 * largeCost.cpu,
                rewritesGrowth, (cpuAtTen + 3 * (largeCost.cpu - smallCost.cpu)) / cpuAtTen);
    // The journal is one file rewritten whole, three times a command: its
    // growth in wall time can be no smaller than those rewrites' own, so the
    // outbox is held to a little over that.
    std::printf("  wall-time growth against the rewrites' own: %.2fx / %.2fx = %.2f (goal: within 1.15)\n",
                atThousand / atTen, rewritesGrowth, atThousand / atTen / rewritesGrowth);
    BenchSummary::ratio("lifecycle_outbox.growth.vs_rewrites", atThousand / atTen, rewritesGrowth, "x", 1.15);
    const double flushesAtTen = static_cast<double>(flushesSmall) / window;
    const double flushesAtThousand = static_cast<double>(flushesLarge) / window;
    std::printf("flushes to disk per command with %d held %.2f, with %d held %.2f: %.2fx (goal: within 1.5x); "
                "the three rewrites alone %.2f\n",
                small, flushesAtTen, commands, flushesAtThousand, flushesAtThousand / flushesAtTen,
                3 * smallCost.flushes);
    BenchSummary::ratio("lifecycle_outbox.growth.flushes", flushesAtThousand, flushesAtTen, "flushes", 1.5);
    BenchSummary::print("lifecycle_outbox.flushes", flushesAtTen, 3 * smallCost.flushes, "flushes");

    // The JSON coding of the final journal.
    QFile file(journalPath);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    constexpr int repeats = 10;
    const auto timed = [&](const auto& work) {
        double best = 1e300;
        for (int r = 0; r < repeats; ++r) {
            QElapsedTimer t;
            t.start();
            work();
            best = std::min(best, static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
        return best;
    };
    std::size_t sink = 0;
    const double bareCoding = timed([&] {
        const nlohmann::json tree = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
        sink += tree.dump().size();
    });
    const double cold = timed([&] {
        CaptureLifecycleJournalWriter writer;
        sink += static_cast<std::size_t>(writer.encodedForSaving(CaptureLifecycleJournal::load(bytes)).size());
    });
    // What one write of the outbox codes: the held journal with one more receipt.
    CaptureLifecycleJournal held = CaptureLifecycleJournal::load(bytes);
    CaptureLifecycleJournalWriter writer;
    sink += static_cast<std::size_t>(writer.piecesForSaving(held).size());
    const auto extra = held.acceptedCommands.begin();
    held.receipts.emplace(QStringLiteral("00000000-0000-4000-8000-000000000000"), held.receipts.begin()->second);
    held.acceptedCommands.emplace(QStringLiteral("00000000-0000-4000-8000-000000000000"), extra->second);
    const double steady = timed([&] { sink += static_cast<std::size_t>(writer.piecesForSaving(held).size()); });
    std::printf("journal coding of %lld bytes: bare parse+dump %.3f ms; decode+encode %.3f ms (%.2fx, goal: within 3x); "
                "one outbox write %.3f ms (%.2fx)\n",
                static_cast<long long>(bytes.size()), bareCoding, cold, cold / bareCoding, steady, steady / bareCoding);
    BenchSummary::ratio("lifecycle_outbox.journal_coding", cold, bareCoding, "ms", 3);
    if (sink == 0)
        std::printf("\n");

    const auto journal = co_await outbox.journal();
    std::printf("accepted %zu commands, %zu pending\n", journal.acceptedCommands.size(), journal.pending.size());
    co_return journal.pending.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int result = 1;
    auto taskBody = [&]() -> QCoro::Task<void> {
        try {
            result = co_await run();
        } catch (const std::exception& e) {
            std::printf("failed: %s\n", e.what());
        }
        QCoreApplication::exit(0);
    };
    auto task = taskBody();
    app.exec();
    return result;
}
