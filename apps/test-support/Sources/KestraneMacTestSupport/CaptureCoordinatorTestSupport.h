/*
 * Runs a real capture coordinator, with real recorders, queue store and capability store, against
 * sound the test plays. A tone played into a null sink is recorded, passed by the coordinator to
 * its audio router, and collected in a log that the harness shares with the router double.
 * playUntilRouted watches that log to learn that sound has come all the way through. setUp has to
 * succeed first, since the coordinator and its stores are null until it has run.
 */
#pragma once

#include "CapabilityTestSupport.h"

#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Networking/LiveMeetingAudioRouter.h>
#include <KestraneMac/Capture/MeetSpeakerBridge.h>
#include <KestraneMac/Capture/MicrophoneRecorder.h>
#include <KestraneMac/Capture/SystemAudioRecorder.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>
#include <KestranePlatform/ProcessActivity.h>

#include <KestraneTestSupport/EventTimeout.h>
#include <KestraneTestSupport/ManualClock.h>
#include <KestraneTestSupport/PulseAudioTestSound.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QMutex>
#include <QSettings>
#include <QTest>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace CaptureCoordinatorTestSupport {

// Records what the coordinator routes; no echo suppression.
class RecordingAudioRouter final : public KestraneMac::LiveMeetingAudioRouter {
public:
    // Held by shared pointer on both sides, so the test can still read it after the coordinator
    // has destroyed its router. Take the mutex for every access.
    struct Log {
        QMutex mutex;
        qint64 microphoneBytes = 0;
        qint64 systemBytes = 0;
        // What was routed, 48 kHz mono 16-bit.
        QByteArray microphonePCM;
        QByteArray systemPCM;
        int resets = 0;
        // Counts each setHandler call, including one that clears the handler; the handler itself
        // is dropped and never called.
        int handlerChanges = 0;
    };
    explicit RecordingAudioRouter(std::shared_ptr<Log> log) : m_log(std::move(log)) {}
    void route(KestraneMac::LiveMeetingAudioSource source, QByteArray data) override
    {
        // Empty chunks leave the log untouched, so a non-zero byte count means that audio really
        // arrived.
        if (data.isEmpty())
            return;
        QMutexLocker locker(&m_log->mutex);
        const bool microphone = source == KestraneMac::LiveMeetingAudioSource::microphone;
        (microphone ? m_log->microphoneBytes : m_log->systemBytes) += data.size();
        (microphone ? m_log->microphonePCM : m_log->systemPCM).append(data);
    }
    void setHandler(Handler) override
    {
        QMutexLocker locker(&m_log->mutex);
        ++m_log->handlerChanges;
    }
    void reset() override
    {
        QMutexLocker locker(&m_log->mutex);
        ++m_log->resets;
    }

private:
    std::shared_ptr<Log> m_log;
};

// A speaker bridge that remembers the window it was told about and answers scripted events.
class ScriptedSpeakerBridge final : public KestraneMac::MeetSpeakerBridge {
public:
    std::vector<QString> calls;
    // Returned whole for each capture and not cleared by finishing, so a second capture answers
    // the same events unless the test changes them.
    std::vector<KestraneMac::ArtifactSpeakerEvent> events;

    void beginCapture(const QDateTime& at) override
    {
        calls.push_back(QStringLiteral("begin"));
        // A new capture drops the pauses of the previous one, which finishCapture leaves in place
        // for the test to inspect.
        activeCaptureStartedAt = at;
        capturePausedAt.reset();
        capturePauseIntervals.clear();
    }
    void pauseCapture(const QDateTime& at) override
    {
        calls.push_back(QStringLiteral("pause"));
        // A second pause keeps the first time: paused at 10:05 and again at 10:06, then resumed at
        // 10:07, the interval is 10:05 to 10:07.
        if (activeCaptureStartedAt && !capturePausedAt)
            capturePausedAt = at;
    }
    void resumeCapture(const QDateTime& at) override
    {
        calls.push_back(QStringLiteral("resume"));
        // A resume at or before the pause time records no interval, so each stored interval has a
        // positive length. The pause is ended either way.
        if (capturePausedAt && at > *capturePausedAt)
            capturePauseIntervals.push_back({*capturePausedAt, at});
        capturePausedAt.reset();
    }
    std::vector<KestraneMac::ArtifactSpeakerEvent> finishCapture(const QDateTime&,
                                                                 const std::optional<QString>&) override
    {
        calls.push_back(QStringLiteral("finish"));
        if (!activeCaptureStartedAt)
            return {};
        // Finishing closes the capture, so a second finish without a new begin is recorded in
        // `calls` but answers no events.
        activeCaptureStartedAt.reset();
        return events;
    }
    std::vector<KestraneMac::ArtifactSpeakerEvent> currentCaptureEvents(const QDateTime&,
                                                                        const std::optional<QString>&) const override
    {
        // Unlike finishCapture, this leaves the capture running and adds nothing to `calls`, so it
        // can be asked repeatedly.
        return activeCaptureStartedAt ? events : std::vector<KestraneMac::ArtifactSpeakerEvent>{};
    }
};

