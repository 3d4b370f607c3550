/*
 * Answers the HTTP requests that create captures, run their recording sessions, and take an
 * artifact through its action, inputs, destinations, publications and submissions. Read requests
 * are authorised and answered directly, while changing requests also carry an operationId, run in
 * one transaction and have their successful answer kept for replay. Handlers return a status with
 * a JSON body and share one table of JSON records, where a parent key ties sessions to captures
 * and the other children to artifacts. An artifact first met here gets its lifecycle record on
 * demand, even during a read. The tables must exist before the first request, so registration
 * creates them first.
 */
#include <KestraneLocalService/CaptureControlRecords.h>
#include <KestraneLocalService/AccountData.h>
#include <KestraneLocalService/ArtifactDocumentContent.h>
#include <KestraneLocalService/ArtifactDocumentStore.h>
#include <KestraneLocalService/ArtifactStore.h>
#include <KestraneLocalService/RecordingSessionSettlement.h>
#include <KestraneLocalService/CaptureActionCatalog.h>
#include <KestraneLocalService/LocalAuth.h>
#include <KestraneLocalService/ArtifactEventFeed.h>
#include <KestraneLocalService/LocalService.h>

#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/Hashing.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace KestraneLocalService {

using namespace KestraneFoundation;

namespace {

using Status = QHttpServerResponder::StatusCode;

// What a handler answers: a status and a JSON body.
struct Answer {
    // The default stands only until a handler or a catch block assigns the real answer; mutation
    // declares an empty Answer before it enters its try block.
    Status status = Status::Ok;
    Json body;

    static Answer ok(Json body) { return {Status::Ok, std::move(body)}; }
    // The same text goes under both keys, so a client that reads either error or message finds it.
    static Answer error(Status status, const QString& message)
    {
        Json body = Json::object();
        body["error"] = message.toStdString();
        body["message"] = message.toStdString();
        return {status, std::move(body)};
    }
    // Covers 200 to 299. In mutation this one test decides three things together: whether the
    // answer is kept for replay, whether the transaction commits, and whether change feeds are
    // told.
    bool succeeded() const { return static_cast<int>(status) >= 200 && static_cast<int>(status) < 300; }
};

// A write of the lifecycle tables failed: the step is rolled back and answered 500.
struct StoreFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Lifecycle state is kept as JSON records, one row each, grouped by kind and
// by the capture or artifact they belong to. Ids that are UUIDs are keyed in
// lower case so that either letter case finds them.
class LifecycleStore {
public:
    // Keeps a reference to the service and takes the database from it on each call, so the service
    // has to outlive the store.
    explicit LifecycleStore(LocalService& service) : m_service(service) {}

    LocalService& service() { return m_service; }
    ServiceDatabase& db() { return m_service.database(); }

    // The primary key (kind, id) makes an id unique within its kind across all accounts, whereas
    // operations are keyed by account, so two accounts may use the same operationId. The index on
    // kind, parent and seq serves the ordered listing of children. The IF NOT EXISTS clauses let
    // this run again on a database that already has the tables.
    bool ensureSchema(QString* error)
    {
        return db().ensureSchema(
            {QStringLiteral("CREATE TABLE IF NOT EXISTS lifecycle_records ("
                            "kind TEXT NOT NULL, id TEXT NOT NULL, account TEXT NOT NULL, parent TEXT NOT NULL, "
                            "seq INTEGER NOT NULL, body TEXT NOT NULL, PRIMARY KEY (kind, id))"),
             QStringLiteral("CREATE INDEX IF NOT EXISTS lifecycle_records_parent ON lifecycle_records (kind, parent, seq)"),
             QStringLiteral("CREATE TABLE IF NOT EXISTS lifecycle_operations ("
                            "account TEXT NOT NULL, operation_id TEXT NOT NULL, method TEXT NOT NULL, path TEXT NOT NULL, "
                            "status INTEGER NOT NULL, body BLOB NOT NULL, PRIMARY KEY (account, operation_id))")},
            error);
    }

    // The account is part of the match, so a record of another account looks the same as a missing
    // one, and handlers answer 404 for both.
    std::optional<Json> record(const QString& kind, const QString& id, const QString& account)
    {
        QSqlQuery q = db().run(QStringLiteral("SELECT body FROM lifecycle_records WHERE kind = ? AND id = ? AND account = ?"),
                               {kind, id, account});
        if (!q.next())
            return std::nullopt;
        return parseJSON(q.value(0).toByteArray());
    }

    // Not limited to an account: callers first fetch the record itself with its account and test
    // the parent only when that succeeded. A missing row gives nullopt, while a record stored
    // without a parent gives empty text.
    std::optional<QString> parentOf(const QString& kind, const QString& id)
    {
        const auto v = db().scalar(QStringLiteral("SELECT parent FROM lifecycle_records WHERE kind = ? AND id = ?"), {kind, id});
        if (!v)
            return std::nullopt;
        return v->toString();
    }

    // Children of a parent, oldest first.
    std::vector<Json> records(const QString& kind, const QString& parent, const QString& account)
    {
        // The order is that of first insertion, because put leaves seq alone when it updates a
        // record. publications relies on this when it walks the result backwards.
        QSqlQuery q = db().run(QStringLiteral("SELECT body FROM lifecycle_records WHERE kind = ? AND parent = ? AND account = ? "
                                              "ORDER BY seq"),
                               {kind, parent, account});
        std::vector<Json> out;
        while (q.next())
            out.push_back(parseJSON(q.value(0).toByteArray()));
        return out;
    }

    // Counts children in whatever state they are, for any account. COUNT(*) yields a row even when
    // nothing matches, so the scalar is dereferenced without a test.
    qint64 count(const QString& kind, const QString& parent)
    {
        return db().scalar(QStringLiteral("SELECT COUNT(*) FROM lifecycle_records WHERE kind = ? AND parent = ?"), {kind, parent})
            ->toLongLong();
    }

    // Serves both as a position for paging and as an existence test. It ignores the account, which
    // create needs because ids are unique per kind and not per account.
    std::optional<qint64> sequenceOf(const QString& kind, const QString& id)
    {
        const auto v = db().scalar(QStringLiteral("SELECT seq FROM lifecycle_records WHERE kind = ? AND id = ?"), {kind, id});
        if (!v)
            return std::nullopt;
        return v->toLongLong();
    }

    // Inserts a record or replaces the body of an existing one. On an update the account, parent
    // and seq arguments have no effect: the row keeps those of its first insertion, so a changed
    // record does not move in its parent's list.
    void put(const QString& kind, const QString& id, const QString& account, const QString& parent, const Json& body)
    {
        const auto existing = sequenceOf(kind, id);
        if (existing) {
            check(db().run(QStringLiteral("UPDATE lifecycle_records SET body = ? WHERE kind = ? AND id = ?"),
                           {serializeJSON(body), kind, id}));
            return;
        }
        // The counter runs over all kinds together, so children of one parent may have gaps: a
        // session at 7, an artifact at 8, the next session at 9. Only the order matters. COALESCE
        // gives the first record of an empty table the number 1.
        const qint64 seq = db().scalar(QStringLiteral("SELECT COALESCE(MAX(seq), 0) + 1 FROM lifecycle_records"))->toLongLong();
        // A record without a parent has the empty text as its parent, never NULL.
        check(db().run(QStringLiteral("INSERT INTO lifecycle_records (kind, id, account, parent, seq, body) VALUES (?, ?, ?, ?, ?, ?)"),
                       {kind, id, account, parent.isNull() ? QStringLiteral("") : parent, seq, serializeJSON(body)}));
    }

    // Turns a failed statement into StoreFailure, which mutation answers with a rollback and a
    // 500. A write made without this call would fail silently and let the step commit.
    static void check(const QSqlQuery& query)
    {
        if (query.lastError().isValid())
            throw StoreFailure(query.lastError().text().toStdString());
    }

    // The answer as it was first given. The body stays serialised, so a replay sends the stored
    // bytes without parsing them; method and path show whether the replay is for the same request.
    struct StoredOperation {
        QString method;
        QString path;
        int status;
        QByteArray body;
    };

