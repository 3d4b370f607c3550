// The sample notes a new account starts with when the service is asked for
// them, and the control that sets a library document's indexing state.
#include "LocalServiceTestClient.h"

#include <KestraneFoundation/UUIDText.h>

#include <gtest/gtest.h>

#include <QUrl>

#include <algorithm>
#include <map>

using namespace KestraneLocalServiceTests;
using KestraneFoundation::Json;

namespace {

// The flag is set in the constructor because GoogleTest builds a new fixture for each test and
// runs its constructor before SetUp and the test body.
class SampleNotesServiceTest : public LocalServiceTest {
protected:
    SampleNotesServiceTest() { withSampleNotes = true; }

    // The account's artifacts by type.
    std::map<std::string, Json> artifactsByType()
    {
        // The result is keyed by type, so a second artifact of a type replaces the first and the
        // map's size counts types, not artifacts.
        const auto listed = client().get(QStringLiteral("/api/v3/artifacts?limit=100"));
        // A helper that returns a value can't use ASSERT, which returns void, so a bad status is
        // recorded here and the test goes on.
        EXPECT_EQ(listed.status, 200);
        std::map<std::string, Json> byType;
        for (const Json& artifact : listed.json["artifacts"])
            byType[artifact["type"].get<std::string>()] = artifact;
        return byType;
    }
    // The JSON library throws when artifactId is not a string, so a malformed answer ends the test
    // here instead of producing a wrong path.
    QString idOf(const Json& artifact) { return QString::fromStdString(artifact["artifactId"].get<std::string>()); }
};

} // namespace

TEST_F(SampleNotesServiceTest, ANewAccountFindsAProcessedNoteOthersADoneTaskAndADocument)
{
    // The map is kept non-const because the lookups below use operator[], which inserts a null
    // entry for a type that is not there.
    auto byType = artifactsByType();
    ASSERT_EQ(byType.size(), 4u);
    for (const char* type : {"audio_recording", "note", "call_recording", "document"}) {
        // The presence check comes before any operator[] lookup, which would itself add the
        // missing type and hide its absence.
        ASSERT_TRUE(byType.count(type)) << type;
        EXPECT_EQ(byType[type]["status"], "ready") << type;
    }

    // The processed recording: summary, transcript, tasks, people, its
    // recording and a photo, all readable.
    const Json walk = byType["audio_recording"];
    EXPECT_FALSE(walk["processing"]["summary"].get<std::string>().empty());
    EXPECT_FALSE(walk["processing"]["transcript"].get<std::string>().empty());
    ASSERT_EQ(walk["processing"]["extractedTasks"].size(), 2u);
    // viewUrl is a full address, so it is fetched as it stands; the other requests give a path
    // that the client completes.
    const auto recording = client().getAbsolute(QUrl(QString::fromStdString(walk["viewUrl"].get<std::string>())));
    ASSERT_EQ(recording.status, 200);
    // RIFF is the four-byte mark a WAV file opens with, so this shows that audio came back and not
    // an error page with status 200.
    EXPECT_TRUE(recording.body.startsWith("RIFF"));
    // The length served must equal the fileSize the list announced, which ties the stored bytes to
    // the artifact's own record.
    EXPECT_EQ(recording.body.size(), walk["fileSize"].get<qint64>());
    const auto detail = client().get(QStringLiteral("/api/v3/artifacts/") + idOf(walk));
    ASSERT_EQ(detail.status, 200);
    // People and media are read from the single-artifact answer, not from the list entry held in
    // walk. The counts are asserted because media[0] is indexed next.
    ASSERT_EQ(detail.json["people"].size(), 2u);
    ASSERT_EQ(detail.json["media"].size(), 1u);
    EXPECT_EQ(detail.json["media"][0]["type"], "photo");
    const auto photo = client().getAbsolute(QUrl(QString::fromStdString(detail.json["media"][0]["viewUrl"].get<std::string>())));
    ASSERT_EQ(photo.status, 200);
    // These are the first four bytes of the PNG signature. The hex escape ends after 89 because P
    // is not a hex digit.
    EXPECT_TRUE(photo.body.startsWith("\x89PNG"));

    EXPECT_EQ(byType["call_recording"]["contactName"], "Priya Raman");
    EXPECT_EQ(byType["document"]["searchReady"], true);

    // Its tasks are the account's, linked to it, beside the open ones and the done one.
    const auto tasks = client().get(QStringLiteral("/api/v3/tasks?limit=100"));
    ASSERT_EQ(tasks.status, 200);
    // Five is the walk's two extracted tasks plus three that belong elsewhere; the filter by
    // artifactId below must return just those two.
    ASSERT_EQ(tasks.json["tasks"].size(), 5u);
    const auto done = std::count_if(tasks.json["tasks"].begin(), tasks.json["tasks"].end(),
                                    [](const Json& task) { return task["completed"] == true; });
    // The count covers the whole account, so seeding a second completed task, for the walk or
    // outside it, breaks this line.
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
    // From here on the client acts as the second account. Its first request after signing in is
    // the artifact list, so the notes must already be there when that list is answered.
    client().setToken(QString::fromStdString(ben.json["token"].get<std::string>()));
    EXPECT_EQ(artifactsByType().size(), 4u);
}

