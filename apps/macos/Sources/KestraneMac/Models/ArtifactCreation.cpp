#include <KestraneMac/Models/ArtifactCreation.h>

#include <KestraneFoundation/UUIDText.h>

#include <QMimeDatabase>

namespace KestraneMac {

namespace {

const QString defaultCaptureTitle = QStringLiteral("Audio capture");

std::vector<QString> captureTags(const QUuid& captureID)
{
    return {QStringLiteral("capture"), QStringLiteral("audio"), QStringLiteral("macos"),
            CreateArtifactRequest::captureClientTag(captureID)};
}

ArtifactSourceRef captureSourceRef(const QUuid& captureID)
{
    return ArtifactSourceRef{QStringLiteral("capture"), KestraneFoundation::lowerUUIDString(captureID)};
}

} // namespace

QString preferredMimeType(const QString& fileName, const QString& fallback)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return fallback;
    return type.name();
}

QString CreateArtifactRequest::captureClientTag(const QUuid& captureID)
{
    return QStringLiteral("macos-capture-") + KestraneFoundation::lowerUUIDString(captureID);
}

CreateArtifactRequest CreateArtifactRequest::finishedCapture(const QUuid& captureID, const QString& title,
                                                             const std::optional<QString>& note, std::int64_t fileSize,
                                                             bool shouldSaveRecording,
                                                             const std::optional<ArtifactCaptureContext>& captureContext)
{
    CreateArtifactRequest request;
    request.type = QStringLiteral("audio_recording");
    request.source = QStringLiteral("desktop_capture");
    request.title = title;
    request.description = note;
    request.tags = captureTags(captureID);
    request.fileName = QStringLiteral("capture.m4a");
    request.mimeType = QStringLiteral("audio/mp4");
    request.fileSize = fileSize;
    request.shouldSaveRecording = shouldSaveRecording;
    request.titleSource = title == defaultCaptureTitle ? QStringLiteral("generated") : QStringLiteral("user");
    request.deferProcessing = true;
    request.sourceRef = captureSourceRef(captureID);
    request.uploadProtocol = QStringLiteral("multipart-v1");
    request.captureContext = captureContext;
    return request;
}

CreateArtifactRequest CreateArtifactRequest::liveMeetingRegistration(
    const QUuid& captureID, const QString& title, const std::optional<QString>& note, bool shouldSaveRecording,
    const std::optional<ArtifactCaptureContext>& captureContext)
{
    const auto trimmedTitle = trimmedNonEmpty(title);
    CreateArtifactRequest request;
    request.type = QStringLiteral("audio_recording");
    request.source = QStringLiteral("desktop_capture");
    request.title = trimmedTitle.value_or(defaultCaptureTitle);
    request.description = trimmedNonEmpty(note);
    request.tags = captureTags(captureID);
    request.shouldSaveRecording = shouldSaveRecording;
    request.titleSource = trimmedTitle ? QStringLiteral("user") : QStringLiteral("generated");
    request.deferProcessing = true;
    request.sourceRef = captureSourceRef(captureID);
    request.captureContext = captureContext;
    return request;
}

CreateArtifactRequest CreateArtifactRequest::documentUpload(const QString& fileName, std::int64_t fileSize)
{
    CreateArtifactRequest request;
    request.type = QStringLiteral("document");
    request.source = QStringLiteral("user_upload");
    request.title = fileName;
    request.fileName = fileName;
    request.mimeType = preferredMimeType(fileName, QStringLiteral("application/octet-stream"));
    request.fileSize = fileSize;
    request.shouldSaveRecording = false;
    request.titleSource = QStringLiteral("user");
    request.deferProcessing = false;
    return request;
}

CreateArtifactRequest CreateArtifactRequest::photoUpload(const std::vector<PhotoFile>& photos)
{
    CreateArtifactRequest request;
    request.type = QStringLiteral("photo");
    request.source = QStringLiteral("user_upload");
    std::int64_t total = 0;
    for (const auto& photo : photos)
        total += photo.size;
    if (!photos.empty()) {
        request.fileName = photos.front().fileName;
        request.mimeType = preferredMimeType(photos.front().fileName, QStringLiteral("image/jpeg"));
    }
    request.title = photos.size() == 1 ? photos.front().fileName
                                       : QString::number(photos.size()) + QStringLiteral(" photos");
    request.fileSize = total;
    request.shouldSaveRecording = false;
    request.titleSource = QStringLiteral("user");
    request.deferProcessing = true;
    return request;
}

} // namespace KestraneMac
