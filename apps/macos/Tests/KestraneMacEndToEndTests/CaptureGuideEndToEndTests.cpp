// The capture guide engine against the built kestrane-local-service: the
// real API client, event stream, file repository and coordinator, over real
// HTTP and server-sent events.
#include <KestraneMacTestSupport/APITestSupport.h>
#include <KestraneMacTestSupport/CaptureGuidePlayerTestSupport.h>
#include <KestraneMacTestSupport/CaptureGuideTestSupport.h>

#include <KestraneMac/Capture/CaptureGuideCoordinator.h>
#include <KestraneMac/Capture/CaptureGuideEngine.h>
#include <KestraneMac/Capture/CaptureGuideSourcePlayback.h>
#include <KestraneMac/Models/CaptureGuideMutation.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>
#include <KestraneMac/Persistence/CaptureGuideRepository.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideAddNoteSheet.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideDocumentSection.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideHiddenPopover.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorPane.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorState.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuidePhotoThumbnail.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideRow.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideSourceViews.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/BuildSettings.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/EventTimeout.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace KestraneMacTests {

using namespace KestraneMac;
using KestraneTestSupport::runTask;
using Connection = CaptureGuideViewModel::Connection;
using Access = CaptureGuideViewModel::Access;

namespace {

// Back-off waits are recorded and last a twentieth of their time, so retries
// keep their order and pace without holding the test; a highlight lasts its
// real time.
QCoro::Task<void> captureGuideEndToEndSleep(std::shared_ptr<std::vector<std::chrono::milliseconds>> backoffs,
                                           std::chrono::milliseconds duration, std::stop_token stop)
{
    // The full length is recorded before the division, so tests can compare an entry with the
    // coordinator's own delay: a wait of 2000 ms is stored as 2000 and sleeps 100 ms. The
    // highlight is told apart by its value alone, so a back-off of exactly that length would be
    // neither recorded nor shortened.
    if (duration != CaptureGuideCoordinator::highlightDuration) {
        backoffs->push_back(duration);
        duration /= 20;
    }
    auto sleeping = KestraneFoundation::sleepFor(duration, std::move(stop));
    co_await std::move(sleeping);
}

// Gives a test its own service process on a temporary folder, a signed-in client, one new capture
// and an activated coordinator. The coordinator reaches the service through the same client that
// tests use directly, either to act as another device or to read what the service holds.
class CaptureGuideEndToEnd : public ::testing::Test {
protected:
    // The steps depend on each other: the client takes the address of the started service, the
    // login its password, the account identifier the session, and the capture and the activation a
    // signed-in account. A failed assertion ends SetUp early, and GoogleTest then skips the test
    // body but still runs TearDown.
    void SetUp() override
    {
        service = localService(data.path(), {{QStringLiteral("KESTRANE_LOCAL_GUIDE_HEARTBEAT_MS"), QStringLiteral("200")}});
        ASSERT_TRUE(service->start());
        client = std::make_unique<KestraneAPIClient>(service->url(), store, &network, APIClientMetadata{});
        runTask(client->login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        // An absent identifier becomes an empty string, so the assertion below catches both cases
        // before anything is activated for a nameless account.
        account = runTask(client->accountIdentifier()).value_or(QString());
        ASSERT_FALSE(account.isEmpty());
        capture = createCapture();
        coordinator = makeCoordinator();
        runTask(coordinator->activate(account));
    }
    void TearDown() override
    {
        // The coordinator is null here if SetUp stopped at an assertion. Otherwise its work is
        // ended and awaited before it is destroyed, and the credentials are cleared last, once it
        // can no longer need them.
        if (coordinator)
            runTask(coordinator->invalidate());
        coordinator.reset();
        clearTestKeychain(*store);
    }

    std::unique_ptr<CaptureGuideCoordinator> makeCoordinator()
    {
        // Each call builds a new coordinator over the same repository, client, player and back-off
        // list, so a second one can pick up what the first one stored. The sleep callback copies
        // the shared pointer and keeps the list alive by itself. The constant 0.8 makes the delays
        // predictable: a test expects exactly connectionDelay(0, 0.8).
        return std::make_unique<CaptureGuideCoordinator>(repository, client.get(), CaptureGuideEventStream::live(client.get(), &network),
                                                         &playback,
                                                         [backoffs = backoffs](std::chrono::milliseconds duration, std::stop_token stop) {
                                                             return captureGuideEndToEndSleep(backoffs, duration, std::move(stop));
                                                         },
                                                         [] { return 0.8; });
    }

    // A capture of the signed-in account, in upper case as the lifecycle gives it.
    QString createCapture()
    {
        // The service reports this id in lower case, so tests use capture.toLower() when they
        // compare a snapshot's captureId or name the event stream's path.
        const QString id = KestraneFoundation::upperUUIDString(KestraneFoundation::makeUUID());
        KestraneFoundation::Json body{{"operationId", KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID()).toStdString()},
                                      {"captureId", id.toStdString()},
                                      {"title", "Site walk"}};
        APIRequestOptions options;
        runTask(client->requestData(QStringLiteral("/api/v4/captures"), "POST", KestraneFoundation::serializeJSON(body), options));
        return id;
    }

