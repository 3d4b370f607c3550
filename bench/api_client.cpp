// The API client's own cost per authorised request (the session from the
// credential store, which keeps it in memory until the Secret Service reports
// a change, token checks and request building) against a bare
// QNetworkAccessManager request to the same loopback server. Needs a Secret
// Service on the session bus (the test command provides one). Printed in wall
// time and in CPU time of the whole process, which holds the loopback server
// too (its share is the same for both).
#include "BenchSummary.h"

#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Hashing.h>
#include <KestraneFoundation/UUIDText.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <cstdio>

using namespace KestraneMac;
using namespace KestraneFoundation;

namespace {

// The loopback server's reply body, {"value":"ok"}; jsonFields() ties the JSON name to the member
// for client.request<Echo>().
struct Echo {
    QString value;
    static auto jsonFields() { return std::tuple{field("value", &Echo::value)}; }
};

// Requests or calls per timed section; each total is divided by it, so 150 ms in a section is
// printed as 0.500 ms.
constexpr int rounds = 300;

// Runs the timed sections one after another, awaiting each call before the next, so no two
// requests overlap. The session has to be saved first, because the client takes it from the store.
// Returns the program's exit code: 1 when the session cannot be saved, otherwise 0, whether or not
// the goals are met.
QCoro::Task<int> run(quint16 port)
{
    const QUrl root(QStringLiteral("http://127.0.0.1:%1").arg(port));
    // The fresh UUID gives each run a name of its own, apart from real sessions and from another
    // run at the same time.
    auto store = std::make_shared<CredentialStore>(QStringLiteral("com.kestrane.mac.bench.") + lowerUUIDString(makeUUID()));
    QNetworkAccessManager network;
    KestraneAPIClient client(root, store, &network, {});
    AuthSession session;
    // Shaped like a JWT, three parts joined by dots with base64url JSON in the middle. The echo
    // route answers without looking at it.
    session.token = QStringLiteral("h.") + base64URL(R"({"sub":"bench-user"})") + QStringLiteral(".s");
    session.refreshToken = QStringLiteral("r");
    // A day ahead, so the session does not expire during the run; the loopback server has no route
    // but the echo.
    session.expiresAt = QDateTime::currentDateTimeUtc().addDays(1);
    try {
        co_await store->save(session);
    } catch (const std::exception& e) {
        std::printf("no usable Secret Service on this bus: %s\n", e.what());
        co_return 1;
    }

    const QUrl url = root.resolved(QUrl(QStringLiteral("/api/v3/echo")));
    // Warm both paths (connections, keychain session).
    for (int i = 0; i < 10; ++i) {
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
        co_await awaitReply(reply.get());
        co_await client.request<Echo>(QStringLiteral("/api/v3/echo"), "GET");
    }

    QElapsedTimer timer;
    double cpu = BenchSummary::processCPUSeconds();
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        QNetworkRequest request(url);
        // Sends the same token as the saved session, so that the bare request carries an
        // authorisation header as well.
        request.setRawHeader("Authorization", "Bearer " + session.token.toUtf8());
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        co_await awaitReply(reply.get());
        // Takes the body out of the reply, so that reading it counts in the bare figure too.
        reply->readAll();
    }
    const double bareMs = timer.nsecsElapsed() / 1e6 / rounds;
    // Seconds to milliseconds per request: 0.09 s of CPU time over 300 rounds gives 0.3 ms.
    const double bareCPUMs = (BenchSummary::processCPUSeconds() - cpu) * 1000 / rounds;

    // Both clocks start afresh here, which keeps the bare requests out of the client's figures.
    cpu = BenchSummary::processCPUSeconds();
    timer.restart();
    for (int i = 0; i < rounds; ++i)
        co_await client.request<Echo>(QStringLiteral("/api/v3/echo"), "GET");
    const double clientMs = timer.nsecsElapsed() / 1e6 / rounds;
    const double clientCPUMs = (BenchSummary::processCPUSeconds() - cpu) * 1000 / rounds;

    // This section and the next time parts of the client's work on their own, to explain its
    // overhead. They are printed as text and have no goal.
    timer.restart();
    for (int i = 0; i < rounds; ++i)
        co_await store->load();
    const double keychainMs = timer.nsecsElapsed() / 1e6 / rounds;

    timer.restart();
    for (int i = 0; i < rounds; ++i)
        co_await client.makeRequest(QStringLiteral("/api/v3/echo"), "GET", true);
    const double buildMs = timer.nsecsElapsed() / 1e6 / rounds;

    // Comes after the last section that needs the session, and leaves no entry behind in the
    // Secret Service.
    co_await store->remove();
    std::printf("authorised request through KestraneAPIClient: %.3f ms\n", clientMs);
    std::printf("bare QNetworkAccessManager request:            %.3f ms\n", bareMs);
    std::printf("client overhead per request:                   %.3f ms (ratio %.2f, goal: within 2x)\n",
                clientMs - bareMs, clientMs / bareMs);
    std::printf("  of which building an authorised request:     %.3f ms (session loads at %.3f ms each, %llu read "
                "from the Secret Service)\n",
                buildMs, keychainMs, static_cast<unsigned long long>(store->sessionReads()));
    std::printf("in CPU time per request: client %.3f ms, bare %.3f ms (ratio %.2f, goal: within 2x)\n", clientCPUMs,
                bareCPUMs, clientCPUMs / bareCPUMs);
    // With 0.9 ms for the client and 0.5 ms bare the ratio is 1.8, within the limit of 2.
    BenchSummary::ratio("api_client", clientMs, bareMs, "ms", 2);
    BenchSummary::ratio("api_client.cpu", clientCPUMs, bareCPUMs, "ms", 2);
    co_return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QHttpServer server;
    server.route(QStringLiteral("/api/v3/echo"), [] {
        return QHttpServerResponse(QByteArrayLiteral("application/json"), QByteArrayLiteral(R"({"value":"ok"})"));
    });
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    if (port == 0) {
        std::printf("cannot listen on loopback\n");
        return 1;
    }
    // Stays 1 unless run() delivers a result, so an event loop that ends early counts as a
    // failure.
    int code = 1;
    // Starts run() from inside the event loop: quit() has no effect before exec(), so a coroutine
    // that finished at once would otherwise leave the program waiting. The captured locals outlive
    // it, as exec() returns only after that.
    QTimer::singleShot(0, [&] {
        QCoro::connect(run(port), &app, [&](int result) {
            code = result;
            QCoreApplication::quit();
        });
    });
    app.exec();
    return code;
}
