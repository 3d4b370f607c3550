// The documents the service holds for every note: the sample site walk's,
// those of notes not made as living captures, and those a finished living
// capture gets from its live transcript, the user's notes and its photos.
#include "LocalServiceTestClient.h"

#include <KestraneLocalService/ArtifactStore.h>

#include <KestraneFoundation/UUIDText.h>

#include <gtest/gtest.h>

#include <QTest>

#include <map>
#include <set>

using namespace KestraneLocalServiceTests;
using KestraneFoundation::Json;

namespace {

// Makes a new id at each call, in capitals and as a std::string ready for a Json body. An id
// needed twice must be kept in a variable, as captureID is below.
std::string documentContentUUID() { return KestraneFoundation::upperUUIDString(KestraneFoundation::makeUUID()).toStdString(); }

// Every id of a document, which the client requires to be unique.
void documentContentIDs(const Json& value, std::multiset<std::string>& ids)
{
    // Anything under "locator" or "definition" is passed over, so an id repeated in there does not
    // count as a duplicate. A member named "id" that is not a string goes to the recursive call,
    // and a plain value ends the recursion.
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (key == "id" && member.is_string())
                ids.insert(member.get<std::string>());
            else if (key != "locator" && key != "definition")
                documentContentIDs(member, ids);
        }
    } else if (value.is_array()) {
        // The same multiset goes down through all levels, so two items in different sections that
        // share an id are still found.
        for (const Json& element : value)
            documentContentIDs(element, ids);
    }
}

// Base of the tests here. read fetches a document and checks the rules common to both roles, and
// the static helpers then take it apart by title, so a test states only what is particular to its
// own note.
class ArtifactDocumentContentTest : public LocalServiceTest {
protected:
    // Role serves both as the last part of the path and as the value the document must name. The
    // checks are EXPECTs, so a broken rule is reported and the test goes on with the document.
    // Some tests call this for its checks alone and drop the result.
    Json read(const QString& artifactID, const char* role)
    {
        const ServiceReply reply = client().get(QStringLiteral("/api/v4/artifacts/%1/documents/%2").arg(artifactID, QLatin1String(role)));
        EXPECT_EQ(reply.status, 200) << role << " " << reply.body.toStdString();
        const Json& document = reply.json;
        // An error reply's body is handed back unchecked: it has no sections or ids for the checks
        // below to look at.
        if (reply.status != 200)
            return document;
        // The contract every snapshot keeps.
        EXPECT_EQ(document["schemaVersion"], 1);
        EXPECT_EQ(document["role"], role);
        EXPECT_EQ(document["artifactId"], artifactID.toStdString());
        std::multiset<std::string> ids;
        documentContentIDs(document, ids);
        // A multiset visits an id as often as it holds it, so one that occurs twice is reported
        // twice.
        for (const std::string& id : ids) {
            EXPECT_EQ(ids.count(id), 1u) << "duplicate id " << id;
            // Being unique is not enough: each collected id must also parse as a UUID, so a
            // readable name used as an id fails here.
            EXPECT_TRUE(KestraneFoundation::parseUUID(QString::fromStdString(id))) << id;
        }
        for (const Json& section : document["sections"]) {
            for (const Json& item : section["items"]) {
                EXPECT_TRUE(item["active"].get<bool>());
                // Only definitions of type "note" are held to this, and they need both members.
                // Other types, such as the "single_select" of the site walk, pass without them.
                if (item["definition"]["type"] == "note") {
                    EXPECT_TRUE(item["definition"].contains("format") && item["definition"].contains("maxLength"));
                }
            }
        }
        return document;
    }