    // What the service holds now.
    CaptureGuideSnapshot serviceGuide() { return runTask(client->captureGuide(capture)); }

    // Returns a copy. An unknown id records a failure and yields a default item, so the test runs
    // on to its other checks. Inside a polled condition that failure would be added on each poll,
    // so poll only for items the guide is known to hold.
    CaptureGuideItem item(const CaptureGuideSnapshot& snapshot, const QString& id)
    {
        for (const auto& i : snapshot.items()) {
            if (i.id == id)
                return i;
        }
        ADD_FAILURE() << "no item " << id.toStdString();
        return {};
    }

    // Drives the service's own test switches. The request carries no authorization, so it also
    // works while nobody is signed in: the reader test calls it between making a client and
    // logging in.
    void localControl(const QString& path, const KestraneFoundation::Json& body)
    {
        APIRequestOptions options = APIRequestOptions().withoutAuthorization();
        runTask(client->requestData(path, "POST", KestraneFoundation::serializeJSON(body), options));
    }

    // Polls while Qt events are processed, which lets the coordinator's tasks and the network make
    // progress on this thread. A condition that already holds returns at once, so it must describe
    // the new state and not one left from an earlier step. Conditions may send requests
    // themselves, as those that call serviceGuide() do.
    static bool eventually(const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        return QTest::qWaitFor(condition, timeoutMs);
    }

    KestraneTestSupport::TemporaryFolder data;
    KestraneTestSupport::TemporaryFolder files;
    std::unique_ptr<LocalServiceProcess> service;
    QNetworkAccessManager network;
    std::shared_ptr<CredentialStore> store = makeTestCredentialStore();
    std::unique_ptr<KestraneAPIClient> client;
    QString account;
    QString capture;
    std::shared_ptr<CaptureGuideFileRepository> repository =
        std::make_shared<CaptureGuideFileRepository>(files.path(), QStringLiteral("Kestrane Dev"));
    CaptureGuideFakePlayer::Log playerLog;
    // Stands in for real audio output: each player made is counted and its address noted in the
    // one log of the fixture, so a test can check how many players were made and what the last one
    // was asked to play.
    CaptureGuideSourcePlayback playback{[this](const QUrl& url) {
        ++playerLog.created;
        playerLog.url = url;
        return std::make_unique<CaptureGuideFakePlayer>(playerLog);
    }};
    // Declared after the client, network, repository and playback that it works with. Members are
    // destroyed in reverse order, so the coordinator goes first even where TearDown did not reset
    // it.
    std::unique_ptr<CaptureGuideCoordinator> coordinator;
    std::shared_ptr<std::vector<std::chrono::milliseconds>> backoffs =
        std::make_shared<std::vector<std::chrono::milliseconds>>();
};

} // namespace

