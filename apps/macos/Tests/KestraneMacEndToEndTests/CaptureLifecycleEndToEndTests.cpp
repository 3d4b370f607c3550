// A living capture driven through the account's lifecycle outbox against the
// built kestrane-local-service: commands journaled on a real disk, sent over
// real HTTP, the outbox restarted after lost answers and killed processes.
#include <KestraneMacTestSupport/LifecycleTestSupport.h>

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>

#include <KestraneFoundation/Hashing.h>
#include <KestraneTestSupport/KilledChildProcess.h>
#include <KestraneTestSupport/ManualClock.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QDir>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <set>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneDocuments;
using namespace KestraneFoundation;
using KestraneTestSupport::runTask;

namespace {

// Gives a test its own service, signed-in client and documents folder. Outboxes opened by a test
// share that folder and account, so a later one continues from the journal an earlier one left, as
// after a restart of the app.
class CaptureLifecycleEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = localService(data.path());
        ASSERT_TRUE(service->start());
        client = std::make_unique<KestraneAPIClient>(service->url(), store, &network, APIClientMetadata{});
        runTask(client->login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        account = runTask(client->accountIdentifier()).value_or(QString());
        ASSERT_FALSE(account.isEmpty());
        api = lifecycleClient(client.get());
    }
    // A destructor's body runs before the members are destroyed, so the credential store still
    // exists when it is cleared.
    ~CaptureLifecycleEndToEnd() override { clearTestKeychain(*store); }

    // Builds a repository that has nothing in memory and must read the journal from disk. A test
    // can pass a clock set ahead, so that commands waiting for a retry are due without a real
    // wait.
    std::shared_ptr<CaptureLifecycleRepository> openOutbox(Clock now = systemClock())
    {
        return std::make_shared<CaptureLifecycleRepository>(
            account, api, std::make_shared<ArtifactDocumentStorage>(account, documents.path()), KestraneMac::ArtifactDocumentDomain::classify,
            std::move(now));
    }

    std::shared_ptr<CaptureLifecycleController> controller(const std::shared_ptr<CaptureLifecycleRepository>& outbox,
                                                           QString artifactID, std::optional<QUuid> captureID)
    {
        CaptureLifecycleController::Dependencies d;
        d.repository = outbox;
        d.api = api;
        d.classify = KestraneMac::ArtifactDocumentDomain::classify;
        return CaptureLifecycleController::create(std::move(artifactID), captureID, true, std::move(d));
    }

    // A new living capture, created through the outbox.
    std::pair<QUuid, QString> createCapture(const std::shared_ptr<CaptureLifecycleRepository>& outbox)
    {
        // Enqueue puts the command in the journal and flush sends it. The ids are then taken from
        // the receipt stored under the operation id; without a receipt, at() throws and the test
        // ends here.
        CreateLivingCaptureRequest request;
        request.operationId = makeUUID();
        request.captureId = makeUUID();
        request.title = QStringLiteral("Site walk");
        const CaptureLifecycleCommand create = CaptureLifecycleCommand::Create{request};
        runTask(outbox->enqueue(create));
        runTask(outbox->flush(true));
        const auto journal = runTask(outbox->journal());
        const auto* answer = journal.receipts.at(create.operationID()).as<CreateLivingCaptureResponse>();
        return {answer->captureId, answer->artifactId};
    }

    // Each call makes a new operation id, so to send the same command again a test must reuse the
    // returned object. The client session id is chosen by the caller, and the service reports it
    // back, which lets tests recognise their sessions.
    static CaptureLifecycleCommand begin(const QUuid& captureID, const QString& clientSessionID)
    {
        BeginRecordingSessionRequest request;
        request.operationId = upperUUIDString(makeUUID());
        request.clientSessionId = clientSessionID;
        request.recordedAt = QStringLiteral("2026-01-01T12:00:00Z");
        request.sourceDevice = QStringLiteral("macos");
        return CaptureLifecycleCommand::Begin{captureID, request};
    }

    KestraneTestSupport::TemporaryFolder data;
    KestraneTestSupport::TemporaryFolder documents;
    std::unique_ptr<LocalServiceProcess> service;
    QNetworkAccessManager network;
    std::shared_ptr<CredentialStore> store = makeTestCredentialStore();
    std::unique_ptr<KestraneAPIClient> client;
    QString account;
    std::shared_ptr<CaptureLifecycleClient> api;
};

