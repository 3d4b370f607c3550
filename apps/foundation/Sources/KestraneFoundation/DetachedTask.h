#pragma once

#include <coroutine>

namespace KestraneFoundation {

// The return type of a coroutine that owns itself: it starts at once, nothing
// awaits it, and its frame is freed when it ends. What it throws is dropped,
// so its body catches what it must handle.
struct DetachedTask {
    struct promise_type {
        DetachedTask get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept {}
    };
};

} // namespace KestraneFoundation