// Takes one capture through following, a change from elsewhere, three offline edits and their
// delivery. The model's projection shows what the user sees, serviceGuide() what was really
// accepted; comparing the two at each stage tells a queued edit from a delivered one.
TEST_F(CaptureGuideEndToEnd, FollowsTheServiceAndDeliversOfflineEditsInOrder)
{
    // The repository's folder is new, so there is nothing to restore yet. The sign-in test expects
    // true from the same call once a snapshot has been stored.
    EXPECT_FALSE(runTask(coordinator->restoreCached(capture)));
    // Holding a lease makes the coordinator connect and follow the capture. It is released at the
    // end of the test.
    const QUuid lease = coordinator->lease(capture);
    auto* model = coordinator->model(capture);
    ASSERT_TRUE(eventually([&] { return model->connection() == Connection::connected && model->hasLoadedFromServer(); }));
    EXPECT_EQ(model->access(), Access::owner);
    EXPECT_EQ(model->projection().snapshot.sections.size(), 5u);
    EXPECT_EQ(model->projection().snapshot.captureId, capture.toLower());

    // A change made elsewhere arrives over the stream and is highlighted.
    CaptureGuideMutation elsewhere = captureGuideTestMutation(QStringLiteral("elsewhere-1"), capture, CaptureGuideMutationAction::hide,
                                                              QStringLiteral("question-1"));
    // Sent straight through the client, past the coordinator's queue, so the model can't know of
    // the hide until it hears of it from the service.
    runTask(client->applyCaptureGuideMutation(elsewhere));
    ASSERT_TRUE(eventually([&] { return item(model->projection().snapshot, QStringLiteral("question-1")).hidden; }));
    EXPECT_TRUE(model->hasLoadedFromServer());

    // Offline: an answer, a hide and a note show at once and stay queued.
    coordinator->setOnline(false);
    EXPECT_EQ(model->connection(), Connection::offline);
    // Offline is a state of the coordinator alone. The client still reaches the service, which is
    // how this baseline and the check that nothing was sent can be read.
    const std::int64_t before = serviceGuide().revision;
    coordinator->respond(capture, item(model->projection().snapshot, QStringLiteral("risk-1")),
                         CaptureGuideResponse::singleSelect(QStringLiteral("high")));
    coordinator->hide(capture, QStringLiteral("observation-1"));
    // respond and hide return before their work is done. Waiting until no command is left puts
    // both in the queue ahead of the note, and the delivery order checked in the log below relies
    // on that.
    ASSERT_TRUE(eventually([&] { return coordinator->commandCount() == 0; }));
    runTask(coordinator->addNote(capture, QStringLiteral(" Gate was locked "), std::nullopt, {}));
    const auto shown = model->projection();
    // Three edits give three pending operations, laid over the last snapshot of the service. The
    // note is shown with its outer spaces removed, in the section at index 4.
    EXPECT_EQ(shown.pendingOperationIDs.size(), 3u);
    EXPECT_EQ(item(shown.snapshot, QStringLiteral("risk-1")).component.selectedOptionId, QStringLiteral("high"));
    EXPECT_TRUE(item(shown.snapshot, QStringLiteral("observation-1")).hidden);
    EXPECT_EQ(shown.snapshot.sections[4].items.at(0).title, QStringLiteral("Gate was locked"));
    EXPECT_EQ(serviceGuide().revision, before);

    // Online: delivered head first, each under its own operation id.
    coordinator->setOnline(true);
    // An empty queue alone isn't enough, as the flush may still be finishing. Both conditions
    // together mean that the revision and the log read next are settled.
    ASSERT_TRUE(eventually([&] { return model->projection().pendingOperationIDs.empty() && !coordinator->hasFlush(capture); }));
    const auto delivered = serviceGuide();
    // Each accepted edit raises the revision by one: if it was 7 before, the answer, the hide and
    // the note make it 10. An edit applied twice would give a higher number.
    EXPECT_EQ(delivered.revision, before + 3);
    EXPECT_EQ(item(delivered, QStringLiteral("risk-1")).component.selectedOptionId, QStringLiteral("high"));
    EXPECT_EQ(item(delivered, QStringLiteral("risk-1")).answerOrigin, QStringLiteral("user"));
    EXPECT_TRUE(item(delivered, QStringLiteral("observation-1")).hidden);
    ASSERT_EQ(delivered.sections[4].items.size(), 1u);
    EXPECT_EQ(delivered.sections[4].items[0].title, QStringLiteral("Gate was locked"));
    const QByteArray log = service->log();
    // indexOf gives -1 for text that isn't found. As answer must be at least 0 and the positions
    // must rise strictly, the single check below proves both that all three requests succeeded and
    // that they went out in order.
    const qsizetype answer = log.indexOf("/guide/items/risk-1/response status=200");
    const qsizetype hide = log.indexOf("/guide/items/observation-1/dismiss status=200");
    // Matches only the route that adds an item: the answer and the hide have an item id after
    // "/guide/items", so their log entries don't contain this text.
    const qsizetype note = log.lastIndexOf("/guide/items status=200");
    EXPECT_TRUE(answer >= 0 && answer < hide && hide < note) << log.toStdString();
    // Going online also starts the connection again. The whole snapshots are compared only after
    // it is up, when the model should hold exactly what the service does.
    ASSERT_TRUE(eventually([&] { return model->connection() == Connection::connected; }));
    EXPECT_EQ(model->projection().snapshot, delivered);
    coordinator->release(lease);
}