TEST_F(SampleNotesServiceTest, TheSearchStateControlSetsKeepsAndClearsTheIndexingFields)
{
    // Only the id is kept; each step below reads the document afresh to see what the control
    // changed.
    const QString document = idOf(artifactsByType()["document"]);
    const QString path = QStringLiteral("/__local/artifacts/") + document + QStringLiteral("/search-state");
    const std::string user = userId().toStdString();
    // The steps run in order against one document, and each row states what is stored after it.
    // The second row leaves out searchReady and still expects the false set by the first, so
    // moving or adding a row changes what the later ones must expect.
    const struct {
        const char* name;
        Json body;
        // The last four rows are refused, with 400 or 404, and repeat the values left by the
        // third: a refused request must change nothing, not even in part.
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
        // The trace adds the row's name to any failure inside the loop, which would otherwise
        // report the same source line for all seven rows.
        SCOPED_TRACE(step.name);
        EXPECT_EQ(client().post(path, step.body).status, step.status);
        // The state is read back through the ordinary artifact route, so the check covers what a
        // client sees and not just the control's own reply.
        const auto read = client().get(QStringLiteral("/api/v3/artifacts/") + document);
        ASSERT_EQ(read.status, 200);
        const Json& artifact = read.json["artifact"];
        // A missing key and an explicit null both compare as null here. The contains test comes
        // first because operator[] on a const Json must not be given a key that is absent.
        EXPECT_EQ(artifact.contains("searchReady") ? artifact["searchReady"] : Json(nullptr), step.searchReady);
        EXPECT_EQ(artifact.contains("quellisSyncStatus") ? artifact["quellisSyncStatus"] : Json(nullptr),
                  step.quellisSyncStatus);
    }
    // The account is valid and no field is sent, so the unknown id is the only thing left to
    // refuse.
    EXPECT_EQ(client().post(QStringLiteral("/__local/artifacts/nope/search-state"), Json{{"userId", user}}).status, 404);
}

namespace {

// The texts of a document's items, section by section: "Section/Item: text".
QStringList sampleDocumentLines(const Json& document)
{
    QStringList lines;
    for (const Json& section : document["sections"]) {
        for (const Json& item : section["items"]) {
            // An item without a value gets an empty object here, so the lookup of data below finds
            // nothing and the item is passed over.
            const Json value = item.value("value", Json::object());
            // Only text counts. A checkbox item, whose data is true or false, gives no line, so
            // the size of the result is the number of text items and not of all items. The object
            // test must come first, as value() throws on other JSON types.
            if (value.is_object() && value.value("data", Json()).is_string())
                lines << QString::fromStdString(section["title"].get<std::string>() + "/" + item["title"].get<std::string>() + ": "
                                                + value["data"].get<std::string>());
        }
    }
    return lines;
}

} // namespace

