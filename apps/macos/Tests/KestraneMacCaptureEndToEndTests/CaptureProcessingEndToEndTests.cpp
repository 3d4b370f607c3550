// Queued captures processed against the built kestrane-local-service: real
// uploads in parts, real decoding on the service, real queue files.
#include "CaptureProcessingTestSupport.h"

#include <KestraneMac/Networking/CaptureUploadSizePolicy.h>
#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Models/ArtifactResponses.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/KilledChildProcess.h>

#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QThread>
#include <QRegularExpression>

using namespace KestraneMac;
using namespace KestraneMacTests;
using KestraneFoundation::RequestContext;
using KestraneTestSupport::runTask;

namespace {

// Kept small so that short test files still need several parts and an upload can be interrupted
// between two of them.
constexpr qint64 captureProcessingPartSize = 65536;

// Gives each test its own service process, signed-in client, queue folder and processor. The host
// stands between processor and queue: it stores each record, and its afterWrite hook lets a test
// fail, stop or switch account right after a chosen write. Tests then compare the queue on disk
// with the service's request log.
class CaptureProcessingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { startService({}); }
    // The destructor body runs before the members are destroyed, so the credential store is still
    // there to be cleared.
    ~CaptureProcessingEndToEnd() override { clearTestKeychain(*credentials); }

    void startService(LocalServiceProcess::Environment extra)
    {
        // emplace does not replace a value the caller has passed for the same key; the polling
        // timeout test depends on this to slow the service down.
        extra.emplace(QStringLiteral("KESTRANE_LOCAL_PROCESSING_MS_PER_SECOND"), QStringLiteral("0"));
        extra.emplace(QStringLiteral("KESTRANE_LOCAL_MULTIPART_PART_SIZE"), QString::number(captureProcessingPartSize));
        service = localService(data.path(), std::move(extra));
        ASSERT_TRUE(service->start());
        client = std::make_unique<KestraneAPIClient>(service->url(), credentials, &network, APIClientMetadata{});
        runTask(client->login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        account = runTask(client->accountIdentifier()).value_or(QString());
        ASSERT_FALSE(account.isEmpty());
        // Host and request context must name the same account, because the processor silently
        // drops its work when they differ.
        host.account = account;
        CaptureProcessor::Dependencies d;
        d.api = client.get();
        d.queueStore = &queue;
        d.exporter = &exporter;
        d.host = &host;
        // The sleeper records the delays the processor asks for, which lets the polling tests
        // check the schedule.
        d.sleep = sleeper.sleeper();
        processor = std::make_unique<CaptureProcessor>(std::move(d));
    }

    // Takes the token from the current stop source on each call, so a test that replaces the
    // source gets contexts that are not stopped.
    RequestContext context() { return RequestContext{stop.get_token(), account}; }

    QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is flushed and closed when it leaves scope, so callers can measure it as soon
        // as the path is returned.
        file.write(bytes);
        return path;
    }

    // A queued capture with its recording (ten seconds: two runs of speech),
    // two photos and two audio sources in its capture folder.
    PendingCapture makeCapture(const QString& title, int photos = 2, int sources = 2)
    {
        PendingCapture capture;
        capture.id = KestraneFoundation::makeUUID();
        capture.accountID = account;
        capture.title = title;
        capture.note = QStringLiteral("Walked the north wing.");
        capture.shouldSaveRecording = true;
        capture.status = PendingCaptureStatus::queued;
        const QString folder = runTask(queue.captureDirectory(capture.id));
        capture.localFilePath = QDir(folder).filePath(QStringLiteral("capture.m4a"));
        // One flag per second: three of speech, three silent, two of speech, two silent. This
        // gives the 0:10 and the two speech segments that the service's summary is checked for.
        KestraneTestSupport::writeAACFile(
            capture.localFilePath, captureProcessingSpeech({true, true, true, false, false, false, true, true, false, false}));
        capture.fileSize = QFileInfo(capture.localFilePath).size() - 1; // stale on purpose
        for (int i = 0; i < photos; ++i) {
            // A photo has 2 * 65536 + 100 = 131172 bytes and so goes up as parts of 65536, 65536
            // and 100 bytes. Each is filled with its own letter.
            CaptureAttachment photo;
            photo.id = KestraneFoundation::makeUUID();
            photo.fileName = QStringLiteral("photo-%1.jpg").arg(i);
            // Three parts each, so that a photo can stop halfway.
            photo.localFilePath = writeFile(folder, photo.fileName, QByteArray(int(captureProcessingPartSize * 2 + 100), char('a' + i)));
            photo.mimeType = QStringLiteral("image/jpeg");
            // The first photo stays without an offset, so captures cover attachments both with and
            // without one.
            if (i > 0)
                photo.captureOffsetMilliseconds = 4000;
            capture.attachments.push_back(photo);
        }
        for (int i = 0; i < sources; ++i) {
            CaptureAudioSource source;
            source.id = KestraneFoundation::makeUUID();
            // The first source is the microphone and later ones are system audio, each starting
            // 250 ms after the one before.
            source.kind = i == 0 ? CaptureAudioSourceKind::microphone : CaptureAudioSourceKind::system;
            source.localFilePath = QDir(folder).filePath(QStringLiteral("source-%1.m4a").arg(i));
            KestraneTestSupport::writeAACFile(source.localFilePath, captureProcessingSpeech({true, false}));
            source.offsetMilliseconds = 250 * i;
            capture.audioSources.push_back(source);
        }
        // Storing through the host counts as a write; tests that compare the number of writes must
        // take their starting value after this call.
        runTask(host.persist(capture, context()));
        return capture;
    }

