/*
 * Checks what the capture lifecycle client sends and which answers it accepts. A test queues an
 * answer or a failure on a LifecycleRequestRecorder, gives the recorder's operation to a client,
 * runs the returned task and then inspects the recorded calls. Three kinds of failure are kept
 * apart: a broken rule is a DocumentContractError with a code, an unreadable answer is a
 * JSONDecodingError, and a transport error arrives as it was thrown. The executor tests add that a
 * command is checked before it is sent and that its receipt fits it. A minimal implementation of
 * the interface shows what the defaults do without any client.
 */
#include "LifecycleAnswers.h"
#include "LifecycleRequestRecorder.h"

#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleClient.h>
#include <KestraneTestSupport/EventTimeout.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace KestraneDocuments;
using KestraneFoundation::encodeJSON;
using KestraneFoundation::Json;
using KestraneFoundation::JSONDecodingError;
using KestraneFoundation::RequestContext;
using KestraneFoundation::serializeJSON;
using namespace KestraneDocumentsTests;
using Command = CaptureLifecycleCommand;
using CommandKind = CaptureLifecycleCommand::Kind;

namespace {

const QString account = QStringLiteral("account-7");
// A QUuid carries no letter case, so the upper case written here has no influence on the paths.
// The case expected in each path below is the client's own choice.
const QUuid captureUUID = QUuid::fromString(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
const QUuid sessionUUID = QUuid::fromString(QStringLiteral("0D9E8F7A-6B5C-4D3E-9F2A-1B0C9D8E7F6A"));

// A distinct error type so a test can see the very failure it scripted.
struct TransportFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Returns the code of a contract error, or nothing when the task finishes. Other exceptions are
// not caught and fail the test, so an empty result really means that the answer was accepted. The
// value of the task is discarded.
template <class T>
std::optional<std::string> contractCode(QCoro::Task<T>&& task)
{
    try {
        runLifecycleTask(std::move(task));
    } catch (const DocumentContractError& error) {
        return error.code();
    }
    return std::nullopt;
}

QByteArray bytes(const Json& json)
{
    return serializeJSON(json);
}

} // namespace

// ---------------------------------------------------------------------------
// Reads

TEST(CaptureLifecycleClient, ArtifactPathsArePercentEncoded)
{
    // The slash must be encoded, or one identifier would turn into two path segments.
    EXPECT_EQ(CaptureLifecycleClient::artifact(QStringLiteral("a/b c")), "/api/v4/artifacts/a%2Fb%20c");
    // These characters are allowed unescaped within a path segment and must stay as they are. The
    // semicolon is missing from this list on purpose of the rule checked below: it is encoded as
    // %3B.
    EXPECT_EQ(CaptureLifecycleClient::artifact(QStringLiteral("Az09@!$&'()*+,-.:=_~")),
              "/api/v4/artifacts/Az09@!$&'()*+,-.:=_~");
    EXPECT_EQ(CaptureLifecycleClient::artifact(QStringLiteral("ab/c?d")), "/api/v4/artifacts/ab%2Fc%3Fd");
    // The percent sign is itself encoded, so an identifier that already looks encoded is not
    // mistaken for one. The last letter becomes its two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(CaptureLifecycleClient::artifact(QStringLiteral("%#;é")), "/api/v4/artifacts/%25%23%3B%C3%A9");
    // A lone surrogate has no UTF-8 form; it is still encoded rather than dropped.
    const QString lone = QStringLiteral("x") + QChar(char16_t(0xD800));
    // D800 is written with the ordinary three-byte pattern: its top four bits give ED, the middle
    // six give A0 and the lowest six give 80.
    EXPECT_EQ(CaptureLifecycleClient::artifact(lone), "/api/v4/artifacts/x%ED%A0%80");
}

TEST(CaptureLifecycleClient, SubmissionsAreThoseOfTheArtifactAsked)
{
    LifecycleRequestRecorder recorder;
    const CaptureLifecycleClient client(recorder.operation());
    const Json submission = lifecycleFixture(QStringLiteral("submission.json"));
    Json elsewhere = submission;
    // Differs from the identifier asked for below only in letter case, so the client has to
    // compare artifact identifiers exactly.
    elsewhere["artifactId"] = "ART_7HQ2";

    recorder.answer(bytes(Json::array()));
    // An empty list has no submission that could belong to another artifact, so it passes for any
    // identifier. The call still shows how the identifier is encoded inside a longer path.
    EXPECT_TRUE(runLifecycleTask(client.submissions(account, QStringLiteral("a/b c"), {})).empty());
    ASSERT_EQ(recorder.calls().size(), 1u);
    EXPECT_EQ(recorder.calls()[0].accountID, account);
    EXPECT_EQ(recorder.calls()[0].path, "/api/v4/artifacts/a%2Fb%20c/submissions");
    EXPECT_EQ(recorder.calls()[0].method, "GET");
    EXPECT_FALSE(recorder.calls()[0].body.has_value());

    // The same submission twice is accepted and both copies are returned; the client does not
    // remove duplicates.
    recorder.answer(bytes(Json::array({submission, submission})));
    EXPECT_EQ(runLifecycleTask(client.submissions(account, QStringLiteral("art_7Hq2"), {})).size(), 2u);

    // One submission of another artifact refuses the whole list. The matching one is not returned
    // on its own.
    recorder.answer(bytes(Json::array({submission, elsewhere})));
    EXPECT_EQ(contractCode(client.submissions(account, QStringLiteral("art_7Hq2"), {})), "submission_identity");
}

// Both identifiers are lower case in the paths of reads. The commands further down write the
// session identifier in upper case instead, so the two must not be built by one shared rule.
TEST(CaptureLifecycleClient, SessionReadsUseTheLowerCaseCaptureId)
{
    LifecycleRequestRecorder recorder;
    const CaptureLifecycleClient client(recorder.operation());
    recorder.answer(bytes(Json::array({lifecycleFixture(QStringLiteral("recording-session.json"))})));
    const auto sessions = runLifecycleTask(client.sessions(account, captureUUID, {}));
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(recorder.calls()[0].path, "/api/v4/captures/3f2504e0-4f89-11d3-9a0c-0305e82c3301/sessions");

    recorder.answer(lifecycleFixtureBytes(QStringLiteral("recording-playback.json")));
    const auto playback = runLifecycleTask(client.playback(account, captureUUID, sessionUUID, {}));
    EXPECT_EQ(playback.recordingSessionId, sessionUUID);
    EXPECT_EQ(recorder.calls()[1].path, "/api/v4/captures/3f2504e0-4f89-11d3-9a0c-0305e82c3301/sessions/"
                                        "0d9e8f7a-6b5c-4d3e-9f2a-1b0c9d8e7f6a/recording");
    for (const auto& call : recorder.calls()) {
        EXPECT_EQ(call.method, "GET");
        EXPECT_FALSE(call.body.has_value());
    }
}

// Each case changes the recorded answer in one respect and expects it to pass or to be refused.
// The limits lie between neighbouring values: a duration of 0 ms passes and -1 does not, one
// second of validity passes and 0 does not. Plain http is accepted for loopback hosts only, and
// 127.0.0.1.example.com shows that the whole host counts, not how it begins.
TEST(CaptureLifecycleClient, PlaybackRules)
{
    const Json fixture = lifecycleFixture(QStringLiteral("recording-playback.json"));
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        bool passes;
    };
    const std::vector<Case> cases{
        {"as recorded", [](Json&) {}, true},
        {"zero duration, one second left", [](Json& j) { j["durationMs"] = 0; j["expiresInSeconds"] = 1; }, true},
        {"expired", [](Json& j) { j["expiresInSeconds"] = 0; }, false},
        {"negative duration", [](Json& j) { j["durationMs"] = -1; }, false},
        {"another session", [](Json& j) { j["recordingSessionId"] = "99999999-9999-4999-8999-999999999999"; }, false},
        {"upper-case scheme", [](Json& j) { j["url"] = "HTTPS://media.example.com/a.m4a"; }, true},
        {"plain http to a remote host", [](Json& j) { j["url"] = "http://media.example.com/a.m4a"; }, false},
        {"plain http to loopback", [](Json& j) { j["url"] = "http://127.0.0.1:8080/a.m4a"; }, true},
        {"plain http to localhost", [](Json& j) { j["url"] = "http://localhost:8080/a.m4a"; }, true},
        {"plain http to IPv6 loopback", [](Json& j) { j["url"] = "http://[::1]:8080/a.m4a"; }, true},
        {"plain http to a look-alike host", [](Json& j) { j["url"] = "http://127.0.0.1.example.com/a.m4a"; }, false},
        {"another scheme", [](Json& j) { j["url"] = "ftp://media.example.com/a.m4a"; }, false},
        {"no scheme", [](Json& j) { j["url"] = "//media.example.com/a.m4a"; }, false},
        {"no host", [](Json& j) { j["url"] = "https:/a.m4a"; }, false},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, so an answer or call from one case can't reach the next.
        LifecycleRequestRecorder recorder;
        const CaptureLifecycleClient client(recorder.operation());
        Json answer = fixture;
        c.change(answer);
        recorder.answer(bytes(answer));
        // The session asked for is the one in the fixture. That is why the case with another
        // session fails although its answer is otherwise unchanged.
        const auto code = contractCode(client.playback(account, captureUUID, sessionUUID, {}));
        // All refusals carry the same code, so only the case name in the message tells which rule
        // was involved.
        EXPECT_EQ(code, c.passes ? std::nullopt : std::optional<std::string>("recording_playback")) << c.name;
    }
}

