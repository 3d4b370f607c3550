#pragma once

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/Injectables.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace KestraneTestSupport {

// A sleeper that records each wait and lets it run out only when the test
// says so; a cancellation ends a wait at once. Waits that `holds` refuses
// sleep for real, so one kind of wait can be driven while the others run.
class ControllableSleeper {
public:
    struct Wait {
        std::chrono::milliseconds duration;
        std::stop_token stop;
        bool released = false;
        bool ended = false;
    };
    std::vector<std::shared_ptr<Wait>> waits;
    std::function<bool(std::chrono::milliseconds)> holds;

    KestraneFoundation::Sleeper sleeper()
    {
        return [this](std::chrono::milliseconds duration, std::stop_token stop) -> QCoro::Task<void> {
            if (holds && !holds(duration)) {
                co_await KestraneFoundation::sleepFor(duration, stop);
                co_return;
            }
            auto wait = std::make_shared<Wait>(Wait{duration, stop});
            waits.push_back(wait);
            while (!wait->released && !stop.stop_requested())
                co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(1));
            wait->ended = true;
            if (!wait->released)
                throw KestraneFoundation::CancellationError();
        };
    }

    std::vector<std::chrono::milliseconds> durations() const
    {
        std::vector<std::chrono::milliseconds> out;
        for (const auto& wait : waits)
            out.push_back(wait->duration);
        return out;
    }
    std::shared_ptr<Wait> pending() const
    {
        for (const auto& wait : waits) {
            if (!wait->ended && !wait->released)
                return wait;
        }
        return nullptr;
    }
    // Lets the oldest running wait not yet let go run out.
    bool releaseNext()
    {
        if (auto wait = pending()) {
            wait->released = true;
            return true;
        }
        return false;
    }
};

} // namespace KestraneTestSupport