    // The failure names the method, path and status to answer with, and may add a body and the
    // number of requests to fail.
    void injectFailure(const KestraneFoundation::Json& failure) { postControl(QStringLiteral("/__local/failures"), failure); }

    void postControl(const QString& path, const KestraneFoundation::Json& failure)
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(service->url().resolved(QUrl(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = manager.post(request, KestraneFoundation::serializeJSON(failure));
        QEventLoop loop;
        // Connecting after the post is early enough: the reply finishes through the event loop,
        // which first runs in the exec below.
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200) << reply->readAll().toStdString();
        reply->deleteLater();
    }

    // Request log lines of the service that start with the method and path prefix.
    int requestCount(const QString& method, const QString& pathPrefix)
    {
        int count = 0;
        // The path is matched as a prefix. A trailing space makes it exact: "/api/v3/artifacts "
        // counts only requests to that path itself, while without the space requests below it,
        // such as one artifact's "/process", count too.
        const QString needle = QStringLiteral("request method=") + method + QStringLiteral(" path=") + pathPrefix;
        for (const QString& line : QString::fromUtf8(service->log()).split(QLatin1Char('\n'))) {
            if (line.startsWith(needle))
                ++count;
        }
        return count;
    }

    // A living capture of 45 seconds, not yet created on the service.
    PendingCapture makeLivingCapture(int photos = 2, int sources = 2)
    {
        PendingCapture capture = makeCapture(QStringLiteral("Living walk"), photos, sources);
        // The first six seconds of every ten contain speech and the other four are silent.
        std::vector<bool> seconds(45, false);
        for (int i = 0; i < 45; ++i)
            seconds[i] = (i % 10) < 6;
        // Overwrites the ten-second file from makeCapture, so the size has to be measured again.
        KestraneTestSupport::writeAACFile(capture.localFilePath, captureProcessingSpeech(seconds));
        capture.fileSize = QFileInfo(capture.localFilePath).size();
        // The recording plan is what sends a capture through a recording session instead of a
        // plain file upload. makeCapture has stored the record without it, hence the second
        // persist.
        capture.recordingPlan = CaptureRecordingPlan::makeNew(capture.id, capture.title, LivingCaptureChoice{}, std::nullopt,
                                                              true, false, QDateTime::currentDateTimeUtc());
        runTask(host.persist(capture, context()));
        return capture;
    }

    // Processes the capture in a child process (CaptureProcessingCrashChild)
    // killed after `acks` writes of its record and a random part of `jitterMicroseconds`.
    std::optional<std::vector<QString>> processUntilKilled(const PendingCapture& capture, int acks,
                                                           int jitterMicroseconds, QString* failure)
    {
        // The child shares no memory with this process, so it receives the queue folder, service
        // address, password and capture id through its environment. It works on the same queue
        // files and the same service, which is what makes its unfinished work resumable here.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("KESTRANE_PROCESSING_CHILD_QUEUE"), queueFolder.path());
        environment.insert(QStringLiteral("KESTRANE_PROCESSING_CHILD_SERVICE"), service->url().toString());
        environment.insert(QStringLiteral("KESTRANE_PROCESSING_CHILD_PASSWORD"), service->initialPassword());
        environment.insert(QStringLiteral("KESTRANE_PROCESSING_CHILD_CAPTURE"), KestraneFoundation::upperUUIDString(capture.id));
        // The filter runs only the crash child's test. An empty result means the run did not go as
        // planned, with the reason in failure.
        return KestraneTestSupport::runChildUntilKilled(QStringLiteral("CaptureProcessingCrashChild.*"), environment, acks,
                                                        jitterMicroseconds, failure);
    }

    // Reads the queue from disk instead of the host's list, so it shows what a restarted
    // application would find. An empty result means the capture has left the queue.
    std::optional<PendingCapture> stored(const QUuid& id)
    {
        for (const auto& capture : runTask(queue.load())) {
            if (capture.id == id)
                return capture;
        }
        return std::nullopt;
    }

    static qint64 partsOf(const QString& path)
    {
        // Rounds up: 131172 bytes give (131172 + 65535) / 65536 = 3 parts, exactly 65536 bytes
        // give one, and a missing file, whose size reads as 0, gives none.
        return (QFileInfo(path).size() + captureProcessingPartSize - 1) / captureProcessingPartSize;
    }
    // Adds up the recording, photos and sources from the files on disk. It must be called before
    // processing, because success deletes the capture folder.
    static qint64 partsOf(const PendingCapture& capture)
    {
        qint64 parts = partsOf(capture.localFilePath);
        for (const auto& photo : capture.attachments)
            parts += partsOf(photo.localFilePath);
        for (const auto& source : capture.audioSources)
            parts += partsOf(source.localFilePath);
        return parts;
    }

    KestraneTestSupport::TemporaryFolder data;
    // Declared before the queue, whose initialiser already needs the path.
    KestraneTestSupport::TemporaryFolder queueFolder;
    std::unique_ptr<LocalServiceProcess> service;
    QNetworkAccessManager network;
    std::shared_ptr<CredentialStore> credentials = makeTestCredentialStore();
    std::unique_ptr<KestraneAPIClient> client;
    QString account;
    CaptureQueueStore queue{queueFolder.path(), QStringLiteral("Kestrane Tests")};
    CaptureRecordingSegmentExporter exporter;
    CaptureProcessingTestHost host{queue};
    CaptureProcessingSleeper sleeper;
    // Declared after the client, queue, exporter and host that it holds plain pointers to, so it
    // is destroyed before them.
    std::unique_ptr<CaptureProcessor> processor;
    std::stop_source stop;
};

} // namespace

