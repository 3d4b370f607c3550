#pragma once

#include <QUrl>

#include <optional>

namespace KestraneDocuments {

// What a capture page knows of its original video before anything plays; a
// playback address is asked of the service anew each time.
struct DocumentOriginalVideo {
    std::optional<QUrl> thumbnailURL;
    std::optional<double> durationSeconds;

    bool operator==(const DocumentOriginalVideo&) const = default;
};

} // namespace KestraneDocuments
