#pragma once

#include <QTest>

#include <chrono>
#include <utility>

namespace KestraneTestSupport {

// How long a test waits for an event before it fails. Only a failing test
// comes to the end of it: a loaded machine (two runs of the suite and a build
// on two cores, or the sanitizers) takes seconds for what takes milliseconds
// alone, most of all where another process, the sound server, the bus, a web
// page, a codec or a disk's flush has a part in it.
inline constexpr int eventTimeoutMs = 60000;
inline constexpr std::chrono::milliseconds eventTimeout{eventTimeoutMs};

// What "at once" may take on such a machine. A test that shows a wait ends
// promptly lets the wait it cuts short last eventTimeout, and checks that it
// ended within this.
inline constexpr int promptMs = 10000;

// Runs the event loop until the condition holds; false if the bound passed first.
template <class Condition>
bool waitFor(Condition&& condition, int timeoutMs = eventTimeoutMs)
{
    return QTest::qWaitFor(std::forward<Condition>(condition), timeoutMs);
}

} // namespace KestraneTestSupport
