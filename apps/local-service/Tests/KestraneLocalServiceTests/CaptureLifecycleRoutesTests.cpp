// The stand-in's capture lifecycle routes, in process, over real HTTP.
#include <KestraneLocalService/LocalService.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/AudioFixtures.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

using namespace KestraneLocalService;
using namespace KestraneFoundation;
using KestraneTestSupport::runTask;

namespace {

// What a test keeps of an HTTP answer once the network reply is gone. A request that got no HTTP
// answer leaves status at 0, because the missing attribute converts to 0, so it cannot pass for
// one of the codes expected below.
struct Reply {
    int status = 0;
    QByteArray body;
    // Parses again on each call, so tests that read several fields of a large answer hold the
    // result in a local Json.
    Json json() const { return parseJSON(body); }
};

// GoogleTest builds a new fixture for each test, so every test has its own data folder, service
// and signed-in token, and no captures or scripts carry over between them.
class CaptureLifecycleRoutes : public ::testing::Test {
protected:
    // Starts the service, then signs in with the password found in the data folder. A failed
    // ASSERT here ends SetUp and GoogleTest skips the test body, so the tests can count on having
    // a token.
    void SetUp() override
    {
        // send() takes the address from service->url(), so nothing in the tests depends on a
        // particular port.
        service = std::make_unique<LocalService>(LocalService::Options{QHostAddress::LocalHost, 0, data.path()});
        QString error;
        ASSERT_TRUE(service->start(&error)) << error.toStdString();
        // Nothing in the fixture writes this file, and the folder is made for this test, so it has
        // to be read after start(). trimmed() below drops surrounding white space, such as a final
        // newline, that would otherwise be sent as part of the password.
        QFile password(data.filePath(QStringLiteral("initial-password")));
        ASSERT_TRUE(password.open(QIODevice::ReadOnly));
        const Json login{{"username", "local@kestrane.test"}, {"password", password.readAll().trimmed().toStdString()}};
        // Sent without the Authorization header, as the token is what this request is for.
        const Reply signedIn = send("POST", QStringLiteral("/api/auth/login"), serializeJSON(login), false);
        ASSERT_EQ(signedIn.status, 200) << signedIn.body.toStdString();
        token = QString::fromStdString(signedIn.json()["token"].get<std::string>());
    }

    // Sends one request and runs the awaiting task to its end before returning, so a test reads as
    // a plain sequence of steps. Error codes such as 401 or 409 come back in the status like any
    // other. Pass false for authorised to leave the token out.
    Reply send(const QByteArray& method, const QString& path, const QByteArray& body = {}, bool authorised = true)
    {
        // Resolving a path that starts with a slash keeps the service's scheme, host and port and
        // replaces the rest, so a path may bring its own query string.
        QNetworkRequest request(service->url().resolved(QUrl(path)));
        if (authorised)
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        // An empty body means no body at all: no content type is set, and the overload without
        // data is used below.
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // The network manager would otherwise keep the reply until it is destroyed itself. Owning
        // it here frees it on return, which is why the status and the body are copied into a Reply
        // first.
        std::unique_ptr<QNetworkReply> reply(body.isEmpty() ? network.sendCustomRequest(request, method)
                                                            : network.sendCustomRequest(request, method, body));
        runTask(awaitReply(reply.get()));
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    }

    // Creates a capture and returns the parsed answer, whose artifactId many tests go on with. The
    // title is fixed, so a test that repeats the operation has to send the same one.
    Json create(const QUuid& captureID, const QUuid& operationID)
    {
        const Json body{{"operationId", upperUUIDString(operationID).toStdString()},
                        {"captureId", upperUUIDString(captureID).toStdString()},
                        {"title", "Site walk"}};
        const Reply reply = send("POST", QStringLiteral("/api/v4/captures"), serializeJSON(body));
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns Json. After a failure the caller therefore still
        // goes on with whatever was answered.
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.json();
    }

    // Members are destroyed in reverse order, so the folder declared first outlives the service
    // that works in it. Keep it above the service.
    KestraneTestSupport::TemporaryFolder data;
    std::unique_ptr<LocalService> service;
    QNetworkAccessManager network;
    QString token;
};

} // namespace

TEST_F(CaptureLifecycleRoutes, NeedsASignedInAccount)
{
    // The body lacks most of what a create needs, yet 401 is expected: the sign-in is checked
    // before the content.
    EXPECT_EQ(send("POST", QStringLiteral("/api/v4/captures"), R"({"operationId":"x"})", false).status, 401);
    EXPECT_EQ(send("GET", QStringLiteral("/api/v4/captures/capabilities"), {}, false).status, 401);
    // The same address with the token answers 200, so the 401 above comes from the missing token
    // and not from the route.
    EXPECT_EQ(send("GET", QStringLiteral("/api/v4/captures/capabilities")).status, 200);
}

