// The recording session endpoints against a scripted loopback server: paths,
// bodies, the checks of every answer and the single 401 resend of an upload.
#include <KestraneMacTestSupport/ArtifactAPITestSupport.h>

#include <KestraneMac/Networking/APIPath.h>

#include <KestraneDocuments/CaptureLifecycleModels/RecordingSessionRecords.h>

#include <KestraneFoundation/UUIDText.h>

using namespace KestraneMac;
using namespace KestraneMacTests;
using KestraneDocuments::CaptureSegmentManifest;
using KestraneFoundation::Json;
using KestraneFoundation::serializeJSON;
using KestraneTestSupport::ScriptedResponse;

namespace {

// Both ids contain hex letters, so that upper and lower case can be told apart in paths and
// answers.
const QUuid recordingEndpointCapture = QUuid(QStringLiteral("{6f1c2d3e-4a5b-4c6d-8e7f-901234567890}"));
const QUuid recordingEndpointSession = QUuid(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3}"));
// Spelled out instead of built from the two ids, so the path test compares the client's result
// with independent text: lower case and without the braces.
const QString recordingEndpointBase =
    QStringLiteral("/api/v4/captures/6f1c2d3e-4a5b-4c6d-8e7f-901234567890/sessions/0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3");

// Takes the ids as plain strings so that a test can send them in upper case or with a wrong digit.
// The other fields form a readable session, which leaves the ids as the only ground for a refusal.
Json recordingEndpointSessionJSON(const std::string& captureID, const std::string& sessionID)
{
    Json session = Json::parse(R"({"artifactId":"a1","status":"finished","protocol":"segmented_v1","segments":[],
        "missingSegmentIds":[],"assemblyComplete":false,"localAudioCleanupAllowed":false,"contentSequence":0,
        "mediaSequence":0,"clientSessionId":"c1","recordedAt":"2026-01-01T12:00:00Z","initialSession":true,
        "finalizationPhase":"finalizing","durationMs":0})");
    session["captureId"] = captureID;
    session["recordingSessionId"] = sessionID;
    return session;
}

// The manifest that registrations send and expect back. The upload call is not given it, so its
// length and hash need not fit the bytes a test uploads.
CaptureSegmentManifest recordingEndpointManifest()
{
    CaptureSegmentManifest manifest;
    manifest.clientSegmentId = QStringLiteral("seg-0");
    manifest.sequence = 0;
    manifest.startMs = 0;
    manifest.endMs = 20000;
    manifest.mimeType = QStringLiteral("audio/wav");
    manifest.byteLength = 5;
    // Two characters 32 times make 64 hex digits, the length of a SHA-256 in hex.
    manifest.sha256 = QStringLiteral("ab").repeated(32);
    return manifest;
}

// Imitates the service's segment record: the manifest's own fields as the client encodes them,
// plus an id and two states. Encoding the manifest here keeps the echo equal to what was
// registered unless a test changes it.
Json recordingEndpointSegmentJSON(const CaptureSegmentManifest& manifest, const std::string& segmentID,
                                  const std::string& status)
{
    Json json = KestraneFoundation::encodeJSON(manifest);
    json["segmentId"] = segmentID;
    json["status"] = status;
    json["transcriptionStatus"] = "pending";
    return json;
}

// Adds nothing to the fixture but gives these tests a suite name of their own.
class RecordingSessionEndpointTest : public ArtifactAPITest {};

} // namespace

TEST_F(RecordingSessionEndpointTest, PathsAndQueryUseLowerCaseIDs)
{
    EXPECT_EQ(KestraneAPIClient::recordingPath(recordingEndpointCapture, recordingEndpointSession).text(), recordingEndpointBase);
    // Without a session there is no query at all, so the given separator must vanish too and not
    // stay behind at the end of the path.
    EXPECT_EQ(KestraneAPIClient::recordingQuery(std::nullopt, QStringLiteral("?")), QString());
    EXPECT_EQ(KestraneAPIClient::recordingQuery(std::nullopt, QStringLiteral("&")), QString());
    // The separator is placed in front as given: "?" starts a query and "&" extends one.
    EXPECT_EQ(KestraneAPIClient::recordingQuery(recordingEndpointSession, QStringLiteral("?")),
              QStringLiteral("?recordingSessionId=0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3"));
}

