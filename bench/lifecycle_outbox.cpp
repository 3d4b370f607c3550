// Queues and sends 1,000 lifecycle commands through the account's outbox
// against an in-process kestrane-local-service, with the journal on disk.
// Every queue and every send reads, decodes, validates, encodes and rewrites
// the whole journal (which keeps every accepted command with its receipt), so
// the cost per command grows with the journal. One command costs four whole
// reads (queue, pass, receipt, last pass) and three whole writes (queue,
// dispatch mark, receipt). Printed beside it: the disk cost of those three
// rewrites alone (an atomic write of a file of the journal's size), the CPU
// cost of the JSON coding they imply, and the ratio of the measured cost to
// the sum of both, which stays near 1 when nothing but the rewrites grows.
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

#include <cstdio>

using namespace KestraneDocuments;
using namespace KestraneFoundation;

namespace {

constexpr int commands = 1000;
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

// The disk cost of one whole-file rewrite of `bytes` bytes, in milliseconds.
double rewriteCost(const QString& folder, qsizetype bytes)
{
    const QByteArray data(bytes, 'x');
    const QString path = folder + QStringLiteral("/rewrite.json");
    QElapsedTimer timer;
    timer.start();
    constexpr int repeats = 20;
    for (int i = 0; i < repeats; ++i)
        writeFileAtomically(path, data);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6 / repeats;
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
        [&network, root, token](QString, QString path, QString method, std::optional<QByteArray> body) -> QCoro::Task<QByteArray> {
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

    // The bare service cost of one begin request, for the record.
    QElapsedTimer bare;
    bare.start();
    for (int i = 0; i < 50; ++i) {
        const QByteArray body = serializeJSON(Json{{"operationId", upperUUIDString(makeUUID()).toStdString()},
                                                   {"clientSessionId", "bare"},
                                                   {"recordedAt", "2026-01-01T12:00:00Z"}});
        const QUrl url = root.resolved(QUrl(QStringLiteral("/api/v4/captures/%1/sessions").arg(lowerUUIDString(create.captureId))));
        co_await send(network, url, "POST", token, body);
    }
    const double bareMs = static_cast<double>(bare.nsecsElapsed()) / 1e6 / 50;

    const QString journalPath = storage->journalPath(CaptureLifecycleRepository::address());
    std::printf("lifecycle outbox: %d begin commands, each queued and flushed alone; bare request %.3f ms\n", commands,
                bareMs);
    std::printf("%9s %14s %15s %17s %15s %12s %12s\n", "commands", "journal bytes", "ms per command", "disk rewrites ms",
                "JSON coding ms", "vs rewrites", "vs disk");
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= commands; ++i) {
        BeginRecordingSessionRequest request;
        request.operationId = upperUUIDString(makeUUID());
        request.clientSessionId = QStringLiteral("bench-%1").arg(i);
        request.recordedAt = QStringLiteral("2026-01-01T12:00:00Z");
        const CaptureLifecycleCommand command = CaptureLifecycleCommand::Begin{create.captureId, request};
        co_await outbox.enqueue(command);
        co_await outbox.flush(true);
        if (i % step == 0) {
            const double perCommand = static_cast<double>(timer.nsecsElapsed()) / 1e6 / step;
            const qint64 size = QFileInfo(journalPath).size();
            const double rewrites = 3 * rewriteCost(documents, size);
            // The CPU side of one read and one write of the same journal.
            QFile file(journalPath);
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            QElapsedTimer coding;
            coding.start();
            const QByteArray encoded = CaptureLifecycleJournal::load(bytes).encodedForSaving();
            Q_UNUSED(encoded);
            // Four decodes and three encodes: about three and a half of one decode and one encode.
            const double codingMs = 3.5 * static_cast<double>(coding.nsecsElapsed()) / 1e6;
            std::printf("%9d %14lld %15.3f %17.3f %15.3f %12.2f %12.2f\n", i, static_cast<long long>(size), perCommand,
                        rewrites, codingMs, perCommand / (rewrites + codingMs), perCommand / rewrites);
            std::fflush(stdout);
            timer.restart();
        }
    }
    const auto journal = co_await outbox.journal();
    std::printf("accepted %zu commands, %zu pending\n", journal.acceptedCommands.size(), journal.pending.size());
    co_return journal.pending.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int result = 1;
    auto task = [&]() -> QCoro::Task<void> {
        try {
            result = co_await run();
        } catch (const std::exception& e) {
            std::printf("failed: %s\n", e.what());
        }
        QCoreApplication::exit(0);
    }();
    app.exec();
    return result;
}
