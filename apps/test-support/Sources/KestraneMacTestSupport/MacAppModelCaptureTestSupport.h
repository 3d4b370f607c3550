#pragma once

// Capture control of the application model with a real capture coordinator
// on the test sound server, a real queue on disk and the built local service;
// live transcription is a recording double with injectable failures, and the
// back-off and watchdog waits go through an injected sleeper.
#include "MacAppModelRecordingFixture.h"

#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Models/LiveMeetingState.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTest>

#include <algorithm>
#include <map>
#include <set>

namespace MacAppModelCaptureTestSupport {

// Live transcription as the model drives it: what it was asked, and starts
// that fail on demand.
class CaptureTestTranscription final : public KestraneMac::LiveTranscription {
public:
    void prepare(const std::set<KestraneMac::LiveMeetingAudioSource>& sources,
                 const std::map<KestraneMac::LiveMeetingAudioSource, std::int64_t>&, std::optional<QString>,
                 std::optional<QString>) override
    {
        calls << QStringLiteral("prepare");
        preparedSources = sources;
    }
    QCoro::Task<void> start(QString artifactID, std::set<KestraneMac::LiveMeetingAudioSource> sources, std::int64_t,
                            std::optional<QUuid> recordingSessionID) override
    {
        calls << QStringLiteral("start:") + artifactID;
        startedSources = sources;
        startedSession = recordingSessionID;
        if (startFailures > 0) {
            --startFailures;
            throw std::runtime_error("socket refused");
        }
        co_return;
    }
    QCoro::Task<void> send(QByteArray data, QString source) override
    {
        ++chunks;
        sentBytes[source] += data.size();
        co_return;
    }
    QCoro::Task<bool> stop() override
    {
        calls << QStringLiteral("stop");
        // A held stop keeps the model's finish or discard waiting here until
        // the test releases it.
        while (holdStop) {
            stopHeld = true;
            co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(5), {});
        }
        stopHeld = false;
        co_return stopComplete;
    }
    void emitEvent(const QString& artifactID, KestraneMac::LiveMeetingTranscriptionEvent event)
    {
        if (onEvent)
            onEvent(artifactID, std::move(event));
    }

    QStringList calls;
    std::set<KestraneMac::LiveMeetingAudioSource> preparedSources;
    std::set<KestraneMac::LiveMeetingAudioSource> startedSources;
    std::optional<QUuid> startedSession;
    int startFailures = 0;
    int chunks = 0;
    // The live PCM sent, by source name.
    std::map<QString, qint64> sentBytes;
    bool stopComplete = true;
    bool holdStop = false;
    bool stopHeld = false;
};

// Back-off waits pass at once and are recorded; the 5 s watchdog waits
// `watchdog` for real. While `holdBackOff` is set, back-off waits last until
// it is cleared or their task is stopped.
struct CaptureTestSleeper {
    std::vector<qint64> delays;
    std::chrono::milliseconds watchdog{5000};
    bool holdBackOff = false;
};

inline QCoro::Task<void> captureTestSleep(std::shared_ptr<CaptureTestSleeper> sleeper, std::chrono::milliseconds delay,
                                          std::stop_token stop)
{
    sleeper->delays.push_back(delay.count());
    const bool watchdog = delay == std::chrono::milliseconds(5000);
    while (!watchdog && sleeper->holdBackOff && !stop.stop_requested())
        co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(5), stop);
    const auto real = watchdog ? sleeper->watchdog : std::chrono::milliseconds(1);
    co_await KestraneFoundation::sleepFor(real, stop);
}

// The model over a coordinator that records a tone, signed in against the
// local service. Subclasses may change the collaborators and the service's
// environment before anything starts.
class CaptureModelTest : public MacAppModelTestSupport::RecordingModelBase {
protected:
    void SetUp() override
    {
        RecordingModelBase::SetUp();
        if (HasFatalFailure())
            return;
        tone = KestraneTestSupport::PulseAudioTestSound::tone(440, 8);
        audio.microphoneSink.startPlaying(tone);
    }
    void addCollaborators(KestraneMac::MacAppModel::Collaborators& c, MacAppModelTestSupport::ModelHarness&) override
    {
        auto made = std::make_unique<CaptureTestTranscription>();
        transcription = made.get();
        c.liveMeetingTranscription = std::move(made);
        auto sleeper = sleeps;
        c.sleeper = [sleeper](std::chrono::milliseconds delay, std::stop_token stop) {
            return captureTestSleep(sleeper, delay, std::move(stop));
        };
        configureCollaborators(c);
    }
    virtual void configureCollaborators(KestraneMac::MacAppModel::Collaborators&) {}