// An operation id ties a request to its answer. A repeat gets the stored answer, while a new id
// for an existing capture, or a used id on another route, is a conflict.
TEST_F(CaptureLifecycleRoutes, ARepeatedOperationGetsItsFirstAnswer)
{
    const QUuid captureID = makeUUID();
    const QUuid operation = makeUUID();
    const Json first = create(captureID, operation);
    // The same operation again, its id in the other letter case: the same answer, no second capture.
    const Json body{{"operationId", lowerUUIDString(operation).toStdString()},
                    {"captureId", upperUUIDString(captureID).toStdString()},
                    {"title", "Site walk"}};
    const Reply again = send("POST", QStringLiteral("/api/v4/captures"), serializeJSON(body));
    EXPECT_EQ(again.status, 200);
    // The whole answer is compared, so a repeat that made a second artifact with a new id would
    // fail here.
    EXPECT_EQ(again.json(), first);

    // A new operation for the same capture is refused; the operation id on another path too.
    const Reply second = send("POST", QStringLiteral("/api/v4/captures"),
                              serializeJSON(Json{{"operationId", upperUUIDString(makeUUID()).toStdString()},
                                                 {"captureId", upperUUIDString(captureID).toStdString()},
                                                 {"title", "Site walk"}}));
    EXPECT_EQ(second.status, 409);
    // The remaining fields are of the kind that begins a session with 200 in the tests below,
    // which leaves the used operation id as the reason for the 409.
    const Reply reused = send("POST", QStringLiteral("/api/v4/captures/%1/sessions").arg(lowerUUIDString(captureID)),
                              serializeJSON(Json{{"operationId", upperUUIDString(operation).toStdString()},
                                                 {"clientSessionId", "c"},
                                                 {"recordedAt", "2026-01-01T12:00:00Z"}}));
    EXPECT_EQ(reused.status, 409);
}

// Begins a session under the upper-case capture id and reads it back under the lower-case one,
// then does the same kind of lookup for an artifact. Matching ignores case, but the answer repeats
// the caller's spelling.
TEST_F(CaptureLifecycleRoutes, IdsThatAreUUIDsMatchInEitherLetterCaseAndAnswersEchoWhatWasAsked)
{
    const QUuid captureID = makeUUID();
    const QString artifactID = QString::fromStdString(create(captureID, makeUUID())["artifactId"].get<std::string>());

    const Reply begun = send("POST", QStringLiteral("/api/v4/captures/%1/sessions").arg(upperUUIDString(captureID)),
                             serializeJSON(Json{{"operationId", upperUUIDString(makeUUID()).toStdString()},
                                                {"clientSessionId", "client-1"},
                                                {"recordedAt", "2026-01-01T12:00:00Z"}}));
    ASSERT_EQ(begun.status, 200) << begun.body.toStdString();
    EXPECT_EQ(begun.json()["clientSessionId"], "client-1");
    const Reply sessions = send("GET", QStringLiteral("/api/v4/captures/%1/sessions").arg(lowerUUIDString(captureID)));
    // One session under the other spelling shows that both addresses lead to the same capture, not
    // to two.
    ASSERT_EQ(sessions.json().size(), 1u);

    // The artifact named in upper case is found, and answers name it as it was asked for.
    const QString upperArtifact = artifactID.toUpper();
    const Reply inputs = send("GET", QStringLiteral("/api/v4/artifacts/%1/inputs").arg(upperArtifact));
    ASSERT_EQ(inputs.status, 200);
    EXPECT_EQ(inputs.json()["artifactId"], upperArtifact.toStdString());
    // A well-formed UUID that belongs to nothing, so the 404 is about the missing artifact and not
    // about the form of the id.
    const Reply unknown = send("GET", QStringLiteral("/api/v4/artifacts/%1/inputs").arg(lowerUUIDString(makeUUID())));
    EXPECT_EQ(unknown.status, 404);
}

