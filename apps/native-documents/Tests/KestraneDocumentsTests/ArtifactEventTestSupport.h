#pragma once

// A change feed the test drives, in the connect shape of an artifact event
// stream: each connection records its cursor and stays open until the test
// ends it, fails it or the caller cancels it.

#include <KestraneDocuments/ArtifactEvents/ArtifactEventStream.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Cancellation.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <deque>
#include <exception>
#include <optional>
#include <vector>

namespace KestraneDocumentsTests {

struct ScriptedArtifactFeed {
    int runs = 0;
    int endedRuns = 0;
    std::vector<std::optional<std::int64_t>> cursors;
    KestraneDocuments::ArtifactEventReceiver receive;
    bool endRequested = false;
    std::exception_ptr failWith;
    // Connections that fail at once with these errors, in order.
    std::deque<std::exception_ptr> refusals;

    KestraneDocuments::ArtifactEventStream stream()
    {
        return KestraneDocuments::ArtifactEventStream(
            [this](std::optional<std::int64_t> cursor, KestraneDocuments::ArtifactEventReceiver receiver,
                   std::stop_token stop) -> QCoro::Task<void> {
                ++runs;
                cursors.push_back(cursor);
                struct Ended {
                    int* count;
                    ~Ended() { ++*count; }
                } ended{&endedRuns};
                if (!refusals.empty()) {
                    const auto error = refusals.front();
                    refusals.pop_front();
                    std::rethrow_exception(error);
                }
                receive = receiver;
                endRequested = false;
                failWith = nullptr;
                while (!endRequested && !stop.stop_requested())
                    co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(2));
                receive = nullptr;
                if (stop.stop_requested())
                    throw KestraneFoundation::CancellationError();
                if (failWith)
                    std::rethrow_exception(failWith);
            });
    }

    bool isOpen() const { return static_cast<bool>(receive); }
    void deliver(KestraneDocuments::ArtifactStreamEvent event) { KestraneTestSupport::runTask(receive(event)); }
    void end(std::exception_ptr error = nullptr)
    {
        failWith = error;
        endRequested = true;
    }
};

} // namespace KestraneDocumentsTests
