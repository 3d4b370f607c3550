#pragma once

// The start-up benchmark's way of knowing when the first window was drawn:
// with KESTRANE_FIRST_FRAME_REPORT set, the process prints one line
// "first-frame cpu=<seconds>" to standard output once a window of the
// application was first exposed and drawn, with the CPU time of the whole
// process until then. Without the variable nothing is installed.
namespace KestraneFoundation::FirstFrameReport {

inline constexpr const char environmentVariable[] = "KESTRANE_FIRST_FRAME_REPORT";
inline constexpr const char marker[] = "first-frame";

// Watches the application's windows when the environment asks for it; call
// once the application object exists.
void install();

} // namespace KestraneFoundation::FirstFrameReport
