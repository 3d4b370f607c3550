/*
 * Checks how a stored answer to a lifecycle command is read, written and matched against its
 * command. A recorded answer is wrapped under its kind name, decoded into a receipt and then
 * passed to validated together with the fixture command of that kind. The table tests change the
 * answer on the way and expect either a particular error code or none. They depend on the
 * unchanged answers passing, which one test confirms for each of the 19 command kinds.
 */
#include "LifecycleAnswers.h"

#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleReceipt.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <gtest/gtest.h>

#include <functional>

using namespace KestraneDocuments;
using KestraneFoundation::decodeJSON;
using KestraneFoundation::encodeJSON;
using KestraneFoundation::Json;
using KestraneFoundation::JSONDecodingError;
using namespace KestraneDocumentsTests;
using Command = CaptureLifecycleCommand;
using Receipt = CaptureLifecycleReceipt;
using CommandKind = CaptureLifecycleCommand::Kind;

namespace {

// nlohmann::json keeps object members sorted by key, so two documents that differ only in the
// order of their members compare equal after this.
nlohmann::json receiptUnordered(const Json& json)
{
    return nlohmann::json::parse(json.dump());
}

// The receipt kind the executor wraps each command's answer in.
Receipt::Kind expectedKind(CommandKind kind)
{
    // The cases name 13 of the 19 command kinds. The other six, which are prepare, confirm,
    // cancel, resume, resolve and recreate, fall to the default. A kind added later would land
    // there too and be expected to give a publication.
    switch (kind) {
    case CommandKind::submitOutput:
    case CommandKind::retrySubmission:
        return Receipt::Kind::submission;
    case CommandKind::create:
        return Receipt::Kind::capture;
    case CommandKind::applyAction:
        return Receipt::Kind::action;
    case CommandKind::setProject:
        return Receipt::Kind::captureProject;
    case CommandKind::begin:
    case CommandKind::finish:
    case CommandKind::abandon:
    case CommandKind::retrySession:
        return Receipt::Kind::session;
    case CommandKind::attach:
    case CommandKind::refreshInput:
    case CommandKind::excludeInput:
        return Receipt::Kind::input;
    case CommandKind::bind:
        return Receipt::Kind::destination;
    default:
        return Receipt::Kind::publication;
    }
}

// The change is made on the JSON before decoding, so the altered answer goes through the same
// reader as a stored one. A change that the reader refuses throws from here, before validated is
// reached.
Receipt receiptFor(CommandKind kind, const std::function<void(Json&)>& change = {})
{
    Json answer = lifecycleAnswerFor(kind);
    if (change)
        change(answer);
    return decodeJSON<Receipt>(Json{{Receipt::kindName(expectedKind(kind)), {{"_0", answer}}}});
}

// An empty result means that the answer was accepted. Only a DocumentContractError becomes a code;
// an exception of another type leaves the helper and fails the test that called it.
std::optional<std::string> verificationCode(CommandKind kind, const std::function<void(Json&)>& change)
{
    try {
        receiptFor(kind, change).validated(fixtureLifecycleCommand(kind));
    } catch (const DocumentContractError& error) {
        return error.code();
    }
    return std::nullopt;
}

// This is well-formed UUID text, so a case that uses it is refused for not matching and not for
// its format.
const char* otherUUID = "99999999-9999-4999-8999-999999999999";

} // namespace

