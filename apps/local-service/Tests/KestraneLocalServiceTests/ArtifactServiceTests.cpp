/*
 * Exercises the local artifact service through HTTP requests: listing, uploads, processing,
 * sharing, live-meeting state, audio backfill, injected faults and the change feed. Each test
 * builds its own harness, creates the artifacts it needs, then checks the status and JSON of the
 * answers. Requests run as a default account unless a user is named; a null user string sends them
 * without a sign-in. Processing and backfill end after their request was answered, so those tests
 * wait on an event loop before reading the outcome. Faults are set up through /__local routes and
 * then met by the ordinary requests that follow.
 */
#include "ArtifactServiceHarness.h"

#include <KestraneTestSupport/MessageLog.h>

#include <KestranePlatform/WAVFileWriter.h>

#include <cmath>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

using namespace KestraneLocalServiceTests;
using KestraneFoundation::serializeJSON;

namespace {

QByteArray body(const Json& json)
{
    return serializeJSON(json);
}

// Base64 of the raw SHA-256 digest, the form that the multipart routes and the
// x-amz-checksum-sha256 header take. The backfill route takes the same digest in hex, so the two
// are not interchangeable.
QString checksumOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64());
}

// Waits by running a nested event loop rather than sleeping, so timers and sockets of this thread
// are still served meanwhile. A plain sleep would hold up any work that depends on this thread's
// events.
void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Sets the multipart part size through the environment for as long as the object lives. The tests
// declare it before the harness, so the variable is set before the service is built and removed
// only after the harness is destroyed.
struct PartSizeOverride {
    explicit PartSizeOverride(int size) { qputenv("KESTRANE_LOCAL_MULTIPART_PART_SIZE", QByteArray::number(size)); }
    ~PartSizeOverride() { qunsetenv("KESTRANE_LOCAL_MULTIPART_PART_SIZE"); }
};

} // namespace

// Walks the whole list page by page, then checks search, type filter, a malformed cursor and
// access by others. The walk proves that pages neither overlap nor skip, because the joined ids
// must equal the creation order reversed.
TEST(ArtifactService, ListsNewestFirstWithCursorsFiltersAndAccounts)
{
    ArtifactServiceHarness harness;
    QStringList ids;
    for (int i = 0; i < 5; ++i)
        ids << harness.createArtifact(QStringLiteral("Note %1").arg(i), true, QStringLiteral("user-1"),
                                      QStringLiteral("macos-capture-%1").arg(i));
    // Belongs to another account, so it must not raise the totalCount of 5 or turn up in a page
    // below.
    harness.createArtifact(QStringLiteral("Someone else's"), true, QStringLiteral("user-2"));

    QStringList seen;
    QString cursor;
    int pages = 0;
    // Five artifacts at two a page give pages of 2, 2 and 1. The third says hasMore is false and
    // carries no cursor, which ends the loop; totalCount stays 5 on each page, as it counts the
    // whole list and not what is left.
    for (;;) {
        // The first request has no cursor parameter at all. Later ones put the cursor into the
        // query as received, without encoding, so the service has to issue cursors that survive in
        // a URL.
        const QString path = QStringLiteral("/api/v3/artifacts?limit=2") + (cursor.isEmpty() ? QString() : QStringLiteral("&cursor=") + cursor);
        const Json page = harness.send("GET", path).json();
        EXPECT_EQ(page["totalCount"], 5);
        ++pages;
        for (const auto& artifact : page["artifacts"])
            seen << QString::fromStdString(artifact["artifactId"].get<std::string>());
        if (!page["hasMore"].get<bool>()) {
            EXPECT_FALSE(page.contains("cursor"));
            break;
        }
        cursor = QString::fromStdString(page["cursor"].get<std::string>());
    }
    EXPECT_EQ(pages, 3);
    QStringList newestFirst = ids;
    std::reverse(newestFirst.begin(), newestFirst.end());
    EXPECT_EQ(seen, newestFirst);

    // The search text was given at creation and is no part of the title "Note 3", so a match shows
    // that the search looks beyond titles.
    const Json tagged = harness.send("GET", QStringLiteral("/api/v3/artifacts?limit=100&search=macos-capture-3")).json();
    ASSERT_EQ(tagged["artifacts"].size(), 1u);
    EXPECT_EQ(tagged["artifacts"][0]["artifactId"], ids[3].toStdString());
    EXPECT_EQ(harness.send("GET", QStringLiteral("/api/v3/artifacts?type=photo")).json()["artifacts"].size(), 0u);
    EXPECT_EQ(harness.send("GET", QStringLiteral("/api/v3/artifacts?cursor=nonsense")).status, 400);
    // The null user string leaves the sign-in out, which gives 401. The next request is signed in
    // as the wrong account and gets 404, the same answer as for an artifact that does not exist.
    EXPECT_EQ(harness.send("GET", QStringLiteral("/api/v3/artifacts"), {}, {}, QString()).status, 401);
    EXPECT_EQ(harness.send("GET", QStringLiteral("/api/v3/artifacts/") + ids[0], {}, {}, QStringLiteral("user-2")).status, 404);
}

