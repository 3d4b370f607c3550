// Capture control of the application model with a real capture coordinator
// on the test sound server, a real queue on disk and the built local service
// (the fixture is in MacAppModelCaptureTestSupport.h).
#include <KestraneMacTestSupport/MacAppModelCaptureTestSupport.h>
#include <KestraneTestSupport/HeldThread.h>
#include <KestraneTestSupport/PulseAudioTestSound.h>
#include <KestraneTestSupport/QueuedEvents.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

using KestraneFoundation::Json;
using KestraneMac::CaptureMode;
using KestraneMac::CapturePhase;
using KestraneMac::LiveMeetingAudioSource;
using KestraneMac::MacAppModel;
using KestraneMac::PendingCapture;
using KestraneMac::PendingCaptureStatus;
using KestraneTestSupport::runTask;

namespace {

class MacAppModelCaptureTest : public MacAppModelCaptureTestSupport::CaptureModelTest {};

// With the application's live-audio router, whose handler the finish detaches.
class MacAppModelCaptureRouterTest : public MacAppModelCaptureTestSupport::CaptureModelTest {
protected:
    void prepareAudio() override
    {
        audio.makeRouter = [] { return std::make_unique<KestraneMac::LiveMeetingAudioQueueRouter>(); };
    }
};

// The lock of the queue's folder, taken as a write of the queue on its way
// takes it: the next write waits until it is released.
class CaptureQueueFolderLock {
public:
    explicit CaptureQueueFolderLock(const QString& folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0)
            ADD_FAILURE() << "the queue's folder could not be locked";
    }
    ~CaptureQueueFolderLock() { release(); }
    CaptureQueueFolderLock(const CaptureQueueFolderLock&) = delete;
    CaptureQueueFolderLock& operator=(const CaptureQueueFolderLock&) = delete;
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// Counts the writes of the queue file from the kernel's notices: each puts
// its new version in the file's place by a rename of its own. (Notices of
// the spare's closing would not do: the kernel folds those of writes that
// follow each other unread into one.)
class CaptureQueueWriteCounter {
public:
    explicit CaptureQueueWriteCounter(const QString& queuePath)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_name(QFile::encodeName(QFileInfo(queuePath).fileName()))
    {
        const QByteArray folder = QFile::encodeName(QFileInfo(queuePath).absolutePath());
        if (m_fd < 0 || ::inotify_add_watch(m_fd, folder.constData(), IN_MOVED_TO) < 0)
            ADD_FAILURE() << "the queue's folder cannot be watched";
    }
    ~CaptureQueueWriteCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CaptureQueueWriteCounter(const CaptureQueueWriteCounter&) = delete;
    CaptureQueueWriteCounter& operator=(const CaptureQueueWriteCounter&) = delete;
    // The writes noticed since the last call.
    int take()
    {
        int writes = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                return writes;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_MOVED_TO) && event->len > 0 && QByteArray(event->name) == m_name)
                    ++writes;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
    QByteArray m_name;
};

} // namespace

TEST_F(MacAppModelCaptureTest, PresentingAndQuickStartsLeaveARunningCaptureAlone)
{
    signIn();
    // Signed out: nothing opens.
    startCapture(CaptureMode::microphone);
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    EXPECT_TRUE(model().isMeetingWorkspacePresented());
    EXPECT_FALSE(model().isCapturePresented());
    EXPECT_TRUE(model().isLiveCaptureSelected());
    const std::optional<QUuid> id = capture().activeID();

    // A running capture is shown, never replaced.
    model().setIsMeetingWorkspacePresented(false);
    model().presentCapture(CaptureMode::meeting);
    EXPECT_TRUE(model().isMeetingWorkspacePresented());
    EXPECT_FALSE(model().isCapturePresented());
    EXPECT_EQ(capture().mode(), CaptureMode::microphone);
    model().quickStartCapture(CaptureMode::meeting, QStringLiteral("Other"), std::nullopt);
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_EQ(capture().activeID(), id);
    EXPECT_EQ(capture().title(), QStringLiteral("Site walk"));

    // A voice note streams the microphone only; both source ids are drawn.
    EXPECT_EQ(transcription->preparedSources, std::set<LiveMeetingAudioSource>{LiveMeetingAudioSource::microphone});
    EXPECT_EQ(model().liveCaptureAudioSourceIDs.size(), 2u);
    runTask(model().cancelCapture());
}

