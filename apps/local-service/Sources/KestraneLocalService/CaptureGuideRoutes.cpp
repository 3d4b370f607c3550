/*
 * Serves each capture's guide, a JSON document of sections and items, over HTTP and pushes its
 * changes to open event streams. The routes find the account, check its access and then call one
 * shared service object. Edits and evaluations pass through a single path that looks for an
 * earlier receipt, changes the guide, raises its revision, stores guide and receipt, and then
 * sends the new snapshot to the capture's streams. Sources and audio are put together on request
 * from transcript, media and recording tables that are only read here. Guides, receipts and
 * settings live in the database, while the streams and the audio secret live in memory.
 */
#include <KestraneLocalService/CaptureControlRecords.h>
#include <KestraneLocalService/ArtifactStore.h>
#include <KestraneLocalService/LocalAuth.h>
#include <KestraneLocalService/LocalService.h>
#include <KestraneLocalService/RecordingMedia.h>

#include <KestraneFoundation/Hashing.h>
#include <KestraneFoundation/JSONCoding.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace KestraneLocalService {

using KestraneFoundation::Json;

namespace {

using Status = QHttpServerResponder::StatusCode;

// JSON strings are held as std::string, so Qt text passes through here as UTF-8.
std::string guideText(const QString& s) { return s.toStdString(); }

Json guideOption(const char* id, const char* label)
{
    return Json{{"id", id}, {"label", label}};
}

// Builds an unanswered evaluator item whose id is also its stable key. The starting counters
// matter to clients: the first answer to such an item must name definitionRevision 1 and
// expectedAnswerRevision 0, or respond refuses it as a conflict.
Json guideItem(const char* id, const char* kind, const char* title, Json component, std::int64_t position)
{
    Json item = Json::object();
    item["id"] = id;
    item["stableKey"] = id;
    item["kind"] = kind;
    item["origin"] = "evaluator";
    item["title"] = title;
    item["position"] = position;
    item["revision"] = 0;
    item["hidden"] = false;
    item["evidence"] = Json::array();
    item["component"] = std::move(component);
    item["definitionRevision"] = 1;
    item["answerRevision"] = 0;
    item["answered"] = false;
    item["answerChangedAfterSummary"] = false;
    item["unavailableSelections"] = Json::array();
    return item;
}

// Sections carry a revision of their own, starting at 0 and raised whenever an item in them is
// added or changed.
Json guideSection(const char* id, const char* title, const char* role, std::int64_t position, Json items)
{
    return Json{{"id", id},       {"stableKey", id}, {"title", title}, {"semanticRole", role},
                {"position", position}, {"revision", 0}, {"items", std::move(items)}};
}

// Every new capture's guide starts from this template.
Json guideTemplate(const QString& captureID, const QString& artifactID)
{
    // The type strings of these components are the ones respond branches on, so a new kind of
    // component needs a branch there before it can be answered.
    Json checkbox{{"type", "checkbox"}, {"checked", false}};
    // A null selection means nothing is chosen; respond accepts null again to clear a choice.
    Json single{{"type", "single_select"},
                {"options", Json::array({guideOption("low", "Low"), guideOption("medium", "Medium"), guideOption("high", "High")})},
                {"selectedOptionId", nullptr}};
    Json multi{{"type", "multi_select"},
               {"options", Json::array({guideOption("budget", "Budget"), guideOption("scope", "Scope"), guideOption("timeline", "Timeline")})},
               {"selectedOptionIds", Json::array()}};
    // Observations must stay the first section, because evaluate adds its items to index 0 without
    // looking the section up.
    Json sections = Json::array();
    sections.push_back(guideSection("observations", "Observations", "observations", 0,
                                    Json::array({guideItem("observation-1", "observed", "Site is accessible", checkbox, 0)})));
    sections.push_back(guideSection("risks", "Risks", "risks", 1,
                                    Json::array({guideItem("risk-1", "risk", "Weather exposure", single, 0)})));
    sections.push_back(guideSection("decisions", "Decisions", "decisions", 2,
                                    Json::array({guideItem("decision-1", "decision", "Topics agreed", multi, 0)})));
    sections.push_back(guideSection("open-questions", "Open questions", "questions", 3,
                                    Json::array({guideItem("question-1", "open_question", "Who signs off?", Json{{"type", "note"}}, 0)})));
    // The section id given here is the key addNote looks for when a note names no section, or one
    // that the guide does not have.
    Json notes = guideSection("user-notes", "Notes", "notes", 4, Json::array());
    sections.push_back(std::move(notes));

    Json guide = Json::object();
    guide["captureId"] = guideText(captureID);
    guide["artifactId"] = guideText(artifactID);
    guide["schemaVersion"] = 1;
    // A living capture's guide starts at revision 1, so its first edit is answered with revision
    // 2.
    guide["revision"] = 1;
    guide["artifactStatus"] = "recording";
    // The guide waits until evaluate sets the status to evaluated and replaces the trigger with
    // the one requested.
    guide["evaluation"] = Json{{"status", "waiting"},
                               {"trigger", "start"},
                               {"retryable", false},
                               {"transcriptCursor", 0},
                               {"mediaCursor", 0},
                               {"availableTranscriptSequence", 0},
                               {"availableMediaSequence", 0}};
    guide["processing"] = Json{{"summaryReady", false}, {"audioResolved", false}, {"pendingMediaCount", 0}, {"failedMediaCount", 0}};
    guide["sections"] = std::move(sections);
    guide["media"] = Json::array();
    return guide;
}


// The capture guides of the captures the lifecycle routes created: one
// snapshot per capture, raised in revision at every change, with the answers
// of the mutations kept for replays, and the open event streams.
class CaptureGuideService {
public:
    // One open event stream. The shared responder keeps the response open for later writes, and
    // the heartbeat timer belongs to the stream, so both go once the stream leaves m_streams.
    struct Stream {
        std::shared_ptr<QHttpServerResponder> responder;
        // Turns null by itself when the socket is destroyed, which write, drop and prune test
        // before using it.
        QPointer<QTcpSocket> socket;
        QString account;
        QString capture;
        std::shared_ptr<QTimer> heartbeat;
    };

