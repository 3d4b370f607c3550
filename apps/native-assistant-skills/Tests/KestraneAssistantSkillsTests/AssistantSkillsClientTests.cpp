// The skills client's requests, its checks before sending and of the library.
#include "SkillsScriptedTransport.h"

#include <KestraneAssistantSkills/AssistantSkills/AssistantSkill.h>
#include <KestraneAssistantSkills/AssistantSkills/AssistantSkillsClient.h>
#include <KestraneAssistantSkills/AssistantSkills/AssistantSkillsURLError.h>
#include <KestraneAssistantSkills/AssistantSkills/SkillDraft.h>
#include <KestraneAssistantSkills/AssistantSkills/SkillLibrary.h>

#include <KestraneFoundation/JSONCoding.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <stop_token>

using KestraneAssistantSkills::AssistantSkill;
using KestraneAssistantSkills::AssistantSkillsClient;
using KestraneAssistantSkills::AssistantSkillsURLError;
using KestraneAssistantSkills::SkillDraft;
using KestraneAssistantSkills::SkillLibrary;
using KestraneAssistantSkillsTests::SkillsScriptedTransport;
using KestraneFoundation::Json;
using KestraneTestSupport::runTask;

namespace {

// The two identifiers differ in letter case on purpose of coverage: both forms are accepted as
// UUIDs.
const QString clientSkillID = QStringLiteral("0d6b7f3a-9c1e-4f2a-8b3c-4d5e6f7a8b9c");
const QString clientProjectID = QStringLiteral("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D");

// A complete, valid entry. Tests change or erase single keys of a copy, so a failure can be traced
// to that one key.
Json clientSkillJSON()
{
    return {{"id", clientSkillID.toStdString()},
            {"name", "Summary"},
            {"command", "sum"},
            {"description", ""},
            {"prompt", "p"},
            {"scope", "project"},
            {"projectId", clientProjectID.toStdString()},
            {"revision", 2},
            {"canEdit", true},
            {"invocation", "/project/sum"}};
}

// Writes both top-level keys even when their arrays are empty, since a library without projects
// does not decode.
QByteArray clientLibraryBytes(const Json& skills, const Json& projects)
{
    return KestraneFoundation::serializeJSON(Json{{"skills", skills}, {"projects", projects}});
}

// Decodes the same JSON that the scripted service sends, so the result can be compared with a
// skill read by the client. Revision 2 reproduces the entry exactly.
AssistantSkill clientSkill(std::int64_t revision)
{
    auto skill = KestraneFoundation::decodeJSON<AssistantSkill>(clientSkillJSON());
    skill.revision = revision;
    return skill;
}

// Returns the code of a URL error, or nullopt if the call finishes normally. Exceptions of other
// types are not caught and fail the calling test.
std::optional<AssistantSkillsURLError::Code> clientURLErrorCode(const std::function<void()>& call)
{
    try {
        call();
    } catch (const AssistantSkillsURLError& error) {
        return error.code();
    }
    return std::nullopt;
}

} // namespace

TEST(AssistantSkillsClient, LibraryRequests)
{
    SkillsScriptedTransport service;
    const AssistantSkillsClient client(service.transport());
    const QByteArray empty = clientLibraryBytes(Json::array(), Json::array());
    // One answer is queued for each of the two requests below.
    service.answer(empty);
    service.answer(empty);

    const auto library = runTask(client.library(QStringLiteral("acc"), std::nullopt, {}));
    EXPECT_TRUE(library.skills.empty());
    EXPECT_TRUE(library.projects.empty());
    runTask(client.library(QStringLiteral("acc"), clientProjectID, {}));

    // The count is asserted first because the lines below index into the calls.
    ASSERT_EQ(service.calls().size(), 2u);
    EXPECT_EQ(service.calls()[0].accountID, "acc");
    EXPECT_EQ(service.calls()[0].method, "GET");
    EXPECT_EQ(service.calls()[0].path, "/api/v4/assistant/skills");
    EXPECT_FALSE(service.calls()[0].body.has_value());
    // Sent exactly as given: the letter case is the caller's.
    EXPECT_EQ(service.calls()[1].path, "/api/v4/assistant/skills?projectId=" + clientProjectID);
}

