// The artifact operations of the client against the built kestrane-local-service
// over real HTTP: uploads that resume after dropped connections and a restart,
// and the life of one artifact.
#include <KestraneMacTestSupport/APITestSupport.h>

#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Models/ArtifactResponses.h>
#include <KestraneMac/App/ArtifactShareCoordinator.h>
#include <KestraneMac/Models/ArtifactSharing.h>
#include <KestraneMac/Models/ArtifactUpdateRequests.h>
#include <KestraneMac/Models/LiveMeetingState.h>
#include <KestraneMac/Models/MultipartUpload.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/LiveMeetingStateSync.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneTestSupport/AudioFixtures.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkReply>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneFoundation;
using KestraneTestSupport::runTask;

namespace {

constexpr int partSize = 64 * 1024;

class ArtifactServiceEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = localService(data.path(), {{QStringLiteral("KESTRANE_LOCAL_MULTIPART_PART_SIZE"), QString::number(partSize)}});
        ASSERT_TRUE(service->start());
        connectClient();
        runTask(client->login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
    }
    ~ArtifactServiceEndToEnd() override { clearTestKeychain(*store); }

    void connectClient()
    {
        client = std::make_unique<KestraneAPIClient>(service->url(), store, &network, APIClientMetadata{QStringLiteral("1"), QStringLiteral("1")});
    }

    void restartService()
    {
        service->stop();
        service = localService(data.path(), {{QStringLiteral("KESTRANE_LOCAL_MULTIPART_PART_SIZE"), QString::number(partSize)}});
        ASSERT_TRUE(service->start());
        connectClient();
    }

    // Makes the next requests of a path fail on the service, as tests may.
    QCoro::Task<void> inject(Json failure)
    {
        QNetworkRequest request(service->url().resolved(QUrl(QStringLiteral("/__local/failures"))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        std::unique_ptr<QNetworkReply> reply(network.post(request, serializeJSON(failure)));
        co_await awaitReply(reply.get());
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    }

    void clearInjectedFailures()
    {
        QNetworkRequest request(service->url().resolved(QUrl(QStringLiteral("/__local/failures"))));
        std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, "DELETE"));
        runTask(awaitReply(reply.get()));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    }

    QByteArray download(const QString& url)
    {
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url))));
        runTask(awaitReply(reply.get()));
        return reply->readAll();
    }

    QString writeRandomFile(const QString& name, qsizetype size)
    {
        const QString path = files.writeRandomFile(name, size);
        EXPECT_FALSE(path.isEmpty());
        return path;
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString createCapture(qint64 size)
    {
        const auto request = CreateArtifactRequest::finishedCapture(QUuid::createUuid(), QStringLiteral("Audio capture"),
                                                                    std::nullopt, size, true, std::nullopt);
        return runTask(client->createArtifact(request)).artifact.artifactId;
    }

    // One upload attempt; every checkpoint is kept as the capture queue keeps
    // it, as JSON on disk, and `hook` sees the count of parts stored so far.
    MultipartUploadCompletion uploadOnce(const QString& artifactID, const QString& path, const QString& target,
                                         std::function<QCoro::Task<void>(std::size_t)> hook = {})
    {
        std::optional<MultipartUploadCheckpoint> resume;
        if (!savedCheckpoint.isEmpty())
            resume = decodeJSONBytes<MultipartUploadCheckpoint>(savedCheckpoint);
        return runTask(client->uploadArtifactMultipart(
            artifactID, path, QStringLiteral("audio/mp4"), target,
            target == QLatin1String("media") ? std::optional<QString>(QStringLiteral("audio_system")) : std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, resume,
            [this, hook](MultipartUploadCheckpoint checkpoint) -> QCoro::Task<void> {
                savedCheckpoint = encodeJSONBytes(checkpoint);
                if (hook)
                    co_await hook(checkpoint.completedParts.size());
            }));
    }

    template <class E, class F>
    std::optional<E> failure(F&& f)
    {
        try {
            f();
        } catch (const E& error) {
            return error;
        }
        return std::nullopt;
    }

    KestraneTestSupport::TemporaryFolder data;
    KestraneTestSupport::TemporaryFolder files;
    std::unique_ptr<LocalServiceProcess> service;
    QNetworkAccessManager network;
    std::shared_ptr<CredentialStore> store = makeTestCredentialStore();
    std::unique_ptr<KestraneAPIClient> client;
    QByteArray savedCheckpoint;
};

} // namespace