// Registers a segment with its length and hash, then sends wrong bytes, too few bytes and finally
// the right ones to the same content address.
TEST_F(CaptureLifecycleRoutes, ASegmentsBytesAreHeldOnlyWhenTheyMatchItsManifest)
{
    const QUuid captureID = makeUUID();
    create(captureID, makeUUID());
    const Reply begun = send("POST", QStringLiteral("/api/v4/captures/%1/sessions").arg(lowerUUIDString(captureID)),
                             serializeJSON(Json{{"operationId", upperUUIDString(makeUUID()).toStdString()},
                                                {"clientSessionId", "client-1"},
                                                {"recordedAt", "2026-01-01T12:00:00Z"}}));
    ASSERT_EQ(begun.status, 200) << begun.body.toStdString();
    const QString session = QStringLiteral("/api/v4/captures/%1/sessions/%2")
                                .arg(lowerUUIDString(captureID), QString::fromStdString(begun.json()["recordingSessionId"].get<std::string>()));

    // 2097157 bytes, five past a round 2 MiB, so the last part of the body does not end on a
    // power-of-two boundary. The array starts uninitialised, so the loop has to set every byte
    // before it is hashed.
    QByteArray bytes(2 * 1024 * 1024 + 5, Qt::Uninitialized);
    // The pattern repeats every 251 bytes, a prime, so it does not line up with power-of-two
    // blocks: byte 0 is 0 while byte 256 is 5. A block stored twice or in the wrong place would
    // change the content.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 251);
    // Length and hash are taken from the very bytes sent below. The bytes are no real WAV file
    // despite the type given, and the upload still succeeds, so holding a segment does not depend
    // on decoding it.
    const Json manifest{{"clientSegmentId", "seg-0"}, {"sequence", 0},  {"startMs", 0},
                        {"endMs", 20000},           {"mimeType", "audio/wav"},
                        {"byteLength", bytes.size()},
                        {"sha256", QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString()}};
    const Reply registered = send("POST", session + QStringLiteral("/segments"), serializeJSON(manifest));
    ASSERT_EQ(registered.status, 201) << registered.body.toStdString();
    // The content address uses the segmentId from the answer, not the clientSegmentId sent in the
    // manifest.
    const QString content =
        session + QStringLiteral("/segments/%1/content").arg(QString::fromStdString(registered.json()["segmentId"].get<std::string>()));

    // Writing to the copy detaches it, so the original bytes stay intact for the later upload.
    QByteArray changed = bytes;
    // Flips the lowest bit of the middle byte: index 1048578 holds 151 and becomes 150. The length
    // still agrees with the manifest, so the hash alone can tell the difference.
    changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
    const Reply wrong = send("PUT", content, changed);
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.json()["message"], "The segment's SHA-256 does not match its manifest.");
    // One byte short, 2097156 instead of 2097157. Only the status is pinned here, not which check
    // refuses it.
    EXPECT_EQ(send("PUT", content, bytes.left(bytes.size() - 1)).status, 400);

    // The same address takes the right bytes after two refusals, so a refused upload must not
    // close the segment or leave partial content behind.
    const Reply held = send("PUT", content, bytes);
    ASSERT_EQ(held.status, 200) << held.body.toStdString();
    EXPECT_EQ(held.json()["status"], "available");
    // Stored as it arrived, the bytes that were checked.
    QFile stored(data.filePath(QStringLiteral("objects/segment-%1.bin").arg(QString::fromStdString(held.json()["segmentId"].get<std::string>()))));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), bytes);
    EXPECT_EQ(send("PUT", content, bytes).json()["status"], "available"); // again: the same answer
}

// The /__local routes set how an artifact's submissions turn out. Submitting answers "submitting",
// and a later read of the list settles it by the script in force, so the order of script, submit
// and read matters throughout.
TEST_F(CaptureLifecycleRoutes, SubmissionsSettleByTheArtifactsScriptAndRetryableFailuresRetry)
{
    const Json capture = create(QUuid::createUuid(), QUuid::createUuid());
    const QString artifact = QString::fromStdString(capture["artifactId"].get<std::string>());
    // The script routes take the user's id in the body, so it is fetched once for the requests
    // below.
    const QString user = QString::fromStdString(send("GET", QStringLiteral("/api/v3/users/me")).json()["user"]["userId"].get<std::string>());
    // A destination is bound first, as the checks below look into the submission's destinations.
    // The ids are made up, and the bind is accepted all the same.
    const Json bind{{"operationId", upperUUIDString(makeUUID()).toStdString()},
                    {"definitionBindingId", upperUUIDString(makeUUID()).toStdString()},
                    {"projectId", upperUUIDString(makeUUID()).toStdString()},
                    {"connectionId", upperUUIDString(makeUUID()).toStdString()},
                    {"projectExternalLinkId", upperUUIDString(makeUUID()).toStdString()}};
    ASSERT_EQ(send("POST", "/api/v4/artifacts/" + artifact + "/destinations", serializeJSON(bind)).status, 200);
    const QString submissions = "/api/v4/artifacts/" + artifact + "/submissions";
    // Each call makes a new operation id, so a second call is a second submission and not a repeat
    // that gets the first answer.
    const auto submit = [&] {
        const Json body{{"operationId", upperUUIDString(makeUUID()).toStdString()},
                        {"expectedDocumentRevision", 0},
                        {"publishCurrentOutput", false}};
        return send("POST", submissions, serializeJSON(body));
    };

    // A held script keeps the submission submitting through every read; once
    // released (here: no destinations scripted), the next read says submitted.
    const QString scriptPath = "/__local/artifacts/" + artifact + "/submission-script";
    ASSERT_EQ(send("POST", scriptPath, serializeJSON(Json{{"userId", user.toStdString()}, {"hold", true}})).status, 200);
    const Reply first = submit();
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    EXPECT_EQ(first.json()["status"], "submitting");
    EXPECT_EQ(first.json()["destinations"][0]["status"], "submitting");
    for (int read = 0; read < 2; ++read)
        EXPECT_EQ(send("GET", submissions).json()[0]["status"], "submitting");
    // This script leaves "hold" out, and that is enough to release the submission: the new script
    // replaces the old one instead of being merged into it.
    ASSERT_EQ(send("POST", scriptPath, serializeJSON(Json{{"userId", user.toStdString()}})).status, 200);
    Json list = send("GET", submissions).json();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["status"], "submitted");

    // A scripted retryable failure with row results, then its retry.
    const Json script{{"userId", user.toStdString()},
                      {"canRetry", true},
                      {"destinations",
                       {{{"status", "failed"},
                         {"message", "The project is archived."},
                         {"rows", {{{"rowKey", "site"}, {"status", "not_sent"}}}}}}}};
    ASSERT_EQ(send("POST", "/__local/artifacts/" + artifact + "/submission-script", serializeJSON(script)).status, 200);
    const Reply second = submit();
    // The scripted failure does not show in the answer to the submit itself, but in the read that
    // follows.
    EXPECT_EQ(second.json()["status"], "submitting");
    list = send("GET", submissions).json();
    ASSERT_EQ(list.size(), 2u);
    // The list keeps the order of submission, so the second one is at index 1.
    const Json failed = list[1];
    EXPECT_EQ(failed["status"], "failed");
    EXPECT_EQ(failed["canRetry"], true);
    EXPECT_EQ(failed["destinations"][0]["message"], "The project is archived.");
    EXPECT_EQ(failed["destinations"][0]["rows"][0]["rowKey"], "site");
    // Settled once: reading again changes nothing.
    EXPECT_EQ(send("GET", submissions).json()[1], failed);
    // A retry is an operation of its own with a new id, and names the failed submission in its
    // path. Its answer says "submitted" straight away, unlike a first submit, although the failing
    // script was not replaced.
    const Json retry{{"operationId", upperUUIDString(makeUUID()).toStdString()}};
    const Reply retried = send("POST", submissions + "/" + QString::fromStdString(failed["id"].get<std::string>()) + "/retry",
                               serializeJSON(retry));
    EXPECT_EQ(retried.json()["status"], "submitted");
    EXPECT_EQ(send("POST", "/__local/artifacts/" + artifact + "/submission-script", R"({"userId":""})").status, 400);
}

