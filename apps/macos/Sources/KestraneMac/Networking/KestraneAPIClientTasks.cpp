/*
 * Reads tasks page by page and changes single tasks by ID. For a listing, a local coroutine builds
 * the path for one cursor and decodes one page, while PagedListing::collect drives it and takes
 * the tasks out of each answer. The two updates send PATCH to the same path with different bodies
 * and return the task as the service's answer gives it.
 */
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>

#include <KestraneMac/Models/TaskRecords.h>
#include <KestraneMac/Networking/APIPath.h>
#include <KestraneMac/Networking/PagedListing.h>

namespace KestraneMac {

using KestraneFoundation::RequestContext;

QCoro::Task<std::vector<KestraneTask>> KestraneAPIClient::listTasks(std::optional<QString> artifactID, RequestContext context)
{
    // The artifact ID and context are captured by value, so the same filter goes out with each
    // page and does not depend on the caller's variables.
    auto fetch = [this, artifactID, context](std::optional<QString> cursor) -> QCoro::Task<TaskListResponse> {
        // An artifact ID is sent whenever given, even empty.
        const QString path = APIPath(QStringLiteral("/api/v3/tasks"))
                                 .query(QStringLiteral("limit"), qint64(100))
                                 .query(QStringLiteral("artifactId"), artifactID)
                                 .query(QStringLiteral("cursor"), cursor)
                                 .text();
        APIRequestOptions options{.context = context};
        co_return co_await request<TaskListResponse>(path, "GET", options);
    };
    co_return co_await PagedListing::collect(std::move(fetch), &TaskListResponse::tasks);
}

QCoro::Task<KestraneTask> KestraneAPIClient::updateTask(QString id, bool completed, RequestContext context)
{
    // The ID goes through segment, so a "/" inside it is escaped and cannot change which resource
    // is addressed.
    const QString path = APIPath(QStringLiteral("/api/v3/tasks")).segment(id).text();
    // Stamped once: a retry after a refresh sends the same time.
    TaskUpdateRequest body = TaskUpdateRequest::marking(completed, now());
    APIRequestOptions options{.context = context};
    const auto answer = co_await request<TaskWrappedResponse>(path, "PATCH", std::move(body), options);
    co_return answer.task;
}

QCoro::Task<KestraneTask> KestraneAPIClient::updateTaskAssignee(QString id, std::optional<QString> personID,
                                                                RequestContext context)
{
    const QString path = APIPath(QStringLiteral("/api/v3/tasks")).segment(id).text();
    // A missing person does not skip the call: the empty optional is handed to the body and the
    // PATCH is sent all the same.
    TaskAssigneeUpdateRequest body{std::move(personID)};
    APIRequestOptions options{.context = context};
    const auto answer = co_await request<TaskWrappedResponse>(path, "PATCH", std::move(body), options);
    co_return answer.task;
}

} // namespace KestraneMac