TEST_F(SampleNotesServiceTest, EverySampleNoteHasItsLifecycleStepsAndTheWalkItsSourcesAndRecording)
{
    // The map is read once and used to the end; the deletion further down does not alter it, so
    // the ids in it stay usable.
    auto byType = artifactsByType();
    // Every note, whichever way it was made, answers the steps its page reads.
    for (const auto& [type, artifact] : byType) {
        SCOPED_TRACE(type);
        const QString base = QStringLiteral("/api/v4/artifacts/") + idOf(artifact);
        const auto inputs = client().get(base + QStringLiteral("/inputs"));
        ASSERT_EQ(inputs.status, 200);
        // The answer must name the artifact that was asked about, so a route that returned another
        // note's inputs would be noticed.
        EXPECT_EQ(inputs.json["artifactId"], artifact["artifactId"]);
        // These steps are checked for their status alone; what they contain is not examined here.
        for (const char* step : {"/action", "/destinations", "/publications", "/submissions"})
            EXPECT_EQ(client().get(base + QLatin1String(step)).status, 200) << step;
        // A note that was not made from other artifacts still answers with an inputs list, an
        // empty one. Only the walk has a source, checked after the loop.
        if (type != "audio_recording") {
            EXPECT_TRUE(inputs.json["inputs"].empty());
        }
    }
    // An unknown artifact is told apart from one without inputs: 404 here, an empty list with 200
    // above.
    EXPECT_EQ(client().get(QStringLiteral("/api/v4/artifacts/nope/inputs")).status, 404);

    // The walk was recorded as a capture: its source is the site plan, and
    // its one session plays its recording.
    const Json walk = byType["audio_recording"];
    const auto inputs = client().get(QStringLiteral("/api/v4/artifacts/") + idOf(walk) + QStringLiteral("/inputs")).json["inputs"];
    // The size is asserted, not just expected, because inputs[0] is read on the next lines.
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0]["sourceArtifactId"], byType["document"]["artifactId"]);
    EXPECT_EQ(inputs[0]["title"], "North yard site plan.txt");
    EXPECT_EQ(inputs[0]["active"], true);
    EXPECT_EQ(inputs[0]["accessible"], true);
    // The type is settled before the id is used, since the id is placed in capture paths from here
    // on.
    ASSERT_EQ(walk["sourceRef"]["type"], "capture");
    const QString capture = QString::fromStdString(walk["sourceRef"]["id"].get<std::string>());
    const auto sessions = client().get(QStringLiteral("/api/v4/captures/") + capture + QStringLiteral("/sessions"));
    ASSERT_EQ(sessions.status, 200);
    ASSERT_EQ(sessions.json.size(), 1u);
    EXPECT_EQ(sessions.json[0]["assemblyComplete"], true);
    // The session's length is in milliseconds, so the sample recording lasts two seconds.
    EXPECT_EQ(sessions.json[0]["durationMs"], 2000);
    // This route answers with JSON holding an address, not with the audio itself, so playing a
    // session takes two requests.
    const auto playback = client().get(QStringLiteral("/api/v4/captures/") + capture + QStringLiteral("/sessions/")
                                       + QString::fromStdString(sessions.json[0]["recordingSessionId"].get<std::string>())
                                       + QStringLiteral("/recording"));
    ASSERT_EQ(playback.status, 200);
    const auto audio = client().getAbsolute(QUrl(QString::fromStdString(playback.json["url"].get<std::string>())));
    EXPECT_EQ(audio.status, 200);
    // The session's playback is announced as MP4 audio, while the walk's viewUrl in the first test
    // gives bytes that open with RIFF. The two addresses are separate ways to the sound, and
    // neither check replaces the other.
    EXPECT_EQ(audio.header("content-type"), "audio/mp4");
    EXPECT_EQ(client().get(QStringLiteral("/api/v4/captures/") + capture + QStringLiteral("/guide")).status, 200);

    // The site plan, once deleted, is a source that can no longer be opened.
    ASSERT_EQ(client().send("DELETE", QStringLiteral("/api/v3/artifacts/") + idOf(byType["document"])).status, 200);
    const auto after = client().get(QStringLiteral("/api/v4/artifacts/") + idOf(walk) + QStringLiteral("/inputs")).json["inputs"];
    // The deleted source keeps its place in the list and only its accessible flag changes, so the
    // walk still shows what it was made from.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]["accessible"], false);
}