    explicit CaptureGuideService(LocalService& service) : m_service(service), m_secret(ArtifactStore::newToken())
    {
        // An unset, non-numeric, zero or negative value leaves the interval at 15000 ms.
        bool ok = false;
        const int heartbeat = qEnvironmentVariableIntValue("KESTRANE_LOCAL_GUIDE_HEARTBEAT_MS", &ok);
        m_heartbeatMs = ok && heartbeat > 0 ? heartbeat : 15000;
    }

    LocalService& service() { return m_service; }
    ServiceDatabase& db() { return m_service.database(); }

    // Creates only the guide tables. The lifecycle, live meeting, media and audio tables queried
    // further down are not created here, so they must exist by the time a request needs them.
    void ensureSchema()
    {
        QString error;
        if (!db().ensureSchema(
                {QStringLiteral("CREATE TABLE IF NOT EXISTS capture_guides (capture_id TEXT PRIMARY KEY, body TEXT NOT NULL)"),
                 QStringLiteral("CREATE TABLE IF NOT EXISTS capture_guide_operations (account TEXT NOT NULL, operation_id TEXT NOT NULL,"
                                " status INTEGER NOT NULL, body TEXT NOT NULL, PRIMARY KEY (account, operation_id))"),
                 QStringLiteral("CREATE TABLE IF NOT EXISTS capture_guide_settings (capture_id TEXT PRIMARY KEY,"
                                " reader TEXT, sources_not_ready INTEGER NOT NULL DEFAULT 0,"
                                " recording_retained INTEGER NOT NULL DEFAULT 1)")},
                &error))
            qFatal("local service capture guide schema failed; error=%s", qPrintable(error));
    }

    // A reader is the one other account a capture is shared with through its settings row.
    enum class Access { owner, reader };

    // The capture's owner and artifact, or 404; 403 where only reading is allowed.
    Access access(const QString& account, const QString& capture, bool changing)
    {
        // A capture with no lifecycle row may still be an ordinary one, in which case holding its
        // artifact makes the account its owner.
        QSqlQuery q = db().run(QStringLiteral("SELECT account FROM lifecycle_records WHERE kind = 'capture' AND id = ?"), {capture});
        if (!q.next()) {
            if (ArtifactStore(m_service).artifactOfCapture(account, capture))
                return Access::owner;
            throw RouteError(Status::NotFound, QStringLiteral("Capture not found"));
        }
        if (q.value(0).toString() == account)
            return Access::owner;
        // Without a settings row, or with a null reader, this compares an empty string, which
        // matches no non-empty account. An account that is neither owner nor reader gets the same
        // 404 as for an unknown capture.
        if (setting(capture, QStringLiteral("reader")).toString() != account)
            throw RouteError(Status::NotFound, QStringLiteral("Capture not found"));
        // Tested after the reader check, so that 403 is answered only to an account that may
        // already see the capture.
        if (changing)
            throw RouteError(Status::Forbidden, QStringLiteral("Only the capture's owner can change its live notes"));
        return Access::reader;
    }

    // A capture counts as living when it has a lifecycle row, whoever owns it. This decides
    // between the full template and an empty guide, and whether an evaluation adds anything.
    bool isLivingCapture(const QString& capture)
    {
        return db().scalar(QStringLiteral("SELECT 1 FROM lifecycle_records WHERE kind = 'capture' AND id = ?"), {capture})
            .has_value();
    }

    QVariant setting(const QString& capture, const QString& column)
    {
        // A column name cannot be bound as a parameter and is put into the SQL text, so only names
        // from this list get through. Any other name gives an invalid QVariant, the same as when
        // the capture has no settings row.
        static const QStringList columns{QStringLiteral("reader"), QStringLiteral("sources_not_ready"), QStringLiteral("recording_retained")};
        if (!columns.contains(column))
            return {};
        QSqlQuery q = db().run(QStringLiteral("SELECT %1 FROM capture_guide_settings WHERE capture_id = ?").arg(column), {capture});
        return q.next() ? q.value(0) : QVariant();
    }

