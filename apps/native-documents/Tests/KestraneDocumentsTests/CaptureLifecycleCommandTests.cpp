/*
 * Checks that a capture lifecycle command survives its JSON form, reports the right operation id
 * and scope, validates its payload, matches targets and compares by value. Most tests start from
 * commands.json, whose 19 entries must stand in the order of the Kind values, because the helpers
 * and several tests pick entries by position. Rule tests instead build commands by hand, beginning
 * with a valid payload and spoiling it one way at a time. Validation failures are told apart by
 * the code of the DocumentContractError, decoding failures by JSONDecodingError.
 */
#include "LifecycleFixtures.h"

#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleCommand.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <gtest/gtest.h>

#include <functional>

using namespace KestraneDocuments;
using KestraneFoundation::decodeJSON;
using KestraneFoundation::encodeJSON;
using KestraneFoundation::Json;
using KestraneFoundation::JSONDecodingError;
using KestraneDocumentsTests::lifecycleFixture;
using Command = CaptureLifecycleCommand;

namespace {

// Must equal the capture id in the fixture's create and begin entries: the Targets test passes
// this value and expects a match.
const QUuid commandCaptureUUID = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
const QUuid commandSessionUUID = QUuid::fromString(QStringLiteral("0d9e8f7a-6b5c-4d3e-9f2a-1b0c9d8e7f6a"));

// Key order carries no meaning, so written JSON is compared as an unordered tree.
nlohmann::json commandUnordered(const Json& json)
{
    // Dumping and reparsing moves the value into the default nlohmann::json type, which keeps
    // object keys sorted, so two trees written in different key orders compare equal.
    return nlohmann::json::parse(json.dump());
}

// Decodes the whole fixture on every call, so a single entry that can't be read throws in each
// test that uses this helper, not just in the round-trip test.
std::vector<Command> fixtureCommands()
{
    std::vector<Command> commands;
    for (const Json& entry : lifecycleFixture(QStringLiteral("commands.json")))
        commands.push_back(decodeJSON<Command>(entry));
    return commands;
}

// Uses the enum value as an index into the fixture, which holds only while file order and Kind
// order agree; EveryCaseRoundTripsItsJournalForm checks that. A kind past the end of the fixture
// throws from at() instead of reading out of bounds.
Command fixtureCommand(Command::Kind kind)
{
    return fixtureCommands().at(static_cast<std::size_t>(kind));
}

// Turns a validation result into a comparable value: the error's code, or nullopt when the body
// returns normally. Other exception types are not caught, so they fail the test instead of passing
// for a rejection.
std::optional<std::string> commandContractCode(const std::function<void()>& body)
{
    try {
        body();
    } catch (const DocumentContractError& error) {
        return error.code();
    }
    return std::nullopt;
}

// Byte length and digest are fixed at values that pass validation, so a caller varies just
// sequence and time range. The id follows the sequence (0 gives "seg-0"), which keeps ids distinct
// as long as sequences are. Times are in milliseconds.
CaptureSegmentManifest segment(std::int64_t sequence, std::int64_t start, std::int64_t end)
{
    return CaptureSegmentManifest{QStringLiteral("seg-%1").arg(sequence), sequence, start, end,
                                  QStringLiteral("audio/wav"), 1024, QString(64, QLatin1Char('a'))};
}

// Overwrites the operation id with a valid one. The id is checked before the manifest, so without
// this the requests built with an empty id would all fail as "operation_id" and the manifest rules
// would never be reached.
Command finishWith(FinishCaptureRequest request)
{
    request.operationId = QStringLiteral("8c3f9d2e-3a2d-4d5b-a05a-4d8e2f3a1b32");
    return Command::Finish{commandCaptureUUID, commandSessionUUID, std::move(request)};
}

} // namespace

