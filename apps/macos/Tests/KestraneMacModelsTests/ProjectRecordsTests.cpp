/*
 * Checks how project records, their list pages and the related request and answer bodies are read
 * and written. Tests start from a full or minimal project object, change one member and decode
 * again. Reading is strict: a missing required member or a wrong type throws JSONDecodingError,
 * and one bad element makes the whole page fail. Optional members are tolerant only of being
 * absent or null.
 */
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/KestraneProject.h>
#include <KestraneMac/Models/ProjectListResponses.h>
#include <KestraneMac/Models/ProjectRequests.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace KestraneMac;
using namespace KestraneFoundation;

namespace {

// Sets all fifteen members. archivedAt is deliberately no date, because time stamps are kept as
// text and not parsed.
Json fullProjectJSON()
{
    return Json::parse(R"({
        "projectId": "p1", "organizationId": "o1", "creatorUserId": "u1", "name": "Harbour Tower",
        "addressText": "1 Quay St", "status": "active", "viewerRole": "owner", "canManage": true,
        "memberCount": 3, "artifactCount": 12, "taskCount": 4,
        "latestActivityAt": "2025-03-14T09:26:53.123Z", "archivedAt": "not a date",
        "createdAt": "2025-01-02T03:04:05Z", "updatedAt": "2025-03-14T09:26:53Z"
    })");
}

// Takes the four optional members out of the full object, leaving the eleven required ones. A new
// required member added to the full object is therefore carried over here too.
Json minimalProjectJSON()
{
    Json j = fullProjectJSON();
    for (const char* key : {"addressText", "viewerRole", "latestActivityAt", "archivedAt"})
        j.erase(key);
    return j;
}

} // namespace

TEST(ProjectRecords, ProjectReadsEveryMemberAndKeepsTimeStampsAsText)
{
    const auto project = decodeJSON<KestraneProject>(fullProjectJSON());
    EXPECT_EQ(project.projectId, "p1");
    EXPECT_EQ(project.addressText, QString("1 Quay St"));
    EXPECT_EQ(project.viewerRole, QString("owner"));
    EXPECT_TRUE(project.canManage);
    EXPECT_EQ(project.memberCount, 3);
    EXPECT_EQ(project.artifactCount, 12);
    EXPECT_EQ(project.taskCount, 4);
    // Fractional, plain and non-ISO stamps are all held unchanged.
    EXPECT_EQ(project.latestActivityAt, QString("2025-03-14T09:26:53.123Z"));
    // Would fail if the record began to parse its stamps, since this text could not come back
    // unchanged.
    EXPECT_EQ(project.archivedAt, QString("not a date"));
    EXPECT_EQ(project.createdAt, "2025-01-02T03:04:05Z");
    // id() gives the projectId, so lists can identify a project by it.
    EXPECT_EQ(project.id(), "p1");
}

TEST(ProjectRecords, AbsentAndNullOptionalsReadAlikeAndAreLeftOutWhenWritten)
{
    const auto absent = decodeJSON<KestraneProject>(minimalProjectJSON());
    Json nulls = minimalProjectJSON();
    for (const char* key : {"addressText", "viewerRole", "latestActivityAt", "archivedAt"})
        nulls[key] = nullptr;
    // A key the record does not know must be ignored, so that a newer server answer can still be
    // read.
    nulls["somethingNew"] = Json::array({1, 2});
    const auto withNulls = decodeJSON<KestraneProject>(nulls);

    EXPECT_FALSE(absent.addressText);
    EXPECT_FALSE(absent.viewerRole);
    EXPECT_FALSE(absent.latestActivityAt);
    EXPECT_FALSE(absent.archivedAt);
    // Compares the whole records, so null and absent leave no trace of which one was sent.
    EXPECT_EQ(absent, withNulls);

    // Written back: the eleven required keys in declaration order, no nulls.
    const Json written = encodeJSON(absent);
    // Collected in the order of iteration, because the comparison below covers order as well as
    // presence.
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"projectId", "organizationId", "creatorUserId", "name", "status",
                                              "canManage", "memberCount", "artifactCount", "taskCount", "createdAt",
                                              "updatedAt"}));
    // The full project goes through a second round as well, so set optionals are shown to survive
    // writing, not just the required members.
    EXPECT_EQ(decodeJSON<KestraneProject>(encodeJSON(decodeJSON<KestraneProject>(fullProjectJSON()))),
              decodeJSON<KestraneProject>(fullProjectJSON()));
}

