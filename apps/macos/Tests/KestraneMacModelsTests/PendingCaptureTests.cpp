/*
 * Checks how a pending capture is stored as JSON and how it moves between failed and queued. The
 * tests start from one minimal record, decode it, change a single aspect and look at the result.
 * Failure handling and retry rules depend on real files, so they write small ones into a temporary
 * folder. Retrying also involves the recording plan, whose retry operation id must survive
 * repeated calls until it is acknowledged.
 */
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/PendingCapture.h>

#include <KestraneFoundation/UUIDText.h>

#include <KestraneTestSupport/TemporaryFolder.h>

#include <QFile>

using KestraneMac::CaptureRecordingPlan;
using KestraneMac::PendingCapture;
using KestraneMac::PendingCaptureStatus;
using KestraneMacTests::decodes;
using KestraneMacTests::keysOf;

namespace {

// Holds just the eleven required keys. Removing one makes the record unreadable, while further
// keys are optional. The fractional createdAt has more digits than milliseconds can hold, which
// makes it a test of date precision.
const std::string pendingCaptureMinimal =
    R"({"id":"6f1e1b9a-3c2d-4e5f-8a9b-0c1d2e3f4a5b","title":"Walk","mode":"in_person","localFilePath":"/c/capture.m4a",)"
    R"("fileSize":1024,"shouldSaveRecording":true,"status":"queued","uploaded":false,"processingStarted":false,)"
    R"("createdAt":787654321.123456789,"updatedAt":787654322})";

// Opening for writing creates the file even when size is 0, which is how the tests get a file that
// exists but has no content.
void pendingCaptureWriteFile(const QString& path, qint64 size)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(size, 'a'));
}

// Builds the state in which a retry needs an operation id: uploaded, with a plan that has its
// finish request. The failed status, error and processingStarted flag are there so that a retry
// has something to clear. The plan takes a random id and the current time, so two calls give
// different captures.
PendingCapture pendingCaptureWithFinishedPlan()
{
    PendingCapture capture = KestraneFoundation::decodeJSON<PendingCapture>(KestraneFoundation::parseJSON(pendingCaptureMinimal));
    capture.recordingPlan = CaptureRecordingPlan::continuation(QUuid::createUuid(), "a", QDateTime::currentDateTimeUtc());
    capture.recordingPlan->finish = KestraneDocuments::FinishCaptureRequest{"f", 1, {}, {}, {}};
    capture.uploaded = true;
    capture.status = PendingCaptureStatus::failed;
    capture.lastError = "boom";
    capture.processingStarted = true;
    return capture;
}

} // namespace

TEST(PendingCapture, MinimalRecordReadsWithDefaultsAndWritesTheEmptyCollections)
{
    const auto capture = KestraneFoundation::decodeJSON<PendingCapture>(KestraneFoundation::parseJSON(pendingCaptureMinimal));
    // One check covers four optionals: the expression is false only when none of them is set.
    EXPECT_FALSE(capture.accountID || capture.recordingPlan || capture.captureContext || capture.lastError);
    EXPECT_TRUE(capture.mediaMultipartUploads.empty() && capture.attachments.empty() && capture.audioSources.empty());
    EXPECT_EQ(capture.mode, KestraneMac::CaptureMode::inPerson);
    const auto json = KestraneMacTests::encodeValue(capture);
    // The three collections are written though the input had none, and unset optionals are left
    // out. The order of keys is compared as well.
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"id", "title", "mode", "localFilePath", "fileSize",
                                                      "shouldSaveRecording", "status", "uploaded", "processingStarted",
                                                      "mediaMultipartUploads", "attachments", "audioSources",
                                                      "createdAt", "updatedAt"}));
    EXPECT_EQ(json["id"], "6F1E1B9A-3C2D-4E5F-8A9B-0C1D2E3F4A5B");
    const std::string text = json.dump();
    // mediaMultipartUploads is a keyed object and the other two are arrays, so their empty forms
    // differ.
    EXPECT_NE(text.find(R"("mediaMultipartUploads":{},"attachments":[],"audioSources":[])"), std::string::npos);
    // Dates come back to the last bit.
    EXPECT_EQ(json["createdAt"].get<double>(), 787654321.123456789);
    // Reading the written text and writing it again must give the same characters, so saving a
    // record repeatedly does not alter it.
    const auto again = KestraneFoundation::decodeJSON<PendingCapture>(KestraneFoundation::parseJSON(text));
    EXPECT_EQ(again, capture);
    EXPECT_EQ(KestraneFoundation::serializeJSON(KestraneMacTests::encodeValue(again)).toStdString(), text);

    // Nulls read as absent or empty.
    auto nulls = KestraneFoundation::parseJSON(pendingCaptureMinimal);
    for (const char* key : {"accountID", "serverArtifactID", "note", "primaryMultipartUpload", "mediaMultipartUploads",
                            "attachments", "audioSources", "captureContext", "projectID", "lastError", "recordingPlan"})
        nulls[key] = nullptr;
    // Equality with the first capture shows that null collections become empty ones and other
    // nulls become unset optionals.
    EXPECT_EQ(KestraneFoundation::decodeJSON<PendingCapture>(nulls), capture);
}