// Makes the coordinator answer from an outdated snapshot. The lease is released, another device
// answers "low", and the user's "medium" is then sent on the basis of the older answer, which the
// service refuses as a conflict. The answer must survive that refusal and win once the user
// chooses to keep it.
TEST_F(CaptureGuideEndToEnd, AStaleAnswerBecomesAConflictThatIsKept)
{
    const QUuid lease = coordinator->lease(capture);
    auto* model = coordinator->model(capture);
    ASSERT_TRUE(eventually([&] { return model->connection() == Connection::connected; }));
    // Without a lease the stored snapshot stays as it was while another
    // device answers the same item.
    coordinator->release(lease);
    // Read before the other device answers, so that a later revision in the model proves that the
    // coordinator took in a newer snapshot.
    const auto current = serviceGuide();
    auto other = captureGuideTestMutation(QStringLiteral("other-device"), capture, CaptureGuideMutationAction::respond, QStringLiteral("risk-1"));
    other.response = CaptureGuideResponse::singleSelect(QStringLiteral("low"));
    other.definitionRevision = 1;
    runTask(client->applyCaptureGuideMutation(other));

    // The item comes from the model, not from the service, and so still describes the state before
    // the other device's answer. An item read through serviceGuide() would be current and cause no
    // conflict.
    coordinator->respond(capture, item(model->projection().snapshot, QStringLiteral("risk-1")),
                         CaptureGuideResponse::singleSelect(QStringLiteral("medium")));
    ASSERT_TRUE(eventually([&] { return !model->projection().conflictedResponses.empty() && !coordinator->hasFlush(capture); }));
    // The user's answer stays shown over the service's current snapshot.
    EXPECT_EQ(item(model->projection().snapshot, QStringLiteral("risk-1")).component.selectedOptionId, QStringLiteral("medium"));
    // No lease is held, so the stream doesn't bring this newer snapshot; the coordinator took it
    // in while it dealt with the refused answer.
    EXPECT_GT(model->projection().snapshot.revision, current.revision);
    EXPECT_EQ(item(serviceGuide(), QStringLiteral("risk-1")).component.selectedOptionId, QStringLiteral("low"));
    // Read from the repository instead of the model: the refused answer must remain stored, as a
    // single entry marked as a conflict, until the user decides about it.
    const auto queue = runTask(repository->pendingMutations(capture));
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].failureClass, CaptureGuideFailureClass::conflict);

    // Sends the kept answer again, now against the current state, so this time it is accepted and
    // leaves the queue.
    coordinator->keepConflictedAnswer(capture, QStringLiteral("risk-1"));
    ASSERT_TRUE(eventually([&] { return model->projection().pendingOperationIDs.empty() && !coordinator->hasFlush(capture); }));
    const auto kept = item(serviceGuide(), QStringLiteral("risk-1"));
    EXPECT_EQ(kept.component.selectedOptionId, QStringLiteral("medium"));
    // Two answers were accepted for this item, the other device's "low" and the kept "medium". The
    // refused attempt in between didn't count.
    EXPECT_EQ(kept.answerRevision, 2);
}

// Queues a hide while offline, replaces the coordinator, and checks that the new one shows the
// hide from storage before it has contacted the service, then delivers it.
TEST_F(CaptureGuideEndToEnd, QueueAndSnapshotComeBackAfterSignOutAndSignIn)
{
    coordinator->lease(capture);
    auto* model = coordinator->model(capture);
    ASSERT_TRUE(eventually([&] { return model->connection() == Connection::connected; }));
    coordinator->setOnline(false);
    coordinator->hide(capture, QStringLiteral("decision-1"));
    // The hide must be in the queue before the coordinator is invalidated, or the next one might
    // have nothing to restore.
    ASSERT_TRUE(eventually([&] { return model->projection().pendingOperationIDs.size() == 1; }));

    runTask(coordinator->invalidate());
    coordinator.reset();
    coordinator = makeCoordinator();
    runTask(coordinator->activate(account));
    EXPECT_TRUE(runTask(coordinator->restoreCached(capture)));
    // The earlier model pointer came from the coordinator that is gone and must not be used again,
    // so the model is asked for anew.
    auto* restored = coordinator->model(capture);
    EXPECT_TRUE(restored->projection().hasServerSnapshot);
    EXPECT_EQ(restored->access(), Access::owner);
    EXPECT_TRUE(item(restored->projection().snapshot, QStringLiteral("decision-1")).hidden);
    // The service still shows the item, which proves that the hidden state above comes from the
    // restored queue and not from the stored snapshot.
    EXPECT_FALSE(item(serviceGuide(), QStringLiteral("decision-1")).hidden);

    // setOnline(false) was called on the old coordinator only. The new one starts online, so
    // taking a lease is enough to connect and send the restored hide.
    coordinator->lease(capture);
    ASSERT_TRUE(eventually([&] { return restored->projection().pendingOperationIDs.empty() && !coordinator->hasFlush(capture); }));
    EXPECT_TRUE(item(serviceGuide(), QStringLiteral("decision-1")).hidden);
}