TEST_F(MacAppModelCaptureTest, TheRunningCaptureIsNeitherListedNorProcessedWhileItRecordsOrFinishes)
{
    signIn();
    startCapture(CaptureMode::microphone, QStringLiteral("Pump room"));
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    const QUuid id = *capture().activeID();
    const QString folder = *capture().activeDirectory();
    ASSERT_TRUE(queued(id)) << "the checkpoint is on disk";
    const auto rowsOf = [&](const QUuid& capture) {
        const QString row = QStringLiteral("local-") + KestraneFoundation::upperUUIDString(capture);
        const std::vector<KestraneMac::ArtifactListItem> items = model().listItems();
        return std::count_if(items.begin(), items.end(), [&](const auto& item) { return item.id() == row; });
    };

    // Another capture's processing writes the queue and reads it back.
    PendingCapture other;
    other.id = KestraneFoundation::makeUUID();
    other.accountID = model().artifactAccountID();
    other.title = QStringLiteral("Earlier walk");
    other.status = PendingCaptureStatus::failed;
    other.lastError = QStringLiteral("Upload failed.");
    runTask(model().persist(other, {}));
    EXPECT_EQ(rowsOf(other.id), 1);
    EXPECT_EQ(rowsOf(id), 0);
    EXPECT_FALSE(model().pendingCapture(id));

    // Retry and the network coming back leave it alone.
    model().startProcessing(id);
    model().resumePendingCaptures();
    EXPECT_FALSE(model().processingIDs().contains(id));
    EXPECT_TRUE(capture().phase().is<CapturePhase::Recording>());
    EXPECT_EQ(queued(id)->status, PendingCaptureStatus::failed);
    EXPECT_TRUE(QFileInfo::exists(folder));

    // While it finishes it is one row, the finishing one.
    recordAWhile();
    transcription->holdStop = true;
    auto finishing = model().finishCapture();
    ASSERT_TRUE(waitUntil([&] { return transcription->stopHeld; }));
    runTask(model().persist(other, {}));
    EXPECT_EQ(rowsOf(id), 1);
    model().startProcessing(id);
    EXPECT_FALSE(model().processingIDs().contains(id));
    transcription->holdStop = false;
    runTask(std::move(finishing));

    // Finished, it is queued once and processed.
    EXPECT_TRUE(capture().phase().is<CapturePhase::Idle>());
    EXPECT_EQ(rowsOf(id), 1);
    EXPECT_TRUE(model().processingIDs().contains(id) || queued(id)->status != PendingCaptureStatus::queued);
}

TEST_F(MacAppModelCaptureTest, AnOrdinaryCaptureIsRegisteredOnceAndCheckpointedOnDisk)
{
    signIn();
    startCapture(CaptureMode::inPerson, QStringLiteral("  \n "));
    ASSERT_TRUE(waitUntil([&] { return transcription->calls.filter(QStringLiteral("start:")).size() == 1; }));
    const QUuid id = *capture().activeID();
    const QString artifactID = *model().liveMeetingArtifactID();
    EXPECT_EQ(model().liveMeetingTranscriptionStatus(), KestraneMac::LiveMeetingTranscriptionStatus::connecting);
    EXPECT_EQ(transcription->startedSources,
              (std::set<LiveMeetingAudioSource>{LiveMeetingAudioSource::microphone, LiveMeetingAudioSource::system}));
    EXPECT_FALSE(transcription->startedSession);
    EXPECT_EQ(artifactsTagged(tag(id)), 1);

    // The recovery record is on disk, not in the list.
    const std::optional<PendingCapture> record = queued(id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, PendingCaptureStatus::failed);
    EXPECT_EQ(record->title, QStringLiteral("Audio capture"));
    EXPECT_EQ(record->serverArtifactID, artifactID);
    EXPECT_EQ(record->lastError, QStringLiteral("Capture was interrupted before Finish. The local recording was preserved."));
    EXPECT_TRUE(record->localFilePath.endsWith(QLatin1String("/microphone.m4a")));
    EXPECT_TRUE(model().pendingCaptures().empty());

    // Network restored: an ordinary capture already registered is left as it is.
    runTask(model().startLiveMeetingArtifact());
    EXPECT_EQ(artifactsTagged(tag(id)), 1);
    runTask(model().cancelCapture());
}