// Similar to the recording rules but stricter about spelling: "HTTPS" passes for a recording and
// is refused here, and "Video/mp4" is refused because the media type is compared with its letter
// case. The duration may be null, but if it is given it must not be negative.
TEST(CaptureLifecycleClient, OriginalVideoRules)
{
    const Json fixture = lifecycleFixture(QStringLiteral("original-video.json"));
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        bool passes;
    };
    const std::vector<Case> cases{
        {"as recorded", [](Json&) {}, true},
        {"with a duration", [](Json& j) { j["durationSeconds"] = 0; }, true},
        {"capitalised media type", [](Json& j) { j["contentType"] = "Video/mp4"; }, false},
        {"audio", [](Json& j) { j["contentType"] = "audio/mp4"; }, false},
        {"empty source", [](Json& j) { j["sourceId"] = ""; }, false},
        {"negative duration", [](Json& j) { j["durationSeconds"] = -1; }, false},
        {"expired", [](Json& j) { j["expiresInSeconds"] = 0; }, false},
        {"plain http to a remote host", [](Json& j) { j["url"] = "http://media.example.com/v.mp4"; }, false},
        {"plain http to loopback", [](Json& j) { j["url"] = "http://127.0.0.1:9000/v.mp4"; }, true},
        {"another artifact", [](Json& j) { j["artifactId"] = "ART_7HQ2"; }, false},
        {"no host", [](Json& j) { j["url"] = "https:v.mp4"; }, false},
        {"upper-case scheme", [](Json& j) { j["url"] = "HTTPS://media.example.com/v.mp4"; }, false},
        {"mixed-case scheme", [](Json& j) { j["url"] = "Https://media.example.com/v.mp4"; }, false},
        {"another scheme", [](Json& j) { j["url"] = "ftp://media.example.com/v.mp4"; }, false},
        {"no duration", [](Json& j) { j["durationSeconds"] = nullptr; }, true},
        {"shortest validity", [](Json& j) { j["expiresInSeconds"] = 1; }, true},
    };
    for (const Case& c : cases) {
        LifecycleRequestRecorder recorder;
        const CaptureLifecycleClient client(recorder.operation());
        Json answer = fixture;
        c.change(answer);
        recorder.answer(bytes(answer));
        // The artifact asked for is art_7Hq2, so the case answering with ART_7HQ2 fails on letter
        // case alone.
        const auto code = contractCode(client.originalVideo(account, QStringLiteral("art_7Hq2"), {}));
        EXPECT_EQ(code, c.passes ? std::nullopt : std::optional<std::string>("original_video_playback")) << c.name;
        ASSERT_EQ(recorder.calls().size(), 1u);
        // The original video lives under v3, unlike the v4 paths of the other artifact reads. The
        // path is checked in refused cases too, because those are refused only after the answer
        // has arrived.
        EXPECT_EQ(recorder.calls()[0].path, "/api/v3/artifacts/art_7Hq2/original-video");
    }
}