    void setSettings(const QString& capture, const Json& body)
    {
        // Makes sure a row with the defaults exists, since the updates below would otherwise match
        // nothing. Members left out of the body keep their stored value.
        db().run(QStringLiteral("INSERT OR IGNORE INTO capture_guide_settings (capture_id) VALUES (?)"), {capture});
        // A reader that is not a string, such as null, ends the sharing.
        if (body.contains("reader"))
            db().run(QStringLiteral("UPDATE capture_guide_settings SET reader = ? WHERE capture_id = ?"),
                     {body["reader"].is_string() ? QString::fromStdString(body["reader"].get<std::string>()) : QVariant(), capture});
        if (body.contains("sourcesNotReady"))
            db().run(QStringLiteral("UPDATE capture_guide_settings SET sources_not_ready = ? WHERE capture_id = ?"),
                     {body["sourcesNotReady"].get<bool>() ? 1 : 0, capture});
        if (body.contains("recordingRetained"))
            db().run(QStringLiteral("UPDATE capture_guide_settings SET recording_retained = ? WHERE capture_id = ?"),
                     {body["recordingRetained"].get<bool>() ? 1 : 0, capture});
    }

    // Gives an empty string for a capture without a lifecycle row, or whose body has no string
    // artifactId. Callers use the result as a query key without testing it.
    QString artifactOf(const QString& capture)
    {
        QSqlQuery q = db().run(QStringLiteral("SELECT body FROM lifecycle_records WHERE kind = 'capture' AND id = ?"), {capture});
        if (!q.next())
            return {};
        const Json body = KestraneFoundation::parseJSON(q.value(0).toByteArray());
        return body.contains("artifactId") && body["artifactId"].is_string() ? QString::fromStdString(body["artifactId"].get<std::string>())
                                                                              : QString();
    }

    // An ordinary capture's guide starts empty, as nothing evaluated it.
    Json guide(const QString& account, const QString& capture)
    {
        // A stored guide wins over everything else; the template and the note are consulted only
        // before the first store.
        QSqlQuery q = db().run(QStringLiteral("SELECT body FROM capture_guides WHERE capture_id = ?"), {capture});
        if (q.next())
            return KestraneFoundation::parseJSON(q.value(0).toByteArray());
        Json fresh;
        // A living capture's template is stored as soon as it is first asked for, so even a GET,
        // an opened stream or a heartbeat can write the row.
        if (isLivingCapture(capture)) {
            fresh = guideTemplate(capture, artifactOf(capture));
        } else {
            const Json note = ArtifactStore(m_service).artifactOfCapture(account, capture).value_or(Json::object());
            fresh = guideTemplate(capture, QString::fromStdString(note.value("artifactId", std::string())));
            // Starting from 0 makes the first edit of an ordinary capture come out as revision 1.
            fresh["revision"] = 0;
            fresh["artifactStatus"] = note.value("status", std::string("ready"));
            fresh["sections"] = Json::array();
            return fresh; // stored with its first edit, its note's status read until then
        }
        store(capture, fresh);
        return fresh;
    }

    // Replaces the whole document, so the caller must pass a complete guide and not just the
    // changed part. It leaves the revision alone; raising it is the work of mutate.
    void store(const QString& capture, const Json& guide)
    {
        db().run(QStringLiteral("INSERT OR REPLACE INTO capture_guides (capture_id, body) VALUES (?, ?)"),
                 {capture, QString::fromUtf8(KestraneFoundation::serializeJSON(guide))});
    }

    // Runs one change under its operation id: a repeated id gets the first answer.
    QHttpServerResponse mutate(const QString& account, const QString& capture, const Json& body,
                               const std::function<void(Json&)>& change)
    {
        // Operation ids are shared by every kind of change an account makes: an id already used to
        // dismiss an item returns that receipt even when it comes back with a new note or for
        // another capture.
        const auto operationID = KestraneFoundation::decodeMember<QString>(body, "operationId", {});
        QSqlQuery replay = db().run(QStringLiteral("SELECT status, body FROM capture_guide_operations WHERE account = ? AND operation_id = ?"),
                                    {account, operationID});
        // A replay returns the stored bytes and stops here. It raises no revision and sends
        // nothing to the streams, and the snapshot in it is the one from the first answer, which
        // may be older than the current guide.
        if (replay.next())
            return jsonResponse(replay.value(1).toByteArray(), static_cast<Status>(replay.value(0).toInt()));
        Json guide = this->guide(account, capture);
        // The change works on a parsed copy. If it throws, its edits are lost with the copy and no
        // receipt is kept, so the same operation id can be tried again.
        change(guide);
        guide["revision"] = guide["revision"].get<std::int64_t>() + 1;
        // Stored after the revision is raised, so the table, the receipt and the broadcast all
        // carry the same number.
        store(capture, guide);
        Json receipt{{"operationId", guideText(operationID)}, {"snapshot", guide}};
        const QByteArray bytes = KestraneFoundation::serializeJSON(receipt);
        db().run(QStringLiteral("INSERT INTO capture_guide_operations (account, operation_id, status, body) VALUES (?, ?, ?, ?)"),
                 {account, operationID, 200, QString::fromUtf8(bytes)});
        // Comes after both writes, so that a client told of a revision can already read it back.
        broadcast(capture, guide);
        return jsonResponse(bytes);
    }

    // Searches every section, hidden items included, and throws rather than return null. The
    // pointers lead into the guide's own arrays, so use them before anything is added to those
    // arrays.
    static Json* findItem(Json& guide, const QString& itemID, Json** section = nullptr)
    {
        for (auto& s : guide["sections"]) {
            for (auto& item : s["items"]) {
                if (item["id"] == guideText(itemID)) {
                    if (section)
                        *section = &s;
                    return &item;
                }
            }
        }
        throw RouteError(Status::NotFound, QStringLiteral("Item not found"));
    }

