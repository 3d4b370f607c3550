/*
 * Drives the client's multipart upload of one artifact file against a loopback server that plays
 * both the session endpoints and object storage. The fixture scripts a complete success for a
 * ten-byte file in parts of four. Its handlers read the session, the completion and the queued
 * store answers when a request arrives, so a test changes these before it uploads. The client
 * reports its progress through a checkpoint callback, where tests record, delay or fail it.
 * Results are then read from the recorded requests, the stored bytes and the part files left on
 * disk.
 */
#include <KestraneMacTestSupport/ArtifactAPITestSupport.h>

#include <KestraneMac/Networking/CaptureUploadSizePolicy.h>
#include <KestraneMac/Models/MultipartUpload.h>

#include <KestraneTestSupport/TemporaryFolder.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>

#include <QCoroSignal>

#include <chrono>

#include <map>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneTestSupport;
using KestraneFoundation::Json;
using KestraneFoundation::serializeJSON;

namespace {

// Base64 of the 32 raw digest bytes, not of their hex text, which is the form the
// `x-amz-checksum-sha256` header carries.
QString checksumOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64());
}

// Object storage and the upload session endpoints of one artifact ("a1"),
// scripted on the loopback server. Parts the store accepts are kept by number.
class MultipartUploadTest : public ArtifactAPITest {
protected:
    MultipartUploadTest()
    {
        // Qt takes its temporary path from this variable on Unix, so part files land in a folder
        // of this test alone. The file to upload lives in another folder and cannot be mistaken
        // for one.
        qputenv("TMPDIR", temporaryFolder.path().toUtf8());
        // Ten bytes in parts of four make three parts of 4, 4 and 2 bytes.
        session = Json::parse(R"({"sessionId":"s1","clientUploadId":"?","target":"primary","status":"open","partSize":4,
            "fileSize":10,"uploadedParts":[],"bytesUploaded":0,"expiresAt":"2030-01-01T00:00:00Z"})");
        server.on("POST", QStringLiteral("/api/v3/artifacts/a1/multipart-uploads"), [this](const RecordedRequest& request) {
            // Stored in the session and not just echoed, so a later GET shows the same id. A test
            // that only resumes never comes here and gets the placeholder from the GET.
            session["clientUploadId"] = KestraneFoundation::parseJSON(request.body)["clientUploadId"];
            return ScriptedResponse::json(200, serializeJSON(session));
        });
        server.on("GET", QStringLiteral("/api/v3/artifacts/a1/multipart-uploads/s1"),
                  [this](const RecordedRequest&) { return ScriptedResponse::json(200, serializeJSON(session)); });
        server.on("POST", QStringLiteral("/api/v3/artifacts/a1/multipart-uploads/s1/parts/*"), [this](const RecordedRequest& request) {
            // The part number is the last path segment, matched by the wildcard.
            const QString number = request.path.section(QLatin1Char('/'), -1);
            // The upload address points back at this server unless a test sets `uploadBase`, which
            // sends the parts elsewhere.
            Json answer{{"sessionId", "s1"},
                        {"partNumber", number.toLongLong()},
                        {"uploadUrl", (uploadBase.isEmpty() ? server.baseURL().toString() : uploadBase).toStdString() + "/store/part-" + number.toStdString()},
                        {"expiresIn", 900}};
            return ScriptedResponse::json(200, serializeJSON(answer));
        });
        server.on("PUT", QStringLiteral("/store/*"), [this](const RecordedRequest& request) {
            const int number = request.path.section(QLatin1Char('-'), -1).toInt();
            // Queued answers are used up one for each upload, whichever part it carries. When the
            // queue is empty the store accepts everything.
            if (!storeAnswers.empty()) {
                ScriptedResponse scripted = storeAnswers.front();
                storeAnswers.erase(storeAnswers.begin());
                // A plain 200 without headers stands for "accept as usual" and goes on below. It
                // lets a test queue a special answer for a later upload. Anything else is returned
                // as it is, and the part is not stored.
                if (scripted.status != 200 || !scripted.headers.isEmpty())
                    return scripted;
            }
            // Taken while the request is being answered, so it includes the file of the part now
            // arriving.
            partFilesAtUpload.push_back(leftoverPartFiles().size());
            stored[number] = request.body;
            return ScriptedResponse::empty(200).withHeader("ETag", "\"etag-" + QByteArray::number(number) + "\"");
        });
        // Holds a copy of the session as it is now. Later changes to `session` do not reach the
        // completion answer.
        completion = Json{{"success", true}, {"session", session}, {"artifact", artifactJSON("a1")}};
        server.on("POST", QStringLiteral("/api/v3/artifacts/a1/multipart-uploads/s1/complete"),
                  [this](const RecordedRequest&) { return ScriptedResponse::json(200, serializeJSON(completion)); });
        // Comes last but needs only `filePath`, which is initialised before this body runs.
        writeFile(QByteArray("0123456789"));
    }
    // The variable belongs to the whole process and would otherwise name a deleted folder for the
    // tests that follow.
    ~MultipartUploadTest() override { qunsetenv("TMPDIR"); }

    void writeFile(const QByteArray& bytes)
    {
        // Kept in step with the file on disk, since `partJSON` takes its checksums from here.
        fileBytes = bytes;
        QFile file(filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Uploads the standard file with a callback that finishes without waiting. Tests that need to
    // suspend inside the callback call the client themselves.
    MultipartUploadCompletion upload(std::optional<MultipartUploadCheckpoint> checkpoint = std::nullopt,
                                     std::optional<qint64> offset = std::nullopt)
    {
        return run(client.uploadArtifactMultipart(
            QStringLiteral("a1"), filePath, QStringLiteral("audio/mp4"), QStringLiteral("primary"), std::nullopt, offset,
            std::nullopt, std::nullopt, std::move(checkpoint), [this](MultipartUploadCheckpoint c) -> QCoro::Task<void> {
                // Recorded before the failure below, so the state that fails is in the list too.
                checkpoints.push_back(c);
                // Counts from 1 over everything recorded, including earlier uploads in the same
                // test. Clear `checkpoints` before relying on it again.
                if (failCheckpointAt && checkpoints.size() == *failCheckpointAt)
                    throw std::runtime_error("disk full");
                if (afterCheckpoint)
                    afterCheckpoint(checkpoints.size());
                co_return;
            }));
    }

    // The checksum covers the given number of bytes from the part's place in the file: number 2
    // with size 3 covers "456". A size that does not fit the part makes an entry the client has to
    // refuse. A number past the end gives the checksum of no bytes.
    Json partJSON(int number, int size)
    {
        return Json{{"partNumber", number},
                    {"etag", "\"old-" + std::to_string(number) + "\""},
                    {"size", size},
                    {"checksumSha256", checksumOf(fileBytes.mid((number - 1) * 4, size)).toStdString()}};
    }

    // Counts by file name, so it sees only what follows the client's naming of part files.
    QStringList leftoverPartFiles() const
    {
        return QDir(temporaryFolder.path()).entryList({QStringLiteral("kestrane-multipart-*")}, QDir::Files);
    }

    QList<RecordedRequest> presigns() const
    {
        QList<RecordedRequest> list;
        for (const auto& r : server.requests())
            if (r.method == "POST" && r.path.contains(QStringLiteral("/parts/")))
                list.append(r);
        return list;
    }
    // Includes uploads the store refused, unlike `stored`, and keeps the order of arrival.
    QList<RecordedRequest> storeUploads() const
    {
        QList<RecordedRequest> list;
        for (const auto& r : server.requests())
            if (r.method == "PUT" && r.path.startsWith(QStringLiteral("/store/")))
                list.append(r);
        return list;
    }

    // Returns once object storage has received that many uploads, or after a
    // long while without one.
    QCoro::Task<void> untilStorageReceived(qsizetype count)
    {
        // The signal comes for every request, presigns included, so the count is looked at again
        // each time.
        while (storeUploads().size() < count) {
            // The ten seconds start over with each request. On a timeout the task just returns,
            // and the caller's own count shows that too few uploads came.
            const auto arrived = co_await qCoro(&server, &LoopbackHTTPServer::requestReceived, std::chrono::seconds(10));
            if (!arrived)
                co_return;
        }
    }

    TemporaryFolder temporaryFolder;
    TemporaryFolder files;
    // Needs `files`, so it has to stay declared after it.
    QString filePath = files.filePath(QStringLiteral("capture.m4a"));
    QByteArray fileBytes;
    Json session;
    Json completion;
    QString uploadBase;
    // Answers for the next uploads, taken from the front.
    std::vector<ScriptedResponse> storeAnswers;
    std::map<int, QByteArray> stored;
    std::vector<qsizetype> partFilesAtUpload; // part files present as each part arrived
    std::vector<MultipartUploadCheckpoint> checkpoints;
    // Number of the checkpoint that throws, counted from 1.
    std::optional<std::size_t> failCheckpointAt;
    // Runs after a checkpoint was recorded and did not fail, with the number recorded so far.
    std::function<void(std::size_t)> afterCheckpoint;
};

} // namespace