// Follows one recording from citation to sound: resolve a source to a playback address, upload
// segments out of order, fetch and decode the joined audio. The last part sets readiness issues on
// the same artifact.
TEST_F(CaptureLifecycleRoutes, TranscriptSourcesPlayTheRecordingAndReadinessCarriesDocumentIssues)
{
    const QUuid captureID = makeUUID();
    const Json capture = create(captureID, makeUUID());
    const QString artifact = QString::fromStdString(capture["artifactId"].get<std::string>());
    const QString user = QString::fromStdString(send("GET", QStringLiteral("/api/v3/users/me")).json()["user"]["userId"].get<std::string>());
    const Reply begun = send("POST", QStringLiteral("/api/v4/captures/%1/sessions").arg(lowerUUIDString(captureID)),
                             serializeJSON(Json{{"operationId", upperUUIDString(makeUUID()).toStdString()},
                                                {"clientSessionId", "client-1"},
                                                {"recordedAt", "2026-01-01T12:00:00Z"}}));
    ASSERT_EQ(begun.status, 200) << begun.body.toStdString();
    // Parsed to a QUuid because it is written in two spellings below: upper case in the locator,
    // lower case in the media path.
    const QUuid session = *parseUUID(QString::fromStdString(begun.json()["recordingSessionId"].get<std::string>()));

    // A transcript source is the recording it cites, with its start and end.
    const Json locator{{"sourceKind", "transcript"},
                       {"sourceId", upperUUIDString(makeUUID()).toStdString()},
                       {"sourceRevision", 1},
                       {"recordingSessionId", upperUUIDString(session).toStdString()},
                       {"startMs", 4000},
                       {"endMs", 9000}};
    // Resolving works before a single segment has been uploaded, and the locator comes back
    // unchanged, its range of 4000 to 9000 ms included.
    const Reply resolved = send("POST", "/api/v4/artifacts/" + artifact + "/sources/resolve", serializeJSON(Json{{"locator", locator}}));
    ASSERT_EQ(resolved.status, 200) << resolved.body.toStdString();
    EXPECT_EQ(resolved.json()["locator"], locator);
    // Only the path is used afterwards, since send() puts the service's own address in front. The
    // media requests below go without the token, so the address has to work on its own.
    const QUrl playback(QString::fromStdString(resolved.json()["playbackUrl"].get<std::string>()));
    EXPECT_EQ(playback.path(), "/media/recordings/" + lowerUUIDString(session) + ".m4a");

    // Nothing uploaded yet, and not an address of a session: not found.
    for (const QString& path : {playback.path(), QStringLiteral("/media/recordings/missing.m4a"),
                                "/media/recordings/" + lowerUUIDString(session) + ".wav"})
        EXPECT_EQ(send("GET", path, {}, false).status, 404) << path.toStdString();

    // The session's segments, the later one received first and a third one
    // registered but never sent: the address plays the two received, in order.
    const QString segments = QStringLiteral("/api/v4/captures/%1/sessions/%2/segments").arg(lowerUUIDString(captureID), lowerUUIDString(session));
    // Registers one second of a tone, 48000 samples at 48000 Hz, and uploads it if received is
    // true. The times match that length: sequence 1 covers 1000 to 2000 ms. A failed ASSERT in
    // here leaves just the lambda, and the test goes on.
    auto segment = [&](int sequence, double frequency, bool received) {
        const QString file = data.filePath(QStringLiteral("segment-%1.wav").arg(sequence));
        KestraneTestSupport::writeWAVFile(file, KestraneTestSupport::toneSamples(frequency, 48000, 48000), 48000);
        QFile wav(file);
        EXPECT_TRUE(wav.open(QIODevice::ReadOnly));
        const QByteArray bytes = wav.readAll();
        const Json manifest{{"clientSegmentId", "seg-" + std::to_string(sequence)}, {"sequence", sequence},
                            {"startMs", sequence * 1000},      {"endMs", sequence * 1000 + 1000},
                            {"mimeType", "audio/wav"},         {"byteLength", bytes.size()},
                            {"sha256", QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString()}};
        const Reply registered = send("POST", segments, serializeJSON(manifest));
        ASSERT_EQ(registered.status, 201) << registered.body.toStdString();
        if (received) {
            const QString content = segments + "/" + QString::fromStdString(registered.json()["segmentId"].get<std::string>()) + "/content";
            ASSERT_EQ(send("PUT", content, bytes).status, 200);
        }
    };
    // Each segment has its own frequency, which later tells them apart in the decoded sound: 500
    // Hz for sequence 0, 1200 Hz for 1, and 300 Hz for 2, which is not sent.
    segment(1, 1200, true);
    segment(2, 300, false);
    segment(0, 500, true);
    const Reply audio = send("GET", playback.path(), {}, false);
    ASSERT_EQ(audio.status, 200);
    // An MP4 file starts with a four-byte box size followed by the box type, so the type is found
    // at bytes 4 to 7.
    EXPECT_EQ(audio.body.mid(4, 4), "ftyp");
    // A player reads the index at the file's end by asking for its last
    // bytes: without that it takes the first fragment for the whole recording.
    {
        // Built by hand because send() cannot set a Range header.
        QNetworkRequest request(service->url().resolved(QUrl(playback.path())));
        // A range without a start asks for the last bytes. For a file of 1000 bytes the answer
        // would be 206 with "bytes 976-999/1000", as positions count from 0 and the end is
        // included.
        request.setRawHeader("Range", "bytes=-24");
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        runTask(awaitReply(reply.get()));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
        EXPECT_EQ(reply->rawHeader("Accept-Ranges"), "bytes");
        EXPECT_EQ(reply->rawHeader("Content-Range"), QStringLiteral("bytes %1-%2/%3")
                                                         .arg(audio.body.size() - 24)
                                                         .arg(audio.body.size() - 1)
                                                         .arg(audio.body.size())
                                                         .toUtf8());
        // Compared with the earlier full download, so the file must come out byte for byte the
        // same on both requests.
        EXPECT_EQ(reply->readAll(), audio.body.right(24));
    }
    const QString played = data.filePath(QStringLiteral("played.m4a"));
    QFile out(played);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(audio.body);
    // Closed before decoding, so that buffered bytes are on disk when the decoder opens the file
    // by name.
    out.close();
    const std::vector<std::int16_t> samples = KestraneTestSupport::decodeToMono48k(played);
    // At least 91200 samples, or 1.9 of the expected 2 seconds, which leaves a tenth of a second
    // for the codec. It is an ASSERT because the windows below read up to sample 84000 through raw
    // pointers.
    ASSERT_GE(samples.size(), 2u * 48000 - 4800);
    // Each window takes the middle half of its second, samples 12000 to 36000 and 60000 to 84000.
    // That keeps clear of the joint between the segments, where a small shift by the codec would
    // mix both tones.
    const std::int16_t* first = samples.data() + 12000;
    const std::int16_t* second = samples.data() + 48000 + 12000;
    // Each second must hold its own tone and hardly any of the other, which proves the order as
    // well as the presence. The 300 Hz check shows that the segment without content adds no sound.
    EXPECT_GT(KestraneTestSupport::toneLevel(first, 24000, 48000, 500), 0.1);
    EXPECT_LT(KestraneTestSupport::toneLevel(first, 24000, 48000, 1200), 0.02);
    EXPECT_GT(KestraneTestSupport::toneLevel(second, 24000, 48000, 1200), 0.1);
    EXPECT_LT(KestraneTestSupport::toneLevel(second, 24000, 48000, 500), 0.02);
    EXPECT_LT(KestraneTestSupport::toneLevel(second, 24000, 48000, 300), 0.02);

    // Document-wide issues of the readiness, and only the two known codes.
    const Json output{{"userId", user.toStdString()}, {"document", {{"revision", 0}, {"sections", Json::array()}}}};
    ASSERT_EQ(send("POST", "/__local/documents/" + artifact + "/output", serializeJSON(output)).status, 200);
    const Json issues{{"userId", user.toStdString()},
                      {"issues", {{{"code", "configuration_stale"}, {"message", "Reconnect Procore."}}}}};
    ASSERT_EQ(send("POST", "/__local/artifacts/" + artifact + "/readiness", serializeJSON(issues)).status, 200);
    const Json readiness = send("GET", "/api/v4/artifacts/" + artifact + "/output/readiness").json();
    ASSERT_EQ(readiness["issues"].size(), 1u);
    EXPECT_EQ(readiness["issues"][0]["code"], "configuration_stale");
    // The code "unanswered" is refused here without an itemId and accepted below with one: an
    // issue about a field has to name the field.
    const Json wrong{{"userId", user.toStdString()}, {"issues", {{{"code", "unanswered"}, {"message", "x"}}}}};
    EXPECT_EQ(send("POST", "/__local/artifacts/" + artifact + "/readiness", serializeJSON(wrong)).status, 400);
    // A field's issue names its item.
    const std::string item = upperUUIDString(makeUUID()).toStdString();
    const Json field{{"userId", user.toStdString()},
                     {"issues", {{{"code", "unanswered"}, {"itemId", item}, {"message", "Answer this."}}}}};
    ASSERT_EQ(send("POST", "/__local/artifacts/" + artifact + "/readiness", serializeJSON(field)).status, 200);
    const Json fieldReadiness = send("GET", "/api/v4/artifacts/" + artifact + "/output/readiness").json();
    // Still one issue, although configuration_stale was set before: a new readiness replaces the
    // earlier list and does not add to it.
    ASSERT_EQ(fieldReadiness["issues"].size(), 1u);
    EXPECT_EQ(fieldReadiness["issues"][0]["itemId"], item);
    // The itemId is the one just accepted, so the unknown code is what gets this refused.
    const Json unknown{{"userId", user.toStdString()},
                       {"issues", {{{"code", "conflicting"}, {"itemId", item}, {"message", "x"}}}}};
    EXPECT_EQ(send("POST", "/__local/artifacts/" + artifact + "/readiness", serializeJSON(unknown)).status, 400);
}