    void signIn(bool living = false)
    {
        KestraneTestSupport::runTask(model().login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        ASSERT_TRUE(model().isAuthenticated());
        setLiving(living);
    }
    void setLiving(bool living)
    {
        control(QStringLiteral("/__local/living-captures"),
                KestraneFoundation::Json{{"account", model().artifactAccountID()->toStdString()},
                                         {"livingCapturesEnabled", living},
                                         {"unifiedCaptureEnabled", living}});
        KestraneTestSupport::runTask(model().refresh());
        ASSERT_EQ(model().livingCapturesEnabled(), living);
    }
    void control(const QString& path, const KestraneFoundation::Json& body, const QByteArray& method = "POST")
    {
        KestraneMac::APIRequestOptions options;
        options.requiresAuth = false;
        KestraneTestSupport::runTask(
            harness->api->requestData(path, method, KestraneFoundation::serializeJSON(body), options));
    }
    KestraneFoundation::Json read(const QString& path)
    {
        KestraneMac::APIRequestOptions options;
        options.requiresAuth = false;
        return KestraneFoundation::parseJSON(
            KestraneTestSupport::runTask(harness->api->requestData(path, "GET", std::nullopt, options)));
    }
    // The local service answers the next `count` requests of method and path with `status`.
    void inject(const QString& method, const QString& path, int count, int status = 503)
    {
        control(QStringLiteral("/__local/failures"), KestraneFoundation::Json{{"method", method.toStdString()},
                                                                              {"path", path.toStdString()},
                                                                              {"status", status},
                                                                              {"count", count}});
    }
    // The next `count` requests of method and path are answered `ms` late.
    void delay(const QString& method, const QString& path, int ms, int count = 1)
    {
        control(QStringLiteral("/__local/failures"), KestraneFoundation::Json{{"method", method.toStdString()},
                                                                              {"path", path.toStdString()},
                                                                              {"delayMs", ms},
                                                                              {"count", count}});
    }
    // The next request of method and path is answered only at releaseHeld().
    void hold(const QString& method, const QString& path) { KestraneMacTests::holdNextAnswer(*harness->api, method, path); }
    // Sends every answer held so far, once at least one is held.
    void releaseHeld()
    {
        if (!KestraneMacTests::releaseHeldAnswers(*harness->api))
            ADD_FAILURE() << "no held answer to release";
    }
    // Forgets the injected failures not used up yet.
    void clearInjectedFailures()
    {
        KestraneMac::APIRequestOptions options;
        options.requiresAuth = false;
        KestraneTestSupport::runTask(
            harness->api->requestData(QStringLiteral("/__local/failures"), "DELETE", std::nullopt, options));
    }
    // Requests of the service's log whose line holds every fragment.
    int requests(const QStringList& fragments) { return service->loggedRequests(fragments); }

    // Starts a capture of `mode` the way the sheet does and waits until it
    // is registered (or the registration gave up for now).
    void startCapture(KestraneMac::CaptureMode mode, const QString& title = QStringLiteral("Site walk"))
    {
        model().presentCapture(mode);
        ASSERT_TRUE(model().isCapturePresented());
        capture().setTitle(title);
        KestraneTestSupport::runTask(model().startConfiguredCapture());
        ASSERT_TRUE(capture().phase().is<KestraneMac::CapturePhase::Recording>()) << "start failed";
    }
    // Lets the recorder write audio, so a finish has something to keep.
    void recordAWhile()
    {
        ASSERT_TRUE(audio.waitUntilRecordingWrites());
        ASSERT_TRUE(waitUntil([&] {
            return capture().activeDirectory()
                   && QFileInfo(QDir(*capture().activeDirectory()).filePath(QStringLiteral("microphone.m4a"))).size() > 0;
        }));
        QTest::qWait(1500);
    }
    bool waitUntil(const std::function<bool()>& condition, int ms = 10000) { return QTest::qWaitFor(condition, ms); }
    std::vector<KestraneMac::PendingCapture> queue()
    {
        return KestraneTestSupport::runTask(harness->queueStore->load(*model().artifactAccountID()));
    }
    std::optional<KestraneMac::PendingCapture> queued(const QUuid& id)
    {
        for (const KestraneMac::PendingCapture& record : queue())
            if (record.id == id)
                return record;
        return std::nullopt;
    }
    QString tag(const QUuid& id) { return QStringLiteral("macos-capture-") + KestraneFoundation::lowerUUIDString(id); }
    int artifactsTagged(const QString& tagText)
    {
        const KestraneFoundation::Json list = KestraneFoundation::parseJSON(KestraneTestSupport::runTask(
            harness->api->requestData(QStringLiteral("/api/v3/artifacts?limit=100"), "GET", std::nullopt, {})));
        int count = 0;
        for (const KestraneFoundation::Json& artifact : list["artifacts"]) {
            for (const KestraneFoundation::Json& t : artifact.value("tags", KestraneFoundation::Json::array()))
                if (t.get<std::string>() == tagText.toStdString())
                    ++count;
        }
        return count;
    }

    std::shared_ptr<CaptureTestSleeper> sleeps = std::make_shared<CaptureTestSleeper>();
    CaptureTestTranscription* transcription = nullptr;
    std::vector<std::int16_t> tone;
};

} // namespace MacAppModelCaptureTestSupport