// The real service, except that the answer of the first send never arrives:
// the service carried the command out, the client saw a dropped connection.
class LostAnswerAPI final : public CaptureLifecycleAPI {
public:
    explicit LostAnswerAPI(std::shared_ptr<const CaptureLifecycleAPI> real) : m_real(std::move(real)) {}
    mutable int sends = 0;

    QCoro::Task<CaptureLifecycleReceipt> execute(QString accountID, CaptureLifecycleCommand command,
                                                 RequestContext context) const override
    {
        // The order matters: the real call completes first, so the service has carried out the
        // command before the error is thrown. Throwing before it would only imitate a request that
        // was never sent.
        auto receipt = co_await m_real->execute(std::move(accountID), std::move(command), context);
        // Only the first answer is lost; later sends return their receipts. A send that fails by
        // itself throws earlier and isn't counted.
        if (++sends == 1)
            throw KestraneAPIError::networkUnavailable();
        co_return receipt;
    }
    // The reading calls from here on are passed to the real client unchanged, so only execute can
    // lose an answer.
    QCoro::Task<std::vector<RecordingSessionResponse>> sessions(QString a, QUuid c, RequestContext x) const override
    {
        co_return co_await m_real->sessions(a, c, x);
    }
    QCoro::Task<RecordingPlaybackResponse> playback(QString a, QUuid c, QUuid s, RequestContext x) const override
    {
        co_return co_await m_real->playback(a, c, s, x);
    }
    QCoro::Task<ArtifactInputsResponse> inputs(QString a, QString id, RequestContext x) const override
    {
        co_return co_await m_real->inputs(a, id, x);
    }
    QCoro::Task<std::vector<DestinationResponse>> destinations(QString a, QString id, RequestContext x) const override
    {
        co_return co_await m_real->destinations(a, id, x);
    }
    QCoro::Task<std::vector<PublicationResponse>> publications(QString a, QString id, std::optional<QUuid> b,
                                                               RequestContext x) const override
    {
        co_return co_await m_real->publications(a, id, b, x);
    }

private:
    std::shared_ptr<const CaptureLifecycleAPI> m_real;
};

} // namespace

