/*
 * Serves an account's tasks: a paged list, a PATCH for completion and assignee, and a local
 * control that creates one. Handlers write to account_tasks, record the change for the account and
 * then answer with taskJSON, which reads the stored row again. Completion goes through
 * writeTaskCompletion, which has external linkage so that other code can tick a task by the same
 * rules.
 */
#include <KestraneLocalService/AccountChangeFeed.h>
#include <KestraneLocalService/AccountData.h>
#include <KestraneLocalService/ArtifactDocumentStore.h>

#include <KestraneFoundation/DateCoding.h>

#include <QDateTime>

#include <QSqlQuery>

namespace KestraneLocalService {

using namespace KestraneFoundation;
using Status = QHttpServerResponder::StatusCode;

// Looks the task up by its id alone, so checking the owner is up to the caller, as the list and
// the PATCH below do in their own queries. None means there is no such row.
std::optional<Json> taskJSON(LocalService& service, const QString& taskId)
{
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT task_id, title, completed, completed_at, due_at, urgency, assigned_to, assignee_person_id, "
                       "source, artifact_id, call_id, created_at, updated_at FROM account_tasks WHERE task_id = ?"),
        {taskId});
    if (!q.next())
        return std::nullopt;
    Json t = Json::object();
    t["taskId"] = q.value(0).toString().toStdString();
    t["title"] = q.value(1).toString().toStdString();
    t["completed"] = q.value(2).toInt() != 0;
    putIfPresent(t, "completedAt", q.value(3));
    putIfPresent(t, "dueAt", q.value(4));
    // Left out when null, so that a task without urgency differs from one whose urgency is 0.
    if (!q.value(5).isNull())
        t["urgency"] = q.value(5).toLongLong();
    putIfPresent(t, "assignedTo", q.value(6));
    putIfPresent(t, "assigneePersonId", q.value(7));
    putIfPresent(t, "source", q.value(8));
    putIfPresent(t, "artifactId", q.value(9));
    putIfPresent(t, "callId", q.value(10));
    t["createdAt"] = q.value(11).toString().toStdString();
    t["updatedAt"] = q.value(12).toString().toStdString();
    // The link to the note is built at read time and left out when taskArtifactLinkJSON has none
    // to give.
    if (!q.value(9).isNull()) {
        if (auto link = taskArtifactLinkJSON(service, q.value(9).toString()))
            t["artifact"] = std::move(*link);
    }
    return t;
}

namespace {

QHttpServerResponse listAccountTasks(LocalService& service, const AccountUser& user, const QHttpServerRequest& request)
{
    const QUrlQuery query = request.query();
    QString error;
    const auto page = pageRequest(query, &error);
    if (!page)
        return errorResponse(Status::BadRequest, error);
    // An artifactId item narrows the list even when empty (which matches nothing).
    const bool byArtifact = query.hasQueryItem(QStringLiteral("artifactId"));
    const QString artifactId = query.queryItemValue(QStringLiteral("artifactId"), QUrl::FullyDecoded);
    const QString where = byArtifact ? QStringLiteral(" FROM account_tasks WHERE owner_user_id = ? AND artifact_id = ?")
                                     : QStringLiteral(" FROM account_tasks WHERE owner_user_id = ?");
    // The values follow the placeholders of `where`; the count and the page share both, so the
    // total covers the same rows the pages are cut from.
    QVariantList values{user.userId};
    if (byArtifact)
        values << artifactId;
    const qint64 total = service.database().scalar(QStringLiteral("SELECT COUNT(*)") + where, values).value_or(0).toLongLong();
    // Newest first, tasks of the same second by id: the order the client gives
    // the tasks a sync pass brings, so that neither reorders the other.
    QSqlQuery q = service.database().run(QStringLiteral("SELECT task_id") + where + QStringLiteral(" ORDER BY created_at DESC, task_id LIMIT ? OFFSET ?"),
                                         values + QVariantList{page->limit, page->offset});
    Json items = Json::array();
    // One query picks the ids of the page and taskJSON reads each task, which keeps the list's
    // items in the same form as the single task of the other answers.
    while (q.next()) {
        if (auto task = taskJSON(service, q.value(0).toString()))
            items.push_back(std::move(*task));
    }
    return jsonResponse(serializeJSON(pageJSON("tasks", std::move(items), *page, total)));
}

QHttpServerResponse updateTask(LocalService& service, const AccountUser& user, const QString& taskId,
                               const QHttpServerRequest& request)
{
    // The owner is part of the condition, so another account's task gives the same 404 as an
    // unknown id. The artifact id read here is needed later for the assignee's name and the note's
    // documents.
    QSqlQuery owned = service.database().run(
        QStringLiteral("SELECT artifact_id FROM account_tasks WHERE task_id = ? AND owner_user_id = ?"), {taskId, user.userId});
    if (!owned.next())
        return errorResponse(Status::NotFound, QStringLiteral("Task not found."));
    const QVariant artifactId = owned.value(0);

    const Json body = parseJSON(request.body());
    if (!body.is_object())
        throwJSONTypeMismatch({}, "object", body);
    // Presence decides, not value: {"completed": false} is a change that reopens the task, while a
    // body with neither member is refused.
    const bool changesCompletion = body.contains("completed");
    const bool completed = changesCompletion && decodeMember<bool>(body, "completed", {});
    const bool changesAssignee = body.contains("assigneePersonId");
    if (!changesCompletion && !changesAssignee)
        return errorResponse(Status::BadRequest, QStringLiteral("Nothing to update."));

    auto& db = service.database();
    const QString now = nowText();
    if (changesCompletion) {
        std::optional<QString> completedAt;
        if (completed) {
            // Read only when the task is being completed; a time sent along with false is ignored.
            // It is checked before anything is written, so a bad date leaves the row as it was.
            completedAt = decodeOptionalMember<QString>(body, "completedAt", {});
            if (completedAt && !parseISO8601(*completedAt))
                return errorResponse(Status::BadRequest, QStringLiteral("completedAt must be an ISO-8601 date-time."));
        }
        writeTaskCompletion(service, user.userId, taskId, completed, completedAt);
    }
    if (changesAssignee) {
        // An explicit null clears the assignee.
        const auto personId = decodeOptionalMember<QString>(body, "assigneePersonId", {});
        std::optional<QString> name;
        // The name is looked up in the task's note. A task without a note keeps the person's id
        // but gets a null assigned_to.
        if (personId && !artifactId.isNull())
            name = artifactPersonName(service, artifactId.toString(), *personId);
        db.run(QStringLiteral("UPDATE account_tasks SET assignee_person_id = ?, assigned_to = ?, updated_at = ? WHERE task_id = ?"),
               {nullableText(personId), nullableText(name), now, taskId});
    }
    // Comes after both updates, so a request that changes completion and assignee records one
    // change, not two.
    recordTaskChange(service, user.userId, taskId);
    // The note's documents show the task as a checkbox: it follows the tick.
    if (changesCompletion && !artifactId.isNull())
        reflectTaskCompletion(service, user.userId, artifactId.toString(), taskId, completed);
    return jsonResponse(serializeJSON(Json{{"task", *taskJSON(service, taskId)}}));
}

} // namespace

