/*
 * Reads a project's external links page by page and passes the pinned-action read on to the
 * catalog client. links() builds each path with linksPath(), checks the decoded page and follows
 * its cursor until a page ends the listing. Both reads use the request operation given to the
 * constructor.
 */
#include <KestraneDocuments/CaptureActions/DocumentDestinationSetupClient.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/DocumentOperations/ServicePath.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <set>

namespace KestraneDocuments {

using KestraneFoundation::RequestContext;

namespace DocumentDestinationSetupClientDetail {

// One page of a project's links; seen only here.
struct DocumentProjectLinksPage {
    std::vector<DocumentProjectLink> links;
    std::optional<QString> cursor;
    bool hasMore = false;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using T = DocumentProjectLinksPage;
        return std::tuple{field("links", &T::links), field("cursor", &T::cursor), field("hasMore", &T::hasMore)};
    }
};

} // namespace DocumentDestinationSetupClientDetail

// Relies on m_request being declared before m_catalog: members are initialized in that order, so
// the copy is taken before request is moved away.
DocumentDestinationSetupClient::DocumentDestinationSetupClient(DocumentRequestOperation request)
    : m_request(request)
    , m_catalog(std::move(request))
{
}

QString DocumentDestinationSetupClient::linksPath(const QUuid& projectID, const std::optional<QString>& cursor)
{
    QString path = QStringLiteral("/api/v3/projects/") + KestraneFoundation::lowerUUIDString(projectID)
        + QStringLiteral("/external-links?limit=100");
    // The first page is asked for without a cursor. Later cursors are text from the service and
    // are encoded, since they may hold characters that have a meaning in a query.
    if (cursor)
        path += QStringLiteral("&cursor=") + percentEncodedQueryComponent(*cursor);
    return path;
}

QCoro::Task<std::vector<DocumentProjectLink>> DocumentDestinationSetupClient::links(QString accountID, QUuid projectID,
                                                                                    RequestContext context) const
{
    using Page = DocumentDestinationSetupClientDetail::DocumentProjectLinksPage;
    std::vector<DocumentProjectLink> result;
    // Holds the cursors received so far. If the pages answer with cursors A, B and A, the second A
    // cannot be inserted and the listing fails instead of looping.
    std::set<QString> seen;
    std::optional<QString> cursor;
    for (;;) {
        // Checked before each page, so a cancelled listing sends no further request.
        context.throwIfCancelled();
        // Arguments of awaited calls are named (g++ 12 and temporaries).
        QString path = linksPath(projectID, cursor);
        QString method = QStringLiteral("GET");
        const QByteArray answer = co_await m_request(accountID, std::move(path), std::move(method), std::nullopt, context);
        const Page page = KestraneFoundation::decodeJSONBytes<Page>(answer);
        // Checked before the page is added; a single link of another project rejects the whole
        // listing, earlier pages included.
        for (const DocumentProjectLink& link : page.links) {
            if (link.projectId != projectID)
                throwContractInvalid("project_links");
        }
        result.insert(result.end(), page.links.begin(), page.links.end());
        // A page that says there is more but gives no cursor ends the listing.
        if (!page.hasMore || !page.cursor)
            co_return result;
        if (!seen.insert(*page.cursor).second)
            throwContractInvalid("project_link_cursor");
        cursor = page.cursor;
    }
}

QCoro::Task<std::optional<CapturePinnedAction>> DocumentDestinationSetupClient::action(QString accountID,
                                                                                       QString artifactID,
                                                                                       RequestContext context) const
{
    co_return co_await m_catalog.pinnedAction(std::move(accountID), std::move(artifactID), std::move(context));
}

} // namespace KestraneDocuments