TEST(CaptureLifecycleClient, DeletingTheOriginalVideoIgnoresTheAnswer)
{
    LifecycleRequestRecorder recorder;
    const CaptureLifecycleClient client(recorder.operation());
    // Bytes that would fail to decode show that success does not depend on the content of the
    // answer.
    recorder.answer("not json at all");
    EXPECT_NO_THROW(runLifecycleTask(client.deleteOriginalVideo(account, QStringLiteral("a b"), {})));
    ASSERT_EQ(recorder.calls().size(), 1u);
    EXPECT_EQ(recorder.calls()[0].method, "DELETE");
    EXPECT_EQ(recorder.calls()[0].path, "/api/v3/artifacts/a%20b/original-video");
    EXPECT_FALSE(recorder.calls()[0].body.has_value());

    // Ignoring the answer does not mean ignoring the failure: an error of the request itself must
    // still reach the caller.
    recorder.fail(TransportFailure("offline"));
    EXPECT_THROW(runLifecycleTask(client.deleteOriginalVideo(account, QStringLiteral("a b"), {})), TransportFailure);
}

TEST(CaptureLifecycleClient, InputsAndDestinations)
{
    LifecycleRequestRecorder recorder;
    const CaptureLifecycleClient client(recorder.operation());
    recorder.answer(lifecycleFixtureBytes(QStringLiteral("artifact-inputs.json")));
    EXPECT_EQ(runLifecycleTask(client.inputs(account, QStringLiteral("art_7Hq2"), {})).inputs.size(), 2u);
    EXPECT_EQ(recorder.calls().back().path, "/api/v4/artifacts/art_7Hq2/inputs");

    // No inputs is a valid answer as long as the artifact identifier matches.
    recorder.answer(bytes(Json{{"artifactId", "art_7Hq2"}, {"inputs", Json::array()}}));
    EXPECT_TRUE(runLifecycleTask(client.inputs(account, QStringLiteral("art_7Hq2"), {})).inputs.empty());
    recorder.answer(lifecycleFixtureBytes(QStringLiteral("artifact-inputs.json")));
    // The answer still names art_7Hq2. Asking with different letter case must be refused, not
    // treated as the same artifact.
    EXPECT_EQ(contractCode(client.inputs(account, QStringLiteral("ART_7HQ2"), {})), "input_artifact");

    recorder.answer(bytes(Json::array({lifecycleFixture(QStringLiteral("destination.json"))})));
    const auto destinations = runLifecycleTask(client.destinations(account, QStringLiteral("other"), {}));
    ASSERT_EQ(destinations.size(), 1u);
    EXPECT_TRUE(destinations[0].active);
    EXPECT_EQ(recorder.calls().back().path, "/api/v4/artifacts/other/destinations");
}