// Covers the service's less common answers on one capture: a refused and a dropped stream, a
// repeated evaluation, audio sources with and without an address, and unknown ids.
TEST_F(CaptureGuideEndToEnd, StreamFailuresReadersAndSources)
{
    // A first 401 renews the session; a wrong type and a dropped stream reconnect.
    localControl(QStringLiteral("/__local/failures"), {{"method", "GET"}, {"path", ("/api/v4/captures/" + capture.toLower() + "/events").toStdString()}, {"status", 401}});
    // The lease is taken after the failure has been set up, so that the first request for the
    // event stream is the one that meets the 401.
    coordinator->lease(capture);
    auto* model = coordinator->model(capture);
    ASSERT_TRUE(eventually([&] { return model->connection() == Connection::connected; }));
    QByteArray log;
    // The condition keeps the log text that satisfied it, so the check for the earlier 401 reads
    // the same text instead of fetching it again.
    ASSERT_TRUE(eventually([&] { return (log = service->log()).contains("/events status=200"); }));
    EXPECT_TRUE(log.contains("/events status=401"));
    // Earlier waits may already be in the list. Counting them first lets the test recognise the
    // wait that the drop causes.
    const std::size_t waited = backoffs->size();
    localControl(QStringLiteral("/__local/capture-guides/") + capture + QStringLiteral("/drop-streams"), KestraneFoundation::Json::object());
    // The drop is noticed: the reader waits its first back-off and connects again.
    ASSERT_TRUE(eventually([&] { return backoffs->size() > waited; }));
    // The list holds unshortened delays, so the entry can be compared directly with the delay for
    // attempt 0 at the fixture's fixed 0.8.
    EXPECT_EQ(backoffs->back(), CaptureGuideCoordinator::connectionDelay(0, 0.8));
    ASSERT_TRUE(eventually([&] { return model->connection() == Connection::connected; }));

    // The evaluation adds an observation; duplicates of an operation get the first receipt.
    const auto first = runTask(client->requestCaptureGuideEvaluation(capture, QStringLiteral("pause"), QStringLiteral("eval-1")));
    const auto again = runTask(client->requestCaptureGuideEvaluation(capture, QStringLiteral("pause"), QStringLiteral("eval-1")));
    // Equal snapshots show that the repeated "eval-1" returned the first result and didn't
    // evaluate the guide a second time.
    EXPECT_EQ(first.snapshot, again.snapshot);
    EXPECT_EQ(first.snapshot.evaluation.trigger, QStringLiteral("pause"));
    ASSERT_TRUE(eventually([&] { return model->projection().snapshot.revision == first.snapshot.revision; }));

    // Sources: a loopback WAV address, or the reasons the audio is not there.
    auto source = runTask(client->captureGuideSource(capture, QStringLiteral("transcript"), QStringLiteral("transcript-0-500")));
    ASSERT_TRUE(source.url);
    EXPECT_TRUE(CaptureGuideSourcePlayback::isUsableAudioURL(QUrl(*source.url)));
    EXPECT_EQ(source.expiresInSeconds, 300);
    // Fetched with the plain network manager, without the client's session, so the address must
    // work by itself. The caller owns the reply: its bytes are read first, then it is handed to
    // deleteLater.
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(*source.url)));
    runTask(KestraneFoundation::awaitReply(reply));
    const QByteArray wav = reply->readAll();
    reply->deleteLater();
    EXPECT_TRUE(wav.startsWith("RIFF"));
    // A plain WAV header takes 44 bytes, and the 500 ms named in the source id give 500 × 96 =
    // 48000 bytes of audio, so 48044 in all.
    EXPECT_EQ(wav.size(), 44 + 500 * 96);
    localControl(QStringLiteral("/__local/capture-guides/") + capture, {{"sourcesNotReady", true}});
    EXPECT_EQ(runTask(client->captureGuideSource(capture, QStringLiteral("transcript"), QStringLiteral("transcript-0-500"))).unavailableReason,
              QStringLiteral("not_ready"));
    // The earlier sourcesNotReady switch isn't withdrawn here, yet the reason given is now the
    // recording that wasn't retained.
    localControl(QStringLiteral("/__local/capture-guides/") + capture, {{"recordingRetained", false}});
    source = runTask(client->captureGuideSource(capture, QStringLiteral("transcript"), QStringLiteral("transcript-0-500")));
    EXPECT_EQ(source.unavailableReason, QStringLiteral("recording_not_retained"));
    EXPECT_FALSE(source.url);

    // Unknown captures and items are 404; a reader's change is 403.
    try {
        // The call has to throw. ADD_FAILURE on the next line is reached only if it returns
        // normally, which would otherwise pass unnoticed.
        runTask(client->captureGuide(KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID())));
        ADD_FAILURE();
    } catch (const KestraneAPIError& error) {
        EXPECT_EQ(error.statusCode(), 404);
    }
    auto unknownItem = captureGuideTestMutation(QStringLiteral("x-1"), capture, CaptureGuideMutationAction::hide, QStringLiteral("nope"));
    try {
        runTask(client->applyCaptureGuideMutation(unknownItem));
        ADD_FAILURE();
    } catch (const KestraneAPIError& error) {
        EXPECT_EQ(error.statusCode(), 404);
    }
}