TEST(PendingCapture, UnreadableElements)
{
    for (const char* key : {"id", "title", "mode", "localFilePath", "fileSize", "shouldSaveRecording", "status",
                            "uploaded", "processingStarted", "createdAt", "updatedAt"}) {
        // A new copy is parsed for each key, so exactly one is missing at a time.
        auto json = KestraneFoundation::parseJSON(pendingCaptureMinimal);
        json.erase(key);
        EXPECT_FALSE(decodes<PendingCapture>(json.dump())) << key;
    }
    // Each patch overwrites one valid value. Enumerations accept only their stored spelling, so
    // "inPerson" fails where "in_person" reads. Dates must be numbers and flags must be real
    // booleans.
    for (const char* patch : {R"({"status":"cancelled"})", R"({"mode":"inPerson"})", R"({"createdAt":"2026-01-01"})",
                              R"({"uploaded":"false"})", R"({"id":"not-a-uuid"})"}) {
        auto json = KestraneFoundation::parseJSON(pendingCaptureMinimal);
        json.update(KestraneFoundation::parseJSON(std::string(patch)));
        EXPECT_FALSE(decodes<PendingCapture>(json.dump())) << patch;
    }
}

TEST(PendingCapture, PreserveFailureTakesOnlyAFileWithContent)
{
    KestraneTestSupport::TemporaryFolder folder;
    pendingCaptureWriteFile(folder.filePath("empty.m4a"), 0);
    pendingCaptureWriteFile(folder.filePath("microphone.m4a"), 777);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1800000000000, Qt::UTC);
    struct Case {
        std::optional<QString> file;
        QString expectedPath;
        qint64 expectedSize;
    };
    // The record starts with /c/capture.m4a and 1024 bytes. No file, an empty file and a missing
    // file all leave both values alone; only the 777-byte file replaces them. Path and size must
    // change together, or the record would describe a file that does not match.
    const Case cases[] = {
        {std::nullopt, "/c/capture.m4a", 1024},
        {folder.filePath("empty.m4a"), "/c/capture.m4a", 1024},
        {folder.filePath("missing.m4a"), "/c/capture.m4a", 1024},
        {folder.filePath("microphone.m4a"), folder.filePath("microphone.m4a"), 777},
    };
    for (const auto& c : cases) {
        auto capture = KestraneFoundation::decodeJSON<PendingCapture>(KestraneFoundation::parseJSON(pendingCaptureMinimal));
        // The failure itself is recorded in every case: status, error and update time change even
        // if no file is taken over.
        capture.preserveFailure("Kestrane could not finish the recording.", c.file, now);
        EXPECT_EQ(capture.localFilePath, c.expectedPath);
        EXPECT_EQ(capture.fileSize, c.expectedSize);
        EXPECT_EQ(capture.status, PendingCaptureStatus::failed);
        EXPECT_EQ(capture.lastError, "Kestrane could not finish the recording.");
        EXPECT_EQ(capture.updatedAt.dateTime(), now);
    }
}