TEST_F(SampleNotesServiceTest, TheSampleNotesShowWhatWasSaidWrittenAndFiled)
{
    auto byType = artifactsByType();
    // Reads one document of a note by its role and returns its text lines. The type goes through
    // byType, so it must be one of the four seeded types.
    const auto document = [&](const char* type, const char* role) {
        const auto read = client().get(QStringLiteral("/api/v4/artifacts/") + idOf(byType[type]) + QStringLiteral("/documents/")
                                       + QLatin1String(role));
        EXPECT_EQ(read.status, 200) << type << " " << role;
        // The document may come wrapped in a document key or as the whole answer; both forms are
        // accepted.
        return sampleDocumentLines(read.json.contains("document") ? read.json["document"] : read.json);
    };

    // The call: its summary and what each side said, by speaker.
    const QStringList callOutput = document("call_recording", "output");
    EXPECT_TRUE(callOutput.contains(QStringLiteral(
        "Summary/Summary: Priya confirmed the crane for Monday and asked for the updated lift plan by Friday.")))
        << callOutput.join('\n').toStdString();
    // filter() matches part of a line, so this finds the opening words without the rest of the
    // sentence, and the count of one rules out a repeated line.
    EXPECT_TRUE(callOutput.filter(QStringLiteral("Transcript/Transcript: Priya: The crane is confirmed")).size() == 1)
        << callOutput.join('\n').toStdString();
    const QStringList callLines = document("call_recording", "live_notes");
    ASSERT_EQ(callLines.size(), 4);
    // In the live notes the item's title is the speaker, so the name stands before the colon. The
    // order matters too: index 0 is the first thing said.
    EXPECT_EQ(callLines[0], QStringLiteral("Notes/Priya: The crane is confirmed for Monday, first thing."));
    EXPECT_EQ(callLines[1], QStringLiteral("Notes/You: Good. Do you need anything else from us before then?"));

    // The library document's page holds its text; the written note's summary is more than its title.
    EXPECT_TRUE(document("document", "output").contains(QStringLiteral(
        "Text/Text: North yard site plan\n\nPour sequence: east bay, then west bay.\nPump position: gate 2. Washout: south-west corner.")));
    const QStringList note = document("note", "output");
    ASSERT_FALSE(note.isEmpty());
    // Only the start is compared, and only for the first text item, so the summary has to come
    // before any other text of the note.
    EXPECT_TRUE(note[0].startsWith(QStringLiteral("Summary/Summary: Everything Thursday's pour needs"))) << note[0].toStdString();

    // The walk is filed under the organisation's project, its tasks with it.
    const auto projects = client().get(QStringLiteral("/api/v3/projects")).json["projects"];
    // One project is required before projects[0] is read, and its id is then used for the two
    // project routes below.
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0]["name"], "North Yard Renovation");
    const QString project = QString::fromStdString(projects[0]["projectId"].get<std::string>());
    EXPECT_EQ(byType["audio_recording"]["primaryProjectId"], projects[0]["projectId"]);
    const auto filed = client().get(QStringLiteral("/api/v3/projects/") + project + QStringLiteral("/artifacts")).json["artifacts"];
    // Of the four sample notes only the walk is filed here; filing another one under the project
    // would make this fail.
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed[0]["artifactId"], byType["audio_recording"]["artifactId"]);
    EXPECT_EQ(client().get(QStringLiteral("/api/v3/projects/") + project + QStringLiteral("/tasks")).json["tasks"].size(), 2u);
}