TEST(CaptureLifecycleReceipt, EveryKindRoundTripsItsJournalForm)
{
    std::set<Receipt::Kind> seen;
    // The kinds are taken as the numbers 0 to 18, so this limit, and the same one in the loops
    // further down, has to follow the enumeration.
    for (std::size_t i = 0; i < 19; ++i) {
        const auto kind = static_cast<CommandKind>(i);
        const Receipt receipt = receiptFor(kind);
        EXPECT_EQ(receipt.kind(), expectedKind(kind));
        seen.insert(receipt.kind());
        const Json written = encodeJSON(receipt);
        ASSERT_EQ(written.size(), 1u);
        const Json& wrapper = written[Receipt::kindName(receipt.kind())];
        ASSERT_EQ(wrapper.size(), 1u);
        EXPECT_TRUE(wrapper.contains("_0"));
        EXPECT_EQ(decodeJSON<Receipt>(KestraneFoundation::parseJSON(KestraneFoundation::serializeJSON(written))),
                  receipt);
    }
    EXPECT_EQ(seen.size(), 8u);
    // The recorded session answer is written back with the same content.
    const Json session = lifecycleAnswerFor(CommandKind::finish);
    // The edits below are where the written form departs from a plain copy: serverHint and the
    // second segment's selectedSourceRevision are not written, and recordingSessionId comes out in
    // upper case.
    Json expected = session;
    expected.erase("serverHint");
    expected["recordingSessionId"] = "0D9E8F7A-6B5C-4D3E-9F2A-1B0C9D8E7F6A";
    expected["segments"][1].erase("selectedSourceRevision");
    EXPECT_EQ(receiptUnordered(encodeJSON(receiptFor(CommandKind::finish))["session"]["_0"]), receiptUnordered(expected));
}

TEST(CaptureLifecycleReceipt, ReadingNeedsOneKindAndItsWrapper)
{
    const Json session = lifecycleAnswerFor(CommandKind::finish);
    const Json input = lifecycleAnswerFor(CommandKind::attach);
    // Extra members are tolerated both beside the kind and beside _0.
    EXPECT_EQ(decodeJSON<Receipt>(Json{{"session", {{"_0", session}}}, {"note", 1}}).kind(), Receipt::Kind::session);
    EXPECT_EQ(decodeJSON<Receipt>(Json{{"session", {{"_0", session}, {"_1", 5}}}}).kind(), Receipt::Kind::session);

    // What counts is the number of keys that name a known kind: none for Session with a capital
    // letter, none for the empty object, and two for session together with input. Only a count of
    // one is accepted, and the extra note above does not add to it.
    for (const Json& bad : {Json{{"Session", {{"_0", session}}}}, Json::object(),
                            Json{{"session", {{"_0", session}}}, {"input", {{"_0", input}}}}}) {
        try {
            decodeJSON<Receipt>(bad);
            ADD_FAILURE() << bad.dump();
        } catch (const JSONDecodingError& error) {
            EXPECT_EQ(error.reason(), "Invalid number of keys found, expected one.");
        }
    }
    try {
        // This is an answer without its wrapper. The kind is found, so the error arises one level
        // deeper and its path names the missing _0.
        decodeJSON<Receipt>(Json{{"session", session}});
        ADD_FAILURE();
    } catch (const JSONDecodingError& error) {
        EXPECT_EQ(error.path(), "session._0");
    }
    Json unconfirmed = lifecycleAnswerFor(CommandKind::retrySubmission);
    // This status is refused while reading, so such an answer gives no receipt that could be
    // validated.
    unconfirmed["status"] = "unconfirmed";
    EXPECT_THROW(decodeJSON<Receipt>(Json{{"submission", {{"_0", unconfirmed}}}}), JSONDecodingError);
}

TEST(CaptureLifecycleReceipt, EqualityNeedsTheSameKindAndRecord)
{
    EXPECT_NE(receiptFor(CommandKind::applyAction), receiptFor(CommandKind::setProject));
    // A receipt does not record which command it answers, so these two are equal: both are session
    // receipts with equal content. Whether a receipt fits a given command is for validated to
    // settle.
    EXPECT_EQ(receiptFor(CommandKind::finish), receiptFor(CommandKind::abandon));
    EXPECT_NE(receiptFor(CommandKind::finish), receiptFor(CommandKind::finish, [](Json& j) { j["mediaSequence"] = 5; }));
}

TEST(CaptureLifecycleReceiptVerification, FixtureAnswersPass)
{
    for (std::size_t i = 0; i < 19; ++i) {
        const auto kind = static_cast<CommandKind>(i);
        EXPECT_EQ(verificationCode(kind, {}), std::nullopt) << Command::caseName(kind);
    }
}

