// Creating a living capture while nothing records, through the account's
// lifecycle outbox journaled on a real disk, against the built local service.
#include <KestraneMacTestSupport/LifecycleTestSupport.h>

#include <KestraneMac/Documents/IdleCaptureCreation.h>

#include <KestraneFoundation/UUIDText.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <stop_token>

namespace {

using KestraneDocuments::CaptureLifecycleCommand;
using KestraneDocuments::CaptureLifecycleRepository;
using KestraneDocuments::CreateLivingCaptureRequest;
using KestraneDocuments::CreateLivingCaptureResponse;
using KestraneDocuments::DocumentFailure;
using KestraneFoundation::Json;
using KestraneMac::IdleCaptureCreation;
using KestraneTestSupport::runTask;

// Each test gets its own folder, an outbox over it and a creation over that outbox. Tests reach
// into the outbox directly to queue commands, run a competing flush or read the journal, and use
// the service's failure switches to decide when and how a create is answered.
class IdleCaptureCreationTest : public KestraneMacTests::SignedInLocalServiceTest {
protected:
    // The account's outbox over the documents folder; a second one over the
    // same folder is the outbox after a restart.
    std::shared_ptr<CaptureLifecycleRepository> openOutbox()
    {
        // The journal is found again through the account and the folder path, so both must stay
        // the same between two calls for a second outbox to read what the first one queued.
        return std::make_shared<CaptureLifecycleRepository>(
            account, KestraneMacTests::lifecycleClient(client.get()),
            std::make_shared<KestraneMac::ArtifactDocumentStorage>(account, documents.path()),
            KestraneMac::ArtifactDocumentDomain::classify);
    }

    // Each call draws fresh ids, so two requests with one title are still different requests. A
    // test that wants a true repeat must pass the same object again.
    static CreateLivingCaptureRequest request(const QString& title)
    {
        CreateLivingCaptureRequest made;
        made.operationId = QUuid::createUuid();
        made.captureId = QUuid::createUuid();
        made.title = title;
        made.shouldSaveRecording = true;
        return made;
    }

    // The next `count` creates the service receives answer `status`, or come
    // late by `delayMs`.
    void failCreates(int status, int count = 1)
    {
        // The rule matches method and path, so other traffic does not use it up. Once `count`
        // creates have been answered with `status`, the following one is handled normally; the
        // second attempts below depend on that.
        local(QStringLiteral("/__local/failures"),
              KestraneFoundation::serializeJSON(
                  Json{{"method", "POST"}, {"path", "/api/v4/captures"}, {"status", status}, {"count", count}}));
    }
    // The next create the service receives is answered only at releaseCreates().
    void holdCreates()
    {
        // The hold must be set before the create is started, and it covers one create only.
        local(QStringLiteral("/__local/failures"),
              KestraneFoundation::serializeJSON(
                  Json{{"method", "POST"}, {"path", "/api/v4/captures"}, {"hold", true}, {"count", 1}}));
    }
    // How many creates the service has received (a held one counts once it arrived).
    int createsArrived()
    {
        // Counted in the service's log, whatever status was answered, so the number grows over the
        // whole test. Tests therefore take the count beforehand and compare against it instead of
        // expecting a fixed number.
        return int(QString::fromUtf8(service->log()).count(QStringLiteral("request method=POST path=/api/v4/captures status=")));
    }
    // Waits until more than `before` creates arrived.
    bool createArrived(int before)
    {
        // The wait keeps the event loop turning, which the request needs to get out at all. After
        // ten seconds it returns false, so callers assert on it.
        return QTest::qWaitFor([&] { return createsArrived() > before; }, 10000);
    }
    void releaseCreates() { local(QStringLiteral("/__local/failures/release")); }

    // Asks through the client and not through the outbox: 1 means the create took effect once, 0
    // that it never did.
    int captures(const QString& title) { return KestraneMacTests::notesTitled(*client, title); }

    // Members are destroyed in reverse order: the creation first, then this reference to the
    // outbox, then the folder that holds its journal. Keep the folder declared first.
    KestraneTestSupport::TemporaryFolder documents;
    std::shared_ptr<CaptureLifecycleRepository> outbox;
    std::unique_ptr<IdleCaptureCreation> creation;