namespace {

// Finds the row that is on screen: hidden rows are passed over, and null means that the item isn't
// listed. The polled conditions look it up afresh, so they don't depend on a row that has since
// been replaced.
CaptureGuideRow* endToEndRow(QWidget* block, const QString& itemID)
{
    for (auto* row : block->findChildren<CaptureGuideRow*>())
        if (row->itemID() == itemID && row->isVisible())
            return row;
    return nullptr;
}

// Finds a visible widget by object name at any depth. Null means "not shown", which is how the
// tests check that a banner has gone or never appeared.
template <class T = QWidget>
T* endToEndChild(QWidget* root, const QString& name)
{
    for (T* widget : root->findChildren<T*>(name))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

// Encodes a real 64 by 48 PNG in memory, because the thumbnail must be able to decode it before it
// reports that it shows an image.
QByteArray endToEndPhoto()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(0x44, 0x66, 0x88));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Works the guide through its widgets, with clicks and menu actions, and checks each change twice:
// in what the block shows and in what the service holds. The steps build on each other; the
// conflict, for example, needs the "Medium" answer given at the start.
TEST_F(CaptureGuideEndToEnd, TheLiveNotesBlockFollowsTheGuideAndItsChangesReachTheService)
{
    playback.setPermission([] { return KestraneDocuments::RecordingPlaybackPermission{true, 1}; });
    CaptureGuideViewEnvironment environment;
    environment.coordinator = coordinator.get();
    environment.playback = &playback;
    environment.canPlayRecordings = [] { return true; };
    environment.loadImage = CaptureGuideViewEnvironment::networkImages();
    CaptureGuideInspectorState inspector;
    // The window owns the block. Locals are destroyed in reverse order, so the widgets go before
    // the inspector state and the environment they were given.
    QWidget window;
    window.resize(760, 900);
    auto* layout = new QVBoxLayout(&window);
    auto* block = new CaptureGuideDocumentSection(environment, capture, &inspector, &window);
    layout->addWidget(block);
    window.show();
    ASSERT_TRUE(eventually([&] { return endToEndRow(block, QStringLiteral("risk-1")) != nullptr; }));
    // Nothing in this test takes a lease itself, so the count shows that the visible block holds
    // one.
    EXPECT_EQ(coordinator->leaseCount(capture), 1u);

    // An answer shows at once and reaches the service.
    auto options = endToEndRow(block, QStringLiteral("risk-1"))->findChildren<QAbstractButton*>(QStringLiteral("captureGuideOption"));
    // Guards the index used next: options[1] must exist, and the value expected below shows that
    // it is "Medium".
    ASSERT_EQ(options.size(), 3);
    QTest::mouseClick(options[1], Qt::LeftButton);
    EXPECT_TRUE(eventually([&] {
        return endToEndRow(block, QStringLiteral("risk-1"))->property("accessibilityValue").toString() == QStringLiteral("Answered: Medium");
    }, KestraneTestSupport::eventTimeoutMs));
    ASSERT_TRUE(eventually([&] { return item(serviceGuide(), QStringLiteral("risk-1")).component.selectedOptionId == QStringLiteral("medium"); }));

    // A hide leaves the list and reaches the service; the popover restores it.
    std::unique_ptr<QMenu> menu(endToEndRow(block, QStringLiteral("observation-1"))->makeContextMenu(nullptr));
    menu->findChild<QAction*>(QStringLiteral("captureGuideRow.menu.hide"))->trigger();
    ASSERT_TRUE(eventually([&] { return endToEndRow(block, QStringLiteral("observation-1")) == nullptr; }, KestraneTestSupport::eventTimeoutMs));
    ASSERT_TRUE(eventually([&] { return item(serviceGuide(), QStringLiteral("observation-1")).hidden; }));
    block->setShowsHiddenList(true);
    CaptureGuideHiddenPopover* popover = block->hiddenPopover();
    ASSERT_TRUE(popover);
    // observation-1 is the one item hidden here, so restoring it leaves the popover with its empty
    // message.
    QTest::mouseClick(endToEndChild(popover, QStringLiteral("captureGuideHidden.restore")), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return endToEndChild(popover, QStringLiteral("captureGuideHidden.empty")) != nullptr; }));
    ASSERT_TRUE(eventually([&] { return !item(serviceGuide(), QStringLiteral("observation-1")).hidden; }));
    block->setShowsHiddenList(false);

    // A note from the sheet shows at once and reaches the service.
    block->setAddingNote(true);
    CaptureGuideAddNoteSheet* sheet = block->addNoteSheet();
    sheet->findChild<QPlainTextEdit*>(QStringLiteral("captureGuideAddNote.text"))->setPlainText(QStringLiteral("Check the west gate"));
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("captureGuideAddNote.save")), Qt::LeftButton);
    // Saving closes the sheet, so its pointer isn't used after this wait.
    ASSERT_TRUE(eventually([&] { return !block->isAddingNote(); }));
    const auto hasNote = [](const CaptureGuideSnapshot& snapshot) {
        const auto items = snapshot.items();
        return std::any_of(items.begin(), items.end(), [](const CaptureGuideItem& i) {
            return i.origin == QStringLiteral("user") && i.title == QStringLiteral("Check the west gate");
        });
    };
    // Checked without waiting: by the time the sheet has closed, the note must already be in the
    // projection. Only its way to the service is waited for.
    EXPECT_TRUE(hasNote(block->model()->projection().snapshot));
    ASSERT_TRUE(eventually([&] { return hasNote(serviceGuide()); }));

    // A stale answer: another device answered while this block was away.
    block->hide();
    // Hiding the block gives up its lease, so the other device's answer below doesn't reach its
    // snapshot. The conflict depends on this.
    EXPECT_EQ(coordinator->leaseCount(capture), 0u);
    auto other = captureGuideTestMutation(QStringLiteral("other-device"), capture, CaptureGuideMutationAction::respond, QStringLiteral("risk-1"));
    other.response = CaptureGuideResponse::singleSelect(QStringLiteral("low"));
    other.definitionRevision = 1;
    // This item was already answered "Medium" above. The other device therefore names the current
    // answer revision, so that its own answer is accepted and the block's becomes the stale one.
    other.expectedAnswerRevision = item(serviceGuide(), QStringLiteral("risk-1")).answerRevision;
    runTask(client->applyCaptureGuideMutation(other));
    coordinator->respond(capture, item(block->model()->projection().snapshot, QStringLiteral("risk-1")),
                         CaptureGuideResponse::singleSelect(QStringLiteral("high")));
    ASSERT_TRUE(eventually([&] { return !block->model()->projection().conflictedResponses.empty() && !coordinator->hasFlush(capture); }));
    block->show();
    ASSERT_TRUE(eventually([&] { return endToEndChild(block, QStringLiteral("captureGuide.conflictBanner")) != nullptr; }));
    // A conflict is shown as a question to the user and not as a failed change, so the two banners
    // must not appear together.
    EXPECT_FALSE(endToEndChild(block, QStringLiteral("captureGuide.failedBanner")));
    QTest::mouseClick(endToEndChild(block, QStringLiteral("captureGuide.keepAnswer")), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return item(serviceGuide(), QStringLiteral("risk-1")).component.selectedOptionId == QStringLiteral("high"); }));
    ASSERT_TRUE(eventually([&] { return endToEndChild(block, QStringLiteral("captureGuide.conflictBanner")) == nullptr; }));

    // An audio source plays through the shared player.
    CaptureGuideInspectorPane pane(environment, capture, &inspector, [] {}, 320);
    CaptureGuideItem heard = item(block->model()->projection().snapshot, QStringLiteral("question-1"));
    // Put together by hand and passed with the item, so the test doesn't depend on the evidence
    // the guide happens to hold. The service finds the audio by the source id.
    CaptureGuideEvidence transcript;
    transcript.id = QStringLiteral("e-1");
    transcript.sourceKind = QStringLiteral("transcript");
    transcript.sourceId = QStringLiteral("transcript-0-500");
    transcript.startMs = 0;
    transcript.sourceStatus = QStringLiteral("ready");
    inspector.setTarget(CaptureGuideInspectorTarget{heard, transcript});
    pane.show();
    ASSERT_TRUE(pane.audioView());
    auto* play = pane.audioView()->findChild<QPushButton*>(QStringLiteral("captureGuideAudio.play"));
    // A click on a disabled button has no effect, so the test waits until the pane allows playing.
    ASSERT_TRUE(eventually([&] { return play->isEnabled(); }));
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_EQ(playback.sourceID(), QStringLiteral("transcript-0-500"));
    // One click makes one player, and it is given the loopback address that the service handed
    // out.
    ASSERT_EQ(playerLog.created, 1);
    EXPECT_EQ(playerLog.url.host(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(playerLog.url.path().startsWith(QStringLiteral("/__local/capture-guide-audio/")));

    // A photo uploaded through the media route and attached to a note loads in the row.
    const QString artifactID = serviceGuide().artifactId;
    APIRequestOptions upload;
    upload.withHeader("Content-Type", "image/png");
    const QByteArray answer = runTask(client->requestData(QStringLiteral("/api/v3/artifacts/") + artifactID
                                                               + QStringLiteral("/media/upload?fileName=wall.png&mediaType=photo"),
                                                           "PUT", endToEndPhoto(), upload));
    // The upload has to come first: the note refers to the photo by the media id in this answer.
    const QString mediaID = QString::fromStdString(KestraneFoundation::parseJSON(answer).at("mediaId").get<std::string>());
    runTask(coordinator->addNote(capture, QStringLiteral("Crack by the wall"), std::nullopt, {mediaID}));
    CaptureGuidePhotoThumbnail* thumbnail = nullptr;
    // The pointer stays null until the note's row and its thumbnail exist. After that the wait
    // goes on until the photo has been loaded and decoded.
    ASSERT_TRUE(eventually([&] {
        for (auto* row : block->findChildren<CaptureGuideRow*>())
            if (row->isVisible() && row->inputs().item.title == QStringLiteral("Crack by the wall"))
                thumbnail = row->findChild<CaptureGuidePhotoThumbnail*>();
        return thumbnail && thumbnail->displayState() == QStringLiteral("image");
    }));
    EXPECT_EQ(thumbnail->imageURL()->path().left(16), QStringLiteral("/__objects/files"));
}

} // namespace KestraneMacTests