TEST_F(MultipartUploadTest, FirstAttemptReportsEveryStateAndSendsThePartsInOrder)
{
    // The negative offset is sent as 0, as the body checked below shows.
    const auto result = upload(std::nullopt, -5);
    ASSERT_TRUE(result.artifact());
    EXPECT_EQ(result.artifact()->artifactId, QStringLiteral("a1"));

    ASSERT_EQ(checkpoints.size(), 5u); // fresh, bound, then one per part
    EXPECT_FALSE(checkpoints[0].sessionId);
    // A UUID in its usual 36 characters, so without braces. The next check wants it in capitals.
    EXPECT_EQ(checkpoints[0].clientUploadId.size(), 36);
    EXPECT_EQ(checkpoints[0].clientUploadId, checkpoints[0].clientUploadId.toUpper());
    // The first state has no session yet and is reported before one exists, so a caller that keeps
    // it can repeat the request with the same client id after a crash.
    EXPECT_EQ(checkpoints[1].sessionId, QStringLiteral("s1"));
    EXPECT_EQ(checkpoints[4].bytesUploaded, 10);
    EXPECT_EQ(checkpoints[4].completedParts.size(), 3u);

    // Compared as a whole, which also shows that optional arguments left empty add no fields.
    const Json initiate = KestraneFoundation::parseJSON(server.requests("POST", QStringLiteral("/api/v3/artifacts/a1/multipart-uploads")).first().body);
    EXPECT_EQ(initiate, Json::parse(std::string(R"({"clientUploadId":")") + checkpoints[0].clientUploadId.toStdString()
                                    + R"(","target":"primary","fileName":"capture.m4a","contentType":"audio/mp4","fileSize":10,"offsetMilliseconds":0})"));

    // Part 3 is the short one: 10 - 2 * 4 leaves the two bytes "89", and both length and checksum
    // must follow.
    const auto signs = presigns();
    ASSERT_EQ(signs.size(), 3);
    EXPECT_EQ(KestraneFoundation::parseJSON(signs[2].body),
              Json::parse(std::string(R"({"contentLength":2,"checksumSha256":")") + checksumOf("89").toStdString() + "\"}"));
    const auto puts = storeUploads();
    ASSERT_EQ(puts.size(), 3);
    EXPECT_EQ(puts[2].header("content-length"), "2");
    EXPECT_EQ(puts[2].header("x-amz-checksum-sha256"), checksumOf("89").toLatin1());
    // The store is not the service: credentials and client headers stay out of these requests, as
    // do the default headers of ordinary calls.
    for (const auto& put : puts) {
        EXPECT_FALSE(put.hasHeader("authorization"));
        EXPECT_FALSE(put.hasHeader("x-kestrane-client"));
        EXPECT_FALSE(put.hasHeader("x-kestrane-client-version"));
        EXPECT_FALSE(put.hasHeader("accept"));
        EXPECT_FALSE(put.hasHeader("content-type"));
    }
    EXPECT_EQ(stored[1] + stored[2] + stored[3], fileBytes);

    // Assembly is the last request of an upload, so its body is found at the end of the list.
    const Json complete = KestraneFoundation::parseJSON(server.requests().last().body);
    ASSERT_EQ(complete["parts"].size(), 3u);
    // The store's ETag is passed on with its quotes, which belong to the value.
    EXPECT_EQ(complete["parts"][0], Json::parse(std::string(R"({"partNumber":1,"etag":"\"etag-1\"","checksumSha256":")") + checksumOf("0123").toStdString() + "\"}"));
    EXPECT_TRUE(leftoverPartFiles().isEmpty());
}