    // Raises the revisions of the item and its section; the guide's own revision is left to mutate
    // and the answer's to respond.
    static void touch(Json& section, Json& item)
    {
        section["revision"] = section["revision"].get<std::int64_t>() + 1;
        item["revision"] = item["revision"].get<std::int64_t>() + 1;
    }

    // Tells whether the id is among the component's options; call it only for components that have
    // an options array.
    static bool offers(const Json& component, const Json& id)
    {
        for (const auto& option : component["options"]) {
            if (option["id"] == id)
                return true;
        }
        return false;
    }

    // The answer checked against the item's component; 422 when it does not fit.
    static void respond(Json& guide, const QString& itemID, const Json& body)
    {
        Json* section = nullptr;
        Json& item = *findItem(guide, itemID, &section);
        const auto definition = KestraneFoundation::decodeMember<std::int64_t>(body, "definitionRevision", {});
        const auto expected = KestraneFoundation::decodeMember<std::int64_t>(body, "expectedAnswerRevision", {});
        // Guards against two clients answering from the same state: both send
        // expectedAnswerRevision 0, the first is taken and raises it to 1, and the second gets a
        // 409.
        if (definition != item["definitionRevision"].get<std::int64_t>() || expected != item["answerRevision"].get<std::int64_t>())
            throw RouteError(Status::Conflict, QStringLiteral("This answer changed; review it and try again"));
        const Json response = KestraneFoundation::decodeMember<Json>(body, "response", {});
        Json& component = item["component"];
        const std::string type = response.value("type", "");
        // The answer must name the component's own type, so a checkbox answer cannot overwrite a
        // selection.
        if (type != component.value("type", "note"))
            throw RouteError(Status::UnprocessableEntity, QStringLiteral("The answer does not fit this item"));
        if (type == "checkbox") {
            component["checked"] = KestraneFoundation::decodeMember<bool>(response, "checked", {});
        } else if (type == "single_select") {
            // An absent selectedOptionId is read as null and clears the choice; only a real id is
            // checked against the options.
            const Json selected = response.value("selectedOptionId", Json(nullptr));
            if (!selected.is_null() && !offers(component, selected))
                throw RouteError(Status::UnprocessableEntity, QStringLiteral("Unknown option"));
            component["selectedOptionId"] = selected;
        } else if (type == "multi_select") {
            // The list replaces the earlier selection as a whole, and an empty or absent one
            // clears it. A single unknown id refuses the entire answer.
            const Json selected = response.value("selectedOptionIds", Json::array());
            for (const auto& id : selected) {
                if (!offers(component, id))
                    throw RouteError(Status::UnprocessableEntity, QStringLiteral("Unknown option"));
            }
            component["selectedOptionIds"] = selected;
        } else {
            // Note items end here: their type passes the comparison above, but a note has nothing
            // to tick or select.
            throw RouteError(Status::UnprocessableEntity, QStringLiteral("The answer does not fit this item"));
        }
        // Reached only by an accepted answer. Clearing a selection counts as an answer too, so
        // answered is true even when nothing is selected.
        item["answerRevision"] = item["answerRevision"].get<std::int64_t>() + 1;
        item["answerOrigin"] = "user";
        item["answered"] = true;
        touch(*section, item);
    }

    static void addNote(Json& guide, const Json& body)
    {
        const auto noteID = KestraneFoundation::decodeMember<QString>(body, "clientNoteId", {});
        // Trimmed before the test, so text made of spaces alone is refused, and the title is
        // stored without outer spaces.
        const auto text = KestraneFoundation::decodeMember<QString>(body, "text", {}).trimmed();
        if (text.isEmpty())
            throw RouteError(Status::UnprocessableEntity, QStringLiteral("A note needs text"));
        const auto sectionID = KestraneFoundation::decodeOptionalMember<QString>(body, "sectionId", {});
        Json* target = nullptr;
        for (auto& s : guide["sections"]) {
            // The note id is looked for in every section, not just the target, so the same note
            // sent under a new operation id is not added twice, even when it names another
            // section.
            for (const auto& item : s["items"]) {
                if (item["id"] == guideText(noteID))
                    return; // already there
            }
            // Remembered but not yet used, since a later section may still hold the note.
            if (!target && sectionID && s["id"] == guideText(*sectionID))
                target = &s;
        }
        // No sectionId, or one that matches no section, falls back to the notes section.
        if (!target) {
            for (auto& s : guide["sections"]) {
                if (s["stableKey"] == "user-notes") {
                    target = &s;
                    break;
                }
            }
        }
        if (!target) {
            // A guide without sections (an ordinary capture's) gains the notes section.
            guide["sections"].push_back(guideSection("user-notes", "Notes", "notes",
                                                     static_cast<std::int64_t>(guide["sections"].size()), Json::array()));
            // Taken after the push, because growing the array may move its elements.
            target = &guide["sections"].back();
        }
        // The item is built with an empty id and title, which are then filled from the request.
        // Its position is the current item count, so it goes last: 0 in an empty section, 1 after
        // one item.
        Json note = guideItem("", "user_added", "", Json{{"type", "note"}}, static_cast<std::int64_t>((*target)["items"].size()));
        note["id"] = guideText(noteID);
        note["stableKey"] = guideText(noteID);
        note["origin"] = "user";
        note["title"] = guideText(text);
        note["clientNoteId"] = guideText(noteID);
        // Each attached photo becomes one piece of evidence whose id joins note and media, so note
        // n1 with media m7 gives n1-m7. Without mediaIds the evidence stays empty.
        for (const auto& media : KestraneFoundation::decodeOptionalMember<std::vector<QString>>(body, "mediaIds", {}).value_or(std::vector<QString>{})) {
            note["evidence"].push_back(Json{{"id", guideText(noteID + QLatin1Char('-') + media)},
                                            {"sourceKind", "media"},
                                            {"sourceId", guideText(media)},
                                            {"sourceRevision", 1},
                                            {"relationship", "context"},
                                            {"sourceStatus", "processing"},
                                            {"mediaType", "photo"}});
        }
        (*target)["items"].push_back(std::move(note));
        (*target)["revision"] = (*target)["revision"].get<std::int64_t>() + 1;
    }