    // Each item of a document by its title: its value's data.
    static std::map<std::string, Json> valuesByTitle(const Json& document)
    {
        // Titles share one map across all sections, so of two items with the same title only the
        // later value is left. Live notes title a line by its speaker, so there two lines of one
        // speaker would collapse into one.
        std::map<std::string, Json> values;
        for (const Json& section : document["sections"]) {
            for (const Json& item : section["items"])
                values[item["title"].get<std::string>()] = item["value"]["data"];
        }
        return values;
    }
    static std::vector<std::string> sectionTitles(const Json& document)
    {
        // Titles keep the document's order, so comparing with a list checks the order and number
        // of sections as well as their names.
        std::vector<std::string> titles;
        for (const Json& section : document["sections"])
            titles.push_back(section["title"].get<std::string>());
        return titles;
    }
    // The pointer leads into the document passed in, so that must be a named variable that
    // outlives it, not the result of a call. The first match wins, while valuesByTitle keeps the
    // last. Null means that no item has the title.
    static const Json* itemTitled(const Json& document, const std::string& title)
    {
        for (const Json& section : document["sections"]) {
            for (const Json& item : section["items"]) {
                if (item["title"] == title)
                    return &item;
            }
        }
        return nullptr;
    }

    std::map<std::string, Json> artifactsByType()
    {
        // One artifact is kept for each type, the last one listed. Asking the map with [] for a
        // type that was not listed gives a null Json, while at() throws.
        std::map<std::string, Json> byType;
        const ServiceReply listed = client().get(QStringLiteral("/api/v3/artifacts?limit=100"));
        for (const Json& artifact : listed.json["artifacts"])
            byType[artifact["type"].get<std::string>()] = artifact;
        return byType;
    }
    // Works on anything with "artifactId" at its top level: a listed artifact, or the reply that
    // creates a capture.
    static QString idOf(const Json& artifact) { return QString::fromStdString(artifact["artifactId"].get<std::string>()); }
};

class ArtifactDocumentContentSampleTest : public ArtifactDocumentContentTest {
protected:
    // GoogleTest builds the fixture before it runs SetUp and the test body, so the flag is already
    // set by then.
    ArtifactDocumentContentSampleTest() { withSampleNotes = true; }
};

} // namespace

TEST_F(ArtifactDocumentContentSampleTest, TheSiteWalkHasItsReportWithThePhotoAsEvidenceItsTasksAndItsLiveNotes)
{
    const Json walk = artifactsByType()["audio_recording"];
    const QString walkID = idOf(walk);
    const Json output = read(walkID, "output");
    // Form fields, summary and tasks come as sections of one document, so the single title map
    // below reaches all of them.
    EXPECT_EQ(sectionTitles(output), (std::vector<std::string>{"Summary", "Site walk", "Tasks"}));
    const auto values = valuesByTitle(output);
    EXPECT_EQ(values.at("Area"), "North yard");
    EXPECT_EQ(values.at("Formwork"), "needs-bracing");
    EXPECT_EQ(values.at("Rebar inspection booked"), false);
    // Compared with the artifact's own summary and not with fixed words, so the document and the
    // note cannot drift apart.
    EXPECT_EQ(values.at("Summary"), walk["processing"]["summary"]);

    // The photo cited is the walk's own, and the source it resolves to is a picture.
    const Json media = client().get(QStringLiteral("/api/v3/artifacts/") + walkID).json["media"][0];
    // Points into output, which must stay alive and unchanged while formwork is used.
    const Json* formwork = itemTitled(output, "Formwork");
    ASSERT_TRUE(formwork);
    EXPECT_EQ((*formwork)["definition"]["type"], "single_select");
    ASSERT_EQ((*formwork)["evidence"].size(), 1u);
    // The locator is posted back below just as it was served. This shows both that the document
    // cites the right photo and that the service can resolve its own citation.
    const Json& locator = (*formwork)["evidence"][0]["locator"];
    EXPECT_EQ(locator["sourceKind"], "media");
    EXPECT_EQ(locator["sourceId"], media["mediaId"]);
    EXPECT_EQ((*formwork)["evidence"][0]["sourceTitle"], "East formwork.png");
    const ServiceReply resolved = client().post(QStringLiteral("/api/v4/artifacts/%1/sources/resolve").arg(walkID), Json{{"locator", locator}});
    EXPECT_EQ(resolved.json["contentType"], "image/png");
    EXPECT_EQ(resolved.json["title"], "East formwork.png");
    EXPECT_FALSE(resolved.json.contains("text")) << "a photo has no text";

    // Its tasks are the account's tasks of the walk, unchecked.
    std::set<std::string> taskTitles;
    // A task is found by its title among the document's items, and false as its data means
    // unchecked. A task missing from the document makes at() throw, which fails the test.
    for (const Json& task : walk["processing"]["extractedTasks"]) {
        taskTitles.insert(task["title"].get<std::string>());
        EXPECT_EQ(values.at(task["title"].get<std::string>()), false);
    }
    // Without this count an empty task list would pass, as the loop above would then check
    // nothing. The set also makes it two different titles.
    EXPECT_EQ(taskTitles.size(), 2u);

    const Json liveNotes = read(walkID, "live_notes");
    // These two are ASSERTs because the lines after them index the first section and its items.
    ASSERT_EQ(liveNotes["sections"].size(), 1u);
    ASSERT_EQ(liveNotes["sections"][0]["items"].size(), 4u);
    EXPECT_EQ(liveNotes["sections"][0]["items"][0]["title"], "Dana");
    EXPECT_EQ(liveNotes["sections"][0]["items"][0]["value"]["data"], "The formwork on the east side still needs bracing.");

    // The account can place calls at once: its number is verified.
    const Json me = client().get(QStringLiteral("/api/v3/users/me")).json["user"];
    EXPECT_EQ(me["devicePhoneValidated"], true);
    // A missing number reads as an empty string and so fails the check instead of throwing.
    EXPECT_FALSE(me.value("devicePhoneNumber", std::string()).empty());
}