// Creates a capture with a project, an action version and a reporting date, then looks for its
// note through the v3 list and its filters. Creates with ids the service cannot place must be
// refused.
TEST_F(CaptureLifecycleRoutes, ACreatedCaptureIsListedWithItsDocumentTypeProjectAndReportingDate)
{
    // The ids come from the service's own catalog and project list, so the test does not fix them.
    // Both lists must hold at least one entry.
    const Json action = send("GET", QStringLiteral("/api/v4/actions")).json()["actions"][0];
    const QString definition = QString::fromStdString(action["id"].get<std::string>());
    const QString version = QString::fromStdString(action["currentVersion"]["id"].get<std::string>());
    const QString project = QString::fromStdString(send("GET", QStringLiteral("/api/v3/projects?limit=100")).json()["projects"][0]["projectId"].get<std::string>());
    // Makes a create request with new operation and capture ids on each call, so that no call
    // counts as a repeat. An absent project or version is left out of the JSON altogether, not
    // sent as null.
    const auto body = [&](const QString& title, std::optional<QString> projectID, std::optional<QString> versionID) {
        Json made{{"operationId", upperUUIDString(makeUUID()).toStdString()},
                  {"captureId", upperUUIDString(makeUUID()).toStdString()},
                  {"title", title.toStdString()},
                  {"reportingDate", "2025-03-14"},
                  {"reportingTimezone", "Europe/Berlin"}};
        if (projectID)
            made["projectId"] = projectID->toStdString();
        if (versionID)
            made["actionVersionId"] = versionID->toStdString();
        return serializeJSON(made);
    };

    // Ids sent in upper case, as the client writes UUIDs.
    const Reply created = send("POST", QStringLiteral("/api/v4/captures"), body(QStringLiteral("Daily log"), project.toUpper(), version.toUpper()));
    ASSERT_EQ(created.status, 200) << created.body.toStdString();
    const QString artifactID = QString::fromStdString(created.json()["artifactId"].get<std::string>());
    const QString captureID = QString::fromStdString(created.json()["captureId"].get<std::string>());
    // Finds the created artifact in the list for a given filter, or returns nothing if the filter
    // leaves it out. It looks at one page of up to 100 entries, and the entry is copied because
    // the answer ends with the call.
    const auto listedBy = [&](const QString& query) {
        const Json answer = send("GET", QStringLiteral("/api/v3/artifacts?limit=100&") + query).json();
        for (const Json& artifact : answer["artifacts"]) {
            if (artifact["artifactId"] == artifactID.toStdString())
                return std::optional<Json>(artifact);
        }
        return std::optional<Json>();
    };
    // The create sent only the version's id. Finding the note by the definition's id shows that
    // the service worked out the definition from the version.
    const std::optional<Json> note = listedBy(QStringLiteral("actionDefinitionId=") + definition);
    ASSERT_TRUE(note);
    // Sent in upper case but listed in the spelling of the project list, so the service stores its
    // own form of the id and not the caller's.
    EXPECT_EQ((*note)["primaryProjectId"], project.toStdString());
    // The page names the project from the note's project references.
    ASSERT_EQ((*note)["projects"].size(), 1u);
    EXPECT_EQ((*note)["projects"][0]["projectId"], project.toStdString());
    EXPECT_EQ((*note)["projects"][0]["name"], "North Yard Renovation");
    EXPECT_EQ((*note)["projects"][0]["status"], "active");
    EXPECT_EQ((*note)["reportingDate"], "2025-03-14");
    // The note names its capture the way a capture's note does, so the page
    // finds the capture's recordings and guide and can continue it.
    EXPECT_EQ((*note)["source"], "desktop_capture");
    EXPECT_EQ((*note)["sourceRef"], (Json{{"type", "capture"}, {"id", captureID.toLower().toStdString()}}));
    // The id is taken from the note as listed and used unchanged in the address, the way a reader
    // of the list would follow it.
    const QString named = QString::fromStdString((*note)["sourceRef"].value("id", std::string()));
    EXPECT_EQ(send("GET", QStringLiteral("/api/v4/captures/") + named + QStringLiteral("/sessions")).status, 200);
    EXPECT_EQ(QString::fromStdString((*note)["actionDefinitionId"].get<std::string>()).compare(definition, Qt::CaseInsensitive), 0);
    EXPECT_TRUE(listedBy(QStringLiteral("primaryProjectId=") + project));
    // From and to are both the reporting date itself, so both ends of the range are inclusive.
    // Starting one day later leaves the note out.
    EXPECT_TRUE(listedBy(QStringLiteral("reportingDateFrom=2025-03-14&reportingDateTo=2025-03-14")));
    EXPECT_FALSE(listedBy(QStringLiteral("reportingDateFrom=2025-03-15")));

    // One refused create: its name, which also serves as the title, the ids to send and the status
    // expected.
    struct Refusal {
        const char* name;
        std::optional<QString> project;
        std::optional<QString> version;
        int status;
    };
    // Each row sends a single bad id and leaves the other out, so the status can be put down to
    // that id: 404 for the project, 400 for the version, whether unknown or malformed.
    const std::vector<Refusal> refusals{
        {"a project of another organisation", lowerUUIDString(makeUUID()), std::nullopt, 404},
        {"an action version the catalog does not hold", std::nullopt, lowerUUIDString(makeUUID()), 400},
        {"a version that is no UUID", std::nullopt, QStringLiteral("daily"), 400},
    };
    for (const Refusal& refusal : refusals) {
        // Adds the row's name to a failure message, as the assertion below is the same line for
        // all rows.
        SCOPED_TRACE(refusal.name);
        const QString title = QString::fromUtf8(refusal.name);
        EXPECT_EQ(send("POST", QStringLiteral("/api/v4/captures"), body(title, refusal.project, refusal.version)).status, refusal.status);
    }
    // Nothing of a refused create is listed.
    const Json all = send("GET", QStringLiteral("/api/v3/artifacts?limit=100")).json();
    for (const Json& artifact : all["artifacts"])
        EXPECT_NE(artifact["title"], "a project of another organisation");
}

