/*
 * Checks live meeting state, desktop audio backfill and share links against scripted HTTP answers,
 * down to the exact query, headers and body sent. A test registers answers on the fixture's
 * server, runs a client call to its end and then reads back the recorded requests; a list of
 * answers is used up one per request, in order. The sync and share helpers sit on top of the
 * client and turn its exceptions into an empty state or a result value. Recorded requests pile up
 * until they are cleared, while registered answers stay, so a test clears the records before
 * counting a new phase.
 */
#include <KestraneMacTestSupport/ArtifactAPITestSupport.h>

#include <KestraneMac/App/ArtifactShareCoordinator.h>
#include <KestraneMac/Models/LiveMeetingState.h>
#include <KestraneMac/Networking/LiveMeetingStateSync.h>

#include <QCryptographicHash>
#include <QNetworkReply>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneTestSupport;

namespace {

// The letters are upper case here on purpose: the query string must carry them in lower case,
// while the idempotency key built from the session keeps them in upper case. Both drop the braces.
const QUuid recordingSession = QUuid::fromString(QStringLiteral("{0F5B9B1E-3C1A-4F7B-9D3E-2C1A4F7B9D3E}"));
const QByteArray stateJSON = R"({"artifactId":"Art-1","revision":4,"transcriptSegments":[],"isFinal":false})";

// Qt's message handler is a plain function pointer that cannot carry state, so the captured lines
// live in a static list. They outlast a test and have to be cleared before each use.
struct CapturedMessages {
    static QStringList& lines()
    {
        static QStringList list;
        return list;
    }
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        // While this handler is installed, messages of other levels are dropped and not printed.
        if (type == QtCriticalMsg)
            lines().append(message);
    }
};

} // namespace

TEST_F(ArtifactAPITest, LiveMeetingStatePathsAndIdempotencyKey)
{
    // The first PUT below is answered 401, so the client needs a working session renewal before it
    // can send the request again.
    answerRefresh();
    server.on("GET", QStringLiteral("/api/v3/artifacts/Art-1/live-meeting"), ScriptedResponse::json(200, stateJSON));
    server.on("PUT", QStringLiteral("/api/v3/artifacts/Art-1/live-meeting"),
              std::vector<ScriptedResponse>{ScriptedResponse::json(401, "{}"), ScriptedResponse::json(200, stateJSON)});

    EXPECT_EQ(run(client.liveMeetingState(QStringLiteral("Art-1"), std::nullopt)).revision, 4);
    run(client.liveMeetingState(QStringLiteral("Art-1"), recordingSession));
    run(client.updateLiveMeetingState(QStringLiteral("Art-1"), LiveMeetingStateUpdateRequest::finalMarker(4, true),
                                      QStringLiteral("key-1"), recordingSession));
    const auto r = server.requests();
    // Without a recording session no query is added at all, not even an empty "?".
    EXPECT_EQ(r[0].rawTarget, "/api/v3/artifacts/Art-1/live-meeting");
    EXPECT_EQ(r[1].query, QStringLiteral("recordingSessionId=0f5b9b1e-3c1a-4f7b-9d3e-2c1a4f7b9d3e"));
    const auto puts = server.requests("PUT", QStringLiteral("/api/v3/artifacts/Art-1/live-meeting"));
    ASSERT_EQ(puts.size(), 2);
    // Both attempts must carry the same key and body, so that the service can tell the second PUT
    // is the same update and not a new one.
    for (const auto& put : puts) {
        EXPECT_EQ(put.header("idempotency-key"), "key-1");
        EXPECT_EQ(put.body, R"({"baseRevision":4,"isFinal":true,"streamingComplete":true})");
    }
}