    // The capture's live transcript segments, when it has any.
    Json transcript(const QString& capture)
    {
        // Sessions are read in order and the first with any segments answers alone; segments of
        // later sessions are not joined to it.
        QSqlQuery q = db().run(QStringLiteral("SELECT body FROM live_meetings WHERE artifact_id = ? ORDER BY recording_session"),
                               {artifactOf(capture)});
        while (q.next()) {
            const Json state = KestraneFoundation::parseJSON(q.value(0).toByteArray());
            if (state.contains("transcriptSegments") && state["transcriptSegments"].is_array() && !state["transcriptSegments"].empty())
                return state["transcriptSegments"];
        }
        return Json::array();
    }

    // A deterministic observation: numbered after those before it, with the
    // first transcript segment as its evidence when there is one.
    void evaluate(Json& guide, const QString& capture, const QString& trigger)
    {
        // Needs a guide made from the full template, as an ordinary capture's starts with no
        // sections; the evaluation route sees to this by calling it for living captures only.
        Json& section = guide["sections"][0];
        // Counts all items in the section, whoever added them. The template holds one, so the
        // first evaluation adds observed-2, titled Observation 2, at position 1; with a user note
        // already in the section it would be observed-3.
        const auto n = section["items"].size() + 1;
        const std::string id = "observed-" + std::to_string(n);
        Json item = guideItem(id.c_str(), "observed", "", Json{{"type", "note"}}, static_cast<std::int64_t>(section["items"].size()));
        item["title"] = "Observation " + std::to_string(n);
        const Json segments = transcript(capture);
        // Without a transcript the observation is still added, with neither detail nor evidence.
        if (!segments.empty()) {
            const Json& segment = segments[0];
            const std::int64_t start = segment.value("startMs", std::int64_t{0});
            // A segment without an end is taken to end where it starts.
            const std::int64_t end = segment.value("endMs", start);
            item["detail"] = segment.value("text", "");
            // The sourceId written here is what source takes apart again: a segment from 1200 to
            // 3400 ms becomes transcript-1200-3400. The two formats must change together.
            item["evidence"].push_back(Json{{"id", id + "-evidence"},
                                            {"sourceKind", "transcript"},
                                            {"sourceId", "transcript-" + std::to_string(start) + "-" + std::to_string(end)},
                                            {"sourceRevision", 1},
                                            {"relationship", "supports"},
                                            {"startMs", start},
                                            {"endMs", end},
                                            {"sourceStatus", "ready"}});
        }
        section["items"].push_back(std::move(item));
        section["revision"] = section["revision"].get<std::int64_t>() + 1;
        guide["evaluation"]["trigger"] = guideText(trigger);
        guide["evaluation"]["status"] = "evaluated";
    }

    // Derives the token from the secret, the capture and the exact range, cut to 32 characters.
    // Nothing is stored: the audio route computes it again from its path and compares, so a
    // changed start or end no longer matches.
    QString audioToken(const QString& capture, std::int64_t start, std::int64_t end) const
    {
        return KestraneFoundation::sha256Hex(QStringLiteral("%1:%2:%3:%4").arg(m_secret, capture).arg(start).arg(end)).left(32);
    }