// The walk's Output lists its two tasks as checkboxes. A task ticked through
// the task route is ticked in the document, at a new revision; a task item
// ticked in the document (or its tick undone) completes or reopens the task.
TEST_F(SampleNotesServiceTest, TheWalksTaskItemsAndItsTasksFollowEachOther)
{
    const QString walk = idOf(artifactsByType()["audio_recording"]);
    const QString outputPath = QStringLiteral("/api/v4/artifacts/") + walk + QStringLiteral("/documents/output");
    // Finds a task's checkbox by its stable key, the word task, a slash and the task's id. It
    // returns a null Json when there is none, which is why the first use below checks is_object().
    const auto taskItem = [&](const Json& document, const QString& taskID) -> Json {
        for (const Json& section : document["sections"])
            for (const Json& item : section["items"])
                if (item["stableKey"] == ("task/" + taskID).toStdString())
                    return item;
        return Json();
    };
    // Asks the task route anew at each call, so it gives the state after the latest change and not
    // one remembered from before.
    const auto completed = [&](const QString& taskID) {
        const Json tasks = client().get(QStringLiteral("/api/v3/tasks?limit=100")).json["tasks"];
        for (const Json& task : tasks)
            if (task["taskId"] == taskID.toStdString())
                return task["completed"].get<bool>();
        // Without this failure a task missing from the list would look like an open one and
        // satisfy the EXPECT_FALSE checks below.
        ADD_FAILURE() << "no task " << taskID.toStdString();
        return false;
    };
    const auto walkTasks = client().get(QStringLiteral("/api/v3/tasks?limit=100&artifactId=") + walk).json["tasks"];
    ASSERT_EQ(walkTasks.size(), 2u);
    const QString first = QString::fromStdString(walkTasks[0]["taskId"].get<std::string>());
    const QString second = QString::fromStdString(walkTasks[1]["taskId"].get<std::string>());

    // The snapshots before and ticked are compared later on, so each is kept as its own copy of
    // the document.
    const Json before = client().get(outputPath).json;
    ASSERT_TRUE(taskItem(before, first).is_object());
    EXPECT_EQ(taskItem(before, first)["value"]["data"], false);

    ASSERT_EQ(client().send("PATCH", QStringLiteral("/api/v3/tasks/") + first, {{"completed", true}}).status, 200);
    const Json ticked = client().get(outputPath).json;
    EXPECT_EQ(taskItem(ticked, first)["value"], (Json{{"state", "answered"}, {"data", true}}));
    // One tick raises two counters by one: the item's valueRevision and the document's revision.
    // If they stood at 3 and 8, they must now be 4 and 9.
    EXPECT_EQ(taskItem(ticked, first)["valueRevision"], taskItem(before, first)["valueRevision"].get<std::int64_t>() + 1);
    EXPECT_EQ(ticked["revision"], before["revision"].get<std::int64_t>() + 1);
    // The whole item is compared, its valueRevision included, so ticking one task must leave the
    // other untouched.
    EXPECT_EQ(taskItem(ticked, second), taskItem(before, second));
    // The same completion again, or a change of the assignee only: no new revision.
    ASSERT_EQ(client().send("PATCH", QStringLiteral("/api/v3/tasks/") + first, {{"completed", true}}).status, 200);
    ASSERT_EQ(client().send("PATCH", QStringLiteral("/api/v3/tasks/") + first, {{"assigneePersonId", nullptr}}).status, 200);
    EXPECT_EQ(client().get(outputPath).json["revision"], ticked["revision"]);
    // Reopening through the task route clears the checkbox as well, and leaves the first task open
    // for the check at the end.
    ASSERT_EQ(client().send("PATCH", QStringLiteral("/api/v3/tasks/") + first, {{"completed", false}}).status, 200);
    EXPECT_EQ(taskItem(client().get(outputPath).json, first)["value"]["data"], false);

    // Ticked in the document: the task is done; the tick undone: open again.
    const Json item = taskItem(ticked, second);
    // The operation's id is kept because the undo request below names the edit by it.
    const std::string operation = KestraneFoundation::upperUUIDString(KestraneFoundation::makeUUID()).toStdString();
    const auto edited = client().post(outputPath + QStringLiteral("/mutations"),
                                      Json{{"operationId", operation},
                                           {"changes", Json::array({Json{{"kind", "set_value"},
                                                                         {"itemId", item["id"]},
                                                                         {"expectedValueRevision", item["valueRevision"]},
                                                                         {"value", {{"state", "answered"}, {"data", true}}}}})}});
    ASSERT_EQ(edited.status, 200) << edited.body.toStdString();
    // The disposition is checked besides the status, so the test relies on the edit having been
    // accepted and not merely answered.
    ASSERT_EQ(edited.json["disposition"], "accepted");
    EXPECT_TRUE(completed(second));
    // The first task was reopened above and must stay open: the edit completes only the task whose
    // item it names.
    EXPECT_FALSE(completed(first));
    // The path names the operation to undo, while the body carries a fresh id, since the undo is
    // an operation of its own.
    const auto undone = client().post(outputPath + QStringLiteral("/mutations/") + QString::fromStdString(operation)
                                          + QStringLiteral("/undo"),
                                      Json{{"operationId", KestraneFoundation::upperUUIDString(KestraneFoundation::makeUUID()).toStdString()}});
    ASSERT_EQ(undone.status, 200) << undone.body.toStdString();
    EXPECT_FALSE(completed(second));
}