    void SetUp() override
    {
        // The base goes first because openOutbox() uses its account and client.
        SignedInLocalServiceTest::SetUp();
        outbox = openOutbox();
        creation = std::make_unique<IdleCaptureCreation>(outbox);
    }
};

} // namespace

// Runs one request twice. The first run must reach the service; the second must be answered from
// the receipt the outbox stored, with the same artifact id and no second capture.
TEST_F(IdleCaptureCreationTest, AnAcceptedCreateAnswersWithTheNewCaptureAndTheSameRequestAgainSendsNothing)
{
    // The spies are set up before the first attempt, so their counts run on through both attempts.
    QSignalSpy busy(creation.get(), &IdleCaptureCreation::busyChanged);
    QSignalSpy accepted(creation.get(), &IdleCaptureCreation::acceptedRequestChanged);
    QSignalSpy failure(creation.get(), &IdleCaptureCreation::failureChanged);
    const CreateLivingCaptureRequest walk = request(QStringLiteral("Morning walk"));

    const std::optional<CreateLivingCaptureResponse> answer = runTask(creation->open(walk));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->captureId, walk.captureId);
    EXPECT_EQ(answer->operationId, walk.operationId);
    EXPECT_FALSE(answer->artifactId.isEmpty());
    EXPECT_EQ(creation->acceptedRequest(), walk);
    EXPECT_FALSE(creation->pendingRequest());
    EXPECT_FALSE(creation->failure());
    EXPECT_FALSE(creation->busy());
    EXPECT_EQ(busy.count(), 2) << "true, then false";
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(failure.count(), 0);

    // The stored receipt answers the same request again; an equal accepted
    // request is not announced.
    const std::optional<CreateLivingCaptureResponse> again = runTask(creation->open(walk));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->artifactId, answer->artifactId);
    EXPECT_EQ(accepted.count(), 1);
    // The repeat is a full attempt as far as busy goes: true and false once more, so 2 becomes 4,
    // while the accepted count stays at 1.
    EXPECT_EQ(busy.count(), 4);
    EXPECT_EQ(captures(walk.title), 1);
}