// Drives a capture through its whole life with one outbox. Controller calls return before their
// work is done, so each step waits both for its visible result and for isWorking() to become false
// before the next one starts.
TEST_F(CaptureLifecycleEndToEnd, ALivingCaptureIsCreatedRecordedFinishedPublishedAndSubmitted)
{
    auto outbox = openOutbox();

    // Create, from a controller that knows neither artifact nor capture yet.
    auto creating = controller(outbox, QString(), std::nullopt);
    creating->create(QStringLiteral("Site walk"), QStringLiteral("North wing"), std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt);
    ASSERT_TRUE(eventually([&] { return !creating->receipts().empty() && !creating->isWorking(); }));
    const auto* created = creating->receipts().begin()->second.as<CreateLivingCaptureResponse>();
    ASSERT_TRUE(created);
    const QUuid captureID = created->captureId;
    const QString artifactID = created->artifactId;
    // The first controller is stopped before a second one, which knows the new ids, takes over on
    // the same outbox.
    runTask(creating->stop());

    auto c = controller(outbox, artifactID, captureID);
    c->start();
    ASSERT_TRUE(eventually([&] { return c->hasLoadedInputs() && !c->isWorking(); }));
    EXPECT_FALSE(c->failure());

    // Begin and finish a recording session.
    c->continueRecording(QStringLiteral("2026-01-01T12:00:00Z"), QStringLiteral("macos"));
    ASSERT_TRUE(eventually([&] { return c->sessions().size() == 1 && !c->isWorking(); }));
    const auto session = c->sessions()[0];
    EXPECT_TRUE(session.initialSession);
    CaptureSegmentManifest segment;
    segment.clientSegmentId = lowerUUIDString(captureID) + QStringLiteral("-0");
    segment.sequence = 0;
    segment.startMs = 0;
    segment.endMs = 4000;
    segment.mimeType = QStringLiteral("audio/wav");
    // 384000 bytes for 4000 ms. The length and the hash in the manifest are computed from these
    // same bytes, so they agree with what is uploaded below.
    const QByteArray segmentBytes(384000, '\x01');
    segment.byteLength = segmentBytes.size();
    segment.sha256 = sha256Hex(segmentBytes);
    // The session completes only once the service holds every segment it lists.
    const auto registered = runTask(client->registerRecordingSegment(captureID, session.recordingSessionId, segment,
                                                                     RequestContext().boundTo(account)));
    // Segments go through the client directly and not through the outbox, so they leave no entry
    // in the journal. The segment id comes from the registration, which therefore has to be first.
    runTask(client->uploadRecordingSegment(captureID, session.recordingSessionId, registered.segmentId, segmentBytes,
                                           true, RequestContext().boundTo(account)));
    FinishCaptureRequest manifest;
    manifest.operationId = upperUUIDString(makeUUID());
    manifest.durationMs = 4000;
    manifest.segments = {segment};
    c->finish(session.recordingSessionId, manifest);
    ASSERT_TRUE(eventually([&] { return !c->sessions().empty() && c->sessions()[0].status == QLatin1String("finished") && !c->isWorking(); }));
    EXPECT_TRUE(c->sessions()[0].assemblyComplete);

    // Attach an input, bind a destination, publish to it.
    c->attach(QStringLiteral("earlier-note"));
    ASSERT_TRUE(eventually([&] { return c->inputs().size() == 1 && !c->isWorking(); }));
    EXPECT_EQ(c->inputs()[0].sourceArtifactId, QStringLiteral("earlier-note"));

    BindDestinationRequest bind;
    bind.operationId = makeUUID();
    bind.definitionBindingId = makeUUID();
    bind.projectId = makeUUID();
    bind.connectionId = makeUUID();
    bind.projectExternalLinkId = makeUUID();
    c->bind(bind);
    ASSERT_TRUE(eventually([&] { return c->destinations().size() == 1 && !c->isWorking(); }));
    const QUuid destinationID = c->destinations()[0].id;
    // Publishing takes two commands: prepare gives a publication that is "ready", and confirm
    // brings it to "completed". Each is journaled with a receipt of its own.
    c->prepare(destinationID, 0, true);
    ASSERT_TRUE(eventually([&] { return c->publications().size() == 1 && !c->isWorking(); }));
    ASSERT_EQ(c->publications()[0].status, QStringLiteral("ready"));
    c->confirm(c->publications()[0]);
    ASSERT_TRUE(eventually([&] { return c->publications()[0].status == QLatin1String("completed") && !c->isWorking(); }));

    // Submit the output to the bound destination.
    EXPECT_FALSE(c->hasSubmittedOutput(0));
    EXPECT_TRUE(c->submitOutput(0, true));
    ASSERT_TRUE(eventually([&] { return c->submissions().size() == 1 && !c->isWorking(); }));
    EXPECT_TRUE(c->hasSubmittedOutput(0));
    EXPECT_TRUE(c->pending().empty());
    EXPECT_FALSE(c->failure());
    runTask(c->stop());

    // Everything the service accepted is journaled with its receipt.
    const auto journal = runTask(outbox->journal());
    EXPECT_TRUE(journal.pending.empty());
    // Eight commands were accepted: create, begin, finish, attach, bind, prepare, confirm and
    // submit. Registering and uploading the segment are not among them.
    EXPECT_EQ(journal.receipts.size(), 8u);
    EXPECT_EQ(journal.acceptedCommands.size(), 8u);
}