TEST_F(ArtifactAPITest, FinalMarkerReadsThenMarksAndGivesUpAfterThreeAttempts)
{
    server.on("GET", QStringLiteral("/api/v3/artifacts/a1/live-meeting"),
              ScriptedResponse::json(200, R"({"artifactId":"a1","revision":7,"transcriptSegments":[],"isFinal":false})"));
    // The first marker fails with 500 and the second succeeds, so the helper has to try again by
    // itself. The revision 7 that it read becomes the marker's baseRevision.
    server.on("PUT", QStringLiteral("/api/v3/artifacts/a1/live-meeting"),
              std::vector<ScriptedResponse>{ScriptedResponse::json(500, "{}"),
                                            ScriptedResponse::json(200, R"({"artifactId":"a1","revision":8,"transcriptSegments":[],"isFinal":true})")});
    const auto state = run(LiveMeetingStateSync::markFinal(client, QStringLiteral("a1"), recordingSession, false));
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->isFinal);
    const auto puts = server.requests("PUT", QStringLiteral("/api/v3/artifacts/a1/live-meeting"));
    ASSERT_EQ(puts.size(), 2);
    EXPECT_EQ(puts[0].header("idempotency-key"), "live-meeting-final-0F5B9B1E-3C1A-4F7B-9D3E-2C1A4F7B9D3E");
    // The key is derived from the recording session and not made afresh per attempt, so a retry is
    // recognisable as the same marker.
    EXPECT_EQ(puts[1].header("idempotency-key"), puts[0].header("idempotency-key"));
    EXPECT_EQ(puts[1].body, R"({"baseRevision":7,"isFinal":true,"streamingComplete":false})");

    server.clearRequests();
    // Now the read itself fails, so an attempt ends before its PUT. Three attempts therefore leave
    // three GET requests, and the refresh, which does not retry, adds the fourth.
    server.on("GET", QStringLiteral("/api/v3/artifacts/a1/live-meeting"), ScriptedResponse::json(503, "{}"));
    CapturedMessages::lines().clear();
    const auto previous = qInstallMessageHandler(&CapturedMessages::handler);
    EXPECT_FALSE(run(LiveMeetingStateSync::markFinal(client, QStringLiteral("a1"), std::nullopt, true)));
    EXPECT_FALSE(run(LiveMeetingStateSync::refresh(client, QStringLiteral("a1"), std::nullopt)));
    // The earlier handler is put back before the expectations run, so their own output is not
    // swallowed and a failed ASSERT cannot leave this one installed.
    qInstallMessageHandler(previous);
    EXPECT_EQ(server.requests().size(), 4); // three attempts, then one refresh
    // Four failed requests give two lines: the marker logs once when it gives up, not once per
    // attempt.
    ASSERT_EQ(CapturedMessages::lines().size(), 2);
    EXPECT_TRUE(CapturedMessages::lines()[0].startsWith(QStringLiteral("Live meeting finalization marker failed")));
    EXPECT_TRUE(CapturedMessages::lines()[1].startsWith(QStringLiteral("Live meeting state refresh failed")));
}