// Each case makes two attempts with different requests. After 503 the first request is kept, so
// the second attempt sends it and "First 503" exists once, "Second 503" not at all. After 409 the
// first is dropped, so only "Second 409" exists.
TEST_F(IdleCaptureCreationTest, ATransientFailureKeepsTheRequestAndAFinalOneDropsIt)
{
    struct Case {
        const char* name;
        int status;
        DocumentFailure failure;
        // Whether the failed request stays pending, both in the creation and in the outbox's
        // journal.
        bool kept;
    };
    const std::vector<Case> cases{
        {"service unavailable", 503, DocumentFailure::retryable, true},
        {"too many requests", 429, DocumentFailure::retryable, true},
        {"refused as a conflict", 409, DocumentFailure::conflict, false},
        {"refused as invalid", 400, DocumentFailure::invalid, false},
        {"gone", 404, DocumentFailure::notFound, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new creation starts each case without a failure or an accepted request. The outbox is
        // shared, which works because every case ends with its pending create sent.
        creation = std::make_unique<IdleCaptureCreation>(outbox);
        failCreates(c.status);
        // The status in the title keeps the capture counts of the cases apart, since all of them
        // run against one service.
        const CreateLivingCaptureRequest first = request(QStringLiteral("First %1").arg(c.status));
        EXPECT_FALSE(runTask(creation->open(first)));
        // The outbox's own record of the failed send.
        EXPECT_EQ(creation->failure(), c.failure);
        EXPECT_FALSE(creation->acceptedRequest());
        const auto journal = runTask(outbox->journal());
        // The journal is looked up by the operation id as lower-case text, so the id has to be
        // converted the same way here.
        const bool queued = journal.pendingOperation(KestraneFoundation::lowerUUIDString(first.operationId)) != nullptr;
        if (c.kept) {
            EXPECT_EQ(creation->pendingRequest(), first);
            EXPECT_TRUE(queued);
        } else {
            EXPECT_FALSE(creation->pendingRequest());
            EXPECT_FALSE(queued) << "a create that failed for good leaves the outbox";
        }

        // The user tries again; the model builds a new request with new ids.
        const CreateLivingCaptureRequest second = request(QStringLiteral("Second %1").arg(c.status));
        const std::optional<CreateLivingCaptureResponse> answer = runTask(creation->open(second));
        ASSERT_TRUE(answer);
        // The request that really went out, which after a transient failure is not the one passed
        // to the second open().
        const CreateLivingCaptureRequest& sent = c.kept ? first : second;
        EXPECT_EQ(answer->captureId, sent.captureId);
        EXPECT_EQ(creation->acceptedRequest(), sent);
        EXPECT_FALSE(creation->failure());
        EXPECT_FALSE(creation->pendingRequest());
        EXPECT_EQ(captures(first.title), c.kept ? 1 : 0);
        EXPECT_EQ(captures(second.title), c.kept ? 0 : 1);
    }
}

// A create left in the journal outlives the objects that queued it and takes precedence over a new
// request.
TEST_F(IdleCaptureCreationTest, AfterARestartTheFirstCreatePendingInTheJournalGoesFirst)
{
    const CreateLivingCaptureRequest older = request(QStringLiteral("Queued before the restart"));
    const CreateLivingCaptureRequest newer = request(QStringLiteral("Queued second"));
    // The order of these two calls is the order in the journal, and the expectations below name
    // the first.
    runTask(outbox->enqueue(CaptureLifecycleCommand::Create{older}));
    runTask(outbox->enqueue(CaptureLifecycleCommand::Create{newer}));
    // Both old objects are invalidated before a second outbox opens the same journal, so that two
    // live ones do not work on it together.
    creation->invalidate();
    outbox->invalidate();

    // A new sign-in: a new outbox over the same journal, a new creation.
    outbox = openOutbox();
    creation = std::make_unique<IdleCaptureCreation>(outbox);
    const CreateLivingCaptureRequest fresh = request(QStringLiteral("Asked for now"));
    const std::optional<CreateLivingCaptureResponse> answer = runTask(creation->open(fresh));
    ASSERT_TRUE(answer);
    // The caller asked for `fresh` but is answered for `older`. Code that uses open() has to go by
    // the ids in the answer or by acceptedRequest(), not by the request it passed.
    EXPECT_EQ(answer->captureId, older.captureId);
    EXPECT_EQ(creation->acceptedRequest(), older);
    EXPECT_EQ(captures(older.title), 1);
    EXPECT_EQ(captures(fresh.title), 0);
}

// Two senders meet on one create. The attempt must not send it a second time, nor wait for the
// other sender; it ends as retryable, and the next one picks up the receipt.
TEST_F(IdleCaptureCreationTest, WhileAnotherFlushSendsTheCreateTheAttemptEndsRetryableAndTheNextFindsTheReceipt)
{
    // Another user of the outbox is sending the create, slowly.
    const CreateLivingCaptureRequest queued = request(QStringLiteral("Sent by a controller"));
    runTask(outbox->enqueue(CaptureLifecycleCommand::Create{queued}));
    const int before = createsArrived();
    holdCreates();
    // A QCoro task starts running when it is called, so the flush is under way from here on. The
    // task is kept so that the test can wait for its end later.
    QCoro::Task<void> otherFlush = outbox->flush(true);
    // Only once the create has arrived is it certain that the other flush is sending it when
    // open() is called.
    ASSERT_TRUE(createArrived(before));

    EXPECT_FALSE(runTask(creation->open(request(QStringLiteral("Not sent")))));
    EXPECT_EQ(creation->failure(), DocumentFailure::retryable) << "the pending create carries no failure";
    // The pending request is the one from the journal; the request passed to open() was not taken
    // up.
    EXPECT_EQ(creation->pendingRequest(), queued);

    releaseCreates();
    // The receipt is there only after the other flush has finished, so the next attempt has to
    // wait for this.
    runTask(std::move(otherFlush));
    const std::optional<CreateLivingCaptureResponse> answer = runTask(creation->open(request(QStringLiteral("Nor this"))));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->captureId, queued.captureId);
    EXPECT_EQ(creation->acceptedRequest(), queued);
    EXPECT_FALSE(creation->failure());
    // Exactly one capture shows that the second attempt used the receipt and did not send the
    // create again.
    EXPECT_EQ(captures(queued.title), 1);
    EXPECT_EQ(captures(QStringLiteral("Not sent")) + captures(QStringLiteral("Nor this")), 0);
}