TEST(ProjectRecords, ProjectEqualityCoversEveryMember)
{
    const auto base = decodeJSON<KestraneProject>(fullProjectJSON());
    EXPECT_EQ(base, decodeJSON<KestraneProject>(fullProjectJSON()));

    // Each change starts again from the base, so a difference comes from one member alone. One
    // second in updatedAt is enough to make two projects unequal.
    auto changed = base;
    changed.updatedAt = "2025-03-14T09:26:54Z";
    EXPECT_NE(base, changed);

    changed = base;
    changed.archivedAt.reset();
    EXPECT_NE(base, changed);

    changed = base;
    changed.viewerRole = QString();
    EXPECT_NE(base, changed) << "an empty role is not the same as no role";
}

TEST(ProjectRecords, BrokenProjectMakesThePageUnreadable)
{
    struct Case {
        const char* name;
        std::function<void(Json&)> breakIt;
    };
    // Each entry damages one member of a valid project. Numbers and flags are not converted from
    // text, and 2.5 is not cut down to 2. An optional member may be missing or null, but a value
    // of the wrong type is still an error.
    const std::vector<Case> cases{
        {"missing canManage", [](Json& p) { p.erase("canManage"); }},
        {"null name", [](Json& p) { p["name"] = nullptr; }},
        {"memberCount as text", [](Json& p) { p["memberCount"] = "2"; }},
        {"memberCount with a fraction", [](Json& p) { p["memberCount"] = 2.5; }},
        {"canManage as text", [](Json& p) { p["canManage"] = "true"; }},
        {"addressText as a number", [](Json& p) { p["addressText"] = 7; }},
    };
    for (const auto& c : cases) {
        Json broken = fullProjectJSON();
        c.breakIt(broken);
        // The broken project comes second, after a good one. The decode must throw and not return
        // a page with the first project only, which would hide the loss from the caller.
        Json page = {{"projects", Json::array({fullProjectJSON(), broken})}, {"totalCount", 2}, {"hasMore", false}};
        EXPECT_THROW(decodeJSON<ProjectListResponse>(page), JSONDecodingError) << c.name;
    }
}

TEST(ProjectRecords, ListPagesNeedTheirPagingMembers)
{
    // An empty page is valid as long as its list is present. The cursor may be left out.
    const auto empty = decodeJSONBytes<ProjectListResponse>(R"({"projects":[],"totalCount":0,"hasMore":false})");
    EXPECT_TRUE(empty.items.empty());
    EXPECT_FALSE(empty.cursor);
    EXPECT_FALSE(empty.hasMore);

    const auto nullCursor =
        decodeJSONBytes<ProjectListResponse>(R"({"projects":[],"cursor":null,"totalCount":5,"hasMore":true})");
    EXPECT_FALSE(nullCursor.cursor);
    // The total is taken as sent and is not compared with the list: 5 is accepted beside no items.
    EXPECT_EQ(nullCursor.totalCount, 5);

    // The three bodies lack totalCount, projects and hasMore in turn. None of them has a default,
    // so a missing hasMore is not read as the last page.
    EXPECT_THROW(decodeJSONBytes<ProjectListResponse>(R"({"projects":[],"hasMore":false})"), JSONDecodingError);
    EXPECT_THROW(decodeJSONBytes<ProjectListResponse>(R"({"totalCount":0,"hasMore":false})"), JSONDecodingError);
    EXPECT_THROW(decodeJSONBytes<ProjectListResponse>(R"({"projects":[],"totalCount":0})"), JSONDecodingError);

    const auto members = decodeJSONBytes<ProjectMemberListResponse>(
        R"({"members":[{"userId":"u1","name":"Ann","email":"ann@example.com","role":"owner","addedAt":"2025-01-01T00:00:00Z"}],)"
        R"("cursor":"next","totalCount":2,"hasMore":true})");
    // Asserted, because the next line reads the first element.
    ASSERT_EQ(members.items.size(), 1u);
    EXPECT_EQ(members.items[0].id(), "u1");
    EXPECT_EQ(members.cursor, QString("next"));
    // A member without an email makes its page unreadable.
    EXPECT_THROW(decodeJSONBytes<ProjectMemberListResponse>(
                     R"({"members":[{"userId":"u1","name":"Ann","role":"owner","addedAt":"x"}],"totalCount":1,"hasMore":false})"),
                 JSONDecodingError);
}

TEST(ProjectRecords, RequestBodiesWriteExactlyTheirKeys)
{
    // No address leaves the key out, while an empty address is written as an empty string. The two
    // are different requests, so neither may be turned into the other.
    EXPECT_EQ(encodeJSONBytes(CreateProjectRequest{"Harbour", std::nullopt}), R"({"name":"Harbour"})");
    EXPECT_EQ(encodeJSONBytes(CreateProjectRequest{"Harbour", QString("")}), R"({"name":"Harbour","addressText":""})");
    // Keys follow this fixed order, and the initialiser takes its values in the same one.
    EXPECT_EQ(encodeJSONBytes(LinkProjectArtifactRequest{true, "a1"}), R"({"useProjectPreferences":true,"artifactId":"a1"})");
}

