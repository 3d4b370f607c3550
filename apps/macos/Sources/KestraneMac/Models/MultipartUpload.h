#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactMedia.h>
#include <KestraneMac/Models/RecordCoding.h>

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

namespace KestraneMac {

// The body that opens an upload session for one file. Sent only.
struct InitiateMultipartUploadRequest {
    QString clientUploadId;
    QString target;
    QString fileName;
    QString contentType;
    std::int64_t fileSize = 0;
    std::optional<QString> sha256; // never filled by this client
    std::optional<QString> mediaType;
    std::optional<std::int64_t> offsetMilliseconds;
    std::optional<std::int64_t> captureSequence;
    std::optional<QUuid> recordingSessionId; // upper-case UUID text

    static auto jsonFields()
    {
        using T = InitiateMultipartUploadRequest;
        return std::tuple{field("clientUploadId", &T::clientUploadId),
                          field("target", &T::target),
                          field("fileName", &T::fileName),
                          field("contentType", &T::contentType),
                          field("fileSize", &T::fileSize),
                          field("sha256", &T::sha256),
                          field("mediaType", &T::mediaType),
                          field("offsetMilliseconds", &T::offsetMilliseconds),
                          field("captureSequence", &T::captureSequence),
                          field("recordingSessionId", &T::recordingSessionId, KestraneFoundation::uuidUpper)};
    }
};

// One part the storage holds.
struct MultipartUploadedPart {
    std::int64_t partNumber = 0; // from 1
    QString etag;
    std::int64_t size = 0;
    std::optional<QString> checksumSha256; // Base64 SHA-256 of the part

    static auto jsonFields()
    {
        using T = MultipartUploadedPart;
        return std::tuple{field("partNumber", &T::partNumber),
                          field("etag", &T::etag),
                          field("size", &T::size),
                          field("checksumSha256", &T::checksumSha256)};
    }
    bool operator==(const MultipartUploadedPart&) const = default;
};

// The service's view of one upload session.
struct MultipartUploadSession {
    QString sessionId;
    QString clientUploadId;
    QString target;
    QString status;
    std::int64_t partSize = 0;
    std::int64_t fileSize = 0;
    std::optional<QString> sha256;
    std::optional<QString> mediaId;
    std::vector<MultipartUploadedPart> uploadedParts;
    std::int64_t bytesUploaded = 0;
    QString expiresAt;

    static auto jsonFields()
    {
        using T = MultipartUploadSession;
        return std::tuple{field("sessionId", &T::sessionId),
                          field("clientUploadId", &T::clientUploadId),
                          field("target", &T::target),
                          field("status", &T::status),
                          field("partSize", &T::partSize),
                          field("fileSize", &T::fileSize),
                          field("sha256", &T::sha256),
                          field("mediaId", &T::mediaId),
                          field("uploadedParts", &T::uploadedParts),
                          field("bytesUploaded", &T::bytesUploaded),
                          field("expiresAt", &T::expiresAt)};
    }
    bool operator==(const MultipartUploadSession&) const = default;
};

// The body that asks for the address of one part. Sent only.
struct PresignMultipartPartRequest {
    std::int64_t contentLength = 0;
    QString checksumSha256;

    static auto jsonFields()
    {
        using T = PresignMultipartPartRequest;
        return std::tuple{field("contentLength", &T::contentLength), field("checksumSha256", &T::checksumSha256)};
    }
};

// The address one part is stored at.
struct PresignMultipartPartResponse {
    QString sessionId;
    std::int64_t partNumber = 0;
    QString uploadUrl;
    std::int64_t expiresIn = 0;

    static auto jsonFields()
    {
        using T = PresignMultipartPartResponse;
        return std::tuple{field("sessionId", &T::sessionId),
                          field("partNumber", &T::partNumber),
                          field("uploadUrl", &T::uploadUrl),
                          field("expiresIn", &T::expiresIn)};
    }
};

// One part of the assembly request. Sent only; all members always written.
struct CompleteMultipartPartRequest {
    std::int64_t partNumber = 0;
    QString etag;
    QString checksumSha256;

    static auto jsonFields()
    {
        using T = CompleteMultipartPartRequest;
        return std::tuple{field("partNumber", &T::partNumber),
                          field("etag", &T::etag),
                          field("checksumSha256", &T::checksumSha256)};
    }
};

struct CompleteMultipartUploadRequest {
    std::vector<CompleteMultipartPartRequest> parts;

    static auto jsonFields() { return std::tuple{field("parts", &CompleteMultipartUploadRequest::parts)}; }
};

// The answer of the assembly.
struct CompleteMultipartUploadResponse {
    bool success = false;
    MultipartUploadSession session;
    std::optional<Artifact> artifact;
    std::optional<ArtifactMedia> media;

    static auto jsonFields()
    {
        using T = CompleteMultipartUploadResponse;
        return std::tuple{field("success", &T::success),
                          field("session", &T::session),
                          field("artifact", &T::artifact),
                          field("media", &T::media)};
    }
};

// What a finished upload became: the artifact when the file filled its main
// slot, else the media item.
struct MultipartUploadCompletion {
    std::variant<Artifact, ArtifactMedia> value;

    const Artifact* artifact() const { return std::get_if<Artifact>(&value); }
    const ArtifactMedia* media() const { return std::get_if<ArtifactMedia>(&value); }
};

// The resume point of one upload, kept with the queued capture.
struct MultipartUploadCheckpoint {
    QString clientUploadId;
    std::optional<QString> sessionId;        // absent until the service opened a session
    std::optional<std::int64_t> partSize;    // absent together with sessionId
    std::vector<MultipartUploadedPart> completedParts;
    std::int64_t bytesUploaded = 0;
    std::optional<QString> mediaId;

    // A new upload: a new upper-case UUID as its own id and nothing stored yet.
    static MultipartUploadCheckpoint fresh(const QUuid& clientUploadID);
    // The checkpoint taken from a session the service answered with; the
    // session's list of parts wins over the one kept locally.
    static MultipartUploadCheckpoint bound(const QString& clientUploadId, const MultipartUploadSession& session);
    // Records a part the storage accepted: it replaces any entry with its number,
    // parts stay in ascending order and bytesUploaded is their total size.
    void recordPart(const MultipartUploadedPart& part);
    bool isResumable() const { return sessionId.has_value(); }

    static auto jsonFields()
    {
        using T = MultipartUploadCheckpoint;
        return std::tuple{field("clientUploadId", &T::clientUploadId),
                          field("sessionId", &T::sessionId),
                          field("partSize", &T::partSize),
                          field("completedParts", &T::completedParts),
                          field("bytesUploaded", &T::bytesUploaded),
                          field("mediaId", &T::mediaId)};
    }
    bool operator==(const MultipartUploadCheckpoint&) const = default;
};

} // namespace KestraneMac