TEST_F(IdleCaptureCreationTest, ACallWhileBusyIsRefusedAtOnceAndTheFirstGoesOn)
{
    const int before = createsArrived();
    holdCreates();
    const CreateLivingCaptureRequest first = request(QStringLiteral("First"));
    // open() runs up to its first suspension before it returns, so busy() is already true on the
    // next line, without a turn of the event loop.
    QCoro::Task<std::optional<CreateLivingCaptureResponse>> running = creation->open(first);
    ASSERT_TRUE(creation->busy());

    // Connected after the first attempt began, so these spies see only what the refused call
    // causes.
    QSignalSpy accepted(creation.get(), &IdleCaptureCreation::acceptedRequestChanged);
    QSignalSpy failure(creation.get(), &IdleCaptureCreation::failureChanged);
    QSignalSpy busy(creation.get(), &IdleCaptureCreation::busyChanged);
    QCoro::Task<std::optional<CreateLivingCaptureResponse>> refused = creation->open(request(QStringLiteral("Second")));
    // The refusal is complete when the call returns. Were it to wait, it could be mixed up with
    // the end of the first attempt.
    ASSERT_TRUE(refused.isReady());
    EXPECT_FALSE(runTask(std::move(refused)));
    // Counts cannot be negative, so a sum of zero means none of the three signals came: the
    // refused call leaves the state of the running one alone.
    EXPECT_EQ(accepted.count() + failure.count() + busy.count(), 0);

    ASSERT_TRUE(createArrived(before));
    releaseCreates();
    const auto answer = runTask(std::move(running));
    ASSERT_TRUE(answer);
    EXPECT_EQ(creation->acceptedRequest(), first);
    EXPECT_EQ(captures(QStringLiteral("Second")), 0);
}

// Builds up an accepted request, a failure and a kept request, then invalidates while the kept
// request is on its way, so that there is something of each kind to clear.
TEST_F(IdleCaptureCreationTest, InvalidatedMidAttemptItAnswersNothingAndSendsNothingMore)
{
    const CreateLivingCaptureRequest earlier = request(QStringLiteral("Earlier"));
    ASSERT_TRUE(runTask(creation->open(earlier)));
    failCreates(503);
    ASSERT_FALSE(runTask(creation->open(request(QStringLiteral("Refused")))));
    ASSERT_EQ(creation->failure(), DocumentFailure::retryable);

    // The kept request goes again and is answered only after the account
    // was torn down.
    const int before = createsArrived();
    holdCreates();
    QCoro::Task<std::optional<CreateLivingCaptureResponse>> running = creation->open(request(QStringLiteral("Unused")));
    QSignalSpy accepted(creation.get(), &IdleCaptureCreation::acceptedRequestChanged);
    QSignalSpy failure(creation.get(), &IdleCaptureCreation::failureChanged);
    // The create has to be at the service before the invalidation; otherwise this would not be the
    // case of an answer that comes too late.
    ASSERT_TRUE(createArrived(before));
    // Invalidate first, release second: the answer then meets a creation that has already been
    // shut down and must not be accepted.
    creation->invalidate();
    releaseCreates();
    EXPECT_FALSE(runTask(std::move(running)));
    EXPECT_FALSE(creation->busy());
    EXPECT_FALSE(creation->acceptedRequest());
    EXPECT_FALSE(creation->failure());
    // One change each, from clearing the accepted "Earlier" and the retryable failure. The late
    // answer adds none, or the counts would be 2.
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(failure.count(), 1);

    // From now on nothing is queued or sent.
    const CreateLivingCaptureRequest later = request(QStringLiteral("After the sign-out"));
    QCoro::Task<std::optional<CreateLivingCaptureResponse>> refused = creation->open(later);
    // After the invalidation a call ends at once, before anything is written to the journal, as
    // the lookup below confirms.
    ASSERT_TRUE(refused.isReady());
    EXPECT_FALSE(runTask(std::move(refused)));
    const auto journal = runTask(outbox->journal());
    EXPECT_FALSE(journal.pendingOperation(KestraneFoundation::lowerUUIDString(later.operationId)));
    EXPECT_EQ(captures(later.title), 0);
}