namespace {

// The note an ordinary capture makes of its recording, naming the capture.
QByteArray ordinaryCaptureNote(const QString& captureID)
{
    // sourceRef is what ties the note to its capture. The id goes in as the caller spelled it, so
    // the tests can store one letter case and ask in the other.
    return serializeJSON(Json{{"type", "audio_recording"},
                              {"source", "desktop_capture"},
                              {"title", "Standup"},
                              {"deferProcessing", true},
                              {"shouldSaveRecording", true},
                              {"tags", Json::array()},
                              {"titleSource", "user"},
                              {"sourceRef", {{"type", "capture"}, {"id", captureID.toStdString()}}}});
}

} // namespace

// A note made another way (an upload, an ordinary capture) has the same
// artifact steps; an ordinary capture's sessions are none, as it records
// through its file's upload.
TEST_F(CaptureLifecycleRoutes, AnOrdinaryNoteHasTheArtifactStepsAndItsCaptureNoSessions)
{
    // This id is not sent to the v4 create route. The capture is known to the service through the
    // note's sourceRef alone.
    const QUuid capture = makeUUID();
    const Reply created = send("POST", QStringLiteral("/api/v3/artifacts"), ordinaryCaptureNote(lowerUUIDString(capture)));
    ASSERT_EQ(created.status, 201) << created.body.toStdString();
    // The v3 route answers 201 with the id inside "artifact", where the v4 capture create answers
    // 200 with artifactId at the top level.
    const QString artifact = QString::fromStdString(created.json()["artifact"]["artifactId"].get<std::string>());
    const QString base = QStringLiteral("/api/v4/artifacts/") + artifact;

    const Reply inputs = send("GET", base + QStringLiteral("/inputs"));
    ASSERT_EQ(inputs.status, 200) << inputs.body.toStdString();
    EXPECT_EQ(inputs.json(), (Json{{"artifactId", artifact.toStdString()}, {"inputs", Json::array()}}));
    const Reply pinned = send("GET", base + QStringLiteral("/action"));
    ASSERT_EQ(pinned.status, 200);
    // Having no action is an ordinary answer, 200 with a JSON null, and not a 404.
    EXPECT_TRUE(pinned.json().is_null());
    for (const char* step : {"/destinations", "/publications", "/submissions"}) {
        const Reply read = send("GET", base + QLatin1String(step));
        EXPECT_EQ(read.status, 200) << step;
        EXPECT_EQ(read.json(), Json::array()) << step;
    }

    // A note linked to it; one that does not exist is linked but cannot be opened.
    const Reply other = send("POST", QStringLiteral("/api/v3/artifacts"),
                             serializeJSON(Json{{"type", "note"},
                                                {"source", "desktop"},
                                                {"title", "Agenda"},
                                                {"deferProcessing", true},
                                                {"shouldSaveRecording", false},
                                                {"tags", Json::array()},
                                                {"titleSource", "user"}}));
    ASSERT_EQ(other.status, 201);
    const std::string agenda = other.json()["artifact"]["artifactId"];
    // "gone" is neither an existing artifact nor a UUID, and linking it still answers 200. Whether
    // a source can be opened shows up when the inputs are read.
    for (const std::string& source : {agenda, std::string("gone")}) {
        const Json attach{{"operationId", upperUUIDString(makeUUID()).toStdString()}, {"sourceArtifactId", source}};
        EXPECT_EQ(send("POST", base + QStringLiteral("/inputs"), serializeJSON(attach)).status, 200) << source;
    }
    const Json linked = send("GET", base + QStringLiteral("/inputs")).json()["inputs"];
    ASSERT_EQ(linked.size(), 2u);
    // The inputs come back in the order they were linked, so index 0 is the agenda and index 1 the
    // missing note.
    EXPECT_EQ(linked[0]["title"], "Agenda");
    EXPECT_EQ(linked[0]["accessible"], true);
    // The title is left out altogether for a source that cannot be opened, so readers have to
    // check for the key.
    EXPECT_FALSE(linked[1].contains("title"));
    EXPECT_EQ(linked[1]["accessible"], false);

    // Its capture, in either letter case, has no sessions; a capture nobody made is not found.
    for (const QString& id : {lowerUUIDString(capture), upperUUIDString(capture)}) {
        const Reply sessions = send("GET", QStringLiteral("/api/v4/captures/") + id + QStringLiteral("/sessions"));
        EXPECT_EQ(sessions.status, 200) << id.toStdString();
        // An empty list with 200 means a known capture without sessions. The 404 below is kept for
        // a capture that no note names.
        EXPECT_EQ(sessions.json(), Json::array());
    }
    EXPECT_EQ(send("GET", QStringLiteral("/api/v4/captures/") + upperUUIDString(makeUUID()) + QStringLiteral("/sessions")).status, 404);
    EXPECT_EQ(send("GET", QStringLiteral("/api/v4/artifacts/") + upperUUIDString(makeUUID()) + QStringLiteral("/inputs")).status, 404);
}