TEST_F(ArtifactServiceEndToEnd, UploadResumesAfterADroppedPartAndAssemblesTheSameBytes)
{
    const QString path = writeRandomFile(QStringLiteral("capture.m4a"), 5 * partSize + 1234);
    const QString artifactID = createCapture(QFileInfo(path).size());

    // After two parts the object store drops every connection of the next part.
    // Depending on how far the body got, the socket reports a closed peer
    // (network unavailable) or a failed write, which passes through as the
    // transport's own error; either way the attempt fails and keeps two parts.
    // The drop is set up front: the next part may already be on its way while
    // a checkpoint is kept.
    runTask(inject(Json::parse(R"({"path":"/parts/*","drop":true,"count":3,"after":2})")));
    bool failedInTransport = false;
    try {
        uploadOnce(artifactID, path, QStringLiteral("primary"));
    } catch (const KestraneAPIError& error) {
        EXPECT_EQ(error.kind(), KestraneAPIError::Kind::networkUnavailable);
        failedInTransport = true;
    } catch (const NetworkTransportError&) {
        failedInTransport = true;
    }
    ASSERT_TRUE(failedInTransport);
    // How many of the drops the failed attempt used depends on the network
    // layer's own resends; the rest must not reach the resumed attempt.
    clearInjectedFailures();
    EXPECT_EQ(decodeJSONBytes<MultipartUploadCheckpoint>(savedCheckpoint).completedParts.size(), 2u);

    // Object storage refuses twice more; each refusal gets a new address.
    runTask(inject(Json::parse(R"({"path":"/parts/*","status":403,"count":2})")));
    const auto result = uploadOnce(artifactID, path, QStringLiteral("primary"));
    ASSERT_TRUE(result.artifact());
    EXPECT_EQ(result.artifact()->fileSize, QFileInfo(path).size());
    EXPECT_EQ(download(*result.artifact()->viewUrl), contents(path));

    // A third refusal of one part ends the attempt.
    savedCheckpoint.clear();
    const QString other = createCapture(QFileInfo(path).size());
    runTask(inject(Json::parse(R"({"path":"/parts/*","status":403,"count":3})")));
    const auto refused = failure<KestraneAPIError>([&] { uploadOnce(other, path, QStringLiteral("primary")); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, KestraneAPIError::httpError(403, QStringLiteral("The upload service rejected part 1.")));
}

TEST_F(ArtifactServiceEndToEnd, AStopWhileACheckpointIsKeptResendsNoPartTheServiceHolds)
{
    const QString path = writeRandomFile(QStringLiteral("kept.m4a"), 5 * partSize);
    const QString artifactID = createCapture(5 * partSize);

    // The first attempt stops while the checkpoint of part 2 is being kept, as
    // if the application died before it reached the disk; part 3 reaches
    // storage meanwhile.
    std::size_t heldWhenStopped = 0;
    EXPECT_THROW(
        runTask(client->uploadArtifactMultipart(
            artifactID, path, QStringLiteral("audio/mp4"), QStringLiteral("primary"), std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, [&](MultipartUploadCheckpoint checkpoint) -> QCoro::Task<void> {
                if (checkpoint.completedParts.size() < 2) {
                    savedCheckpoint = encodeJSONBytes(checkpoint);
                    co_return;
                }
                const QString sessionPath = QStringLiteral("/api/v3/artifacts/") + artifactID
                                            + QStringLiteral("/multipart-uploads/") + *checkpoint.sessionId;
                for (int poll = 0; poll < 500 && heldWhenStopped < 3; ++poll) {
                    auto reading = client->request<MultipartUploadSession>(sessionPath, "GET");
                    heldWhenStopped = (co_await std::move(reading)).uploadedParts.size();
                    if (heldWhenStopped < 3) {
                        auto pause = sleepFor(std::chrono::milliseconds(10));
                        co_await std::move(pause);
                    }
                }
                throw CancellationError();
            })),
        CancellationError);
    EXPECT_GE(heldWhenStopped, 3u);
    EXPECT_EQ(decodeJSONBytes<MultipartUploadCheckpoint>(savedCheckpoint).completedParts.size(), 1u);

    // The next attempt goes by the session: the parts it holds (at least 2
    // and 3, maybe more that were on their way) are not sent again, and every
    // other part once.
    std::vector<std::size_t> reported;
    const auto result = uploadOnce(artifactID, path, QStringLiteral("primary"), [&](std::size_t parts) -> QCoro::Task<void> {
        reported.push_back(parts);
        co_return;
    });
    ASSERT_FALSE(reported.empty());
    EXPECT_GE(reported.front(), 3u);
    std::vector<std::size_t> expected;
    for (std::size_t parts = reported.front(); parts <= 5; ++parts)
        expected.push_back(parts);
    EXPECT_EQ(reported, expected);
    ASSERT_TRUE(result.artifact());
    EXPECT_EQ(download(*result.artifact()->viewUrl), contents(path));
}

TEST_F(ArtifactServiceEndToEnd, UploadResumesAfterARestartOfBothSides)
{
    const QString path = writeRandomFile(QStringLiteral("system.m4a"), 4 * partSize);
    const QString artifactID = createCapture(4 * partSize);

    // The application stops after two parts, as if it had quit.
    EXPECT_THROW(uploadOnce(artifactID, path, QStringLiteral("media"), [](std::size_t parts) -> QCoro::Task<void> {
                     if (parts == 2)
                         throw CancellationError();
                     co_return;
                 }),
                 CancellationError);
    const auto before = decodeJSONBytes<MultipartUploadCheckpoint>(savedCheckpoint);
    ASSERT_TRUE(before.sessionId);

    restartService();
    std::size_t partsSeen = 0;
    const auto result = uploadOnce(artifactID, path, QStringLiteral("media"), [&](std::size_t parts) -> QCoro::Task<void> {
        partsSeen = std::max(partsSeen, parts);
        co_return;
    });
    ASSERT_TRUE(result.media());
    EXPECT_EQ(result.media()->mediaId, before.mediaId);
    EXPECT_EQ(result.media()->type, QStringLiteral("audio_system"));
    EXPECT_EQ(partsSeen, 4u);
    EXPECT_EQ(download(*result.media()->viewUrl), contents(path));

    // A session the service gave up is replaced by a new upload.
    savedCheckpoint.clear();
    const QString third = createCapture(4 * partSize);
    EXPECT_THROW(uploadOnce(third, path, QStringLiteral("primary"), [](std::size_t parts) -> QCoro::Task<void> {
                     if (parts == 1)
                         throw CancellationError();
                     co_return;
                 }),
                 CancellationError);
    const auto abandoned = decodeJSONBytes<MultipartUploadCheckpoint>(savedCheckpoint);
    runTask(client->abortArtifactMultipartUpload(third, *abandoned.sessionId));
    const auto fresh = uploadOnce(third, path, QStringLiteral("primary"));
    ASSERT_TRUE(fresh.artifact());
    EXPECT_NE(decodeJSONBytes<MultipartUploadCheckpoint>(savedCheckpoint).clientUploadId, abandoned.clientUploadId);
    EXPECT_EQ(download(*fresh.artifact()->viewUrl), contents(path));
}

TEST_F(ArtifactServiceEndToEnd, TheLifeOfOneArtifact)
{
    const QUuid capture = QUuid::createUuid();
    const QString tag = CreateArtifactRequest::captureClientTag(capture);
    const auto created = runTask(client->createArtifact(
        CreateArtifactRequest::liveMeetingRegistration(capture, QStringLiteral("Site walk"), std::nullopt, true, std::nullopt)));
    const QString id = created.artifact.artifactId;
    EXPECT_EQ(created.artifact.status, QStringLiteral("pending"));

    // The duplicate lookup finds the capture's artifact by its client tag.
    const auto all = runTask(client->listArtifacts());
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const Artifact& a) {
                  return std::find(a.tags.begin(), a.tags.end(), tag) != a.tags.end();
              }),
              1);
    const auto searched = runTask(client->listArtifactsPage(10, std::nullopt, tag, std::nullopt));
    ASSERT_EQ(searched.artifacts.size(), 1u);

    EXPECT_EQ(runTask(client->updateArtifact(id, ArtifactUpdateRequest::renaming(QStringLiteral("Walk")))).title, QStringLiteral("Walk"));
    EXPECT_EQ(runTask(client->updateArtifact(id, ArtifactUpdateRequest::archiving(created.artifact.tags).tags.value())).tags.back(),
              QStringLiteral("archived"));
    const Artifact named = runTask(client->updateSpeakerAttribution(id, QStringLiteral("sp-1"), QStringLiteral("Ana")));
    EXPECT_EQ(named.processing->speakerAttributions->front().name, QStringLiteral("Ana"));

    // People, a meeting link e-mailed to one of them, and a public link.
    const ArtifactPerson ana = runTask(client->addArtifactPerson(id, QStringLiteral("Ana"), std::nullopt));
    EXPECT_EQ(runTask(client->linkArtifactPerson(id, ana.personId, QStringLiteral("ana@x.test"))).email, QStringLiteral("ana@x.test"));
    EXPECT_TRUE(runTask(client->inviteOrAddArtifactPerson(id, ana.personId)).invitationSent);
    const auto meeting = runTask(client->createArtifactMeetingLink(id));
    ASSERT_TRUE(meeting.shareToken());
    const auto mailed = runTask(client->emailArtifactMeeting(id, ana.personId, *meeting.shareToken()));
    EXPECT_TRUE(mailed.emailSent);
    EXPECT_EQ(mailed.recipientEmail, QStringLiteral("ana@x.test"));
    const auto share = runTask(ArtifactShareCoordinator::createShareLink(*client, id));
    const auto* link = std::get_if<ArtifactShareResult::Link>(&share.value);
    ASSERT_TRUE(link);
    const QString token = link->url.path().section(QLatin1Char('/'), -1);
    EXPECT_TRUE(SharedArtifactLink::token(QStringLiteral("/share/artifacts/") + token));
    EXPECT_EQ(runTask(ArtifactShareCoordinator::resolve(*client, true, token, link->url)), SharedArtifactLinkOutcome::openArtifact(id));

    // Live meeting: marked final once, and recovered audio accepted.
    const auto final = runTask(LiveMeetingStateSync::markFinal(*client, id, std::nullopt, true));
    ASSERT_TRUE(final);
    EXPECT_TRUE(final->isFinal);
    EXPECT_EQ(final->revision, 1);
    const QByteArray pcm(9600, '\x03');
    const auto queued = failure<KestraneAPIError>([&] {
        runTask(client->backfillDesktopAudio(id, QStringLiteral("system"), 0, pcm, std::nullopt));
    });
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->errorDescription(), QStringLiteral("Audio recovery is queued"));
    runTask(sleepFor(std::chrono::milliseconds(300)));
    runTask(client->backfillDesktopAudio(id, QStringLiteral("system"), 0, pcm, std::nullopt));

    // Processing decodes the recording and ends with notes derived from it.
    const QString path = files.filePath(QStringLiteral("capture.m4a"));
    KestraneTestSupport::writeAACFile(path, KestraneTestSupport::toneSamples(440, 96000, 48000));
    runTask(client->uploadDocumentArtifact(id, path, QStringLiteral("audio/mp4")));
    EXPECT_EQ(runTask(client->processArtifact(id)).status, QStringLiteral("processing"));
    ArtifactDetailResponse detail;
    for (int i = 0; i < 50; ++i) {
        detail = runTask(client->artifactDetail(id));
        if (detail.artifact.status == QLatin1String("ready"))
            break;
        runTask(sleepFor(std::chrono::milliseconds(100)));
    }
    EXPECT_EQ(detail.artifact.status, QStringLiteral("ready"));
    EXPECT_EQ(detail.artifact.processing->summary,
              QStringLiteral("A recording of 0:02 with 1 speech segment, 0 photos and 0 audio sources."));
    EXPECT_EQ(detail.people.size(), 1u);

    runTask(client->deleteArtifact(id));
    EXPECT_EQ(failure<KestraneAPIError>([&] { runTask(client->artifactDetail(id)); })->statusCode(), 404);
}