TEST_F(CaptureProcessingEndToEnd, ACaptureWithPhotosAndSourcesBecomesAReadyNoteAndLeavesTheQueue)
{
    // The spy has to exist before processing starts to see the log line counted below.
    CaptureProcessingLogSpy log;
    const PendingCapture capture = makeCapture(QStringLiteral("Audio capture"));
    // Folder and part count are taken now, since neither can be read once success has removed the
    // files.
    const QString folder = QFileInfo(capture.localFilePath).path();
    const qint64 parts = partsOf(capture);
    runTask(processor->processCapture(capture.id, context()));

    EXPECT_FALSE(stored(capture.id));
    EXPECT_TRUE(host.pending.empty());
    EXPECT_FALSE(QFileInfo::exists(folder));
    ASSERT_TRUE(host.selected);
    EXPECT_EQ(host.refreshes, 1);
    EXPECT_EQ(log.count(QStringLiteral("Capture processing completed")), 1);

    const ArtifactDetailResponse detail = runTask(client->artifactDetail(*host.selected));
    EXPECT_EQ(detail.artifact.status, QStringLiteral("ready"));
    // The service has replaced the local title "Audio capture" with its own, whereas the note is
    // kept as the description.
    EXPECT_EQ(detail.artifact.title, QStringLiteral("Recording of 0:10"));
    EXPECT_EQ(detail.artifact.description, QStringLiteral("Walked the north wing."));
    ASSERT_TRUE(detail.artifact.processing && detail.artifact.processing->summary);
    EXPECT_EQ(*detail.artifact.processing->summary,
              QStringLiteral("A recording of 0:10 with 2 speech segments, 2 photos and 2 audio sources."));
    ASSERT_TRUE(detail.artifact.processing->transcriptSegments);
    EXPECT_EQ(detail.artifact.processing->transcriptSegments->size(), 2u);
    // Two photos and two audio sources; the recording belongs to the artifact itself and is not
    // counted as media.
    EXPECT_EQ(detail.media.size(), 4u);
    // Every part went up once, and the service read the artifact until ready.
    EXPECT_EQ(requestCount(QStringLiteral("PUT"), QStringLiteral("/parts/")), parts);
    EXPECT_EQ(requestCount(QStringLiteral("POST"), QStringLiteral("/api/v3/artifacts/") + *host.selected + QStringLiteral("/process")), 1);
}

TEST_F(CaptureProcessingEndToEnd, ACaptureStillRecordingIsNeitherUploadedNorRemoved)
{
    const PendingCapture capture = makeCapture(QStringLiteral("Still recording"));
    const QString folder = QFileInfo(capture.localFilePath).path();
    // Marks the capture as still being recorded, although its stored status already says queued.
    host.running.insert(capture.id);
    const int writes = host.persists;
    runTask(processor->processCapture(capture.id, context()));

    const std::optional<PendingCapture> kept = stored(capture.id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->status, PendingCaptureStatus::queued);
    // Even the deliberately wrong size is untouched, which shows that processing stopped before it
    // measured the file.
    EXPECT_EQ(kept->fileSize, capture.fileSize);
    EXPECT_FALSE(kept->serverArtifactID);
    EXPECT_TRUE(QFileInfo::exists(capture.localFilePath));
    EXPECT_TRUE(QFileInfo::exists(folder));
    // The record was not written at all, not even with the same content.
    EXPECT_EQ(host.persists, writes);
    EXPECT_FALSE(host.selected);
    EXPECT_EQ(requestCount(QStringLiteral("POST"), QStringLiteral("/api/v3/artifacts")), 0);
}

TEST_F(CaptureProcessingEndToEnd, AFailureOnTheSecondPhotoResumesFromThatPhotosCheckpoint)
{
    CaptureProcessingLogSpy log;
    const PendingCapture capture = makeCapture(QStringLiteral("Site walk"));
    const qint64 parts = partsOf(capture);
    // Upload checkpoints of attachments are stored under the uppercase text of their id, so the
    // lookup must use the same form.
    const QString secondPhoto = KestraneFoundation::upperUUIDString(capture.attachments[1].id);
    bool failed = false;
    host.afterWrite = [&](const PendingCapture& written) {
        const auto it = written.mediaMultipartUploads.find(secondPhoto);
        // Fails right after the first part of the second photo was recorded, so the checkpoint is
        // on disk when the error strikes. The flag limits this to one time; otherwise the resumed
        // run could fail again while the count is still one.
        if (!failed && it != written.mediaMultipartUploads.end() && it->second.completedParts.size() == 1) {
            failed = true;
            throw KestraneAPIError::networkUnavailable();
        }
    };
    runTask(processor->processCapture(capture.id, context()));
    auto afterFailure = stored(capture.id);
    ASSERT_TRUE(afterFailure);
    EXPECT_EQ(afterFailure->status, PendingCaptureStatus::failed);
    EXPECT_EQ(afterFailure->lastError, QStringLiteral("Unable to connect. Check your internet connection and try again."));
    // Concerns the recording alone: it is complete although a photo is not, and the next run must
    // not send it again.
    EXPECT_TRUE(afterFailure->uploaded);
    EXPECT_TRUE(afterFailure->attachments[0].serverMediaID);
    EXPECT_FALSE(afterFailure->attachments[1].serverMediaID);
    EXPECT_EQ(afterFailure->mediaMultipartUploads.at(secondPhoto).completedParts.size(), 1u);
    EXPECT_EQ(log.count(QStringLiteral("Capture processing failed; stage=uploading error=KestraneAPIError")), 1);

    // Processing the failed record again is enough; the stored checkpoint decides where it
    // continues.
    runTask(processor->processCapture(capture.id, context()));
    EXPECT_FALSE(stored(capture.id));
    // The primary file, the first photo and the second photo's first part were not sent again.
    EXPECT_EQ(requestCount(QStringLiteral("PUT"), QStringLiteral("/parts/")), parts);
    // One upload session per file: the second photo's was continued, not opened again.
    EXPECT_EQ(requestCount(QStringLiteral("POST"), QStringLiteral("/api/v3/artifacts/") + *host.selected + QStringLiteral("/multipart-uploads ")), 5);
}

