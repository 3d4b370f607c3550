#pragma once

// The one media backend of the whole application (players, camera, the
// capture guide's sources): Qt Multimedia's FFmpeg backend, which decodes
// through the FFmpeg libraries the audio layer uses already. The GStreamer
// backend would need its own set of plugins and prints critical messages
// without them.
namespace KestranePlatform::MediaBackend {

inline constexpr const char name[] = "ffmpeg";

// Selects it for this process; call before the application object is made.
void select();

} // namespace KestranePlatform::MediaBackend
