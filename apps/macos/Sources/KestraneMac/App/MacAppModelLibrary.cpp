// The document library of the application model: uploading picked files as
// documents and deleting a document.
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/App/PickedFile.h>

#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Models/FileAccessError.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneSupport/KestraneLog.h>

#include <QScopeGuard>

namespace KestraneMac {

// Returns the message to show, or nullopt when the file may be uploaded. An unknown file kind
// passes the first test, but an unknown size counts as 0 and is refused as empty. So nullopt also
// guarantees that size holds a value above zero, which uploadDocuments relies on when it
// dereferences picked.size.
std::optional<QString> MacAppModel::documentUploadRefusal(const QString& fileName, std::optional<bool> isRegularFile,
                                                         std::optional<std::int64_t> size)
{
    if (isRegularFile == false)
        return QStringLiteral("Choose a regular document file.");
    const std::int64_t bytes = size.value_or(0);
    if (bytes <= 0)
        return fileName + QStringLiteral(" is empty.");
    if (bytes > maximumDocumentSize)
        return fileName + QStringLiteral(" must be smaller than 200 MB.");
    return std::nullopt;
}

// Uploads the files one after another and stops at the first failure. Files finished before it
// stay in the library, and the closing success message appears only when the whole batch went
// through. The paths are taken by value because the coroutine still reads them after it has been
// suspended.
QCoro::Task<void> MacAppModel::uploadDocuments(std::vector<QString> filePaths)
{
    if (filePaths.empty() || m_isUploadingDocument)
        co_return;
    // Every answer of an ended session is dropped: the sign-out lowered the
    // flag, and nothing of this batch reaches the next session's lists.
    const SessionCheck session = sessionCheck();
    // Raised before the first suspension, so a second call made while this batch waits on the
    // network returns at the guard above.
    setIsUploadingDocument(true);
    const auto lowerFlag = qScopeGuard([session] {
        if (session.holds())
            session.model->setIsUploadingDocument(false);
    });
    setDocumentMessage(std::nullopt);
    setDocumentError(std::nullopt);

    for (const QString& path : filePaths) {
        // Declared outside the try so the code after it can tell whether a record was already
        // created. While it is empty, as after a refusal, there is nothing to remove.
        std::optional<QString> createdID;
        std::exception_ptr failure;
        try {
            const PickedFile picked = pickedFile(path);
            if (const auto refusal = documentUploadRefusal(picked.name, picked.isRegularFile, picked.size))
                throw KestraneAPIError::serverMessage(*refusal);
            // Typed by its name's extension; octet-stream when that says nothing.
            CreateArtifactRequest request = CreateArtifactRequest::documentUpload(picked.name, *picked.size);
            // Read out before the request is moved into createArtifact below; the upload needs the
            // same type.
            const QString mimeType = request.mimeType.value_or(QStringLiteral("application/octet-stream"));
            auto creating = m_api.createArtifact(std::move(request));
            const CreateArtifactResponse created = co_await std::move(creating);
            if (!session.holds())
                co_return;
            createdID = created.artifact.artifactId;
            auto uploading = m_api.uploadDocumentArtifact(*createdID, path, mimeType);
            const Artifact uploaded = co_await std::move(uploading);
            if (!session.holds())
                co_return;
            // The new document goes to the front and any listed copy with the same id is dropped,
            // so the id appears once. With A, B, C listed and B uploaded, the result is B, A, C.
            std::vector<Artifact> listed{uploaded};
            for (const Artifact& artifact : m_artifacts) {
                if (artifact.artifactId != uploaded.artifactId)
                    listed.push_back(artifact);
            }
            commitArtifacts(std::move(listed), false);
            continue;
        } catch (...) {
            // Kept for later because C++ does not allow co_await inside a catch handler, and the
            // removal below has to be awaited.
            failure = std::current_exception();
        }
        if (!session.holds())
            co_return;
        if (createdID) {
            // A note without its file would stay in the library as an empty
            // document: it goes, and a failure to remove it changes nothing.
            try {
                auto deleting = m_api.deleteArtifact(*createdID);
                co_await std::move(deleting);
            } catch (...) {
                qCWarning(KestraneLog::app()).noquote() << "Document without its file kept; artifact=" + *createdID;
            }
            if (!session.holds())
                co_return;
        }
        // Reports the failure that stopped the upload, even when the removal above failed too. The
        // remaining paths are not tried.
        setDocumentError(describeError(failure));
        co_return;
    }
    setDocumentMessage(QStringLiteral("Documents saved and queued for automatic indexing."));
}

QCoro::Task<void> MacAppModel::deleteDocument(Artifact document)
{
    if (!m_isAuthenticated || !document.canBeRemoved(m_artifactAccountID)) {
        setDocumentError(QStringLiteral("Only the person who uploaded this document can delete it."));
        co_return;
    }
    // One deletion runs at a time. A second request meanwhile is ignored without a message, and
    // the marker is set before the first suspension so the test holds.
    if (m_deletingDocumentID)
        co_return;
    // The answer of an ended session is dropped (the sign-out lowered the marker).
    const SessionCheck session = sessionCheck();
    setDeletingDocumentID(document.artifactId);
    const auto lowerMarker = qScopeGuard([session] {
        if (session.holds())
            session.model->setDeletingDocumentID(std::nullopt);
    });
    setDocumentMessage(std::nullopt);
    setDocumentError(std::nullopt);
    try {
        auto deleting = m_api.deleteArtifact(document.artifactId);
        co_await std::move(deleting);
    } catch (...) {
        if (session.holds())
            setDocumentError(describeError(std::current_exception()));
        co_return;
    }
    if (!session.holds())
        co_return;
    // Copied after the request has been answered, so artifacts that arrived during the wait are
    // kept. On failure this point is not reached and the list stays as it was.
    std::vector<Artifact> kept = m_artifacts;
    std::erase_if(kept, [&](const Artifact& artifact) { return artifact.artifactId == document.artifactId; });
    commitArtifacts(std::move(kept), true);
    setDocumentMessage(document.title + QStringLiteral(" was removed from this account."));
}

} // namespace KestraneMac
