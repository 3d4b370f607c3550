// Documents and photos the user attaches in the assistant conversation: each
// pick becomes one artifact of the account. Nothing of the surface changes.
#include <KestraneMac/App/AssistantModel.h>

#include <KestraneMac/App/PickedFile.h>
#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Models/ArtifactUpdateRequests.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <QPointer>

namespace KestraneMac {

namespace AssistantModelUploadsDetail {

// Best effort: an artifact without its file must not stay, and a failure to
// remove it does not change what the user is told.
QCoro::Task<void> dropArtifact(KestraneAPIClient& api, QString artifactID)
{
    // The deletion's exception ends here, so the callers can go on to rethrow the upload error
    // that brought them here.
    try {
        auto deleting = api.deleteArtifact(std::move(artifactID));
        co_await std::move(deleting);
    } catch (...) {
    }
}

} // namespace AssistantModelUploadsDetail

// Checks the file locally, creates the artifact, then uploads the file into it. The returned text
// is the confirmation for the user; every failure is thrown.
QCoro::Task<QString> AssistantModel::uploadDocument(QString filePath)
{
    const PickedFile picked = pickedFile(filePath);
    if (picked.isRegularFile == false)
        throw KestraneAPIError::serverMessage(QStringLiteral("Choose a regular document file."));
    // A size that could not be read counts as 0 and is reported as an empty document.
    const std::int64_t size = picked.size.value_or(0);
    if (size <= 0)
        throw KestraneAPIError::serverMessage(QStringLiteral("That document is empty."));
    if (size > largestDocumentBytes)
        throw KestraneAPIError::serverMessage(QStringLiteral("Documents must be smaller than 200 MB."));

    // Everything after the first co_await goes through this reference and the coroutine's own
    // copies, never through the model. The client itself must outlive the upload.
    KestraneAPIClient& api = m_api;
    CreateArtifactRequest request = CreateArtifactRequest::documentUpload(picked.name, size);
    // Read before the request is moved into createArtifact, which may leave it without its MIME
    // type.
    const QString mimeType = request.mimeType.value_or(QStringLiteral("application/octet-stream"));
    auto creating = api.createArtifact(std::move(request));
    const CreateArtifactResponse created = co_await std::move(creating);
    std::exception_ptr failure;
    try {
        auto uploading = api.uploadDocumentArtifact(created.artifact.artifactId, filePath, mimeType);
        co_await std::move(uploading);
    } catch (...) {
        failure = std::current_exception();
    }
    // The clean-up has to be awaited, which a catch handler does not allow, so it happens here
    // before the original error is rethrown.
    if (failure) {
        co_await AssistantModelUploadsDetail::dropArtifact(api, created.artifact.artifactId);
        std::rethrow_exception(failure);
    }
    co_return picked.name + QStringLiteral(" is saved and queued for indexing. You can ask about it here.");
}

// All the photos of a pick go into a single artifact. Each file is checked before that artifact is
// created, so one bad photo rejects the pick and leaves nothing on the service.
QCoro::Task<QString> AssistantModel::uploadPhotos(std::vector<QString> filePaths)
{
    // Photos beyond the limit are dropped without an error, and the first ones are kept in their
    // order.
    if (filePaths.size() > std::size_t(photosPerPick))
        filePaths.resize(photosPerPick);
    if (filePaths.empty())
        throw KestraneAPIError::serverMessage(QStringLiteral("Choose at least one photo."));

    struct Photo {
        QString path;
        QString mimeType;
    };
    // Two lists in the same order: photos holds what each upload needs, files holds the names and
    // sizes announced when the artifact is created.
    std::vector<Photo> photos;
    std::vector<CreateArtifactRequest::PhotoFile> files;
    for (const QString& path : filePaths) {
        const PickedFile picked = pickedFile(path);
        const std::int64_t size = picked.size.value_or(0);
        if (picked.isRegularFile == false || size <= 0)
            throw KestraneAPIError::serverMessage(picked.name + QStringLiteral(" is empty or unavailable."));
        if (size > largestPhotoBytes)
            throw KestraneAPIError::serverMessage(picked.name + QStringLiteral(" must be smaller than 25 MB."));
        // JPEG is the fallback type handed to the lookup by file name.
        photos.push_back({path, preferredMimeType(picked.name, QStringLiteral("image/jpeg"))});
        files.push_back({picked.name, size});
    }

    KestraneAPIClient& api = m_api;
    auto creating = api.createArtifact(CreateArtifactRequest::photoUpload(files));
    const CreateArtifactResponse created = co_await std::move(creating);
    const QString artifactID = created.artifact.artifactId;
    for (const Photo& photo : photos) {
        std::exception_ptr failure;
        try {
            // One at a time, each at the start of the note's time line.
            auto uploading = api.uploadArtifactMedia(artifactID, photo.path, photo.mimeType, QStringLiteral("photo"), 0,
                                                     std::nullopt);
            co_await std::move(uploading);
        } catch (...) {
            failure = std::current_exception();
        }
        // The artifact stands or falls as a whole: if the third of five uploads fails, it is
        // deleted along with the two photos already in it, and the last two are not tried.
        if (failure) {
            co_await AssistantModelUploadsDetail::dropArtifact(api, artifactID);
            std::rethrow_exception(failure);
        }
    }
    // By now every photo is uploaded, so a failure to queue the analysis must not delete the
    // artifact or throw. The user gets a different message instead.
    try {
        auto processing = api.processArtifact(artifactID);
        co_await std::move(processing);
    } catch (...) {
        co_return QStringLiteral("The photos are saved, but couldn’t be queued for analysis. Try again later.");
    }
    co_return QStringLiteral("The photos are saved and queued for analysis. You can ask about them here.");
}

} // namespace KestraneMac
