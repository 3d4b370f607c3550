/*
 * Describes one media file of an artifact as a plain record, with the table of JSON keys that its
 * coding uses and a comparison over all its members.
 */
#pragma once

#include <KestraneMac/Models/RecordCoding.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <tuple>

namespace KestraneMac {

// One media file of an artifact (a photo, an audio source, ...).
struct ArtifactMedia {
    QString artifactId;
    QString mediaId;
    QString fileName;
    QString mimeType;
    std::int64_t fileSize = 0;
    QString type; // "audio" marks an audio file
    QString status;
    // May be absent; the playback policy then falls back to the artifact's own viewUrl.
    std::optional<QString> viewUrl;
    std::optional<QString> timestamp;

    const QString& id() const { return mediaId; }

    static auto jsonFields()
    {
        using T = ArtifactMedia;
        // The quoted names are the JSON keys: renaming a member is free, changing a string changes
        // the format.
        return std::tuple{field("artifactId", &T::artifactId),
                          field("mediaId", &T::mediaId),
                          field("fileName", &T::fileName),
                          field("mimeType", &T::mimeType),
                          field("fileSize", &T::fileSize),
                          field("type", &T::type),
                          field("status", &T::status),
                          field("viewUrl", &T::viewUrl),
                          field("timestamp", &T::timestamp)};
    }
    bool operator==(const ArtifactMedia&) const = default;
};

} // namespace KestraneMac