TEST_F(ArtifactDocumentContentSampleTest, NotesNotMadeAsLivingCapturesGetTheirSummaryAndTextKeptForEdits)
{
    auto byType = artifactsByType();
    const Json note = byType["note"];
    const Json call = byType["call_recording"];
    const Json library = byType["document"];

    // One kind of note with what its two documents must hold. The sections are given in order, and
    // liveNotes is the number of items in the single live notes section.
    struct Case {
        const char* name;
        Json artifact;
        std::vector<std::string> sections;
        std::string summary;
        // When it is empty the text check is skipped. All the cases below set it, each with a
        // different title.
        std::optional<std::pair<std::string, Json>> text; // item title and its data
        size_t liveNotes;
    };
    // The expected summary comes from the processing result for the written note and the call, but
    // from the description for the library document.
    const std::vector<Case> cases{
        {"a written note", note, {"Summary", "Notes"}, note["processing"]["summary"].get<std::string>(),
         std::pair{std::string("Notes"), note["content"]}, 3},
        // Its live notes are what each side said, as the call's were written.
        {"a call", call, {"Summary", "Transcript"}, call["processing"]["summary"].get<std::string>(),
         std::pair{std::string("Transcript"), call["processing"]["transcript"]}, 4},
        // A plain-text document of the library has its file's text.
        {"a library document", library, {"Summary", "Text"}, library["description"].get<std::string>(),
         std::pair{std::string("Text"), Json("North yard site plan\n\nPour sequence: east bay, then west bay.\n"
                                             "Pump position: gate 2. Washout: south-west corner.")},
         4},
    };
    for (const Case& c : cases) {
        // All cases share the same assertion lines, so the name in the trace is what tells which
        // one failed.
        SCOPED_TRACE(c.name);
        const Json output = read(idOf(c.artifact), "output");
        EXPECT_EQ(sectionTitles(output), c.sections);
        const auto values = valuesByTitle(output);
        EXPECT_EQ(values.at("Summary"), c.summary);
        if (c.text) {
            EXPECT_EQ(values.at(c.text->first), c.text->second);
        }
        // Nothing waits before this read, so the document must be complete when it is first
        // served.
        EXPECT_EQ(output["generation"]["status"], "caught_up");
        const Json liveNotes = read(idOf(c.artifact), "live_notes");
        // An ASSERT leaves the whole test and not just this case, so the cases after it would not
        // run.
        ASSERT_EQ(liveNotes["sections"].size(), 1u);
        EXPECT_EQ(liveNotes["sections"][0]["items"].size(), c.liveNotes);
        // The same document at every read.
        EXPECT_EQ(read(idOf(c.artifact), "output"), output);
    }

    // An edit of a served document is kept, at the next revision.
    const QString noteID = idOf(note);
    // Supplies the item id and value revision that the edit must name, and the document revision
    // to compare with afterwards.
    const Json before = read(noteID, "output");
    const Json* summary = itemTitled(before, "Summary");
    ASSERT_TRUE(summary);
    // The edit states the value revision it was based on, which belongs to the item and is
    // separate from the revision of the document. Taking both id and revision from the document
    // just read keeps the edit current.
    const ServiceReply edited = client().post(
        QStringLiteral("/api/v4/artifacts/%1/documents/output/mutations").arg(noteID),
        Json{{"operationId", documentContentUUID()},
             {"changes", Json::array({Json{{"kind", "set_value"},
                                           {"itemId", (*summary)["id"]},
                                           {"expectedValueRevision", (*summary)["valueRevision"]},
                                           {"value", {{"state", "answered"}, {"data", "Pump and cylinders are booked."}}}}})}});
    ASSERT_EQ(edited.status, 200) << edited.body.toStdString();
    EXPECT_EQ(edited.json["disposition"], "accepted");
    const Json after = read(noteID, "output");
    // Read afresh and not taken from the edit's reply: a service that rebuilt the document from
    // the note at each read would lose the edit here.
    EXPECT_EQ(valuesByTitle(after).at("Summary"), "Pump and cylinders are booked.");
    // Exactly one more: the edit counts as a single revision, and reading the document adds none.
    EXPECT_EQ(after["revision"], before["revision"].get<std::int64_t>() + 1);

    // No such note of the account: no document.
    EXPECT_EQ(client().get(QStringLiteral("/api/v4/artifacts/%1/documents/output")
                               .arg(KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID())))
                  .status,
              404);
}

