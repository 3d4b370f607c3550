#pragma once

#include <cstdint>

namespace KestraneDocuments {

// Whether capture recordings may be played. The revision grows whenever the
// answer changes, so a load started under one answer can tell that it changed.
struct RecordingPlaybackPermission {
    bool allowed = false;
    std::int64_t revision = 0;

    static RecordingPlaybackPermission unrestricted() { return {true, 0}; }
    static RecordingPlaybackPermission denied() { return {false, 0}; }

    bool operator==(const RecordingPlaybackPermission&) const = default;
};

} // namespace KestraneDocuments
