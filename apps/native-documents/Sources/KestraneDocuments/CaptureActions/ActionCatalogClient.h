#pragma once

#include <KestraneDocuments/CaptureActions/CaptureActionDefinition.h>
#include <KestraneDocuments/CaptureActions/CaptureStartProject.h>
#include <KestraneDocuments/DocumentAPI/DocumentRequestOperation.h>

#include <KestraneFoundation/Cancellation.h>

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace KestraneDocuments {

// The three reads of the capture action catalog. Holds no state; failures of
// the request or of decoding pass through unchanged.
class ActionCatalogClient {
public:
    explicit ActionCatalogClient(DocumentRequestOperation request);

    // One page of "/api/v4/actions"; the query carries only the items given
    // (cursor, "forCapture=true", the project id in upper case).
    QCoro::Task<ActionCatalogPage> page(QString accountID, std::optional<QString> cursor,
                                        std::optional<QUuid> projectID, bool forCapture,
                                        KestraneFoundation::RequestContext context) const;
    // The projects in which a capture can start with the action.
    QCoro::Task<std::vector<CaptureStartProject>> startProjects(QString accountID, QUuid actionID,
                                                                KestraneFoundation::RequestContext context) const;
    // The action pinned to an artifact; none when the service answers null.
    QCoro::Task<std::optional<CapturePinnedAction>> pinnedAction(QString accountID, QString artifactID,
                                                                 KestraneFoundation::RequestContext context) const;

    // The page path for the given query items.
    static QString pagePath(const std::optional<QString>& cursor, const std::optional<QUuid>& projectID, bool forCapture);

private:
    DocumentRequestOperation m_request;
};

} // namespace KestraneDocuments