// A coordinator on the test sound server: a microphone remapped from one null
// sink, the sound output from another, doubles for the router and bridge.
struct CoordinatorHarness {
    KestraneTestSupport::TemporaryFolder folder;
    KestraneTestSupport::ManualClock clock;
    KestraneTestSupport::PulseAudioNullSink microphoneSink{QStringLiteral("coordmic")};
    KestraneTestSupport::PulseAudioNullSink outputSink{QStringLiteral("coordout")};
    QString microphoneID;
    std::unique_ptr<QSettings> settings;
    std::shared_ptr<CapabilityTestSupport::CapabilityStoreClient> client =
        std::make_shared<CapabilityTestSupport::CapabilityStoreClient>();
    std::unique_ptr<KestraneMac::MacCapabilityStore> capabilities;
    std::unique_ptr<KestraneMac::CaptureQueueStore> queueStore;
    ScriptedSpeakerBridge bridge;
    std::shared_ptr<RecordingAudioRouter::Log> routed = std::make_shared<RecordingAudioRouter::Log>();
    std::unique_ptr<KestranePlatform::ProcessActivity> activity;
    // Looked up each time a system audio recorder is made, so it can be set or changed after
    // setUp. makeRouter, by contrast, is read once, inside setUp.
    std::function<void()> beforeSystemAudioStarts;
    // The live-audio router; a recording double unless a test brings its own.
    std::function<std::unique_ptr<KestraneMac::LiveMeetingAudioRouter>()> makeRouter;
    // Declared last so that it is destroyed first: it was built with references to the stores and
    // the bridge, and with pointers to the settings and the process activity above.
    std::unique_ptr<KestraneMac::CaptureCoordinator> coordinator;

    // Returns false when a null sink did not load or the test microphone was not listed within 10
    // seconds. Anything that shapes the coordinator, such as makeRouter, must be set before the
    // call.
    bool setUp()
    {
        if (!microphoneSink.isLoaded() || !outputSink.isLoaded())
            return false;
        microphoneID = microphoneSink.addMicrophone(QStringLiteral("Coordinator Test Mic"));
        settings = std::make_unique<QSettings>(folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        // Stored before the coordinator is built on these settings, so the test microphone is
        // already the selected device when it starts.
        settings->setValue(KestraneMac::MicrophoneRecorder::selectedDeviceIDKey, microphoneID);
        // The client starts with its permissions still to be requested; granting them before the
        // store is built lets captures begin without a prompt.
        for (auto kind : KestraneMac::allCapturePermissionKinds)
            client->current[kind] = KestraneMac::MacCapabilityState::available;
        capabilities = std::make_unique<KestraneMac::MacCapabilityStore>(client);
        queueStore = std::make_unique<KestraneMac::CaptureQueueStore>(folder.filePath(QStringLiteral("store")),
                                                                     QStringLiteral("Kestrane Test"));
        // Points the login service at a name on the session bus instead of the system's own. The
        // process id in the name keeps test processes running side by side apart.
        activity = std::make_unique<KestranePlatform::ProcessActivity>(KestranePlatform::ProcessActivity::Endpoint{
            QDBusConnection::sessionBus(),
            QStringLiteral("com.kestrane.test.nologin.p%1").arg(QCoreApplication::applicationPid()),
            QStringLiteral("/org/freedesktop/login1")});
        KestraneMac::CaptureCoordinator::Environment environment;
        environment.defaults = settings.get();
        environment.clock = clock.clock();
        environment.processActivity = activity.get();
        const QString output = outputSink.sinkName();
        // Captures the harness by pointer, so the harness must stay where it is once setUp has
        // run.
        environment.makeSystemAudioRecorder = [this, output] {
            if (beforeSystemAudioStarts)
                beforeSystemAudioStarts();
            return std::make_unique<KestraneMac::SystemAudioRecorder>(output);
        };
        coordinator = std::make_unique<KestraneMac::CaptureCoordinator>(
            *queueStore, bridge, *capabilities,
            makeRouter ? makeRouter() : std::make_unique<RecordingAudioRouter>(routed), environment);
        return QTest::qWaitFor(
            [&] {
                // The device list is refreshed on every poll because the remapped microphone may
                // appear only some time after it was added.
                coordinator->microphone().refreshDevices();
                for (const auto& device : coordinator->microphone().devices())
                    if (device.id == microphoneID)
                        return true;
                return false;
            },
            10000);
    }

    // Plays a tone into the sink until the live audio of the source carries
    // it: the recording has then heard it, however slowly the machine runs.
    bool playUntilRouted(KestraneTestSupport::PulseAudioNullSink& sink, KestraneMac::LiveMeetingAudioSource source,
                         double frequency)
    {
        namespace Sound = KestraneTestSupport::PulseAudioTestSound;
        // Only `routed` is searched, so with a router of the test's own that does not fill that
        // log this waits out its 60 seconds and returns false. The search covers everything logged
        // so far, so use a new frequency to prove that new sound arrived.
        sink.startPlaying(Sound::tone(frequency, 60));
        const bool heard = QTest::qWaitFor(
            [&] {
                QMutexLocker locker(&routed->mutex);
                const QByteArray& pcm = source == KestraneMac::LiveMeetingAudioSource::microphone
                                            ? routed->microphonePCM
                                            : routed->systemPCM;
                // Two bytes make one sample, and the division drops an odd last byte: 5 bytes give
                // 2 samples, and 4 bytes are copied. Copying also avoids reading 16-bit values
                // from a byte buffer that may not be aligned for them.
                std::vector<std::int16_t> samples(std::size_t(pcm.size() / 2));
                std::memcpy(samples.data(), pcm.constData(), samples.size() * 2);
                return Sound::firstHeard(samples, frequency) >= 0;
            },
            60000);
        // Reached on timeout as well, so the tone does not run on into the next step of the test.
        sink.stopPlaying();
        return heard;
    }

    bool waitUntilRecordingWrites()
    {
        // Waits for the microphone's lifecycle to report recording; it says nothing about system
        // audio or about sound having been routed.
        return KestraneTestSupport::waitFor(
            [&] {
                return coordinator->microphone().recordingLifecycle() ==
                       KestraneMac::MicrophoneRecordingLifecycle::recording;
            });
    }
};

} // namespace CaptureCoordinatorTestSupport