TEST_F(IdleCaptureCreationTest, ACreationDroppedMidAttemptEndsItQuietly)
{
    // The domain drops the creation at a sign-out while the outbox still sends.
    holdCreates();
    // There is no wait for the create to arrive, so the teardown may come before or after it
    // reaches the service. The task must end empty either way.
    QCoro::Task<std::optional<CreateLivingCaptureResponse>> running = creation->open(request(QStringLiteral("Dropped")));
    creation->invalidate();
    // The attempt's coroutine is still suspended when its creation is destroyed, so whatever it
    // does on resuming must not touch the creation's members.
    creation.reset();
    // A create that reached the service is answered only after the creation is gone.
    releaseCreates();
    EXPECT_FALSE(runTask(std::move(running)));
}

// Cancelling is not an outcome of its own: the failure and the kept request from the attempt
// before must stand as if the cancelled one had not run.
TEST_F(IdleCaptureCreationTest, ACancelledAttemptKeepsTheLastFailureAndTheKeptRequest)
{
    failCreates(503);
    const CreateLivingCaptureRequest kept = request(QStringLiteral("Kept"));
    ASSERT_FALSE(runTask(creation->open(kept)));
    ASSERT_EQ(creation->failure(), DocumentFailure::retryable);

    // Cancelled while its create waits for an answer that never comes.
    const int before = createsArrived();
    // This hold is not released in the test, so only the stop request can end the attempt.
    holdCreates();
    std::stop_source stop;
    // Connected before open(), so a failure cleared at the start and set again at the end would
    // show up here as well.
    QSignalSpy failure(creation.get(), &IdleCaptureCreation::failureChanged);
    QCoro::Task<std::optional<CreateLivingCaptureResponse>> running =
        creation->open(request(QStringLiteral("New")), KestraneFoundation::RequestContext{stop.get_token(), account});
    ASSERT_TRUE(createArrived(before));
    stop.request_stop();
    EXPECT_FALSE(runTask(std::move(running)));
    EXPECT_FALSE(creation->busy());
    EXPECT_EQ(creation->failure(), DocumentFailure::retryable);
    EXPECT_EQ(failure.count(), 0);
    // Still `kept` and not "New": the cancelled attempt was sending the older request, which stays
    // queued for the next one.
    EXPECT_EQ(creation->pendingRequest(), kept);
    EXPECT_FALSE(creation->acceptedRequest());
}

// The failure here comes from the outbox refusing the command, not from an answer of the service.
// It must end as final, since repeating the same request would collide again.
TEST_F(IdleCaptureCreationTest, AnOutboxErrorThatWillNotCureIsClassifiedAndTheNextRequestGoes)
{
    // A command of another kind already holds the create's operation id.
    const CreateLivingCaptureRequest colliding = request(QStringLiteral("Colliding"));
    KestraneDocuments::BeginRecordingSessionRequest begin;
    // This request carries its ids as text. The lower-case form is what makes it equal to the id
    // the create is filed under.
    begin.operationId = KestraneFoundation::lowerUUIDString(colliding.operationId);
    begin.clientSessionId = KestraneFoundation::lowerUUIDString(QUuid::createUuid());
    begin.recordedAt = QStringLiteral("2026-01-01T12:00:00Z");
    begin.sourceDevice = QStringLiteral("macos");
    runTask(outbox->enqueue(CaptureLifecycleCommand::Begin{QUuid::createUuid(), begin}));

    EXPECT_FALSE(runTask(creation->open(colliding)));
    EXPECT_EQ(creation->failure(), DocumentFailure::invalid);
    // A request that can never be queued must not be kept, or every later attempt would run into
    // the same collision.
    EXPECT_FALSE(creation->pendingRequest());
    EXPECT_FALSE(creation->busy());
    EXPECT_EQ(captures(colliding.title), 0);
    // The other command keeps its operation id in the outbox.
    const auto journal = runTask(outbox->journal());
    // Shows that the refused create neither replaced nor removed the command that held the id
    // first.
    const auto* other = journal.pendingOperation(begin.operationId);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->command.as<CaptureLifecycleCommand::Begin>());

    // The next attempt sends its own request.
    const CreateLivingCaptureRequest next = request(QStringLiteral("After the collision"));
    // The other command was still queued when this attempt began, so a pending command of another
    // kind does not hold up a create.
    const std::optional<CreateLivingCaptureResponse> answer = runTask(creation->open(next));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->captureId, next.captureId);
    EXPECT_EQ(captures(next.title), 1);
}
