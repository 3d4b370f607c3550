/*
 * Lists, creates and links what belongs to projects under /api/v3/projects. The four listings give
 * listAll a base path and a pointer to the vector inside their answer type, and listAll turns
 * these into a page fetcher for PagedListing::collect. Creating and linking send one JSON body
 * through request and depend on the answer decoding. Unlinking goes one level lower, to
 * requestData, because it needs the raw answer as well as the decoded one. The caller's context is
 * passed into each request, and nothing is kept between calls.
 */
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>

#include <KestraneMac/Models/ProjectListResponses.h>
#include <KestraneMac/Models/ProjectRequests.h>
#include <KestraneMac/Networking/APIPath.h>
#include <KestraneMac/Networking/PagedListing.h>

namespace KestraneMac {

using KestraneFoundation::RequestContext;

namespace {

// The pages of one project listing, 100 at a time.
template <class Page, class Item>
QCoro::Task<std::vector<Item>> listAll(KestraneAPIClient& client, APIPath base, std::vector<Item> Page::*items,
                                       RequestContext context)
{
    // Fetches one page for one cursor. The path and context are captured by value, so pages differ
    // in their cursor alone; the client is captured by reference and must outlive the listing.
    auto fetch = [&client, base, context](std::optional<QString> cursor) -> QCoro::Task<Page> {
        // query changes the path it is called on, so each page starts from a copy of base. Without
        // the copy, limit and cursor would pile up from page to page.
        const QString path = APIPath(base).query(QStringLiteral("limit"), qint64(100)).query(QStringLiteral("cursor"), cursor).text();
        APIRequestOptions options{.context = context};
        co_return co_await client.request<Page>(path, "GET", options);
    };
    co_return co_await PagedListing::collect(std::move(fetch), items);
}

// The project ID goes in through segment, which escapes it, and the member name through literal;
// "p1" and "tasks" give /api/v3/projects/p1/tasks. The result is an APIPath and not text, so that
// callers can still add a query or a further segment.
APIPath projectPath(const QString& projectID, const QString& member)
{
    APIPath path(QStringLiteral("/api/v3/projects"));
    path.segment(projectID).literal(member);
    return path;
}

} // namespace

QCoro::Task<std::vector<KestraneProject>> KestraneAPIClient::listProjects(RequestContext context)
{
    co_return co_await listAll(*this, APIPath(QStringLiteral("/api/v3/projects")), &ProjectListResponse::items, context);
}

QCoro::Task<KestraneProject> KestraneAPIClient::createProject(QString name, std::optional<QString> addressText,
                                                              RequestContext context)
{
    CreateProjectRequest body{std::move(name), std::move(addressText)};
    APIRequestOptions options{.context = context};
    const auto answer =
        co_await request<ProjectWrappedResponse>(QStringLiteral("/api/v3/projects"), "POST", std::move(body), options);
    co_return answer.project;
}

QCoro::Task<std::vector<Artifact>> KestraneAPIClient::listProjectArtifacts(QString projectID, RequestContext context)
{
    APIPath base = projectPath(projectID, QStringLiteral("artifacts"));
    co_return co_await listAll(*this, std::move(base), &ProjectArtifactListResponse::items, context);
}

QCoro::Task<std::vector<KestraneTask>> KestraneAPIClient::listProjectTasks(QString projectID, RequestContext context)
{
    APIPath base = projectPath(projectID, QStringLiteral("tasks"));
    co_return co_await listAll(*this, std::move(base), &ProjectTaskListResponse::items, context);
}

QCoro::Task<std::vector<ProjectMember>> KestraneAPIClient::listProjectMembers(QString projectID, RequestContext context)
{
    APIPath base = projectPath(projectID, QStringLiteral("members"));
    co_return co_await listAll(*this, std::move(base), &ProjectMemberListResponse::items, context);
}

QCoro::Task<void> KestraneAPIClient::linkArtifact(QString artifactID, QString toProject, RequestContext context)
{
    const QString path = projectPath(toProject, QStringLiteral("artifacts")).text();
    // Linking names the artifact in the body and sends PUT to the project's artifacts path,
    // whereas unlinking puts the artifact ID in the path itself.
    LinkProjectArtifactRequest body{true, std::move(artifactID)};
    APIRequestOptions options{.context = context};
    // The link is decoded so that an unusable answer fails, then dropped.
    co_await request<ProjectArtifactLinkResponse>(path, "PUT", std::move(body), options);
}

QCoro::Task<void> KestraneAPIClient::unlinkArtifact(QString artifactID, QString fromProject, RequestContext context)
{
    const QString path = projectPath(fromProject, QStringLiteral("artifacts")).segment(artifactID).text();
    APIRequestOptions options{.context = context};
    // The bytes are kept because they are read twice: once for the success flag and, on a refusal,
    // again for the service's own message.
    const QByteArray data = co_await requestData(path, "DELETE", std::nullopt, options);
    const auto answer = decodeAPIResponse<UnlinkProjectArtifactResponse>(data);
    // A removal the service says did not happen is a failure, not a success.
    if (!answer.success)
        throw KestraneAPIError::serverMessage(
            serverMessage(data).value_or(QStringLiteral("The note could not be removed from the project.")));
}

} // namespace KestraneMac