// The note page asks a note's capture steps before its documents, and a
// note it opens at once is often still processing: neither may cost the note
// its documents, whether written, a call or an uploaded document.
TEST_F(ArtifactDocumentContentSampleTest, ANoteOpenedAsItsPageDoesHasItsDocumentsAfterItsStepsWhileProcessingAndOnceReady)
{
    auto byType = artifactsByType();
    const ServiceReply written = client().post(
        QStringLiteral("/api/v3/artifacts"),
        Json{{"type", "note"}, {"source", "desktop"}, {"title", "Pour day"}, {"content", "Formwork checked. Pour on Friday."},
             {"deferProcessing", false}, {"shouldSaveRecording", false}, {"tags", Json::array()}, {"titleSource", "user"}});
    ASSERT_EQ(written.status, 201) << written.body.toStdString();
    const Json fresh = written.json["artifact"];
    // The reply must still say "processing", or the loop below could not start with a note that is
    // not ready.
    ASSERT_EQ(fresh["status"], "processing");
    // The new note comes first so that it is opened as soon as possible after it was made, before
    // the requests for the others give it time to finish.
    const std::vector<std::pair<const char*, Json>> notes{{"a new written note", fresh},
                                                          {"the sample written note", byType["note"]},
                                                          {"the sample call", byType["call_recording"]},
                                                          {"the library document", byType["document"]}};
    for (const auto& [name, artifact] : notes) {
        SCOPED_TRACE(name);
        const QString base = QStringLiteral("/api/v4/artifacts/") + idOf(artifact);
        // These requests must stay ahead of the two reads below, since the order is what is
        // tested: asking for the steps first must not stop the documents from being served.
        for (const char* step : {"/inputs", "/action", "/destinations", "/publications"})
            EXPECT_EQ(client().get(base + QLatin1String(step)).status, 200) << step;
        read(idOf(artifact), "output");
        read(idOf(artifact), "live_notes");
    }

    // Once the new note is processed, it still opens, with its text.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client().get(QStringLiteral("/api/v3/artifacts/") + idOf(fresh)).json["artifact"]["status"] == "ready"; }, 10000));
    // The wait above runs the event loop while it polls, for at most 10 seconds. The documents
    // were already read once before it, so this second read covers the change to "ready" with
    // documents already served.
    const Json output = read(idOf(fresh), "output");
    EXPECT_EQ(valuesByTitle(output).at("Notes"), "Formwork checked. Pour on Friday.");
    read(idOf(fresh), "live_notes");
}