TEST_F(CaptureProcessingEndToEnd, SigningOutDuringAnUploadLeavesTheRecordAsItWasAndTheNextRunResumes)
{
    CaptureProcessingLogSpy log;
    PendingCapture capture = makeCapture(QStringLiteral("Site walk"), 0, 0);
    // Thirty seconds of speech replace the short recording, so that the file needs more than one
    // part.
    KestraneTestSupport::writeAACFile(capture.localFilePath, captureProcessingSpeech(std::vector<bool>(30, true)));
    const qint64 parts = partsOf(capture);
    // With a single part, the stop below would come after the whole upload and leave nothing to
    // resume.
    ASSERT_GT(parts, 1);
    host.afterWrite = [&](const PendingCapture& written) {
        // Signs out as soon as the first part is recorded, in the middle of the upload.
        if (written.primaryMultipartUpload && written.primaryMultipartUpload->completedParts.size() == 1)
            stop.request_stop();
    };
    runTask(processor->processCapture(capture.id, context()));
    const auto stopped = stored(capture.id);
    ASSERT_TRUE(stopped);
    // A stop is not a failure: the record keeps its last written status, has no error and retains
    // the checkpoint for later.
    EXPECT_EQ(stopped->status, PendingCaptureStatus::uploading);
    EXPECT_FALSE(stopped->lastError);
    EXPECT_EQ(stopped->primaryMultipartUpload->completedParts.size(), 1u);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Capture processing failed")).isEmpty());

    // An account change drops a failure silently too, leaving the last write.
    host.afterWrite = [&](const PendingCapture&) { host.account = QStringLiteral("someone-else"); };
    // A stop cannot be taken back, so the next run needs a new source; otherwise it would end
    // because of the old stop and not because of the account.
    stop = std::stop_source();
    runTask(processor->processCapture(capture.id, context()));
    EXPECT_EQ(stored(capture.id)->status, PendingCaptureStatus::uploading);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Capture processing failed")).isEmpty());

    host.afterWrite = nullptr;
    host.account = account;
    // Loads the host's list from disk again, as after a new sign-in, so that the run starts from
    // the last stored record.
    host.pending = runTask(queue.load(account));
    runTask(processor->processCapture(capture.id, context()));
    EXPECT_FALSE(stored(capture.id));
    // Three runs together sent each part once: neither the stop nor the account change lost a
    // recorded part.
    EXPECT_EQ(requestCount(QStringLiteral("PUT"), QStringLiteral("/parts/")), parts);
}