TEST(PendingCapture, RetryRules)
{
    KestraneTestSupport::TemporaryFolder folder;
    pendingCaptureWriteFile(folder.filePath("capture.m4a"), 10);
    pendingCaptureWriteFile(folder.filePath("empty.m4a"), 0);
    // Copied for each case, so an edit cannot leak into the next one.
    auto base = KestraneFoundation::decodeJSON<PendingCapture>(KestraneFoundation::parseJSON(pendingCaptureMinimal));
    struct Case {
        const char* name;
        std::function<void(PendingCapture&)> edit;
        bool canRetry;
        bool recoverable;
    };
    // Before upload, a retry needs a local file with content. After upload the file no longer
    // counts: the capture needs a serverArtifactID, or a plan with abandonRequested set.
    // Recoverable audio depends on the file alone, so "uploaded without artifact" can recover its
    // audio but cannot retry.
    const Case cases[] = {
        {"audio on disk", [&](auto& c) { c.localFilePath = folder.filePath("capture.m4a"); }, true, true},
        {"audio empty", [&](auto& c) { c.localFilePath = folder.filePath("empty.m4a"); }, false, false},
        {"audio gone", [&](auto& c) { c.localFilePath = folder.filePath("gone.m4a"); }, false, false},
        {"no path", [&](auto& c) { c.localFilePath.clear(); }, false, false},
        {"uploaded without artifact", [&](auto& c) { c.uploaded = true; c.localFilePath = folder.filePath("capture.m4a"); }, false, true},
        {"uploaded with artifact", [&](auto& c) { c.uploaded = true; c.serverArtifactID = "a"; c.localFilePath.clear(); }, true, false},
        {"abandon requested, audio gone", [&](auto& c) {
             // The plan asks to abandon, and that is enough for a retry although the audio is gone
             // and serverArtifactID is not set.
             c.recordingPlan = CaptureRecordingPlan::continuation(QUuid::createUuid(), "a", QDateTime::currentDateTimeUtc());
             c.recordingPlan->abandonRequested = true;
             c.uploaded = true;
             c.localFilePath = folder.filePath("gone.m4a");
         }, true, false},
    };
    for (const auto& c : cases) {
        auto capture = base;
        c.edit(capture);
        EXPECT_EQ(capture.canRetry(), c.canRetry) << c.name;
        EXPECT_EQ(capture.hasRecoverableLocalAudio(), c.recoverable) << c.name;
    }

    // A retry of an uploaded, finished living capture mints one id and keeps it.
    auto living = pendingCaptureWithFinishedPlan();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1800000000500, Qt::UTC);
    living.prepareForProcessingRetry(now);
    // An assertion, since the lines below read through the optional and must not run when it is
    // empty.
    ASSERT_TRUE(living.recordingPlan->retry);
    const QString first = living.recordingPlan->retry->operationID;
    EXPECT_TRUE(KestraneFoundation::parseUUID(first));
    // The operation id is kept in lower case, unlike the record's own id, which is written in
    // upper case.
    EXPECT_EQ(first, first.toLower());
    EXPECT_FALSE(living.recordingPlan->retry->acknowledged);
    EXPECT_EQ(living.status, PendingCaptureStatus::queued);
    EXPECT_FALSE(living.processingStarted || living.lastError);
    // The upload is not undone: a retry repeats the processing and does not send the audio again.
    EXPECT_TRUE(living.uploaded);
    EXPECT_EQ(living.updatedAt.dateTime(), now);
    // The first id is still unacknowledged, so a second call must reuse it. A new id here would
    // turn one retry into two separate operations.
    living.prepareForProcessingRetry(now);
    EXPECT_EQ(living.recordingPlan->retry->operationID, first);
    // Once acknowledged, that id is spent, and the next retry must get a new one.
    living.recordingPlan->retry->acknowledged = true;
    living.prepareForProcessingRetry(now);
    EXPECT_NE(living.recordingPlan->retry->operationID, first);

    // Without the upload or without the finish request there is no operation to repeat. The
    // capture still goes back to queued, but its plan must stay exactly as it was.
    for (auto edit : std::vector<std::function<void(PendingCapture&)>>{
             [](auto& c) { c.uploaded = false; }, [](auto& c) { c.recordingPlan->finish.reset(); }}) {
        auto capture = pendingCaptureWithFinishedPlan();
        edit(capture);
        // Copied before the call because the plan holds random and time-based values that could
        // not be rebuilt for the comparison.
        const auto plan = capture.recordingPlan;
        capture.prepareForProcessingRetry(now);
        EXPECT_EQ(capture.recordingPlan, plan);
        EXPECT_EQ(capture.status, PendingCaptureStatus::queued);
    }
}
