/*
 * Checks the client's artifact calls against a scripted HTTP server: paged listing, reads and
 * changes, deletion, people and sharing, and file uploads, with a last test for measuring local
 * files. The server tests script answers for a method and path, run the client calls, and compare
 * both the results and the recorded requests. Lists of answers are used up one per request and
 * recorded requests are checked by index, so the order of the client calls within a test matters.
 */
#include <KestraneMacTestSupport/ArtifactAPITestSupport.h>

#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Models/ArtifactResponses.h>
#include <KestraneMac/Models/ArtifactSharing.h>
#include <KestraneMac/Models/ArtifactUpdateRequests.h>
#include <KestraneMac/Models/FileAccessError.h>

#include <KestraneTestSupport/TemporaryFolder.h>

#include <QFile>
#include <QUrlQuery>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneTestSupport;
using KestraneFoundation::Json;
using KestraneFoundation::serializeJSON;

namespace {

// A page of `count` artifacts named from `first`.
ScriptedResponse artifactPage(int first, int count, bool hasMore, std::optional<std::string> cursor)
{
    // A cursor of nullopt leaves the key out, while an empty string writes it with no text; the
    // listing has to end on both.
    Json body = Json::object();
    body["artifacts"] = Json::array();
    for (int i = 0; i < count; ++i)
        body["artifacts"].push_back(artifactJSON("a" + std::to_string(first + i)));
    if (cursor)
        body["cursor"] = *cursor;
    // The total stays the same whatever the page holds, so the expected ends of the listing rest
    // on hasMore, the cursor and the cap, not on this number.
    body["totalCount"] = 5000;
    body["hasMore"] = hasMore;
    return ScriptedResponse::json(200, serializeJSON(body));
}

// queryItemValue gives an empty string when the item is absent, so a request for the first page
// shows up here as an empty cursor.
std::vector<QString> cursorsAskedFor(const LoopbackHTTPServer& server)
{
    std::vector<QString> cursors;
    for (const auto& request : server.requests("GET", QStringLiteral("/api/v3/artifacts")))
        cursors.push_back(QUrlQuery(request.query).queryItemValue(QStringLiteral("cursor")));
    return cursors;
}

} // namespace

TEST_F(ArtifactAPITest, ListingPagesUntilTheServiceHasNoMore)
{
    struct Case {
        const char* name;
        std::vector<ScriptedResponse> pages;
        std::size_t expectedArtifacts;
        std::size_t expectedRequests;
    };
    // A page ends the listing when hasMore is false, even if it brings a cursor, or when there is
    // no usable cursor to go on with. In the repeated case the second page returns the "c1" it was
    // asked with, so the listing stops after 2 requests with 2 + 2 = 4 artifacts and does not
    // loop.
    std::vector<Case> cases{
        {"one page", {artifactPage(0, 3, false, "ignored")}, 3, 1},
        {"empty page", {artifactPage(0, 0, false, std::nullopt)}, 0, 1},
        {"more without cursor", {artifactPage(0, 2, true, std::nullopt)}, 2, 1},
        {"more with an empty cursor", {artifactPage(0, 2, true, "")}, 2, 1},
        {"cursor repeated", {artifactPage(0, 2, true, "c1"), artifactPage(2, 2, true, "c1")}, 4, 2},
        {"two pages", {artifactPage(0, 100, true, "c1"), artifactPage(100, 5, false, std::nullopt)}, 105, 2},
    };
    // Eleven full pages are scripted although ten are enough: 10 x 100 reaches the cap, so the
    // eleventh, which still claims more, must not be asked for.
    std::vector<ScriptedResponse> tenFull;
    for (int i = 0; i < 11; ++i)
        tenFull.push_back(artifactPage(i * 100, 100, true, "c" + std::to_string(i)));
    cases.push_back({"cap of 1,000", tenFull, 1000, 10});
    // Shows that the cap is checked between pages and does not trim a page.
    std::vector<ScriptedResponse> overCap;
    for (int i = 0; i < 9; ++i)
        overCap.push_back(artifactPage(i * 100, 100, true, "c" + std::to_string(i)));
    // The ninth page holds only 50, so the sum is 850 after it and 950 after the tenth. That is
    // under 1,000, so an eleventh page is read and its 100 artifacts are all kept, giving 1050.
    overCap.back() = artifactPage(800, 50, true, "c8");
    overCap.push_back(artifactPage(850, 100, true, "c9"));
    overCap.push_back(artifactPage(950, 100, true, "c10"));
    cases.push_back({"a last page past the cap", overCap, 1050, 11});

    for (auto& c : cases) {
        server.clearRequests();
        // Registering the route again replaces the answers left over from the previous case.
        server.on("GET", QStringLiteral("/api/v3/artifacts"), c.pages);
        const auto artifacts = run(client.listArtifacts());
        EXPECT_EQ(artifacts.size(), c.expectedArtifacts) << c.name;
        EXPECT_EQ(server.requests().size(), c.expectedRequests) << c.name;
        const auto cursors = cursorsAskedFor(server);
        // The first request carries no cursor and each later one must; an empty cursor further on
        // would mean the listing had started over.
        EXPECT_EQ(cursors.front(), QString()) << c.name;
        for (std::size_t i = 1; i < cursors.size(); ++i)
            EXPECT_FALSE(cursors[i].isEmpty()) << c.name; // the first page is never asked for twice
    }
}