TEST_F(RecordingSessionEndpointTest, ASessionMustBeTheAskedOne)
{
    struct Case {
        std::string captureID;
        std::string sessionID;
        bool accepted;
    };
    // Ids are compared as UUIDs, not as text, so upper case is accepted. The two refused rows
    // differ in the last digit only, once in the capture (0 to 1) and once in the session (3 to
    // 4), which shows that both ids are checked.
    const std::vector<Case> cases{
        {"6F1C2D3E-4A5B-4C6D-8E7F-901234567890", "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3", true},
        {"6f1c2d3e-4a5b-4c6d-8e7f-901234567890", "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3", true},
        {"6f1c2d3e-4a5b-4c6d-8e7f-901234567891", "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3", false},
        {"6f1c2d3e-4a5b-4c6d-8e7f-901234567890", "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d4", false},
    };
    for (const Case& c : cases) {
        server.on("GET", recordingEndpointBase, ScriptedResponse::json(200, serializeJSON(recordingEndpointSessionJSON(c.captureID, c.sessionID))));
        if (c.accepted) {
            const auto session = run(client.recordingSession(recordingEndpointCapture, recordingEndpointSession));
            EXPECT_EQ(session.recordingSessionId, recordingEndpointSession);
        } else {
            // The answer is a well-formed session with status 200, so the refusal can only come
            // from the comparison with the ids asked for.
            EXPECT_EQ(apiError([&] { run(client.recordingSession(recordingEndpointCapture, recordingEndpointSession)); }).kind(),
                      KestraneAPIError::Kind::invalidResponse)
                << c.captureID << " " << c.sessionID;
        }
    }
}

TEST_F(RecordingSessionEndpointTest, ARegistrationMustEchoItsManifest)
{
    const CaptureSegmentManifest manifest = recordingEndpointManifest();
    // The status is free text here, because a registration is judged by the manifest fields and
    // not by the segment's state. An upload is stricter.
    Json echoed = recordingEndpointSegmentJSON(manifest, "s-1", "anything");
    server.on("POST", recordingEndpointBase + QStringLiteral("/segments"), ScriptedResponse::json(201, serializeJSON(echoed)));
    const auto answer = run(client.registerRecordingSegment(recordingEndpointCapture, recordingEndpointSession, manifest));
    EXPECT_EQ(answer.segmentId, QStringLiteral("s-1"));
    // Both sides are compared as parsed JSON, so the order of the keys does not matter. The body
    // is the bare manifest, without a wrapper.
    EXPECT_EQ(KestraneFoundation::parseJSON(server.requests().last().body), KestraneFoundation::encodeJSON(manifest));

    // Each round starts from a fresh copy of the echo and changes one field, so a failure names
    // the field whose check is missing.
    for (const char* key : {"sha256", "clientSegmentId", "mimeType", "sequence", "endMs", "byteLength"}) {
        Json changed = echoed;
        // Strings are put in upper case and get an "X", and numbers grow by one: endMs 20000
        // becomes 20001 and byteLength 5 becomes 6. The type stays the same, so the answer still
        // decodes and only the comparison can refuse it.
        if (changed[key].is_string())
            changed[key] = QString::fromStdString(changed[key].get<std::string>()).toUpper().toStdString() + "X";
        else
            changed[key] = changed[key].get<std::int64_t>() + 1;
        server.on("POST", recordingEndpointBase + QStringLiteral("/segments"), ScriptedResponse::json(200, serializeJSON(changed)));
        EXPECT_EQ(apiError([&] { run(client.registerRecordingSegment(recordingEndpointCapture, recordingEndpointSession, manifest)); }).kind(),
                  KestraneAPIError::Kind::invalidResponse)
            << key;
    }
}