TEST_F(ArtifactDocumentContentSampleTest, TheSiteWalksLinkedNoteResolvesToTheDocumentsNameAndText)
{
    // The map is const, so types are looked up with at(), and one missing from the samples throws
    // at once instead of giving a null note.
    const auto notes = artifactsByType();
    const QString walkID = idOf(notes.at("audio_recording"));
    const Json plan = notes.at("document");
    const ServiceReply inputs = client().get(QStringLiteral("/api/v4/artifacts/%1/inputs").arg(walkID));
    ASSERT_EQ(inputs.status, 200) << inputs.body.toStdString();
    ASSERT_EQ(inputs.json["inputs"].size(), 1u);
    const Json& input = inputs.json["inputs"][0];
    // The two ids may be written in different case and still name the same note, so they are
    // compared without regard to it.
    EXPECT_EQ(QString::fromStdString(input["sourceArtifactId"].get<std::string>()).compare(idOf(plan), Qt::CaseInsensitive), 0);

    // The row of the linked note opens it as the client builds its locator:
    // the note's id in capitals, the input's revision and snapshot.
    const auto resolve = [&](const QString& sourceID) {
        // Only the source id changes from call to call. The revision and snapshot are those of the
        // one linked input, even when another note is asked for.
        const Json locator{{"sourceKind", "artifact_snapshot"}, {"sourceId", sourceID.toStdString()},
                           {"sourceRevision", input["sourceRevision"]}, {"snapshotId", input["snapshotId"]}};
        const ServiceReply resolved =
            client().post(QStringLiteral("/api/v4/artifacts/%1/sources/resolve").arg(walkID), Json{{"locator", locator}});
        EXPECT_EQ(resolved.status, 200) << resolved.body.toStdString();
        // The locator must come back exactly as sent. For the id in capitals this means the
        // service may not change its case in the answer.
        EXPECT_EQ(resolved.json["locator"], locator);
        return resolved.json;
    };
    const Json linked = resolve(idOf(plan).toUpper());
    EXPECT_EQ(linked["status"], "available");
    EXPECT_EQ(linked["title"], "North yard site plan.txt");
    EXPECT_EQ(linked["sourceType"], "document");
    // The source gives the file's text with its last line break, while the "Text" item of the
    // library document's output, in the test of the other notes, ends without it.
    EXPECT_EQ(linked["text"], "North yard site plan\n\nPour sequence: east bay, then west bay.\n"
                              "Pump position: gate 2. Washout: south-west corner.\n");
    EXPECT_FALSE(linked.contains("playbackUrl"));

    // A written note gives its own text; one the account does not have is unavailable.
    const Json checklist = notes.at("note");
    // Not an input of the walk, and its id is sent in the case it was listed in, unlike the linked
    // note's.
    const Json note = resolve(idOf(checklist));
    EXPECT_EQ(note["title"], "Concrete pour checklist");
    EXPECT_EQ(note["sourceType"], "note");
    EXPECT_EQ(note["text"], checklist["content"]);
    // A cited note that was deleted, or one never had, is gone: the answer
    // names no passing limitation (a "try again later"), so the client says
    // the source is unavailable.
    ASSERT_EQ(client().send("DELETE", QStringLiteral("/api/v3/artifacts/") + idOf(checklist)).status, 200);
    for (const QString& gone : {idOf(checklist), KestraneFoundation::upperUUIDString(KestraneFoundation::makeUUID())}) {
        // A source that is gone is still answered with 200, which resolve checks. Only the status
        // within the answer says that it is unavailable.
        const Json missing = resolve(gone);
        EXPECT_EQ(missing["status"], "unavailable");
        EXPECT_FALSE(missing.contains("limitation")) << missing.dump();
        EXPECT_FALSE(missing.contains("text"));
    }
}