TEST(CaptureLifecycleCommand, EveryCaseRoundTripsItsJournalForm)
{
    const Json fixture = lifecycleFixture(QStringLiteral("commands.json"));
    // A new command kind needs its own fixture entry at the matching position, and this count
    // raised with it.
    ASSERT_EQ(fixture.size(), 19u);
    for (std::size_t i = 0; i < fixture.size(); ++i) {
        const Command command = decodeJSON<Command>(fixture[i]);
        EXPECT_EQ(static_cast<std::size_t>(command.kind()), i);
        EXPECT_EQ(fixture[i].begin().key(), Command::caseName(command.kind()));
        EXPECT_NO_THROW(command.validate()) << Command::caseName(command.kind());

        const Json written = encodeJSON(command);
        EXPECT_EQ(written.size(), 1u);
        EXPECT_EQ(commandUnordered(written), commandUnordered(fixture[i])) << written.dump();
        // Goes through actual text as well, so the comparison covers serializing and parsing and
        // not just the in-memory tree.
        EXPECT_EQ(decodeJSON<Command>(KestraneFoundation::parseJSON(KestraneFoundation::serializeJSON(written))),
                  command);
    }
}

TEST(CaptureLifecycleCommand, CreateCarriesItsRequestUnderUnderscoreZero)
{
    const Command create = fixtureCommand(Command::Kind::create);
    const Json written = encodeJSON(create);
    // Has to stop the test on failure: written is const, and operator[] on a const object with a
    // missing key is undefined behaviour.
    ASSERT_TRUE(written.contains("create"));
    EXPECT_EQ(written["create"].size(), 1u);
    EXPECT_TRUE(written["create"].contains("_0"));

    const Command finish = fixtureCommand(Command::Kind::finish);
    const Json payload = encodeJSON(finish)["finish"];
    std::vector<std::string> keys;
    for (auto it = payload.begin(); it != payload.end(); ++it)
        keys.push_back(it.key());
    // Here order does matter. Sorted keys would give captureID, request, sessionID, so this also
    // shows that Json keeps the order in which the encoder wrote them.
    EXPECT_EQ(keys, (std::vector<std::string>{"captureID", "sessionID", "request"}));
}

TEST(CaptureLifecycleCommand, ReadingNeedsExactlyOneCaseName)
{
    const Json create = lifecycleFixture(QStringLiteral("commands.json"))[2];
    Json withExtra = create;
    // An unknown key beside the case name is skipped, so the "exactly one" rule counts known case
    // names and not all keys.
    withExtra["note"] = "ignored";
    EXPECT_EQ(decodeJSON<Command>(withExtra).kind(), Command::Kind::create);

    const Json begin = lifecycleFixture(QStringLiteral("commands.json"))[5];
    const Json finish = lifecycleFixture(QStringLiteral("commands.json"))[6];
    Json both = begin;
    both["finish"] = finish["finish"];
    // Two known names, none at all, and a name in the wrong case. "Begin" is not recognised as
    // "begin", so it counts as zero names and gives the same reason as the empty object.
    for (const Json& bad : {both, Json::object(), Json{{"Begin", begin["begin"]}}}) {
        try {
            decodeJSON<Command>(bad);
            ADD_FAILURE() << bad.dump();
        } catch (const JSONDecodingError& error) {
            EXPECT_EQ(error.reason(), "Invalid number of keys found, expected one.");
        }
    }
    EXPECT_THROW(decodeJSON<Command>(Json::array()), JSONDecodingError);
}

TEST(CaptureLifecycleCommand, ReadingFailsOnABrokenPayload)
{
    const Json finish = lifecycleFixture(QStringLiteral("commands.json"))[6];
    // Covers a missing id, text that is no UUID, a wrong value type, a missing list and a payload
    // that is not an object. A missing requiredNoteIds is an error; it does not default to an
    // empty list.
    const std::vector<std::function<void(Json&)>> breakages{
        [](Json& j) { j["finish"].erase("sessionID"); },
        [](Json& j) { j["finish"]["captureID"] = "not-a-uuid"; },
        [](Json& j) { j["finish"]["sessionID"] = 7; },
        [](Json& j) { j["finish"]["request"].erase("requiredNoteIds"); },
        [](Json& j) { j["finish"] = "finish"; },
    };
    for (const auto& breakIt : breakages) {
        // Each breakage gets a fresh copy, so an earlier one can't be the cause of a later
        // failure.
        Json json = finish;
        breakIt(json);
        EXPECT_THROW(decodeJSON<Command>(json), JSONDecodingError) << json.dump();
    }
    // Lower-case ids read as the same command; unknown labels are ignored.
    Json lower = finish;
    lower["finish"]["captureID"] = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
    lower["finish"]["extra"] = true;
    EXPECT_EQ(decodeJSON<Command>(lower), decodeJSON<Command>(finish));
}

