#pragma once

#include <KestraneLocalService/LocalService.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>

class QDateTime;
#include <QUrlQuery>

#include <functional>
#include <optional>

// Shared state of the account, project, task and calendar endpoints: the
// signed-in user of a request, the tables, first-use seeding and paging.
namespace KestraneLocalService {

struct AccountUser {
    QString userId;
    QString email;
    QString name;
    QString organizationId;
};

// The user whose bearer token the request carries; nothing without a valid one.
std::optional<AccountUser> requestUser(LocalService& service, const QHttpServerRequest& request);

// Creates the tables once; called while the routes are registered.
void ensureAccountSchema(LocalService& service);
// Gives a user seen for the first time a profile, settings, a directory
// entry, the organisation's first project, sample tasks and a calendar state.
void ensureAccountSeeded(LocalService& service, const AccountUser& user);
// Sample notes (one processed, with its summary, tasks, people, recording and
// photo, a written note and a call), a done task and a library document, so
// a first sign-in finds a working application. Part of the first-use seed
// when the service's options ask for it.
void seedSampleNotes(LocalService& service, const AccountUser& user);

// The current time as the service writes it: "yyyy-MM-ddTHH:mm:ssZ".
QString nowText();
// When a task was made, to the millisecond ("yyyy-MM-ddTHH:mm:ss.zzzZ"):
// tasks list newest first, and tasks made within one second keep that order.
QString taskCreatedText(const QDateTime& when);
QString newIdentifier();

// One page of a listing: the offset travels as the opaque cursor.
struct PageRequest {
    int limit = 50;
    qint64 offset = 0;
};
// Reads "limit" (1 up to maxLimit, default 50) and "cursor"; nothing with a message when invalid.
std::optional<PageRequest> pageRequest(const QUrlQuery& query, QString* error, int maxLimit = 100);
// {key: items, cursor?, totalCount, hasMore}
KestraneFoundation::Json pageJSON(const char* key, KestraneFoundation::Json items, const PageRequest& page, qint64 totalCount);

// Column helpers: an SQL NULL becomes an absent member, an absent text NULL.
void putIfPresent(KestraneFoundation::Json& object, const char* key, const QVariant& value);
QVariant nullableText(const std::optional<QString>& text);

// A control route's answer: what `produce` gives, or 400 for a body it cannot read.
QHttpServerResponse controlAnswer(const std::function<QHttpServerResponse()>& produce);

// Runs a handler for an authorised user; answers 401 without one and 400 for
// a body that is not the JSON the handler expects.
template <typename... Args, typename Handler>
void userRoute(LocalService& service, const QString& pattern, QHttpServerRequest::Methods methods, Handler handler)
{
    service.route<Args...>(pattern, methods,
                           [&service, handler](Args... args, const QHttpServerRequest& request) -> QHttpServerResponse {
                               const auto user = requestUser(service, request);
                               if (!user)
                                   return errorResponse(QHttpServerResponder::StatusCode::Unauthorized,
                                                        QStringLiteral("Authentication required."));
                               ensureAccountSeeded(service, *user);
                               try {
                                   return handler(*user, args..., request);
                               } catch (const KestraneFoundation::JSONDecodingError& e) {
                                   return errorResponse(QHttpServerResponder::StatusCode::BadRequest,
                                                        QStringLiteral("Invalid request body at %1: %2")
                                                            .arg(QString::fromStdString(e.path()),
                                                                 QString::fromStdString(e.reason())));
                               }
                           });
}

// Handlers of the groups, registered together by registerAccountRoutes.
void registerProjectRoutes(LocalService& service);
void registerTaskRoutes(LocalService& service);
void registerCalendarRoutes(LocalService& service);

// The artifact store of the artifact endpoints, as these groups see it.
// An artifact record for a project's listing; nothing once it is deleted.
std::optional<KestraneFoundation::Json> linkedArtifactJSON(LocalService& service, const QString& artifactId);
bool userOwnsArtifact(LocalService& service, const AccountUser& user, const QString& artifactId);
// {artifactId, title, type, source, status, timestamp} of a task's artifact.
std::optional<KestraneFoundation::Json> taskArtifactLinkJSON(LocalService& service, const QString& artifactId);
// The name of one of an artifact's people, when the artifact has that person.
std::optional<QString> artifactPersonName(LocalService& service, const QString& artifactId, const QString& personId);
// Writes the artifact's "projects" from its current project links.
void updateArtifactProjects(LocalService& service, const QString& artifactId);
// The project a note is filed under (its primaryProjectId, as stored) is one
// of its project links, in place of the one it was filed under before.
void fileArtifactUnderProject(LocalService& service, const QString& artifactId, const QString& projectId);

// The account's assistant switch, which artifact details report.
bool agentAssistantAvailable(LocalService& service, const QString& userId);

// Project and task records as the service answers them.
std::optional<KestraneFoundation::Json> projectJSON(LocalService& service, const QString& projectId, const AccountUser& viewer);
std::optional<KestraneFoundation::Json> taskJSON(LocalService& service, const QString& taskId);
// Completes (at `completedAt`, else now) or reopens a task of the account;
// false when the account has no such task.
bool writeTaskCompletion(LocalService& service, const QString& account, const QString& taskId, bool completed,
                         std::optional<QString> completedAt = std::nullopt);

} // namespace KestraneLocalService
