#pragma once

#include <KestraneDocuments/DocumentOperations/URLCoding.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <tuple>

namespace KestraneDocuments {

using KestraneFoundation::field;

// Where the original video of an artifact can be played, for a limited time.
struct OriginalVideoPlaybackResponse {
    QString artifactId;
    // The source the video belongs to; also the record's identity.
    QString sourceId;
    QUrl url;
    QString contentType;
    std::optional<std::int64_t> durationSeconds;
    std::int64_t expiresInSeconds = 0;

    const QString& id() const { return sourceId; }

    static auto jsonFields()
    {
        using T = OriginalVideoPlaybackResponse;
        return std::tuple{field("artifactId", &T::artifactId),   field("sourceId", &T::sourceId),
                          field("url", &T::url, urlText),    field("contentType", &T::contentType),
                          field("durationSeconds", &T::durationSeconds),
                          field("expiresInSeconds", &T::expiresInSeconds)};
    }
    bool operator==(const OriginalVideoPlaybackResponse&) const = default;
};

} // namespace KestraneDocuments