TEST_F(ArtifactAPITest, ListingEndsOnAServiceThatNeverDoes)
{
    // Every answer an empty page with a new cursor: the listing still returns.
    int served = 0;
    // The counter makes every cursor new, so the rule about repeated cursors cannot be what ends
    // this listing; it stops after 10 empty pages.
    server.on("GET", QStringLiteral("/api/v3/artifacts"), [&](const KestraneTestSupport::RecordedRequest&) {
        ++served;
        return artifactPage(0, 0, true, "e" + std::to_string(served));
    });
    EXPECT_TRUE(run(client.listArtifacts()).empty());
    EXPECT_EQ(served, 10);

    // Small pages with fresh cursors go on to the cap; an empty page among them is not the end.
    served = 0;
    // Pages of 5 need 200 requests to reach 1,000, and the empty third page adds one more, hence
    // 201. The stop after 10 requests seen above therefore does not apply to pages that bring
    // artifacts.
    server.on("GET", QStringLiteral("/api/v3/artifacts"), [&](const KestraneTestSupport::RecordedRequest&) {
        ++served;
        return artifactPage(served * 5, served == 3 ? 0 : 5, true, "s" + std::to_string(served));
    });
    EXPECT_EQ(run(client.listArtifacts()).size(), 1000u);
    EXPECT_EQ(served, 201);
}

TEST_F(ArtifactAPITest, ListingFailsAsAWhole)
{
    // Two good pages with 200 artifacts come before the 500, yet the caller gets the error and no
    // partial list. The message is taken from the "detail" field of the body.
    server.on("GET", QStringLiteral("/api/v3/artifacts"),
              std::vector<ScriptedResponse>{artifactPage(0, 100, true, "c1"), artifactPage(100, 100, true, "c2"),
                                            ScriptedResponse::json(500, R"({"detail":"boom"})")});
    const auto error = apiError([&] { run(client.listArtifacts()); });
    EXPECT_EQ(error, KestraneAPIError::httpError(500, QStringLiteral("boom")));
}

TEST_F(ArtifactAPITest, OnePageQueryItems)
{
    server.on("GET", QStringLiteral("/api/v3/artifacts"), artifactPage(0, 0, false, std::nullopt));
    // The empty search text is left out of the query altogether, just like a value that is not
    // given.
    run(client.listArtifactsPage(25, QStringLiteral("abc"), QString(), QStringLiteral("photo")));
    run(client.listArtifactsPage(100, std::nullopt, QStringLiteral("a&b + c"), std::nullopt));
    const auto requests = server.requests();
    EXPECT_EQ(requests[0].query, QStringLiteral("limit=25&cursor=abc&type=photo"));
    // The & has to travel encoded, or the query would be split there and the search text would
    // read back as "a".
    EXPECT_EQ(QUrlQuery(requests[1].query).queryItemValue(QStringLiteral("search"), QUrl::FullyDecoded), QStringLiteral("a&b + c"));
    EXPECT_FALSE(requests[1].query.contains(QStringLiteral("cursor")));
}