// Sends one begin command twice, with a lost answer and a new outbox in between, and checks that
// the service still holds a single session.
TEST_F(CaptureLifecycleEndToEnd, ACommandWhoseAnswerWasLostIsSentAgainUnderItsOperationIDAfterARestart)
{
    // The capture is made over the real client, so that the first send counted by the lossy one is
    // the begin command.
    auto [captureID, artifactID] = createCapture(openOutbox());

    // The same object is queued before and after the restart, so both sends carry one operation
    // id. That id is what lets the service recognise the second.
    const CaptureLifecycleCommand command = begin(captureID, QStringLiteral("session-1"));
    {
        auto lossy = std::make_shared<LostAnswerAPI>(api);
        auto outbox = std::make_shared<CaptureLifecycleRepository>(
            account, lossy, std::make_shared<ArtifactDocumentStorage>(account, documents.path()), KestraneMac::ArtifactDocumentDomain::classify);
        runTask(outbox->enqueue(command));
        runTask(outbox->flush(true));
        const auto operation = runTask(outbox->journal()).pending.at(0);
        EXPECT_EQ(operation.failure, DocumentFailure::offline);
        // The failure reads as offline although the service has done the work. The dispatched mark
        // keeps the difference between this command and one that never left.
        EXPECT_TRUE(operation.dispatched);
        // The process ends here with the command still pending.
    }

    // Sixty seconds ahead of the real time, so the retry wait after the failed send is over and
    // the flush sends at once.
    KestraneTestSupport::ManualClock later(QDateTime::currentDateTimeUtc().addSecs(60));
    auto restarted = openOutbox(later.clock());
    runTask(restarted->enqueue(command)); // queued again by a caller: a no-op
    runTask(restarted->flush(true));
    const auto journal = runTask(restarted->journal());
    EXPECT_TRUE(journal.pending.empty());
    const auto* receipt = journal.receipts.at(command.operationID()).as<RecordingSessionResponse>();
    ASSERT_TRUE(receipt);

    // The service holds one session: the resend got the first answer.
    const auto sessions = runTask(api->sessions(account, captureID, {}));
    ASSERT_EQ(sessions.size(), 1u);
    // The receipt names the session that the first send created, so the resend was answered with
    // the earlier result and made no new session.
    EXPECT_EQ(sessions[0].recordingSessionId, receipt->recordingSessionId);
    EXPECT_EQ(sessions[0].clientSessionId, QStringLiteral("session-1"));
}

// Kills a child process in four rounds while it queues and sends, then compares three lists: the
// commands it acknowledged, those in the journal, and the sessions at the service. Every
// acknowledged command must be in the other two, and no session may appear twice.
TEST_F(CaptureLifecycleEndToEnd, KillingTheProcessAnywhereLosesNoAcknowledgedCommandAndSendsNoneTwice)
{
    auto [captureID, artifactID] = createCapture(openOutbox());

    std::set<QString> acknowledged;
    for (int round = 0; round < 4; ++round) {
        // The child works on the same documents, service, credentials and capture, so each round
        // goes on from the journal the last kill left behind. The round number keeps the session
        // ids of different rounds apart.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("KESTRANE_LIFECYCLE_CHILD_DOCUMENTS"), documents.path());
        environment.insert(QStringLiteral("KESTRANE_LIFECYCLE_CHILD_SERVICE"), service->url().toString());
        environment.insert(QStringLiteral("KESTRANE_LIFECYCLE_CHILD_KEYCHAIN"), store->service());
        environment.insert(QStringLiteral("KESTRANE_LIFECYCLE_CHILD_CAPTURE"), upperUUIDString(captureID));
        environment.insert(QStringLiteral("KESTRANE_LIFECYCLE_CHILD_ROUND"), QString::number(round));
        // Let it acknowledge a few commands, then kill it at an arbitrary moment.
        QString failure;
        // bounded(6) gives 0 to 5, so the kill comes after 2 to 7 acknowledgements. The exact
        // moment varies from run to run and may fall within a journal write or a request.
        const auto acks = KestraneTestSupport::runChildUntilKilled(QStringLiteral("CaptureLifecycleCrashChild.*"), environment,
                                                                   2 + QRandomGenerator::global()->bounded(6), 20000, &failure);
        ASSERT_TRUE(acks) << failure.toStdString();
        acknowledged.insert(acks->begin(), acks->end());
    }
    ASSERT_FALSE(acknowledged.empty());

    // The journal was never left half written, and nothing was set aside.
    const QString journalFolder =
        QFileInfo(ArtifactDocumentStorage(account, documents.path()).journalPath(CaptureLifecycleRepository::address())).path();
    EXPECT_EQ(QDir(journalFolder).entryList({QStringLiteral("*corrupt*")}, QDir::Files).size(), 0);

    // Restarted: everything still pending goes out once, under its own id.
    KestraneTestSupport::ManualClock later(QDateTime::currentDateTimeUtc().addSecs(3600));
    // An hour ahead of the real time, so that commands still waiting for a retry are due in the
    // one flush below.
    auto outbox = openOutbox(later.clock());
    const auto before = runTask(outbox->journal());
    std::set<QString> journaled;
    // Picks out begin commands only: the journal also holds the create command from the start of
    // the test, which has no client session id.
    const auto noteBegin = [&](const CaptureLifecycleCommand& command) {
        if (const auto* begin = command.as<CaptureLifecycleCommand::Begin>())
            journaled.insert(begin->request.clientSessionId);
    };
    for (const auto& [key, command] : before.acceptedCommands)
        noteBegin(command);
    for (const auto& operation : before.pending)
        noteBegin(operation.command);
    // Checked in this direction only. The journal may hold more than was acknowledged, since a
    // kill can fall between writing a command and printing its line.
    for (const QString& id : acknowledged)
        EXPECT_TRUE(journaled.contains(id)) << "acknowledged command lost: " << id.toStdString();
    runTask(outbox->flush(true));
    EXPECT_TRUE(runTask(outbox->journal()).pending.empty());

    // Counted by client session id: a command carried out twice shows up as 2, and the last loop
    // reports an acknowledged id that isn't there at all.
    std::map<QString, int> sessionsByClientID;
    for (const auto& session : runTask(api->sessions(account, captureID, {})))
        ++sessionsByClientID[session.clientSessionId];
    for (const auto& [id, count] : sessionsByClientID)
        EXPECT_EQ(count, 1) << "sent twice: " << id.toStdString();
    for (const QString& id : acknowledged)
        EXPECT_EQ(sessionsByClientID.count(id), 1u) << "never reached the service: " << id.toStdString();
}