TEST_F(MacAppModelCaptureTest, AFailedRegistrationBacksOffAndRetriesUntilRegistered)
{
    signIn();
    inject(QStringLiteral("POST"), QStringLiteral("/api/v3/artifacts"), 3, 400);
    startCapture(CaptureMode::microphone);
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return !model().liveCaptureRegistrationTask; }));
    const std::vector<qint64> backOff(sleeps->delays.begin(), sleeps->delays.end());
    EXPECT_EQ(backOff, (std::vector<qint64>{1000, 2000, 4000}));
    EXPECT_EQ(artifactsTagged(tag(*capture().activeID())), 1);
    runTask(model().cancelCapture());
}

TEST_F(MacAppModelCaptureTest, AFailureAfterTheCreateKeepsTheArtifactAndCancellingDeletesIt)
{
    signIn();
    transcription->startFailures = 2;
    startCapture(CaptureMode::microphone);
    ASSERT_TRUE(waitUntil([&] { return transcription->calls.filter(QStringLiteral("start:")).size() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    const QUuid id = *capture().activeID();
    const QString artifactID = *model().liveMeetingArtifactID();
    // One artifact for the capture, retried only from the failed step.
    EXPECT_EQ(artifactsTagged(tag(id)), 1);
    EXPECT_EQ(transcription->calls.filter(QStringLiteral("start:") + artifactID).size(), 3);
    EXPECT_EQ(queued(id)->serverArtifactID, artifactID);

    runTask(model().cancelCapture());
    EXPECT_TRUE(capture().phase().is<CapturePhase::Idle>());
    EXPECT_FALSE(queued(id)) << "the checkpoint of a discarded capture is gone";
    EXPECT_EQ(artifactsTagged(tag(id)), 0);
    EXPECT_FALSE(model().isMeetingWorkspacePresented());
}

TEST_F(MacAppModelCaptureTest, ALivingRecordingResumesItsPlanAtTheFirstMissingID)
{
    signIn(true);
    inject(QStringLiteral("POST"), QStringLiteral("/api/v4/captures/*"), 1, 503);
    startCapture(CaptureMode::microphone);
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }, 15000));
    const QUuid id = *capture().activeID();
    const KestraneMac::CaptureRecordingPlan plan = *model().activeRecordingPlan();
    ASSERT_TRUE(plan.artifactID && plan.sessionID);
    EXPECT_EQ(*model().liveMeetingArtifactID(), *plan.artifactID);
    EXPECT_EQ(transcription->startedSession, plan.sessionID);
    // create went through once; begin failed once and was sent again.
    EXPECT_EQ(requests({QStringLiteral("method=POST"), QStringLiteral("path=/api/v4/captures status=2")}), 1);
    EXPECT_EQ(requests({QStringLiteral("method=POST"), QStringLiteral("/sessions"), QStringLiteral("status=2")}), 1);
    EXPECT_EQ(queued(id)->recordingPlan, plan);

    // Network restored: registered again, no command sent.
    runTask(model().startLiveMeetingArtifact());
    EXPECT_EQ(requests({QStringLiteral("method=POST"), QStringLiteral("/sessions"), QStringLiteral("status=2")}), 1);

    // Discarding a living recording abandons it through processing.
    runTask(model().cancelCapture());
    const std::optional<PendingCapture> abandoned = queued(id);
    ASSERT_TRUE(abandoned);
    EXPECT_TRUE(abandoned->recordingPlan->abandonRequested);
    EXPECT_TRUE(capture().phase().is<CapturePhase::Idle>());
}