namespace KestraneMacTests {

// Checks only how the engine puts its parts together. No service is started and nobody signs in,
// so the client merely has to exist.
TEST(CaptureGuideEngine, BuildsTheCoordinatorUnderTheBuildsFolder)
{
    KestraneTestSupport::TemporaryFolder folder;
    QNetworkAccessManager network;
    auto store = makeTestCredentialStore();
    KestraneAPIClient client(QUrl(QStringLiteral("http://127.0.0.1:9")), store, &network, APIClientMetadata{});
    KestraneMac::CaptureGuideEngine engine(&client, &network, QString(), folder.path());
    // An empty bundle identifier leads to the "Kestrane Dev" folder, while the local build's
    // identifier below leads to "Kestrane Local". Under one parent folder, the two builds keep
    // their queues and snapshots apart.
    EXPECT_EQ(engine.repository()->rootPath(), folder.path() + QStringLiteral("/Kestrane Dev/CaptureGuides"));
    EXPECT_TRUE(engine.coordinator().isOnline());
    EXPECT_FALSE(engine.coordinator().accountID());
    // Compares addresses: the coordinator must use the engine's own player and not a second one.
    EXPECT_EQ(engine.coordinator().playback(), &engine.playback());
    // Nothing admitted: a settings change stops the player, which stays idle.
    engine.recordingPlaybackPermissionChanged(KestraneDocuments::RecordingPlaybackPermission::unrestricted());
    EXPECT_FALSE(engine.playback().sourceID());
    KestraneMac::CaptureGuideEngine local(&client, &network, QString::fromLatin1(KestraneFoundation::BuildSettings::localBundleIdentifier),
                                          folder.path());
    EXPECT_EQ(local.repository()->rootPath(), folder.path() + QStringLiteral("/Kestrane Local/CaptureGuides"));
}

} // namespace KestraneMacTests