    // Checks no access itself; the route must have done so before calling it.
    Json source(const QString& capture, const QString& kind, const QString& sourceID)
    {
        Json answer{{"captureId", guideText(capture)}, {"artifactId", guideText(artifactOf(capture))}, {"sourceId", guideText(sourceID)},
                    {"sourceKind", guideText(kind)}, {"revision", 1}, {"status", "ready"}};
        if (kind == QLatin1String("media")) {
            answer["mediaType"] = "photo";
            // The address of the photo uploaded through the media route, when there is one.
            QSqlQuery q = db().run(QStringLiteral("SELECT body FROM artifact_media WHERE artifact_id = ? AND lower(media_id) = lower(?)"),
                                   {artifactOf(capture), sourceID});
            // A photo with no uploaded row is still answered, just without a url.
            if (q.next()) {
                const Json media = withObjectAddress(m_service, KestraneFoundation::parseJSON(q.value(0).toByteArray()));
                if (media.contains("viewUrl") && media["viewUrl"].is_string())
                    answer["url"] = media["viewUrl"];
            }
            return answer;
        }
        // The id must split into exactly three parts, so transcript-1200-3400 gives 1200 and 3400.
        // A negative number adds a dash and with it a fourth part, and is refused.
        const QStringList parts = sourceID.split(QLatin1Char('-'));
        bool okStart = false;
        bool okEnd = false;
        const std::int64_t start = parts.size() == 3 ? parts[1].toLongLong(&okStart) : 0;
        const std::int64_t end = parts.size() == 3 ? parts[2].toLongLong(&okEnd) : 0;
        // Splitting gives at least one part even for an empty id, so parts[0] exists. Equal start
        // and end are accepted; an end before the start is not.
        if (kind != QLatin1String("transcript") || parts[0] != QLatin1String("transcript") || !okStart || !okEnd || end < start)
            throw RouteError(Status::NotFound, QStringLiteral("Source not found"));
        QStringList texts;
        for (const auto& segment : transcript(capture)) {
            // Takes segments that overlap the range and leaves out those that merely touch it: for
            // 1000 to 2000, one of 0 to 1000 is skipped and one of 1900 to 2500 is included with
            // its whole text.
            if (segment.value("endMs", std::int64_t{0}) > start && segment.value("startMs", std::int64_t{0}) < end)
                texts.append(QString::fromStdString(segment.value("text", "")));
        }
        answer["text"] = guideText(texts.join(QLatin1Char(' ')));
        answer["startMs"] = start;
        answer["endMs"] = end;
        answer["mediaType"] = "audio";
        // The isValid test is needed because an invalid QVariant also converts to 0, which would
        // make a capture without settings look as if its recording had not been kept. This case is
        // tested first and so wins over sources that are not ready.
        if (setting(capture, QStringLiteral("recording_retained")).isValid()
            && setting(capture, QStringLiteral("recording_retained")).toInt() == 0) {
            answer["unavailableReason"] = "recording_not_retained";
        } else if (setting(capture, QStringLiteral("sources_not_ready")).toInt() == 1) {
            answer["status"] = "processing";
            answer["unavailableReason"] = "not_ready";
        } else {
            // The path must follow the pattern of the audio route, and the token must be made from
            // the same capture and range that stand in it.
            const QString path = QStringLiteral("/__local/capture-guide-audio/%1/%2/%3/%4.wav")
                                     .arg(capture)
                                     .arg(start)
                                     .arg(end)
                                     .arg(audioToken(capture, start, end));
            // Resolved against the service's own url, so the client receives a complete address.
            answer["url"] = guideText(m_service.url().resolved(QUrl(path)).toString());
            answer["expiresInSeconds"] = 300;
        }
        return answer;
    }

    // The range cut from the capture's held audio; silence where none is held.
    QByteArray audio(const QString& capture, std::int64_t start, std::int64_t end)
    {
        // Turns times into byte offsets: 10 ms is 960 bytes. The held files, the buffer and the
        // WAV made at the end must all agree on this.
        constexpr std::int64_t bytesPerMs = 96;
        // Starts as zeros, which is silence, so whatever the held files do not cover stays silent.
        // The end must not lie before the start, which the audio route checks beforehand.
        QByteArray pcm(static_cast<qsizetype>((end - start) * bytesPerMs), '\0');
        QSqlQuery q = db().run(QStringLiteral("SELECT start_ms, stored_name FROM audio_backfill WHERE artifact_id = ? ORDER BY start_ms"),
                               {artifactOf(capture)});
        while (q.next()) {
            QFile file(QDir(QDir(m_service.options().dataDirectory).filePath(QStringLiteral("objects"))).filePath(q.value(1).toString()));
            // A file that cannot be opened leaves its stretch silent instead of failing the whole
            // request.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray held = file.readAll();
            const std::int64_t heldStart = q.value(0).toLongLong() * bytesPerMs;
            // Cuts the held piece to the range, in bytes from the recording's start. For 1000 to
            // 2000 ms and a piece of 1000 ms starting at 500, from is 96000 and to is 144000:
            // 48000 bytes go from offset 48000 of the piece to offset 0 of the buffer.
            const std::int64_t from = std::max<std::int64_t>(heldStart, start * bytesPerMs);
            const std::int64_t to = std::min<std::int64_t>(heldStart + held.size(), end * bytesPerMs);
            // A piece wholly outside the range gives to at or below from and is skipped. Where
            // pieces overlap, the one starting later overwrites the earlier.
            if (to > from)
                std::memcpy(pcm.data() + (from - start * bytesPerMs), held.constData() + (from - heldStart), static_cast<size_t>(to - from));
        }
        return monoWAV(pcm);
    }

    // ---- Event streams

    static QByteArray event(const char* name, const Json& data)
    {
        // The blank line ends the event. The JSON has to stay on one line, as a raw line break
        // would cut the data field short.
        return QByteArray("event: ") + name + "\ndata: " + KestraneFoundation::serializeJSON(data) + "\n\n";
    }