    // Looks up the answer kept for an operation of this account. The id must already be in the
    // form idKey gives, since the comparison is on the text.
    std::optional<StoredOperation> operation(const QString& account, const QString& operationID)
    {
        QSqlQuery q = db().run(QStringLiteral("SELECT method, path, status, body FROM lifecycle_operations "
                                              "WHERE account = ? AND operation_id = ?"),
                               {account, operationID});
        if (!q.next())
            return std::nullopt;
        return StoredOperation{q.value(0).toString(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toByteArray()};
    }

    // A plain INSERT: a second row for the same account and operation breaks the primary key, and
    // check then throws, so the step that came with it is rolled back. It has to run inside the
    // step's transaction for the answer and its effects to be stored together.
    void recordOperation(const QString& account, const QString& operationID, const QString& method, const QString& path,
                         const Answer& answer)
    {
        check(db().run(QStringLiteral("INSERT INTO lifecycle_operations (account, operation_id, method, path, status, body) "
                                      "VALUES (?, ?, ?, ?, ?, ?)"),
                       {account, operationID, method, path, static_cast<int>(answer.status), serializeJSON(answer.body)}));
    }

private:
    LocalService& m_service;
};

// The key under which an id is stored: UUID text in lower case, other text as is.
QString idKey(const QString& id)
{
    // Spellings of one UUID that differ in letter case end at the same key. Text that is no UUID
    // stays sensitive to case.
    if (const auto uuid = parseUUID(id))
        return lowerUUIDString(*uuid);
    return id;
}

// Already in lower case, so the result can serve as a record key without idKey. Bodies that show
// such an id in upper case convert it themselves.
QString newID() { return lowerUUIDString(makeUUID()); }

std::string lifecycleStdText(const QString& s) { return s.toStdString(); }

// A missing member and one of another type both give a null QString, while a present empty string
// gives an empty one that is not null. create depends on that difference: it refuses a missing
// title but accepts an empty one.
QString lifecycleStringMember(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// A member that is missing, not a string or not a UUID ends in the same nullopt, so callers have a
// single test for all three.
std::optional<QUuid> uuidMember(const Json& object, const char* key)
{
    return parseUUID(lifecycleStringMember(object, key));
}

// A document of a living artifact: one empty notes section, revision as kept.
Json snapshot(const QString& artifactID, const char* role, const Json& artifact)
{
    // Compared as a string_view because comparing two char pointers would compare addresses. A
    // role other than "output" is treated as live notes. The flag then picks which ids and which
    // revision of the artifact record are read.
    const bool output = std::string_view(role) == "output";
    const QString documentID = lifecycleStringMember(artifact, output ? "outputDocumentId" : "liveNotesDocumentId");
    const QString sectionID = lifecycleStringMember(artifact, output ? "outputSectionId" : "liveNotesSectionId");
    Json section = Json::object();
    // The record holds its ids in lower case and documents show them in upper case. The artifact
    // id is the exception and is passed on as the caller spelled it.
    section["id"] = lifecycleStdText(sectionID.toUpper());
    section["stableKey"] = output ? "report" : "notes";
    section["title"] = output ? "Report" : "Notes";
    section["position"] = 0;
    section["revision"] = 0;
    section["items"] = Json::array();
    section["titleEditable"] = false;
    Json generation = Json::object();
    generation["status"] = "idle";
    generation["retryable"] = false;
    generation["acceptedCoverage"] = Json::array();
    generation["availableCoverage"] = Json::array();
    Json doc = Json::object();
    doc["schemaVersion"] = 1;
    doc["id"] = lifecycleStdText(documentID.toUpper());
    doc["artifactId"] = lifecycleStdText(artifactID);
    doc["role"] = role;
    // The revision counts the document as a whole, and a record without the field counts as
    // revision 0. An artifact with outputRevision 2 gives a document at revision 2 whose section
    // still says 0.
    doc["revision"] = artifact.value(output ? "outputRevision" : "liveNotesRevision", 0);
    doc["sections"] = Json::array({section});
    doc["generation"] = generation;
    return doc;
}

// Records that name their artifact carry the id exactly as this request named it.
Json withArtifactID(Json record, const QString& artifactID)
{
    // The record is a copy, so the spelling used by the request goes into the answer and the
    // stored record stays as it was.
    record["artifactId"] = lifecycleStdText(artifactID);
    return record;
}

// Joins the parts with colons, hashes the text and keeps the first 32 hex digits, which is 128
// bits of the hash. The parts {id, "3"} are hashed as "id:3", so the order of the parts matters.
QString fingerprintOf(const QStringList& parts) { return sha256Hex(parts.join(QLatin1Char(':'))).left(32); }

// A note just linked as an input, at its first revision.
Json newInput(const QString& id, const QString& source)
{
    // The id comes in as the record key and is shown in upper case; callers that store the input
    // again get the key back through idKey. The fingerprint covers source and link id, so two
    // links to one source have different fingerprints.
    Json input = Json::object();
    input["id"] = lifecycleStdText(id.toUpper());
    input["sourceArtifactId"] = lifecycleStdText(source);
    input["snapshotId"] = lifecycleStdText(newID().toUpper());
    input["sourceRevision"] = 1;
    input["fingerprint"] = lifecycleStdText(fingerprintOf({source, id}));
    input["active"] = true;
    input["revision"] = 1;
    input["accessible"] = true;
    input["newerSnapshotAvailable"] = false;
    return input;
}

// Holds the handlers and the two wrappers that call them. A handler checks, loads, changes and
// puts records and returns an Answer; it opens no transaction, so under mutation an error answer
// returned after a put is still undone. Handlers behind read can write as well, since artifact may
// add a record and submissions settles what is pending.
class LifecycleRoutes {
public:
    explicit LifecycleRoutes(LocalService& service) : m_store(service), m_artifacts(service) {}

    // Gives registration access to the store so that it can create the tables before a route is
    // served.
    LifecycleStore& store() { return m_store; }

    // A mutating step: authorised, idempotent on the body's operationId (the
    // first successful answer is kept and given again), run in one transaction.
    QHttpServerResponse mutation(const QHttpServerRequest& request,
                                 const std::function<Answer(const QString& account, const Json& body)>& handler)
    {
        // Authorisation comes before the body is looked at. The account found here goes to the
        // handler and into the replay key, so one account's operationId cannot bring back
        // another's answer.
        const auto account = authorizedUserID(m_store.service(), request);
        if (!account)
            return unauthorizedResponse();
        Json body;
        try {
            // Parsed in its own try block, before a transaction is open, so malformed JSON can be
            // answered 400 with nothing to roll back.
            body = parseJSON(request.body());
        } catch (const std::exception&) {
            return errorResponse(Status::BadRequest, QStringLiteral("The body is not JSON."));
        }
        if (!body.is_object())
            return errorResponse(Status::BadRequest, QStringLiteral("The body is not an object."));
        // Handlers copy body["operationId"] into their answers without testing it. They may do so
        // because a body without a usable one is turned away here.
        const QString operation = lifecycleStringMember(body, "operationId");
        if (!parseUUID(operation))
            return errorResponse(Status::BadRequest, QStringLiteral("operationId must be a UUID."));
        // The normalised id is the key, so a client that repeats a request with the UUID in the
        // other letter case still gets the first answer.
        const QString key = idKey(operation);
        const QString method = QString::fromLatin1(methodName(request.method()));
        // The path leaves out the query string, so two requests that differ only in their query
        // count as the same request.
        const QString path = request.url().path();

        auto& db = m_store.db().connection();
        // The transaction covers the lookup, the handler and the storing of the answer. If the
        // answer were stored outside it, a failure in between could leave a step done without a
        // trace, and a repeat would do it twice.
        db.transaction();
        // A repeat is answered from the stored row: the handler does not run and no change is
        // announced. For example, a second POST with the same operationId to the same path gets
        // the first status and body, while one to another path gets 409. The commit merely closes
        // a transaction that wrote nothing.
        if (const auto stored = m_store.operation(*account, key)) {
            db.commit();
            if (stored->method != method || stored->path != path)
                return errorResponse(Status::Conflict, QStringLiteral("This operationId was used for another request."));
            return jsonResponse(stored->body, static_cast<Status>(stored->status));
        }
        Answer answer;
        // StoreFailure is caught before std::exception because it derives from it; in the other
        // order a failed write would be answered 400 and not 500. Other exceptions, such as a JSON
        // member of the wrong type, are taken as the fault of the request.
        try {
            // Only successes are stored. After a 409 or a 500 the client may send the same
            // operationId again, and the handler runs afresh.
            answer = handler(*account, body);
            if (answer.succeeded())
                m_store.recordOperation(*account, key, method, path, answer);
        } catch (const StoreFailure& e) {
            answer = Answer::error(Status::InternalServerError, QString::fromUtf8(e.what()));
        } catch (const std::exception& e) {
            answer = Answer::error(Status::BadRequest, QString::fromUtf8(e.what()));
        }
        if (answer.succeeded()) {
            // The commit comes first so that a feed that reads the artifact on hearing of the
            // change finds the new state. The answer is passed along because a newly created
            // capture can be traced to its artifact only through it.
            db.commit();
            announceChange(*account, path, answer);
        } else {
            // Undoes everything the handler wrote, including a lifecycle record that artifact
            // added on the way.
            db.rollback();
        }
        return jsonResponse(serializeJSON(answer.body), answer.status);
    }

    // Open change feeds of the artifact hear of every accepted lifecycle step.
    void announceChange(const QString& account, const QString& path, const Answer& answer)
    {
        // Works on the split path. "/api/v4/artifacts/X/inputs" gives [api, v4, artifacts, X,
        // inputs], and X at index 3 is the artifact. "/api/v4/captures/C/sessions" has the capture
        // at index 3, whose record names the artifact. "/api/v4/captures" has three parts and no
        // id, so the artifact is taken from the answer's body.
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        std::optional<QString> artifactID;
        if (parts.size() >= 4 && parts[1] == QLatin1String("v4") && parts[2] == QLatin1String("artifacts"))
            artifactID = parts[3];
        else if (parts.size() >= 4 && parts[2] == QLatin1String("captures")) {
            if (const auto capture = m_store.record(QStringLiteral("capture"), idKey(parts[3]), account))
                artifactID = lifecycleStringMember(*capture, "artifactId");
        } else if (parts.size() == 3 && parts[2] == QLatin1String("captures") && answer.body.is_object())
            artifactID = lifecycleStringMember(answer.body, "artifactId");
        // A path that fits none of the forms, or a capture that is not found, leaves nothing to
        // announce.
        if (artifactID && !artifactID->isEmpty())
            raiseArtifactEvent(m_store.service(), *artifactID);
    }

    QHttpServerResponse read(const QHttpServerRequest& request, const std::function<Answer(const QString& account)>& handler)
    {
        // Authorises and answers without looking at the body, asking for an operationId or opening
        // a transaction. The status of an error answer is passed through unchanged.
        const auto account = authorizedUserID(m_store.service(), request);
        if (!account)
            return unauthorizedResponse();
        const Answer answer = handler(*account);
        return jsonResponse(serializeJSON(answer.body), answer.status);
    }

    // ---- Captures and recording sessions

    Answer create(const QString& account, const Json& body)
    {
        // The client chooses the capture's id, while the artifact and document ids are made here.
        // The refusals all come before the first put. What follows writes the capture and artifact
        // records, the account's note and the two documents, which mutation commits as one step.
        const auto captureID = uuidMember(body, "captureId");
        if (!captureID || lifecycleStringMember(body, "title").isNull())
            return Answer::error(Status::BadRequest, QStringLiteral("captureId and title are required."));
        const QString captureKey = lowerUUIDString(*captureID);
        // Looked up without the account: a capture id in use by another account is refused too,
        // since both would share the key (capture, id).
        if (m_store.sequenceOf(QStringLiteral("capture"), captureKey))
            return Answer::error(Status::Conflict, QStringLiteral("This capture already exists."));
        // What the notes list shows of the capture: its document type, project
        // and reporting date, each checked against what the account may use.
        Json listed = Json::object();
        // An explicit null counts as no project. A project that is named but cannot be used by the
        // account ends the request with 404 and is not dropped quietly.
        if (body.contains("projectId") && !body["projectId"].is_null()) {
            const std::optional<QString> project = visibleProject(account, lifecycleStringMember(body, "projectId"));
            if (!project)
                return Answer::error(Status::NotFound, QStringLiteral("Project not found."));
            listed["primaryProjectId"] = lifecycleStdText(*project);
        }
        if (body.contains("actionVersionId") && !body["actionVersionId"].is_null()) {
            const auto versionID = uuidMember(body, "actionVersionId");
            // A malformed version id and one without a definition for this account end in the same
            // 400. Past this test versionID is known to be set, so it is dereferenced below
            // without another check.
            const auto definitionID = versionID ? catalogDefinitionID(m_store.service(), account, *versionID) : std::nullopt;
            if (!definitionID)
                return Answer::error(Status::BadRequest, QStringLiteral("This document type is not available."));
            listed["actionDefinitionId"] = lifecycleStdText(lowerUUIDString(*definitionID));
            listed["actionVersionId"] = lifecycleStdText(lowerUUIDString(*versionID));
            // A document without a chosen day reports on today in its zone.
            const QString zoneName = lifecycleStringMember(body, "reportingTimezone");
            // An empty or unknown zone name makes an invalid QTimeZone, and the day is then taken
            // in UTC. The zone can change the date: 23:30 UTC on 1 May is already 2 May in a zone
            // two hours ahead.
            const QTimeZone zone(zoneName.toUtf8());
            const QString today = QDateTime::currentDateTimeUtc().toTimeZone(zone.isValid() ? zone : QTimeZone::utc())
                                      .date().toString(Qt::ISODate);
            const QString day = lifecycleStringMember(body, "reportingDate");
            // A date sent by the client is taken as written; today is used when the member is
            // missing, empty or not a string.
            listed["reportingDate"] = lifecycleStdText(day.isEmpty() ? today : day);
            if (!zoneName.isEmpty())
                listed["reportingTimezone"] = lifecycleStdText(zoneName);
        }
        const QString artifactID = newID();
        Json capture = Json::object();
        capture["captureId"] = lifecycleStdText(captureKey);
        capture["artifactId"] = lifecycleStdText(artifactID);
        capture["title"] = body["title"];
        // The lifecycle record of the artifact, with separate ids for the output and live notes
        // documents. snapshot and applyAction read these field names, so they have to change
        // together.
        Json artifact = Json::object();
        artifact["artifactId"] = lifecycleStdText(artifactID);
        artifact["captureId"] = lifecycleStdText(captureKey);
        artifact["outputDocumentId"] = lifecycleStdText(newID());
        artifact["outputSectionId"] = lifecycleStdText(newID());
        // Revisions begin at 0 and the first applied action makes the output at least 1. prepare
        // and submitOutput compare the client's expected revision with this field.
        artifact["outputRevision"] = 0;
        artifact["liveNotesDocumentId"] = lifecycleStdText(newID());
        artifact["liveNotesSectionId"] = lifecycleStdText(newID());
        artifact["liveNotesRevision"] = 0;
        // The members are copied as the client sent them, while listed holds the resolved ids. An
        // actionVersionId kept here also makes a later applyAction count as a replacement, which
        // needs confirmation.
        for (const char* key : {"projectId", "actionVersionId", "reportingDate", "reportingTimezone"}) {
            if (body.contains(key) && !body[key].is_null())
                artifact[key] = body[key];
        }
        // The capture stands without a parent, and the artifact has the capture as its parent.
        m_store.put(QStringLiteral("capture"), captureKey, account, QString(), capture);
        m_store.put(QStringLiteral("artifact"), artifactID, account, captureKey, artifact);
        // The capture is a note of the account too: it is listed, updated and
        // takes media uploads like any other artifact. It names its capture as
        // a capture's note does, so a client finds the capture's recordings and
        // guide from the note.
        Json note = Json::object();
        note["type"] = "audio_recording";
        note["source"] = "desktop_capture";
        note["sourceRef"] = Json{{"type", "capture"}, {"id", lifecycleStdText(captureKey)}};
        note["title"] = body["title"];
        note["tags"] = Json::array({"capture", "audio"});
        // The recording is kept unless the client says otherwise.
        note["shouldSaveRecording"] = body.value("shouldSaveRecording", true);
        note["titleSource"] = "user";
        note["deferProcessing"] = true;
        // The id made above is handed to the note as well, so that the lifecycle records, the note
        // and the documents can all be reached by one id.
        m_artifacts.createArtifact(account, note, artifactID, listed);
        // Listed with the reference of the project it is filed under.
        if (listed.contains("primaryProjectId"))
            fileArtifactUnderProject(m_store.service(), artifactID, lifecycleStringMember(listed, "primaryProjectId"));

        Json answer = Json::object();
        answer["operationId"] = body["operationId"];
        // The capture id is answered in upper case although it is stored in lower case; the
        // artifact id is answered just as it is stored.
        answer["captureId"] = lifecycleStdText(upperUUIDString(*captureID));
        answer["artifactId"] = lifecycleStdText(artifactID);
        answer["output"] = snapshot(artifactID, "output", artifact);
        answer["liveNotes"] = snapshot(artifactID, "live_notes", artifact);
        // The documents are edited from here on through the document routes.
        storeArtifactDocument(m_store.db(), account, artifactID, QStringLiteral("output"), answer["output"]);
        // Both documents are stored from the very JSON that goes into the answer, so the ids and
        // revisions the client receives are those its first edit will meet.
        storeArtifactDocument(m_store.db(), account, artifactID, QStringLiteral("live_notes"), answer["liveNotes"]);
        return Answer::ok(answer);
    }

    // The project's id as stored, when the account's organisation holds it;
    // clients send UUIDs in either letter case.
    std::optional<QString> visibleProject(const QString& account, const QString& projectID)
    {
        // The join finds a project only when its organisation is that of the user's profile. Both
        // sides are lowered for the match, but the id is returned as the table spells it, because
        // callers use it afterwards as a reference. An account whose organisation is NULL matches
        // no project, as NULL never equals NULL in SQL.
        const auto stored = m_store.db().scalar(
            QStringLiteral("SELECT p.project_id FROM projects p JOIN user_profiles u ON u.organization_id = p.organization_id "
                           "WHERE lower(p.project_id) = lower(?) AND u.user_id = ?"),
            {projectID, account});
        if (!stored)
            return std::nullopt;
        return stored->toString();
    }

    Answer begin(const QString& account, const QString& captureText, const Json& body)
    {
        // A malformed capture id and an unknown capture get the same 404. Past the test captureID
        // is known to be set, because a capture can be found only with a parsed id.
        const auto captureID = parseUUID(captureText);
        const auto capture = captureID ? m_store.record(QStringLiteral("capture"), lowerUUIDString(*captureID), account)
                                       : std::nullopt;
        if (!capture)
            return Answer::error(Status::NotFound, QStringLiteral("Capture not found."));
        const QString captureKey = lowerUUIDString(*captureID);
        // Counted before the new session is stored, so the first session of a capture sees 0 and
        // is the initial one, and the second sees 1 and is not. Abandoned sessions count as well.
        const bool initial = m_store.count(QStringLiteral("session"), captureKey) == 0;
        const QString sessionID = newID();
        Json session = Json::object();
        session["captureId"] = lifecycleStdText(captureKey);
        session["artifactId"] = (*capture)["artifactId"];
        session["status"] = "recording";
        session["protocol"] = "segmented_v1";
        session["segments"] = Json::array();
        session["missingSegmentIds"] = Json::array();
        session["assemblyComplete"] = false;
        // A new session starts with nothing assembled, so playback answers 409 for it, and its two
        // sequence counters stand at 0 until the first finish.
        session["localAudioCleanupAllowed"] = false;
        session["contentSequence"] = 0;
        session["mediaSequence"] = 0;
        session["recordingSessionId"] = lifecycleStdText(sessionID.toUpper());
        // A missing value becomes empty text, so the members are present in every session made
        // here.
        session["clientSessionId"] = body.value("clientSessionId", std::string());
        session["recordedAt"] = body.value("recordedAt", std::string());
        if (body.contains("sourceDevice") && body["sourceDevice"].is_string())
            session["sourceDevice"] = body["sourceDevice"];
        session["initialSession"] = initial;
        session["finalizationPhase"] = "recording";
        session["durationMs"] = 0;
        // The record key is in lower case while recordingSessionId in the body is in upper case;
        // sessions turns it back with idKey. The capture as parent is what sessionStep and
        // playback check the path against.
        m_store.put(QStringLiteral("session"), sessionID, account, captureKey, session);
        return Answer::ok(session);
    }

    // finish, abandon and retry of one session.
    Answer sessionStep(const QString& account, const QString& captureText, const QString& sessionText, const QString& step,
                       const Json& body)
    {
        // Moves a session between states: finish puts it in "finished" with phase "finalizing",
        // abandon ends it, and retry sends a failed or blocked one back to finalising. An
        // abandoned session accepts neither finish nor retry.
        const auto captureID = parseUUID(captureText);
        const auto sessionID = parseUUID(sessionText);
        if (!captureID || !sessionID)
            return Answer::error(Status::NotFound, QStringLiteral("Recording session not found."));
        const QString sessionKey = lowerUUIDString(*sessionID);
        auto session = m_store.record(QStringLiteral("session"), sessionKey, account);
        // The session must belong to the capture in the path. A session of the same account under
        // another capture is answered 404, as if it did not exist.
        if (!session || m_store.parentOf(QStringLiteral("session"), sessionKey) != lowerUUIDString(*captureID))
            return Answer::error(Status::NotFound, QStringLiteral("Recording session not found."));
        // A reference into the optional, so the changes below are made on the loaded copy and take
        // effect only with the put at the end.
        Json& s = *session;
        if (step == QLatin1String("finish")) {
            if (s["status"] == "abandoned")
                return Answer::error(Status::Conflict, QStringLiteral("The session was abandoned."));
            // The session is finalised from what the service holds: the
            // listed segments and the required media uploads.
            s["segments"] = body.value("segments", Json::array());
            // Lists missing from the request become empty arrays, replacing those of an earlier
            // finish. Nothing is merged with what the session held.
            s["requiredMediaUploadIds"] = body.value("requiredMediaUploadIds", Json::array());
            s["durationMs"] = body.value("durationMs", 0);
            s["status"] = "finished";
            s["finalizationPhase"] = "finalizing";
            // Both flags go back to false, since finishing again may name other segments. Playback
            // stays refused until assemblyComplete is true again.
            s["assemblyComplete"] = false;
            s["localAudioCleanupAllowed"] = false;
            s.erase("failureReason");
            s["finishOperationId"] = body["operationId"];
            s["finishedAt"] = lifecycleStdText(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
            // Both counters rise with each finish: 0 at the start, 1 after the first finish, 2
            // after a second one sent under a new operationId. A replayed operationId does not
            // reach this line.
            s["contentSequence"] = s.value("contentSequence", 0) + 1;
            s["mediaSequence"] = s.value("mediaSequence", 0) + 1;
            // Runs before the put so that a change it makes to the session is stored and is seen
            // by the settling step.
            applyInjectedFinishFault(sessionKey, s);
        } else if (step == QLatin1String("abandon")) {
            // Has no test of the current status: a session can be abandoned while recording or
            // after it finished, and abandoning it again changes nothing.
            s["status"] = "abandoned";
            s["finalizationPhase"] = "abandoned";
        } else {
            // Reached for retry, the one remaining step that is routed here. A session that
            // neither failed nor is blocked passes through unchanged, so retrying a running
            // recording leaves it recording.
            if (s["status"] == "abandoned")
                return Answer::error(Status::Conflict, QStringLiteral("The session was abandoned."));
            // A failed or blocked session is finalised again.
            if (s["status"] == "failed" || s["finalizationPhase"] == "blocked") {
                s.erase("failureReason");
                s["status"] = "finished";
                s["finalizationPhase"] = "finalizing";
            }
        }
        // The new state is stored before it is settled, and the client gets what settling returns,
        // which need not be the state just written.
        m_store.put(QStringLiteral("session"), sessionKey, account, lowerUUIDString(*captureID), s);
        return Answer::ok(settleRecordingSession(m_artifacts, account, sessionKey, s));
    }

    Answer sessions(const QString& account, const QString& captureText)
    {
        const auto captureID = parseUUID(captureText);
        // The second lookup keeps an ordinary capture from being answered as unknown: it has no
        // capture record here but does have an artifact, and so gets an empty list.
        if (!captureID || !m_store.record(QStringLiteral("capture"), lowerUUIDString(*captureID), account)) {
            // An ordinary capture records through the upload of its file, in no session.
            if (captureID && m_artifacts.artifactOfCapture(account, captureText))
                return Answer::ok(Json::array());
            return Answer::error(Status::NotFound, QStringLiteral("Capture not found."));
        }
        Json list = Json::array();
        for (auto& session : m_store.records(QStringLiteral("session"), lowerUUIDString(*captureID), account)) {
            // The key is taken out before the session is moved into the call below; reading it
            // from the session afterwards would find a moved-from value. Each session is settled
            // as it is listed, so a read can show progress made since the finish.
            const QString key = idKey(lifecycleStringMember(session, "recordingSessionId"));
            list.push_back(settleRecordingSession(m_artifacts, account, key, std::move(session)));
        }
        return Answer::ok(list);
    }

    Answer playback(const QString& account, const QString& captureText, const QString& sessionText)
    {
        const auto captureID = parseUUID(captureText);
        const auto sessionID = parseUUID(sessionText);
        // The session is looked up under the account first. The test below relies on the order of
        // its parts: the ids are dereferenced only after captureID and session are known to be
        // set.
        const auto session = sessionID ? m_store.record(QStringLiteral("session"), lowerUUIDString(*sessionID), account)
                                       : std::nullopt;
        if (!captureID || !session
            || m_store.parentOf(QStringLiteral("session"), lowerUUIDString(*sessionID)) != lowerUUIDString(*captureID))
            return Answer::error(Status::NotFound, QStringLiteral("Recording session not found."));
        // Holds back the address until the audio is assembled. A session without the flag counts
        // as not assembled.
        if (!(*session).value("assemblyComplete", false))
            return Answer::error(Status::Conflict, QStringLiteral("The recording is still processing."));
        Json answer = Json::object();
        answer["recordingSessionId"] = lifecycleStdText(upperUUIDString(*sessionID));
        // The path is absolute, so resolving it against the service's own URL keeps the host and
        // port and replaces the path. The file is named after the session id in lower case,
        // whichever case the request used.
        answer["url"] = lifecycleStdText(m_store.service().url().resolved(QUrl(QStringLiteral("/media/recordings/%1.m4a")
                                                                        .arg(lowerUUIDString(*sessionID))))
                                 .toString());
        answer["durationMs"] = (*session).value("durationMs", 0);
        // In seconds, which makes fifteen minutes. The number is told to the client; no timer is
        // started here.
        answer["expiresInSeconds"] = 900;
        return Answer::ok(answer);
    }

    // ---- Artifact steps

    // The lifecycle state of one of the account's notes. A note not made
    // through these routes (an upload, a call, a written note, an ordinary
    // capture, a sample note) gets its record at its first step, on the
    // documents it already has.
    std::optional<Json> artifact(const QString& account, const QString& artifactID)
    {
        // Finds or makes the record, so handlers call this first, and a second call finds what the
        // first stored. A note that the account does not have gives nullopt and leaves nothing
        // behind.
        if (auto record = m_store.record(QStringLiteral("artifact"), idKey(artifactID), account))
            return record;
        const auto note = m_artifacts.artifact(account, artifactID);
        if (!note)
            return std::nullopt;
        Json a = Json::object();
        a["artifactId"] = lifecycleStdText(artifactID);
        for (const auto& [role, prefix] : {std::pair{"output", std::string("output")}, std::pair{"live_notes", std::string("liveNotes")}}) {
            const QString roleName = QString::fromLatin1(role);
            const auto stored = storedArtifactDocument(m_store.db(), account, artifactID, roleName);
            // An existing document lends its id, so the record points at what the user already
            // sees. Without one the id is formed from the artifact id and the role, not drawn at
            // random.
            const QString documentID = stored ? lifecycleStringMember(*stored, "id")
                                              : ArtifactDocumentContent::elementID(artifactID, roleName, QStringLiteral("document"));
            // The prefix completes the member names snapshot reads: "output" gives
            // outputDocumentId and "liveNotes" gives liveNotesDocumentId. The role, "live_notes",
            // differs from the prefix, hence the pairs.
            a[prefix + "DocumentId"] = lifecycleStdText(documentID);
            a[prefix + "SectionId"] = lifecycleStdText(newID());
            a[prefix + "Revision"] = stored ? stored->value("revision", std::int64_t(0)) : std::int64_t(0);
        }
        // A version taken over from the note makes the first applyAction here a replacement.
        // Members that are missing or not strings are left out.
        for (const char* key : {"actionVersionId", "reportingDate", "reportingTimezone"}) {
            if (note->contains(key) && (*note)[key].is_string())
                a[key] = (*note)[key];
        }
        // The note calls it primaryProjectId and the lifecycle record projectId, so this one
        // cannot go through the loop above.
        if (note->contains("primaryProjectId") && (*note)["primaryProjectId"].is_string())
            a["projectId"] = (*note)["primaryProjectId"];
        // Stored without a parent, as no capture record belongs to it. Later puts may pass a
        // captureId, but the parent stays the one set here.
        m_store.put(QStringLiteral("artifact"), idKey(artifactID), account, QString(), a);
        return a;
    }

    Answer applyAction(const QString& account, const QString& artifactID, const Json& body)
    {
        // Sets the action of an artifact and raises the output's revision. The first action keeps
        // a stored output's content; a later one replaces the document with an empty one under a
        // new id.
        auto a = artifact(account, artifactID);
        const auto versionID = uuidMember(body, "actionVersionId");
        if (!a)
            return Answer::error(Status::NotFound, QStringLiteral("Artifact not found."));
        if (!versionID)
            return Answer::error(Status::BadRequest, QStringLiteral("actionVersionId is required."));
        // A version already present means there is an output to lose. The client must then send
        // replaceOutputConfirmed as true; otherwise it gets 409 and nothing is changed.
        const bool replacing = (*a).contains("actionVersionId");
        if (replacing && !body.value("replaceOutputConfirmed", false))
            return Answer::error(Status::Conflict, QStringLiteral("Replacing the output document needs confirmation."));
        // Has to be read here, before the id is replaced below, because the answer names the
        // document that was given up.
        const QString previousOutput = lifecycleStringMember(*a, "outputDocumentId");
        (*a)["actionVersionId"] = lifecycleStdText(lowerUUIDString(*versionID));
        // The definition of a version of the account's catalog; an unknown
        // version keeps a stable made-up definition.
        const QUuid definitionID = catalogDefinitionID(m_store.service(), account, *versionID)
                                       .value_or(QUuid::createUuidV5(*versionID, QStringLiteral("definition")));
        (*a)["actionDefinitionId"] = lifecycleStdText(lowerUUIDString(definitionID));
        if (replacing)
            (*a)["outputDocumentId"] = lifecycleStdText(newID());
        // An output edited since keeps its content and its revisions rise.
        const auto storedOutput = storedArtifactDocument(m_store.db(), account, artifactID, QStringLiteral("output"));
        // The document can be edited without this record being updated, so both revisions are
        // compared and the higher one is raised. With 2 in the record and 5 in the stored document
        // the new revision is 6, which no client holding an older copy can match by accident.
        const std::int64_t storedRevision = storedOutput ? storedOutput->value("revision", std::int64_t(0)) : 0;
        (*a)["outputRevision"] = std::max<std::int64_t>((*a).value("outputRevision", 0), storedRevision) + 1;
        // Given values overwrite the kept ones; a missing or null member leaves the record as it
        // is.
        for (const char* key : {"projectId", "reportingDate", "reportingTimezone"}) {
            if (body.contains(key) && !body[key].is_null())
                (*a)[key] = body[key];
        }
        m_store.put(QStringLiteral("artifact"), idKey(artifactID), account, lifecycleStringMember(*a, "captureId"), *a);
        Json answer = Json::object();
        answer["operationId"] = body["operationId"];
        answer["artifactId"] = lifecycleStdText(artifactID);
        answer["actionDefinitionId"] = lifecycleStdText(lifecycleStringMember(*a, "actionDefinitionId").toUpper());
        answer["actionVersionId"] = lifecycleStdText(upperUUIDString(*versionID));
        // Present only when a document was replaced, so the member also tells the client that it
        // happened.
        if (replacing)
            answer["previousOutputSnapshotId"] = lifecycleStdText(previousOutput.toUpper());
        // Starts from an empty document with the record's ids and revision, which is what a
        // replacement gets. If an output is stored and this is the first action, the stored one
        // takes its place with the new revision, so notes written before the action survive.
        Json output = snapshot(artifactID, "output", *a);
        if (storedOutput && !replacing) {
            output = *storedOutput;
            output["artifactId"] = lifecycleStdText(artifactID);
            output["revision"] = (*a)["outputRevision"];
        }
        // The stored document and the record must carry the same revision, so both are written in
        // this step.
        storeArtifactDocument(m_store.db(), account, artifactID, QStringLiteral("output"), output);
        answer["output"] = output;
        return Answer::ok(answer);
    }

    // The catalog version the artifact's action was applied with, or null.
    Answer pinnedAction(const QString& account, const QString& artifactID)
    {
        // An artifact without a version, or with one the catalog has no pinned action for, is
        // answered 200 with a JSON null. Only a missing artifact gives 404.
        const auto a = artifact(account, artifactID);
        if (!a)
            return Answer::error(Status::NotFound, QStringLiteral("Artifact not found."));
        const auto versionID = parseUUID(lifecycleStringMember(*a, "actionVersionId"));
        const auto pinned = versionID ? catalogPinnedAction(m_store.service(), account, *versionID) : std::nullopt;
        return Answer::ok(pinned.value_or(Json(nullptr)));
    }

    Answer setProject(const QString& account, const QString& artifactID, const Json& body)
    {
        // Keeps the project in the lifecycle record, files the note under it when the account can
        // see it, and reports how many bound destinations already point at that project.
        auto a = artifact(account, artifactID);
        const auto projectID = uuidMember(body, "projectId");
        if (!a)
            return Answer::error(Status::NotFound, QStringLiteral("Artifact not found."));
        if (!projectID)
            return Answer::error(Status::BadRequest, QStringLiteral("projectId is required."));
        (*a)["projectId"] = lifecycleStdText(lowerUUIDString(*projectID));
        if (body.contains("reportingDate") && body["reportingDate"].is_string())
            (*a)["reportingDate"] = body["reportingDate"];
        m_store.put(QStringLiteral("artifact"), idKey(artifactID), account, lifecycleStringMember(*a, "captureId"), *a);
        if (const auto project = visibleProject(account, lowerUUIDString(*projectID)))
            fileArtifactUnderProject(m_store.service(), lifecycleStringMember(*a, "artifactId"), *project);
        // Compares parsed UUIDs, not text, because destinations keep their ids in upper case. With
        // three destinations, two of them active for this project and one inactive, the count is
        // 2.
        qint64 bound = 0;
        for (const Json& d : m_store.records(QStringLiteral("destination"), idKey(artifactID), account)) {
            if (d.value("active", false) && parseUUID(lifecycleStringMember(d, "projectId")) == projectID)
                ++bound;
        }
        Json answer = Json::object();
        answer["projectId"] = lifecycleStdText(upperUUIDString(*projectID));
        answer["boundDestinations"] = bound;
        return Answer::ok(answer);
    }

    Answer inputAnswer(const Json& body, const Json& input)
    {
        // The common answer of attach, refresh and exclude: the operation and the input as it
        // stands after the step.
        Json answer = Json::object();
        answer["operationId"] = body["operationId"];
        answer["input"] = input;
        return Answer::ok(answer);
    }

    Answer attach(const QString& account, const QString& artifactID, const Json& body)
    {
        // Links a source to the artifact. A link to the same source is taken up again when there
        // is one, so its id stays valid for clients that hold it.
        if (!artifact(account, artifactID))
            return Answer::error(Status::NotFound, QStringLiteral("Artifact not found."));
        const QString source = lifecycleStringMember(body, "sourceArtifactId");
        if (source.isEmpty())
            return Answer::error(Status::BadRequest, QStringLiteral("sourceArtifactId is required."));
        // Compared through idKey, so the artifact's own id is recognised in either letter case.
        if (idKey(source) == idKey(artifactID))
            return Answer::error(Status::UnprocessableEntity, QStringLiteral("An artifact cannot be its own input."));
        const QString parent = idKey(artifactID);
        for (Json input : m_store.records(QStringLiteral("input"), parent, account)) {
            if (lifecycleStringMember(input, "sourceArtifactId") != source)
                continue;
            // Brings back an excluded link or touches an active one. A link excluded at revision 2
            // becomes active at revision 3, with its id, snapshot and source revision unchanged;
            // moving to a newer snapshot is left to refresh.
            input["active"] = true;
            input["revision"] = input.value("revision", 0) + 1;
            m_store.put(QStringLiteral("input"), idKey(lifecycleStringMember(input, "id")), account, parent, input);
            return inputAnswer(body, input);
        }
        const QString id = newID();
        const Json input = newInput(id, source);
        m_store.put(QStringLiteral("input"), id, account, parent, input);
        return inputAnswer(body, input);
    }

    Answer inputStep(const QString& account, const QString& artifactID, const QString& linkText, bool exclude, const Json& body)
    {
        const auto linkID = parseUUID(linkText);
        const QString parent = idKey(artifactID);
        auto input = linkID ? m_store.record(QStringLiteral("input"), lowerUUIDString(*linkID), account) : std::nullopt;
        // The parent check keeps a link from being changed through another artifact's path. It
        // comes last because linkID may be dereferenced only once an input has been found.
        if (!artifact(account, artifactID) || !input
            || m_store.parentOf(QStringLiteral("input"), lowerUUIDString(*linkID)) != parent)
            return Answer::error(Status::NotFound, QStringLiteral("Input not found."));
        // Exclude just switches the link off. Refresh moves it to a new snapshot and raises
        // sourceRevision, say from 1 to 2, without making an excluded link active. Both raise the
        // link's own revision.
        if (exclude) {
            (*input)["active"] = false;
        } else {
            (*input)["sourceRevision"] = (*input).value("sourceRevision", 0) + 1;
            (*input)["snapshotId"] = lifecycleStdText(newID().toUpper());
            (*input)["newerSnapshotAvailable"] = false;
        }
        (*input)["revision"] = (*input).value("revision", 0) + 1;
        m_store.put(QStringLiteral("input"), lowerUUIDString(*linkID), account, parent, *input);
        return inputAnswer(body, *input);
    }

    Answer inputs(const QString& account, const QString& artifactID)
    {
        if (!artifact(account, artifactID))
            return Answer::error(Status::NotFound, QStringLiteral("Artifact not found."));
        Json answer = Json::object();
        answer["artifactId"] = lifecycleStdText(artifactID);
        answer["inputs"] = Json::array();
        // Each input as its source is now: its title, and whether it can still be opened.
        for (auto& input : m_store.records(QStringLiteral("input"), idKey(artifactID), account)) {
            // Title and accessibility are worked out for each answer and not written back, so the
            // list follows the source when it is renamed or removed. A source the account cannot
            // find stays in the list with accessible set to false.
            const auto source = m_artifacts.artifact(account, lifecycleStringMember(input, "sourceArtifactId"));
            input["accessible"] = source.has_value();
            if (source && source->contains("title") && (*source)["title"].is_string())
                input["title"] = (*source)["title"];
            answer["inputs"].push_back(std::move(input));
        }
        return Answer::ok(answer);
    }

    Answer bind(const QString& account, const QString& artifactID, const Json& body)
    {
        if (!artifact(account, artifactID))
            return Answer::error(Status::NotFound, QStringLiteral("Artifact not found."));
        // One list serves both the check and the copying further down. Because each key has passed
        // the check, its UUID can be dereferenced there without a test.
        const char* keys[] = {"definitionBindingId", "projectId", "connectionId", "projectExternalLinkId"};
        for (const char* key : keys) {
            if (!uuidMember(body, key))
                return Answer::error(Status::BadRequest, QStringLiteral("%1 is required.").arg(QLatin1String(key)));
        }
        // A missing selector becomes an empty object. An explicit null is not an object and is
        // refused.
        const Json selector = body.value("selector", Json::object());
        if (!selector.is_object())
            return Answer::error(Status::BadRequest, QStringLiteral("selector must be an object."));
        const QString parent = idKey(artifactID);
        // A definition binds to one link at a time: binding it again replaces the earlier binding.
        for (Json d : m_store.records(QStringLiteral("destination"), parent, account)) {
            // The earlier binding is switched off, not deleted. It still appears in the list, but
            // prepare refuses it with 409 and submitOutput passes over it.
            if (uuidMember(d, "definitionBindingId") == uuidMember(body, "definitionBindingId") && d.value("active", false)) {
                d["active"] = false;
                m_store.put(QStringLiteral("destination"), idKey(lifecycleStringMember(d, "id")), account, parent, d);
            }
        }
        const QString id = newID();
        Json destination = Json::object();
        destination["id"] = lifecycleStdText(id.toUpper());
        for (const char* key : keys)
            destination[key] = lifecycleStdText(upperUUIDString(*uuidMember(body, key)));
        destination["revision"] = 1;
        // The new id is part of the hash, so binding the same selector again gives a different
        // fingerprint.
        destination["requirementsFingerprint"] = lifecycleStdText(fingerprintOf({id, QString::fromStdString(selector.dump())}));
        Json requirements = Json::object();
        requirements["selector"] = selector;
        destination["requirements"] = requirements;
        destination["checkedAt"] = lifecycleStdText(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        destination["active"] = true;
        m_store.put(QStringLiteral("destination"), id, account, parent, destination);
        return Answer::ok(destination);
    }

    Answer destinations(const QString& account, const QString& artifactID)
    {
        if (!artifact(account, artifactID))
            return Answer::error(Status::NotFound, QStringLiteral("Artifact not found."));
        // Lists inactive bindings as well, oldest first; clients tell them apart by the active
        // member.
        Json list = Json::array();
        for (auto& d : m_store.records(QStringLiteral("destination"), idKey(artifactID), account))
            list.push_back(std::move(d));
        return Answer::ok(list);
    }

    // ---- Publications

    Json publicationAnswer(const QString& artifactID, const Json& artifactRecord, Json publication)
    {
        // The snapshot is added to the answer and is not part of the stored publication. It
        // therefore shows the artifact's present revision: a publication prepared at
        // documentRevision 3 can be listed with a snapshot at revision 5.
        publication["snapshot"] = snapshot(artifactID, "output", artifactRecord);
        return publication;
    }

    Answer prepare(const QString& account, const QString& artifactID, const QString& destinationText, const Json& body)
    {
        // Makes a publication in status "ready" for one destination and revision. Nothing is
        // delivered yet; the client confirms it with the fingerprint it gets here.
        const auto a = artifact(account, artifactID);
        const auto destinationID = parseUUID(destinationText);
        const auto destination = destinationID
            ? m_store.record(QStringLiteral("destination"), lowerUUIDString(*destinationID), account)
            : std::nullopt;
        if (!a || !destination
            || m_store.parentOf(QStringLiteral("destination"), lowerUUIDString(*destinationID)) != idKey(artifactID))
            return Answer::error(Status::NotFound, QStringLiteral("Destination not found."));
        if (!(*destination).value("active", false))
            return Answer::error(Status::Conflict, QStringLiteral("The destination is no longer bound."));
        // A missing revision becomes -1, which matches no count that starts at 0, so leaving it
        // out is answered 409. It must equal the current revision, so that what the user looked at
        // is what gets published.
        const qint64 revision = body.value("expectedDocumentRevision", Json(-1)).get<qint64>();
        if (revision != (*a).value("outputRevision", 0))
            return Answer::error(Status::Conflict, QStringLiteral("The output document changed."));
        const QString id = newID();
        Json publication = Json::object();
        publication["id"] = lifecycleStdText(id.toUpper());
        publication["operationId"] = body["operationId"];
        publication["destinationId"] = lifecycleStdText(upperUUIDString(*destinationID));
        publication["documentRevision"] = revision;
        publication["status"] = "ready";
        // Made from the publication's id and the revision. confirm compares it with the one the
        // client sends back, which ties the confirmation to this very preparation.
        publication["fingerprint"] = lifecycleStdText(fingerprintOf({id, QString::number(revision)}));
        publication["result"] = Json::object();
        // The parent is the artifact, not the destination, so the later steps and the list reach
        // publications through the artifact alone.
        m_store.put(QStringLiteral("publication"), id, account, idKey(artifactID), publication);
        return Answer::ok(publicationAnswer(artifactID, *a, publication));
    }

    Answer publicationStep(const QString& account, const QString& artifactID, const QString& publicationText,
                           const QString& step, const Json& body)
    {
        const auto a = artifact(account, artifactID);
        const auto publicationID = parseUUID(publicationText);
        // Stays empty for a malformed id. That is harmless, as the lookup is skipped then and the
        // test below ends the step.
        const QString key = publicationID ? lowerUUIDString(*publicationID) : QString();
        auto publication = publicationID ? m_store.record(QStringLiteral("publication"), key, account) : std::nullopt;
        if (!a || !publication || m_store.parentOf(QStringLiteral("publication"), key) != idKey(artifactID))
            return Answer::error(Status::NotFound, QStringLiteral("Publication not found."));
        Json& p = *publication;
        const QString status = lifecycleStringMember(p, "status");
        // Needs both status "ready" and the prepared fingerprint. Once it has succeeded the status
        // is "completed", so a second confirm under a new operationId gets 409, while a repeat of
        // the same one gets the first answer.
        if (step == QLatin1String("confirm")) {
            if (status != QLatin1String("ready"))
                return Answer::error(Status::Conflict, QStringLiteral("The publication is not ready."));
            if (lifecycleStringMember(body, "fingerprint") != lifecycleStringMember(p, "fingerprint"))
                return Answer::error(Status::Conflict, QStringLiteral("The publication changed since it was prepared."));
            p["status"] = "completed";
            p["result"] = Json::object({{"records", 0}});
        } else if (step == QLatin1String("cancel")) {
            // Taken in whatever status the publication has. It closes the way for confirm, which
            // wants "ready", and for resume, which refuses "cancelled".
            p["status"] = "cancelled";
        } else if (step == QLatin1String("resume")) {
            if (status == QLatin1String("cancelled"))
                return Answer::error(Status::Conflict, QStringLiteral("The publication was cancelled."));
            // The error code goes together with the status that it explained.
            p["status"] = "completed";
            p.erase("errorCode");
        } else {
            // resolve and recreate settle the publication again.
            p["status"] = "completed";
            p.erase("errorCode");
        }
        m_store.put(QStringLiteral("publication"), key, account, idKey(artifactID), p);
        return Answer::ok(publicationAnswer(artifactID, *a, p));
    }

    Answer publications(const QString& account, const QString& artifactID, const QString& before)
    {
        const auto a = artifact(account, artifactID);
        if (!a)
            return Answer::error(Status::NotFound, QStringLiteral("Artifact not found."));
        // Stays unset for the first page. Otherwise it holds the position of the publication named
        // by before, and only older ones are listed.
        std::optional<qint64> limit;
        if (!before.isEmpty()) {
            const auto beforeID = parseUUID(before);
            if (!beforeID)
                return Answer::error(Status::BadRequest, QStringLiteral("before must be a UUID."));
            limit = m_store.sequenceOf(QStringLiteral("publication"), lowerUUIDString(*beforeID));
        }
        // The records come oldest first and are walked from the end. With positions 4, 7 and 9 and
        // before naming the one at 9, the page is 7, then 4; the named one is left out because the
        // comparison includes equality. Skipped records do not use up the 20 places.
        auto all = m_store.records(QStringLiteral("publication"), idKey(artifactID), account);
        Json list = Json::array();
        // Newest first, one page of 20.
        for (auto it = all.rbegin(); it != all.rend() && list.size() < 20; ++it) {
            const auto seq = m_store.sequenceOf(QStringLiteral("publication"), idKey(lifecycleStringMember(*it, "id")));
            if (limit && seq && *seq >= *limit)
                continue;
            list.push_back(publicationAnswer(artifactID, *a, *it));
        }
        return Answer::ok(list);
    }

    // ---- Submissions

    Answer submitOutput(const QString& account, const QString& artifactID, const Json& body)
    {
        const auto a = artifact(account, artifactID);
        if (!a)
            return Answer::error(Status::NotFound, QStringLiteral("Artifact not found."));
        // The same guard as in prepare: without the current revision the output is not submitted.
        const qint64 revision = body.value("expectedDocumentRevision", Json(-1)).get<qint64>();
        if (revision != (*a).value("outputRevision", 0))
            return Answer::error(Status::Conflict, QStringLiteral("The output document changed."));
        // The active destinations are copied into the submission, so binding or replacing one
        // later does not alter it. The index counts listed ones only: of three with the second
        // inactive, the labels are "Destination 1" and "Destination 2".
        Json destinations = Json::array();
        int index = 0;
        for (const Json& d : m_store.records(QStringLiteral("destination"), idKey(artifactID), account)) {
            if (!d.value("active", false))
                continue;
            Json entry = Json::object();
            entry["destinationId"] = d["id"];
            entry["label"] = lifecycleStdText(QStringLiteral("Destination %1").arg(++index));
            entry["status"] = "submitting";
            destinations.push_back(entry);
        }
        const QString id = newID();
        Json submission = Json::object();
        submission["id"] = lifecycleStdText(id.toUpper());
        submission["artifactId"] = lifecycleStdText(artifactID);
        submission["operationId"] = body["operationId"];
        submission["documentRevision"] = revision;
        // Delivery goes on after the answer: a later read settles it.
        submission["status"] = "submitting";
        submission["canRetry"] = false;
        submission["destinations"] = destinations;
        // Takes the first eight characters of the id, which is its first group: an id that begins
        // with 1a2b3c4d gives SUB-1A2B3C4D.
        submission["supportReference"] = lifecycleStdText(QStringLiteral("SUB-") + id.left(8).toUpper());
        submission["createdAt"] = lifecycleStdText(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        m_store.put(QStringLiteral("submission"), id, account, idKey(artifactID), submission);
        return Answer::ok(submission);
    }

    Answer retrySubmission(const QString& account, const QString& artifactID, const QString& submissionText)
    {
        // Only a failed submission marked as retryable is changed. The three ways to miss it, a
        // malformed id, an unknown one and one of another artifact, give the same 404.
        const auto submissionID = parseUUID(submissionText);
        const QString key = submissionID ? lowerUUIDString(*submissionID) : QString();
        auto submission = submissionID ? m_store.record(QStringLiteral("submission"), key, account) : std::nullopt;
        if (!artifact(account, artifactID) || !submission
            || m_store.parentOf(QStringLiteral("submission"), key) != idKey(artifactID))
            return Answer::error(Status::NotFound, QStringLiteral("Submission not found."));
        // A submission that cannot be retried is answered as it stands with 200, not as an error,
        // so a client that asks twice simply sees the current state.
        if (lifecycleStringMember(*submission, "status") != QLatin1String("failed") || !(*submission).value("canRetry", false))
            return Answer::ok(withArtifactID(*submission, artifactID));
        (*submission)["status"] = "submitted";
        (*submission)["canRetry"] = false;
        // The destinations follow the submission's status, including those that had not failed.
        for (Json& d : (*submission)["destinations"])
            d["status"] = "submitted";
        m_store.put(QStringLiteral("submission"), key, account, idKey(artifactID), *submission);
        return Answer::ok(withArtifactID(*submission, artifactID));
    }

    Answer submissions(const QString& account, const QString& artifactID)
    {
        if (!artifact(account, artifactID))
            return Answer::error(Status::NotFound, QStringLiteral("Artifact not found."));
        // Without a script there is no hold. It is read once for the whole list, so all pending
        // submissions in one answer are treated alike.
        const bool held = m_store.record(QStringLiteral("submission_script"), idKey(artifactID), account)
                              .value_or(Json::object())
                              .value("hold", false);
        Json list = Json::array();
        for (auto& s : m_store.records(QStringLiteral("submission"), idKey(artifactID), account)) {
            // Settling happens on the read and is stored. The next read finds "submitted" or
            // "failed" and leaves the submission alone, even if the script has changed since.
            if (!held && lifecycleStringMember(s, "status") == QLatin1String("submitting"))
                s = settleSubmission(account, artifactID, std::move(s));
            list.push_back(withArtifactID(std::move(s), artifactID));
        }
        return Answer::ok(list);
    }

    // How the next submissions of an artifact end, one entry per destination
    // in order (the last one standing for the rest): {status, message?,
    // rows?: [{rowKey, status, message?}]}, and whether a failure may be
    // retried. Without a script every destination confirms. While the script
    // holds, submissions stay submitting however often they are read.
    void setSubmissionScript(const QString& account, const QString& artifactID, const Json& script)
    {
        // Keyed by the artifact, so a new script replaces the former one whole; members are not
        // merged. It is consulted when a submission settles, so it also applies to those already
        // waiting.
        m_store.put(QStringLiteral("submission_script"), idKey(artifactID), account, idKey(artifactID), script);
    }

    // A submission that was still submitting, settled by the artifact's script.
    Json settleSubmission(const QString& account, const QString& artifactID, Json submission)
    {
        const Json script = m_store.record(QStringLiteral("submission_script"), idKey(artifactID), account)
                                .value_or(Json::object());
        const Json answers = script.value("destinations", Json::array());
        bool failed = false;
        std::size_t index = 0;
        // With the script [failed, submitted] and three destinations, the first fails and the
        // second and third are submitted, since the index stops at the last entry. An empty script
        // gives an empty answer, whose status defaults to "submitted".
        for (Json& destination : submission["destinations"]) {
            const Json answer = answers.empty() ? Json::object()
                                                : answers.at(std::min(index, answers.size() - 1));
            ++index;
            destination["status"] = answer.value("status", std::string("submitted"));
            if (answer.contains("message"))
                destination["message"] = answer["message"];
            if (answer.contains("rows"))
                destination["rows"] = answer["rows"];
            failed = failed || destination["status"] == "failed";
        }
        // One failed destination makes the whole submission fail. canRetry needs both a failure
        // and the script's consent, so it is false for a submission that went through.
        submission["status"] = failed ? "failed" : "submitted";
        submission["canRetry"] = failed && script.value("canRetry", false);
        const QString key = idKey(lifecycleStringMember(submission, "id"));
        // Stored at once, because the status written here is what keeps later reads from settling
        // the submission again.
        m_store.put(QStringLiteral("submission"), key, account, idKey(artifactID), submission);
        return submission;
    }

private:
    LifecycleStore m_store;
    ArtifactStore m_artifacts;
};

} // namespace

// Writes a capture that is already recorded and finished, without going through begin and finish,
// and returns its key in lower case. The artifact id comes from the caller and gets no lifecycle
// record here; artifact makes one at the first step. The lifecycle and segment tables must exist
// beforehand, and no transaction is opened here.
QString seedRecordedCapture(LocalService& service, const QString& account, const QString& artifactID, const QString& title,
                            const QString& recordedAt, std::int64_t durationMs, const QByteArray& recording,
                            const QStringList& linkedSources)
{
    LifecycleStore store(service);
    ArtifactStore artifacts(service);
    const QString captureKey = newID();
    Json capture = Json::object();
    capture["captureId"] = lifecycleStdText(captureKey);
    capture["artifactId"] = lifecycleStdText(artifactID);
    capture["title"] = lifecycleStdText(title);
    store.put(QStringLiteral("capture"), captureKey, account, QString(), capture);

    // The session as a finished one stands once the service has assembled its audio.
    const QString sessionKey = newID();
    Json session = Json::object();
    session["captureId"] = lifecycleStdText(captureKey);
    session["artifactId"] = lifecycleStdText(artifactID);
    session["status"] = "finished";
    session["protocol"] = "segmented_v1";
    session["segments"] = Json::array();
    session["missingSegmentIds"] = Json::array();
    // With assembly marked complete the playback route answers for this session at once. Both
    // sequences stand at 1, as after a single finish.
    session["assemblyComplete"] = true;
    session["localAudioCleanupAllowed"] = true;
    session["contentSequence"] = 1;
    session["mediaSequence"] = 1;
    session["recordingSessionId"] = lifecycleStdText(sessionKey.toUpper());
    session["clientSessionId"] = lifecycleStdText(newID());
    session["recordedAt"] = lifecycleStdText(recordedAt);
    session["initialSession"] = true;
    session["finalizationPhase"] = "completed";
    session["durationMs"] = durationMs;
    session["finishedAt"] = lifecycleStdText(recordedAt);
    // Stored under the capture as parent, as begin does, since the session routes check that link.
    store.put(QStringLiteral("session"), sessionKey, account, captureKey, session);
    // Its audio is one received segment, which the session's playback plays.
    const QString segmentID = newID();
    // The folder may not exist yet on a new installation, and the file is written into it. The
    // file comes before the row below, which declares the segment available.
    QDir().mkpath(artifacts.objectPath(QString()));
    writeFileAtomically(artifacts.objectPath(QStringLiteral("segment-") + segmentID + QStringLiteral(".bin")), recording);
    // A single segment at sequence 0 spans the whole duration. The session is named by its
    // lower-case key, and the check turns a failed insert into an exception.
    LifecycleStore::check(store.db().run(
        QStringLiteral("INSERT INTO recording_segments (session_id, client_segment_id, segment_id, manifest, available) "
                       "VALUES (?, ?, ?, ?, 1)"),
        {sessionKey, QStringLiteral("1"), segmentID, serializeJSON(Json{{"sequence", 0}, {"durationMs", durationMs}})}));

    // The links are stored the way attach stores them, under the artifact's key, so the inputs
    // route finds them. The sources are not looked up here; their titles and accessibility are
    // worked out when the list is read.
    for (const QString& source : linkedSources) {
        const QString id = newID();
        store.put(QStringLiteral("input"), id, account, idKey(artifactID), newInput(id, source));
    }
    return captureKey;
}

// Creates the tables and then adds the routes. A handler that needs an operationId is wrapped in
// mutation and the others in read, apart from the script route, which does its own parsing.
void registerCaptureLifecycleRoutes(LocalService& service)
{
    // Shared ownership keeps the handlers' object alive after this function returns, because each
    // route's lambda holds a copy of the pointer. The service itself is only referenced and has to
    // outlive them.
    auto routes = std::make_shared<LifecycleRoutes>(service);
    ensureRecordingSegmentSchema(service.database());
    QString error;
    // Without its tables none of these routes could work, so a failure ends the program here and
    // not at some later request.
    if (!routes->store().ensureSchema(&error))
        qFatal("cannot create the lifecycle tables; error=%s", qPrintable(error));

    using M = QHttpServerRequest::Method;
    auto r = routes;

    // Capture creation and recording sessions.
    service.route<>(QStringLiteral("/api/v4/captures/capabilities"), M::Get, [r, &service](const QHttpServerRequest& request) {
        return r->read(request, [&service](const QString& account) {
            const LivingCaptureAvailability availability = livingCaptureAvailability(service, account);
            return Answer::ok(Json{{"livingCapturesEnabled", availability.livingCapturesEnabled},
                                   {"unifiedCaptureEnabled", availability.unifiedCaptureEnabled}});
        });
    });
    service.route<>(QStringLiteral("/api/v4/captures"), M::Post, [r](const QHttpServerRequest& request) {
        // The inner lambda may capture by reference because mutation calls it before returning and
        // does not keep it. The outer one is kept by the router and therefore copies the pointer.
        return r->mutation(request, [&](const QString& account, const Json& body) { return r->create(account, body); });
    });
    service.route<QString>(QStringLiteral("/api/v4/captures/<arg>/sessions"), M::Post | M::Get,
                           [r](const QString& capture, const QHttpServerRequest& request) {
                               // One route takes both methods and chooses here: GET lists the
                               // sessions, and POST, the only other method registered, begins one.
                               if (request.method() == M::Get)
                                   return r->read(request, [&](const QString& account) { return r->sessions(account, capture); });
                               return r->mutation(request, [&](const QString& account, const Json& body) {
                                   return r->begin(account, capture, body);
                               });
                           });
    for (const QString& step : {QStringLiteral("finish"), QStringLiteral("abandon"), QStringLiteral("retry")}) {
        // The step is captured by value, since the loop variable is gone by the time a request
        // arrives. Each step gets its own path, so an unknown step matches no route and never
        // reaches the handler's last branch.
        service.route<QString, QString>(QStringLiteral("/api/v4/captures/<arg>/sessions/<arg>/") + step, M::Post,
                                        [r, step](const QString& capture, const QString& session, const QHttpServerRequest& request) {
                                            return r->mutation(request, [&](const QString& account, const Json& body) {
                                                return r->sessionStep(account, capture, session, step, body);
                                            });
                                        });
    }
    service.route<QString, QString>(QStringLiteral("/api/v4/captures/<arg>/sessions/<arg>/recording"), M::Get,
                                    [r](const QString& capture, const QString& session, const QHttpServerRequest& request) {
                                        return r->read(request, [&](const QString& account) {
                                            return r->playback(account, capture, session);
                                        });
                                    });

    // Artifact steps.
    service.route<QString>(QStringLiteral("/api/v4/artifacts/<arg>/action"), M::Post | M::Get,
                           [r](const QString& artifact, const QHttpServerRequest& request) {
                               if (request.method() == M::Get)
                                   return r->read(request, [&](const QString& account) { return r->pinnedAction(account, artifact); });
                               return r->mutation(request, [&](const QString& account, const Json& body) {
                                   return r->applyAction(account, artifact, body);
                               });
                           });
    service.route<QString>(QStringLiteral("/api/v4/artifacts/<arg>/action/project"), M::Put,
                           [r](const QString& artifact, const QHttpServerRequest& request) {
                               // A PUT goes through mutation like the POST steps, so it too needs
                               // an operationId in its body and can be repeated.
                               return r->mutation(request, [&](const QString& account, const Json& body) {
                                   return r->setProject(account, artifact, body);
                               });
                           });
    service.route<QString>(QStringLiteral("/api/v4/artifacts/<arg>/inputs"), M::Post | M::Get,
                           [r](const QString& artifact, const QHttpServerRequest& request) {
                               if (request.method() == M::Get)
                                   return r->read(request, [&](const QString& account) { return r->inputs(account, artifact); });
                               return r->mutation(request, [&](const QString& account, const Json& body) {
                                   return r->attach(account, artifact, body);
                               });
                           });
    for (const QString& step : {QStringLiteral("refresh"), QStringLiteral("exclude")}) {
        service.route<QString, QString>(QStringLiteral("/api/v4/artifacts/<arg>/inputs/<arg>/") + step, M::Post,
                                        [r, step](const QString& artifact, const QString& link, const QHttpServerRequest& request) {
                                            // The step becomes a flag here: true for exclude,
                                            // false for refresh.
                                            return r->mutation(request, [&](const QString& account, const Json& body) {
                                                return r->inputStep(account, artifact, link, step == QLatin1String("exclude"), body);
                                            });
                                        });
    }
    service.route<QString>(QStringLiteral("/api/v4/artifacts/<arg>/destinations"), M::Post | M::Get,
                           [r](const QString& artifact, const QHttpServerRequest& request) {
                               if (request.method() == M::Get)
                                   return r->read(request, [&](const QString& account) { return r->destinations(account, artifact); });
                               return r->mutation(request, [&](const QString& account, const Json& body) {
                                   return r->bind(account, artifact, body);
                               });
                           });
    // Preparing names a destination in the path, whereas the later steps name the publication it
    // made.
    service.route<QString, QString>(QStringLiteral("/api/v4/artifacts/<arg>/destinations/<arg>/publications/prepare"), M::Post,
                                    [r](const QString& artifact, const QString& destination, const QHttpServerRequest& request) {
                                        return r->mutation(request, [&](const QString& account, const Json& body) {
                                            return r->prepare(account, artifact, destination, body);
                                        });
                                    });
    for (const QString& step : {QStringLiteral("confirm"), QStringLiteral("cancel"), QStringLiteral("resume"),
                               QStringLiteral("resolve"), QStringLiteral("recreate")}) {
        service.route<QString, QString>(QStringLiteral("/api/v4/artifacts/<arg>/publications/<arg>/") + step, M::Post,
                                        [r, step](const QString& artifact, const QString& publication, const QHttpServerRequest& request) {
                                            // confirm, cancel and resume have branches of their
                                            // own in publicationStep; resolve and recreate share
                                            // the last one.
                                            return r->mutation(request, [&](const QString& account, const Json& body) {
                                                return r->publicationStep(account, artifact, publication, step, body);
                                            });
                                        });
    }
    service.route<QString>(QStringLiteral("/api/v4/artifacts/<arg>/publications"), M::Get,
                           [r](const QString& artifact, const QHttpServerRequest& request) {
                               // Empty when the query has no such item, which publications takes
                               // as a request for the newest page.
                               const QString before = request.query().queryItemValue(QStringLiteral("before"));
                               return r->read(request, [&](const QString& account) {
                                   return r->publications(account, artifact, before);
                               });
                           });
    service.route<QString>(QStringLiteral("/api/v4/artifacts/<arg>/submissions"), M::Post | M::Get,
                           [r](const QString& artifact, const QHttpServerRequest& request) {
                               if (request.method() == M::Get)
                                   return r->read(request, [&](const QString& account) { return r->submissions(account, artifact); });
                               return r->mutation(request, [&](const QString& account, const Json& body) {
                                   return r->submitOutput(account, artifact, body);
                               });
                           });
    service.route<QString, QString>(QStringLiteral("/api/v4/artifacts/<arg>/submissions/<arg>/retry"), M::Post,
                                    [r](const QString& artifact, const QString& submission, const QHttpServerRequest& request) {
                                        // The body's content plays no part in the retry, but
                                        // mutation still requires an object with an operationId.
                                        return r->mutation(request, [&](const QString& account, const Json&) {
                                            return r->retrySubmission(account, artifact, submission);
                                        });
                                    });

    // POST /__local/artifacts/{artifact}/submission-script {userId,
    // destinations: [{status, message?, rows?}], canRetry?, hold?}: how the
    // artifact's submissions end when they are next read; with hold true they
    // stay submitting until a script without it replaces this one.
    service.route<QString>(QStringLiteral("/__local/artifacts/<arg>/submission-script"), M::Post,
                           [r](const QString& artifact, const QHttpServerRequest& request) {
                               // Uses neither wrapper: the account is named in the body and no
                               // operationId is asked for. It therefore needs its own try block to
                               // turn malformed JSON or a failed write into a 400.
                               try {
                                   const Json body = parseJSON(request.body());
                                   const QString account = lifecycleStringMember(body, "userId");
                                   // The order matters for a body that is not an object: it yields
                                   // an empty userId, and the test ends before value is called on
                                   // it.
                                   if (account.isEmpty() || !body.value("destinations", Json::array()).is_array())
                                       return errorResponse(Status::BadRequest, QStringLiteral("userId and destinations are required."));
                                   // The whole body is stored as the script, userId included;
                                   // settling reads just the members it knows.
                                   r->setSubmissionScript(account, artifact, body);
                                   return jsonResponse(R"({"success":true})");
                               } catch (const std::exception& e) {
                                   return errorResponse(Status::BadRequest, QString::fromUtf8(e.what()));
                               }
                           });

    // A living capture is recorded as audio only: it has no original video to play or delete.
    service.route<QString>(QStringLiteral("/api/v3/artifacts/<arg>/original-video"), M::Get | M::Delete,
                           [r](const QString& artifact, const QHttpServerRequest& request) {
                               // DELETE goes through read as well, because nothing is changed and
                               // no body is needed. Both answers are 404, and the message tells an
                               // unknown artifact from one without a video.
                               return r->read(request, [&](const QString& account) {
                                   if (!r->artifact(account, artifact))
                                       return Answer::error(Status::NotFound, QStringLiteral("Artifact not found."));
                                   return Answer::error(Status::NotFound, QStringLiteral("This artifact has no original video."));
                               });
                           });
}

} // namespace KestraneLocalService