TEST_F(ArtifactAPITest, ArtifactOperationsBuildTheirPathsAndBodies)
{
    // The wildcard routes also answer deeper paths such as the calendar-event one, while creation
    // posts to the bare collection path and needs a route of its own.
    server.on("GET", QStringLiteral("/api/v3/artifacts/*"), ScriptedResponse::json(200, wrappedArtifact("a 1")));
    server.on("PATCH", QStringLiteral("/api/v3/artifacts/*"), ScriptedResponse::json(200, wrappedArtifact("a 1")));
    server.on("POST", QStringLiteral("/api/v3/artifacts/*"), ScriptedResponse::json(200, wrappedArtifact("a 1")));
    server.on("POST", QStringLiteral("/api/v3/artifacts"), ScriptedResponse::json(200, wrappedArtifact("new")));

    EXPECT_EQ(run(client.artifactDetail(QStringLiteral("a 1"))).artifact.artifactId, QStringLiteral("a 1"));
    // An empty tag list and an empty update are different requests: the first sends "tags":[], the
    // second an object with no fields, so unset fields are not sent at all.
    run(client.updateArtifact(QStringLiteral("a 1"), std::vector<QString>{}));
    run(client.updateArtifact(QStringLiteral("a 1"), ArtifactUpdateRequest{}));
    // The empty name is sent as "" and not dropped, unlike the empty search text in the listing
    // query.
    run(client.updateSpeakerAttribution(QStringLiteral("a 1"), QStringLiteral("sp"), QString()));
    const auto event = KestraneFoundation::decodeJSONBytes<CalendarEvent>(
        R"({"eventId":"e","title":"T","startAt":"s","endAt":"e","allDay":false,"attendeeCount":0})");
    run(client.linkArtifactCalendarEvent(QStringLiteral("a/1"), event));
    const auto created = run(client.createArtifact(CreateArtifactRequest::documentUpload(QStringLiteral("a.pdf"), 3)));
    // The scripted answer has no upload address, and that must decode to an absent value and not
    // to an error.
    EXPECT_FALSE(created.uploadUrl);

    // A copy of the log in call order, so index 0 is the detail read and index 5 the creation;
    // requests made later do not change it.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 6);
    // Identifiers are one encoded segment each, the detail read included.
    EXPECT_EQ(requests[0].rawTarget, "/api/v3/artifacts/a%201");
    EXPECT_EQ(requests[1].rawTarget, "/api/v3/artifacts/a%201");
    EXPECT_EQ(requests[1].body, R"({"tags":[]})");
    EXPECT_EQ(requests[2].body, "{}");
    EXPECT_EQ(requests[3].rawTarget, "/api/v3/artifacts/a%201/speaker-attribution");
    EXPECT_EQ(requests[3].body, R"({"speakerId":"sp","name":""})");
    // The slash inside the identifier becomes %2F; left as it is, it would split the identifier
    // into two path segments.
    EXPECT_EQ(requests[4].rawTarget, "/api/v3/artifacts/a%2F1/calendar-event");
    EXPECT_EQ(requests[4].body, R"({"event":{"eventId":"e","title":"T","startAt":"s","endAt":"e","allDay":false,"attendeeCount":0}})");
    EXPECT_EQ(requests[5].header("content-type"), "application/json");
    EXPECT_FALSE(requests[5].hasHeader("idempotency-key"));
    // ".." has no characters that encoding would change, yet in a path it means the parent level,
    // so the client refuses it as an identifier.
    EXPECT_EQ(apiError([&] { run(client.artifactDetail(QStringLiteral(".."))); }), KestraneAPIError::invalidResponse());

    // ";" travels encoded, so no server reads the rest as path parameters.
    server.clearRequests();
    run(client.artifactDetail(QStringLiteral("a;v=1")));
    EXPECT_EQ(server.requests().at(0).rawTarget, "/api/v3/artifacts/a%3Bv=1");
}

