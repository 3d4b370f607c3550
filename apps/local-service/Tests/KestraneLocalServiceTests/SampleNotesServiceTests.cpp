// The sample notes a new account starts with when the service is asked for
// them, and the control that sets a library document's indexing state.
#include "LocalServiceTestClient.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <algorithm>
#include <map>

using namespace KestraneLocalServiceTests;
using KestraneFoundation::Json;

namespace {

class SampleNotesServiceTest : public LocalServiceTest {
protected:
    SampleNotesServiceTest() { withSampleNotes = true; }

    // The account's artifacts by type.
    std::map<std::string, Json> artifactsByType()
    {
        const auto listed = client().get(QStringLiteral("/api/v3/artifacts?limit=100"));
        EXPECT_EQ(listed.status, 200);
        std::map<std::string, Json> byType;
        for (const Json& artifact : listed.json["artifacts"])
            byType[artifact["type"].get<std::string>()] = artifact;
        return byType;
    }
    QString idOf(const Json& artifact) { return QString::fromStdString(artifact["artifactId"].get<std::string>()); }
};

} // namespace

TEST_F(SampleNotesServiceTest, ANewAccountFindsAProcessedNoteOthersADoneTaskAndADocument)
{
    auto byType = artifactsByType();
    ASSERT_EQ(byType.size(), 4u);
    for (const char* type : {"audio_recording", "note", "call_recording", "document"}) {
        ASSERT_TRUE(byType.count(type)) << type;
        EXPECT_EQ(byType[type]["status"], "ready") << type;
    }

    // The processed recording: summary, transcript, tasks, people, its
    // recording and a photo, all readable.
    const Json walk = byType["audio_recording"];
    EXPECT_FALSE(walk["processing"]["summary"].get<std::string>().empty());
    EXPECT_FALSE(walk["processing"]["transcript"].get<std::string>().empty());
    ASSERT_EQ(walk["processing"]["extractedTasks"].size(), 2u);
    const auto recording = client().getAbsolute(QUrl(QString::fromStdString(walk["viewUrl"].get<std::string>())));
    ASSERT_EQ(recording.status, 200);
    EXPECT_TRUE(recording.body.startsWith("RIFF"));
    EXPECT_EQ(recording.body.size(), walk["fileSize"].get<qint64>());
    const auto detail = client().get(QStringLiteral("/api/v3/artifacts/") + idOf(walk));
    ASSERT_EQ(detail.status, 200);
    ASSERT_EQ(detail.json["people"].size(), 2u);
    ASSERT_EQ(detail.json["media"].size(), 1u);
    EXPECT_EQ(detail.json["media"][0]["type"], "photo");
    const auto photo = client().getAbsolute(QUrl(QString::fromStdString(detail.json["media"][0]["viewUrl"].get<std::string>())));
    ASSERT_EQ(photo.status, 200);
    EXPECT_TRUE(photo.body.startsWith("\x89PNG"));

    EXPECT_EQ(byType["call_recording"]["contactName"], "Priya Raman");
    EXPECT_EQ(byType["document"]["searchReady"], true);

    // Its tasks are the account's, linked to it, beside the open ones and the done one.
    const auto tasks = client().get(QStringLiteral("/api/v3/tasks?limit=100"));
    ASSERT_EQ(tasks.status, 200);
    ASSERT_EQ(tasks.json["tasks"].size(), 5u);
    const auto done = std::count_if(tasks.json["tasks"].begin(), tasks.json["tasks"].end(),
                                    [](const Json& task) { return task["completed"] == true; });
    EXPECT_EQ(done, 1);
    EXPECT_EQ(client().get(QStringLiteral("/api/v3/tasks?limit=100&artifactId=") + idOf(walk)).json["tasks"].size(), 2u);

    // Once only.
    ASSERT_EQ(client().get(QStringLiteral("/api/v3/users/me")).status, 200);
    EXPECT_EQ(artifactsByType().size(), 4u);
    EXPECT_EQ(client().get(QStringLiteral("/api/v3/tasks?limit=100")).json["tasks"].size(), 5u);

    // A first sign-in whose list of notes arrives before anything of the account.
    const auto ben = client().send("POST", QStringLiteral("/api/auth/login"),
                                   {{"username", "ben@example.com"}, {"password", "ben-password"}}, QString());
    ASSERT_EQ(ben.status, 200);
    client().setToken(QString::fromStdString(ben.json["token"].get<std::string>()));
    EXPECT_EQ(artifactsByType().size(), 4u);
}

TEST_F(SampleNotesServiceTest, TheSearchStateControlSetsKeepsAndClearsTheIndexingFields)
{
    const QString document = idOf(artifactsByType()["document"]);
    const QString path = QStringLiteral("/__local/artifacts/") + document + QStringLiteral("/search-state");
    const std::string user = userId().toStdString();
    const struct {
        const char* name;
        Json body;
        int status;
        Json searchReady; // null: absent
        Json quellisSyncStatus;
    } steps[] = {
        {"both set", Json{{"userId", user}, {"searchReady", false}, {"quellisSyncStatus", "ERROR"}}, 200, false, "ERROR"},
        {"one left out is kept", Json{{"userId", user}, {"quellisSyncStatus", "indexing"}}, 200, false, "indexing"},
        {"null removes", Json{{"userId", user}, {"searchReady", nullptr}}, 200, nullptr, "indexing"},
        {"a text for the flag", Json{{"userId", user}, {"searchReady", "yes"}}, 400, nullptr, "indexing"},
        {"a number for the status", Json{{"userId", user}, {"quellisSyncStatus", 3}}, 400, nullptr, "indexing"},
        {"another account's document", Json{{"userId", "user-ben"}, {"searchReady", true}}, 404, nullptr, "indexing"},
        {"no account", Json{{"searchReady", true}}, 400, nullptr, "indexing"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(client().post(path, step.body).status, step.status);
        const auto read = client().get(QStringLiteral("/api/v3/artifacts/") + document);
        ASSERT_EQ(read.status, 200);
        const Json& artifact = read.json["artifact"];
        EXPECT_EQ(artifact.contains("searchReady") ? artifact["searchReady"] : Json(nullptr), step.searchReady);
        EXPECT_EQ(artifact.contains("quellisSyncStatus") ? artifact["quellisSyncStatus"] : Json(nullptr),
                  step.quellisSyncStatus);
    }
    EXPECT_EQ(client().post(QStringLiteral("/__local/artifacts/nope/search-state"), Json{{"userId", user}}).status, 404);
}
