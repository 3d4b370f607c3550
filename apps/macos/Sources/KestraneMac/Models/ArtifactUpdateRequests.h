#pragma once

#include <KestraneMac/Models/ArtifactCaptureContext.h>
#include <KestraneMac/Models/CalendarRecords.h>
#include <KestraneMac/Models/RecordCoding.h>

#include <QString>

#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac {

// The summary part of an artifact update.
struct ArtifactProcessingUpdateRequest {
    QString summary;

    static auto jsonFields() { return std::tuple{field("summary", &ArtifactProcessingUpdateRequest::summary)}; }
};

// A partial update of an artifact: only the members that are set are written,
// so a body names only what it changes; with nothing set it is {}.
struct ArtifactUpdateRequest {
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<std::vector<QString>> tags; // the whole new list; empty is not the same as absent
    std::optional<ArtifactProcessingUpdateRequest> processing;
    std::optional<ArtifactCaptureContext> captureContext;

    static ArtifactUpdateRequest renaming(const QString& title);
    // The tags plus "archived", each tag once.
    static ArtifactUpdateRequest archiving(const std::vector<QString>& tags);
    // The tags in their order without "archived".
    static ArtifactUpdateRequest restoring(const std::vector<QString>& tags);

    static auto jsonFields()
    {
        using T = ArtifactUpdateRequest;
        return std::tuple{field("title", &T::title),
                          field("description", &T::description),
                          field("tags", &T::tags),
                          field("processing", &T::processing),
                          field("captureContext", &T::captureContext)};
    }
};

// Names one transcript speaker.
struct SpeakerAttributionUpdateRequest {
    QString speakerId;
    QString name;

    // The name trimmed; none (nothing is sent) when that leaves nothing.
    static std::optional<SpeakerAttributionUpdateRequest> naming(const QString& speakerID, const QString& name);

    static auto jsonFields()
    {
        using T = SpeakerAttributionUpdateRequest;
        return std::tuple{field("speakerId", &T::speakerId), field("name", &T::name)};
    }
};

// Links an e-mail address to a person of the artifact.
struct ArtifactPersonLinkRequest {
    QString email;

    // The address trimmed and lower-cased; none (nothing is sent) when empty.
    static std::optional<ArtifactPersonLinkRequest> linking(const QString& email);

    static auto jsonFields() { return std::tuple{field("email", &ArtifactPersonLinkRequest::email)}; }
};

// Adds a person; with neither value the body is {}.
struct AddArtifactPersonRequest {
    std::optional<QString> name;
    std::optional<QString> email;

    // The name trimmed, the address trimmed and lower-cased, each only when given.
    static AddArtifactPersonRequest adding(const std::optional<QString>& name, const std::optional<QString>& email);

    static auto jsonFields()
    {
        using T = AddArtifactPersonRequest;
        return std::tuple{field("name", &T::name), field("email", &T::email)};
    }
};

// Links a calendar event, sent whole in its own encoding.
struct ArtifactCalendarEventLinkRequest {
    CalendarEvent event;

    static auto jsonFields() { return std::tuple{field("event", &ArtifactCalendarEventLinkRequest::event)}; }
};

// The answer of a media (photo) upload; every member required.
struct ArtifactMediaUploadResponse {
    bool success = false;
    QString mediaId;
    QString s3Key;

    static auto jsonFields()
    {
        using T = ArtifactMediaUploadResponse;
        return std::tuple{field("success", &T::success), field("mediaId", &T::mediaId), field("s3Key", &T::s3Key)};
    }
};

} // namespace KestraneMac