// The process that the test above kills: it queues and sends begin commands
// for ever, saying "ACK <client session id>" once each command is journaled.
TEST(CaptureLifecycleCrashChild, QueuesAndSendsUntilKilled)
{
    // Set only by the crash test above. In an ordinary run of all tests the variable is empty and
    // this one is skipped, as it would otherwise never end.
    const QString documents = qEnvironmentVariable("KESTRANE_LIFECYCLE_CHILD_DOCUMENTS");
    if (documents.isEmpty())
        GTEST_SKIP() << "run by the crash test";
    QNetworkAccessManager network;
    // Opens the parent's credentials by their service name, so the child is already signed in and
    // needs no password.
    auto store = std::make_shared<CredentialStore>(qEnvironmentVariable("KESTRANE_LIFECYCLE_CHILD_KEYCHAIN"));
    KestraneAPIClient client(QUrl(qEnvironmentVariable("KESTRANE_LIFECYCLE_CHILD_SERVICE")), store, &network,
                             APIClientMetadata{});
    const QString account = runTask(client.accountIdentifier()).value_or(QString());
    ASSERT_FALSE(account.isEmpty());
    const QUuid captureID = *parseUUID(qEnvironmentVariable("KESTRANE_LIFECYCLE_CHILD_CAPTURE"));
    const QString round = qEnvironmentVariable("KESTRANE_LIFECYCLE_CHILD_ROUND");
    auto outbox = std::make_shared<CaptureLifecycleRepository>(
        account, lifecycleClient(&client), std::make_shared<ArtifactDocumentStorage>(account, documents),
        KestraneMac::ArtifactDocumentDomain::classify);
    // There is no way out of this loop; the parent's kill ends it. The counter starts at 0 in each
    // child, so the third command of round 1 is "round-1-2".
    for (int i = 0;; ++i) {
        BeginRecordingSessionRequest request;
        request.operationId = upperUUIDString(makeUUID());
        request.clientSessionId = QStringLiteral("round-%1-%2").arg(round).arg(i);
        request.recordedAt = QStringLiteral("2026-01-01T12:00:00Z");
        // The acknowledgement may be printed only after enqueue has finished, because the parent
        // treats each printed id as one that must survive the kill.
        runTask(outbox->enqueue(CaptureLifecycleCommand::Begin{captureID, request}));
        std::printf("ACK %s\n", qPrintable(request.clientSessionId));
        // Output to a pipe is buffered. Without the flush the parent would see the lines late, and
        // a kill would lose those still in the buffer.
        std::fflush(stdout);
        // A kill before this line leaves the command journaled but unsent; a kill during it may
        // leave it carried out with no receipt. The parent's last flush has to settle both cases.
        runTask(outbox->flush(true));
    }
}