TEST(CaptureLifecycleCommand, OperationIDFoldsUUIDsButKeepsSessionText)
{
    for (const Command& command : fixtureCommands()) {
        const QString id = command.operationID();
        switch (command.kind()) {
        case Command::Kind::begin:
            // The upper-case text comes back unchanged: begin and finish return the request's own
            // string, while the kinds in the default branch must yield lower case.
            EXPECT_EQ(id, "6A1D7A0C-1E0B-4B39-8F38-2B6C0D1E9F10");
            break;
        case Command::Kind::finish:
            EXPECT_EQ(id, "8c3f9d2e-3a2d-4d5b-a05a-4d8e2f3a1b32");
            break;
        // For these two kinds just the UUID shape is required; the test makes no claim about
        // letter case.
        case Command::Kind::abandon:
        case Command::Kind::retrySession:
            EXPECT_TRUE(KestraneFoundation::isUUIDText(id));
            break;
        default:
            EXPECT_TRUE(KestraneFoundation::isUUIDText(id)) << Command::caseName(command.kind());
            EXPECT_EQ(id, id.toLower()) << Command::caseName(command.kind());
        }
    }
    EXPECT_EQ(fixtureCommand(Command::Kind::submitOutput).operationID(), "10000000-0000-4000-8000-00000000000a");

    Command::Begin notUUID{commandCaptureUUID, {QString(), QStringLiteral("c"), QStringLiteral("t"), std::nullopt}};
    // Copies the struct, so the later change to notUUID does not reach begin and a new Command has
    // to be built for the second check. operationID() hands back the empty text without complaint;
    // it is validate() that rejects it.
    const Command begin = notUUID;
    EXPECT_EQ(begin.operationID(), "");
    EXPECT_EQ(commandContractCode([&] { begin.validate(); }), "operation_id");
    // QUuid can parse the braced form, but validation refuses it, so the check is stricter than
    // whether QUuid accepts the text.
    notUUID.request.operationId = QStringLiteral("{6a1d7a0c-1e0b-4b39-8f38-2b6c0d1e9f10}");
    EXPECT_EQ(commandContractCode([&] { Command(notUUID).validate(); }), "operation_id");
}