// Takes one capture through its whole life: create it, begin a session, add transcript, note and
// photo, finish, then read. The order matters, as the session id is needed for the transcript, and
// the material must be there before the finish that turns it into documents.
TEST_F(ArtifactDocumentContentTest, AFinishedCaptureGetsItsDocumentsFromItsTranscriptTheUsersNotesAndItsPhotos)
{
    const std::string captureID = documentContentUUID();
    const ServiceReply created = client().post(QStringLiteral("/api/v4/captures"),
                                               Json{{"operationId", documentContentUUID()}, {"captureId", captureID}, {"title", "Gate 2 meeting"}});
    ASSERT_EQ(created.status, 200) << created.body.toStdString();
    const QString artifactID = idOf(created.json);
    // The capture is addressed by the id the client chose, its documents by the artifact id the
    // service returned.
    const QString capture = QStringLiteral("/api/v4/captures/") + QString::fromStdString(captureID);
    const ServiceReply begun = client().post(capture + QStringLiteral("/sessions"),
                                             Json{{"operationId", documentContentUUID()}, {"clientSessionId", "client-1"},
                                                  {"recordedAt", "2026-01-01T12:00:00Z"}});
    ASSERT_EQ(begun.status, 200) << begun.body.toStdString();
    // Names the session in the transcript's query, in the finish path and in the transcript
    // locators further down.
    const QString session = QString::fromStdString(begun.json["recordingSessionId"].get<std::string>());

    // While it records: the live transcript (out of order), a note of the
    // user's in its live notes and a photo.
    const Json segments = Json::array(
        {Json{{"segmentId", "s2"}, {"speakerLabel", "Speaker 1"}, {"startMs", 4000}, {"endMs", 8000},
              {"text", "The pump needs to move to gate 2."}},
         Json{{"segmentId", "s1"}, {"speakerLabel", "Me"}, {"startMs", 0}, {"endMs", 4000}, {"text", "Morning, all."}}});
    // Base revision 0 goes with the first transcript written for this session. The session id is
    // sent in lower case here, but as the service gave it in the finish path.
    const ServiceReply transcript = client().send(
        "PUT", QStringLiteral("/api/v3/artifacts/%1/live-meeting?recordingSessionId=%2").arg(artifactID, session.toLower()),
        Json{{"baseRevision", 0}, {"transcriptSegments", segments}}, std::nullopt, {{"Idempotency-Key", "transcript-1"}});
    ASSERT_EQ(transcript.status, 200) << transcript.body.toStdString();
    const ServiceReply noted = client().post(
        QStringLiteral("/api/v4/artifacts/%1/documents/live_notes/mutations").arg(artifactID),
        Json{{"operationId", documentContentUUID()},
             {"changes", Json::array({Json{{"kind", "add_note"}, {"itemId", documentContentUUID()}, {"title", "My note"},
                                           {"format", "plain_text"}, {"text", "I'll send the lift plan by Friday."}}})}});
    ASSERT_EQ(noted.status, 200) << noted.body.toStdString();
    // Put into the store directly and not uploaded, so there is no upload id to list when the
    // session is finished.
    KestraneLocalService::ArtifactStore(service()).addMedia(artifactID, KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID()),
                                                            QStringLiteral("Gate 2.jpg"), QStringLiteral("image/jpeg"), 10,
                                                            QStringLiteral("photo"), QStringLiteral("gate.bin"), 2000);
    // The output can be read before the finish and has no items yet. Its id and revision are kept
    // to show later that the same document was filled.
    const Json outputBefore = read(artifactID, "output");
    EXPECT_TRUE(valuesByTitle(outputBefore).empty()) << "nothing before the recording is processed";

    // The finish brings no segments of its own, so all the transcript text expected below comes
    // from the live transcript sent earlier.
    const ServiceReply finished = client().post(capture + QStringLiteral("/sessions/%1/finish").arg(session),
                                                Json{{"operationId", documentContentUUID()}, {"segments", Json::array()},
                                                     {"requiredMediaUploadIds", Json::array()}, {"durationMs", 65000}});
    ASSERT_EQ(finished.status, 200) << finished.body.toStdString();
    // The reply itself must report completion, which is why the documents are read next without a
    // wait.
    ASSERT_EQ(finished.json["finalizationPhase"], "completed");

    const Json output = read(artifactID, "output");
    EXPECT_EQ(output["id"], outputBefore["id"]) << "the capture's own document, written over";
    EXPECT_GT(output["revision"].get<std::int64_t>(), outputBefore["revision"].get<std::int64_t>());
    const auto values = valuesByTitle(output);
    // The duration sent was 65000 ms, which is 65 s and so 1:05. The opening words are those of
    // s1, which starts at 0, although s2 was sent first.
    EXPECT_EQ(values.at("Summary"), "Recorded for 1:05 with Me, Speaker 1. It opens: \u201cMorning, all.\u201d You wrote 1 note. "
                                    "1 photo was taken.");
    // One line per segment as "speaker: text", ordered by start time: s1 at 0, then s2 at 4000.
    EXPECT_EQ(values.at("Transcript"), "Me: Morning, all.\nSpeaker 1: The pump needs to move to gate 2.");
    EXPECT_EQ(values.at("Your notes"), "I'll send the lift plan by Friday.");
    // The sentence itself is the item's title, and false means it is not yet done. One comes from
    // the transcript and the other from the user's note.
    EXPECT_EQ(values.at("The pump needs to move to gate 2."), false) << "a follow-up said";
    EXPECT_EQ(values.at("I'll send the lift plan by Friday."), false) << "a follow-up written";
    EXPECT_EQ(values.at("Photos"), "Gate 2.jpg");
    const Json* photos = itemTitled(output, "Photos");
    ASSERT_EQ((*photos)["evidence"].size(), 1u);
    EXPECT_EQ((*photos)["evidence"][0]["mediaType"], "image/jpeg");

    // Live notes: a line per segment in time order, and the user's note as written.
    const Json liveNotes = read(artifactID, "live_notes");
    // Looking lines up by title works here because each speaker has a single segment.
    const auto lines = valuesByTitle(liveNotes);
    EXPECT_EQ(lines.at("Me"), "Morning, all.");
    EXPECT_EQ(lines.at("Speaker 1"), "The pump needs to move to gate 2.");
    EXPECT_EQ(lines.at("My note"), "I'll send the lift plan by Friday.");
    // The map is sorted by title and cannot show order, so the first item is checked by position.
    EXPECT_EQ(liveNotes["sections"][0]["items"][0]["title"], "Me");

    // A transcript source reads what was said in its span, and only that.
    const auto spoken = [&](std::optional<std::int64_t> start, std::optional<std::int64_t> end) {
        Json locator{{"sourceKind", "transcript"}, {"sourceId", session.toStdString()}, {"sourceRevision", 1},
                     {"recordingSessionId", session.toStdString()}};
        if (start)
            locator["startMs"] = *start;
        if (end)
            locator["endMs"] = *end;
        const ServiceReply resolved =
            client().post(QStringLiteral("/api/v4/artifacts/%1/sources/resolve").arg(artifactID), Json{{"locator", locator}});
        EXPECT_EQ(resolved.status, 200) << resolved.body.toStdString();
        EXPECT_EQ(resolved.json["contentType"], "audio/mp4");
        return resolved.json.value("text", std::string("(none)"));
    };
    // The span lies inside s2, which runs from 4000 to 8000, and the whole segment is returned,
    // not cut to the span.
    EXPECT_EQ(spoken(5000, 6000), "Speaker 1: The pump needs to move to gate 2.");
    // s2 starts at 4000, just where this span ends, so merely touching does not count as overlap.
    EXPECT_EQ(spoken(0, 4000), "Me: Morning, all.") << "a segment that ends where the span starts is not in it";
    EXPECT_EQ(spoken(std::nullopt, std::nullopt), "Me: Morning, all.\nSpeaker 1: The pump needs to move to gate 2.");
    // The last segment ends at 8000, so a span from 9000 meets none, and the reply must then leave
    // "text" out.
    EXPECT_EQ(spoken(9000, 12000), "(none)") << "nothing was said then";

    // Asking again about the finished session writes nothing more.
    ASSERT_EQ(client().get(capture + QStringLiteral("/sessions")).status, 200);
    // The revision is compared with that of the first read after the finish, so neither the
    // request for the sessions nor another read may write the document again.
    EXPECT_EQ(read(artifactID, "output")["revision"], output["revision"]);
}