TEST_F(CaptureProcessingEndToEnd, FailuresAreRecordedWithTheirStageAndUserMessage)
{
    CaptureProcessingLogSpy log;
    // The lookup answered 404: failed while creating the artifact.
    PendingCapture lookup = makeCapture(QStringLiteral("Lookup"), 0, 0);
    // A 404 of the duplicate lookup ends the run, and the error text in the reply becomes the
    // user's message. A 503 is treated differently, as the next test shows.
    injectFailure({{"method", "GET"}, {"path", "/api/v3/artifacts"}, {"status", 404}, {"body", {{"error", "No such list"}}}});
    runTask(processor->processCapture(lookup.id, context()));
    EXPECT_EQ(stored(lookup.id)->status, PendingCaptureStatus::failed);
    EXPECT_EQ(stored(lookup.id)->lastError, QStringLiteral("No such list"));
    EXPECT_EQ(log.count(QStringLiteral("Capture processing failed; stage=creatingArtifact status=404")), 1);
    // Its size was refreshed from the disk before anything was sent.
    EXPECT_EQ(stored(lookup.id)->fileSize, QFileInfo(lookup.localFilePath).size());

    // A refused size reads as the application's own limit, with the measured size.
    PendingCapture large = makeCapture(QStringLiteral("Large"), 0, 0);
    // The artifact is created here so that its id is known before processing; the injected failure
    // below needs it in its path.
    auto created = runTask(client->createArtifact(CreateArtifactRequest::finishedCapture(
        large.id, large.title, std::nullopt, 1, true, std::nullopt)));
    // Storing the id in the record ties the capture to this artifact, so the run reaches the
    // upload that is meant to fail.
    large.serverArtifactID = created.artifact.artifactId;
    runTask(host.persist(large, context()));
    injectFailure({{"method", "POST"}, {"path", "/api/v3/artifacts/" + created.artifact.artifactId.toStdString() + "/multipart-uploads"},
                   {"status", 413}, {"body", {{"error", "File size exceeds maximum of 104857600 bytes"}}}});
    runTask(processor->processCapture(large.id, context()));
    // The message is built from the file's size on disk and the limit of 104857600 bytes, that is
    // 100 * 1024 * 1024, and not taken word for word from the reply.
    EXPECT_EQ(stored(large.id)->lastError,
              CaptureFileSizeError(QFileInfo(large.localFilePath).size(), 104857600).errorDescription());
    EXPECT_EQ(log.count(QStringLiteral("Capture processing failed; stage=uploading status=413")), 1);

    // No recording and no artifact: nothing is sent.
    PendingCapture missing = makeCapture(QStringLiteral("Missing"), 0, 0);
    QFile::remove(missing.localFilePath);
    // Earlier parts of this test have created artifacts, so the check compares with this count
    // instead of zero. The trailing space leaves out requests below the path.
    const int creations = requestCount(QStringLiteral("POST"), QStringLiteral("/api/v3/artifacts "));
    runTask(processor->processCapture(missing.id, context()));
    EXPECT_EQ(stored(missing.id)->lastError, QStringLiteral("The local recording is missing and cannot be uploaded."));
    EXPECT_EQ(requestCount(QStringLiteral("POST"), QStringLiteral("/api/v3/artifacts ")), creations);
    // The stage is still queued because the missing file is noticed before the artifact step
    // begins.
    EXPECT_EQ(log.count(QStringLiteral("Capture processing failed; stage=queued error=KestraneAPIError")), 1);

    // A recording the service cannot decode fails with the service's explanation.
    PendingCapture garbage = makeCapture(QStringLiteral("Garbage"), 0, 0);
    // Puts 5000 meaningless bytes in place of the recording. The upload accepts them, so the
    // failure comes from the service's decoder.
    writeFile(QFileInfo(garbage.localFilePath).path(), QStringLiteral("capture.m4a"), QByteArray(5000, 'x'));
    runTask(processor->processCapture(garbage.id, context()));
    EXPECT_EQ(stored(garbage.id)->lastError, QStringLiteral("The recording could not be decoded."));
    EXPECT_EQ(stored(garbage.id)->status, PendingCaptureStatus::failed);
    // Stays set because the service had already been asked to process the artifact when it failed.
    EXPECT_TRUE(stored(garbage.id)->processingStarted);
}

TEST_F(CaptureProcessingEndToEnd, AServerErrorOfTheLookupCreatesANewArtifact)
{
    CaptureProcessingLogSpy log;
    const PendingCapture capture = makeCapture(QStringLiteral("Site walk"), 0, 0);
    // A server error leaves open whether an artifact exists. The run then logs this and creates
    // one, whereas the 404 in the test above makes the capture fail.
    injectFailure({{"method", "GET"}, {"path", "/api/v3/artifacts"}, {"status", 503}});
    runTask(processor->processCapture(capture.id, context()));
    EXPECT_EQ(log.count(QStringLiteral("Capture duplicate lookup failed; creating a new artifact")), 1);
    EXPECT_FALSE(stored(capture.id));
}

TEST_F(CaptureProcessingEndToEnd, AnArtifactRegisteredWhileRecordingGetsTheRecordingUploaded)
{
    const PendingCapture capture = makeCapture(QStringLiteral("Meeting"), 0, 0);
    // Registers the meeting under the capture's id, which is how the lookup during processing
    // recognises it.
    const auto registered = runTask(client->createArtifact(CreateArtifactRequest::liveMeetingRegistration(
        capture.id, QStringLiteral("Meeting"), std::nullopt, true, std::nullopt)));
    runTask(processor->processCapture(capture.id, context()));
    EXPECT_FALSE(stored(capture.id));
    // The same id shows that the registered artifact was used and no second one was created.
    EXPECT_EQ(host.selected, registered.artifact.artifactId);
    const ArtifactDetailResponse detail = runTask(client->artifactDetail(registered.artifact.artifactId));
    EXPECT_EQ(detail.artifact.status, QStringLiteral("ready"));
    EXPECT_TRUE(detail.artifact.s3Key);
}

TEST_F(CaptureProcessingEndToEnd, ReadinessPollingToleratesElevenFailedReadsButNotTwelve)
{
    const PendingCapture capture = makeCapture(QStringLiteral("Ready"), 0, 0);
    runTask(processor->processCapture(capture.id, context()));
    ASSERT_TRUE(host.selected);
    // Created after the first run, so that only the polls made below are counted.
    CaptureProcessingLogSpy log;
    const QString artifactID = *host.selected;
    const std::string path = "/api/v3/artifacts/" + artifactID.toStdString();
    // Fails the next eleven reads; the twelfth succeeds and ends the wait normally.
    injectFailure({{"method", "GET"}, {"path", path}, {"status", 500}, {"count", 11}});
    runTask(processor->waitForArtifact(artifactID, context()));
    EXPECT_EQ(log.count(QStringLiteral("Artifact status poll failed transiently; retrying")), 11);

    // The second wait starts counting from zero again. Its first eleven failures are logged as
    // retries and the twelfth is thrown without such a line, which brings the total to 11 + 11 =
    // 22.
    injectFailure({{"method", "GET"}, {"path", path}, {"status", 500}, {"count", 12}});
    try {
        runTask(processor->waitForArtifact(artifactID, context()));
        ADD_FAILURE() << "the twelfth failure must end the wait";
    } catch (const KestraneAPIError& error) {
        EXPECT_EQ(error.statusCode(), 500);
    }
    EXPECT_EQ(log.count(QStringLiteral("Artifact status poll failed transiently; retrying")), 22);

    // Signed out: the first read ends the wait without a sleep.
    sleeper.delays->clear();
    runTask(client->logout());
    try {
        // No account is bound because nobody is signed in. The missing token must be reported at
        // once and not be counted as a passing failure.
        runTask(processor->waitForArtifact(artifactID, RequestContext{stop.get_token(), std::nullopt}));
        ADD_FAILURE() << "no session must end the wait";
    } catch (const KestraneAPIError& error) {
        EXPECT_EQ(error.kind(), KestraneAPIError::Kind::missingAuthToken);
    }
    EXPECT_TRUE(sleeper.delays->empty());
}