TEST_F(MacAppModelCaptureTest, PausingAsksForOneEvaluationAndFinishingQueuesAndMarksFinal)
{
    signIn();
    startCapture(CaptureMode::microphone, QStringLiteral("Boiler room"));
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    const QString artifactID = *model().liveMeetingArtifactID();
    const QUuid id = *capture().activeID();
    recordAWhile();
    model().toggleCapturePause();
    EXPECT_TRUE(capture().phase().is<CapturePhase::Paused>());
    ASSERT_TRUE(waitUntil([&] { return read(QStringLiteral("/__local/capture-evaluations"))["evaluations"].size() == 1; }));
    model().toggleCapturePause();
    EXPECT_TRUE(capture().phase().is<CapturePhase::Recording>());
    const Json evaluations = read(QStringLiteral("/__local/capture-evaluations"))["evaluations"];
    ASSERT_EQ(evaluations.size(), 1u);
    EXPECT_EQ(evaluations[0]["trigger"], "pause");
    EXPECT_EQ(QString::fromStdString(evaluations[0]["captureId"].get<std::string>()), KestraneFoundation::lowerUUIDString(id));

    runTask(model().finishCapture());
    EXPECT_FALSE(model().finishingCapture());
    EXPECT_TRUE(capture().phase().is<CapturePhase::Idle>());
    EXPECT_EQ(read(QStringLiteral("/__local/capture-evaluations"))["evaluations"].size(), 1u)
        << "resuming and finishing ask for none";
    EXPECT_EQ(transcription->calls.last(), QStringLiteral("stop"));
    const Json state = KestraneFoundation::parseJSON(runTask(harness->api->requestData(
        QStringLiteral("/api/v3/artifacts/%1/live-meeting").arg(artifactID), "GET", std::nullopt, {})));
    EXPECT_TRUE(state["isFinal"].get<bool>());
    EXPECT_TRUE(model().liveMeetingState() && model().liveMeetingState()->isFinal);
    EXPECT_EQ(requests({QStringLiteral("method=PUT"), QStringLiteral("/live-meeting")}), 1);
    // Queued, selected and handed to processing.
    ASSERT_FALSE(model().pendingCaptures().empty());
    EXPECT_EQ(model().selectedItemID(), QStringLiteral("local-") + KestraneFoundation::upperUUIDString(model().pendingCaptures().front().id));
    EXPECT_TRUE(model().processingIDs().contains(model().pendingCaptures().front().id) ||
                model().pendingCaptures().front().status != PendingCaptureStatus::queued);
}

TEST_F(MacAppModelCaptureTest, TheFinalMarkerTriesThreeTimesUnderOneKeyAndTheWatchdogBoundsIt)
{
    signIn();
    startCapture(CaptureMode::microphone);
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    const QString artifactID = *model().liveMeetingArtifactID();
    const QString path = QStringLiteral("/api/v3/artifacts/%1/live-meeting").arg(artifactID);
    inject(QStringLiteral("PUT"), path, 3, 409);
    transcription->stopComplete = false;
    recordAWhile();
    runTask(model().finishCapture());
    EXPECT_EQ(requests({QStringLiteral("method=PUT"), QStringLiteral("path=") + path}), 3);
    EXPECT_EQ(requests({QStringLiteral("method=GET"), QStringLiteral("path=") + path}), 3);
    EXPECT_TRUE(capture().phase().is<CapturePhase::Idle>());

    // A service that does not answer holds the finish only until the watchdog.
    startCapture(CaptureMode::microphone);
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    const QString slow = QStringLiteral("/api/v3/artifacts/%1/live-meeting").arg(*model().liveMeetingArtifactID());
    control(QStringLiteral("/__local/failures"), Json{{"method", "GET"}, {"path", slow.toStdString()}, {"hold", true}, {"count", 5}});
    sleeps->watchdog = std::chrono::milliseconds(500);
    recordAWhile();
    QElapsedTimer timer;
    timer.start();
    runTask(model().finishCapture());
    EXPECT_LT(timer.elapsed(), 30000) << "ended by the watchdog, not by the request's own minute";
    EXPECT_TRUE(capture().phase().is<CapturePhase::Idle>());
}

