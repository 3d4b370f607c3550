#pragma once

#include <functional>

class QObject;

// Work a start does not need before its first window is drawn, such as
// connecting to the sound server for the capture devices' list. While a start
// holds the gate (from before the application is built until its main
// window's first frame), such work waits and runs, in the order it was handed
// over, when the gate is released. At any other time, and in a process that
// never holds the gate, it runs at once. Main thread only.
namespace KestraneFoundation::StartupDeferral {

void hold();
// Runs the waiting work whose context still exists; later work runs at once.
void release();
bool isHeld();

// Runs work now, or on release unless its context (when given) is gone by then.
void afterFirstFrame(QObject* context, std::function<void()> work);

} // namespace KestraneFoundation::StartupDeferral
