/*
 * Turns three catalog queries into GET requests and decodes their JSON answers. The methods share
 * one pattern: check for cancellation, build the path, await the injected request operation,
 * decode the bytes. Paging is left to the caller, who passes a page's nextCursor back in to get
 * the following page.
 */
#include <KestraneDocuments/CaptureActions/ActionCatalogClient.h>

#include <KestraneDocuments/DocumentOperations/ServicePath.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QStringList>

namespace KestraneDocuments {

using KestraneFoundation::RequestContext;

ActionCatalogClient::ActionCatalogClient(DocumentRequestOperation request)
    : m_request(std::move(request))
{
}

// Adds the items in a fixed order. Cursor "c1" with forCapture and no project gives
// "/api/v4/actions?cursor=c1&forCapture=true".
QString ActionCatalogClient::pagePath(const std::optional<QString>& cursor, const std::optional<QUuid>& projectID,
                                      bool forCapture)
{
    QStringList items;
    // The cursor is text from the service and may hold characters such as "&", so it is encoded
    // before it joins the query.
    if (cursor)
        items.append(QStringLiteral("cursor=") + percentEncodedQueryComponent(*cursor));
    // A false flag is left out, not sent as "false".
    if (forCapture)
        items.append(QStringLiteral("forCapture=true"));
    if (projectID)
        items.append(QStringLiteral("projectId=") + KestraneFoundation::upperUUIDString(*projectID));
    QString path = QStringLiteral("/api/v4/actions");
    // No query items: no "?" at all, so the service sees no parameters.
    if (!items.isEmpty())
        path += QLatin1Char('?') + items.join(QLatin1Char('&'));
    return path;
}

QCoro::Task<ActionCatalogPage> ActionCatalogClient::page(QString accountID, std::optional<QString> cursor,
                                                         std::optional<QUuid> projectID, bool forCapture,
                                                         RequestContext context) const
{
    // Stops an already cancelled call before any request is made.
    context.throwIfCancelled();
    // Arguments of awaited calls are named: g++ 12 can destroy temporaries of
    // a co_await expression twice.
    QString path = pagePath(cursor, projectID, forCapture);
    QString method = QStringLiteral("GET");
    const QByteArray answer = co_await m_request(accountID, std::move(path), std::move(method), std::nullopt, context);
    co_return KestraneFoundation::decodeJSONBytes<ActionCatalogPage>(answer);
}

// The answer is an object around the list; only its projects are returned. The id goes into the
// path in lower case, unlike the upper-case projectId of the page query.
QCoro::Task<std::vector<CaptureStartProject>> ActionCatalogClient::startProjects(QString accountID, QUuid actionID,
                                                                                 RequestContext context) const
{
    context.throwIfCancelled();
    QString path = QStringLiteral("/api/v4/actions/") + KestraneFoundation::lowerUUIDString(actionID)
        + QStringLiteral("/start-projects");
    QString method = QStringLiteral("GET");
    const QByteArray answer = co_await m_request(accountID, std::move(path), std::move(method), std::nullopt, context);
    co_return KestraneFoundation::decodeJSONBytes<CaptureStartProjects>(answer).projects;
}

QCoro::Task<std::optional<CapturePinnedAction>> ActionCatalogClient::pinnedAction(QString accountID, QString artifactID,
                                                                                  RequestContext context) const
{
    context.throwIfCancelled();
    QString path = artifactServicePath(artifactID) + QStringLiteral("/action");
    QString method = QStringLiteral("GET");
    const QByteArray answer = co_await m_request(accountID, std::move(path), std::move(method), std::nullopt, context);
    // Decoded as an optional so that a JSON null is a valid answer and not a decoding error.
    co_return KestraneFoundation::decodeJSONBytes<std::optional<CapturePinnedAction>>(answer);
}

} // namespace KestraneDocuments