// The live transcript reads in the order things were said: the two sources'
// segments that start together keep the order they came in when a state
// finalises one of them, or lists them the other way round (as on resume),
// and a final segment does not move ahead of an earlier partial.
TEST_F(MacAppModelCaptureTest, LiveTranscriptSegmentsKeepTheirPlacesWhenAStateFinalisesThem)
{
    signIn();
    startCapture(CaptureMode::meeting);
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    const QString artifactID = *model().liveMeetingArtifactID();
    const auto segment = [](const char* id, const char* source, const char* text, qint64 start) {
        KestraneMac::ArtifactTranscriptSegment s;
        s.segmentId = QString::fromLatin1(id);
        s.source = QString::fromLatin1(source);
        s.text = QString::fromLatin1(text);
        s.startMs = start;
        s.endMs = start + 2000;
        return s;
    };
    const auto shown = [&] {
        QStringList ids;
        for (const auto& s : model().liveMeetingTranscriptSegments())
            ids << s.segmentId;
        return ids.join(u',');
    };
    using Event = KestraneMac::LiveMeetingTranscriptionEvent;
    const auto mic = segment("microphone-0", "microphone", "one two", 0);
    const auto system = segment("system-0", "system", "alpha bravo", 0);
    transcription->emitEvent(artifactID, Event::partial(mic));
    transcription->emitEvent(artifactID, Event::partial(system));
    ASSERT_EQ(shown(), QStringLiteral("microphone-0,system-0"));

    KestraneMac::LiveMeetingState state;
    state.artifactId = artifactID;
    state.revision = 1;
    state.transcriptSegments = {system};
    transcription->emitEvent(artifactID, Event::state(state));
    EXPECT_EQ(shown(), QStringLiteral("microphone-0,system-0")) << "the finalised one stays second";
    state.revision = 2;
    state.transcriptSegments = {system, mic};
    transcription->emitEvent(artifactID, Event::state(state));
    EXPECT_EQ(shown(), QStringLiteral("microphone-0,system-0"));

    // After the resume: a later partial, and a state that finalises a later segment.
    transcription->emitEvent(artifactID, Event::partial(segment("system-4000", "system", "charlie", 4000)));
    state.revision = 3;
    state.transcriptSegments = {system, mic, segment("microphone-6000", "microphone", "three", 6000)};
    transcription->emitEvent(artifactID, Event::state(state));
    EXPECT_EQ(shown(), QStringLiteral("microphone-0,system-0,system-4000,microphone-6000"));
}

