#pragma once

#include <KestraneDocuments/CaptureActions/ActionCatalogClient.h>
#include <KestraneDocuments/CaptureActions/CaptureActionDefinition.h>
#include <KestraneDocuments/CaptureActions/DocumentProjectLink.h>
#include <KestraneDocuments/DocumentAPI/DocumentRequestOperation.h>

#include <KestraneFoundation/Cancellation.h>

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace KestraneDocuments {

// The reads of destination setup: every external link of a project and the
// action pinned to an artifact. Holds no state.
class DocumentDestinationSetupClient {
public:
    explicit DocumentDestinationSetupClient(DocumentRequestOperation request);

    // All pages of the project's links, in service order. Fails with invalid
    // "project_links" when a link belongs to another project and with
    // "project_link_cursor" when the service repeats a cursor; never returns
    // part of the list with an error.
    QCoro::Task<std::vector<DocumentProjectLink>> links(QString accountID, QUuid projectID,
                                                        KestraneFoundation::RequestContext context) const;
    QCoro::Task<std::optional<CapturePinnedAction>> action(QString accountID, QString artifactID,
                                                           KestraneFoundation::RequestContext context) const;

    static QString linksPath(const QUuid& projectID, const std::optional<QString>& cursor);

private:
    DocumentRequestOperation m_request;
    ActionCatalogClient m_catalog;
};

} // namespace KestraneDocuments