    void open(const QString& account, const QString& capture, QHttpServerResponder&& responder)
    {
        auto stream = std::make_shared<Stream>();
        // The route's responder ends with its handler, so it is moved into the stream to keep the
        // response writable.
        stream->responder = std::make_shared<QHttpServerResponder>(std::move(responder));
        stream->socket = stream->responder->socket();
        stream->account = account;
        stream->capture = capture;
        // Status and headers have to go out before the first body write. No length is announced,
        // so the response lasts until the connection closes.
        stream->responder->writeStatusLine(Status::Ok);
        stream->responder->writeHeader("Content-Type", "text/event-stream");
        stream->responder->writeHeader("Cache-Control", "no-cache");
        stream->responder->writeHeader("Connection", "close");
        // A new stream begins with the whole guide, so a client that reconnects needs nothing from
        // the events it missed.
        stream->responder->writeBody(event("snapshot", guide(account, capture)));
        stream->heartbeat = std::make_shared<QTimer>();
        stream->heartbeat->setInterval(m_heartbeatMs);
        // The timer belongs to the stream, so a strong pointer in its handler would form a cycle
        // and keep the stream alive after prune lets it go.
        std::weak_ptr<Stream> weak = stream;
        QObject::connect(stream->heartbeat.get(), &QTimer::timeout, [this, weak] {
            if (auto s = weak.lock()) {
                // Read anew at each beat, so the heartbeat carries the current revision and a
                // client can notice that it is behind.
                const Json g = guide(s->account, s->capture);
                write(*s, event("heartbeat", Json{{"captureId", g["captureId"]}, {"schemaVersion", 1}, {"revision", g["revision"]}}));
            }
        });
        stream->heartbeat->start();
        // The list holds the lasting reference; without it the stream and its timer would end with
        // this method.
        m_streams.push_back(stream);
        // Clears streams that have closed since, including this one if its client has already
        // gone.
        prune();
    }

    // Bytes for a closed or destroyed socket are dropped without an error; prune removes the
    // stream later.
    void write(Stream& stream, const QByteArray& bytes)
    {
        if (stream.socket && stream.socket->state() == QAbstractSocket::ConnectedState)
            stream.responder->writeBody(bytes);
    }

    void broadcast(const QString& capture, const Json& guide)
    {
        // Closed streams are otherwise noticed only when another stream opens or is dropped, so
        // each change clears them as well.
        prune();
        for (auto& stream : m_streams) {
            if (stream->capture == capture)
                write(*stream, event("snapshot", guide));
        }
    }

    // Ends the open streams of a capture, as a dropped connection would.
    void drop(const QString& capture)
    {
        // The list is pruned after the loop, because erasing while going through it would
        // invalidate the iteration.
        for (auto& stream : m_streams) {
            if (stream->capture == capture && stream->socket)
                stream->socket->abort();
        }
        prune();
    }

    // Erasing a stream releases its last lasting reference, which also stops its heartbeat.
    void prune()
    {
        std::erase_if(m_streams, [](const std::shared_ptr<Stream>& s) {
            return !s->socket || s->socket->state() != QAbstractSocket::ConnectedState;
        });
    }

private:
    // Held by reference, so the service must outlive this object and the routes that share it.
    LocalService& m_service;
    // Made once on construction and used only for audio tokens; replacing it would make the
    // addresses already handed out stop matching.
    QString m_secret;
    int m_heartbeatMs = 15000;
    std::vector<std::shared_ptr<Stream>> m_streams;
};

// Undoes percent encoding in a path segment, so that %2D and a plain dash name the same item.
QString guideID(const QString& segment) { return QUrl::fromPercentEncoding(segment.toUtf8()); }

} // namespace