TEST_F(MacAppModelCaptureTest, LiveTranscriptEventsMergeByIDEchoAndRevision)
{
    signIn();
    startCapture(CaptureMode::meeting);
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    const QString artifactID = *model().liveMeetingArtifactID();
    const auto segment = [](const QString& id, const QString& source, const QString& text, qint64 start) {
        KestraneMac::ArtifactTranscriptSegment s;
        s.segmentId = id;
        s.source = source;
        s.text = text;
        s.startMs = start;
        s.endMs = start + 2000;
        return s;
    };
    using Event = KestraneMac::LiveMeetingTranscriptionEvent;
    transcription->emitEvent(QStringLiteral("other"), Event::partial(segment(QStringLiteral("x"), QStringLiteral("system"), QStringLiteral("elsewhere"), 0)));
    EXPECT_TRUE(model().liveMeetingPartialSegments().empty());
    transcription->emitEvent(artifactID, Event::partial(segment(QStringLiteral("m1"), QStringLiteral("microphone"), QStringLiteral("the pump is leaking again"), 0)));
    transcription->emitEvent(artifactID, Event::partial(segment(QStringLiteral("m2"), QStringLiteral("microphone"), QStringLiteral("order new valves"), 9000)));
    // The system side of an echo takes the microphone's place.
    transcription->emitEvent(artifactID, Event::partial(segment(QStringLiteral("s1"), QStringLiteral("system"), QStringLiteral("the pump is leaking again"), 100)));
    // A newer partial of a segment replaces it in place.
    transcription->emitEvent(artifactID, Event::partial(segment(QStringLiteral("m2"), QStringLiteral("microphone"), QStringLiteral("order new valves today"), 9000)));
    ASSERT_EQ(model().liveMeetingPartialSegments().size(), 2u);
    EXPECT_EQ(model().liveMeetingPartialSegments()[0].segmentId, QStringLiteral("s1"));
    EXPECT_EQ(model().liveMeetingPartialSegments()[1].text, QStringLiteral("order new valves today"));

    KestraneMac::LiveMeetingState state;
    state.artifactId = artifactID;
    state.revision = 3;
    state.transcriptSegments = {segment(QStringLiteral("m2"), QStringLiteral("microphone"), QStringLiteral("Order new valves today."), 9000)};
    transcription->emitEvent(artifactID, Event::state(state));
    EXPECT_EQ(model().liveMeetingState()->revision, 3);
    ASSERT_EQ(model().liveMeetingPartialSegments().size(), 1u);
    EXPECT_EQ(model().liveMeetingTranscriptSegments().size(), 2u);
    // Older revisions and partials of final segments change nothing.
    KestraneMac::LiveMeetingState older = state;
    older.revision = 2;
    older.transcriptSegments.clear();
    transcription->emitEvent(artifactID, Event::state(older));
    EXPECT_EQ(model().liveMeetingState()->revision, 3);
    transcription->emitEvent(artifactID, Event::partial(segment(QStringLiteral("m2"), QStringLiteral("microphone"), QStringLiteral("changed"), 9000)));
    EXPECT_EQ(model().liveMeetingPartialSegments().size(), 1u);

    // Statuses reach the model only for the session's capture.
    transcription->onStatus(KestraneMac::LiveMeetingTranscriptionStatus::live);
    EXPECT_EQ(model().liveMeetingTranscriptionStatus(), KestraneMac::LiveMeetingTranscriptionStatus::live);
    runTask(model().cancelCapture());
}

TEST_F(MacAppModelCaptureTest, AnInterruptionIsReportedOnceAndItsAlertSaysWhatWasKept)
{
    signIn();
    startCapture(CaptureMode::microphone, QStringLiteral("Roof"));
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    recordAWhile();
    const QString message = QStringLiteral("The microphone stopped.");
    capture().onRecordingInterrupted(message);
    capture().onRecordingInterrupted(QStringLiteral("again"));
    ASSERT_TRUE(waitUntil([&] { return capture().phase().is<CapturePhase::Idle>(); }, 20000));
    EXPECT_EQ(model().alertMessage(), message + QStringLiteral(" The audio recorded before the interruption was saved."));
    EXPECT_EQ(harness->alerts.filter(QStringLiteral("again")).size(), 0);
    EXPECT_FALSE(model().activeCaptureInterruptionMessage());
}

TEST_F(MacAppModelCaptureTest, AFailedFinishAfterAnInterruptionSaysWhetherAudioWasKept)
{
    signIn();
    startCapture(CaptureMode::microphone, QStringLiteral("Cellar"));
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    recordAWhile();
    const QUuid id = *capture().activeID();
    // The queue cannot be written: the queued record fails, and so does the
    // failed placeholder; the alert is the error, not a claim that something was kept.
    const QString queueFile = harness->queueStore->queuePath();
    QFile::remove(queueFile);
    ASSERT_TRUE(QDir().mkpath(queueFile));
    capture().onRecordingInterrupted(QStringLiteral("The microphone stopped."));
    ASSERT_TRUE(waitUntil([&] { return !model().finishingCapture() && !model().activeCaptureInterruptionMessage(); }, 20000));
    ASSERT_TRUE(model().alertMessage());
    EXPECT_FALSE(model().alertMessage()->contains(QLatin1String("was saved")));
    EXPECT_FALSE(model().alertMessage()->contains(QLatin1String("preserved in All notes")));
    Q_UNUSED(id);
}

TEST_F(MacAppModelCaptureTest, TheMeetingNoteIsInTheCheckpointItWrites)
{
    signIn();
    startCapture(CaptureMode::microphone);
    const QUuid id = *capture().activeID();
    runTask(model().saveMeetingWorkspaceNote(QStringLiteral("Valve 3 replaced")));
    EXPECT_EQ(capture().note(), QStringLiteral("Valve 3 replaced"));
    EXPECT_EQ(queued(id)->note, QStringLiteral("Valve 3 replaced"));
    runTask(model().cancelCapture());
}