TEST(AssistantSkillsClient, IdentifiersAreCheckedBeforeSending)
{
    SkillsScriptedTransport service;
    const AssistantSkillsClient client(service.transport());
    // An empty string is a given but invalid identifier, unlike nullopt, which means none was
    // given. The last two values hold the right digits but lack the hyphens or add braces, and
    // only the plain hyphenated form passes.
    for (const QString& bad : {QString(), QStringLiteral("none"), QStringLiteral("0d6b7f3a9c1e4f2a8b3c4d5e6f7a8b9c"),
                               QStringLiteral("{0d6b7f3a-9c1e-4f2a-8b3c-4d5e6f7a8b9c}")}) {
        EXPECT_EQ(clientURLErrorCode([&] { runTask(client.library(QStringLiteral("acc"), bad, {})); }),
                  AssistantSkillsURLError::Code::badURL);
        EXPECT_EQ(clientURLErrorCode([&] { runTask(client.save(QStringLiteral("acc"), bad, SkillDraft(), {})); }),
                  AssistantSkillsURLError::Code::badURL);
        // Starts from a valid skill, so the identifier alone can cause the refusal.
        auto skill = clientSkill(1);
        skill.id = bad;
        EXPECT_EQ(clientURLErrorCode([&] { runTask(client.archive(QStringLiteral("acc"), skill, {})); }),
                  AssistantSkillsURLError::Code::badURL);
    }
    // No answers were scripted, and the empty call list shows that each check ran before the
    // transport was reached.
    EXPECT_TRUE(service.calls().empty());
}

TEST(AssistantSkillsClient, OneBadEntryFailsTheWholeLibrary)
{
    std::vector<std::pair<const char*, QByteArray>> cases;
    // Puts a good entry before the bad one, so the case fails if the client merely drops bad
    // entries and returns the rest.
    const auto withSkill = [&](const char* label, const char* key, const Json& value) {
        Json bad = clientSkillJSON();
        bad[key] = value;
        cases.emplace_back(label, clientLibraryBytes(Json::array({clientSkillJSON(), bad}), Json::array()));
    };
    // Each value has the right JSON type but breaks a rule on its content. Revisions start above
    // 0, scopes are matched exactly, so neither the short form org nor a capital is accepted, and
    // an empty project identifier is not treated as an absent one.
    withSkill("revision 0", "revision", 0);
    withSkill("scope org", "scope", "org");
    withSkill("scope Personal", "scope", "Personal");
    withSkill("id not a UUID", "id", "skill-1");
    withSkill("empty project id", "projectId", "");
    cases.emplace_back("project p1",
                       clientLibraryBytes(Json::array({clientSkillJSON()}),
                                          Json::array({Json{{"id", "p1"}, {"name", "Site"}}})));
    for (const auto& [label, bytes] : cases) {
        // Each case gets its own transport, so answers and recorded calls do not carry over.
        SkillsScriptedTransport service;
        service.answer(bytes);
        const AssistantSkillsClient client(service.transport());
        EXPECT_EQ(clientURLErrorCode([&] { runTask(client.library(QStringLiteral("acc"), std::nullopt, {})); }),
                  AssistantSkillsURLError::Code::cannotParseResponse)
            << label;
    }

    // A library that does not read fails with the reader's error instead.
    SkillsScriptedTransport service;
    // Valid JSON, but the projects key is absent, so decoding fails before the checks on single
    // entries can apply.
    service.answer(R"({"skills":[]})");
    const AssistantSkillsClient client(service.transport());
    EXPECT_THROW(runTask(client.library(QStringLiteral("acc"), std::nullopt, {})),
                 KestraneFoundation::JSONDecodingError);
}

TEST(AssistantSkillsClient, ReturnsTheLibraryAsRead)
{
    // An organization skill may leave out its project, and its upper-case identifier passes the
    // same check as the lower-case one.
    Json organization = clientSkillJSON();
    organization["scope"] = "organization";
    organization.erase("projectId");
    organization["id"] = "FFFFFFFF-9C1E-4F2A-8B3C-4D5E6F7A8B9C";
    Json bytes = {{"skills", Json::array({organization, clientSkillJSON()})},
                  {"projects", Json::array({Json{{"id", clientProjectID.toStdString()}, {"name", "Site"}}})},
                  {"organizationId", "org-1"},
                  {"defaultSkillIds", Json::array({clientSkillID.toStdString()})}};
    SkillsScriptedTransport service;
    service.answer(KestraneFoundation::serializeJSON(bytes));
    const AssistantSkillsClient client(service.transport());
    const auto library = runTask(client.library(QStringLiteral("acc"), std::nullopt, {}));
    // Asserted before indexing. The skills then come back in the order the service sent them.
    ASSERT_EQ(library.skills.size(), 2u);
    EXPECT_EQ(library.skills[0].scope, "organization");
    EXPECT_EQ(library.skills[1], clientSkill(2));
    EXPECT_EQ(library.organizationId, QStringLiteral("org-1"));
    EXPECT_EQ(library.defaultSkillIds, std::vector<QString>{clientSkillID});
}