TEST(ProjectRecords, AnswersOfCreateLinkAndUnlink)
{
    Json wrapped = {{"project", fullProjectJSON()}};
    EXPECT_EQ(decodeJSON<ProjectWrappedResponse>(wrapped).project, decodeJSON<KestraneProject>(fullProjectJSON()));
    // The project must sit under "project"; bare project members at the top level are not accepted
    // in its place.
    EXPECT_THROW(decodeJSONBytes<ProjectWrappedResponse>(R"({"projectId":"p1"})"), JSONDecodingError);

    const auto link = decodeJSONBytes<ProjectArtifactLinkResponse>(
        R"({"link":{"projectId":"p1","artifactId":"a1","source":"manual","linkedAt":"2025-01-01T00:00:00Z"}})");
    EXPECT_EQ(link.link.source, "manual");
    // Same link without linkedAt, which is therefore required.
    EXPECT_THROW(decodeJSONBytes<ProjectArtifactLinkResponse>(R"({"link":{"projectId":"p1","artifactId":"a1","source":"manual"}})"),
                 JSONDecodingError);

    const auto unlinked = decodeJSONBytes<UnlinkProjectArtifactResponse>(R"({"success":false,"projectId":"p1","artifactId":"a1"})");
    // A false success is ordinary data and decodes without an error, so callers have to look at
    // the flag themselves. Only a missing flag throws.
    EXPECT_FALSE(unlinked.success);
    EXPECT_THROW(decodeJSONBytes<UnlinkProjectArtifactResponse>(R"({"projectId":"p1","artifactId":"a1"})"), JSONDecodingError);
}

TEST(ProjectRecords, OrganizationSelectionNeedsOnlyTheUnavailableFlag)
{
    // No active project is a normal state and needs no key. The flag must be sent even when it is
    // false.
    const auto none = decodeJSONBytes<ProjectOrganizationSelection>(R"({"activeProjectUnavailable":false})");
    EXPECT_FALSE(none.activeProjectId);
    EXPECT_FALSE(none.activeProjectUnavailable);

    const auto chosen = decodeJSONBytes<ProjectOrganizationSelection>(R"({"activeProjectId":"p1","activeProjectUnavailable":true})");
    // The id is kept although the project is flagged unavailable; the two members are read
    // independently.
    EXPECT_EQ(chosen.activeProjectId, QString("p1"));
    EXPECT_TRUE(chosen.activeProjectUnavailable);

    EXPECT_THROW(decodeJSONBytes<ProjectOrganizationSelection>(R"({"activeProjectId":"p1"})"), JSONDecodingError);
}

TEST(ProjectRecords, ArtifactAndTaskPagesFailOnOneUnreadableElement)
{
    Json artifacts = {{"artifacts", Json::array({KestraneMacTests::minimalArtifactJSON()})}, {"totalCount", 1}, {"hasMore", false}};
    const auto page = decodeJSON<ProjectArtifactListResponse>(artifacts);
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_EQ(page.items[0].artifactId, "a1");
    // The same page decoded a moment ago with its good artifact, so the added one without a status
    // is what makes it throw.
    Json brokenArtifact = KestraneMacTests::minimalArtifactJSON();
    brokenArtifact.erase("status");
    artifacts["artifacts"].push_back(brokenArtifact);
    EXPECT_THROW(decodeJSON<ProjectArtifactListResponse>(artifacts), JSONDecodingError);

    // The stamps "c" and "u" are accepted here as well, so tasks also hold them as plain text.
    const Json task = Json::parse(R"({"taskId":"t1","title":"Call","completed":false,"createdAt":"c","updatedAt":"u"})");
    Json tasks = {{"tasks", Json::array({task})}, {"cursor", "2"}, {"totalCount", 3}, {"hasMore", true}};
    const auto taskPage = decodeJSON<ProjectTaskListResponse>(tasks);
    ASSERT_EQ(taskPage.items.size(), 1u);
    EXPECT_EQ(taskPage.cursor, QString("2"));
    Json brokenTask = task;
    // A flag sent as text is not converted, and this single task spoils the page that was readable
    // before.
    brokenTask["completed"] = "true";
    tasks["tasks"].push_back(brokenTask);
    EXPECT_THROW(decodeJSON<ProjectTaskListResponse>(tasks), JSONDecodingError);
}
