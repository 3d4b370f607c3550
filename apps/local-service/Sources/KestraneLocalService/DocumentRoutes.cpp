// Artifact documents: read, edited by mutations with per-target revisions,
// undone, refreshed, with the output's readiness and source resolution.
// Every write is idempotent per account and document on its operationId.
#include <KestraneLocalService/AccountChangeFeed.h>
#include <KestraneLocalService/AccountData.h>
#include <KestraneLocalService/ArtifactDocumentContent.h>
#include <KestraneLocalService/ArtifactDocumentStore.h>
#include <KestraneLocalService/ArtifactEventFeed.h>
#include <KestraneLocalService/ArtifactStore.h>
#include <KestraneLocalService/LocalAuth.h>
#include <KestraneLocalService/LocalService.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QSqlQuery>

namespace KestraneLocalService {

using KestraneFoundation::Json;

namespace DocumentRoutesDetail {

using Status = QHttpServerResponder::StatusCode;

// Gives one spelling to ids that name the same thing: a UUID in either letter case becomes its
// lower-case text, so a request for "AB…" and one for "ab…" reach the same row. An id that is not
// a UUID is used as it stands, and its letter case then counts. Every query here on the artifact
// and operation_id columns must pass through this.
QString documentKey(const QString& id)
{
    if (const auto uuid = KestraneFoundation::parseUUID(id))
        return KestraneFoundation::lowerUUIDString(*uuid);
    return id;
}

// Runs on each load and store of a document as well as at registration, so the free functions
// further down work even when no route has been registered yet. IF NOT EXISTS makes the repeats
// harmless.
void ensureDocumentSchema(ServiceDatabase& db)
{
    QString error;
    // Documents and operations are keyed by role, so output and live_notes have separate bodies
    // and separate operation ids. The two readiness tables have no role column because they only
    // describe the output. A failure here ends the process through qFatal, since no route could
    // work without the tables.
    if (!db.ensureSchema(
            {QStringLiteral("CREATE TABLE IF NOT EXISTS artifact_documents (account TEXT NOT NULL, artifact TEXT NOT NULL, "
                            "role TEXT NOT NULL, body TEXT NOT NULL, PRIMARY KEY (account, artifact, role))"),
             QStringLiteral("CREATE TABLE IF NOT EXISTS artifact_document_operations (account TEXT NOT NULL, "
                            "artifact TEXT NOT NULL, role TEXT NOT NULL, operation_id TEXT NOT NULL, kind TEXT NOT NULL, "
                            "answer TEXT NOT NULL, changes TEXT NOT NULL, before TEXT NOT NULL, "
                            "PRIMARY KEY (account, artifact, role, operation_id))"),
             QStringLiteral("CREATE TABLE IF NOT EXISTS artifact_document_readiness (account TEXT NOT NULL, "
                            "artifact TEXT NOT NULL, pending_inputs INTEGER NOT NULL, pending_uploads INTEGER NOT NULL, "
                            "rejected_refreshes INTEGER NOT NULL, PRIMARY KEY (account, artifact))"),
             QStringLiteral("CREATE TABLE IF NOT EXISTS artifact_document_readiness_issues (account TEXT NOT NULL, "
                            "artifact TEXT NOT NULL, issues TEXT NOT NULL, PRIMARY KEY (account, artifact))")},
            &error))
        qFatal("cannot create the document tables; error=%s", qPrintable(error));
}

std::string text(const QString& s) { return s.toStdString(); }

// An absent key and a value that is not a string both read as an empty QString, so callers test
// for emptiness and need no type check of their own.
QString member(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Ids compared whatever their letter case.
bool sameID(const Json& value, const QString& id)
{
    // A value that is not a string matches no id, so entries with a null or missing id are passed
    // over.
    return value.is_string() && QString::fromStdString(value.get<std::string>()).compare(id, Qt::CaseInsensitive) == 0;
}

// Returns the first match in section order as a pointer into the document itself, so callers edit
// in place. The pointer holds only while the sections and items arrays around it are neither grown
// nor replaced.
Json* findItem(Json& document, const QString& itemID)
{
    for (auto& section : document["sections"]) {
        for (auto& item : section["items"]) {
            if (sameID(item["id"], itemID))
                return &item;
        }
    }
    return nullptr;
}

Json* findSection(Json& document, const QString& sectionID)
{
    for (auto& section : document["sections"]) {
        if (sameID(section["id"], sectionID))
            return &section;
    }
    return nullptr;
}

// Looks up the row first, then the cell inside it, so a cell id needs to be unique only within its
// row.
Json* findCell(Json& item, const QString& rowID, const QString& cellID)
{
    for (auto& row : item["rows"]) {
        if (!sameID(row["id"], rowID))
            continue;
        for (auto& cell : row["cells"]) {
            if (sameID(cell["id"], cellID))
                return &cell;
        }
        // The row was found but has no such cell. The search stops here, so a later row cannot
        // supply the cell.
        return nullptr;
    }
    return nullptr;
}

// The revision a change was made against and what it finds now; none when
// the change carries no expected revision. A missing target answers 422.
struct RevisionCheck {
    // Both counters start at zero, and an absent revision in the change or in the document is read
    // as zero too, so the two sides compare alike.
    std::int64_t expected = 0;
    std::int64_t actual = 0;
    Json currentValue;
    // Set when the named target does not exist, in which case the other fields mean nothing. The
    // fields are filled by position in RevisionCheck{0, 0, {}, true}, so their order must not
    // change without changing those returns.
    bool missing = false;
};

// Picks the counter that belongs to the kind of change, so edits of different aspects do not
// collide. With an item at definitionRevision 3 and valueRevision 7, a rename_item expecting 3
// passes however often the value has changed. An expected revision left out of the change counts
// as 0, so it matches only a target whose counter is 0 or absent.
std::optional<RevisionCheck> checkRevision(Json& document, const Json& change)
{
    const std::string kind = change.value("kind", "");
    RevisionCheck check;
    // A note is a new item, so there is no earlier revision it could be stale against.
    if (kind == "add_note")
        return std::nullopt;
    if (kind == "rename_section") {
        Json* section = findSection(document, member(change, "sectionId"));
        if (!section)
            return RevisionCheck{0, 0, {}, true};
        check.expected = change.value("expectedSectionRevision", std::int64_t(0));
        check.actual = section->value("revision", std::int64_t(0));
        // The bare title is wrapped in the state and data form that item values use, so a client
        // reads currentValue the same way for a rename as for a value.
        check.currentValue = Json{{"state", "answered"}, {"data", (*section)["title"]}};
        return check;
    }
    Json* item = findItem(document, member(change, "itemId"));
    if (!item)
        return RevisionCheck{0, 0, {}, true};
    if (kind == "rename_item") {
        check.expected = change.value("expectedDefinitionRevision", std::int64_t(0));
        check.actual = item->value("definitionRevision", std::int64_t(0));
        check.currentValue = Json{{"state", "answered"}, {"data", (*item)["title"]}};
        return check;
    }
    // All remaining kinds are measured against the item's value revision: whole values,
    // visibility, guidance and the row changes. They therefore need an itemId that exists, even
    // dismiss_guidance, whose effect lies outside the item.
    check.expected = change.value("expectedValueRevision", std::int64_t(0));
    // A cellId that is present but null means the whole item, the same test that applyChange
    // makes. The two must agree, or the revision checked would not belong to the value written.
    if (kind == "set_value" && change.contains("cellId") && !change["cellId"].is_null()) {
        Json* cell = findCell(*item, member(change, "rowId"), member(change, "cellId"));
        if (!cell)
            return RevisionCheck{0, 0, {}, true};
        // A cell has a revision of its own, so edits of two different cells in one item do not
        // conflict.
        check.actual = cell->value("revision", std::int64_t(0));
        check.currentValue = (*cell)["value"];
        return check;
    }
    check.actual = item->value("valueRevision", std::int64_t(0));
    check.currentValue = (*item)["value"];
    return check;
}

// A counter that is not there yet counts as 0, so the first bump writes 1.
void bump(Json& object, const char* key)
{
    object[key] = object.value(key, std::int64_t(0)) + 1;
}

// Adds a note item under the id the client chose. With a sectionId the note goes to that section;
// without one it goes to the section with the stable key "supplemental-notes", which is made on
// first need and reused afterwards.
void addNote(Json& document, const Json& change, const QString& operationID)
{
    const QString sectionID = member(change, "sectionId");
    Json* section = nullptr;
    if (!sectionID.isEmpty()) {
        section = findSection(document, sectionID);
    } else {
        for (auto& candidate : document["sections"]) {
            if (candidate.value("stableKey", "") == "supplemental-notes")
                section = &candidate;
        }
        if (!section) {
            // The new section takes its id from the operation, so the id is settled by the request
            // and needs no generator.
            document["sections"].push_back(Json{{"id", text(operationID.toUpper())},
                                                {"stableKey", "supplemental-notes"},
                                                {"title", "Notes"},
                                                {"position", 10000},
                                                {"revision", 0},
                                                {"items", Json::array()},
                                                {"titleEditable", false},
                                                {"template", false}});
            // The pointer is taken after push_back, because growing the array may move its
            // elements.
            section = &document["sections"].back();
        }
    }
    // A named section that does not exist, or an itemId already used anywhere in the document,
    // adds nothing. This keeps item ids unique across sections, which findItem relies on.
    if (!section || findItem(document, member(change, "itemId")))
        return;
    // Read before the item is appended, so positions count from zero: in a section that holds
    // three items the new note gets position 3.
    const std::int64_t position = static_cast<std::int64_t>((*section)["items"].size());
    (*section)["items"].push_back(Json{
        {"id", text(member(change, "itemId").toUpper())},
        {"stableKey", text(member(change, "itemId").toLower())},
        {"title", change["title"]},
        {"position", position},
        {"definition",
         {{"type", "note"}, {"required", false}, {"allowsNotApplicable", false}, {"format", change["format"]}, {"maxLength", 32000}}},
        {"definitionRevision", 1},
        {"definitionOwner", "user"},
        {"value", {{"state", "answered"}, {"data", change["text"]}}},
        {"valueRevision", 1},
        {"valueOwner", "user"},
        {"rows", Json::array()},
        {"hidden", false},
        {"active", true},
        {"evidence", Json::array()}});
}

// Applies one change in place, without any revision test. Its target must exist, because the
// lookups are dereferenced directly; mutate calls checkRevision on every change first. The
// document is an in-memory copy, so an exception thrown here leaves the stored one as it was.
void applyChange(Json& document, const Json& change, const QString& operationID)
{
    const std::string kind = change.value("kind", "");
    if (kind == "add_note")
        return addNote(document, change, operationID);
    if (kind == "rename_section") {
        Json* section = findSection(document, member(change, "sectionId"));
        (*section)["title"] = change["title"];
        // Returns before the item counters at the end: a section's title is tracked by the
        // section's own revision.
        bump(*section, "revision");
        return;
    }
    Json& item = *findItem(document, member(change, "itemId"));
    if (kind == "rename_item") {
        item["title"] = change["title"];
        // Only the definition counter rises and the function returns, so a pending value edit by
        // another client stays valid after a rename.
        bump(item, "definitionRevision");
        return;
    }
    if (kind == "set_value") {
        if (change.contains("cellId") && !change["cellId"].is_null()) {
            Json& cell = *findCell(item, member(change, "rowId"), member(change, "cellId"));
            // A cell edit raises two counters, the cell's here and the item's valueRevision at the
            // end. With the cell at 2 and the item at 5 they become 3 and 6: an edit of a sibling
            // cell still matches its own revision, while an edit of the whole item made against 5
            // now conflicts.
            cell["value"] = change["value"];
            cell["owner"] = "user";
            cell.erase("proposal");
            bump(cell, "revision");
        } else {
            // The user's own value settles the matter, so a proposal still waiting on the item is
            // dropped with it.
            item["value"] = change["value"];
            item["valueOwner"] = "user";
            item.erase("proposal");
            item.erase("proposedValue");
        }
    } else if (kind == "set_visibility") {
        item["hidden"] = change["hidden"];
    } else if (kind == "dismiss_guidance") {
        // Guidance belongs to the document's generation, not to the item. It is removed only when
        // its id is the one the user dismissed, so guidance that has replaced it meanwhile stays.
        Json& generation = document["generation"];
        if (generation.contains("guidance") && sameID(generation["guidance"]["id"], member(change, "guidanceId")))
            generation.erase("guidance");
    } else if (kind == "add_row") {
        Json row = change["row"];
        // Whatever revision or owner the client sent is overwritten, so the cells of a new row
        // start at revision 1 and belong to the user.
        for (auto& cell : row["cells"]) {
            cell["revision"] = 1;
            cell["owner"] = "user";
        }
        item["rows"].push_back(row);
    } else if (kind == "remove_row") {
        // Filters into a new array instead of erasing inside the loop. A rowId that matches
        // nothing leaves the rows as they were.
        Json kept = Json::array();
        for (const auto& row : item["rows"]) {
            if (!sameID(row["id"], member(change, "rowId")))
                kept.push_back(row);
        }
        item["rows"] = kept;
    } else if (kind == "reorder_rows") {
        // Builds the rows afresh in the order of rowIds: rows A, B, C with rowIds [C, A, B] become
        // C at position 0, A at 1 and B at 2. The list must name every row that is to stay,
        // because only listed rows are copied over.
        Json reordered = Json::array();
        std::int64_t position = 0;
        for (const auto& id : change["rowIds"]) {
            for (const auto& row : item["rows"]) {
                if (row["id"] == id || sameID(row["id"], QString::fromStdString(id.get<std::string>()))) {
                    Json moved = row;
                    // The stored position is rewritten along with the array order, so the two
                    // agree for readers who sort by position.
                    moved["position"] = position;
                    reordered.push_back(moved);
                    break;
                }
            }
            ++position;
        }
        item["rows"] = reordered;
    }
    // Reached by every kind that did not return above, which matches the counter checkRevision
    // compares for them.
    bump(item, "valueRevision");
}

// The task a checkbox item stands for, named by its stable key.
std::optional<QString> itemTaskID(const Json& item)
{
    // The stable key "task/42" gives the task id "42". The bare prefix names no task and gives
    // none, as does an item without a stable key.
    static const QString prefix = QStringLiteral("task/");
    const QString key = member(item, "stableKey");
    if (!key.startsWith(prefix) || key.size() == prefix.size())
        return std::nullopt;
    return key.mid(prefix.size());
}

// A task item ticked or cleared (by an edit or its undo) completes or reopens
// its task; the account's task lists hear of it through the change log.
void settleItemTasks(LocalService& service, const QString& account, Json& document, const Json& changes)
{
    // Reads the value the item holds now, not the one in the change, which is why the same
    // function serves an edit and its undo. It must be given the document after the changes were
    // applied or reversed.
    for (const auto& change : changes) {
        Json* item = change.contains("itemId") ? findItem(document, member(change, "itemId")) : nullptr;
        const std::optional<QString> taskID = item ? itemTaskID(*item) : std::nullopt;
        if (!taskID)
            continue;
        const Json& value = (*item)["value"];
        // Only an answered yes or no moves a task. An item whose value is in another state, or
        // whose data is not a boolean, leaves the task alone.
        if (!value.is_object() || value.value("state", "") != "answered" || !value.contains("data") || !value["data"].is_boolean())
            continue;
        const std::optional<Json> task = taskJSON(service, *taskID);
        const bool completed = value["data"].get<bool>();
        // A task already in the wanted state is skipped, so renaming or hiding a task item puts
        // nothing in the change log.
        if (!task || task->value("completed", false) == completed)
            continue;
        // The change is logged only when the write reports success, so listeners are not told of a
        // completion that did not happen.
        if (writeTaskCompletion(service, account, *taskID, completed))
            recordTaskChange(service, account, *taskID);
    }
}

// Puts back what the changes of an accepted mutation replaced, as a new
// revision of each target.
void reverseChanges(Json& document, const Json& changes, Json before)
{
    // The earlier state comes from the whole document saved before the mutation. It is taken by
    // value because findItem and findSection need a Json they may modify. Targets the changes do
    // not name are left as they are now, so later edits elsewhere in the document survive.
    for (const auto& change : changes) {
        const std::string kind = change.value("kind", "");
        if (kind == "add_note") {
            // The item was there before the mutation, so the mutation did not add it and undoing
            // must not delete it.
            if (findItem(before, member(change, "itemId")))
                continue;
            // Only the note is taken out. A section that addNote made for it stays in the
            // document.
            for (auto& section : document["sections"]) {
                Json kept = Json::array();
                for (const auto& item : section["items"]) {
                    if (!sameID(item["id"], member(change, "itemId")))
                        kept.push_back(item);
                }
                section["items"] = kept;
            }
            continue;
        }
        if (kind == "rename_section") {
            Json* now = findSection(document, member(change, "sectionId"));
            Json* was = findSection(before, member(change, "sectionId"));
            if (now && was) {
                (*now)["title"] = (*was)["title"];
                bump(*now, "revision");
            }
            continue;
        }
        Json* now = findItem(document, member(change, "itemId"));
        Json* was = findItem(before, member(change, "itemId"));
        // An item that is gone now, or was not there before, has nothing to restore; the remaining
        // changes are still reversed.
        if (!now || !was)
            continue;
        // The item comes back whole, with its value, rows, visibility and title, so a row change
        // needs no reversal of its own.
        Json restored = *was;
        // Counters go forward, never back to the old number. If the edit took the value from 4 to
        // 5, the undo writes the old value as 6, so a client that still holds 4 or 5 gets a
        // conflict instead of overwriting unseen.
        restored["valueRevision"] = now->value("valueRevision", std::int64_t(0)) + 1;
        // The saved copy holds an old counter, so the present one is carried over and raised only
        // when the title was what changed: after a rename from 2 to 3, its undo gives 4.
        restored["definitionRevision"] = now->value("definitionRevision", std::int64_t(0)) + (kind == "rename_item" ? 1 : 0);
        // Cells keep rising revisions too.
        for (auto& row : restored["rows"]) {
            for (auto& cell : row["cells"]) {
                // A cell whose row or cell has since been removed has no present counter, so it
                // returns with the revision it was saved with.
                if (Json* current = findCell(*now, member(row, "id"), member(cell, "id")))
                    cell["revision"] = current->value("revision", std::int64_t(0)) + 1;
            }
        }
        *now = restored;
    }
}

// The handlers behind the routes. Everything they remember is in the database, so one instance
// serves all requests. The writing methods share one order: validate operationId, replay a
// recorded answer, load the document, change it, store it, raise the event, then record the answer
// under the operationId.
class DocumentRoutes {
public:
    explicit DocumentRoutes(LocalService& service) : m_service(service) {}

    ServiceDatabase& db() { return m_service.database(); }

    // Answers a request of a signed-in account.
    QHttpServerResponse authorised(const QHttpServerRequest& request,
                                   const std::function<QHttpServerResponse(const QString& account)>& handler)
    {
        // The account found here scopes each query the handler makes. The handler runs inside the
        // try, so an exception from a field of the wrong type, in the body or in the document,
        // becomes a 400 carrying its message.
        const auto account = authorizedUserID(m_service, request);
        if (!account)
            return unauthorizedResponse();
        try {
            return handler(*account);
        } catch (const std::exception& e) {
            return errorResponse(Status::BadRequest, QString::fromUtf8(e.what()));
        }
    }

    // Accepts exactly these two spellings, letter case included. The result goes straight into the
    // role column, so a new kind of document has to be admitted here first.
    static std::optional<QString> roleOf(const QString& role)
    {
        if (role == QLatin1String("output") || role == QLatin1String("live_notes"))
            return role;
        return std::nullopt;
    }

    // Whether the note is a living capture's own: its documents are made with
    // the capture, never from the note's processing. Such a note is the one
    // whose artifact record its capture's creation wrote, under that capture;
    // every other note gets an artifact record too, without a parent, at its
    // first lifecycle step.
    bool isLivingCaptureNote(const QString& artifactID)
    {
        // Joins the table to itself: the artifact's record must have a parent, and that parent
        // must be a capture. The artifact id is compared in lower case on both sides because
        // requests may spell it either way; no result from the query counts as zero.
        return db().scalar(QStringLiteral("SELECT COUNT(*) FROM lifecycle_records a JOIN lifecycle_records c "
                                          "ON c.kind = 'capture' AND c.id = a.parent "
                                          "WHERE a.kind = 'artifact' AND lower(a.id) = lower(?)"),
                           {artifactID})
                   .value_or(QVariant(0))
                   .toLongLong()
               > 0;
    }

    // A document as the request names its artifact. A note that was not
    // made as a living capture has the documents its processing gives it,
    // kept from the first read once it is processed.
    std::optional<Json> document(const QString& account, const QString& artifactID, const QString& role)
    {
        // A stored document wins. The rest is a fallback that builds one, so mutate, undo and
        // refresh can act on a note whose document nobody has read yet.
        auto stored = storedArtifactDocument(db(), account, artifactID, role);
        if (!stored) {
            const auto artifact = ArtifactStore(m_service).artifact(account, artifactID);
            // An unknown artifact and a living capture's note without a stored document both give
            // none, which callers answer with 404.
            if (!artifact || isLivingCaptureNote(artifactID))
                return std::nullopt;
            stored = ArtifactDocumentContent::noteDocument(m_service, account, *artifact, role);
            // Until the note is ready, a read rebuilds the document each time and keeps nothing,
            // so it can still follow the processing. Once stored, that body is what later reads
            // return.
            if (member(*artifact, "status") == QLatin1String("ready"))
                storeArtifactDocument(db(), account, artifactID, role, *stored);
        }
        (*stored)["artifactId"] = text(artifactID);
        // The artifactId now has the letter case of the request, since the row is found under the
        // lower-case key and its body may hold another spelling.
        return stored;
    }

    struct StoredOperation {
        // One of mutation, conflict, undo or refresh. Only mutation can be the target of an undo.
        QString kind;
        Json answer;
        Json changes;
        // The whole document as it was before the changes. Undo and refresh store an empty object
        // here and an empty list of changes, because they are not undoable.
        Json before;
    };
    // Finds an operation within one account, artifact and role, so the same operationId may be
    // used on another document. Refreshes are looked up under output, together with that
    // document's mutations and undos.
    std::optional<StoredOperation> operation(const QString& account, const QString& artifactID, const QString& role,
                                             const QString& operationID)
    {
        QSqlQuery q = db().run(QStringLiteral("SELECT kind, answer, changes, before FROM artifact_document_operations "
                                              "WHERE account = ? AND artifact = ? AND role = ? AND operation_id = ?"),
                               {account, documentKey(artifactID), role, documentKey(operationID)});
        if (!q.next())
            return std::nullopt;
        return StoredOperation{q.value(0).toString(), KestraneFoundation::parseJSON(q.value(1).toByteArray()),
                               KestraneFoundation::parseJSON(q.value(2).toByteArray()),
                               KestraneFoundation::parseJSON(q.value(3).toByteArray())};
    }
    // A plain INSERT, unlike the replacing writes elsewhere: an operation is recorded once.
    // Callers must have looked the id up with operation() first.
    void recordOperation(const QString& account, const QString& artifactID, const QString& role, const QString& operationID,
                         const QString& kind, const Json& answer, const Json& changes, const Json& before)
    {
        db().run(QStringLiteral("INSERT INTO artifact_document_operations (account, artifact, role, operation_id, kind, "
                                "answer, changes, before) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                 {account, documentKey(artifactID), role, documentKey(operationID), kind,
                  KestraneFoundation::serializeJSON(answer), KestraneFoundation::serializeJSON(changes),
                  KestraneFoundation::serializeJSON(before)});
    }

    // A read can also write: the first one of a processed note stores its document through
    // document().
    QHttpServerResponse read(const QString& account, const QString& artifactID, const QString& role)
    {
        const auto doc = document(account, artifactID, role);
        if (!doc)
            return errorResponse(Status::NotFound, QStringLiteral("Document not found."));
        return jsonResponse(KestraneFoundation::serializeJSON(*doc));
    }

    // All or nothing: if one change is stale, none is applied. A conflict is an ordinary answer
    // with its own disposition, and it is recorded too, so sending the same operationId again
    // returns the same conflict. A client that has caught up must send a new operationId.
    QHttpServerResponse mutate(const QString& account, const QString& artifactID, const QString& role, const Json& body)
    {
        const QString operationID = member(body, "operationId");
        // A missing operationId reads as empty text and fails the UUID parse, so one test covers
        // absent, misspelt and non-string ids.
        if (!KestraneFoundation::parseUUID(operationID) || !body.contains("changes") || !body["changes"].is_array()
            || body["changes"].empty())
            return errorResponse(Status::UnprocessableEntity, QStringLiteral("operationId and changes are required."));
        // Comes before the document is loaded, so a retry gets the answer first given, with the
        // snapshot of that time, whatever has happened to the document since.
        if (const auto done = operation(account, artifactID, role, operationID))
            return jsonResponse(KestraneFoundation::serializeJSON(done->answer));
        auto doc = document(account, artifactID, role);
        if (!doc)
            return errorResponse(Status::NotFound, QStringLiteral("Document not found."));
        // Only a stale target conflicts: edits of other targets since the
        // expected revision do not.
        Json conflicts = Json::array();
        // Every change is compared with the document before any is applied. Two value changes of
        // one item at revision 4 must therefore both expect 4, and together they leave it at 6.
        for (const auto& change : body["changes"]) {
            const auto check = checkRevision(*doc, change);
            // Leaves without recording the operation, so the same operationId can be sent again
            // with corrected changes.
            if (check && check->missing)
                return errorResponse(Status::UnprocessableEntity, QStringLiteral("A change names nothing in this document."));
            // The test is equality, so an expected revision ahead of the document's conflicts just
            // as one behind it does.
            if (!check || check->expected == check->actual)
                continue;
            // For a rename_section the itemId of the conflict holds the section's id, as that is
            // the target.
            Json conflict{{"itemId", change.contains("sectionId") ? change["sectionId"] : change["itemId"]}};
            for (const char* key : {"rowId", "cellId"}) {
                if (change.contains(key) && !change[key].is_null())
                    conflict[key] = change[key];
            }
            conflict["expectedRevision"] = check->expected;
            conflict["actualRevision"] = check->actual;
            conflict["currentValue"] = check->currentValue;
            // Only changes that carry a value echo it; a conflicting rename has no proposedValue.
            if (change.contains("value"))
                conflict["proposedValue"] = change["value"];
            conflict["reason"] = "revision_conflict";
            conflicts.push_back(conflict);
        }
        // Copied before anything is applied, since the undo needs the state that the changes
        // replace.
        const Json before = *doc;
        if (conflicts.empty()) {
            for (const auto& change : body["changes"])
                applyChange(*doc, change, operationID);
            // The document's revision rises once per mutation, however many changes it holds.
            bump(*doc, "revision");
            // Stored before the event is raised, so a client that reads on hearing the event finds
            // the new body.
            storeArtifactDocument(db(), account, artifactID, role, *doc);
            raiseArtifactEvent(m_service, artifactID);
            settleItemTasks(m_service, account, *doc, body["changes"]);
        }
        // In a conflict the snapshot and revision are those of the untouched document, which gives
        // the client what it needs to rebase its change.
        const Json answer{{"operationId", body["operationId"]},
                          {"disposition", conflicts.empty() ? "accepted" : "conflict"},
                          {"revision", (*doc)["revision"]},
                          {"snapshot", *doc},
                          {"conflicts", conflicts}};
        recordOperation(account, artifactID, role, operationID,
                        conflicts.empty() ? QStringLiteral("mutation") : QStringLiteral("conflict"), answer,
                        body["changes"], before);
        return jsonResponse(KestraneFoundation::serializeJSON(answer));
    }

    // The undo is an operation with an id of its own; targetID names the mutation to reverse.
    // Retrying with the same operationId replays the answer and does not reverse twice.
    QHttpServerResponse undo(const QString& account, const QString& artifactID, const QString& role,
                             const QString& targetID, const Json& body)
    {
        const QString operationID = member(body, "operationId");
        if (!KestraneFoundation::parseUUID(operationID))
            return errorResponse(Status::UnprocessableEntity, QStringLiteral("operationId is required."));
        if (const auto done = operation(account, artifactID, role, operationID))
            return jsonResponse(KestraneFoundation::serializeJSON(done->answer));
        const auto target = operation(account, artifactID, role, targetID);
        // A conflict changed nothing, and undo and refresh records keep no earlier state, so all
        // of these are refused, as is an id not recorded for this document.
        if (!target || target->kind != QLatin1String("mutation"))
            return errorResponse(Status::UnprocessableEntity, QStringLiteral("Only an accepted change can be undone."));
        auto doc = document(account, artifactID, role);
        if (!doc)
            return errorResponse(Status::NotFound, QStringLiteral("Document not found."));
        reverseChanges(*doc, target->changes, target->before);
        // An undo moves the document forward by one revision, like any other edit.
        bump(*doc, "revision");
        storeArtifactDocument(db(), account, artifactID, role, *doc);
        raiseArtifactEvent(m_service, artifactID);
        // The target's changes say which items were touched; a checkbox that went back also
        // reopens or completes its task.
        settleItemTasks(m_service, account, *doc, target->changes);
        const Json answer{{"operationId", body["operationId"]},
                          {"disposition", "accepted"},
                          {"revision", (*doc)["revision"]},
                          {"snapshot", *doc},
                          {"conflicts", Json::array()}};
        recordOperation(account, artifactID, role, operationID, QStringLiteral("undo"), answer, Json::array(), Json::object());
        return jsonResponse(KestraneFoundation::serializeJSON(answer));
    }

    // The defaults are also the answer for an artifact with no row: nothing pending and no refresh
    // refused.
    struct ReadinessState {
        bool pendingInputs = false;
        qint64 pendingUploads = 0;
        int rejectedRefreshes = 0;
    };
    ReadinessState readinessState(const QString& account, const QString& artifactID)
    {
        QSqlQuery q = db().run(QStringLiteral("SELECT pending_inputs, pending_uploads, rejected_refreshes FROM "
                                              "artifact_document_readiness WHERE account = ? AND artifact = ?"),
                               {account, documentKey(artifactID)});
        if (!q.next())
            return {};
        return {q.value(0).toBool(), q.value(1).toLongLong(), q.value(2).toInt()};
    }
    // Replaces the whole row, so a caller that means to change one field must read the state first
    // and write all of it back.
    void setReadinessState(const QString& account, const QString& artifactID, const ReadinessState& state)
    {
        db().run(QStringLiteral("INSERT OR REPLACE INTO artifact_document_readiness (account, artifact, pending_inputs, "
                                "pending_uploads, rejected_refreshes) VALUES (?, ?, ?, ?, ?)"),
                 {account, documentKey(artifactID), state.pendingInputs ? 1 : 0, state.pendingUploads,
                  state.rejectedRefreshes});
    }

    // Issues of the whole document (a stale destination setup, a refused
    // permission), as the readiness control set them.
    Json readinessIssues(const QString& account, const QString& artifactID)
    {
        QSqlQuery q = db().run(QStringLiteral("SELECT issues FROM artifact_document_readiness_issues WHERE account = ? AND artifact = ?"),
                               {account, documentKey(artifactID)});
        // An artifact whose issues were never set reports an empty list.
        return q.next() ? KestraneFoundation::parseJSON(q.value(0).toByteArray()) : Json::array();
    }
    void setReadinessIssues(const QString& account, const QString& artifactID, const Json& issues)
    {
        // All issues are checked before the write, so one bad entry throws and leaves the stored
        // list as it was. An empty list passes and clears the issues.
        for (const Json& issue : issues) {
            const std::string code = issue.value("code", "");
            // A field's own issue names its item.
            const bool fieldIssue = (code == "unanswered" || code == "invalid") && issue.value("itemId", Json()).is_string();
            if (code != "configuration_stale" && code != "permission_denied" && !fieldIssue)
                throw std::invalid_argument(
                    "issue codes are configuration_stale or permission_denied, or unanswered or invalid with an itemId");
            if (!issue.value("message", Json()).is_string())
                throw std::invalid_argument("each issue needs a message");
        }
        db().run(QStringLiteral("INSERT OR REPLACE INTO artifact_document_readiness_issues (account, artifact, issues) VALUES (?, ?, ?)"),
                 {account, documentKey(artifactID), KestraneFoundation::serializeJSON(issues)});
    }

    // Covers the output only. The counts and issues come from the readiness tables and the
    // revision from the document; destinations and both coverage lists are empty in every answer.
    QHttpServerResponse readiness(const QString& account, const QString& artifactID)
    {
        const auto doc = document(account, artifactID, QStringLiteral("output"));
        if (!doc)
            return errorResponse(Status::NotFound, QStringLiteral("Document not found."));
        const auto state = readinessState(account, artifactID);
        const Json answer{{"artifactId", text(artifactID)},
                          {"documentRevision", (*doc)["revision"]},
                          {"issues", readinessIssues(account, artifactID)},
                          {"destinations", Json::array()},
                          {"pendingInputs", state.pendingInputs},
                          {"pendingUploads", state.pendingUploads},
                          {"acceptedCoverage", Json::array()},
                          {"availableCoverage", Json::array()}};
        return jsonResponse(KestraneFoundation::serializeJSON(answer));
    }

    // Completes within the request: there is no background job, and the answer already carries the
    // finished output. The content is kept as it is; only the revision and the generation status
    // change.
    QHttpServerResponse refresh(const QString& account, const QString& artifactID, const Json& body)
    {
        const QString role = QStringLiteral("output");
        const QString operationID = member(body, "operationId");
        if (!KestraneFoundation::parseUUID(operationID))
            return errorResponse(Status::UnprocessableEntity, QStringLiteral("operationId is required."));
        if (const auto done = operation(account, artifactID, role, operationID))
            return jsonResponse(KestraneFoundation::serializeJSON(done->answer));
        // Tested after the replay, so a refresh already done still returns its answer. Each
        // refusal uses up one count: with rejectedRefreshes at 2, two new refreshes answer 409 and
        // the third goes through. A refusal is not recorded, so its operationId can be used again.
        auto state = readinessState(account, artifactID);
        if (state.rejectedRefreshes > 0) {
            --state.rejectedRefreshes;
            setReadinessState(account, artifactID, state);
            return errorResponse(Status::Conflict, QStringLiteral("The output cannot be updated now."));
        }
        auto doc = document(account, artifactID, role);
        if (!doc)
            return errorResponse(Status::NotFound, QStringLiteral("Document not found."));
        bump(*doc, "revision");
        (*doc)["generation"]["status"] = "caught_up";
        storeArtifactDocument(db(), account, artifactID, role, *doc);
        raiseArtifactEvent(m_service, artifactID);
        // The jobId is made new here but saved with the answer, so a retry sees the same one.
        const Json answer{{"operationId", body["operationId"]},
                          {"jobId", text(KestraneFoundation::upperUUIDString(KestraneFoundation::makeUUID()))},
                          {"status", "completed"},
                          {"output", *doc}};
        recordOperation(account, artifactID, role, operationID, QStringLiteral("refresh"), answer, Json::array(), Json::object());
        return jsonResponse(KestraneFoundation::serializeJSON(answer));
    }

    // What a locator cites, from what the service holds: a linked note by its
    // name and text, a photo by its file, a recording by its audio and what
    // was said in the span. A note the account no longer has is unavailable.
    QHttpServerResponse resolveSource(const QString& account, const QString& artifactID, const Json& body)
    {
        if (!body.contains("locator") || !body["locator"].is_object())
            return errorResponse(Status::UnprocessableEntity, QStringLiteral("locator is required."));
        const Json& locator = body["locator"];
        // Starts as available and echoes the locator. Only a linked note that cannot be found
        // changes the status; the branches below otherwise just add the fields they can fill.
        Json answer{{"locator", locator}, {"status", "available"}};
        const std::string kind = locator.value("sourceKind", "");
        ArtifactStore store(m_service);
        if (kind == "artifact_snapshot") {
            // The locator carries the note's id as a UUID in either letter case.
            const QString sourceID = member(locator, "sourceId");
            // The spelling given is tried first, then all lower case and all upper case; once one
            // is found the loop makes no more lookups.
            std::optional<Json> linked = store.artifact(account, sourceID);
            for (const QString& spelling : {sourceID.toLower(), sourceID.toUpper()})
                if (!linked)
                    linked = store.artifact(account, spelling);
            if (!linked) {
                // Gone for good, not a passing failure: no limitation.
                answer["status"] = "unavailable";
                return jsonResponse(KestraneFoundation::serializeJSON(answer));
            }
            // A note without a title goes by its file name, and with neither the title is left out
            // of the answer.
            const QString title = member(*linked, "title").isEmpty() ? member(*linked, "fileName") : member(*linked, "title");
            if (!title.isEmpty())
                answer["title"] = text(title);
            const QString type = member(*linked, "type");
            // Other types are left out of the answer, so a client must cope with a missing
            // sourceType.
            if (type == QLatin1String("document") || type == QLatin1String("note"))
                answer["sourceType"] = text(type);
            // Text of nothing but white space is left out rather than sent as an empty quotation.
            const QString content = ArtifactDocumentContent::sourceText(m_service, *linked);
            if (!content.trimmed().isEmpty())
                answer["text"] = text(content);
        } else if (kind == "media") {
            QUrl media = m_service.url();
            // Points at the media route registered at the end of this document, with the id in
            // lower case. The address is built without checking that the media is held.
            media.setPath(QStringLiteral("/__local/media/") + member(locator, "sourceId").toLower() + QStringLiteral(".png"));
            answer["playbackUrl"] = text(media.toString());
            answer["contentType"] = "image/png";
            // Adds a title only if this artifact holds the media and it has a file name; otherwise
            // the answer has the address alone.
            for (const Json& held : store.media(artifactID)) {
                if (member(held, "mediaId").compare(member(locator, "sourceId"), Qt::CaseInsensitive) == 0
                    && !member(held, "fileName").isEmpty())
                    answer["title"] = text(member(held, "fileName"));
            }
        } else if (kind == "transcript") {
            // The cited recording, played from the locator's start to its end.
            const QString recording = member(locator, "recordingSessionId").isEmpty() ? member(locator, "sourceId")
                                                                                      : member(locator, "recordingSessionId");
            // The recording is named by recordingSessionId when the locator has one and by
            // sourceId otherwise. The answer's URL is the whole file; the span stays in the echoed
            // locator.
            QUrl media = m_service.url();
            media.setPath(QStringLiteral("/media/recordings/") + recording.toLower() + QStringLiteral(".m4a"));
            answer["playbackUrl"] = text(media.toString());
            answer["contentType"] = "audio/mp4";
            // A bound that is absent or not an integer becomes none instead of an error, so a
            // locator without a span can still be resolved.
            const auto at = [&](const char* key) {
                return locator.contains(key) && locator[key].is_number_integer() ? std::optional(locator[key].get<std::int64_t>())
                                                                                 : std::nullopt;
            };
            const QString said = ArtifactDocumentContent::spokenBetween(m_service, artifactID, at("startMs"), at("endMs"));
            if (!said.isEmpty())
                answer["text"] = text(said);
        }
        return jsonResponse(KestraneFoundation::serializeJSON(answer));
    }

private:
    // Held by reference, so the service must outlive the routes that share this object.
    LocalService& m_service;
};

// A 2x2 PNG: the picture every media source shows.
const QByteArray mediaImage = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGM4UaEBRAwQCgAp7gWhjAnOiAAAAABJRU5ErkJggg==");

} // namespace DocumentRoutesDetail

// Returns only what is stored, or none; unlike DocumentRoutes::document it never builds a document
// from the note.
std::optional<Json> storedArtifactDocument(ServiceDatabase& db, const QString& account, const QString& artifactID,
                                           const QString& role)
{
    DocumentRoutesDetail::ensureDocumentSchema(db);
    QSqlQuery q = db.run(QStringLiteral("SELECT body FROM artifact_documents WHERE account = ? AND artifact = ? AND role = ?"),
                         {account, DocumentRoutesDetail::documentKey(artifactID), role});
    if (!q.next())
        return std::nullopt;
    return KestraneFoundation::parseJSON(q.value(0).toByteArray());
}

// Overwrites the body whole. It neither raises the revision nor tells anyone, so a caller making
// an edit must bump before it and raise the event after it.
void storeArtifactDocument(ServiceDatabase& db, const QString& account, const QString& artifactID, const QString& role,
                           const Json& document)
{
    DocumentRoutesDetail::ensureDocumentSchema(db);
    db.run(QStringLiteral("INSERT OR REPLACE INTO artifact_documents (account, artifact, role, body) VALUES (?, ?, ?, ?)"),
           {account, DocumentRoutesDetail::documentKey(artifactID), role, KestraneFoundation::serializeJSON(document)});
}

// The other direction of settleItemTasks: a completion made in the task list is carried into the
// note's documents. It writes no task itself, so the two cannot set each other off in a circle.
// Documents not stored yet are skipped, not created.
void reflectTaskCompletion(LocalService& service, const QString& account, const QString& artifactID, const QString& taskID,
                           bool completed)
{
    using namespace DocumentRoutesDetail;
    const Json value{{"state", "answered"}, {"data", completed}};
    for (const QString& role : {QStringLiteral("output"), QStringLiteral("live_notes")}) {
        std::optional<Json> document = storedArtifactDocument(service.database(), account, artifactID, role);
        if (!document)
            continue;
        bool changed = false;
        for (auto& section : (*document)["sections"]) {
            for (auto& item : section["items"]) {
                const std::optional<QString> itemTask = itemTaskID(item);
                // An item that already shows this value is skipped. When the tick came from the
                // document itself, nothing is left to change, so no revision rises and no event is
                // raised.
                if (!itemTask || itemTask->compare(taskID, Qt::CaseInsensitive) != 0 || item["value"] == value)
                    continue;
                item["value"] = value;
                // The completion answers the item, so a waiting proposal goes, as it does in
                // applyChange.
                item.erase("proposal");
                item.erase("proposedValue");
                bump(item, "valueRevision");
                changed = true;
            }
        }
        if (!changed)
            continue;
        // One bump for the document however many items matched. Each of the two roles is stored
        // and announced on its own, so an artifact can raise two events.
        bump(*document, "revision");
        storeArtifactDocument(service.database(), account, artifactID, role, *document);
        raiseArtifactEvent(service, artifactID);
    }
}

void registerDocumentRoutes(LocalService& service)
{
    using DocumentRoutesDetail::DocumentRoutes;
    using Status = QHttpServerResponder::StatusCode;
    using M = QHttpServerRequest::Method;
    // Needed before the first request: the operation and readiness queries do not create their
    // tables themselves, and mutate looks up its operation before it loads any document.
    DocumentRoutesDetail::ensureDocumentSchema(service.database());
    // Each route's lambda holds a copy of this pointer, which keeps the object alive after this
    // function returns.
    auto r = std::make_shared<DocumentRoutes>(service);
    // Runs the handler only for a known role and answers 404 otherwise. In the account routes it
    // sits inside authorised, so a request without an account is turned away before its role is
    // looked at.
    const auto withRole = [](const QString& role, const std::function<QHttpServerResponse(const QString&)>& handler) {
        const auto known = DocumentRoutes::roleOf(role);
        if (!known)
            return errorResponse(Status::NotFound, QStringLiteral("No such document."));
        return handler(*known);
    };

    service.route<QString, QString>(
        QStringLiteral("/api/v4/artifacts/<arg>/documents/<arg>"), M::Get,
        [r, withRole](const QString& artifact, const QString& role, const QHttpServerRequest& request) {
            // The inner lambdas capture by reference, which is sound because authorised and
            // withRole call them before returning. A handler put off until later would need
            // copies.
            return r->authorised(request, [&](const QString& account) {
                return withRole(role, [&](const QString& known) { return r->read(account, artifact, known); });
            });
        });
    service.route<QString, QString>(
        QStringLiteral("/api/v4/artifacts/<arg>/documents/<arg>/mutations"), M::Post,
        [r, withRole](const QString& artifact, const QString& role, const QHttpServerRequest& request) {
            return r->authorised(request, [&](const QString& account) {
                return withRole(role, [&](const QString& known) {
                    // The body is parsed inside the handler, and so within the try of authorised,
                    // rather than in the route's outer lambda.
                    return r->mutate(account, artifact, known, KestraneFoundation::parseJSON(request.body()));
                });
            });
        });
    service.route<QString, QString, QString>(
        QStringLiteral("/api/v4/artifacts/<arg>/documents/<arg>/mutations/<arg>/undo"), M::Post,
        [r, withRole](const QString& artifact, const QString& role, const QString& target, const QHttpServerRequest& request) {
            return r->authorised(request, [&](const QString& account) {
                return withRole(role, [&](const QString& known) {
                    // The target in the path is the operationId of the mutation to reverse; the
                    // undo's own operationId comes in the body.
                    return r->undo(account, artifact, known, target, KestraneFoundation::parseJSON(request.body()));
                });
            });
        });
    // The output routes take no role, because readiness and refresh exist for that document alone.
    service.route<QString>(QStringLiteral("/api/v4/artifacts/<arg>/output/readiness"), M::Get,
                           [r](const QString& artifact, const QHttpServerRequest& request) {
                               return r->authorised(request, [&](const QString& account) { return r->readiness(account, artifact); });
                           });
    service.route<QString>(QStringLiteral("/api/v4/artifacts/<arg>/output/refresh"), M::Post,
                           [r](const QString& artifact, const QHttpServerRequest& request) {
                               return r->authorised(request, [&](const QString& account) {
                                   return r->refresh(account, artifact, KestraneFoundation::parseJSON(request.body()));
                               });
                           });
    service.route<QString>(QStringLiteral("/api/v4/artifacts/<arg>/sources/resolve"), M::Post,
                           [r](const QString& artifact, const QHttpServerRequest& request) {
                               return r->authorised(request, [&](const QString& account) {
                                   return r->resolveSource(account, artifact, KestraneFoundation::parseJSON(request.body()));
                               });
                           });

    // POST /__local/documents/{artifact}/{role} {userId, document}: a document
    // as the service's processing would have written it.
    service.route<QString, QString>(
        QStringLiteral("/__local/documents/<arg>/<arg>"), M::Post,
        [r, withRole, &service](const QString& artifact, const QString& role, const QHttpServerRequest& request) {
            // Here the body's userId names the account. The route does not go through authorised,
            // so it needs a try of its own to turn a bad body into a 400.
            return withRole(role, [&](const QString& known) {
                try {
                    const Json body = KestraneFoundation::parseJSON(request.body());
                    // The document is stored exactly as sent, with whatever revisions it carries,
                    // and replaces any earlier one. An event follows, so clients reload it.
                    storeArtifactDocument(r->db(), DocumentRoutesDetail::member(body, "userId"), artifact, known, body.at("document"));
                    raiseArtifactEvent(service, artifact);
                    return jsonResponse(R"({"success":true})");
                } catch (const std::exception& e) {
                    return errorResponse(Status::BadRequest, QString::fromUtf8(e.what()));
                }
            });
        });
    // POST /__local/artifacts/{artifact}/readiness {userId, pendingInputs?,
    // pendingUploads?, rejectedRefreshes?, issues?}: the output's inputs and
    // uploads still outstanding, how many next output refreshes answer 409,
    // and the issues ({code: "configuration_stale" or "permission_denied",
    // message}, or a field's {code: "unanswered" or "invalid", itemId,
    // message}) its readiness reports.
    service.route<QString>(QStringLiteral("/__local/artifacts/<arg>/readiness"), M::Post,
                           [r](const QString& artifact, const QHttpServerRequest& request) {
                               try {
                                   const Json body = KestraneFoundation::parseJSON(request.body());
                                   const QString account = DocumentRoutesDetail::member(body, "userId");
                                   // Read first so that fields the body omits keep their values:
                                   // with pendingInputs true, pendingUploads 3 and
                                   // rejectedRefreshes 1 stored, a body with only pendingUploads 0
                                   // leaves true, 0 and 1.
                                   auto state = r->readinessState(account, artifact);
                                   state.pendingInputs = body.value("pendingInputs", state.pendingInputs);
                                   state.pendingUploads = body.value("pendingUploads", state.pendingUploads);
                                   state.rejectedRefreshes = body.value("rejectedRefreshes", state.rejectedRefreshes);
                                   r->setReadinessState(account, artifact, state);
                                   // Without an issues key the stored list stays; an empty list
                                   // clears it.
                                   if (body.contains("issues"))
                                       r->setReadinessIssues(account, artifact, body.at("issues"));
                                   return jsonResponse(R"({"success":true})");
                               } catch (const std::exception& e) {
                                   return errorResponse(Status::BadRequest, QString::fromUtf8(e.what()));
                               }
                           });
    // The name in the path is ignored: every address that resolveSource gives for a photo answers
    // with the same picture.
    service.route<QString>(QStringLiteral("/__local/media/<arg>"), M::Get, [](const QString&, const QHttpServerRequest&) {
        QHttpServerResponse response("image/png", DocumentRoutesDetail::mediaImage);
        return response;
    });
}

} // namespace KestraneLocalService