// The run command starts the service on a new port each time: the walk's
// photo is served at the port the service listens on now, also for a data
// folder whose rows still hold the address of an earlier start.
TEST_F(SampleNotesServiceTest, TheWalksPhotoIsServedOnThePortOfEachStart)
{
    const QString walkID = idOf(artifactsByType()["audio_recording"]);
    // The address is fetched at each call and never stored across a restart, as its port belongs
    // to the running start.
    const auto photoAddress = [&] {
        const auto detail = client().get(QStringLiteral("/api/v3/artifacts/") + walkID);
        EXPECT_EQ(detail.status, 200);
        return QUrl(QString::fromStdString(detail.json["media"][0]["viewUrl"].get<std::string>()));
    };
    const auto expectServedHere = [&](const char* when) {
        SCOPED_TRACE(when);
        const QUrl photo = photoAddress();
        // Both ports are read at the time of the check, so after a restart the address is compared
        // with the new listener and not the previous one.
        EXPECT_EQ(photo.port(), service().port());
        const auto image = client().getAbsolute(photo);
        EXPECT_EQ(image.status, 200);
        EXPECT_TRUE(image.body.startsWith("\x89PNG"));
        // The change feed the client syncs from names it the same way.
        const auto changes = client().get(QStringLiteral("/api/v4/mobile/sync/changes?limit=500"));
        for (const Json& change : changes.json["changes"]) {
            // Entries for other artifacts, and those without data or a viewUrl, are passed over.
            // The contains tests guard the const lookups that follow them.
            if (change["entityId"] == walkID.toStdString() && change.contains("data") && change["data"].contains("viewUrl")) {
                EXPECT_EQ(QUrl(QString::fromStdString(change["data"]["viewUrl"].get<std::string>())).port(), service().port());
            }
        }
    };
    expectServedHere("at the first start");
    restartService();
    expectServedHere("after a restart");

    // A row an earlier build wrote holds a full address with that start's port.
    const QString path = photoAddress().path();
    // json_set replaces this one field and leaves the rest of the row's body alone. Port 9 stands
    // for an earlier start: an answer that repeated the stored address would fail the port check.
    service().database().run(QStringLiteral("UPDATE artifact_media SET body = json_set(body, '$.viewUrl', ?) WHERE artifact_id = ?"),
                             {QStringLiteral("http://127.0.0.1:9") + path, walkID});
    // The row is changed while the service runs, and the restart then makes it open a folder that
    // already holds the old form.
    restartService();
    expectServedHere("after a restart over an older folder");
    // The stored value must have become the path alone, without host or port. The port is
    // therefore joined when an answer is made, and the row stays right for later starts.
    EXPECT_EQ(service().database().scalar(QStringLiteral("SELECT json_extract(body, '$.viewUrl') FROM artifact_media WHERE artifact_id = ?"),
                                          {walkID})
                  ->toString(),
              path);
}