TEST_F(ArtifactAPITest, DeletionChecksTheAnswer)
{
    // The four answers serve the four calls below in order: success, refusal with a message,
    // refusal without one, and a 200 with no body. Status 200 alone is therefore not taken as
    // proof of deletion.
    server.on("DELETE", QStringLiteral("/api/v3/artifacts/a1"),
              std::vector<ScriptedResponse>{ScriptedResponse::json(200, R"({"success":true,"artifactId":"a1"})"),
                                            ScriptedResponse::json(200, R"({"success":false,"artifactId":"a1","message":"Locked by a legal hold"})"),
                                            ScriptedResponse::json(200, R"({"success":false,"artifactId":"a1"})"),
                                            ScriptedResponse::empty(200)});
    run(client.deleteArtifact(QStringLiteral("a1")));
    // The DELETE request carries an empty JSON object and its content type.
    EXPECT_EQ(server.requests()[0].body, "{}");
    EXPECT_EQ(server.requests()[0].header("content-type"), "application/json");
    EXPECT_EQ(apiError([&] { run(client.deleteArtifact(QStringLiteral("a1"))); }),
              KestraneAPIError::serverMessage(QStringLiteral("Locked by a legal hold")));
    // Without a message from the service the error is of the same kind; only the kind is compared,
    // since its text does not come from the answer.
    EXPECT_EQ(apiError([&] { run(client.deleteArtifact(QStringLiteral("a1"))); }).kind(), KestraneAPIError::Kind::serverMessage);
    EXPECT_EQ(apiError([&] { run(client.deleteArtifact(QStringLiteral("a1"))); }), KestraneAPIError::invalidResponse());
}