TEST_F(MacAppModelCaptureTest, ADiscardedCaptureLeavesNoCheckpointAndNoLateArtifact)
{
    signIn();
    // The first registration fails and its retry waits; a second attempt
    // (the network coming back) is in flight when the discard starts.
    inject(QStringLiteral("POST"), QStringLiteral("/api/v3/artifacts"), 1, 400);
    sleeps->holdBackOff = true;
    startCapture(CaptureMode::microphone, QStringLiteral("Loading bay"));
    ASSERT_TRUE(waitUntil([&] { return model().liveCaptureRegistrationTask != nullptr; }));
    const QUuid id = *capture().activeID();
    const QString folder = *capture().activeDirectory();
    auto registering = model().startLiveMeetingArtifact();
    transcription->holdStop = true;
    auto discarding = model().cancelCapture();
    ASSERT_TRUE(waitUntil([&] { return transcription->stopHeld; }));
    ASSERT_TRUE(capture().phase().is<CapturePhase::Recording>()) << "the discard waits for transcription";

    // While the discard waits, the registration's answer and a note save
    // write nothing.
    runTask(std::move(registering));
    runTask(model().saveMeetingWorkspaceNote(QStringLiteral("Dock 4")));
    EXPECT_FALSE(queued(id));
    transcription->holdStop = false;
    runTask(std::move(discarding));

    EXPECT_TRUE(capture().phase().is<CapturePhase::Idle>());
    EXPECT_FALSE(queued(id)) << "nothing brings the discarded capture back";
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(model().liveMeetingArtifactID());
    EXPECT_EQ(requests({QStringLiteral("method=POST"), QStringLiteral("path=/api/v3/artifacts status=2")}), 1);
    EXPECT_EQ(artifactsTagged(tag(id)), 0) << "the artifact the late registration made is deleted";
}

TEST_F(MacAppModelCaptureTest, ADiscardIsRefusedWhenItsCheckpointCannotBeRemoved)
{
    signIn();
    startCapture(CaptureMode::microphone);
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    const QString queueFile = harness->queueStore->queuePath();
    const QString saved = queueFile + QStringLiteral(".saved");
    ASSERT_TRUE(QFile::rename(queueFile, saved));
    ASSERT_TRUE(QDir().mkpath(queueFile));
    runTask(model().cancelCapture());
    EXPECT_TRUE(capture().phase().is<CapturePhase::Recording>()) << "the recording is kept";
    EXPECT_TRUE(model().alertMessage());
    ASSERT_TRUE(QDir(queueFile).removeRecursively());
    ASSERT_TRUE(QFile::rename(saved, queueFile));
    runTask(model().cancelCapture());
    EXPECT_TRUE(capture().phase().is<CapturePhase::Idle>());
}

TEST_F(MacAppModelCaptureTest, PhotosUploadOnceEvenWhenPassesOverlap)
{
    signIn();
    startCapture(CaptureMode::microphone);
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    const QString photo = data.filePath(QStringLiteral("site.jpg"));
    {
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(300 * 1024, 'p'));
    }
    runTask(capture().addAttachments({photo}));
    auto first = model().uploadLiveCaptureAttachments();
    auto second = model().uploadLiveCaptureAttachments();
    runTask(std::move(first));
    runTask(std::move(second));
    ASSERT_EQ(capture().attachments().size(), 1u);
    EXPECT_TRUE(capture().attachments()[0].serverMediaID);
    // One upload session and one completion: the second pass skipped the photo.
    EXPECT_EQ(requests({QStringLiteral("method=POST"), QStringLiteral("/multipart-uploads status=2")}), 1);
    EXPECT_EQ(requests({QStringLiteral("method=POST"), QStringLiteral("/complete status=2")}), 1);
    const QUuid id = *capture().activeID();
    EXPECT_EQ(queued(id)->attachments[0].serverMediaID, capture().attachments()[0].serverMediaID);
    EXPECT_EQ(model().liveCaptureMediaMultipartUploads.count(KestraneFoundation::upperUUIDString(capture().attachments()[0].id)), 1u);
    runTask(model().cancelCapture());
}