namespace KestraneMacTests {

// A second account, made by copying the first one's entry (and so its
// password) in the service's settings, that the owner shares the capture with.
TEST_F(CaptureGuideEndToEnd, AReaderReadsButItsChangesAreRefused)
{
    // Read while the first service object still exists. The reader's entry is a copy of the first
    // account's, so the same password signs it in after the restart.
    const QString password = service->initialPassword();
    // The account is added while the service is stopped, and the new process starts on the same
    // data folder, so it knows both the reader and the capture made in SetUp.
    service->stop();
    ASSERT_TRUE(addLocalServiceAccount(data.path(), QStringLiteral("reader-1"), QStringLiteral("reader@kestrane.test")));
    service = localService(data.path(), {{QStringLiteral("KESTRANE_LOCAL_GUIDE_HEARTBEAT_MS"), QStringLiteral("200")}});
    ASSERT_TRUE(service->start());

    // The old coordinator holds a pointer to the client that is about to be replaced, so it must
    // be ended and destroyed first. Clearing the credentials then keeps the owner's session from
    // being used for the reader.
    runTask(coordinator->invalidate());
    coordinator.reset();
    clearTestKeychain(*store);
    client = std::make_unique<KestraneAPIClient>(service->url(), store, &network, APIClientMetadata{});
    localControl(QStringLiteral("/__local/capture-guides/") + capture, {{"reader", "reader-1"}});
    runTask(client->login(QStringLiteral("reader@kestrane.test"), password));
    coordinator = makeCoordinator();
    runTask(coordinator->activate(QStringLiteral("reader-1")));

    coordinator->lease(capture);
    auto* model = coordinator->model(capture);
    ASSERT_TRUE(eventually([&] { return model->connection() == Connection::connected && model->hasLoadedFromServer(); }));
    coordinator->hide(capture, QStringLiteral("observation-1"));
    ASSERT_TRUE(eventually([&] { return model->access() == Access::readOnly && model->projection().hasFailedMutation; }));
    const auto queue = runTask(repository->pendingMutations(capture));
    // The refused hide stays in the queue as terminal, unlike the conflict in the stale answer
    // test, which waits for a choice by the user.
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].failureClass, CaptureGuideFailureClass::terminal);
    EXPECT_FALSE(item(serviceGuide(), QStringLiteral("observation-1")).hidden);
    try {
        // Access is already known to be read-only here, so the note is refused with an error to
        // the caller instead of joining the queue.
        runTask(coordinator->addNote(capture, QStringLiteral("mine"), std::nullopt, {}));
        ADD_FAILURE();
    } catch (const CaptureGuideError& error) {
        EXPECT_EQ(error, CaptureGuideError::readOnly());
    }
    // A capture nobody shared with the reader does not exist for it.
    localControl(QStringLiteral("/__local/capture-guides/") + capture, {{"reader", nullptr}});
    try {
        runTask(client->captureGuide(capture));
        ADD_FAILURE();
    } catch (const KestraneAPIError& error) {
        EXPECT_EQ(error.statusCode(), 404);
    }
}

} // namespace KestraneMacTests