TEST(CaptureLifecycleClient, PublicationsPageBeforeAnUpperCaseId)
{
    LifecycleRequestRecorder recorder;
    const CaptureLifecycleClient client(recorder.operation());
    recorder.answer(bytes(Json::array({lifecycleFixture(QStringLiteral("publication.json"))})));
    // The identifier is given in lower case and must appear in upper case in the query, the
    // opposite of the capture identifier in the read paths.
    const auto page = runLifecycleTask(client.publications(
        account, QStringLiteral("art_7Hq2"), QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301")), {}));
    ASSERT_EQ(page.size(), 1u);
    ASSERT_TRUE(page[0].previewRecords.has_value());
    EXPECT_EQ(recorder.calls()[0].path,
              "/api/v4/artifacts/art_7Hq2/publications?before=3F2504E0-4F89-11D3-9A0C-0305E82C3301");

    // Without an identifier to page before, the query is left out entirely; there is no empty
    // "before=".
    recorder.answer(bytes(Json::array()));
    EXPECT_TRUE(runLifecycleTask(client.publications(account, QStringLiteral("art_7Hq2"), std::nullopt, {})).empty());
    EXPECT_EQ(recorder.calls()[1].path, "/api/v4/artifacts/art_7Hq2/publications");
}

TEST(CaptureLifecycleClient, FailuresPassThroughUnchanged)
{
    LifecycleRequestRecorder recorder;
    const CaptureLifecycleClient client(recorder.operation());
    recorder.fail(TransportFailure("timed out"));
    // A try block instead of EXPECT_THROW, because the message has to be compared as well.
    // ADD_FAILURE is reached only if nothing was thrown.
    try {
        runLifecycleTask(client.destinations(account, QStringLiteral("a"), {}));
        ADD_FAILURE();
    } catch (const TransportFailure& error) {
        EXPECT_STREQ(error.what(), "timed out");
    }
    // An object where a list is expected is a decoding error, not a contract error. The same goes
    // for the answer below, which has the right artifact but no inputs.
    recorder.answer(bytes(Json::object()));
    EXPECT_THROW(runLifecycleTask(client.destinations(account, QStringLiteral("a"), {})), JSONDecodingError);
    recorder.answer(bytes(Json{{"artifactId", "a"}}));
    EXPECT_THROW(runLifecycleTask(client.inputs(account, QStringLiteral("a"), {})), JSONDecodingError);
    // Three failing calls made three requests, so the client does not try again by itself.
    EXPECT_EQ(recorder.calls().size(), 3u);
}

namespace {

// An implementation that provides only what every implementation must.
class MinimalLifecycleAPI final : public CaptureLifecycleAPI {
public:
    // The counter belongs to the test and is held by reference. The overrides are const and could
    // not change a plain int member, but they can change what a reference refers to.
    explicit MinimalLifecycleAPI(int& calls) : m_calls(calls) {}
    QCoro::Task<CaptureLifecycleReceipt> execute(QString, CaptureLifecycleCommand, RequestContext) const override
    {
        ++m_calls;
        throw std::logic_error("not used");
        // Never reached, but its co_return is what makes this function a coroutine. Without it the
        // exception would leave the call itself instead of being delivered through the task.
        co_return CaptureLifecycleReceipt(CaptureProjectResponse{});
    }
    QCoro::Task<std::vector<RecordingSessionResponse>> sessions(QString, QUuid, RequestContext) const override
    {
        ++m_calls;
        co_return {};
    }
    QCoro::Task<RecordingPlaybackResponse> playback(QString, QUuid, QUuid, RequestContext) const override
    {
        ++m_calls;
        co_return {};
    }
    QCoro::Task<ArtifactInputsResponse> inputs(QString, QString, RequestContext) const override
    {
        ++m_calls;
        co_return {};
    }
    QCoro::Task<std::vector<DestinationResponse>> destinations(QString, QString, RequestContext) const override
    {
        ++m_calls;
        co_return {};
    }
    QCoro::Task<std::vector<PublicationResponse>> publications(QString, QString, std::optional<QUuid>, RequestContext) const override
    {
        ++m_calls;
        co_return {};
    }

private:
    // The counter must outlive this object.
    int& m_calls;
};

} // namespace

TEST(CaptureLifecycleAPI, DefaultsSendNothing)
{
    int calls = 0;
    const MinimalLifecycleAPI api(calls);
    // The calls go through the interface, whose own versions run because the class above overrides
    // none of the three methods used here.
    const CaptureLifecycleAPI& asInterface = api;
    // The defaults differ: submissions gives an empty list, while reading or deleting the original
    // video is refused with a code. A caller can treat the first as "nothing there" but must
    // handle the other two as errors.
    EXPECT_TRUE(runLifecycleTask(asInterface.submissions(account, QStringLiteral("a"), {})).empty());
    EXPECT_EQ(contractCode(asInterface.originalVideo(account, QStringLiteral("a"), {})), "original_video_unavailable");
    EXPECT_EQ(contractCode(asInterface.deleteOriginalVideo(account, QStringLiteral("a"), {})), "original_video_unavailable");
    // No overridden method was reached, so the defaults do not do their work through another call
    // of the interface.
    EXPECT_EQ(calls, 0);
}

// ---------------------------------------------------------------------------
// Executing commands

TEST(CaptureLifecycleExecutor, RoutesEveryCommand)
{
    // The rows are paired by position with fixtureLifecycleCommands(), so a command added there
    // needs its row at the same place. Capture identifiers are lower case in these paths, while
    // submission, session, input, destination and publication identifiers are upper case. Setting
    // the project is the one command sent with PUT.
    const std::vector<std::pair<const char*, const char*>> routes{
        {"POST", "/api/v4/artifacts/art_7Hq2/submissions"},
        {"POST", "/api/v4/artifacts/art_7Hq2/submissions/A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D/retry"},
        {"POST", "/api/v4/captures"},
        {"POST", "/api/v4/artifacts/art_7Hq2/action"},
        {"PUT", "/api/v4/artifacts/art_7Hq2/action/project"},
        {"POST", "/api/v4/captures/3f2504e0-4f89-11d3-9a0c-0305e82c3301/sessions"},
        {"POST", "/api/v4/captures/3f2504e0-4f89-11d3-9a0c-0305e82c3301/sessions/0D9E8F7A-6B5C-4D3E-9F2A-1B0C9D8E7F6A/finish"},
        {"POST", "/api/v4/captures/3f2504e0-4f89-11d3-9a0c-0305e82c3301/sessions/0D9E8F7A-6B5C-4D3E-9F2A-1B0C9D8E7F6A/abandon"},
        {"POST", "/api/v4/captures/3f2504e0-4f89-11d3-9a0c-0305e82c3301/sessions/0D9E8F7A-6B5C-4D3E-9F2A-1B0C9D8E7F6A/retry"},
        {"POST", "/api/v4/artifacts/art_7Hq2/inputs"},
        {"POST", "/api/v4/artifacts/art_7Hq2/inputs/5E3C1A2B-0F4D-4C6E-8A9B-7D1E2F3A4B5C/refresh"},
        {"POST", "/api/v4/artifacts/art_7Hq2/inputs/5E3C1A2B-0F4D-4C6E-8A9B-7D1E2F3A4B5C/exclude"},
        {"POST", "/api/v4/artifacts/art_7Hq2/destinations"},
        {"POST", "/api/v4/artifacts/art_7Hq2/destinations/11111111-2222-4333-8444-555555555555/publications/prepare"},
        {"POST", "/api/v4/artifacts/art_7Hq2/publications/70000000-0000-4000-8000-000000000001/confirm"},
        {"POST", "/api/v4/artifacts/art_7Hq2/publications/70000000-0000-4000-8000-000000000001/cancel"},
        {"POST", "/api/v4/artifacts/art_7Hq2/publications/70000000-0000-4000-8000-000000000001/resume"},
        {"POST", "/api/v4/artifacts/art_7Hq2/publications/70000000-0000-4000-8000-000000000001/resolve"},
        {"POST", "/api/v4/artifacts/art_7Hq2/publications/70000000-0000-4000-8000-000000000001/recreate"},
    };
    const auto commands = fixtureLifecycleCommands();
    // An ASSERT, since routes[i] below would be out of range if there were more commands than
    // rows.
    ASSERT_EQ(commands.size(), routes.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const Command& command = commands[i];
        LifecycleRequestRecorder recorder;
        const CaptureLifecycleClient client(recorder.operation());
        recorder.answer(bytes(lifecycleAnswerFor(command.kind())));
        const CaptureLifecycleReceipt receipt = runLifecycleTask(client.execute(account, command, {}));
        ASSERT_EQ(recorder.calls().size(), 1u);
        const auto& call = recorder.calls()[0];
        EXPECT_EQ(call.accountID, account);
        EXPECT_EQ(call.method, routes[i].first) << Command::caseName(command.kind());
        EXPECT_EQ(call.path, routes[i].second) << Command::caseName(command.kind());
        // The body is the request record alone, never the command's journal form.
        ASSERT_TRUE(call.body.has_value());
        // The encoded command is an object with the case name as its key, and the content lies
        // under that name.
        const Json journal = encodeJSON(command)[Command::caseName(command.kind())];
        // The create command keeps its request under "_0"; the others keep theirs under "request",
        // next to the values that only go into the path.
        const Json request = command.kind() == CommandKind::create ? journal["_0"] : journal["request"];
        // Both sides are parsed again as plain nlohmann::json, which sorts its keys, so a
        // different order of members does not count as a difference.
        EXPECT_EQ(nlohmann::json::parse(call.body->toStdString()), nlohmann::json::parse(request.dump()))
            << Command::caseName(command.kind());
        // The receipt is checked against its command once more here, which shows that the client
        // returns one that fits.
        EXPECT_NO_THROW(receipt.validated(command));
    }
}

// The operation identifier of finish must reach the server in the lower case it was written in,
// while the identifiers of create are written in upper case. Normalizing both the same way would
// break one of the two.
TEST(CaptureLifecycleExecutor, BodiesKeepSessionTextAndUpperCaseUUIDs)
{
    LifecycleRequestRecorder recorder;
    const CaptureLifecycleClient client(recorder.operation());
    recorder.answer(bytes(lifecycleAnswerFor(CommandKind::finish)));
    runLifecycleTask(client.execute(account, fixtureLifecycleCommand(CommandKind::finish), {}));
    recorder.answer(bytes(lifecycleAnswerFor(CommandKind::create)));
    runLifecycleTask(client.execute(account, fixtureLifecycleCommand(CommandKind::create), {}));

    // The calls are in the order they were made, so index 0 is finish and index 1 is create.
    const Json finishBody = KestraneFoundation::parseJSON(*recorder.calls()[0].body);
    EXPECT_EQ(finishBody["operationId"], "8c3f9d2e-3a2d-4d5b-a05a-4d8e2f3a1b32");
    const Json createBody = KestraneFoundation::parseJSON(*recorder.calls()[1].body);
    EXPECT_EQ(createBody["operationId"], "10000000-0000-4000-8000-00000000000C");
    EXPECT_EQ(createBody["captureId"], "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
}

TEST(CaptureLifecycleExecutor, ARefusedCommandIsNeverSent)
{
    LifecycleRequestRecorder recorder;
    const CaptureLifecycleClient client(recorder.operation());
    // A copy of a valid command, spoiled in a single point, so the code returned can only come
    // from that point.
    Command::Begin begin = *fixtureLifecycleCommand(CommandKind::begin).as<Command::Begin>();
    // Not a UUID, which is enough for the command to be refused with "operation_id".
    begin.request.operationId = QStringLiteral("begin-1");
    EXPECT_EQ(contractCode(client.execute(account, begin, {})), "operation_id");
    Command::Finish finish = *fixtureLifecycleCommand(CommandKind::finish).as<Command::Finish>();
    // One millisecond more and the duration no longer agrees with the rest of the request, which
    // is reported as "finish_manifest".
    finish.request.durationMs += 1;
    EXPECT_EQ(contractCode(client.execute(account, finish, {})), "finish_manifest");
    // No answer was queued for either command, and none was needed: the check comes before the
    // request.
    EXPECT_TRUE(recorder.calls().empty());
}

TEST(CaptureLifecycleExecutor, FailuresAndForeignAnswers)
{
    LifecycleRequestRecorder recorder;
    const CaptureLifecycleClient client(recorder.operation());
    const Command confirm = fixtureLifecycleCommand(CommandKind::confirm);

    recorder.fail(TransportFailure("HTTP 503"));
    EXPECT_THROW(runLifecycleTask(client.execute(account, confirm, {})), TransportFailure);
    EXPECT_EQ(recorder.calls().size(), 1u);

    // A missing member makes the answer unreadable, so the failure is a JSONDecodingError and the
    // identity of the publication is never compared.
    Json missing = lifecycleAnswerFor(CommandKind::confirm);
    missing.erase("fingerprint");
    recorder.answer(bytes(missing));
    EXPECT_THROW(runLifecycleTask(client.execute(account, confirm, {})), JSONDecodingError);

    // This answer reads without error but names another publication. The client must refuse it and
    // not hand out a receipt for something the command did not concern.
    Json foreign = lifecycleAnswerFor(CommandKind::confirm);
    foreign["id"] = "99999999-9999-4999-8999-999999999999";
    recorder.answer(bytes(foreign));
    EXPECT_EQ(contractCode(client.execute(account, confirm, {})), "publication_identity");

    // A publication answer read for a submission command fails as a record, not as a kind.
    recorder.answer(bytes(lifecycleAnswerFor(CommandKind::confirm)));
    EXPECT_THROW(runLifecycleTask(client.execute(account, fixtureLifecycleCommand(CommandKind::submitOutput), {})),
                 JSONDecodingError);
    // Four commands, four requests: an answer that can't be used does not cause the command to be
    // sent again.
    EXPECT_EQ(recorder.calls().size(), 4u);
}

TEST(CaptureLifecycleExecutor, CallsRunTogetherAndOutliveTheClient)
{
    LifecycleRequestRecorder recorder;
    // Long enough for both requests to be waiting at the same time, which the test needs in order
    // to remove the client in between.
    recorder.setDelay(std::chrono::milliseconds(20));
    recorder.answer(bytes(lifecycleAnswerFor(CommandKind::bind)));
    recorder.answer(bytes(lifecycleAnswerFor(CommandKind::setProject)));
    auto client = std::make_unique<CaptureLifecycleClient>(recorder.operation());
    // The task starts running at the call, before anyone waits for it, so the request is recorded
    // at once. The answers above are queued in the same order as these two calls.
    auto bind = client->execute(account, fixtureLifecycleCommand(CommandKind::bind), {});
    auto project = client->execute(QStringLiteral("account-8"), fixtureLifecycleCommand(CommandKind::setProject), {});
    // Both requests are in flight before either answer arrives.
    EXPECT_EQ(recorder.calls().size(), 2u);
    // Both tasks are still waiting for their answers, so they must not use the client object when
    // they continue.
    client.reset();
    // Awaited in the opposite order to the calls. Each task must still return the receipt of its
    // own command: a project for setProject, a destination for bind.
    EXPECT_EQ(runLifecycleTask(std::move(project)).kind(), CaptureLifecycleReceipt::Kind::captureProject);
    EXPECT_EQ(runLifecycleTask(std::move(bind)).kind(), CaptureLifecycleReceipt::Kind::destination);
    EXPECT_EQ(recorder.calls()[1].accountID, "account-8");
}

TEST(CaptureLifecycleClient, TheContextReachesTheRequestAndAStopAbortsIt)
{
    LifecycleRequestRecorder recorder;
    // The delay is as long as the timeout for events, so the task can end early only if the stop
    // interrupts it.
    recorder.setDelay(KestraneTestSupport::eventTimeout);
    recorder.answer(bytes(Json::array()));
    const CaptureLifecycleClient client(recorder.operation());
    std::stop_source stop;
    auto destinations = client.destinations(account, QStringLiteral("a"), RequestContext{stop.get_token(), account});
    // The request is already out before the stop, so what follows tests stopping a running request
    // and not refusing a new one.
    ASSERT_EQ(recorder.calls().size(), 1u);
    EXPECT_EQ(recorder.calls()[0].context.boundAccountID, account);
    // Fires while runLifecycleTask below is waiting, since the timer needs a running event loop.
    QTimer::singleShot(20, [&] { stop.request_stop(); });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_THROW(runLifecycleTask(std::move(destinations)), KestraneFoundation::CancellationError);
    // The exception alone would also be thrown if the stop were noticed only after the full delay.
    // The time limit shows that the wait itself was cut short.
    EXPECT_LT(elapsed.elapsed(), KestraneTestSupport::promptMs);

    // A stopped context sends nothing at all.
    for (const auto& send : std::vector<std::function<void()>>{
             [&] { runLifecycleTask(client.inputs(account, QStringLiteral("a"), RequestContext{stop.get_token(), account})); },
             [&] {
                 runLifecycleTask(client.execute(account, fixtureLifecycleCommand(CommandKind::bind),
                                                 RequestContext{stop.get_token(), account}));
             }})
        EXPECT_THROW(send(), KestraneFoundation::CancellationError);
    // Still the one request from above: neither the read nor the command got as far as being sent.
    EXPECT_EQ(recorder.calls().size(), 1u);
}

// Percent-encoding can't help with these identifiers. Dots are left as they are, and URL handling
// resolves "." and ".." as steps in the path, so the request could go to a different resource; an
// empty identifier would leave no segment at all. They are therefore refused with "path_segment".
TEST(CaptureLifecycleClient, AnIdentifierThatIsNoSegmentIsRefusedUnsent)
{
    LifecycleRequestRecorder recorder;
    const CaptureLifecycleClient client(recorder.operation());
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        EXPECT_EQ(contractCode(client.submissions(account, id, {})), "path_segment");
        EXPECT_EQ(contractCode(client.inputs(account, id, {})), "path_segment");
        EXPECT_EQ(contractCode(client.originalVideo(account, id, {})), "path_segment");
    }
    // No answer was queued, and no request was made for any of the nine calls.
    EXPECT_TRUE(recorder.calls().empty());
}