TEST(CaptureLifecycleReceiptVerification, AnotherKindIsRefusedFirst)
{
    const Receipt session = receiptFor(CommandKind::finish);
    try {
        session.validated(fixtureLifecycleCommand(CommandKind::create));
        ADD_FAILURE();
    } catch (const DocumentContractError& error) {
        EXPECT_TRUE(error.isInvalid("receipt_kind"));
    }
    for (std::size_t i = 0; i < 19; ++i) {
        const auto kind = static_cast<CommandKind>(i);
        // Picks a receipt that cannot fit: the session receipt for the 15 kinds that expect
        // something else, and the destination receipt of bind for the four that expect a session.
        const Receipt wrong = expectedKind(kind) == Receipt::Kind::session ? receiptFor(CommandKind::bind) : session;
        EXPECT_THROW(wrong.validated(fixtureLifecycleCommand(kind)), DocumentContractError) << Command::caseName(kind);
    }
}

TEST(CaptureLifecycleReceiptVerification, IdentityRules)
{
    struct Case {
        const char* name;
        CommandKind kind;
        std::function<void(Json&)> change;
        std::optional<std::string> code;
    };
    // What has to match depends on the command. confirm, cancel and resume must be answered by the
    // same publication, while resolve and recreate may bring a new id, as bind may for its
    // destination. recreate still has to name the command's artifact. The capture id of a session
    // matches in upper case too, but text that is not a UUID is refused.
    const std::vector<Case> cases{
        {"submission for another artifact", CommandKind::submitOutput, [](Json& j) { j["artifactId"] = "ART_7hQ2"; },
         "submission_identity"},
        {"submission under another operation", CommandKind::submitOutput,
         [](Json& j) { j["operationId"] = otherUUID; }, "submission_identity"},
        {"retried submission with another id", CommandKind::retrySubmission, [](Json& j) { j["id"] = otherUUID; },
         "submission_identity"},
        {"create for another capture", CommandKind::create, [](Json& j) { j["captureId"] = otherUUID; },
         "capture_identity"},
        {"action for another artifact", CommandKind::applyAction, [](Json& j) { j["artifactId"] = "other"; },
         "action_identity"},
        {"another project", CommandKind::setProject, [](Json& j) { j["projectId"] = otherUUID; }, "project_identity"},
        {"session capture in upper case", CommandKind::begin,
         [](Json& j) { j["captureId"] = "3F2504E0-4F89-11D3-9A0C-0305E82C3301"; }, std::nullopt},
        {"session capture not UUID text", CommandKind::finish, [](Json& j) { j["captureId"] = "capture-1"; },
         "session_identity"},
        {"begin answered for another client session", CommandKind::begin,
         [](Json& j) { j["clientSessionId"] = "7B2E8C1D-2F1C-4C4A-9F49-3C7D1E2F0A21"; }, "session_identity"},
        {"finish answered for another session", CommandKind::finish,
         [](Json& j) { j["recordingSessionId"] = otherUUID; }, "session_identity"},
        {"abandon answered for another capture", CommandKind::abandon, [](Json& j) { j["captureId"] = otherUUID; },
         "session_identity"},
        {"attach answered for another source", CommandKind::attach,
         [](Json& j) { j["input"]["sourceArtifactId"] = "b7e5a0c2-93d1-4f6a-8e2b-1c0d9f8e7a6b"; }, "input_identity"},
        {"refresh answered for another link", CommandKind::refreshInput, [](Json& j) { j["input"]["id"] = otherUUID; },
         "input_identity"},
        {"bind with a new destination id", CommandKind::bind, [](Json& j) { j["id"] = otherUUID; }, std::nullopt},
        {"bind with another connection", CommandKind::bind, [](Json& j) { j["connectionId"] = otherUUID; },
         "destination_identity"},
        {"bind with another external link", CommandKind::bind,
         [](Json& j) { j["projectExternalLinkId"] = otherUUID; }, "destination_identity"},
        {"prepare for another destination", CommandKind::prepare, [](Json& j) { j["destinationId"] = otherUUID; },
         "publication_identity"},
        {"confirm answered by another publication", CommandKind::confirm, [](Json& j) { j["id"] = otherUUID; },
         "publication_identity"},
        {"cancel answered by another publication", CommandKind::cancel, [](Json& j) { j["id"] = otherUUID; },
         "publication_identity"},
        {"resume answered by another publication", CommandKind::resume, [](Json& j) { j["id"] = otherUUID; },
         "publication_identity"},
        {"resolve answered by a new publication", CommandKind::resolve, [](Json& j) { j["id"] = otherUUID; },
         std::nullopt},
        {"recreate answered by a new publication", CommandKind::recreate, [](Json& j) { j["id"] = otherUUID; },
         std::nullopt},
        {"recreate for another artifact", CommandKind::recreate,
         [](Json& j) { j["snapshot"]["artifactId"] = "other"; }, "publication_identity"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verificationCode(c.kind, c.change), c.code) << c.name;
}

TEST(CaptureLifecycleReceiptVerification, ArtifactIsNotComparedWhereTheCommandDoesNotSayIt)
{
    for (CommandKind kind : {CommandKind::setProject, CommandKind::attach, CommandKind::refreshInput,
                             CommandKind::excludeInput, CommandKind::bind}) {
        Command command = fixtureLifecycleCommand(kind);
        // Here the command is altered and the answer is left as recorded. Going through the
        // journal form lets one edit serve five command kinds. The member is spelled artifactID
        // there, but artifactId in the answers.
        Json journal = encodeJSON(command);
        journal[Command::caseName(kind)]["artifactID"] = "somewhere-else";
        command = decodeJSON<Command>(journal);
        EXPECT_NO_THROW(receiptFor(kind).validated(command)) << Command::caseName(kind);
    }
}

TEST(CaptureLifecycleReceiptVerification, EchoedOperationAndDocuments)
{
    struct Case {
        const char* name;
        CommandKind kind;
        std::function<void(Json&)> change;
        std::optional<std::string> code;
    };
    // These cases look past the identity of the answer at the operation id it echoes and the
    // documents inside it. A wrong echo is reported as capture_receipt, action_receipt or
    // input_receipt, whereas a submission under another operation gives submission_identity. The
    // echo may be in upper case. The last case marks a limit: a session answer with a changed
    // artifactId still passes.
    const std::vector<Case> cases{
        {"create echoing another operation", CommandKind::create, [](Json& j) { j["operationId"] = otherUUID; },
         "capture_receipt"},
        {"create echoing its operation in upper case", CommandKind::create,
         [](Json& j) { j["operationId"] = "10000000-0000-4000-8000-00000000000C"; }, std::nullopt},
        {"live notes carrying the output role", CommandKind::create,
         [](Json& j) { j["liveNotes"]["role"] = "output"; }, "snapshot_identity"},
        {"output of another artifact", CommandKind::create, [](Json& j) { j["output"]["artifactId"] = "other"; },
         "snapshot_identity"},
        {"output with a repeated id", CommandKind::create,
         [](Json& j) { j["output"]["sections"][0]["items"][1]["id"] = j["output"]["sections"][0]["items"][0]["id"]; },
         "duplicate_identity"},
        {"action echoing another operation", CommandKind::applyAction, [](Json& j) { j["operationId"] = otherUUID; },
         "action_receipt"},
        {"action output in the live-notes role", CommandKind::applyAction,
         [](Json& j) { j["output"]["role"] = "live_notes"; }, "snapshot_identity"},
        {"input echoing another operation", CommandKind::excludeInput, [](Json& j) { j["operationId"] = otherUUID; },
         "input_receipt"},
        {"publication of a future schema", CommandKind::confirm, [](Json& j) { j["snapshot"]["schemaVersion"] = 2; },
         "snapshot_identity"},
        {"publication with a negative section revision", CommandKind::resolve,
         [](Json& j) { j["snapshot"]["sections"][0]["revision"] = -1; }, "section"},
        {"session answers are not checked further", CommandKind::retrySession,
         [](Json& j) { j["artifactId"] = "anything"; }, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verificationCode(c.kind, c.change), c.code) << c.name;
}