// An ordinary capture has live notes with nothing in them yet, rather than
// none at all: its guide answers with no section at revision 0, and takes the
// user's own notes. A capture nobody made has no guide.
TEST_F(CaptureLifecycleRoutes, AnOrdinaryCaptureHasAnEmptyGuideThatTakesNotes)
{
    const QUuid capture = makeUUID();
    // The note stores the capture id in upper case and the guide is asked for in lower case, so
    // the lookup must ignore case. The snapshot's captureId is expected as asked, in lower case.
    const Reply created = send("POST", QStringLiteral("/api/v3/artifacts"), ordinaryCaptureNote(upperUUIDString(capture)));
    ASSERT_EQ(created.status, 201) << created.body.toStdString();
    const std::string artifact = created.json()["artifact"]["artifactId"];
    const QString guide = QStringLiteral("/api/v4/captures/") + lowerUUIDString(capture) + QStringLiteral("/guide");

    const Reply read = send("GET", guide);
    ASSERT_EQ(read.status, 200) << read.body.toStdString();
    const Json snapshot = read.json();
    EXPECT_EQ(snapshot["captureId"], lowerUUIDString(capture).toStdString());
    EXPECT_EQ(snapshot["artifactId"], artifact);
    EXPECT_EQ(snapshot["revision"], 0);
    // Compared with the status the create answered instead of a fixed word, so the two routes must
    // agree whatever that status is.
    EXPECT_EQ(snapshot["artifactStatus"], created.json()["artifact"]["status"]);
    EXPECT_EQ(snapshot["sections"], Json::array());
    EXPECT_EQ(snapshot["media"], Json::array());
    // Both must be present as objects even with no notes yet. What they contain is left open here.
    EXPECT_TRUE(snapshot["evaluation"].is_object());
    EXPECT_TRUE(snapshot["processing"].is_object());

    const Json add{{"operationId", upperUUIDString(makeUUID()).toStdString()}, {"clientNoteId", "note-1"}, {"text", "Call the roofer"}};
    const Reply added = send("POST", guide + QStringLiteral("/items"), serializeJSON(add));
    ASSERT_EQ(added.status, 200) << added.body.toStdString();
    const Json after = send("GET", guide).json();
    // One added note takes the revision from 0 to 1 and brings the first section with it, as there
    // was none to put it in.
    EXPECT_EQ(after["revision"], 1);
    ASSERT_EQ(after["sections"].size(), 1u);
    ASSERT_EQ(after["sections"][0]["items"].size(), 1u);
    // The item takes the client's own clientNoteId as its id, so the client can recognise the note
    // it sent.
    EXPECT_EQ(after["sections"][0]["items"][0]["id"], "note-1");

    // An empty guide is not made up for just any id: without a note that names the capture, the
    // answer is 404.
    EXPECT_EQ(send("GET", QStringLiteral("/api/v4/captures/") + lowerUUIDString(makeUUID()) + QStringLiteral("/guide")).status, 404);
}