// Two seconds of a loud tone as a WAVE file's bytes.
QByteArray artifactServiceSpeech()
{
    // The folder is a local object, so the file's bytes are read into memory and returned before
    // it goes out of scope.
    KestraneTestSupport::TemporaryFolder folder;
    const QString path = folder.filePath(QStringLiteral("speech.wav"));
    KestranePlatform::WAVFileWriter writer(path, 48000, 1);
    // 96000 samples at 48000 per second on one channel last two seconds, which is where the "0:02"
    // in the expected title and summary comes from. Changing this count changes those texts.
    std::vector<std::int16_t> samples(96000);
    // The amplitude of 9000 stays well inside the 16-bit limit of 32767, so the cast cannot
    // overflow.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(9000 * std::sin(2 * M_PI * 440 * double(i) / 48000.0));
    writer.write(samples.data(), qint64(samples.size()));
    // Finishing comes before the file is opened for reading, so that the writer is done with it
    // when its bytes are taken.
    writer.finish();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Follows two recordings that differ in the last createArtifact argument: true defers processing
// until it is asked for, false lets the upload start it. A third recording fails to decode, and
// the first two then serve for the edit, deletion and media checks, so the order of the steps
// matters.
TEST(ArtifactService, CreationProcessingUpdatesAndDeletion)
{
    ArtifactServiceHarness harness;
    const QString deferred = harness.createArtifact(QStringLiteral("Audio capture"), true);
    const QString immediate = harness.createArtifact(QStringLiteral("Kept title"), false);
    // A recording waits for its file either way.
    EXPECT_EQ(harness.send("GET", QStringLiteral("/api/v3/artifacts/") + deferred).json()["artifact"]["status"], "pending");
    EXPECT_EQ(harness.send("GET", QStringLiteral("/api/v3/artifacts/") + immediate).json()["artifact"]["status"], "pending");
    // Processing cannot be asked for while the file is missing; the 409 leaves the artifact
    // usable, since the same request succeeds after the upload.
    EXPECT_EQ(harness.send("POST", QStringLiteral("/api/v3/artifacts/") + deferred + QStringLiteral("/process"), "{}").status, 409);

    const QByteArray speech = artifactServiceSpeech();
    const Answer upload = harness.send("PUT", QStringLiteral("/api/v3/artifacts/") + deferred + QStringLiteral("/upload"),
                                       speech, {{"Content-Type", "audio/wav"}});
    EXPECT_EQ(upload.status, 200) << upload.body.toStdString();
    EXPECT_EQ(upload.json()["artifact"]["status"], "uploaded");
    // The answer already shows "processing", not the outcome: the work goes on after the request
    // returns.
    const Json processing = harness.send("POST", QStringLiteral("/api/v3/artifacts/") + deferred + QStringLiteral("/process"), "{}").json();
    EXPECT_EQ(processing["artifact"]["status"], "processing");
    // Without deferring, the file's arrival starts processing.
    EXPECT_EQ(harness.send("PUT", QStringLiteral("/api/v3/artifacts/") + immediate + QStringLiteral("/upload"), speech,
                           {{"Content-Type", "audio/wav"}}).json()["artifact"]["status"], "processing");
    // Both recordings are processed during this one wait. The reads below are made once, without
    // polling, so the wait has to cover the slower of the two.
    waitMs(900);
    const Json ready = harness.send("GET", QStringLiteral("/api/v3/artifacts/") + deferred).json();
    EXPECT_EQ(ready["artifact"]["status"], "ready");
    // Processing replaced the title "Audio capture" with one made from the length, while "Kept
    // title" comes through the same processing unchanged further down.
    EXPECT_EQ(ready["artifact"]["title"], "Recording of 0:02");
    EXPECT_EQ(ready["artifact"]["processing"]["summary"], "A recording of 0:02 with 1 speech segment, 0 photos and 0 audio sources.");
    EXPECT_EQ(ready["artifact"]["processing"]["transcript"], "one two");
    // Each speaker heard gets one unnamed attribution, the microphone known by its channel.
    EXPECT_EQ(ready["artifact"]["processing"]["speakerAttributions"],
              Json::parse(R"([{"speakerId":"speaker-me","speakerLabel":"Me","source":"microphone",)"
                          R"("confidence":"high","method":"channel"}])"));
    EXPECT_EQ(ready["canEditPeople"], true);
    const Json kept = harness.send("GET", QStringLiteral("/api/v3/artifacts/") + immediate).json();
    EXPECT_EQ(kept["artifact"]["status"], "ready");
    EXPECT_EQ(kept["artifact"]["title"], "Kept title");

    // A recording that does not decode ends failed with the service's explanation.
    const QString broken = harness.createArtifact(QStringLiteral("Broken"), true);
    // A run of the letter 'a' is no MP4 file whatever its content type says. The failure is read
    // from the artifact's status and error text, not from the answer to the upload or process
    // request.
    harness.send("PUT", QStringLiteral("/api/v3/artifacts/") + broken + QStringLiteral("/upload"), QByteArray(16000, 'a'),
                 {{"Content-Type", "audio/mp4"}});
    harness.send("POST", QStringLiteral("/api/v3/artifacts/") + broken + QStringLiteral("/process"), "{}");
    waitMs(300);
    const Json failed = harness.send("GET", QStringLiteral("/api/v3/artifacts/") + broken).json();
    EXPECT_EQ(failed["artifact"]["status"], "failed");
    EXPECT_EQ(failed["artifact"]["processing"]["error"], "The recording could not be decoded.");

    // A PATCH changes just the fields it names, also inside "processing": tags and summary take
    // the new values and the title stays.
    const Json updated = harness.send("PATCH", QStringLiteral("/api/v3/artifacts/") + immediate,
                                      R"({"tags":["archived"],"processing":{"summary":"Edited"}})").json();
    EXPECT_EQ(updated["artifact"]["tags"], Json::array({"archived"}));
    EXPECT_EQ(updated["artifact"]["processing"]["summary"], "Edited");
    EXPECT_EQ(updated["artifact"]["title"], "Kept title");
    // Tags must be an array; a bare string is refused instead of being wrapped into one.
    EXPECT_EQ(harness.send("PATCH", QStringLiteral("/api/v3/artifacts/") + immediate, R"({"tags":"x"})").status, 400);

    // The first deletion answers with the id, the second with 404, so a client that repeats a
    // deletion has to expect that status.
    const Answer deleted = harness.send("DELETE", QStringLiteral("/api/v3/artifacts/") + immediate, "{}");
    EXPECT_EQ(deleted.json(), Json::parse(std::string(R"({"success":true,"artifactId":")") + immediate.toStdString() + "\"}"));
    EXPECT_EQ(harness.send("DELETE", QStringLiteral("/api/v3/artifacts/") + immediate, "{}").status, 404);

    // Media can still be attached to a recording that is already "ready". The file name is
    // percent-encoded in the query, and "a%20b.jpg" must come back decoded as "a b.jpg".
    const Answer media = harness.send("PUT", QStringLiteral("/api/v3/artifacts/") + deferred
                                          + QStringLiteral("/media/upload?fileName=a%20b.jpg&mediaType=photo&offsetMilliseconds=0"),
                                      QByteArray("jpeg"), {{"Content-Type", "image/jpeg"}});
    EXPECT_EQ(media.json()["success"], true);
    const Json detail = harness.send("GET", QStringLiteral("/api/v3/artifacts/") + deferred).json();
    // Has to be an ASSERT, because the lines below index the first element.
    ASSERT_EQ(detail["media"].size(), 1u);
    EXPECT_EQ(detail["media"][0]["fileName"], "a b.jpg");
    EXPECT_EQ(detail["media"][0]["mediaId"], media.json()["mediaId"]);
}

// Takes one file through the multipart protocol: open a session, get an address for each part, PUT
// the parts, then complete with the list of parts. Wrong requests are mixed in at each stage, and
// the session must survive them, since the final completion has to succeed.
TEST(ArtifactService, MultipartUploadChecksPartsAndAssemblesTheObject)
{
    // With parts of 4 bytes the ten-byte file splits into 4, 4 and 2, so three parts are enough to
    // cover first, middle and short last part.
    PartSizeOverride partSize(4);
    ArtifactServiceHarness harness;
    const QString artifact = harness.createArtifact();
    const QString base = QStringLiteral("/api/v3/artifacts/") + artifact + QStringLiteral("/multipart-uploads");
    const QByteArray file("0123456789");
    const QByteArray initiate = R"({"clientUploadId":"C1","target":"primary","fileName":"capture.m4a","contentType":"audio/mp4","fileSize":10})";

    const Answer opened = harness.send("POST", base, initiate);
    ASSERT_EQ(opened.status, 201) << opened.body.toStdString();
    const Json session = opened.json();
    EXPECT_EQ(session["partSize"], 4);
    // A recording shows "uploading" while its primary upload is open.
    EXPECT_EQ(harness.send("GET", QStringLiteral("/api/v3/artifacts/") + artifact).json()["artifact"]["status"], "uploading");
    const QString sessionPath = base + QStringLiteral("/") + QString::fromStdString(session["sessionId"].get<std::string>());
    // The same upload id gets the same session; another file under it is refused.
    EXPECT_EQ(harness.send("POST", base, initiate).json()["sessionId"], session["sessionId"]);
    // The copy is needed because replace() edits in place and initiate is used again. The pattern
    // "10}" matches only because fileSize is the last field; the id stays C1 while the size
    // becomes 11.
    EXPECT_EQ(harness.send("POST", base, QByteArray(initiate).replace("10}", "11}")).status, 409);
    // 2147483649 is one byte above the limit of 2147483648, so this is the smallest size that is
    // refused.
    EXPECT_EQ(harness.send("POST", base, QByteArray(initiate).replace("\"fileSize\":10", "\"fileSize\":2147483649")).json()["message"],
              "File size exceeds maximum of 2147483648 bytes");

    // Asks for the upload address of one part, declaring its length and checksum in advance. The
    // service checks both against the session before it hands out an address, and later checks the
    // uploaded bytes against what was declared here.
    auto presign = [&](int number, const QByteArray& bytes) {
        Json request = Json::object();
        request["contentLength"] = bytes.size();
        request["checksumSha256"] = checksumOf(bytes).toStdString();
        return harness.send("POST", sessionPath + QStringLiteral("/parts/%1").arg(number), body(request));
    };
    EXPECT_EQ(presign(4, "x").status, 400);                 // only three parts
    EXPECT_EQ(presign(3, "890").status, 400);               // the last part holds two bytes
    Json badChecksum = Json::parse(R"({"contentLength":4,"checksumSha256":"not base64"})");
    EXPECT_EQ(harness.send("POST", sessionPath + QStringLiteral("/parts/1"), body(badChecksum)).status, 400);

    QStringList etags;
    for (int n = 1; n <= 3; ++n) {
        // Part numbers start at 1 and offsets at 0: part 1 is "0123", part 2 is "4567", and part 3
        // starts at offset 8, where mid() stops at the end and yields "89".
        const QByteArray part = file.mid((n - 1) * 4, 4);
        const Answer signedPart = presign(n, part);
        ASSERT_EQ(signedPart.status, 200) << signedPart.body.toStdString();
        const QUrl address(QString::fromStdString(signedPart.json()["uploadUrl"].get<std::string>()));
        const QByteArray checksum = checksumOf(part).toLatin1();
        if (n == 2) {
            // The header is right and the length is 4, but the bytes are not those announced, so
            // the body itself must be hashed to notice it.
            EXPECT_EQ(harness.send("PUT", address, "abcd", {{"x-amz-checksum-sha256", checksum}}, QString()).status, 400);
            // The reverse case: the right bytes under a checksum header that belongs to "abcd".
            EXPECT_EQ(harness.send("PUT", address, part, {{"x-amz-checksum-sha256", checksumOf("abcd").toLatin1()}}, QString()).status, 400);
            // Part addresses are used without a sign-in, so the address alone grants the upload;
            // one that was never issued gets 403.
            EXPECT_EQ(harness.send("PUT", address.resolved(QUrl(QStringLiteral("/parts/unknown"))), part,
                                   {{"x-amz-checksum-sha256", checksum}}, QString()).status, 403);
            // A part cut off by a dropped connection is not stored.
            harness.send("POST", QStringLiteral("/__local/failures"), R"({"path":"/parts/*","drop":true,"count":3})");
            // This one send has to use up all three drops, as the PUT after this block goes to the
            // same address and must be stored. Qt's network code can repeat a request by itself
            // when a connection closes before an answer.
            EXPECT_NE(harness.send("PUT", address, part, {{"x-amz-checksum-sha256", checksum}}, QString()).error,
                      QNetworkReply::NoError);
            // Just part 1 is listed, so none of the refused or dropped attempts at part 2 left
            // anything behind.
            EXPECT_EQ(harness.send("GET", sessionPath).json()["uploadedParts"].size(), 1u);
        }
        const Answer stored = harness.send("PUT", address, part, {{"x-amz-checksum-sha256", checksum}}, QString());
        ASSERT_EQ(stored.status, 200);
        EXPECT_FALSE(stored.header("ETag").isEmpty());
        // Appended in part order, so part n is found at index n - 1; the completion helper relies
        // on that.
        etags << QString::fromLatin1(stored.header("ETag"));
    }
    const Json listed = harness.send("GET", sessionPath).json();
    EXPECT_EQ(listed["bytesUploaded"], 10);
    EXPECT_EQ(listed["uploadedParts"].size(), 3u);

    // Builds the completion request with the parts in the given order, pairing each number with
    // its stored ETag and a checksum computed afresh from the file. It may be called only after
    // the upload loop has filled etags.
    auto completion = [&](std::vector<int> order) {
        Json parts = Json::array();
        for (int n : order) {
            Json part = Json::object();
            part["partNumber"] = n;
            part["etag"] = etags[n - 1].toStdString();
            part["checksumSha256"] = checksumOf(file.mid((n - 1) * 4, 4)).toStdString();
            parts.push_back(part);
        }
        Json request = Json::object();
        request["parts"] = parts;
        return harness.send("POST", sessionPath + QStringLiteral("/complete"), body(request));
    };
    // Parts must be listed in ascending order and without gaps at the end. Neither refusal closes
    // the session, because the full list is accepted right after.
    EXPECT_EQ(completion({2, 1, 3}).status, 400);
    EXPECT_EQ(completion({1, 2}).status, 400);
    const Answer completed = completion({1, 2, 3});
    ASSERT_EQ(completed.status, 200) << completed.body.toStdString();
    const Json answer = completed.json();
    EXPECT_EQ(answer["session"]["status"], "completed");
    EXPECT_EQ(answer["artifact"]["fileSize"], 10);
    EXPECT_EQ(answer["artifact"]["status"], "uploaded");
    // Completing again returns the same bytes as the first time, so a client that lost the answer
    // can simply repeat the request.
    EXPECT_EQ(completion({1, 2, 3}).body, completed.body);
    // The view address works without a sign-in, and the content shows that the three parts were
    // joined in order.
    const QUrl object(QString::fromStdString(answer["artifact"]["viewUrl"].get<std::string>()));
    EXPECT_EQ(harness.send("GET", object, {}, {}, QString()).body, file);
}

TEST(ArtifactService, LapsedSessionsAndMediaTargets)
{
    // The file of 3 bytes is smaller than one part of 1024, so the session needs a single part.
    PartSizeOverride partSize(1024);
    ArtifactServiceHarness harness;
    const QString artifact = harness.createArtifact();
    const QString base = QStringLiteral("/api/v3/artifacts/") + artifact + QStringLiteral("/multipart-uploads");
    // For the "media" target the media id is known as soon as the session opens, before any byte
    // is sent.
    const Json session = harness.send("POST", base,
        R"({"clientUploadId":"M1","target":"media","fileName":"system.m4a","contentType":"audio/mp4","fileSize":3,"mediaType":"audio_system","offsetMilliseconds":250})").json();
    EXPECT_TRUE(session.contains("mediaId"));
    const QString path = base + QStringLiteral("/") + QString::fromStdString(session["sessionId"].get<std::string>());
    EXPECT_EQ(harness.send("GET", base + QStringLiteral("/unknown")).status, 404);
    // After deletion the session is still remembered as gone and answers 410, unlike the id that
    // never existed, which gives 404 above.
    EXPECT_EQ(harness.send("DELETE", path).status, 200);
    EXPECT_EQ(harness.send("GET", path).status, 410);
}

// Adds a person, then uses that person for an invitation and for meeting-share e-mails. The steps
// build on each other: the e-mail address set by the PATCH is the one that later answers report as
// the recipient.
TEST(ArtifactService, PeopleShareLinksAndMeetingLinks)
{
    ArtifactServiceHarness harness;
    const QString artifact = harness.createArtifact();
    const QString base = QStringLiteral("/api/v3/artifacts/") + artifact;
    const Json added = harness.send("POST", base + QStringLiteral("/people"), R"({"name":"Ana"})").json();
    EXPECT_EQ(added["state"], "anonymous");
    const QString person = QString::fromStdString(added["personId"].get<std::string>());
    // A person with a name but no e-mail address cannot be invited, hence 422; the same request
    // succeeds once the address is set.
    EXPECT_EQ(harness.send("POST", base + QStringLiteral("/people/") + person + QStringLiteral("/invite")).status, 422);
    const Json linked = harness.send("PATCH", base + QStringLiteral("/people/") + person, R"({"email":"ana@x.test"})").json();
    EXPECT_EQ(linked["email"], "ana@x.test");
    const Json invited = harness.send("POST", base + QStringLiteral("/people/") + person + QStringLiteral("/invite")).json();
    EXPECT_EQ(invited["invitationSent"], true);

    const Json share = harness.send("POST", base + QStringLiteral("/share")).json();
    const QString shareURL = QString::fromStdString(share["shareUrl"].get<std::string>());
    // The token is the last path segment of the share address.
    const QString token = shareURL.section(QLatin1Char('/'), -1);
    EXPECT_TRUE(shareURL.contains(QStringLiteral("/share/artifacts/")));
    EXPECT_GE(token.size(), 32);
    EXPECT_LE(token.size(), 256);
    // user-2 does not own the artifact, yet a valid token is enough to learn its id.
    EXPECT_EQ(harness.send("GET", QStringLiteral("/api/v3/artifact-shares/") + token + QStringLiteral("/target"), {}, {},
                           QStringLiteral("user-2")).json()["artifactId"], artifact.toStdString());
    // The token cut to 31 characters is no longer a live one, so it finds nothing.
    EXPECT_EQ(harness.send("GET", QStringLiteral("/api/v3/artifact-shares/") + token.left(31) + QStringLiteral("/target")).status, 404);

    // Creating the meeting link sends no mail; that takes the separate request for a person below.
    const Json meeting = harness.send("POST", base + QStringLiteral("/meeting-share/link")).json();
    EXPECT_EQ(meeting["emailSent"], false);
    const QString meetingToken = QString::fromStdString(meeting["shareUrl"].get<std::string>()).section(QLatin1Char('/'), -1);
    // This object is reused for the remaining requests, with only its shareToken replaced.
    Json email = Json::object();
    email["shareToken"] = meetingToken.toStdString();
    const Json mailed = harness.send("POST", base + QStringLiteral("/people/") + person + QStringLiteral("/meeting-share"), body(email)).json();
    EXPECT_EQ(mailed["recipientEmail"], "ana@x.test");
    EXPECT_EQ(mailed["emailSent"], true);
    // The switch turns meeting-share e-mails into "not sent" until it is turned back.
    const QString personShare = base + QStringLiteral("/people/") + person + QStringLiteral("/meeting-share");
    EXPECT_EQ(harness.send("POST", QStringLiteral("/__local/meeting-share/emails"), R"({"emailSent":false})").status, 200);
    // An unsent mail is still a normal answer that names the recipient; a client has to look at
    // emailSent and not at the status.
    const Json unsent = harness.send("POST", personShare, body(email)).json();
    EXPECT_EQ(unsent["emailSent"], false);
    EXPECT_EQ(unsent["recipientEmail"], "ana@x.test");
    EXPECT_EQ(harness.send("POST", QStringLiteral("/__local/meeting-share/emails"), R"({"emailSent":true})").status, 200);
    EXPECT_EQ(harness.send("POST", personShare, body(email)).json()["emailSent"], true);
    // The public link of the same meeting may be e-mailed too; a token that is no live link may not.
    email["shareToken"] = token.toStdString();
    const Json publicMailed = harness.send("POST", personShare, body(email)).json();
    EXPECT_EQ(publicMailed["emailSent"], true);
    EXPECT_TRUE(QString::fromStdString(publicMailed["shareUrl"].get<std::string>()).endsWith(QStringLiteral("/share/artifacts/") + token));
    email["shareToken"] = token.left(31).toStdString();
    EXPECT_EQ(harness.send("POST", personShare, body(email)).status, 404);
}

// Checks two separate guards on writes: baseRevision must match the current revision, and the
// Idempotency-Key decides whether a request is a repeat.
TEST(ArtifactService, LiveMeetingRevisionsAndIdempotentReplay)
{
    ArtifactServiceHarness harness;
    const QString artifact = harness.createArtifact();
    const QString path = QStringLiteral("/api/v3/artifacts/") + artifact + QStringLiteral("/live-meeting");
    const QString session = QStringLiteral("?recordingSessionId=0f5b9b1e-3c1a-4f7b-9d3e-2c1a4f7b9d3e");
    EXPECT_EQ(harness.send("GET", path).json()["revision"], 0);

    const QByteArray finalMarker = R"({"baseRevision":0,"isFinal":true,"streamingComplete":true})";
    // The write is based on revision 0, the state before any write, and moves the session to
    // revision 1.
    const Answer first = harness.send("PUT", path + session, finalMarker, {{"Idempotency-Key", "k1"}});
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    EXPECT_EQ(first.json()["revision"], 1);
    EXPECT_EQ(first.json()["isFinal"], true);
    // The base of 0 is stale by now, yet the repeat gets the first answer byte for byte. The key
    // must therefore be looked up before the revision is checked.
    EXPECT_EQ(harness.send("PUT", path + session, finalMarker, {{"Idempotency-Key", "k1"}}).body, first.body);
    // The same body under a new key counts as a new write, so its stale base leads to a conflict.
    EXPECT_EQ(harness.send("PUT", path + session, finalMarker, {{"Idempotency-Key", "k2"}}).status, 409);
    // A key already used for another body gives 422 instead of replaying the old answer; a write
    // without a key gives 400.
    EXPECT_EQ(harness.send("PUT", path + session, R"({"baseRevision":0,"summary":"x"})", {{"Idempotency-Key", "k1"}}).status, 422);
    EXPECT_EQ(harness.send("PUT", path + session, finalMarker).status, 400);
    // Still 1, so neither the replay nor the refused writes changed anything.
    EXPECT_EQ(harness.send("GET", path + session).json()["revision"], 1);
    EXPECT_EQ(harness.send("GET", path).json()["revision"], 0); // another recording session
}

// Follows one chunk of audio from unknown to pending to accepted. A chunk is looked up by source,
// start and the hex SHA-256 of its bytes.
TEST(ArtifactService, DesktopAudioBackfill)
{
    ArtifactServiceHarness harness;
    const QString artifact = harness.createArtifact();
    const QByteArray pcm(9600, '\x01');
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(pcm, QCryptographicHash::Sha256).toHex());
    const QString upload = QStringLiteral("/api/v3/artifacts/") + artifact + QStringLiteral("/desktop-audio-backfill?source=system&startMs=1500");
    const QString check = upload + QStringLiteral("&sha256=") + digest;
    EXPECT_EQ(harness.send("GET", check).json(), Json::parse(R"({"accepted":false,"closed":false})"));
    EXPECT_EQ(harness.send("PUT", upload, pcm, {{"Content-Type", "text/plain"}}).status, 415);
    // 202 means received but not yet taken in: the check reports it as pending first and as
    // accepted after the wait.
    EXPECT_EQ(harness.send("PUT", upload, pcm, {{"Content-Type", "application/octet-stream"}}).status, 202);
    EXPECT_EQ(harness.send("GET", check).json()["pending"], true);
    waitMs(250);
    EXPECT_EQ(harness.send("GET", check).json()["accepted"], true);
    EXPECT_EQ(harness.send("GET", QStringLiteral("/api/v3/artifacts/") + artifact
                                      + QStringLiteral("/desktop-audio-backfill?source=speaker&startMs=0&sha256=") + digest).status, 400);
}

TEST(ArtifactService, AHeldAnswerGoesOutOnlyWhenReleased)
{
    ArtifactServiceHarness harness;
    // With nothing held, a release is a valid request that reports 0; the last line of the test
    // relies on the same answer.
    EXPECT_EQ(harness.send("POST", QStringLiteral("/__local/failures/release"), "{}").json()["released"], 0);
    harness.send("POST", QStringLiteral("/__local/failures"), R"({"method":"GET","path":"/api/v3/artifacts","hold":true})");
    // While the held request waits, the test's own turns of the event loop
    // release what is held: after a few turns, whatever the machine's load.
    int turns = 0;
    int released = 0;
    QTimer turn;
    turn.setInterval(10);
    // The lambda refers to local variables. The timer is declared after them and so is destroyed
    // first, and it is stopped as soon as the request returns.
    QObject::connect(&turn, &QTimer::timeout, [&] {
        ++turns;
        // Four turns pass without a release, which gives the request about 50 ms to arrive and be
        // held. Later turns keep trying and add up their counts, so a slow arrival is released as
        // well.
        if (turns < 5)
            return;
        released += harness.service().releaseHeldAnswers();
    });
    // Must start before the request, because send() does not return until the held answer has gone
    // out.
    turn.start();
    const Answer held = harness.send("GET", QStringLiteral("/api/v3/artifacts"));
    turn.stop();
    EXPECT_EQ(held.status, 200);
    EXPECT_EQ(released, 1) << "the answer was not held until the release";
    // One request was held; the next is answered at once.
    EXPECT_EQ(harness.send("GET", QStringLiteral("/api/v3/artifacts")).status, 200);
    EXPECT_EQ(harness.send("POST", QStringLiteral("/__local/failures/release"), "{}").json()["released"], 0);
}

TEST(ArtifactService, InjectedDelaysAndDroppedConnections)
{
    ArtifactServiceHarness harness;
    // The trailing * makes the rule match addresses that continue after this path. As in the
    // multipart test, a single send has to consume the three drops, since the next request is
    // expected to succeed.
    harness.send("POST", QStringLiteral("/__local/failures"), R"({"path":"/api/v3/artifacts*","drop":true,"count":3})");
    const Answer dropped = harness.send("GET", QStringLiteral("/api/v3/artifacts"));
    EXPECT_NE(dropped.error, QNetworkReply::NoError);
    const Answer after = harness.send("GET", QStringLiteral("/api/v3/artifacts"));
    EXPECT_EQ(after.status, 200) << after.error;

    harness.send("POST", QStringLiteral("/__local/failures"), R"({"method":"GET","path":"/api/v3/artifacts","delayMs":300})");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(harness.send("GET", QStringLiteral("/api/v3/artifacts")).status, 200);
    // The limit lies 20 ms under the delay of 300 ms, which leaves room for a timer that fires
    // slightly early.
    EXPECT_GE(timer.elapsed(), 280);
    // A rule that names a path but no fault to inject is refused.
    EXPECT_EQ(harness.send("POST", QStringLiteral("/__local/failures"), R"({"path":"/x"})").status, 400);
}

// The account's update stream takes an injected status as the other routes
// do, for as many requests as were asked, then answers as before
// (here 401: the requests carry no sign-in, so no stream is left open).
TEST(ArtifactService, TheUpdateStreamTakesInjectedFailures)
{
    ArtifactServiceHarness harness;
    harness.send("POST", QStringLiteral("/__local/failures"), R"({"method":"GET","path":"/api/v4/events","status":503,"count":2})");
    // These requests would get 401 by themselves, so the 503 shows that an injected status is
    // answered before the sign-in is checked.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(harness.send("GET", QStringLiteral("/api/v4/events"), {}, {}, QString()).status, 503) << i;
    EXPECT_EQ(harness.send("GET", QStringLiteral("/api/v4/events"), {}, {}, QString()).status, 401);
}

// Reading the change feed, with artifacts that join it on the way, runs every
// query it needs: none fails.
TEST(ArtifactService, TheChangeFeedRunsWithoutAFailedQuery)
{
    KestraneLocalServiceTests::ArtifactServiceHarness h;
    h.createArtifact(QStringLiteral("Site walk"));
    // Declared after the artifact was created, so that the log covers the two reads of the feed.
    KestraneTestSupport::MessageLog log;
    // Both reads start from the beginning, as neither passes a cursor, so the second must again
    // contain changes.
    for (int read = 0; read < 2; ++read) {
        const auto answer = h.send("GET", QStringLiteral("/api/v4/mobile/sync/changes?resources=artifact,task&limit=100"));
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
        EXPECT_FALSE(answer.json()["changes"].empty());
    }
    // A failed query need not show in the status, so the log is searched for it. The prefix has to
    // match the text the service logs, or this loop has nothing to find.
    for (const auto& line : log.lines())
        EXPECT_FALSE(line.text.startsWith(QStringLiteral("local service query failed"))) << line.text.toStdString();
}