TEST_F(MultipartUploadTest, ResumingSkipsWhatTheSessionHoldsAndRedoesWhatItDoesNot)
{
    // The service holds part 1 and a part 2 of the wrong size; the caller's
    // checkpoint claims part 3, which the service does not list.
    session["uploadedParts"] = Json::array({partJSON(2, 3), partJSON(1, 4)});
    // Three bytes of part 2 and four of part 1.
    session["bytesUploaded"] = 7;
    MultipartUploadCheckpoint checkpoint;
    checkpoint.clientUploadId = QStringLiteral("C-1");
    checkpoint.sessionId = QStringLiteral("s1");
    checkpoint.partSize = 4;
    // Overruled by the service's list, so part 3 has to be sent again.
    checkpoint.completedParts = {MultipartUploadedPart{3, QStringLiteral("\"x\""), 2, checksumOf("89")}};
    checkpoint.bytesUploaded = 2;

    upload(checkpoint);
    EXPECT_TRUE(server.requests("POST", QStringLiteral("/api/v3/artifacts/a1/multipart-uploads")).isEmpty());
    // Reported before the parts are judged, so the part 2 of the wrong size is still in it.
    EXPECT_EQ(checkpoints.front().completedParts.size(), 2u); // the session's list, as listed
    EXPECT_EQ(checkpoints.front().clientUploadId, QStringLiteral("C-1"));
    // Part 2 should be 4 bytes and the session holds 3, so it is redone. Part 3 is missing there,
    // and part 1 is kept.
    const auto puts = storeUploads();
    ASSERT_EQ(puts.size(), 2);
    EXPECT_TRUE(puts[0].path.endsWith(QStringLiteral("part-2")));
    EXPECT_TRUE(puts[1].path.endsWith(QStringLiteral("part-3")));
    const Json complete = KestraneFoundation::parseJSON(server.requests().last().body);
    ASSERT_EQ(complete["parts"].size(), 3u);
    // Assembly mixes both sources: the old tag for the part that was kept, a new one for the part
    // sent now.
    EXPECT_EQ(complete["parts"][0]["etag"], "\"old-1\"");
    EXPECT_EQ(complete["parts"][1]["etag"], "\"etag-2\"");
    EXPECT_EQ(complete["parts"][2]["partNumber"], 3);
}