// The client first asks with the audio's SHA-256 whether the service has it, and sends the bytes
// when the receipt says neither accepted, closed nor pending. It returns normally just when the
// receipt is accepted or closed.
TEST_F(ArtifactAPITest, DesktopAudioBackfillChecksBeforeUploading)
{
    const QByteArray pcm(960, '\x02');
    const QByteArray digest = QCryptographicHash::hash(pcm, QCryptographicHash::Sha256).toHex();
    const QString path = QStringLiteral("/api/v3/artifacts/Art-1/desktop-audio-backfill");
    struct Case {
        const char* receipt;
        bool returns;
        bool uploads;
        KestraneAPIError::Kind failure;
    };
    // The fourth row uploads and still throws, because an upload that was taken with 202 is queued
    // and not yet accepted; the caller is expected to ask again. A missing "pending" reads as
    // false, as rows two and four show, but a missing "closed" makes the receipt invalid and
    // nothing is uploaded.
    const std::vector<Case> cases{
        {R"({"accepted":true,"closed":false,"pending":true})", true, false, {}},
        {R"({"accepted":false,"closed":true})", true, false, {}},
        {R"({"accepted":false,"closed":false,"pending":true})", false, false, KestraneAPIError::Kind::serverMessage},
        {R"({"accepted":false,"closed":false})", false, true, KestraneAPIError::Kind::serverMessage},
        {R"({"accepted":false})", false, false, KestraneAPIError::Kind::invalidResponse},
    };
    server.on("PUT", path, ScriptedResponse::json(202, "{}"));
    std::optional<RecordedRequest> upload;
    for (const auto& c : cases) {
        server.clearRequests();
        server.on("GET", path, ScriptedResponse::json(200, c.receipt));
        try {
            run(client.backfillDesktopAudio(QStringLiteral("Art-1"), QStringLiteral("system"), 1500, pcm, std::nullopt));
            // Reached when the call returned without throwing; the catch block checks the
            // opposite, so a row fails whichever way it goes wrong.
            EXPECT_TRUE(c.returns) << c.receipt;
        } catch (const KestraneAPIError& error) {
            EXPECT_FALSE(c.returns) << c.receipt;
            EXPECT_EQ(error.kind(), c.failure) << c.receipt;
            if (error.kind() == KestraneAPIError::Kind::serverMessage) {
                EXPECT_EQ(error.errorDescription(), QStringLiteral("Audio recovery is queued"));
            }
        }
        EXPECT_EQ(server.requests("PUT", path).size(), c.uploads ? 1 : 0) << c.receipt;
        ASSERT_EQ(server.requests("GET", path).size(), 1) << c.receipt;
        // Kept aside because the next row clears the server's records.
        if (c.uploads)
            upload = server.requests("PUT", path).first();
        EXPECT_EQ(server.requests("GET", path).first().query, QStringLiteral("source=system&startMs=1500&sha256=") + QString::fromLatin1(digest));
    }
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->query, QStringLiteral("source=system&startMs=1500"));
    EXPECT_EQ(upload->header("content-type"), "application/octet-stream");
    EXPECT_EQ(upload->body, pcm);

    // With a recording session its item stands between startMs and sha256; a start of 0 is "0".
    server.clearRequests();
    server.on("GET", path, ScriptedResponse::json(200, R"({"accepted":true,"closed":false})"));
    run(client.backfillDesktopAudio(QStringLiteral("Art-1"), QStringLiteral("microphone"), 0, QByteArray(), recordingSession));
    EXPECT_EQ(server.requests().first().query,
              QStringLiteral("source=microphone&startMs=0&recordingSessionId=0f5b9b1e-3c1a-4f7b-9d3e-2c1a4f7b9d3e&sha256="
                             "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));

    // An upload answered 401 refreshes once and sends the same bytes again.
    answerRefresh();
    server.clearRequests();
    server.on("GET", path, ScriptedResponse::json(200, R"({"accepted":false,"closed":false})"));
    server.on("PUT", path, ScriptedResponse::json(401, R"({"detail":"expired"})"));
    // The PUT route answers 401 both times, so after one renewal the second rejection is passed on
    // with the service's detail as its text.
    EXPECT_EQ(apiError([&] { run(client.backfillDesktopAudio(QStringLiteral("Art-1"), QStringLiteral("system"), 1, pcm, std::nullopt)); }),
              KestraneAPIError::httpError(401, QStringLiteral("expired")));
    EXPECT_EQ(server.requests("PUT", path).size(), 2);
    EXPECT_EQ(server.requests("PUT", path).last().body, pcm);
}

TEST_F(ArtifactAPITest, ShareLinkCreationAndResolution)
{
    // Three answers for three calls: a usable link, a 200 whose shareUrl is not a link, and a
    // refusal. The second gives a general text because the service sent no message; the third
    // shows the service's own.
    server.on("POST", QStringLiteral("/api/v3/artifacts/a1/share"),
              std::vector<ScriptedResponse>{ScriptedResponse::json(200, R"({"shareUrl":"https://s.test/share/artifacts/x"})"),
                                            ScriptedResponse::json(200, R"({"shareUrl":"not a url"})"),
                                            ScriptedResponse::json(403, R"({"detail":"Sharing is turned off"})")});
    EXPECT_EQ(run(ArtifactShareCoordinator::createShareLink(client, QStringLiteral("a1"))),
              ArtifactShareResult::link(QUrl(QStringLiteral("https://s.test/share/artifacts/x"))));
    EXPECT_EQ(run(ArtifactShareCoordinator::createShareLink(client, QStringLiteral("a1"))),
              ArtifactShareResult::failure(QStringLiteral("Unable to create a share link.")));
    EXPECT_EQ(run(ArtifactShareCoordinator::createShareLink(client, QStringLiteral("a1"))),
              ArtifactShareResult::failure(QStringLiteral("Sharing is turned off")));

    const QUrl link(QStringLiteral("https://app.kestrane.test/share/artifacts/abcdefghijABCDEFGHIJ0123456789-_"));
    server.clearRequests();
    // With false as the second argument the link goes straight to its public page, and the empty
    // request list shows that the token was not looked up.
    EXPECT_EQ(run(ArtifactShareCoordinator::resolve(client, false, QStringLiteral("abcdefghijABCDEFGHIJ0123456789-_"), link)),
              SharedArtifactLinkOutcome::openPublicPage(link));
    EXPECT_TRUE(server.requests().isEmpty());
    server.on("GET", QStringLiteral("/api/v3/artifact-shares/*"),
              std::vector<ScriptedResponse>{ScriptedResponse::json(200, R"({"artifactId":"a9"})"), ScriptedResponse::json(404, "{}")});
    EXPECT_EQ(run(ArtifactShareCoordinator::resolve(client, true, QStringLiteral("tok"), link)),
              SharedArtifactLinkOutcome::openArtifact(QStringLiteral("a9")));
    // The second lookup gets 404. That is not shown as an error: the link opens its public page,
    // as it does without a lookup.
    EXPECT_EQ(run(ArtifactShareCoordinator::resolve(client, true, QStringLiteral("tok"), link)),
              SharedArtifactLinkOutcome::openPublicPage(link));
}

TEST(ArtifactShareCoordinator, ClassifiesFailures)
{
    using ArtifactShareCoordinator::classify;
    // The parameter is taken by its own type and not as a base class, so make_exception_ptr stores
    // the full exception and classify can tell the kinds apart.
    auto of = [](auto error) { return classify(std::make_exception_ptr(error)); };
    EXPECT_EQ(of(KestraneAPIError::httpError(500, QStringLiteral("Server Error"))), ArtifactShareResult::failure(QStringLiteral("Server Error")));
    EXPECT_EQ(of(KestraneAPIError::serverMessage(QStringLiteral("No"))), ArtifactShareResult::failure(QStringLiteral("No")));
    EXPECT_EQ(of(KestraneAPIError::invalidResponse()), ArtifactShareResult::failure(QStringLiteral("The server returned an invalid response.")));
    EXPECT_EQ(of(KestraneAPIError::missingAuthToken()), ArtifactShareResult::failure(QStringLiteral("Please sign in again.")));
    // Failures to reach the service at all become the offline fallback, which carries no text.
    // Failures with something to tell the user keep their message.
    EXPECT_EQ(of(KestraneAPIError::networkUnavailable()), ArtifactShareResult::offlineFallback());
    EXPECT_EQ(of(KestraneAPIError::requestTimedOut()), ArtifactShareResult::offlineFallback());
    EXPECT_EQ(of(NetworkTransportError(QNetworkReply::ConnectionRefusedError, QStringLiteral("refused"))), ArtifactShareResult::offlineFallback());
    // The same exception type as the refused connection above, but the error code decides: a
    // failed TLS handshake is shown as a failure and does not count as being offline.
    EXPECT_EQ(of(NetworkTransportError(QNetworkReply::SslHandshakeFailedError, QStringLiteral("TLS handshake failed"))),
              ArtifactShareResult::failure(QStringLiteral("TLS handshake failed")));
    // An exception of no known kind still ends as a failure, with its what() as the text.
    EXPECT_EQ(of(std::runtime_error("odd")), ArtifactShareResult::failure(QStringLiteral("odd")));
}