// GET /api/v4/captures/<c>/guide, the edits of the guide's items, the
// evaluation, the sources and their audio, and the event stream. Tests switch
// a capture's sharing and sources with POST /__local/capture-guides/<c>
// {reader?, sourcesNotReady?, recordingRetained?} and end its open streams
// with POST /__local/capture-guides/<c>/drop-streams.
void registerCaptureGuideRoutes(LocalService& service)
{
    // Each handler copies this pointer, so the guide service and its streams live as long as the
    // routes do.
    auto guides = std::make_shared<CaptureGuideService>(service);
    guides->ensureSchema();
    using M = QHttpServerRequest::Method;

    service.route<QString>(QStringLiteral("/api/v4/captures/<arg>/guide"), M::Get, [guides](const QString& c, const QHttpServerRequest& request) {
        return guarded([&] {
            // Capture ids are lowercased here and in the other guide routes, so the rows in the
            // guide tables are keyed in lower case whatever the client sent.
            const QString capture = guideID(c).toLower();
            const QString account = requireAccount(guides->service(), request);
            // Must come before guide, which checks nothing itself and may store a fresh template.
            guides->access(account, capture, false);
            return jsonAnswer(guides->guide(account, capture));
        });
    });

    service.route<QString>(QStringLiteral("/api/v4/captures/<arg>/guide/items"), M::Post, [guides](const QString& c, const QHttpServerRequest& request) {
        return guarded([&] {
            const QString capture = guideID(c).toLower();
            const QString account = requireAccount(guides->service(), request);
            // Checked ahead of mutate, so even a replayed operation needs the right to change the
            // capture.
            guides->access(account, capture, true);
            const Json body = requestObject(request);
            return guides->mutate(account, capture, body, [&](Json& guide) { CaptureGuideService::addNote(guide, body); });
        });
    });

    service.route<QString, QString, QString>(
        QStringLiteral("/api/v4/captures/<arg>/guide/items/<arg>/<arg>"), M::Post,
        [guides](const QString& c, const QString& i, const QString& action, const QHttpServerRequest& request) {
            return guarded([&] {
                const QString capture = guideID(c).toLower();
                // Item ids keep their case, unlike capture ids, because findItem compares them
                // exactly.
                const QString itemID = guideID(i);
                const QString account = requireAccount(guides->service(), request);
                guides->access(account, capture, true);
                const Json body = requestObject(request);
                if (action == QLatin1String("dismiss") || action == QLatin1String("restore")) {
                    return guides->mutate(account, capture, body, [&](Json& guide) {
                        Json* section = nullptr;
                        Json& item = *CaptureGuideService::findItem(guide, itemID, &section);
                        // Dismissing only hides the item. It stays in its section with its answer,
                        // so that restore can bring it back and the counts used for numbering do
                        // not fall.
                        item["hidden"] = action == QLatin1String("dismiss");
                        CaptureGuideService::touch(*section, item);
                    });
                }
                if (action == QLatin1String("response"))
                    return guides->mutate(account, capture, body, [&](Json& guide) { CaptureGuideService::respond(guide, itemID, body); });
                throw RouteError(Status::NotFound, QStringLiteral("Not found"));
            });
        });

    service.route<QString>(QStringLiteral("/api/v4/captures/<arg>/evaluation"), M::Post, [guides](const QString& c, const QHttpServerRequest& request) {
        return guarded([&] {
            const QString capture = guideID(c).toLower();
            const QString account = requireAccount(guides->service(), request);
            const Json body = requestObject(request);
            const auto trigger = KestraneFoundation::decodeMember<QString>(body, "trigger", {});
            // The evaluation is recorded under the same account and operation id that mutate uses
            // for its receipt, so a replay neither adds a record nor evaluates twice.
            recordCaptureEvaluation(guides->service(), account, capture,
                                    KestraneFoundation::decodeMember<QString>(body, "operationId", {}), trigger);
            // An ordinary capture has no guide to evaluate: its receipt
            // carries an unchanged snapshot.
            if (!guides->isLivingCapture(capture))
                return guides->mutate(account, capture, body, [](Json&) {});
            guides->access(account, capture, true);
            return guides->mutate(account, capture, body, [&](Json& guide) { guides->evaluate(guide, capture, trigger); });
        });
    });

    service.route<QString, QString, QString>(
        QStringLiteral("/api/v4/captures/<arg>/sources/<arg>/<arg>"), M::Get,
        [guides](const QString& c, const QString& kind, const QString& sourceID, const QHttpServerRequest& request) {
            return guarded([&] {
                const QString capture = guideID(c).toLower();
                // Reading is enough here, so the account a capture is shared with can open its
                // sources too.
                guides->access(requireAccount(guides->service(), request), capture, false);
                return jsonAnswer(guides->source(capture, guideID(kind), guideID(sourceID)));
            });
        });

    // Asks for no account, so a player can fetch the address as it stands; the token in the file
    // name takes the place of the account check.
    service.http().route(QStringLiteral("/__local/capture-guide-audio/<arg>/<arg>/<arg>/<arg>"), M::Get,
                         [guides](const QString& capture, const QString& start, const QString& end, const QString& file) {
                             const qint64 from = start.toLongLong();
                             const qint64 to = end.toLongLong();
                             // Ranges of up to ten minutes are served, which bounds the buffer at
                             // 600000 times 96 bytes, about 58 MB. A longer range gets a 404 even
                             // with a matching token.
                             if (to < from || to - from > 10 * 60 * 1000
                                 || file != guides->audioToken(capture, from, to) + QStringLiteral(".wav"))
                                 return errorResponse(Status::NotFound, QStringLiteral("Not found"));
                             return QHttpServerResponse(QByteArrayLiteral("audio/wav"), guides->audio(capture, from, to));
                         });

    // Takes the responder itself, since the response stays open after the handler returns. That is
    // why injected failures and the request log are handled by hand here.
    service.http().route(QStringLiteral("/api/v4/captures/<arg>/events"), M::Get,
                         [guides, &service](const QString& c, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                             const QString capture = guideID(c).toLower();
                             std::optional<LocalService::InjectedFailure> failure;
                             // When this returns true the request is finished and nothing more may
                             // be written to the responder.
                             if (service.answerInjectedFailure(request, responder, failure))
                                 return;
                             QString account;
                             // Runs the checks under guarded so that a refusal comes back as a
                             // response. The empty 200 only signals that both passed; it is logged
                             // but not sent.
                             auto refused = guarded([&] {
                                 account = requireAccount(guides->service(), request);
                                 guides->access(account, capture, false);
                                 return QHttpServerResponse(Status::Ok);
                             });
                             LocalService::logRequest(request, static_cast<int>(refused.statusCode()));
                             if (refused.statusCode() != Status::Ok) {
                                 refused.write(std::move(responder));
                                 return;
                             }
                             // From here the stream owns the responder, so the handler must not
                             // use it again.
                             guides->open(account, capture, std::move(responder));
                         });

    // Before the settings route, whose argument would also take this path.
    service.http().route(QStringLiteral("/__local/capture-guides/<arg>/drop-streams"), M::Post, [guides](const QString& c) {
        guides->drop(guideID(c).toLower());
        return jsonAnswer(Json{{"success", true}});
    });
    service.http().route(QStringLiteral("/__local/capture-guides/<arg>"), M::Post, [guides](const QString& c, const QHttpServerRequest& request) {
        return guarded([&] {
            // Nothing checks that the capture exists, so a test can set its sharing and sources
            // before the capture is created.
            guides->setSettings(guideID(c).toLower(), requestObject(request));
            return jsonAnswer(Json{{"success", true}});
        });
    });

}

} // namespace KestraneLocalService