TEST_F(RecordingSessionEndpointTest, AnUploadSendsRawBytesAndNeedsAnAvailableAnswer)
{
    const CaptureSegmentManifest manifest = recordingEndpointManifest();
    const QString content = recordingEndpointBase + QStringLiteral("/segments/s-1/content");
    // The content route answers with the segment record. The upload succeeds only if that record
    // names the same segment and has the status "available".
    server.on("PUT", content, ScriptedResponse::json(200, serializeJSON(recordingEndpointSegmentJSON(manifest, "s-1", "available"))));
    run(client.uploadRecordingSegment(recordingEndpointCapture, recordingEndpointSession, QStringLiteral("s-1"), "bytes", true));
    const auto sent = server.requests().last();
    EXPECT_EQ(sent.body, QByteArray("bytes"));
    // The audio goes out as the bare body, with no JSON or form around it, and the manifest's
    // audio/wav is not used as its content type.
    EXPECT_EQ(sent.header("content-type"), QByteArray("application/octet-stream"));

    // The right segment in the wrong state: a 200 answer does not yet mean that the service has
    // the audio.
    server.on("PUT", content, ScriptedResponse::json(200, serializeJSON(recordingEndpointSegmentJSON(manifest, "s-1", "pending"))));
    EXPECT_EQ(apiError([&] { run(client.uploadRecordingSegment(recordingEndpointCapture, recordingEndpointSession, QStringLiteral("s-1"), "b", true)); }).kind(),
              KestraneAPIError::Kind::invalidResponse);
    // The right state for the wrong segment: s-2 answers an upload of s-1.
    server.on("PUT", content, ScriptedResponse::json(200, serializeJSON(recordingEndpointSegmentJSON(manifest, "s-2", "available"))));
    EXPECT_EQ(apiError([&] { run(client.uploadRecordingSegment(recordingEndpointCapture, recordingEndpointSession, QStringLiteral("s-1"), "b", true)); }).kind(),
              KestraneAPIError::Kind::invalidResponse);

    // A segment id is one path segment: a "/" and a blank are escaped.
    const QString odd = recordingEndpointBase + QStringLiteral("/segments/a%2Fb%20c/content");
    // The answer is scripted under "*" and not under the path, so the check of the raw target
    // below is what proves the escaping. The record carries the id unescaped, as the client
    // compares it with the id it was given.
    server.on("PUT", QStringLiteral("*"), ScriptedResponse::json(200, serializeJSON(recordingEndpointSegmentJSON(manifest, "a/b c", "available"))));
    run(client.uploadRecordingSegment(recordingEndpointCapture, recordingEndpointSession, QStringLiteral("a/b c"), "b", true));
    EXPECT_EQ(QString::fromLatin1(server.requests().last().rawTarget), odd);
}

TEST_F(RecordingSessionEndpointTest, AnUploadAnswered401RefreshesOnceAndResendsOnce)
{
    const CaptureSegmentManifest manifest = recordingEndpointManifest();
    const QString content = recordingEndpointBase + QStringLiteral("/segments/s-1/content");
    // The refresh must be scripted before the upload, since the first 401 makes the client ask for
    // it in the middle of the call.
    answerRefresh();
    server.on("PUT", content, std::vector<ScriptedResponse>{ScriptedResponse::json(401, R"({"error":"expired"})"),
                                                            ScriptedResponse::json(200, serializeJSON(recordingEndpointSegmentJSON(manifest, "s-1", "available")))});
    // The caller sees one successful upload; the 401 and the refresh stay inside the client.
    run(client.uploadRecordingSegment(recordingEndpointCapture, recordingEndpointSession, QStringLiteral("s-1"), "bytes", true));
    int puts = 0;
    int refreshes = 0;
    // The log also contains the refresh request, so the two kinds are counted apart. A comparison
    // that holds adds 1.
    for (const auto& request : server.requests()) {
        puts += request.method == "PUT";
        refreshes += request.path == QLatin1String("/api/auth/refresh");
    }
    EXPECT_EQ(puts, 2);
    EXPECT_EQ(refreshes, 1);

    // The second round has a refresh that works and a resend that is refused again. The counts
    // above were taken before it, so its requests do not disturb them.
    answerRefresh();
    server.on("PUT", content, std::vector<ScriptedResponse>{ScriptedResponse::json(401, R"({"error":"expired"})"),
                                                            ScriptedResponse::json(401, R"({"error":"still expired"})")});
    const auto error = apiError([&] { run(client.uploadRecordingSegment(recordingEndpointCapture, recordingEndpointSession, QStringLiteral("s-1"), "b", true)); });
    // The second 401 reaches the caller as an ordinary httpError, which keeps a token that stays
    // refused from causing an endless loop.
    EXPECT_EQ(error.kind(), KestraneAPIError::Kind::httpError);
    EXPECT_EQ(error.statusCode(), 401);
}