// Keeps the flag and the time in step: an open task has no completion time, and a completed one
// gets the current time when none is given. The time is stored as passed, so the caller must have
// checked its form. Returns false when no row has both this id and this account.
bool writeTaskCompletion(LocalService& service, const QString& account, const QString& taskId, bool completed,
                         std::optional<QString> completedAt)
{
    // One reading of the clock: a completion without a time of its own gets the same text in
    // completed_at and updated_at.
    const QString now = nowText();
    if (completed && !completedAt)
        completedAt = now;
    if (!completed)
        completedAt.reset();
    const QSqlQuery q = service.database().run(
        QStringLiteral("UPDATE account_tasks SET completed = ?, completed_at = ?, updated_at = ? WHERE task_id = ? AND owner_user_id = ?"),
        {completed ? 1 : 0, nullableText(completedAt), now, taskId, account});
    return q.numRowsAffected() > 0;
}

namespace {

// POST /__local/tasks {userId, title, artifactId?, dueAt?, urgency?}: a task as
// the service's processing would have extracted it.
QHttpServerResponse createTaskControl(LocalService& service, const QHttpServerRequest& request)
{
    try {
        const Json body = parseJSON(request.body());
        const auto userId = decodeMember<QString>(body, "userId", {});
        // Checked first so that no task is stored for an account without a profile.
        if (!service.database().scalar(QStringLiteral("SELECT 1 FROM user_profiles WHERE user_id = ?"), {userId}))
            return errorResponse(Status::NotFound, QStringLiteral("Unknown user."));
        const auto urgency = decodeOptionalMember<qint64>(body, "urgency", {});
        const QString taskId = newIdentifier();
        const QString now = nowText();
        // The task starts open with the source 'meeting'. An absent urgency is bound as a null of
        // integer type, and absent texts as null, which is what makes taskJSON leave those members
        // out.
        service.database().run(
            QStringLiteral("INSERT INTO account_tasks (task_id, owner_user_id, title, completed, due_at, urgency, source, "
                           "artifact_id, created_at, updated_at) VALUES (?, ?, ?, 0, ?, ?, 'meeting', ?, ?, ?)"),
            {taskId, userId, decodeMember<QString>(body, "title", {}),
             nullableText(decodeOptionalMember<QString>(body, "dueAt", {})),
             urgency ? QVariant(*urgency) : QVariant(QMetaType(QMetaType::LongLong)),
             nullableText(decodeOptionalMember<QString>(body, "artifactId", {})), taskCreatedText(QDateTime::currentDateTimeUtc()), now});
        recordTaskChange(service, userId, taskId);
        return jsonResponse(serializeJSON(Json{{"task", *taskJSON(service, taskId)}}), Status::Created);
    } catch (const JSONDecodingError& e) {
        // Only decoding errors become a 400 with their message; other exceptions pass on to the
        // caller.
        return errorResponse(Status::BadRequest, QString::fromUtf8(e.what()));
    }
}

} // namespace

// The two /api routes get their account from userRoute, while the control route takes it from its
// body. The handlers hold the service by reference, so it must outlive them.
void registerTaskRoutes(LocalService& service)
{
    using Method = QHttpServerRequest::Method;
    userRoute<>(service, QStringLiteral("/api/v3/tasks"), Method::Get,
                [&service](const AccountUser& user, const QHttpServerRequest& request) {
                    return listAccountTasks(service, user, request);
                });
    userRoute<QString>(service, QStringLiteral("/api/v3/tasks/<arg>"), Method::Patch,
                       [&service](const AccountUser& user, const QString& taskId, const QHttpServerRequest& request) {
                           return updateTask(service, user, taskId, request);
                       });
    service.route<>(QStringLiteral("/__local/tasks"), Method::Post,
                    [&service](const QHttpServerRequest& request) { return createTaskControl(service, request); });
}

} // namespace KestraneLocalService
