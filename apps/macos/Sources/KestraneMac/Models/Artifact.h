#pragma once

#include <KestraneMac/Models/ArtifactCaptureContext.h>
#include <KestraneMac/Models/ArtifactDocumentHead.h>
#include <KestraneMac/Models/ArtifactTask.h>
#include <KestraneMac/Models/ArtifactTranscript.h>
#include <KestraneMac/Models/RecordCoding.h>

#include <KestraneFoundation/BoxedOptionalCoding.h>

#include <KestraneDocuments/DocumentModels/DocumentJSON.h>

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac {

// The service's processing result of an artifact.
struct ArtifactProcessing {
    std::optional<QString> transcript;
    std::optional<QString> summary;
    std::optional<bool> aiDisabled;
    std::optional<std::vector<double>> keyFrameTimestamps;
    std::optional<std::vector<ArtifactTask>> extractedTasks;
    std::optional<QString> error;
    std::optional<std::vector<ArtifactTranscriptSegment>> transcriptSegments;
    std::optional<std::vector<ArtifactSpeakerAttribution>> speakerAttributions;
    std::optional<std::int64_t> captureGuideRevision;

    static auto jsonFields()
    {
        using T = ArtifactProcessing;
        return std::tuple{field("transcript", &T::transcript),
                          field("summary", &T::summary),
                          field("aiDisabled", &T::aiDisabled),
                          field("keyFrameTimestamps", &T::keyFrameTimestamps),
                          field("extractedTasks", &T::extractedTasks),
                          field("error", &T::error),
                          field("transcriptSegments", &T::transcriptSegments),
                          field("speakerAttributions", &T::speakerAttributions),
                          field("captureGuideRevision", &T::captureGuideRevision)};
    }
    bool operator==(const ArtifactProcessing&) const = default;
};

// The record an artifact came from; type "capture" names a capture.
struct ArtifactSourceRef {
    QString type;
    QString id;

    static auto jsonFields()
    {
        using T = ArtifactSourceRef;
        return std::tuple{field("type", &T::type), field("id", &T::id)};
    }
    bool operator==(const ArtifactSourceRef&) const = default;
};

// The client's copy of the service's record of one note, recording, call,
// message, photo, e-mail or document. type, source and status are open texts.
// Equality covers every stored field: observers are told of a change by it.
// The processing result, the capture context and the source record are
// boxed: most listed notes have few of them, and a listing holds a thousand
// notes, some of them more than once.
struct Artifact {
    QString artifactId;
    KestraneFoundation::BoxedOptional<QString> actionDefinitionId;
    KestraneFoundation::BoxedOptional<QString> actionVersionId;
    std::optional<QString> primaryProjectId;
    std::optional<QString> reportingDate;
    KestraneFoundation::BoxedOptional<QString> reportingTimezone;
    KestraneFoundation::BoxedOptional<std::map<QString, ArtifactDocumentHead>> documents;
    KestraneFoundation::BoxedOptional<std::vector<std::map<QString, KestraneDocuments::DocumentJSON>>> publicationSummaries;
    std::optional<QString> userId;
    QString type;
    QString source;
    QString title;
    std::optional<QString> description;
    KestraneFoundation::BoxedOptional<QString> content;
    KestraneFoundation::BoxedOptional<QString> s3Key;
    KestraneFoundation::BoxedOptional<QString> fileName;
    std::optional<std::int64_t> fileSize;
    KestraneFoundation::BoxedOptional<QString> mimeType;
    KestraneFoundation::BoxedOptional<QString> viewUrl;
    std::optional<double> duration;
    QString status;
    KestraneFoundation::BoxedOptional<QString> quellisSyncStatus;
    KestraneFoundation::BoxedOptional<QString> quellisSyncError;
    KestraneFoundation::BoxedOptional<QString> quellisSyncedAt;
    std::optional<bool> searchReady;
    KestraneFoundation::BoxedOptional<ArtifactProcessing> processing;
    KestraneFoundation::BoxedOptional<std::vector<ArtifactProjectReference>> projects;
    KestraneFoundation::BoxedOptional<ArtifactCaptureContext> captureContext;
    KestraneFoundation::BoxedOptional<ArtifactSourceRef> sourceRef;
    std::optional<bool> shouldSaveRecording;
    std::vector<QString> tags;
    KestraneFoundation::BoxedOptional<QString> contactId;
    KestraneFoundation::BoxedOptional<QString> contactName;
    KestraneFoundation::BoxedOptional<QString> phoneNumber;
    QString timestamp;
    QString createdAt;
    QString updatedAt;

    const QString& id() const { return artifactId; }

    // The date the artifact is listed and sorted by: timestamp, else createdAt,
    // else the distant past (so undated artifacts sort last, newest first).
    QDateTime displayDate() const;
    // Whether the artifact belongs in the notes feed.
    bool isVisibleInNativeHome() const;
    // Only the artifact's creator may archive, restore or delete it.
    bool canBeRemoved(const std::optional<QString>& userID) const;
    // The lower-cased capture id naming the artifact's capture guide, if any.
    std::optional<QString> captureGuideID() const;

    static auto jsonFields()
    {
        using T = Artifact;
        return std::tuple{field("artifactId", &T::artifactId),
                          field("actionDefinitionId", &T::actionDefinitionId),
                          field("actionVersionId", &T::actionVersionId),
                          field("primaryProjectId", &T::primaryProjectId),
                          field("reportingDate", &T::reportingDate),
                          field("reportingTimezone", &T::reportingTimezone),
                          field("documents", &T::documents),
                          field("publicationSummaries", &T::publicationSummaries),
                          field("userId", &T::userId),
                          field("type", &T::type),
                          field("source", &T::source),
                          field("title", &T::title),
                          field("description", &T::description),
                          field("content", &T::content),
                          field("s3Key", &T::s3Key),
                          field("fileName", &T::fileName),
                          field("fileSize", &T::fileSize),
                          field("mimeType", &T::mimeType),
                          field("viewUrl", &T::viewUrl),
                          field("duration", &T::duration),
                          field("status", &T::status),
                          field("quellisSyncStatus", &T::quellisSyncStatus),
                          field("quellisSyncError", &T::quellisSyncError),
                          field("quellisSyncedAt", &T::quellisSyncedAt),
                          field("searchReady", &T::searchReady),
                          field("processing", &T::processing),
                          field("projects", &T::projects),
                          field("captureContext", &T::captureContext),
                          field("sourceRef", &T::sourceRef),
                          field("shouldSaveRecording", &T::shouldSaveRecording),
                          field("tags", &T::tags),
                          field("contactId", &T::contactId),
                          field("contactName", &T::contactName),
                          field("phoneNumber", &T::phoneNumber),
                          field("timestamp", &T::timestamp),
                          field("createdAt", &T::createdAt),
                          field("updatedAt", &T::updatedAt)};
    }
    bool operator==(const Artifact&) const = default;

private:
    bool hasVisibleTaskPayload() const;
    bool hasVisibleTextPayload() const;
    bool hasNativeNotePayload() const;
    bool isPlayableVoicemail() const;
};

// "No summary available." and its kin, which do not make a call worth listing.
bool isPlaceholderCallSummary(const QString& trimmedSummary);

} // namespace KestraneMac
