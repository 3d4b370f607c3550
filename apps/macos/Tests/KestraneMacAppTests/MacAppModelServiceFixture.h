#pragma once

#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/JSONCoding.h>

#include <gtest/gtest.h>

#include <QNetworkReply>

namespace MacAppModelTestSupport {

using KestraneFoundation::Json;
using KestraneMac::MacAppModel;
using KestraneTestSupport::runTask;

// A model over the recording fakes and a client of the built local service,
// with the service's test controls.
class ModelServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = KestraneMacTests::localService(data.path());
        ASSERT_TRUE(service->start());
        harness = std::make_unique<ModelHarness>(service->url(), configureHarness);
    }

    MacAppModel& model() { return *harness->model; }
    KestraneMac::KestraneAPIClient& api() { return *harness->api; }

    // Set by a fixture before SetUp to replace collaborators of the model.
    std::function<void(MacAppModel::Collaborators&, ModelHarness&)> configureHarness;

    QString username() const { return QStringLiteral("local@kestrane.test"); }
    void signIn()
    {
        runTask(model().login(username(), service->initialPassword()));
        ASSERT_TRUE(model().isAuthenticated());
        ASSERT_TRUE(model().artifactAccountID());
        userID = runTask(api().userProfile()).userId;
    }

    void control(const QString& path, const Json& body, const QByteArray& method = "POST")
    {
        harness->control(path, body, method);
    }
    void putRecordingSettings(const Json& recording)
    {
        control(QStringLiteral("/__local/users/settings"),
                Json{{"userId", userID.toStdString()}, {"settings", Json{{"recording", recording}}}}, "PUT");
    }
    void inject(const Json& failure) { control(QStringLiteral("/__local/failures"), failure); }
    // The next answer of method and path waits until releaseHeld().
    void hold(const QString& method, const QString& path)
    {
        inject(Json{{"method", method.toStdString()}, {"path", path.toStdString()}, {"hold", true}});
    }
    // Sends every answer held so far, once at least one is held: a request
    // the model has started may not have reached the service yet.
    void releaseHeld()
    {
        KestraneMac::APIRequestOptions options;
        options.requiresAuth = false;
        QDeadlineTimer deadline(10000);
        for (;;) {
            const QByteArray answer = runTask(
                api().requestData(QStringLiteral("/__local/failures/release"), "POST", QByteArrayLiteral("{}"), options));
            if (KestraneFoundation::parseJSON(answer).value("released", 0) > 0)
                return;
            if (deadline.hasExpired()) {
                ADD_FAILURE() << "no held answer to release";
                return;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    // How many requests of this method and exact path the service has received
    // (a held one counts once it arrived), read at once.
    int arrivedCount(const QString& method, const QString& path)
    {
        const QString needle = QStringLiteral("request method=%1 path=%2 status=").arg(method, path);
        return int(QString::fromUtf8(service->log()).count(needle));
    }
    // Waits until one more request of method and path than `before` arrived.
    bool waitForArrival(const QString& method, const QString& path, int before)
    {
        return harness->waitUntil([&] { return arrivedCount(method, path) > before; });
    }
    // Signs out and the same account signs in again: a new session.
    void signInAgain()
    {
        runTask(model().logout());
        ASSERT_FALSE(model().isAuthenticated());
        signIn();
    }
    void clearFailures()
    {
        QNetworkRequest request(service->url().resolved(QUrl(QStringLiteral("/__local/failures"))));
        std::unique_ptr<QNetworkReply> reply(harness->network.sendCustomRequest(request, "DELETE"));
        runTask(KestraneFoundation::awaitReply(reply.get()));
    }

    QString createNote(const QString& title)
    {
        const Json body{{"type", "note"},           {"source", "desktop_capture"}, {"title", title.toStdString()},
                        {"content", "Site notes"},  {"tags", Json::array()},       {"shouldSaveRecording", true},
                        {"titleSource", "user"},    {"deferProcessing", true}};
        const QByteArray answer =
            runTask(api().requestData(QStringLiteral("/api/v3/artifacts"), "POST", KestraneFoundation::serializeJSON(body),
                                      KestraneMac::APIRequestOptions()));
        return QString::fromStdString(KestraneFoundation::parseJSON(answer)["artifact"]["artifactId"].get<std::string>());
    }
    void addTask(const QString& title, std::optional<QString> artifactID = std::nullopt)
    {
        Json body{{"userId", userID.toStdString()}, {"title", title.toStdString()}};
        if (artifactID)
            body["artifactId"] = artifactID->toStdString();
        control(QStringLiteral("/__local/tasks"), body);
    }

    // A note of any type, created by the signed-in account.
    QString createArtifact(const QString& type, const QString& title)
    {
        const Json body{{"type", type.toStdString()}, {"source", "desktop_capture"}, {"title", title.toStdString()},
                        {"content", "Site notes"},    {"tags", Json::array()},       {"shouldSaveRecording", true},
                        {"titleSource", "user"},      {"deferProcessing", true}};
        const QByteArray answer =
            runTask(api().requestData(QStringLiteral("/api/v3/artifacts"), "POST", KestraneFoundation::serializeJSON(body),
                                      KestraneMac::APIRequestOptions()));
        return QString::fromStdString(KestraneFoundation::parseJSON(answer)["artifact"]["artifactId"].get<std::string>());
    }

    // The note as the feed holds it (with its projects, after a refresh).
    KestraneMac::Artifact listed(const QString& artifactID)
    {
        for (const KestraneMac::Artifact& artifact : model().artifacts()) {
            if (artifact.artifactId == artifactID)
                return artifact;
        }
        ADD_FAILURE() << "not listed: " << artifactID.toStdString();
        return KestraneMac::Artifact();
    }

    // How many requests of this method and exact path the service has
    // answered; the service's log is read after a short settling pause.
    int requestCount(const QString& method, const QString& path)
    {
        QDeadlineTimer settle(150);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const QString needle = QStringLiteral("request method=%1 path=%2 status=").arg(method, path);
        return int(QString::fromUtf8(service->log()).count(needle));
    }

    // Runs a model operation as a task of its own; `done` turns true when it ends.
    template <class Make>
    QCoro::Task<void> started(Make make, bool& done)
    {
        auto running = make();
        co_await std::move(running);
        done = true;
    }
    // Runs the read `make` starts while the service holds its answer of
    // method and path, makes `change` once the service has taken the request
    // (so the answer is older than the change), then lets the answer go;
    // true once the read has ended.
    template <class Make>
    bool readLandingAfter(const QString& method, const QString& path, Make make, const std::function<void()>& change)
    {
        const int before = arrivedCount(method, path);
        hold(method, path);
        bool done = false;
        auto reading = started(std::move(make), done);
        if (!waitForArrival(method, path, before))
            return false;
        change();
        releaseHeld();
        return harness->waitUntil([&] { return done; });
    }

    KestraneTestSupport::TemporaryFolder data;
    std::unique_ptr<KestraneTestSupport::LocalServiceProcess> service;
    std::unique_ptr<ModelHarness> harness;
    QString userID;
};

} // namespace MacAppModelTestSupport
