#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactCaptureContext.h>
#include <KestraneMac/Models/RecordCoding.h>

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac {

// The MIME type a file's name says it has; the fallback when it says none.
QString preferredMimeType(const QString& fileName, const QString& fallback);

// The body of artifact creation. Sent only.
struct CreateArtifactRequest {
    QString type;   // "audio_recording", "document", "photo"
    QString source; // "desktop_capture", "user_upload"
    QString title;
    std::optional<QString> description;
    std::optional<QString> content;
    std::vector<QString> tags; // written even when empty
    std::optional<QString> fileName;
    std::optional<QString> mimeType;
    std::optional<std::int64_t> fileSize;
    bool shouldSaveRecording = false;
    QString titleSource; // "user" or "generated"
    bool deferProcessing = false;
    std::optional<ArtifactSourceRef> sourceRef;
    std::optional<QString> uploadProtocol; // "multipart-v1" announces the resumable upload
    std::optional<ArtifactCaptureContext> captureContext;

    // A finished desktop capture, uploaded from the capture queue.
    static CreateArtifactRequest finishedCapture(const QUuid& captureID, const QString& title,
                                                 const std::optional<QString>& note, std::int64_t fileSize,
                                                 bool shouldSaveRecording,
                                                 const std::optional<ArtifactCaptureContext>& captureContext);
    // A meeting registered on the service while it is still recording.
    static CreateArtifactRequest liveMeetingRegistration(const QUuid& captureID, const QString& title,
                                                         const std::optional<QString>& note, bool shouldSaveRecording,
                                                         const std::optional<ArtifactCaptureContext>& captureContext);
    // A document of the library, uploaded whole afterwards.
    static CreateArtifactRequest documentUpload(const QString& fileName, std::int64_t fileSize);
    struct PhotoFile {
        QString fileName;
        std::int64_t size = 0;
    };
    // One artifact for the picked photos (at least one), uploaded as its media.
    static CreateArtifactRequest photoUpload(const std::vector<PhotoFile>& photos);

    // "macos-capture-" and the capture's lower-case UUID: the client-side identity
    // of a capture's artifact, looked for before a second one is created.
    static QString captureClientTag(const QUuid& captureID);

    static auto jsonFields()
    {
        using T = CreateArtifactRequest;
        return std::tuple{field("type", &T::type),
                          field("source", &T::source),
                          field("title", &T::title),
                          field("description", &T::description),
                          field("content", &T::content),
                          field("tags", &T::tags),
                          field("fileName", &T::fileName),
                          field("mimeType", &T::mimeType),
                          field("fileSize", &T::fileSize),
                          field("shouldSaveRecording", &T::shouldSaveRecording),
                          field("titleSource", &T::titleSource),
                          field("deferProcessing", &T::deferProcessing),
                          field("sourceRef", &T::sourceRef),
                          field("uploadProtocol", &T::uploadProtocol),
                          field("captureContext", &T::captureContext)};
    }
};

// The answer of artifact creation and of the whole-file upload.
struct CreateArtifactResponse {
    Artifact artifact;
    std::optional<QString> uploadUrl; // offered by the service; uploads address the artifact by id instead

    static auto jsonFields()
    {
        using T = CreateArtifactResponse;
        return std::tuple{field("artifact", &T::artifact), field("uploadUrl", &T::uploadUrl)};
    }
};

// The answer of artifact deletion.
struct DeleteArtifactResponse {
    bool success = false;
    QString artifactId;

    static auto jsonFields()
    {
        using T = DeleteArtifactResponse;
        return std::tuple{field("success", &T::success), field("artifactId", &T::artifactId)};
    }
    bool operator==(const DeleteArtifactResponse&) const = default;
};

} // namespace KestraneMac
