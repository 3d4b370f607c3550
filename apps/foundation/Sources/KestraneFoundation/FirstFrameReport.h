#pragma once

// The start-up benchmark's way of knowing when the first window was drawn:
// with KESTRANE_FIRST_FRAME_REPORT set, the process prints one line to
// standard output once a window of the application was first exposed and
// drawn:
//   first-frame cpu=<s> main=<t> main_cpu=<s> application=<t> shown=<t> frame=<t>
//               user=<s> system=<s> faults=<n>
// (one line) cpu is the CPU time of the whole process until the frame (user
// and system, also given apart), faults its page faults by then, main_cpu its
// CPU time when main began (the loader's and the static initialisers' share);
// the <t> are CLOCK_MONOTONIC readings in seconds, which the benchmark
// subtracts from its own reading when it started the process: main began,
// the application object existed (install), the first window was shown, and
// its first frame was drawn. Without the variable nothing is recorded or
// printed.
namespace KestraneFoundation::FirstFrameReport {

inline constexpr const char environmentVariable[] = "KESTRANE_FIRST_FRAME_REPORT";
inline constexpr const char marker[] = "first-frame";

// Notes the time main began; call first thing in main.
void markMain();
// Watches the application's windows when the environment asks for it; call
// once the application object exists.
void install();

} // namespace KestraneFoundation::FirstFrameReport