TEST_F(ArtifactAPITest, PeopleAndSharingOperations)
{
    const QByteArray person = R"({"personId":"p 1","state":"external","isSelf":false})";
    server.on("PATCH", QStringLiteral("/api/v3/artifacts/*"), ScriptedResponse::json(200, person));
    server.on("POST", QStringLiteral("/api/v3/artifacts/a1/people"), ScriptedResponse::json(200, person));
    // Routes are written with the decoded "p 1", while the raw targets checked further down hold
    // p%201.
    server.on("POST", QStringLiteral("/api/v3/artifacts/a1/people/p 1/invite"),
              ScriptedResponse::json(200, QByteArray(R"({"person":)") + person + R"(,"invitationSent":false})"));
    server.on("POST", QStringLiteral("/api/v3/artifacts/a1/share"), ScriptedResponse::json(200, R"({"shareUrl":"https://s.test/x"})"));
    server.on("GET", QStringLiteral("/api/v3/artifact-shares/*"), ScriptedResponse::json(200, R"({"artifactId":"a1"})"));
    // The second answer differs only in lacking expiresAt, which a meeting link requires. The
    // plain share link above lacks it too and is accepted with the value absent.
    server.on("POST", QStringLiteral("/api/v3/artifacts/a1/meeting-share/link"),
              std::vector<ScriptedResponse>{
                  ScriptedResponse::json(200, R"({"shareUrl":"https://s.test/m/t","emailSent":false,"expiresAt":"x"})"),
                  ScriptedResponse::json(200, R"({"shareUrl":"https://s.test/m/t","emailSent":false})")});
    server.on("POST", QStringLiteral("/api/v3/artifacts/a1/people/p 1/meeting-share"),
              ScriptedResponse::json(200, R"({"recipientEmail":"a@x.test","shareUrl":"https://s.test/m/t","emailSent":true,"expiresAt":"x"})"));

    // An empty email is sent as "", while a nullopt leaves the key out: compare the bodies at
    // index 0 and index 1 below.
    run(client.linkArtifactPerson(QStringLiteral("a1"), QStringLiteral("p 1"), QString()));
    run(client.addArtifactPerson(QStringLiteral("a1"), QStringLiteral("Ana"), std::nullopt));
    run(client.addArtifactPerson(QStringLiteral("a1"), std::nullopt, std::nullopt));
    EXPECT_FALSE(run(client.inviteOrAddArtifactPerson(QStringLiteral("a1"), QStringLiteral("p 1"))).invitationSent);
    EXPECT_FALSE(run(client.createArtifactShareLink(QStringLiteral("a1"))).expiresAt);
    // 32 characters of letters, digits, "-" and "_", none of which needs percent-encoding, so the
    // token appears unchanged in the raw target.
    const QString token = QStringLiteral("abcdefghijABCDEFGHIJ0123456789-_");
    EXPECT_EQ(run(client.resolveArtifactShareTarget(token)).artifactId, QStringLiteral("a1"));
    EXPECT_FALSE(run(client.createArtifactMeetingLink(QStringLiteral("a1"))).emailSent);
    EXPECT_EQ(apiError([&] { run(client.createArtifactMeetingLink(QStringLiteral("a1"))); }), KestraneAPIError::invalidResponse());
    EXPECT_TRUE(run(client.emailArtifactMeeting(QStringLiteral("a1"), QStringLiteral("p 1"), QStringLiteral("t"))).emailSent);

    // The indexes follow the calls above: 0 link, 1 and 2 add, 3 invite, 4 share link, 5 token
    // lookup, 6 and 7 meeting links, 8 email.
    const auto r = server.requests();
    EXPECT_EQ(r[0].rawTarget, "/api/v3/artifacts/a1/people/p%201");
    EXPECT_EQ(r[0].body, R"({"email":""})");
    EXPECT_EQ(r[1].body, R"({"name":"Ana"})");
    EXPECT_EQ(r[2].body, "{}");
    EXPECT_EQ(r[3].rawTarget, "/api/v3/artifacts/a1/people/p%201/invite");
    // These POST requests have nothing to send, so they must carry no content type either, unlike
    // deletion and processing, which send "{}".
    for (int i : {3, 4, 6, 7}) {
        EXPECT_TRUE(r[i].body.isEmpty()) << i;
        EXPECT_FALSE(r[i].hasHeader("content-type")) << i;
    }
    EXPECT_EQ(r[5].rawTarget, "/api/v3/artifact-shares/" + token.toLatin1() + "/target");
    EXPECT_EQ(r[8].rawTarget, "/api/v3/artifacts/a1/people/p%201/meeting-share");
    EXPECT_EQ(r[8].body, R"({"shareToken":"t"})");
}

TEST_F(ArtifactAPITest, WholeFileUploadRetriesOnceAfterA401)
{
    TemporaryFolder folder;
    const QString file = folder.filePath(QStringLiteral("plan.pdf"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.7");
    // Closing writes the buffered bytes to disk; the client opens the file by its path and would
    // otherwise find it empty.
    f.close();
    answerRefresh();
    server.on("PUT", QStringLiteral("/api/v3/artifacts/a 1/upload"),
              std::vector<ScriptedResponse>{ScriptedResponse::json(401, R"({"detail":"expired"})"),
                                            ScriptedResponse::json(200, wrappedArtifact("a 1"))});
    EXPECT_EQ(run(client.uploadDocumentArtifact(QStringLiteral("a 1"), file, QStringLiteral("application/pdf"))).artifactId,
              QStringLiteral("a 1"));
    const auto uploads = server.requests("PUT", QStringLiteral("/api/v3/artifacts/a 1/upload"));
    ASSERT_EQ(uploads.size(), 2);
    // The second attempt has to send the file again from its first byte, not from where the first
    // attempt left off.
    EXPECT_EQ(uploads[1].body, "%PDF-1.7");
    EXPECT_EQ(uploads[1].header("content-type"), "application/pdf");
    EXPECT_EQ(server.requests("POST", QStringLiteral("/api/auth/refresh")).size(), 1);

    // A single 401 is scripted and then repeated, so the attempt after the refresh is refused as
    // well and the service's own "no" reaches the caller.
    server.on("PUT", QStringLiteral("/api/v3/artifacts/a 1/upload"), ScriptedResponse::json(401, R"({"detail":"no"})"));
    EXPECT_EQ(apiError([&] { run(client.uploadDocumentArtifact(QStringLiteral("a 1"), file, QStringLiteral("application/pdf"))); }),
              KestraneAPIError::httpError(401, QStringLiteral("no")));

    // A 200 with the wrong shape raises the decoding error and not an API error, so callers have
    // to expect both types.
    server.on("PUT", QStringLiteral("/api/v3/artifacts/a 1/upload"), ScriptedResponse::json(200, R"({"nope":1})"));
    EXPECT_THROW(run(client.uploadDocumentArtifact(QStringLiteral("a 1"), file, QStringLiteral("application/pdf"))),
                 KestraneFoundation::JSONDecodingError);
}

TEST_F(ArtifactAPITest, MediaUploadAndProcessing)
{
    TemporaryFolder folder;
    const QString file = folder.filePath(QStringLiteral("a photo.jpg"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("jpeg");
    f.close();
    // One answer for each of the four uploads below: accepted, refused through success:false,
    // accepted but without s3Key, and a 401.
    server.on("PUT", QStringLiteral("/api/v3/artifacts/a1/media/upload"),
              std::vector<ScriptedResponse>{ScriptedResponse::json(200, R"({"success":true,"mediaId":"m","s3Key":"k"})"),
                                            ScriptedResponse::json(200, R"({"success":false,"mediaId":"m","s3Key":"k"})"),
                                            ScriptedResponse::json(200, R"({"success":true,"mediaId":"m"})"),
                                            ScriptedResponse::json(401, R"({"detail":"expired"})")});
    EXPECT_EQ(run(client.uploadArtifactMedia(QStringLiteral("a1"), file, QStringLiteral("image/jpeg"), QStringLiteral("photo"), 0,
                                             std::nullopt)).mediaId,
              QStringLiteral("m"));
    const auto upload = server.requests().last();
    // The file name is taken from the path, with its space encoded as %20. The offset of 0 is
    // sent, while the last argument, given as nullopt, adds no item.
    EXPECT_EQ(upload.query, QStringLiteral("fileName=a%20photo.jpg&mediaType=photo&offsetMilliseconds=0"));
    EXPECT_EQ(upload.header("content-type"), "image/jpeg");
    EXPECT_EQ(upload.body, "jpeg");
    EXPECT_EQ(apiError([&] {
                  run(client.uploadArtifactMedia(QStringLiteral("a1"), file, QStringLiteral("image/jpeg"), QStringLiteral("photo"), 0,
                                                 std::nullopt));
              }).kind(),
              KestraneAPIError::Kind::serverMessage);
    // A missing s3Key fails the decoding even though success is true.
    EXPECT_THROW(run(client.uploadArtifactMedia(QStringLiteral("a1"), file, QStringLiteral("image/jpeg"), QStringLiteral("photo"),
                                                0, std::nullopt)),
                 KestraneFoundation::JSONDecodingError);
    // Unlike the whole-file upload, a media upload does not refresh and try again: the first 401
    // goes straight to the caller, and no refresh request is recorded.
    EXPECT_EQ(apiError([&] {
                  run(client.uploadArtifactMedia(QStringLiteral("a1"), file, QStringLiteral("image/jpeg"), QStringLiteral("photo"), 0,
                                                 std::nullopt));
              }),
              KestraneAPIError::httpError(401, QStringLiteral("expired")));
    EXPECT_TRUE(server.requests("POST", QStringLiteral("/api/auth/refresh")).isEmpty());

    server.on("POST", QStringLiteral("/api/v3/artifacts/a1/process"), ScriptedResponse::json(200, wrappedArtifact("a1")));
    EXPECT_EQ(run(client.processArtifact(QStringLiteral("a1"))).artifactId, QStringLiteral("a1"));
    EXPECT_EQ(server.requests().last().body, "{}");
    EXPECT_EQ(server.requests().last().header("content-type"), "application/json");
}

TEST(CurrentFileSize, MeasuresRegularFilesOnly)
{
    TemporaryFolder folder;
    QFile empty(folder.filePath(QStringLiteral("empty")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile one(folder.filePath(QStringLiteral("one")));
    ASSERT_TRUE(one.open(QIODevice::WriteOnly));
    one.write("x");
    one.close();
    EXPECT_EQ(KestraneAPIClient::currentFileSize(one.fileName()), 1);
    // An empty file and a folder both exist but hold nothing to upload, so they share one error.
    // An exception of another type would not be caught here and would fail the test.
    for (const QString& path : {empty.fileName(), folder.path()}) {
        try {
            KestraneAPIClient::currentFileSize(path);
            ADD_FAILURE() << path.toStdString();
        } catch (const KestraneAPIError& error) {
            EXPECT_EQ(error.errorDescription(), QStringLiteral("The local capture file is empty or unavailable."));
        }
    }
    // A path with nothing behind it raises a different type from the one above, which lets callers
    // tell a missing file from an empty one.
    EXPECT_THROW(KestraneAPIClient::currentFileSize(folder.filePath(QStringLiteral("missing"))), FileAccessError);
}