TEST_F(CaptureProcessingEndToEnd, ReadinessPollingGivesUpAfter180ReadsOnItsSchedule)
{
    service->stop();
    // At 100000000 ms for each second of audio, the ten-second recording would take more than
    // eleven days, so the artifact is certain to stay unready. This value wins over the fixture's
    // zero.
    startService({{QStringLiteral("KESTRANE_LOCAL_PROCESSING_MS_PER_SECOND"), QStringLiteral("100000000")}});
    PendingCapture capture = makeCapture(QStringLiteral("Slow"), 0, 0);
    runTask(processor->processCapture(capture.id, context()));
    EXPECT_EQ(stored(capture.id)->lastError, QStringLiteral("The request timed out. Try again in a moment."));
    // One sleep belongs to each of the 180 reads: ten of 2000 and 170 of 5000, or 870000 in all.
    // The size is asserted first so that the loop checks a complete schedule.
    ASSERT_EQ(sleeper.delays->size(), 180u);
    for (std::size_t i = 0; i < sleeper.delays->size(); ++i)
        EXPECT_EQ((*sleeper.delays)[i].count(), i < 10 ? 2000 : 5000) << i;
}

TEST_F(CaptureProcessingEndToEnd, ALivingRecordingGoesThroughItsSessionToCleanUp)
{
    PendingCapture capture = makeLivingCapture();
    // A photo whose file is gone is left out instead of blocking the session.
    QFile::remove(capture.attachments[1].localFilePath);
    const QString folder = QFileInfo(capture.localFilePath).path();
    runTask(processor->processCapture(capture.id, context()));

    EXPECT_FALSE(stored(capture.id));
    EXPECT_FALSE(QFileInfo::exists(folder));
    ASSERT_TRUE(host.selected);
    const QStringList requests = QString::fromUtf8(service->log()).split(QLatin1Char('\n'));
    // Forty-five seconds give three segments and the two-minute recording further down gives six,
    // which fits one segment for every twenty seconds begun.
    EXPECT_EQ(requests.filter(QStringLiteral("/segments status=201")).size(), 3);
    EXPECT_EQ(requestCount(QStringLiteral("PUT"), QStringLiteral("/api/v4/captures/")), 3);
    // Only one finish may be sent, since it is what makes the service assemble the segments.
    EXPECT_EQ(requests.filter(QStringLiteral("/finish status=200")).size(), 1);
    const ArtifactDetailResponse detail = runTask(client->artifactDetail(*host.selected));
    EXPECT_EQ(detail.artifact.status, QStringLiteral("ready"));
    ASSERT_TRUE(detail.artifact.processing && detail.artifact.processing->summary);
    EXPECT_EQ(*detail.artifact.processing->summary, QStringLiteral("A living recording of 0:45 in 3 segments."));
    EXPECT_EQ(detail.artifact.description, QStringLiteral("Walked the north wing."));
    // The remaining photo and the two sources; the photo whose file was removed is missing from
    // the media but did not fail the run.
    EXPECT_EQ(detail.media.size(), 3u);
}

TEST_F(CaptureProcessingEndToEnd, AnAbandonedLivingRecordingIsCreatedBegunAbandonedAndRemoved)
{
    PendingCapture capture = makeLivingCapture(0, 0);
    // The wish to abandon is part of the stored plan, so it must be written to the queue before
    // processing.
    capture.recordingPlan->abandonRequested = true;
    runTask(host.persist(capture, context()));
    runTask(processor->processCapture(capture.id, context()));
    EXPECT_FALSE(stored(capture.id));
    // The service has to know the capture and its session before it can be told to abandon them,
    // so both are created although no recording will follow. The trailing spaces keep the deeper
    // paths out of the counts.
    EXPECT_EQ(requestCount(QStringLiteral("POST"), QStringLiteral("/api/v4/captures ")), 1);
    EXPECT_EQ(requestCount(QStringLiteral("POST"), QStringLiteral("/api/v4/captures/") + KestraneFoundation::lowerUUIDString(capture.id) + QStringLiteral("/sessions ")), 1);
    // No segment content goes up for a recording that is thrown away.
    EXPECT_EQ(requestCount(QStringLiteral("PUT"), QStringLiteral("/api/v4/captures/")), 0);
    const QStringList log = QString::fromUtf8(service->log()).split(QLatin1Char('\n')).filter(QStringLiteral("/abandon status=200"));
    EXPECT_EQ(log.size(), 1);
}