TEST_F(MultipartUploadTest, ASessionHoldingEveryPartGoesStraightToAssembly)
{
    // Out of order, and with a part 7 that a file of three parts does not have. Assembly must sort
    // the list and leave that one out.
    session["uploadedParts"] = Json::array({partJSON(3, 2), partJSON(1, 4), partJSON(2, 4), partJSON(7, 4)});
    MultipartUploadCheckpoint checkpoint = MultipartUploadCheckpoint::fresh(QUuid::createUuid());
    checkpoint.sessionId = QStringLiteral("s1");
    upload(checkpoint);
    EXPECT_TRUE(presigns().isEmpty());
    // Only the state taken over from the session is reported, as no part is sent afterwards.
    EXPECT_EQ(checkpoints.size(), 1u);
    const Json complete = KestraneFoundation::parseJSON(server.requests().last().body);
    ASSERT_EQ(complete["parts"].size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(complete["parts"][i]["partNumber"], i + 1);

    // Part 3 has the right size but no checksum. Assembly needs one for each part, and the client
    // stops with this message instead of sending the part again.
    session["uploadedParts"] = Json::array({partJSON(1, 4), partJSON(2, 4), Json{{"partNumber", 3}, {"etag", "e"}, {"size", 2}}});
    checkpoints.clear();
    EXPECT_EQ(apiError([&] { upload(checkpoint); }),
              KestraneAPIError::serverMessage(QStringLiteral("The upload service did not return a checksum for part 3.")));
}

TEST_F(MultipartUploadTest, AnUnknownOrLapsedSessionStartsANewUpload)
{
    for (int status : {404, 410}) {
        checkpoints.clear();
        server.on("GET", QStringLiteral("/api/v3/artifacts/a1/multipart-uploads/s1"), ScriptedResponse::json(status, "{}"));
        MultipartUploadCheckpoint old = MultipartUploadCheckpoint::fresh(QUuid::createUuid());
        old.sessionId = QStringLiteral("s1");
        upload(old);
        ASSERT_GE(checkpoints.size(), 2u);
        // The new upload begins like a first attempt, without a session and under a new client id,
        // so the service cannot tie it to the lapsed one.
        EXPECT_FALSE(checkpoints[0].sessionId);
        EXPECT_NE(checkpoints[0].clientUploadId, old.clientUploadId);
        const Json initiate = KestraneFoundation::parseJSON(server.requests("POST", QStringLiteral("/api/v3/artifacts/a1/multipart-uploads")).last().body);
        EXPECT_EQ(QString::fromStdString(initiate["clientUploadId"].get<std::string>()), checkpoints[0].clientUploadId);
    }
    // Any other failure says nothing about the session, so it is passed on and the caller's
    // checkpoint stays usable.
    server.on("GET", QStringLiteral("/api/v3/artifacts/a1/multipart-uploads/s1"), ScriptedResponse::json(500, R"({"detail":"down"})"));
    MultipartUploadCheckpoint old = MultipartUploadCheckpoint::fresh(QUuid::createUuid());
    old.sessionId = QStringLiteral("s1");
    EXPECT_EQ(apiError([&] { upload(old); }), KestraneAPIError::httpError(500, QStringLiteral("down")));
}

TEST_F(MultipartUploadTest, ObjectStorageRefusals)
{
    // Two refusals are still overcome. Each retry asks for a new address first, which gives 3 + 1
    // + 1 presigns.
    storeAnswers = {ScriptedResponse::empty(403), ScriptedResponse::empty(403)};
    upload();
    EXPECT_EQ(presigns().size(), 5); // part 1 three times, then parts 2 and 3
    EXPECT_EQ(storeUploads().size(), 5);
    // The third try sends the same bytes as the first, so the part file has to outlive a refusal.
    EXPECT_EQ(storeUploads()[0].body, storeUploads()[2].body);

    struct Case {
        std::vector<ScriptedResponse> answers;
        KestraneAPIError expected;
    };
    // A third 403 is final. The other three rows queue a single answer each: were it retried, the
    // store would accept the next try and no error would come. The row with `X-Other` needs that
    // header, since a bare 200 would count as an ordinary acceptance in the fixture and get an
    // ETag.
    const std::vector<Case> cases{
        {{ScriptedResponse::empty(403), ScriptedResponse::empty(403), ScriptedResponse::empty(403)},
         KestraneAPIError::httpError(403, QStringLiteral("The upload service rejected part 1."))},
        {{ScriptedResponse::empty(200).withHeader("X-Other", "1")}, KestraneAPIError::httpError(200, QStringLiteral("The upload service rejected part 1."))},
        {{ScriptedResponse::empty(200).withHeader("ETag", "")}, KestraneAPIError::httpError(200, QStringLiteral("The upload service rejected part 1."))},
        {{ScriptedResponse::empty(500)}, KestraneAPIError::httpError(500, QStringLiteral("The upload service rejected part 1."))},
    };
    for (const auto& c : cases) {
        storeAnswers = c.answers;
        EXPECT_EQ(apiError([&] { upload(); }), c.expected);
        EXPECT_TRUE(leftoverPartFiles().isEmpty());
    }
}

TEST_F(MultipartUploadTest, ARefusedPresignLeavesNoPartFileBehindEvenWhileItIsStillBeingWritten)
{
    // A part large enough that its file is still being written when the
    // presign is refused: the file must be complete and then removed.
    const QByteArray large(24 * 1024 * 1024, 'k');
    writeFile(large);
    // One part as large as the whole file, so nothing but this file's writing can be under way.
    session["partSize"] = large.size();
    session["fileSize"] = large.size();
    server.on("POST", QStringLiteral("/api/v3/artifacts/a1/multipart-uploads/s1/parts/*"),
              ScriptedResponse::json(500, R"({"message":"Presigning is down"})"));
    try {
        upload();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        // Reached for any error. The presign was asked for once, so a refusal here is not retried.
        EXPECT_EQ(presigns().size(), 1) << e.what();
    }
    EXPECT_TRUE(storeUploads().isEmpty());
    // Whatever the upload left running has ended: nothing may appear later.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(leftoverPartFiles().isEmpty());
}

TEST_F(MultipartUploadTest, PartsSpanningSeveralReadBlocksArriveWholeWithTheirChecksumsAtMostTwoFilesAtATime)
{
    // Parts that neither start nor end on a block boundary of the reader.
    QByteArray bytes(7 * 1024 * 1024 + 5, Qt::Uninitialized);
    // The pattern repeats every 251 bytes, which does not divide any power of two. Blocks that
    // were swapped or shifted would therefore differ. The product passes 32 bits, and `qsizetype`
    // holds it on a 64-bit platform.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919) % 251);
    writeFile(bytes);
    // 2,621,443 bytes, so two full parts leave 2,097,151 for the third, one byte under 2 MiB.
    const qsizetype partSize = 2 * 1024 * 1024 + 512 * 1024 + 3; // three parts
    session["partSize"] = partSize;
    session["fileSize"] = bytes.size();
    upload();

    ASSERT_EQ(stored.size(), 3u);
    EXPECT_TRUE(stored[1] + stored[2] + stored[3] == bytes);
    const auto signs = presigns();
    const auto puts = storeUploads();
    ASSERT_EQ(signs.size(), 3);
    ASSERT_EQ(puts.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // `mid` stops at the end of the data, which gives the short last part its proper length.
        const QString expected = checksumOf(bytes.mid(i * partSize, partSize));
        EXPECT_EQ(QString::fromStdString(KestraneFoundation::parseJSON(signs[i].body)["checksumSha256"].get<std::string>()), expected);
        EXPECT_EQ(puts[i].header("x-amz-checksum-sha256"), expected.toLatin1());
    }
    // While a part travels the next part's file may be written; the file of
    // the part before it is gone.
    ASSERT_EQ(partFilesAtUpload.size(), 3u);
    EXPECT_LE(partFilesAtUpload[0], 2);
    EXPECT_LE(partFilesAtUpload[1], 2);
    // Nothing follows the last part, so its own file is the only one left. A higher count would
    // mean an earlier file was not removed.
    EXPECT_EQ(partFilesAtUpload[2], 1);
    EXPECT_TRUE(leftoverPartFiles().isEmpty());
}

TEST_F(MultipartUploadTest, TheNextPartTravelsWhileACheckpointIsKeptAndStatesAreReportedOneAtATimeInOrder)
{
    int keptAtOnce = 0;
    std::size_t uploadsWhileFirstPartWasKept = 0;
    run(client.uploadArtifactMultipart(
        QStringLiteral("a1"), filePath, QStringLiteral("audio/mp4"), QStringLiteral("primary"), std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, [&](MultipartUploadCheckpoint c) -> QCoro::Task<void> {
            // Callbacks that overlapped would raise this to 2.
            EXPECT_EQ(++keptAtOnce, 1);
            checkpoints.push_back(c);
            if (c.completedParts.size() == 1) {
                // Kept until the next part has reached storage.
                auto waiting = untilStorageReceived(2);
                co_await std::move(waiting);
                // If the client waited for the checkpoint before sending on, the wait above would
                // time out and this would be 1.
                uploadsWhileFirstPartWasKept = static_cast<std::size_t>(storeUploads().size());
            }
            --keptAtOnce;
        }));
    EXPECT_EQ(uploadsWhileFirstPartWasKept, 2u);
    std::vector<std::size_t> reported;
    for (const auto& c : checkpoints)
        reported.push_back(c.completedParts.size());
    // The two zeros are the fresh state and the one bound to a session. Each part then adds one.
    EXPECT_EQ(reported, (std::vector<std::size_t>{0, 0, 1, 2, 3}));
    EXPECT_EQ(checkpoints.back().bytesUploaded, 10);
    EXPECT_TRUE(leftoverPartFiles().isEmpty());
}

// A durable write can stall for the better part of a second while the disk
// commits its journal: the parts of that while go on meanwhile, and every
// state still reaches the caller, in order.
TEST_F(MultipartUploadTest, ACheckpointKeptForLongHoldsUpNoneOfTheNextTenParts)
{
    writeFile(QByteArray("abcdefghij"));
    // Ten bytes in parts of one byte make ten parts, and the session's file size still fits.
    session["partSize"] = 1;
    std::size_t uploadsWhileFirstPartWasKept = 0;
    run(client.uploadArtifactMultipart(
        QStringLiteral("a1"), filePath, QStringLiteral("audio/mp4"), QStringLiteral("primary"), std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, [&](MultipartUploadCheckpoint c) -> QCoro::Task<void> {
            checkpoints.push_back(c);
            if (c.completedParts.size() == 1) {
                // Ten uploads in all, so the first part's own and the nine after it.
                auto waiting = untilStorageReceived(10);
                co_await std::move(waiting);
                uploadsWhileFirstPartWasKept = static_cast<std::size_t>(storeUploads().size());
            }
        }));
    EXPECT_EQ(uploadsWhileFirstPartWasKept, 10u);
    std::vector<std::size_t> reported;
    for (const auto& c : checkpoints)
        reported.push_back(c.completedParts.size());
    // States of parts finished during the long wait are queued, not merged: each of the ten is
    // reported by itself.
    EXPECT_EQ(reported, (std::vector<std::size_t>{0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ASSERT_EQ(stored.size(), 10u);
    EXPECT_EQ(stored[10], QByteArray("j"));
}

TEST_F(MultipartUploadTest, ACheckpointFailingWhileTheNextPartTravelsStopsThatTransferWithItsError)
{
    // Part 2 is answered only after a long time: the failure must not wait for it.
    storeAnswers = {ScriptedResponse::empty(200), ScriptedResponse::empty(200).withHeader("ETag", "\"late\"").heldUntilReleased()};
    // The first queued answer is a bare 200 and so an ordinary acceptance. The second has a header
    // and is held.
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        run(client.uploadArtifactMultipart(
            QStringLiteral("a1"), filePath, QStringLiteral("audio/mp4"), QStringLiteral("primary"), std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, [&](MultipartUploadCheckpoint c) -> QCoro::Task<void> {
                checkpoints.push_back(c);
                if (c.completedParts.size() == 1) {
                    // Makes sure part 2 is under way before the failure. Without it the error
                    // could come before there was a transfer to stop.
                    auto waiting = untilStorageReceived(2);
                    co_await std::move(waiting);
                    throw std::runtime_error("disk full");
                }
            }));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "disk full");
    }
    // This test never releases the held answer, so ending in time means that the transfer was
    // given up.
    EXPECT_LT(elapsed.elapsed(), 20000);
    EXPECT_EQ(storeUploads().size(), 2);
    EXPECT_EQ(presigns().size(), 2); // part 3 is never asked for
    // The failing state is the last one reported. Nothing follows a checkpoint that could not be
    // kept.
    EXPECT_EQ(checkpoints.back().completedParts.size(), 1u);
    // A part file may still be being written on a pool thread, so the folder is only looked at
    // once the pool is idle.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(leftoverPartFiles().isEmpty());
}

TEST_F(MultipartUploadTest, PartsGoOnlyToSecureAddresses)
{
    // Plain HTTP to another host. The loopback server's own address is accepted in the other
    // tests.
    uploadBase = QStringLiteral("http://storage.example.test");
    EXPECT_EQ(apiError([&] { upload(); }), KestraneAPIError::invalidResponse());
    EXPECT_TRUE(storeUploads().isEmpty());
    EXPECT_TRUE(leftoverPartFiles().isEmpty());
}

TEST_F(MultipartUploadTest, SessionsThatDoNotDescribeTheFile)
{
    session["fileSize"] = 11;
    EXPECT_EQ(apiError([&] { upload(); }), KestraneAPIError::serverMessage(QStringLiteral("The local capture file changed during upload.")));
    // The session is reported before it is compared with the file, so the caller still learns its
    // id when the comparison fails.
    ASSERT_EQ(checkpoints.size(), 2u);
    EXPECT_EQ(checkpoints[1].sessionId, QStringLiteral("s1"));

    session["fileSize"] = 10;
    // A part size of zero has to be caught before it is used to divide the file.
    session["partSize"] = 0;
    EXPECT_EQ(apiError([&] { upload(); }).kind(), KestraneAPIError::Kind::serverMessage);

    // 10,001 parts are more than object storage allows.
    writeFile(QByteArray(10001, 'x'));
    session["fileSize"] = 10001;
    session["partSize"] = 1;
    EXPECT_EQ(apiError([&] { upload(); }), KestraneAPIError::invalidResponse());
    EXPECT_TRUE(storeUploads().isEmpty());
}

TEST_F(MultipartUploadTest, CompletionAnswers)
{
    // The steps below build on each other. With both `media` and `artifact` present the artifact
    // is returned, and the media answer needs the artifact to be gone.
    completion["media"] = Json::parse(R"({"artifactId":"a1","mediaId":"m","fileName":"f","mimeType":"x","fileSize":1,"type":"audio","status":"ready"})");
    EXPECT_TRUE(upload().artifact());
    completion.erase("artifact");
    EXPECT_EQ(upload().media()->mediaId, QStringLiteral("m"));
    // Success with neither of the two is no usable answer.
    completion.erase("media");
    EXPECT_EQ(apiError([&] { upload(); }), KestraneAPIError::invalidResponse());
    completion["success"] = false;
    completion["message"] = "Parts are missing";
    // Put back to show that `success` decides: with false the message is reported although an
    // artifact is there.
    completion["artifact"] = artifactJSON("a1");
    EXPECT_EQ(apiError([&] { upload(); }), KestraneAPIError::serverMessage(QStringLiteral("Parts are missing")));
}

TEST_F(MultipartUploadTest, FailuresOfTheCallerAndTheFile)
{
    failCheckpointAt = 3; // after the first part
    EXPECT_THROW(upload(), std::runtime_error);
    // The failure comes before part 2 has been sent.
    EXPECT_EQ(storeUploads().size(), 1);
    EXPECT_TRUE(leftoverPartFiles().isEmpty());

    // The file shrinks once the session is open: the last part reads short.
    failCheckpointAt.reset();
    // The hook below is given the length of this list, so it has to start at zero for 2 to mean
    // the session's state.
    checkpoints.clear();
    afterCheckpoint = [this](std::size_t count) {
        // The second state is the one bound to a session. With 9 bytes left, part 3 reads one byte
        // where two are due.
        if (count == 2)
            QFile::resize(filePath, 9);
    };
    EXPECT_EQ(apiError([&] { upload(); }), KestraneAPIError::serverMessage(QStringLiteral("The local capture file changed during upload.")));
    EXPECT_TRUE(leftoverPartFiles().isEmpty());
    afterCheckpoint = nullptr;
    // The file was cut to 9 bytes above, and the session still describes 10.
    writeFile(QByteArray("0123456789"));
    MultipartUploadCheckpoint resume = MultipartUploadCheckpoint::fresh(QUuid::createUuid());
    resume.sessionId = QStringLiteral("s1");

    // Cancelled before a part.
    std::stop_source stop;
    // Requested before the call, so the upload meets an ended context from the start.
    stop.request_stop();
    KestraneFoundation::RequestContext cancelled{stop.get_token(), std::nullopt};
    EXPECT_THROW(run(client.uploadArtifactMultipart(QStringLiteral("a1"), filePath, QStringLiteral("audio/mp4"),
                                                    QStringLiteral("primary"), std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt, resume,
                                                    [](MultipartUploadCheckpoint) -> QCoro::Task<void> { co_return; }, cancelled)),
                 KestraneFoundation::CancellationError);
}

TEST_F(MultipartUploadTest, SizeLimit)
{
    const QString big = files.filePath(QStringLiteral("big.m4a"));
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The size is set without writing data, so no two gigabytes go to disk.
    ASSERT_TRUE(file.resize(CaptureUploadSizePolicy::maximumUploadBytes + 1)); // sparse
    file.close();
    try {
        run(client.uploadArtifactMultipart(QStringLiteral("a1"), big, QStringLiteral("audio/mp4"), QStringLiteral("primary"),
                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                           [this](MultipartUploadCheckpoint c) -> QCoro::Task<void> {
                                               checkpoints.push_back(c);
                                               co_return;
                                           }));
        ADD_FAILURE() << "no size error";
    } catch (const CaptureFileSizeError& error) {
        // The actual size comes first, then the limit of 2^31 bytes.
        EXPECT_EQ(error, CaptureFileSizeError(2147483649LL, 2147483648LL));
    }
    // The size is checked before anything else: no state is reported and no request sent.
    EXPECT_TRUE(checkpoints.empty());
    EXPECT_TRUE(server.requests().isEmpty());

    // Exactly the limit passes the check and opens a session.
    ASSERT_TRUE(QFile::resize(big, CaptureUploadSizePolicy::maximumUploadBytes));
    // Reaching this refusal proves that the size was accepted, and it ends the upload before two
    // gigabytes have to be read.
    server.on("POST", QStringLiteral("/api/v3/artifacts/a1/multipart-uploads"), ScriptedResponse::json(503, R"({"detail":"busy"})"));
    EXPECT_EQ(apiError([&] {
                  run(client.uploadArtifactMultipart(QStringLiteral("a1"), big, QStringLiteral("audio/mp4"), QStringLiteral("primary"),
                                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                     [](MultipartUploadCheckpoint) -> QCoro::Task<void> { co_return; }));
              }),
              KestraneAPIError::httpError(503, QStringLiteral("busy")));
}
