/*
 * Reads the current user's settings and profile, the organization directory and the project
 * organization choice with GET requests. Each method puts the caller's context into the request
 * options and leaves sending and decoding to request<T>, keeping nothing between calls.
 */
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>

#include <KestraneMac/Models/KestraneProject.h>
#include <KestraneMac/Models/UserProfile.h>
#include <KestraneMac/Models/UserSettingsResponse.h>
#include <KestraneMac/Networking/APIPath.h>

namespace KestraneMac {

using KestraneFoundation::RequestContext;

QCoro::Task<UserSettingsResponse> KestraneAPIClient::userSettings(RequestContext context)
{
    APIRequestOptions options{.context = context};
    co_return co_await request<UserSettingsResponse>(QStringLiteral("/api/v3/users/me/settings"), "GET", options);
}

QCoro::Task<UserProfile> KestraneAPIClient::userProfile(RequestContext context)
{
    APIRequestOptions options{.context = context};
    // The service wraps the profile in an outer object, so that wrapper is what gets decoded and
    // only its user member goes back.
    const auto answer = co_await request<UserProfileResponse>(QStringLiteral("/api/v3/users/me"), "GET", options);
    co_return answer.user;
}

QCoro::Task<OrgDirectoryResponse> KestraneAPIClient::organizationDirectory(std::optional<QString> search, RequestContext context)
{
    // Sent as given, blanks included; an empty text asks for everyone.
    if (search && search->isEmpty())
        search.reset();
    // An absent text and "" both arrive here as nullopt, while " " remains a real search for one
    // blank.
    const QString path = APIPath(QStringLiteral("/api/v3/users/directory")).query(QStringLiteral("search"), search).text();
    APIRequestOptions options{.context = context};
    co_return co_await request<OrgDirectoryResponse>(path, "GET", options);
}

QCoro::Task<ProjectOrganizationSelection> KestraneAPIClient::projectOrganizationSelection(RequestContext context)
{
    APIRequestOptions options{.context = context};
    co_return co_await request<ProjectOrganizationSelection>(QStringLiteral("/api/v3/project-organization"), "GET", options);
}

} // namespace KestraneMac