TEST(AssistantSkillsClient, SaveAndArchiveRequests)
{
    SkillsScriptedTransport service;
    // Save and archive do not read the reply, so a body that is not JSON still counts as success.
    service.answer("not even JSON");
    service.answer("{}");
    service.answer("[]");
    const AssistantSkillsClient client(service.transport());
    SkillDraft draft;
    draft.name = QStringLiteral("Summary");
    // Copied before expectedRevision is set, because the first request must carry the draft as it
    // was at that time.
    const SkillDraft created = draft;
    // Without an identifier the save creates a skill with POST on the collection. With one, as in
    // the next save, it updates that skill with PUT on its own path.
    runTask(client.save(QStringLiteral("acc"), std::nullopt, draft, {}));
    draft.expectedRevision = 2;
    runTask(client.save(QStringLiteral("acc"), clientSkillID, draft, {}));
    runTask(client.archive(QStringLiteral("acc"), clientSkill(7), {}));

    const auto& calls = service.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].method, "POST");
    EXPECT_EQ(calls[0].path, "/api/v4/assistant/skills");
    EXPECT_EQ(calls[0].body, KestraneFoundation::encodeJSONBytes(created));
    EXPECT_EQ(calls[1].method, "PUT");
    EXPECT_EQ(calls[1].path, "/api/v4/assistant/skills/" + clientSkillID);
    // The expected revision travels inside the draft for a save.
    EXPECT_EQ(KestraneFoundation::parseJSON(*calls[1].body)["expectedRevision"], 2);
    EXPECT_EQ(calls[2].method, "POST");
    EXPECT_EQ(calls[2].path, "/api/v4/assistant/skills/" + clientSkillID + "/archive");
    // For an archive the revision comes from the skill itself, here 7, and the body holds nothing
    // else.
    EXPECT_EQ(KestraneFoundation::parseJSON(*calls[2].body), Json({{"expectedRevision", 7}}));
}

TEST(AssistantSkillsClient, ACallerStoppedWhileTheServiceWorksHearsCancellation)
{
    // The request goes out and the service answers, but the caller stopped
    // meanwhile: each operation ends in cancellation, never in its result.
    SkillsScriptedTransport service;
    // A stop cannot be taken back, so once the first call requests it the later operations start
    // with a token that is already stopped.
    std::stop_source stop;
    service.onCall([&] { stop.request_stop(); });
    // The answers are usable, so the failures below come from the stop and not from the replies.
    service.answer(clientLibraryBytes(Json::array(), Json::array()));
    service.answer("{}");
    service.answer("{}");
    const AssistantSkillsClient client(service.transport());
    const KestraneFoundation::RequestContext context{stop.get_token(), std::nullopt};
    EXPECT_THROW(runTask(client.library(QStringLiteral("acc"), std::nullopt, context)),
                 KestraneFoundation::CancellationError);
    EXPECT_THROW(runTask(client.save(QStringLiteral("acc"), std::nullopt, SkillDraft(), context)),
                 KestraneFoundation::CancellationError);
    EXPECT_THROW(runTask(client.archive(QStringLiteral("acc"), clientSkill(1), context)),
                 KestraneFoundation::CancellationError);
    // All three requests reached the transport, even those begun after the stop.
    EXPECT_EQ(service.calls().size(), 3u);
}

TEST(AssistantSkillsClient, TransportFailuresPassThroughUnchanged)
{
    SkillsScriptedTransport service;
    service.fail(std::runtime_error("offline"));
    const AssistantSkillsClient client(service.transport());
    // Caught by hand instead of with EXPECT_THROW, so that the message can be compared and a
    // replaced or wrapped error would show.
    try {
        runTask(client.library(QStringLiteral("acc"), std::nullopt, {}));
        // Reached only if the call returns normally, which must not count as a pass.
        FAIL() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "offline");
    }
}