TEST_F(CaptureProcessingEndToEnd, AFailedSessionIsReopenedByTheUsersRetry)
{
    // Makes the service report a failed session once the finish was accepted, so the failure comes
    // after all segments have been sent.
    postControl(QStringLiteral("/__local/recording-sessions/faults"), {{"finish", "failed"}});
    PendingCapture capture = makeLivingCapture(0, 1);
    runTask(processor->processCapture(capture.id, context()));
    auto failed = stored(capture.id);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, PendingCaptureStatus::failed);
    EXPECT_EQ(failed->lastError, QStringLiteral("The service could not assemble the recording."));
    // The segments are already on the service; the retry can build on them.
    EXPECT_TRUE(failed->uploaded);
    ASSERT_TRUE(failed->canRetry());

    // Adds the retry request to the recording plan. It has to be persisted, because the processor
    // learns of it from the stored record.
    failed->prepareForProcessingRetry();
    ASSERT_TRUE(failed->recordingPlan->retry);
    runTask(host.persist(*failed, context()));
    runTask(processor->processCapture(capture.id, context()));
    EXPECT_FALSE(stored(capture.id));
    const QStringList log = QString::fromUtf8(service->log()).split(QLatin1Char('\n'));
    // The failed session was reopened; no new session took its place.
    EXPECT_EQ(log.filter(QStringLiteral("/retry status=200")).size(), 1);
    // Segments and media went up once; the finish was sent again under its operation id.
    EXPECT_EQ(requestCount(QStringLiteral("PUT"), QStringLiteral("/api/v4/captures/")), 3);
    EXPECT_EQ(log.filter(QStringLiteral("/finish status=200")).size(), 2);
}

TEST_F(CaptureProcessingEndToEnd, ASessionWhoseCleanUpNeverComesTimesOutAfter180Reads)
{
    // The finish is accepted but the session makes no further progress, so only the read limit can
    // end the wait.
    postControl(QStringLiteral("/__local/recording-sessions/faults"), {{"finish", "stalled"}});
    PendingCapture capture = makeLivingCapture(0, 0);
    runTask(processor->processCapture(capture.id, context()));
    EXPECT_EQ(stored(capture.id)->lastError, QStringLiteral("The request timed out. Try again in a moment."));
    ASSERT_EQ(sleeper.delays->size(), 180u);
    // Index 9 is the tenth delay, the last short one, and index 10 the first long one: the same
    // schedule as for artifacts.
    EXPECT_EQ((*sleeper.delays)[9].count(), 2000);
    EXPECT_EQ((*sleeper.delays)[10].count(), 5000);
    const QStringList log = QString::fromUtf8(service->log()).split(QLatin1Char('\n'));
    // The pattern allows nothing between the session id and the status, so requests for segments
    // or the finish are not counted as reads.
    EXPECT_EQ(log.filter(QRegularExpression(QStringLiteral("method=GET path=/api/v4/captures/[^ ]+/sessions/[^/ ]+ status=200"))).size(), 180);
}

TEST_F(CaptureProcessingEndToEnd, AProcessKilledMidUploadIsResumedWithoutSendingAnyFinishedPartAgain)
{
    PendingCapture capture = makeCapture(QStringLiteral("Site walk"), 2, 1);
    // Makes the recording longer than the one already stored, so that more parts lie in the range
    // where the kill can fall.
    KestraneTestSupport::writeAACFile(capture.localFilePath, captureProcessingSpeech(std::vector<bool>(30, true)));
    runTask(host.persist(capture, context()));
    const qint64 parts = partsOf(capture);
    // The recording, two photos and one source; each may open one upload session, however often
    // processing starts.
    const int files = 4;

    QString failure;
    // Waits for 4 to 13 record writes plus up to 20 ms, so that repeated runs kill the child at
    // different points, within a part as well as between two.
    const auto acks = processUntilKilled(capture, 4 + QRandomGenerator::global()->bounded(10), 20000, &failure);
    ASSERT_TRUE(acks) << failure.toStdString();
    // A child that completed the capture would have removed it, and the checks below would prove
    // nothing about resuming.
    ASSERT_TRUE(stored(capture.id)) << "the child finished before it was killed";

    // The child changed the record on disk, and this host still holds the version from before;
    // without the reload, recorded parts would be unknown.
    host.pending = runTask(queue.load(account));
    runTask(processor->processCapture(capture.id, context()));
    EXPECT_FALSE(stored(capture.id));
    const QStringList log = QString::fromUtf8(service->log()).split(QLatin1Char('\n'));
    // Counts answered uploads from both processes, so a request that the kill cut off before its
    // reply does not count.
    EXPECT_EQ(log.filter(QRegularExpression(QStringLiteral("method=PUT path=/parts/[^ ]+ status=200"))).size(), parts);
    EXPECT_EQ(log.filter(QStringLiteral("/multipart-uploads status=201")).size(), files);
    // Exactly one artifact was created, even if the kill came close to its creation.
    EXPECT_EQ(log.filter(QRegularExpression(QStringLiteral("method=POST path=/api/v3/artifacts status=201"))).size(), 1);
}

