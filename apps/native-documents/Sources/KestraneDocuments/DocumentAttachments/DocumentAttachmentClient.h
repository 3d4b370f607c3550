#pragma once

#include <KestraneDocuments/DocumentAPI/DocumentRequestOperation.h>
#include <KestraneDocuments/DocumentAttachments/DocumentMediaOption.h>

#include <QCoroTask>
#include <QString>

#include <vector>

namespace KestraneDocuments {

// Lists an artifact's attachable media over the package's request operation.
class DocumentAttachmentClient {
public:
    explicit DocumentAttachmentClient(DocumentRequestOperation request);

    // "/api/v3/artifacts/<id>/media" with the id as one encoded segment.
    static QString mediaPath(const QString& artifactID);

    // Fails with the transport's errors, decoding errors of the reply and
    // invalid "attachment_artifact".
    QCoro::Task<DocumentAttachmentChoices> choices(QString accountID, QString artifactID,
                                                   KestraneFoundation::RequestContext context = {}) const;
    QCoro::Task<std::vector<DocumentSelectOption>> options(QString accountID, QString artifactID,
                                                           KestraneFoundation::RequestContext context = {}) const;

private:
    DocumentRequestOperation m_request;
};

} // namespace KestraneDocuments