TEST(CaptureLifecycleCommand, ScopeGroupsACaptureAndKeepsArtifactCase)
{
    // The capture id is written in upper case in the scope, while an artifact id is copied letter
    // for letter, as "AbC-d" shows below.
    const QString captureScope = QStringLiteral("capture:3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(fixtureCommand(Command::Kind::create).scope(), captureScope);
    for (auto kind : {Command::Kind::begin, Command::Kind::finish, Command::Kind::abandon, Command::Kind::retrySession})
        EXPECT_EQ(fixtureCommand(kind).scope(), captureScope);
    EXPECT_EQ(fixtureCommand(Command::Kind::bind).scope(), "artifact:art_7Hq2");
    const Command mixed = Command::Attach{QStringLiteral("AbC-d"), AttachInputRequest{QUuid::createUuid(), "x"}};
    EXPECT_EQ(mixed.scope(), "artifact:AbC-d");
}

TEST(CaptureLifecycleCommand, FinishManifestRules)
{
    // Only assembles a request and promises nothing about its validity; the operation id stays
    // empty until finishWith fills it in.
    const auto ok = [](std::vector<CaptureSegmentManifest> segments, std::int64_t duration) {
        return FinishCaptureRequest{QString(), duration, std::move(segments), {}, {}};
    };
    struct Case {
        const char* name;
        FinishCaptureRequest request;
        bool passes;
    };
    // Segments must be numbered from 0, start at 0, follow one another without gap or overlap,
    // last from 1 to 60,000 ms, and end exactly at the stated duration. In the 60,001 ms row the
    // duration matches the segment's end, so the segment's length is what gets it rejected.
    std::vector<Case> cases{
        {"no segments, zero duration", ok({}, 0), true},
        {"no segments, duration 1", ok({}, 1), false},
        {"one full minute", ok({segment(0, 0, 60'000)}, 60'000), true},
        {"a minute and a millisecond", ok({segment(0, 0, 60'001)}, 60'001), false},
        {"empty segment", ok({segment(0, 0, 0)}, 0), false},
        {"first starts at 1", ok({segment(0, 1, 10)}, 10), false},
        {"gap", ok({segment(0, 0, 10), segment(1, 11, 20)}, 20), false},
        {"overlap", ok({segment(0, 0, 10), segment(1, 9, 20)}, 20), false},
        {"sequence from 1", ok({segment(1, 0, 10), segment(2, 10, 20)}, 20), false},
        {"duration short of the last end", ok({segment(0, 0, 10)}, 9), false},
    };
    {
        std::vector<CaptureSegmentManifest> fourHours;
        // 240 segments of 60,000 ms end at 14,400,000 ms, exactly on the limit. The extra segment
        // pushed afterwards lasts 1 ms; it is refused both when the duration follows it to
        // 14,400,001 and when the duration stays at the limit and so no longer equals the last
        // end.
        for (std::int64_t i = 0; i < 240; ++i)
            fourHours.push_back(segment(i, i * 60'000, (i + 1) * 60'000));
        cases.push_back({"exactly four hours", ok(fourHours, 14'400'000), true});
        fourHours.push_back(segment(240, 14'400'000, 14'400'001));
        cases.push_back({"past four hours, duration matching", ok(fourHours, 14'400'001), false});
        cases.push_back({"past four hours, duration capped", ok(fourHours, 14'400'000), false});
    }
    // Changes one field of an otherwise valid 10 ms segment, so the outcome depends on that field
    // alone.
    const auto withSegment = [&](const std::function<void(CaptureSegmentManifest&)>& change) {
        CaptureSegmentManifest s = segment(0, 0, 10);
        change(s);
        return ok({s}, 10);
    };
    // 16 × 1024 × 1024 = 16,777,216 bytes is still allowed; the next row goes one byte over.
    cases.push_back({"16 MiB", withSegment([](auto& s) { s.byteLength = 16'777'216; }), true});
    cases.push_back({"16 MiB and a byte", withSegment([](auto& s) { s.byteLength = 16'777'217; }), false});
    cases.push_back({"no bytes", withSegment([](auto& s) { s.byteLength = 0; }), false});
    cases.push_back({"upper-case digest", withSegment([](auto& s) { s.sha256[10] = QLatin1Char('A'); }), false});
    cases.push_back({"63 digits", withSegment([](auto& s) { s.sha256.chop(1); }), false});
    cases.push_back({"65 digits", withSegment([](auto& s) { s.sha256.append(QLatin1Char('0')); }), false});
    cases.push_back({"non-hex digest", withSegment([](auto& s) { s.sha256[0] = QLatin1Char('g'); }), false});
    cases.push_back({"mime type is not checked", withSegment([](auto& s) { s.mimeType.clear(); }), true});
    {
        auto twice = ok({segment(0, 0, 10), segment(1, 10, 20)}, 20);
        // Sequence and times remain valid, leaving the shared id as the sole reason for rejection.
        twice.segments[1].clientSegmentId = twice.segments[0].clientSegmentId;
        cases.push_back({"repeated segment id", twice, false});
        auto uploads = ok({}, 0);
        // Upload ids are compared with case, so "u1" and "U1" count as two. Adding a second "u1"
        // below creates the real duplicate.
        uploads.requiredMediaUploadIds = {QStringLiteral("u1"), QStringLiteral("U1")};
        cases.push_back({"upload ids differing in case", uploads, true});
        uploads.requiredMediaUploadIds.push_back(QStringLiteral("u1"));
        cases.push_back({"repeated upload id", uploads, false});
        auto notes = ok({}, 0);
        notes.requiredNoteIds = {commandCaptureUUID, commandSessionUUID};
        cases.push_back({"distinct note ids", notes, true});
        notes.requiredNoteIds.push_back(commandCaptureUUID);
        cases.push_back({"repeated note id", notes, false});
    }
    for (const Case& c : cases) {
        const auto code = commandContractCode([&] { finishWith(c.request).validate(); });
        if (c.passes)
            EXPECT_FALSE(code.has_value()) << c.name;
        else
            EXPECT_EQ(code, "finish_manifest") << c.name;
    }
}

TEST(CaptureLifecycleCommand, OperationIdIsCheckedBeforeTheManifest)
{
    // Wrong in two ways: the id is no UUID, and a duration of 1 has no segments to cover it. The
    // reported code therefore shows which check runs first. finishWith can't be used here, as it
    // would replace the id.
    auto request = FinishCaptureRequest{QStringLiteral("nope"), 1, {}, {}, {}};
    const Command command = Command::Finish{commandCaptureUUID, commandSessionUUID, request};
    EXPECT_EQ(commandContractCode([&] { command.validate(); }), "operation_id");
}

TEST(CaptureLifecycleCommand, Targets)
{
    const QString upperArtifact = QStringLiteral("B7E5A0C2-93D1-4F6A-8E2B-1C0D9F8E7A6B");
    const Command byUUID = Command::Bind{upperArtifact, BindDestinationRequest{}};
    const Command byText = Command::Bind{QStringLiteral("Art-1"), BindDestinationRequest{}};
    const Command create = fixtureCommand(Command::Kind::create);
    const Command begin = fixtureCommand(Command::Kind::begin);
    const QUuid otherCapture = QUuid::fromString(QStringLiteral("aaaaaaaa-4f89-11d3-9a0c-0305e82c3301"));

    struct Case {
        const char* name;
        // Held by reference, so each row must name a Command that outlives the vector; a temporary
        // written into a row would dangle.
        const Command& command;
        QString artifactID;
        std::optional<QUuid> captureID;
        bool expected;
    };
    // Artifact commands compare ids without case when they are UUIDs and exactly otherwise. For
    // create, a given capture decides alone, and without one just an empty artifact matches. A
    // session step such as begin needs its own capture: with an empty artifact and no capture,
    // create matches and begin does not.
    const std::vector<Case> cases{
        {"same text", byText, "Art-1", std::nullopt, true},
        {"text differing in case", byText, "art-1", std::nullopt, false},
        {"UUID in the other case", byUUID, upperArtifact.toLower(), std::nullopt, true},
        {"capture plays no part for artifact commands", byUUID, "other", commandCaptureUUID, false},
        {"create with its capture", create, "anything", commandCaptureUUID, true},
        {"create with another capture", create, "", otherCapture, false},
        {"create without a capture, empty artifact", create, "", std::nullopt, true},
        {"create without a capture, some artifact", create, "art_7Hq2", std::nullopt, false},
        {"session step with its capture", begin, "", commandCaptureUUID, true},
        {"session step without a capture", begin, "", std::nullopt, false},
        {"session step with another capture", begin, "", otherCapture, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.command.targets(c.artifactID, c.captureID), c.expected) << c.name;
}

TEST(CaptureLifecycleCommand, EqualityComparesEveryPayloadValue)
{
    const Command finish = fixtureCommand(Command::Kind::finish);
    // Dereferencing copies the payload, so finish itself stays as decoded. The edit needs at least
    // two segments in the fixture and a second digest that does not already begin with 7.
    Command::Finish changed = *finish.as<Command::Finish>();
    changed.request.segments[1].sha256[0] = QLatin1Char('7');
    EXPECT_NE(Command(changed), finish);
    // The same request under two different cases is a different command.
    const Command refresh = fixtureCommand(Command::Kind::refreshInput);
    // Points into refresh, so it is valid only while that command lives.
    const auto* r = refresh.as<Command::RefreshInput>();
    EXPECT_NE(Command(Command::ExcludeInput{r->artifactID, r->linkID, r->request}), refresh);
    // Rebuilding the same case from the same values gives an equal command, which shows that the
    // inequality above comes from the case and not from the copying.
    EXPECT_EQ(Command(Command::RefreshInput{*r}), refresh);
}