TEST_F(CaptureProcessingEndToEnd, ALivingRecordingKilledAmongItsSegmentsSendsNoSegmentAgain)
{
    // Two minutes: six segments, none of which may go up twice.
    PendingCapture capture = makeLivingCapture(0, 0);
    // 120 seconds of unbroken speech replace the 45-second recording, followed by a new size and a
    // new write of the record.
    KestraneTestSupport::writeAACFile(capture.localFilePath, captureProcessingSpeech(std::vector<bool>(120, true)));
    capture.fileSize = QFileInfo(capture.localFilePath).size();
    runTask(host.persist(capture, context()));
    const int segments = 6;

    // Created, begun and exported: killed somewhere among the segments.
    QString failure;
    // Up to 100 ms of random delay after the third write spreads the kill over the segment uploads
    // that follow.
    const auto acks = processUntilKilled(capture, 3, 100000, &failure);
    ASSERT_TRUE(acks) << failure.toStdString();
    ASSERT_TRUE(stored(capture.id)) << "the child finished before it was killed";
    const QRegularExpression sent(QStringLiteral("method=PUT path=/api/v4/captures/[^ ]+/content status=200"));

    host.pending = runTask(queue.load(account));
    runTask(processor->processCapture(capture.id, context()));
    EXPECT_FALSE(stored(capture.id));
    const QStringList log = QString::fromUtf8(service->log()).split(QLatin1Char('\n'));
    // The log covers both processes, so six means that the resumed run sent only what the killed
    // one had not finished.
    EXPECT_EQ(log.filter(sent).size(), segments);
    EXPECT_EQ(log.filter(QRegularExpression(QStringLiteral("method=POST path=/api/v4/captures/[^ ]+/segments status=201"))).size(),
              segments);
    // The capture was created by the child; the resumed run had to find it and not create another.
    EXPECT_EQ(requestCount(QStringLiteral("POST"), QStringLiteral("/api/v4/captures ")), 1);
}

// The process that the tests above kill: it processes the capture, saying
// "ACK <n>" after each write of the queue record and going on when let.
TEST(CaptureProcessingCrashChild, ProcessesUntilKilled)
{
    const QString queueFolder = qEnvironmentVariable("KESTRANE_PROCESSING_CHILD_QUEUE");
    // In an ordinary test run the variable is unset and this test is skipped; otherwise it would
    // reach the endless loop at its end.
    if (queueFolder.isEmpty())
        GTEST_SKIP() << "run by the crash test";
    QNetworkAccessManager network;
    // Signed in on its own: a killed process leaves its keychain item behind, under a name of its own.
    auto credentials = makeTestCredentialStore();
    KestraneAPIClient client(QUrl(qEnvironmentVariable("KESTRANE_PROCESSING_CHILD_SERVICE")), credentials, &network,
                             APIClientMetadata{});
    runTask(client.login(QStringLiteral("local@kestrane.test"), qEnvironmentVariable("KESTRANE_PROCESSING_CHILD_PASSWORD")));
    const QString account = runTask(client.accountIdentifier()).value_or(QString());
    ASSERT_FALSE(account.isEmpty());
    CaptureQueueStore queue(queueFolder, QStringLiteral("Kestrane Tests"));
    CaptureRecordingSegmentExporter exporter;
    CaptureProcessingTestHost host(queue);
    host.account = account;
    // Starts from the record that the parent wrote to the queue, like an application that has just
    // been launched.
    host.pending = runTask(queue.load(account));
    int writes = 0;
    // Reports each write to the parent with a count starting at 1, which is what lets the parent
    // choose after how many writes to kill.
    host.afterWrite = [&](const PendingCapture&) { KestraneTestSupport::acknowledgeToParent(QByteArray::number(++writes)); };
    CaptureProcessor::Dependencies d;
    d.api = &client;
    d.queueStore = &queue;
    d.exporter = &exporter;
    d.host = &host;
    // Unlike the fixture, this processor gets no recording sleeper and keeps the default of its
    // dependencies.
    CaptureProcessor processor(std::move(d));
    const QUuid id = *KestraneFoundation::parseUUID(qEnvironmentVariable("KESTRANE_PROCESSING_CHILD_CAPTURE"));
    // The context is bound to the account but carries no stop request from the parent, so the kill
    // is the only interruption.
    runTask(processor.processCapture(id, RequestContext().boundTo(account)));
    std::printf("ACK done\n");
    // Output to a pipe is buffered, so without the flush the parent might not see the line while
    // the child stays alive.
    std::fflush(stdout);
    // The child waits to be killed even after finishing; leaving on its own would be a different
    // ending from the one the parent tests.
    for (;;)
        QThread::sleep(1);
}

TEST_F(CaptureProcessingEndToEnd, AnArtifactThatIsAlreadyReadyOnlyGetsTheMissingPhotos)
{
    const PendingCapture capture = makeCapture(QStringLiteral("Site walk"), 1, 0);
    // Created under the capture's id, so the processor's lookup finds this artifact.
    const auto created = runTask(client->createArtifact(CreateArtifactRequest::finishedCapture(
        capture.id, capture.title, std::nullopt, capture.fileSize, true, std::nullopt)));
    const QString artifactID = created.artifact.artifactId;
    runTask(client->uploadDocumentArtifact(artifactID, capture.localFilePath, QStringLiteral("audio/mp4")));
    runTask(client->processArtifact(artifactID));
    // Without this wait the artifact might still be in processing, and the run would test another
    // path.
    runTask(processor->waitForArtifact(artifactID, context()));

    runTask(processor->processCapture(capture.id, context()));
    EXPECT_FALSE(stored(capture.id));
    EXPECT_EQ(host.selected, artifactID);
    const QStringList log = QString::fromUtf8(service->log()).split(QLatin1Char('\n'));
    // This one request is the test's own call above: a finished artifact must not be processed a
    // second time for the sake of a photo.
    EXPECT_EQ(log.filter(QStringLiteral("/process status=200")).size(), 1);
    // The only multipart upload belongs to the photo, so the recording was not sent again.
    EXPECT_EQ(log.filter(QStringLiteral("/multipart-uploads status=201")).size(), 1);
    EXPECT_EQ(runTask(client->artifactDetail(artifactID)).media.size(), 1u);
}