// Finish is pressed while the microphone's capture thread lags (held here
// from two seconds before the finish until the finish has begun): the live
// transcript still receives what was recorded up to the finish, as the file
// does, before live transcription is stopped.
TEST_F(MacAppModelCaptureRouterTest, AFinishWhileTheMicrophoneLagsSendsItsLastAudioToLiveTranscription)
{
    const QString microphone = QStringLiteral("microphone");
    signIn();
    startCapture(CaptureMode::microphone);
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return transcription->sentBytes[microphone] > 0; }));
    KestraneTestSupport::HeldThread held(capture().microphone().captureThread());
    ASSERT_TRUE(held.waitUntilHeld());
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    const qint64 before = transcription->sentBytes[microphone];
    QElapsedTimer lagging;
    lagging.start();
    // Two seconds pass at the sound server while the microphone records and its worker sits.
    audio.outputSink.play(KestraneTestSupport::PulseAudioTestSound::tone(440, 2.0, 0.0));
    const qint64 laggedMs = lagging.elapsed();
    auto finishing = model().finishCapture();
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    held.release();
    runTask(std::move(finishing));
    EXPECT_TRUE(capture().phase().is<CapturePhase::Idle>());
    EXPECT_EQ(transcription->calls.filter(QStringLiteral("stop")).size(), 1);
    // 96 bytes of live PCM a millisecond; a fifth allowed for the stream's latency.
    EXPECT_GT(transcription->sentBytes[microphone] - before, 96 * laggedMs * 4 / 5)
        << "live transcription missed what was recorded in the " << laggedMs << " ms before the finish";
}

// The recording's checkpoints wait in the queue's line beside the other
// captures' writes. A title typed key by key while a write of the queue is on
// its way asks for one checkpoint at each key: a failed capture retried then
// is written after at most two of them, not after every one.
TEST_F(MacAppModelCaptureTest, ARetryWhileAnotherCaptureRecordsWaitsForTwoOfItsCheckpointsAtMost)
{
    signIn();
    startCapture(CaptureMode::microphone);
    ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
    const QUuid recording = *capture().activeID();
    ASSERT_TRUE(queued(recording));

    // An earlier capture whose processing failed after its upload.
    PendingCapture earlier;
    earlier.id = KestraneFoundation::makeUUID();
    earlier.accountID = model().artifactAccountID();
    earlier.title = QStringLiteral("Earlier walk");
    earlier.serverArtifactID = QStringLiteral("earlier-artifact");
    earlier.uploaded = true;
    earlier.status = PendingCaptureStatus::failed;
    earlier.lastError = QStringLiteral("Processing failed.");
    runTask(model().persist(earlier, {}));
    ASSERT_TRUE(model().pendingCapture(earlier.id));
    // Its processing stops at its first request once retried.
    hold(QStringLiteral("PATCH"), QStringLiteral("/api/v3/artifacts/earlier-artifact"));

    CaptureQueueWriteCounter writes(harness->queueStore->queuePath());
    CaptureQueueFolderLock lock(QFileInfo(harness->queueStore->queuePath()).absolutePath());
    std::vector<QCoro::Task<void>> checkpoints;
    QString title;
    for (const QChar key : QStringLiteral("North wing pump room")) {
        title += key;
        capture().setTitle(title);
        checkpoints.push_back(model().persistActiveCaptureRecovery());
    }
    model().retry(*model().pendingCapture(earlier.id));
    lock.release();

    // The retry is written once it is being processed.
    ASSERT_TRUE(waitUntil([&] { return model().processingIDs().contains(earlier.id); }, 30000));
    // The write held, the retry's, and the checkpoint of the whole title.
    EXPECT_LE(writes.take(), 3);
    for (QCoro::Task<void>& checkpoint : checkpoints)
        runTask(std::move(checkpoint));
    EXPECT_EQ(queued(recording)->title, title);
    releaseHeld();
    runTask(model().cancelCapture());
}
